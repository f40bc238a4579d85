// The object and component model of the visual layer (no Qt here):
//  - TObject with run-time class information: every class declares its name and parent with
//    FG_CLASS, so code can ask an object for its class name and ancestry, and a registry maps
//    class names to classes (window loading and the effects' render registry resolve by name);
//  - TPersistent (assignable state) and TComponent: an owner that frees what it owns, a Name,
//    a Tag, a component state (loading, reading, designing, destroying), Loaded, and removal
//    notifications to the owner, the siblings and whoever asked for a free notification;
//  - the event types, and SafeInvoke, which hands an exception escaping an event handler to the
//    application's handler instead of letting it unwind through the window system.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "framework/runtime/Exceptions.h"

namespace Classes {

class TComponent;
class TObject;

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

class TPersistent : public TObject {
    FG_CLASS(TPersistent, TObject)
public:
    // Copies source's state into this object; the base throws EConvertError
    // ("Cannot assign a TX to a TY").
    virtual void Assign(const TPersistent& source);
};

enum class TOperation { opInsert, opRemove };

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

protected:
    // The first step of destruction: marks csDestroying, notifies, frees owned components and
    // leaves the owner.  A class that notified components may call back (to unregister), or
    // whose other bases hold live state (widgets), calls it first in its own destructor, while
    // the object is whole; the base destructor calls it otherwise.
    void Destroying();
    void SetState(TComponentState bits, bool on);

private:
    void SetOwnerLink(TComponent* owner) { owner_ = owner; }

    TComponent* owner_ = nullptr;
    std::string name_;
    TComponentState state_ = 0;
    bool destroyed_ = false;  // Destroying has run
    std::vector<TComponent*> components_;
    std::vector<TComponent*> freeNotifies_;
};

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
