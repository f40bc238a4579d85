// The object and component model of the visual layer (no Qt here):
//  - TObject with run-time class information: every class declares its name and parent with
//    FG_CLASS, so code can ask an object for its class name and ancestry, and a registry maps
//    class names to classes (window loading and the effects' render registry resolve by name);
//  - TPersistent (assignable state) and TComponent: an owner that frees what it owns, a Name,
//    a Tag, a component state (loading, reading, designing, destroying), Loaded, and removal
//    notifications to the owner, the siblings and whoever asked for a free notification;
//  - the event types, and SafeInvoke, which hands an exception escaping an event handler to the
//    application's handler instead of letting it unwind through the window system;
//  - streaming: a window resource is text in the nested form
//        object RSTransitions: TTransitionList
//          object TransWipe: TWipeTransition
//            Milliseconds = 1000
//            Direction = tedDown
//          end
//        end
//    TReader creates the nested objects through the class registry (owned by the root, the
//    enclosing object as the reader's parent) and hands each property line to the object's
//    ReadProperty; TWriter asks each object for its properties (WriteProperties) and its
//    children (GetChildren).  Values are integers (decimal or $hex), numbers with a fraction,
//    identifiers (enumerations, True and False), quoted strings ('it''s', #13#10, joined by +),
//    sets of identifiers ([a, b]) and binary data as hexadecimal digits in braces, two per byte,
//    over as many lines as it takes ({0A000000 ...}).
// User-interface thread only.
//
// Decisions: docs/framework.md, section "The visual layer"; docs/files-and-shell.md, section "Binary properties in
// window resources".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/runtime/core/Exceptions.h"

namespace Classes {

class TComponent;
class TObject;
class TReader;
class TWriter;

// What the registry knows of a class: its name, its parent, and how to create one (classes
// whose constructor takes an owner; nullptr for abstract ones).
struct TClassInfo {
    const char* Name;
    const TClassInfo* Parent;
    TComponent* (*Create)(TComponent* owner);

    // True when this class is cls or descends from it.
    bool InheritsFrom(const TClassInfo& cls) const;
    // True when this class or one of its ancestors has this name (case-insensitive).
    bool InheritsFrom(const std::string& className) const;
};

template <class T>
constexpr TComponent* (*FactoryFor())(TComponent*)
{
    if constexpr (std::is_base_of_v<TComponent, T> && std::is_constructible_v<T, TComponent*> && !std::is_abstract_v<T>)
        return [](TComponent* owner) -> TComponent* { return new T(owner); };
    else
        return nullptr;
}

// Declares a class's run-time class information; put it first in the class body.
#define FG_CLASS(Self, ParentClass)                                                                        \
public:                                                                                                     \
    static const ::Classes::TClassInfo& StaticClass()                                                      \
    {                                                                                                       \
        static const ::Classes::TClassInfo info{#Self, &ParentClass::StaticClass(), ::Classes::FactoryFor<Self>()}; \
        return info;                                                                                        \
    }                                                                                                       \
    const ::Classes::TClassInfo& ClassInfo() const override { return StaticClass(); }                     \
                                                                                                            \
private:

class TObject {
public:
    TObject() = default;
    virtual ~TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;

    static const TClassInfo& StaticClass();
    virtual const TClassInfo& ClassInfo() const { return StaticClass(); }
    std::string ClassName() const { return ClassInfo().Name; }
    bool InheritsFrom(const TClassInfo& cls) const { return ClassInfo().InheritsFrom(cls); }
    bool InheritsFrom(const std::string& className) const { return ClassInfo().InheritsFrom(className); }
};

using TNotifyEvent = std::function<void(TObject* sender)>;

// A class name that the registry does not know.
class EClassNotFound : public Exceptions::Exception {
public:
    using Exception::Exception;
};
// A component operation refused (a duplicate or invalid name).
class EComponentError : public Exceptions::Exception {
public:
    using Exception::Exception;
};
// An assignment between incompatible objects.
class EConvertError : public Exceptions::EConvertError {
public:
    using Exceptions::EConvertError::EConvertError;
};

// Makes a class findable by name (registering it again does nothing); throws
// EComponentError when another class already holds the name.
void RegisterClass(const TClassInfo& cls);
template <class T>
void RegisterClass() { RegisterClass(T::StaticClass()); }
void UnRegisterClass(const TClassInfo& cls);
// The registered class of this name (case-insensitive), or nullptr.
const TClassInfo* GetClass(const std::string& name);
// The registered class of this name; throws EClassNotFound.
const TClassInfo& FindClass(const std::string& name);

// Malformed resource text, or a value or property an object refuses while it is read.
using Exceptions::EReadError;

class TPersistent : public TObject {
    FG_CLASS(TPersistent, TObject)
public:
    // Copies source's state into this object; the base throws EConvertError
    // ("Cannot assign a TX to a TY").
    virtual void Assign(const TPersistent& source);

    // Streaming hooks for the published properties.  ReadProperty takes the value of the
    // property name (a nested object's property comes as "Options.Reversed") from the reader
    // and answers true, or answers false for a name the class does not publish (the reader then
    // reports it); a class handles its own names and passes the rest to its parent class.
    virtual bool ReadProperty(const std::string& name, TReader& reader);
    // Writes the properties whose values differ from their defaults, the parent class's first.
    virtual void WriteProperties(TWriter& writer) const;
};

// The part of name after "prefix." ("Reversed" of "Pass2Options.Reversed"), or an empty view
// when name does not start so (compared without regard to case).
std::string_view SubProperty(std::string_view name, std::string_view prefix);

enum class TOperation { opInsert, opRemove };
using TGetChildProc = std::function<void(TComponent* child)>;

// Component state bits.
using TComponentState = uint32_t;
constexpr TComponentState csLoading = 0x01;
constexpr TComponentState csReading = 0x02;
constexpr TComponentState csWriting = 0x04;
constexpr TComponentState csDestroying = 0x08;
constexpr TComponentState csDesigning = 0x10;
constexpr TComponentState csUpdating = 0x20;

class TComponent : public TPersistent {
    FG_CLASS(TComponent, TPersistent)
public:
    // Creates the component and, when owner is not null, gives it to the owner, which frees it.
    explicit TComponent(TComponent* owner);
    ~TComponent() override;

    TComponent* Owner() const { return owner_; }
    const std::string& Name() const { return name_; }
    // Renames; throws EComponentError for a name that is not an identifier or that a sibling
    // already has (compared without regard to case).
    virtual void SetName(const std::string& name);
    intptr_t Tag = 0;

    TComponentState ComponentState() const { return state_; }
    bool InState(TComponentState bits) const { return (state_ & bits) != 0; }
    // Marks the component and everything it owns as in the designer (or not).
    void SetDesigning(bool designing);

    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int index) const { return components_.at(static_cast<size_t>(index)); }
    // The owned component of this name (case-insensitive), or nullptr.
    TComponent* FindComponent(const std::string& name) const;

    // Reading from a stream: BeginLoading sets csLoading and csReading on this component and
    // what it owns; EndLoading clears csReading and calls Loaded on each (owned ones first).
    void BeginLoading();
    void EndLoading();
    // Called once all properties were read; the base clears csLoading.
    virtual void Loaded();

    // Asks that component be told (Notification with opRemove) when this one goes.
    void FreeNotification(TComponent* component);
    void RemoveFreeNotification(TComponent* component);
    // Told when a component is inserted into or removed from this owner, or when a component
    // this one asked a free notification of goes.  The base passes an owner's news on to
    // every owned component.
    virtual void Notification(TComponent* component, TOperation operation);

    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);
    // Frees every owned component, last created first.
    void DestroyComponents();

    // ---- streaming ----
    bool ReadProperty(const std::string& name, TReader& reader) override;
    void WriteProperties(TWriter& writer) const override;
    // Reads this object's property lines and nested objects up to its "end"; the reader has
    // read the header line.  Classes that join something when read override it and call it.
    virtual void ReadState(TReader& reader);
    // Whether a stored form writes this component nested in another (its parent component)
    // rather than at the root's level; the base has no parent.
    virtual bool HasParent() const { return false; }
    virtual TComponent* GetParentComponent() const { return nullptr; }
    virtual void SetParentComponent(TComponent* /*value*/) {}
    // Calls proc with each component written nested in this one.  The base, asked as the root,
    // lists its owned components that have no parent component; otherwise none.
    virtual void GetChildren(const TGetChildProc& proc, const TComponent* root) const;
    // The owner (nullptr: the root) and the reader's parent for objects nested in this one.
    virtual TComponent* GetChildOwner() { return nullptr; }
    virtual TComponent* GetChildParent() { return this; }

protected:
    // The first step of destruction: marks csDestroying, notifies, frees owned components and
    // leaves the owner.  A class that notified components may call back (to unregister), or
    // whose other bases hold live state (widgets), calls it first in its own destructor, while
    // the object is whole; the base destructor calls it otherwise.
    void Destroying();
    void SetState(TComponentState bits, bool on);

private:
    friend class TReader;
    void SetOwnerLink(TComponent* owner) { owner_ = owner; }

    TComponent* owner_ = nullptr;
    std::string name_;
    TComponentState state_ = 0;
    bool destroyed_ = false;  // Destroying has run
    std::vector<TComponent*> components_;
    std::vector<TComponent*> freeNotifies_;
};

// ---- reading and writing resource text ----

// Reads resource text into components.  One reader reads one text; it is not reusable.
class TReader {
public:
    // sourceName is used in messages ("main-transitions.txt, line 4: ...").
    TReader(std::string text, std::string sourceName);
    ~TReader();
    TReader(const TReader&) = delete;
    TReader& operator=(const TReader&) = delete;

    // Reads the text's one top-level object into root: its properties, then its nested objects,
    // created through the class registry and owned by root.  The header's class must be root's
    // class or an ancestor; an unnamed root takes the header's name.  Loaded is called on every
    // new component, then on root.  On any failure the components made by this read are freed
    // and the exception passes on: EReadError (malformed text, unknown property, bad value),
    // EClassNotFound (unknown class) or EComponentError (duplicate name), each naming the line.
    void ReadRootComponent(TComponent& root);

    // Reads instance's property lines and nested objects up to its "end" (what the base
    // TComponent::ReadState does).
    void ReadData(TComponent& instance);

    TComponent* Root() const { return root_; }
    // The component enclosing the object being read (nullptr while the root is read).
    TComponent* Parent() const { return parent_; }
    // The owner of the objects being created.
    TComponent* Owner() const { return owner_; }

    // ---- for ReadProperty: the value of the current property line ----
    // Each throws EReadError naming the property, its class and the line when the value is
    // not of the kind asked for or out of range.
    int ReadInteger();
    int64_t ReadInt64();
    double ReadFloat();
    bool ReadBoolean();
    std::string ReadString();
    std::string ReadIdent();
    std::vector<std::string> ReadSet();
    // The bytes of a binary value ({...}).
    std::string ReadBinary();
    // The position in names of the identifier given (compared without regard to case).
    int ReadEnum(std::span<const std::string_view> names);
    // Throws EReadError "<source>, line N: invalid value for property Prop of TClass (Name): <why>".
    [[noreturn]] void PropertyError(const std::string& why) const;
    // The property line being read (for messages).
    int Line() const;

    // Value kinds of a property line.
    enum class TValueKind { vaInteger, vaFloat, vaString, vaIdent, vaSet, vaBinary };
    // The kind of the current value, for types written as names or numbers (colours).
    TValueKind ValueKind() const;
    // The parsed value of a property line.
    struct TValue {
        TValueKind Kind;
        int64_t Integer = 0;
        double Float = 0;
        std::string Text;                // string contents, identifier or binary bytes
        std::vector<std::string> Items;  // set members
    };

private:
    struct TToken;
    class TLexer;

    void ReadComponent(int line);
    void ReadPropertyLine(TComponent& instance);
    TValue ReadValue();
    [[noreturn]] void Error(int line, const std::string& message) const;
    std::string Where(int line) const;
    const TValue& Value() const;
    std::pair<std::string, std::string> ReadHeader();  // name (maybe empty), class name
    void SetComponentName(TComponent& component, const std::string& name, int line);

    std::string text_;
    std::string source_;
    std::unique_ptr<TLexer> lexer_;
    TComponent* root_ = nullptr;
    TComponent* parent_ = nullptr;
    TComponent* owner_ = nullptr;
    int depth_ = 0;
    // The property line being read.
    const TComponent* propertyInstance_ = nullptr;
    std::string propertyName_;
    int propertyLine_ = 0;
    std::unique_ptr<TValue> value_;
    // The components this read created (a failed read frees them).
    class TCreatedWatch;
    std::unique_ptr<TCreatedWatch> created_;
};

// Writes components as resource text.
class TWriter {
public:
    TWriter() = default;
    TWriter(const TWriter&) = delete;
    TWriter& operator=(const TWriter&) = delete;

    // Writes root with its properties and, nested, the components it lists as children
    // (GetChildren), each with its own properties and children.  Returns the text.
    std::string WriteRootComponent(const TComponent& root);

    // ---- for WriteProperties: one property line each ----
    void WriteInteger(std::string_view name, int64_t value);
    void WriteFloat(std::string_view name, double value);
    void WriteBoolean(std::string_view name, bool value);
    void WriteString(std::string_view name, std::string_view value);
    void WriteIdent(std::string_view name, std::string_view ident);
    void WriteSet(std::string_view name, const std::vector<std::string>& items);
    // Writes bytes as a binary value: upper-case hexadecimal in braces, 32 bytes a line.
    void WriteBinary(std::string_view name, std::string_view bytes);
    // Writes the properties of a nested object as "name.Prop = value" lines.
    void WriteNested(std::string_view name, const TPersistent& object);

private:
    void WriteComponent(const TComponent& component);
    void WriteLine(std::string_view name, std::string_view valueText);

    std::string out_;
    const TComponent* root_ = nullptr;
    int indent_ = 0;
    std::string prefix_;  // of nested objects' properties
};

// Reads resource text (from a string, a file) into root; see TReader::ReadRootComponent.
void ReadComponentResText(const std::string& text, TComponent& root, const std::string& sourceName = "resource");
// EFOpenError when fileName names no readable file.
void ReadComponentResFile(const std::string& fileName, TComponent& root);
// The resource text of root and its children.
std::string WriteComponentResText(const TComponent& root);
// Writes the resource text to fileName (EFCreateError, EWriteError on failure).
void WriteComponentResFile(const std::string& fileName, const TComponent& root);

// The component named name that owner owns, as a T; throws EComponentError when there is none
// or it is of another class (a resource that does not match the code that loads it).
template <class T>
T& FindComponentAs(const TComponent& owner, const std::string& name)
{
    TComponent* c = owner.FindComponent(name);
    if (!c)
        throw EComponentError("Component " + name + " not found in " + owner.ClassName());
    T* t = dynamic_cast<T*>(c);
    if (!t)
        throw EComponentError("Component " + name + " is a " + c->ClassName() + ", not a " + T::StaticClass().Name);
    return *t;
}

// Frees obj after clearing the variable (the destructor already sees nullptr there).
template <class T>
void FreeAndNil(T*& obj)
{
    T* p = obj;
    obj = nullptr;
    delete p;
}

// What the application does with an exception that escaped an event handler.
using TExceptionHandler = std::function<void(TObject* sender, const std::exception& e)>;
// Installs the handler (an empty one restores the default, which shows the message through
// RuntimeHooks::MessageBox); returns the previous one.
TExceptionHandler SetExceptionHandler(TExceptionHandler handler);
// Hands e to the installed handler (EAbort is silent).
void HandleException(TObject* sender, const std::exception& e);
// Runs fn; an exception escaping it goes to HandleException and the program goes on.
void SafeInvoke(TObject* sender, const std::function<void()>& fn);

}  // namespace Classes
