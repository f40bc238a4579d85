// The two single-byte character sets of the tables: OEM code page 437 (text as stored in OEM
// tables, index keys and some built-in word lists) and ANSI code page 1252 (text as shown).
//
// Conversion is byte for byte and is a bijection on all 256 values: bytes below 0x80 are the
// same in both; a character that exists in both pages maps to itself; the characters that
// exist in only one page are paired with each other in a fixed order.  So a record read from
// an OEM table and written back comes out byte for byte as it was.  The case and letter
// tables are those of code page 1252.  Pure functions over constant tables: any thread.
//
// Decisions: docs/framework.md, section "The runtime's files, code pages, numbers and dates".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace CodePages {

// The OEM (437) byte for an ANSI (1252) byte, and back.
uint8_t AnsiToOemChar(uint8_t c);
uint8_t OemToAnsiChar(uint8_t c);

// Converts count bytes of buffer in place.
void AnsiToOemBuff(void* buffer, std::size_t count);
void OemToAnsiBuff(void* buffer, std::size_t count);
// No byte of the buffer is above ASCII (which both conversions leave as it is).
bool IsAscii(const void* buffer, std::size_t count);

// A converted copy of the same length.
std::string AnsiToOem(std::string_view s);
std::string OemToAnsi(std::string_view s);

// The Unicode code point of a byte in either page (the 1252 bytes that name no character
// answer the C1 control of the same value).
char32_t AnsiToUnicode(uint8_t c);
char32_t OemToUnicode(uint8_t c);
// The code page 1252 byte of a code point, or -1 when the page lacks the character.
int UnicodeToAnsi(char32_t cp);

// Code page 1252 letter classes and case mapping.  A letter whose other case is not in the
// page (the sharp s, the micro sign) maps to itself.
bool IsAlpha(uint8_t c);
bool IsUpper(uint8_t c);
bool IsLower(uint8_t c);
uint8_t UpperChar(uint8_t c);
uint8_t LowerChar(uint8_t c);

// Case changes of ANSI text through the 1252 tables; same length as s.
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);
// Case changes in place.
void AnsiUpperBuff(void* buffer, std::size_t count);
void AnsiLowerBuff(void* buffer, std::size_t count);

}  // namespace CodePages
