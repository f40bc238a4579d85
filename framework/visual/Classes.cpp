/*
 * Keeps a registry of classes by name, runs the ownership tree of components, and routes
 * exceptions that escape event handlers. A component enters its owner's list through
 * InsertComponent and leaves it through RemoveComponent, and both send the news through
 * Notification. Free notifications link components across owners, with the link stored on both
 * sides. Destruction goes through Destroying, which tells the linked components, frees the owned
 * ones and then leaves the owner, so that no list keeps a pointer to a dead component.
 */
#include "framework/visual/Classes.h"

#include <algorithm>
#include <cctype>
#include <strings.h>
#include <utility>

#include "framework/runtime/RuntimeHooks.h"

namespace Classes {

namespace {

std::vector<const TClassInfo*>& Registry()
{
    // Built on first use, so a class can register during static initialization whatever order the
    // source files are initialized in.
    static std::vector<const TClassInfo*> list;
    return list;
}

TExceptionHandler& Handler()
{
    static TExceptionHandler handler;
    return handler;
}

bool IsIdentifier(const std::string& s)
{
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
        return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

}  // namespace

bool TClassInfo::InheritsFrom(const TClassInfo& cls) const
{
    // Compares addresses, which works because each class has a single TClassInfo, the static one
    // inside its StaticClass.
    for (const TClassInfo* c = this; c; c = c->Parent)
        if (c == &cls)
            return true;
    return false;
}

bool TClassInfo::InheritsFrom(const std::string& className) const
{
    for (const TClassInfo* c = this; c; c = c->Parent)
        if (strcasecmp(c->Name, className.c_str()) == 0)
            return true;
    return false;
}

const TClassInfo& TObject::StaticClass()
{
    static const TClassInfo info{"TObject", nullptr, nullptr};
    return info;
}

void RegisterClass(const TClassInfo& cls)
{
    // The lookup ignores case, so two classes whose names differ only in case collide. Only the
    // same TClassInfo object counts as registering again.
    const TClassInfo* existing = GetClass(cls.Name);
    if (existing == &cls)
        return;
    if (existing)
        throw EComponentError(std::string("A class named ") + cls.Name + " is already registered");
    Registry().push_back(&cls);
}

void UnRegisterClass(const TClassInfo& cls) { std::erase(Registry(), &cls); }

const TClassInfo* GetClass(const std::string& name)
{
    for (const TClassInfo* c : Registry())
        if (strcasecmp(c->Name, name.c_str()) == 0)
            return c;
    return nullptr;
}

const TClassInfo& FindClass(const std::string& name)
{
    if (const TClassInfo* c = GetClass(name))
        return *c;
    throw EClassNotFound("Class " + name + " not found");
}

void TPersistent::Assign(const TPersistent& source)
{
    throw EConvertError("Cannot assign a " + source.ClassName() + " to a " + ClassName());
}

// The owner hears of the insertion while only the TComponent part exists: a virtual call on the
// new component reaches the base version, and its name is still empty.
TComponent::TComponent(TComponent* owner)
{
    if (owner)
        owner->InsertComponent(this);
}

TComponent::~TComponent() { Destroying(); }

// Runs once: a derived destructor may call it early, and the base destructor's later call then
// returns at once. The owner is left last, after the owned components are gone.
void TComponent::Destroying()
{
    if (destroyed_)
        return;
    destroyed_ = true;
    state_ |= csDestroying;
    // Take the list first: a notified component may ask to be removed from it.
    std::vector<TComponent*> notifies;
    notifies.swap(freeNotifies_);
    for (TComponent* c : notifies) {
        // Cuts the link back before calling out, so that c, when it goes later, does not reach for
        // this component.
        std::erase(c->freeNotifies_, this);
        c->Notification(this, TOperation::opRemove);
    }
    DestroyComponents();
    if (owner_)
        owner_->RemoveComponent(this);
}

void TComponent::SetState(TComponentState bits, bool on) { state_ = on ? (state_ | bits) : (state_ & ~bits); }

void TComponent::SetName(const std::string& name)
{
    if (name == name_)
        return;
    if (!name.empty() && !IsIdentifier(name))
        throw EComponentError("'" + name + "' is not a valid component name");
    if (!name.empty() && owner_) {
        // The search can find this component itself when only the case changes, as from "button1"
        // to "Button1"; that is allowed.
        TComponent* other = owner_->FindComponent(name);
        if (other && other != this)
            throw EComponentError("A component named " + name + " already exists");
    }
    name_ = name;
}

void TComponent::SetDesigning(bool designing)
{
    SetState(csDesigning, designing);
    for (TComponent* c : components_)
        c->SetDesigning(designing);
}

TComponent* TComponent::FindComponent(const std::string& name) const
{
    // Unnamed components all hold an empty name, so searching for one would return an arbitrary
    // unnamed component.
    if (name.empty())
        return nullptr;
    for (TComponent* c : components_)
        if (strcasecmp(c->name_.c_str(), name.c_str()) == 0)
            return c;
    return nullptr;
}

void TComponent::BeginLoading()
{
    state_ |= csLoading | csReading;
    for (TComponent* c : components_)
        c->BeginLoading();
}

void TComponent::EndLoading()
{
    // Walks a copy because Loaded is virtual and may insert or remove components. This component
    // still has csLoading while its owned ones run Loaded, and an override has to call the base
    // for the bit to clear.
    for (TComponent* c : std::vector<TComponent*>(components_))
        c->EndLoading();
    state_ &= ~csReading;
    Loaded();
}

void TComponent::Loaded() { state_ &= ~csLoading; }

void TComponent::FreeNotification(TComponent* component)
{
    if (!component || component == this)
        return;
    // Both sides record the link, so whichever component goes first tells the other, and asking
    // twice adds nothing.
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end())
        freeNotifies_.push_back(component);
    if (std::find(component->freeNotifies_.begin(), component->freeNotifies_.end(), this) == component->freeNotifies_.end())
        component->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component)
{
    if (!component)
        return;
    std::erase(freeNotifies_, component);
    std::erase(component->freeNotifies_, this);
}

void TComponent::Notification(TComponent* component, TOperation operation)
{
    // The other side of a free notification is gone: drop the link to it.
    if (operation == TOperation::opRemove && component)
        std::erase(freeNotifies_, component);
    // The owned components are about to be freed themselves, so news is no longer passed down to
    // them.
    if (state_ & csDestroying)
        return;
    for (TComponent* c : std::vector<TComponent*>(components_))
        if (c != component)
            c->Notification(component, operation);
}

void TComponent::InsertComponent(TComponent* component)
{
    if (!component || component->owner_ == this)
        return;
    // Checked before anything changes: a refused name leaves the component with its former owner.
    if (!component->name_.empty() && FindComponent(component->name_))
        throw EComponentError("A component named " + component->name_ + " already exists");
    if (component->owner_)
        component->owner_->RemoveComponent(component);
    components_.push_back(component);
    component->SetOwnerLink(this);
    // Set before the opInsert news goes out, so listeners already see the design state. Joining an
    // owner that is not designing leaves the bit as it was.
    if (state_ & csDesigning)
        component->SetDesigning(true);
    Notification(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component)
{
    if (!component || component->owner_ != this)
        return;
    // Sent while the component is still in the list and still has its owner, so listeners can look
    // at both. The component itself is skipped when the news is passed down.
    Notification(component, TOperation::opRemove);
    std::erase(components_, component);
    component->SetOwnerLink(nullptr);
}

void TComponent::DestroyComponents()
{
    // Reads the list afresh each round, since one destructor may take other components out of it.
    // Removing c before the delete clears its owner link, so its destructor does not call back
    // here.
    while (!components_.empty()) {
        TComponent* c = components_.back();
        RemoveComponent(c);
        delete c;
    }
}

TExceptionHandler SetExceptionHandler(TExceptionHandler handler) { return std::exchange(Handler(), std::move(handler)); }

void HandleException(TObject* sender, const std::exception& e)
{
    if (dynamic_cast<const Exceptions::EAbort*>(&e))
        return;
    // An empty std::function tests false, which is how clearing the handler brings back the
    // message box.
    if (TExceptionHandler& h = Handler()) {
        h(sender, e);
        return;
    }
    RuntimeHooks::MessageBox(e.what(), "Error", RuntimeHooks::MB_OK | RuntimeHooks::MB_ICONERROR);
}

void SafeInvoke(TObject* sender, const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        HandleException(sender, e);
    }
}

}  // namespace Classes
