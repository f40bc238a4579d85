/*
 * Reads and writes single settings, in INI files through a local IniFiles::TIniFile and in the
 * registry through a local TRegistry, so no object or open key is kept between calls. A registry
 * call sets the root first, then opens the key, then touches the value. Two helpers share that
 * opening: one turns a key that does not open into an exception, for the plain reads and the
 * writes, and the other answers false, for the reads that take a default. kitRegCreateKey reports
 * by result code, and the existence and delete routines by bool.
 */
#include "components/Kitsysutils/Kitsysutils.h"
#include "components/Kitvclutils/Kitvclconsts.h"
#include "framework/runtime/files/IniFiles.h"

namespace Kitsysutils {

using Registry::ERegistryException;
using Registry::TRegistry;

namespace {

constexpr char kExpandMark = '%';

// Marked noreturn because it always throws; OpenOrRaise therefore returns only with the key open,
// and its callers go straight on to the value.
[[noreturn]] void UnableToOpen(const std::string& key)
{
    throw ERegistryException(Kitvclconsts::FormatMessage(Kitvclconsts::SkitRegistry_UnableToOpenKey, {key}));
}

// A registry object on RootKey with Key open (made when canCreate); throws "Unable to open".
void OpenOrRaise(TRegistry& reg, HKEY RootKey, const std::string& Key, bool canCreate)
{
    // The root comes before OpenKey because Key is a path below it.
    reg.SetRootKey(RootKey);
    if (!reg.OpenKey(Key, canCreate))
        UnableToOpen(Key);
}

// True with the key open when Key exists and holds Name.
bool OpenWithValue(TRegistry& reg, HKEY RootKey, const std::string& Key, const std::string& Name)
{
    reg.SetRootKey(RootKey);
    // The order matters: ValueExists asks about the key just opened, so it runs only after OpenKey
    // succeeds. Passing false keeps a lookup with a default from creating the key.
    return reg.OpenKey(Key, false) && reg.ValueExists(Name);
}

}  // namespace

bool kitIniReadBool(const std::string& FileName, const std::string& Section, const std::string& Ident)
{
    return IniFiles::TIniFile(FileName).ReadBool(Section, Ident, false);
}

int32_t kitIniReadInteger(const std::string& FileName, const std::string& Section, const std::string& Ident)
{
    return IniFiles::TIniFile(FileName).ReadInteger(Section, Ident, 0);
}

std::string kitIniReadString(const std::string& FileName, const std::string& Section, const std::string& Ident)
{
    return IniFiles::TIniFile(FileName).ReadString(Section, Ident, "");
}

void kitIniWriteBool(const std::string& FileName, const std::string& Section, const std::string& Ident, bool Value)
{
    IniFiles::TIniFile ini(FileName);
    ini.WriteBool(Section, Ident, Value);
    // UpdateFile runs while ini is still in scope and outside any handler, so an error it throws
    // reaches the caller.
    ini.UpdateFile();
}

void kitIniWriteInteger(const std::string& FileName, const std::string& Section, const std::string& Ident,
                        int32_t Value)
{
    IniFiles::TIniFile ini(FileName);
    ini.WriteInteger(Section, Ident, Value);
    ini.UpdateFile();
}

void kitIniWriteString(const std::string& FileName, const std::string& Section, const std::string& Ident,
                       const std::string& Value)
{
    IniFiles::TIniFile ini(FileName);
    ini.WriteString(Section, Ident, Value);
    ini.UpdateFile();
}

// Turns registry exceptions into result codes; an exception of another type still passes through
// to the caller.
int32_t kitRegCreateKey(const std::string& Key, const std::string& Value)
{
    try {
        TRegistry reg;
        reg.SetRootKey(Registry::HKEY_CLASSES_ROOT);
        if (!reg.OpenKey(Key, true))
            return kitRegCannotWrite;
        // The empty name addresses the key's default value.
        reg.WriteString("", Value);
        return kitRegSuccess;
    } catch (const Registry::EHiveDamaged&) {
        // Handlers are tried in order, so the one for a damaged hive stands ahead of the general
        // one; behind it, it could lose its own code to kitRegCannotWrite.
        return kitRegDamaged;
    } catch (const ERegistryException&) {
        return kitRegCannotWrite;
    }
}

bool kitRegDeleteEntry(HKEY RootKey, const std::string& Key, const std::string& Name)
{
    TRegistry reg;
    reg.SetRootKey(RootKey);
    // DeleteValue works on the open key, so a failed OpenKey ends the expression with false before
    // anything is deleted.
    return reg.OpenKey(Key, false) && reg.DeleteValue(Name);
}

bool kitRegDeleteKey(HKEY RootKey, const std::string& Key)
{
    TRegistry reg;
    reg.SetRootKey(RootKey);
    if (!reg.KeyExists(Key))
        return false;
    // DeleteKey gets the whole path below RootKey and needs no open key, so any current one is
    // closed first.
    reg.CloseKey();
    return reg.DeleteKey(Key);
}

bool kitRegKeyExists(HKEY RootKey, const std::string& Key)
{
    TRegistry reg;
    reg.SetRootKey(RootKey);
    return reg.KeyExists(Key);
}

bool kitRegReadBool(HKEY RootKey, const std::string& Key, const std::string& Name)
{
    TRegistry reg;
    // With canCreate false, reading a missing key throws and does not leave an empty key behind.
    OpenOrRaise(reg, RootKey, Key, false);
    return reg.ReadBool(Name);
}

double kitRegReadFloat(HKEY RootKey, const std::string& Key, const std::string& Name)
{
    TRegistry reg;
    OpenOrRaise(reg, RootKey, Key, false);
    return reg.ReadFloat(Name);
}

int32_t kitRegReadInteger(HKEY RootKey, const std::string& Key, const std::string& Name)
{
    TRegistry reg;
    OpenOrRaise(reg, RootKey, Key, false);
    return reg.ReadInteger(Name);
}

std::string kitRegReadString(HKEY RootKey, const std::string& Key, const std::string& Name)
{
    TRegistry reg;
    OpenOrRaise(reg, RootKey, Key, false);
    return reg.ReadString(Name);
}

bool kitRegReadBoolDef(HKEY RootKey, const std::string& Key, const std::string& Name, bool Default)
{
    TRegistry reg;
    // ReadBool is reached only when the value exists, so Default covers absence alone and not a
    // failure inside the read.
    return OpenWithValue(reg, RootKey, Key, Name) ? reg.ReadBool(Name) : Default;
}

double kitRegReadFloatDef(HKEY RootKey, const std::string& Key, const std::string& Name, double Default)
{
    TRegistry reg;
    return OpenWithValue(reg, RootKey, Key, Name) ? reg.ReadFloat(Name) : Default;
}

int32_t kitRegReadIntegerDef(HKEY RootKey, const std::string& Key, const std::string& Name, int32_t Default)
{
    TRegistry reg;
    return OpenWithValue(reg, RootKey, Key, Name) ? reg.ReadInteger(Name) : Default;
}

std::string kitRegReadStringDef(HKEY RootKey, const std::string& Key, const std::string& Name,
                                const std::string& Default)
{
    TRegistry reg;
    return OpenWithValue(reg, RootKey, Key, Name) ? reg.ReadString(Name) : Default;
}

void kitRegWriteBool(HKEY RootKey, const std::string& Key, const std::string& Name, bool Value)
{
    TRegistry reg;
    // With canCreate true the key is made on demand, so a first write needs no kitRegCreateKey
    // before it.
    OpenOrRaise(reg, RootKey, Key, true);
    reg.WriteBool(Name, Value);
}

void kitRegWriteFloat(HKEY RootKey, const std::string& Key, const std::string& Name, double Value)
{
    TRegistry reg;
    OpenOrRaise(reg, RootKey, Key, true);
    reg.WriteFloat(Name, Value);
}

void kitRegWriteInteger(HKEY RootKey, const std::string& Key, const std::string& Name, int32_t Value)
{
    TRegistry reg;
    OpenOrRaise(reg, RootKey, Key, true);
    reg.WriteInteger(Name, Value);
}

void kitRegWriteString(HKEY RootKey, const std::string& Key, const std::string& Name, const std::string& Value)
{
    TRegistry reg;
    OpenOrRaise(reg, RootKey, Key, true);
    // One mark anywhere is enough, with no check for a closing one: "%HOME%/data" and "50%" are
    // both stored as expandable strings, "data" as a plain one.
    if (Value.find(kExpandMark) != std::string::npos)
        reg.WriteExpandString(Name, Value);
    else
        reg.WriteString(Name, Value);
}

void kitRegWriteExpandString(HKEY RootKey, const std::string& Key, const std::string& Name,
                             const std::string& Value)
{
    TRegistry reg;
    OpenOrRaise(reg, RootKey, Key, true);
    // Stores the expandable type whatever Value holds, so even "data" without a mark gets it,
    // unlike in kitRegWriteString.
    reg.WriteExpandString(Name, Value);
}

}  // namespace Kitsysutils
