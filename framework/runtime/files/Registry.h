// The registry: keys in a tree below a few root keys, each key holding named, typed values.
// The store is the program's own: one INI-format text file per root key (a "hive"), keys as
// sections named by their full path, values as name=type:data lines:
//
//   [Software\Pelorin\Settings]
//   @=sz:the key's default value
//   Path=expand_sz:%HOME%\guide
//   Count=dword:0000002a
//   Ratio=float:0.75
//   Blob=hex:01,ff
//
// The current user's hive lives in $XDG_CONFIG_HOME/pelorin-guide/registry/ (or ~/.config),
// the machine's and the classes root in a folder the store is given (by default the same).
// Every change reads the hive, changes it and puts the new file in place in one step (a new
// file beside it, then a rename), under a lock on the folder, so a crash never leaves a half
// written hive and two programs never lose each other's changes.  A hive that does not read
// as one (cut short, a bad line) is refused with an EHiveDamaged naming the file and line,
// and is never written over.  Texts are single-byte code page 1252 in memory and UTF-8 in the
// file.  Key and value names compare without regard to case.  Not thread-safe.
//
// Decisions: docs/linux-platform.md, section "The registry store".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/text/StringLists.h"

namespace Registry {

// Root keys, as the platform numbers them.
using HKEY = uint32_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary, rdFloat };

// A registry operation that failed: a key that does not open, a value missing or of another
// type, a hive that cannot be written.
class ERegistryException : public Exceptions::Exception {
public:
    using Exceptions::Exception::Exception;
};

// A hive file that does not read as one.  Line is 1-based.
class EHiveDamaged : public ERegistryException {
public:
    EHiveDamaged(std::string fileName, int line, const std::string& reason);
    std::string FileName;
    int Line;
};

struct TRegValue {
    std::string Name;  // "" is the key's default value
    TRegDataType Type = TRegDataType::rdString;
    std::string Bytes;     // string and binary data
    uint32_t Integer = 0;  // rdInteger
    double Float = 0;      // rdFloat
};

struct TRegKey {
    std::string Path;  // full path below the root, components joined by "\"
    std::vector<TRegValue> Values;
};

// One hive in memory: its keys in file order.  Builds and reads the file text; no disk access.
class THive {
public:
    // Reads a hive file's text.  Throws EHiveDamaged naming fileName and the first bad line.
    static THive Parse(std::string_view text, const std::string& fileName);
    // The file text; rootName heads it.
    std::string Text(const std::string& rootName) const;

    // The key at path (components separated by "\"; empty ones ignored), or nullptr.
    TRegKey* FindKey(std::string_view path);
    const TRegKey* FindKey(std::string_view path) const;
    // The key at path, made with every missing ancestor.  REQUIRES: path names a key (not empty).
    TRegKey& CreateKey(std::string_view path);
    // Removes the key and every key below it; false when it does not exist.
    bool DeleteKey(std::string_view path);
    // The names of the keys directly below path, in file order.
    std::vector<std::string> SubKeyNames(std::string_view path) const;

    const std::vector<TRegKey>& Keys() const { return keys_; }

private:
    std::vector<TRegKey> keys_;
};

// The value called name in key, or nullptr (names compare without regard to case).
TRegValue* FindValue(TRegKey& key, std::string_view name);
const TRegValue* FindValue(const TRegKey& key, std::string_view name);
// The canonical form of a key path: components joined by single "\", no "\" at either end.
std::string NormalizeKeyPath(std::string_view path);

// Where the hives live.  Empty members mean the defaults.
struct TRegistryFolders {
    std::string User;     // the current user's hive
    std::string Machine;  // the machine's hive and the classes root
};
// Sets the folders; returns the ones in force before (tests point the store at a temporary
// folder).  An empty member restores that default.
TRegistryFolders SetRegistryFolders(TRegistryFolders folders);
// $XDG_CONFIG_HOME/pelorin-guide/registry, or ~/.config/pelorin-guide/registry; empty
// without either (no shared fallback such as /tmp, where another account could reach it).
std::string DefaultUserRegistryFolder();
// The file of a root key's hive; empty for a root key the store does not keep, and for the
// default folders when the user has no home.
std::string HiveFileName(HKEY root);
// "HKEY_CURRENT_USER" and the others; empty for an unknown root.
std::string RootKeyName(HKEY root);

// Reads a root key's hive (an empty one when its file does not exist).  Throws EHiveDamaged,
// or ERegistryException for a root key the store does not keep or a file that cannot be read.
THive LoadHive(HKEY root);
// Changes a root key's hive: reads it under the folder's lock, calls change, and writes it
// back in one step when change returns true.  Throws as LoadHive, and ERegistryException when
// the hive cannot be written (the old file then stays as it was).
void ChangeHive(HKEY root, const std::function<bool(THive&)>& change);

// The framework's registry object: a root key, an open key and its values.  Each call reads
// the hive afresh, so it sees other programs' changes.
class TRegistry {
public:
    TRegistry() = default;
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    HKEY RootKey() const { return rootKey_; }
    // Changes the root key; closes the open key.
    void SetRootKey(HKEY root);
    // The open key's full path; empty when none is open.
    const std::string& CurrentPath() const { return currentPath_; }
    bool KeyOpen() const { return !currentPath_.empty(); }

    // Opens key (below the open key unless it starts with "\"); with canCreate, makes it and
    // its missing ancestors.  False when it does not exist and canCreate is false, or when the
    // root key is not kept.  Throws EHiveDamaged for a damaged hive.
    bool OpenKey(const std::string& key, bool canCreate);
    // Opens an existing key for reading only: writes through it then throw.
    bool OpenKeyReadOnly(const std::string& key);
    void CloseKey();
    bool KeyExists(const std::string& key) const;
    // Makes key and its missing ancestors; true when it exists afterwards.
    bool CreateKey(const std::string& key);
    // Removes key with every key below it; false when it does not exist.
    bool DeleteKey(const std::string& key);
    // The names of the keys and of the values of the open key.
    void GetKeyNames(StringLists::TStrings& names) const;
    void GetValueNames(StringLists::TStrings& names) const;
    bool HasSubKeys() const;

    // The rest need an open key (a value call without one throws).
    bool ValueExists(const std::string& name) const;
    // rdUnknown when the value does not exist.
    TRegDataType GetDataType(const std::string& name) const;
    // False when the value does not exist.
    bool DeleteValue(const std::string& name);

    // The reads throw ERegistryException "Failed to get data for 'name'" when the value is
    // missing and "Invalid data type for 'name'" when it has another type.
    std::string ReadString(const std::string& name) const;  // rdString or rdExpandString
    int32_t ReadInteger(const std::string& name) const;
    bool ReadBool(const std::string& name) const;  // an integer, true when not 0
    double ReadFloat(const std::string& name) const;
    std::string ReadBinaryData(const std::string& name) const;

    void WriteString(const std::string& name, const std::string& value);
    void WriteExpandString(const std::string& name, const std::string& value);
    void WriteInteger(const std::string& name, int32_t value);
    void WriteBool(const std::string& name, bool value);  // an integer 0 or 1
    void WriteFloat(const std::string& name, double value);
    void WriteBinaryData(const std::string& name, const std::string& bytes);

private:
    std::string Resolve(const std::string& key) const;
    const TRegValue& ValueToRead(const THive& hive, const std::string& name) const;
    void WriteValue(TRegValue value);

    HKEY rootKey_ = HKEY_CURRENT_USER;
    std::string currentPath_;
    bool readOnly_ = false;
};

}  // namespace Registry
