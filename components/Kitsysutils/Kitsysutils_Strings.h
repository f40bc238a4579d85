// Kitsysutils' text routines: searching forward, backward and without regard to case,
// replacing substrings and characters, keeping or removing the characters of a set, adding or
// cutting at a character, enclosing, trimming by a set, filling %NAME% parameters from
// name=value lines, and splitting delimited text into string lists and back.  Texts are
// single-byte (code page 1252); positions are 1-based and 0 means not found.  Case-insensitive
// work upper-cases with the code page 1252 rules.  Nothing here raises; any thread, as far as
// the lists passed in are not shared.
//
// Decisions: docs/linux-platform.md, section "The library's texts".
#pragma once

#include <bitset>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/runtime/text/StringLists.h"

namespace Kitsysutils {

// A set of byte values.
using TkitCharSet = std::bitset<256>;
// The set of the bytes of chars.
TkitCharSet kitCharSet(std::string_view chars);

// Position of the first SubStr in S starting at or after Offset; 0 when none, or when SubStr
// or S is empty.  An Offset below 1 counts as 1.
int kitPosEx(std::string_view SubStr, std::string_view S, int Offset);
// Position of the last SubStr lying wholly within the first min(Offset, Length(S)) bytes of S.
int kitBackPosEx(std::string_view SubStr, std::string_view S, int Offset);
// The last SubStr in S.
int kitBackPos(std::string_view SubStr, std::string_view S);
// kitPosEx and Pos on upper-cased copies.
int kitPosIgnoreCaseEx(std::string_view SubStr, std::string_view S, int Offset);
int kitPosIgnoreCase(std::string_view SubStr, std::string_view S);

// Deletes Length(OldStr) bytes of S at Index (nothing when Index lies outside S), then
// inserts NewStr at Index clipped to 1 .. Length(S) + 1.  OldStr is not checked.
void kitReplace(std::string& S, int Index, std::string_view OldStr, std::string_view NewStr);
// Every OldStr replaced by NewStr, scanning on behind each inserted text; an empty OldStr
// replaces nothing.
void kitReplaceSubStrings(std::string& S, std::string_view OldStr, std::string_view NewStr);
// As kitReplaceSubStrings, without regard to case when IgnoreCase (NewStr keeps its case).
void kitReplaceSubStringsEx(std::string& S, std::string_view OldStr, std::string_view NewStr, bool IgnoreCase);
void kitReplaceChars(std::string& S, char OldChar, char NewChar);
std::string kitRemoveCharSet(const TkitCharSet& CharSet, std::string_view S);
std::string kitLeaveCharSet(const TkitCharSet& CharSet, std::string_view S);
// S with Ch appended (put in front) unless S is empty or already ends (starts) with Ch.
std::string kitAddChar(std::string_view S, char Ch);
std::string kitAddCharBefore(std::string_view S, char Ch);
// Cuts S at the first Ch from Offset: Ch and what follows go (After), or everything up to
// and including Ch goes (Before).  Nothing when there is no such Ch.
void kitDeleteAfterCharEx(std::string& S, char Ch, int Offset);
void kitDeleteBeforeCharEx(std::string& S, char Ch, int Offset);
void kitDeleteAfterChar(std::string& S, char Ch);
void kitDeleteBeforeChar(std::string& S, char Ch);
// S with every Delimiter+name+Delimiter of Params' name=value lines replaced by its value
// (names and values trimmed; names without regard to case), line by line.
std::string kitChangeParams(std::string_view S, const StringLists::TStrings& Params, char Delimiter);
// S with Ch in front and behind, each added only where missing unless Always; an empty S
// stays empty unless Always.
std::string kitEncloseStringEx(std::string_view S, char Ch, bool Always);
std::string kitEncloseString(std::string_view S, char Ch);
std::string kitTrimLeft(std::string_view S, const TkitCharSet& CharSet);
std::string kitTrimRight(std::string_view S, const TkitCharSet& CharSet);
std::string kitTrim(std::string_view S, const TkitCharSet& CharSet);

// Appends the pieces of S split at Delimiter (and at line breaks already in S) to Strings;
// a final empty piece makes no line.
void kitParseString(std::string S, std::string_view Delimiter, StringLists::TStrings& Strings);
// A new list of the pieces of S split at Delimiter; the caller owns it.
std::unique_ptr<StringLists::TStringList> kitStrToList(std::string S, std::string_view Delimiter);
// The lines joined with Delimiter between each two; empty for nullptr or no lines.
std::string kitUnParseString(const StringLists::TStrings* Strings, std::string_view Delimiter);
std::string kitListToStr(const StringLists::TStrings* Strings, std::string_view Delimiter);
// Deletes every line equal to S without regard to case; nothing for nullptr.
void kitRemoveStringFromList(std::string_view S, StringLists::TStrings* List);
// List := the program's command-line parameters (from /proc/self/cmdline), each with one
// leading '-' removed, and a leading '/' removed only when the parameter holds no other '/'
// (so an absolute path stays absolute).
void kitCommandLineToStrings(StringLists::TStrings& List);
// The same from given parameters (the program's name not among them).
void kitParamsToStrings(const std::vector<std::string>& Params, StringLists::TStrings& List);

}  // namespace Kitsysutils
