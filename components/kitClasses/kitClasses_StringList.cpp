/*
 * Builds and splits lines of the form "Name=Value,Parameter", edits single parts of them inside a
 * string list, and forwards component removals to a callback. Reading goes through the overridable
 * Extract methods. Writing fetches the old line, keeps the parts that are not being set and puts
 * back a line made by CreateItem, so the stored text is the only state.
 */
#include "components/kitClasses/kitClasses_StringList.h"

#include <utility>

#include "framework/runtime/text/Strings.h"

namespace kitClasses {

namespace {

constexpr char kNameSeparator = '=';
constexpr char kParameterSeparator = ',';

}  // namespace

std::string TkitStringList::CreateItem(const std::string& name, const std::string& value, const std::string& parameter)
{
    std::string line = name + kNameSeparator + value;
    if (!parameter.empty())
        line += kParameterSeparator + parameter;
    return line;
}

// The string s must not be the same object as one of the outputs, because they are cleared or
// assigned while s is still being read.
void TkitStringList::ParseItem(const std::string& s, std::string& name, std::string& value, std::string& parameter)
{
    value.clear();
    parameter.clear();
    size_t eq = s.find(kNameSeparator);
    if (eq == std::string::npos) {
        name = Strings::Trim(s);
        return;
    }
    name = Strings::Trim(std::string_view(s).substr(0, eq));
    size_t comma = s.find(kParameterSeparator, eq + 1);
    if (comma == std::string::npos) {
        value = Strings::Trim(std::string_view(s).substr(eq + 1));
        return;
    }
    // For "Port = 80 , tcp" eq is 5 and comma is 10, so the four characters from position 6, " 80
    // ", trim to "80".
    value = Strings::Trim(std::string_view(s).substr(eq + 1, comma - eq - 1));
    parameter = Strings::Trim(std::string_view(s).substr(comma + 1));
}

std::string TkitStringList::ExtractName(const std::string& s) const
{
    std::string name, value, parameter;
    ParseItem(s, name, value, parameter);
    return name;
}

std::string TkitStringList::ExtractValue(const std::string& s) const
{
    std::string name, value, parameter;
    ParseItem(s, name, value, parameter);
    return value;
}

std::string TkitStringList::ExtractParameter(const std::string& s) const
{
    std::string name, value, parameter;
    ParseItem(s, name, value, parameter);
    return parameter;
}

std::string TkitStringList::Names(int index) const
{
    return ExtractName(Get(index));
}

void TkitStringList::SetNames(int index, const std::string& name)
{
    const std::string line = Get(index);
    // CreateItem writes the "=" in any case, so renaming a bare line "Port" to "Host" stores
    // "Host=".
    Put(index, CreateItem(name, ExtractValue(line), ExtractParameter(line)));
}

std::string TkitStringList::Values(const std::string& name) const
{
    int i = IndexOfName(name);
    return i < 0 ? std::string() : ExtractValue(Get(i));
}

std::string TkitStringList::Parameters(const std::string& name) const
{
    int i = IndexOfName(name);
    return i < 0 ? std::string() : ExtractParameter(Get(i));
}

int TkitStringList::FindOrAppend(const std::string& name)
{
    int i = IndexOfName(name);
    return i >= 0 ? i : Add(name);
}

void TkitStringList::SetValues(const std::string& name, const std::string& value)
{
    int i = FindOrAppend(name);
    // The caller's spelling of the name replaces the stored one: setting "port" to 81 turns
    // "Port=80,tcp" into "port=81,tcp".
    Put(i, CreateItem(name, value, ExtractParameter(Get(i))));
}

void TkitStringList::SetParameters(const std::string& name, const std::string& parameter)
{
    int i = FindOrAppend(name);
    // A name that was just appended has no value yet, so the parameter "tcp" gives "Port=,tcp".
    Put(i, CreateItem(name, ExtractValue(Get(i)), parameter));
}

TkitLinkedComponent::TkitLinkedComponent(Classes::TComponent* owner, TkitFreeNotifyProc onFreeNotify)
    : Classes::TComponent(owner), onFreeNotify_(std::move(onFreeNotify))
{
}

void TkitLinkedComponent::Notification(Classes::TComponent* component, Classes::TOperation operation)
{
    Classes::TComponent::Notification(component, operation);
    // Calling an empty std::function would throw, hence the test.
    if (operation == Classes::TOperation::opRemove && onFreeNotify_)
        onFreeNotify_(component);
}

}  // namespace kitClasses
