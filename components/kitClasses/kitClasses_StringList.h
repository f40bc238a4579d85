// The named string list, whose lines are items "Name=Value,Parameter" reachable by name or by
// position, and the linked component, which passes the framework's notice that a watched
// component is being destroyed on to a callback, so that an object that is no component can
// learn of it.  Neither is thread-safe; the linked component lives on the user-interface
// thread like every component.
//
// Decisions: docs/component-utilities.md, section "Named string list and linked component".
#pragma once

#include <functional>
#include <string>

#include "framework/runtime/text/StringLists.h"
#include "framework/visual/core/Classes.h"

namespace kitClasses {

// A string list of items: Name, "=", Value, and "," Parameter when there is one.  Reading
// splits at the first "=" and the first "," after it and trims each part (bytes of 32 and
// below), so a value cannot hold a "," while a parameter can hold both separators.
class TkitStringList : public StringLists::TStringList {
public:
    // The item line of these parts ("Port=80", "Port=80,tcp").
    static std::string CreateItem(const std::string& name, const std::string& value, const std::string& parameter);
    // Splits a line into its parts; a line without "=" is all name.
    static void ParseItem(const std::string& s, std::string& name, std::string& value, std::string& parameter);

    // One part of ParseItem; a descendant may override them to change the item syntax.
    virtual std::string ExtractName(const std::string& s) const;
    virtual std::string ExtractValue(const std::string& s) const;
    virtual std::string ExtractParameter(const std::string& s) const;

    // The name of the item at index (trimmed); EListError outside 0 .. Count() - 1.
    std::string Names(int index) const;
    // Renames the item at index, keeping its value and parameter.
    void SetNames(int index, const std::string& name);
    // The value or parameter of the item found by the framework's IndexOfName (the untrimmed
    // text before "=", compared ignoring case); empty when there is none.
    std::string Values(const std::string& name) const;
    std::string Parameters(const std::string& name) const;
    // Sets the value or parameter of the named item, keeping the other part; a name the list
    // lacks is appended first.
    void SetValues(const std::string& name, const std::string& value);
    void SetParameters(const std::string& name, const std::string& parameter);

private:
    // The index of the named item, appending a line of just the name when there is none.
    int FindOrAppend(const std::string& name);
};

// Told of the component being destroyed.
using TkitFreeNotifyProc = std::function<void(Classes::TComponent* instance)>;

// Passes free notices on to a callback.  The owner asks for the notices it wants with
// FreeNotification on each watched component.
class TkitLinkedComponent : public Classes::TComponent {
    FG_CLASS(TkitLinkedComponent, Classes::TComponent)
public:
    TkitLinkedComponent(Classes::TComponent* owner, TkitFreeNotifyProc onFreeNotify);

    // The framework's handling first; then a removal goes to the callback, when there is one.
    void Notification(Classes::TComponent* component, Classes::TOperation operation) override;

private:
    TkitFreeNotifyProc onFreeNotify_;
};

}  // namespace kitClasses
