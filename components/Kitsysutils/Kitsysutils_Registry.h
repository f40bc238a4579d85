// Kitsysutils' one-call settings routines: each reads or writes a single setting in an INI
// file or in the registry (framework/runtime/files/Registry), opening and closing its own file or
// key.  User-interface thread.
//
// Decisions: docs/linux-platform.md, section "The library's one-call INI and registry routines".
#pragma once

#include <cstdint>
#include <string>

#include "framework/runtime/files/Registry.h"

namespace Kitsysutils {

using Registry::HKEY;

// INI settings (IniFiles::TIniFile); a missing key reads as false, 0 or "".  A file that
// cannot be read throws IniFiles::EIniFileError, a damaged one IniFiles::EIniFileDamaged
// (file and line).  A write changes only its key's line, under the lock that every writer of
// the file takes, and puts the file in place in one step; it throws IniFiles::EIniFileError
// for a key or value the file cannot hold and Exceptions::EFCreateError when the file cannot
// be written or is read-only.
bool kitIniReadBool(const std::string& FileName, const std::string& Section, const std::string& Ident);
int32_t kitIniReadInteger(const std::string& FileName, const std::string& Section, const std::string& Ident);
std::string kitIniReadString(const std::string& FileName, const std::string& Section, const std::string& Ident);
void kitIniWriteBool(const std::string& FileName, const std::string& Section, const std::string& Ident, bool Value);
void kitIniWriteInteger(const std::string& FileName, const std::string& Section, const std::string& Ident,
                        int32_t Value);
void kitIniWriteString(const std::string& FileName, const std::string& Section, const std::string& Ident,
                       const std::string& Value);

// Results of kitRegCreateKey, as the platform numbers them.
inline constexpr int32_t kitRegSuccess = 0;
inline constexpr int32_t kitRegCannotWrite = 1013;  // the hive could not be written
inline constexpr int32_t kitRegDamaged = 1015;      // the hive file is damaged

// Sets the default value of Key below HKEY_CLASSES_ROOT to the string Value, making the key
// when needed; kitRegSuccess or the failure's code.
int32_t kitRegCreateKey(const std::string& Key, const std::string& Value);
// Deletes the value Name of an existing Key; false when the key or the value is missing.
bool kitRegDeleteEntry(HKEY RootKey, const std::string& Key, const std::string& Name);
// Deletes Key with everything below it; false when it does not exist.
bool kitRegDeleteKey(HKEY RootKey, const std::string& Key);
bool kitRegKeyExists(HKEY RootKey, const std::string& Key);

// Reads a value of an existing key.  Throws Registry::ERegistryException "Unable to open the
// Key key" when the key does not exist, and the registry's own error for a missing value or
// one of another type.
bool kitRegReadBool(HKEY RootKey, const std::string& Key, const std::string& Name);
double kitRegReadFloat(HKEY RootKey, const std::string& Key, const std::string& Name);
int32_t kitRegReadInteger(HKEY RootKey, const std::string& Key, const std::string& Name);
std::string kitRegReadString(HKEY RootKey, const std::string& Key, const std::string& Name);

// As the reads, but Default for a missing key or value (the key is never created).  A value
// of another type still throws.
bool kitRegReadBoolDef(HKEY RootKey, const std::string& Key, const std::string& Name, bool Default);
double kitRegReadFloatDef(HKEY RootKey, const std::string& Key, const std::string& Name, double Default);
int32_t kitRegReadIntegerDef(HKEY RootKey, const std::string& Key, const std::string& Name, int32_t Default);
std::string kitRegReadStringDef(HKEY RootKey, const std::string& Key, const std::string& Name,
                                const std::string& Default);

// Writes a value, making Key and its missing ancestors.  Throws ERegistryException "Unable
// to open the Key key" when the key cannot be made, and when the hive cannot be written.
void kitRegWriteBool(HKEY RootKey, const std::string& Key, const std::string& Name, bool Value);
void kitRegWriteFloat(HKEY RootKey, const std::string& Key, const std::string& Name, double Value);
void kitRegWriteInteger(HKEY RootKey, const std::string& Key, const std::string& Name, int32_t Value);
// An expandable string when Value holds a "%" anywhere, else a plain string.
void kitRegWriteString(HKEY RootKey, const std::string& Key, const std::string& Name, const std::string& Value);
void kitRegWriteExpandString(HKEY RootKey, const std::string& Key, const std::string& Name,
                             const std::string& Value);

}  // namespace Kitsysutils
