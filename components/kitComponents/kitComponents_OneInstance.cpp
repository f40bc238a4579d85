/*
 * Decides whether this process is the first to run under an identity and, if it is not, warns the
 * user, brings the earlier copy forward and ends this one. Loaded calls Check, Check asks
 * AlreadyRun, and AlreadyRun tries to take a lock named by the identity. The first copy keeps that
 * lock and a listener in a process-wide map, so they outlive the component that took them. They
 * are given up by kitReleaseOneInstances or when the process ends.
 */
#include "components/kitComponents/kitComponents_OneInstance.h"

#include <map>
#include <memory>

#include "components/Kitvclutils/Kitvclconsts.h"
#include "components/Kitvclutils/Kitvclutils.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/runtime/text/Strings.h"
#include "framework/visual/forms/Forms.h"
#include "framework/visual/core/InstanceGuard.h"

namespace kitComponents {

namespace {

constexpr const char* kIdentitySuffix = ".OneInstance.";

// What this process holds for an identity it runs first: the lock and the listener.
struct THeldInstance {
    // Declared before Server, so it is destroyed after it: the listener is gone before the lock
    // becomes free for another copy.
    std::unique_ptr<InstanceGuard::TInstanceLock> Lock;
    std::unique_ptr<InstanceGuard::TInstanceServer> Server;
};

// One map for all components of the process, keyed by identity and created on first use.
std::map<std::string, THeldInstance>& Held()
{
    static std::map<std::string, THeldInstance> held;
    return held;
}

}  // namespace

void kitReleaseOneInstances() { Held().clear(); }

TkitOneInstance::TkitOneInstance(Classes::TComponent* owner) : TkitComponent(owner) {}

// With the title "Viewer" and the Identifier "2" this gives "Viewer2.OneInstance.". Copies have to
// agree on every part, so a title that changes at run time changes the identity too.
std::string TkitOneInstance::InstanceIdentity() const
{
    // The path as it is: on Linux /opt/Viewer and /opt/viewer are different programs.
    const std::string base = ExeNameAsIdentifier ? Forms::Application().ExeName() : Forms::Application().Title();
    return base + Identifier + kIdentitySuffix;
}

bool TkitOneInstance::AlreadyRun()
{
    if (InState(Classes::csDesigning))
        return false;
    const std::string identity = InstanceIdentity();
    // A second component or a repeated check with the same identity is answered from the map,
    // without trying the lock again.
    if (Held().contains(identity))
        return false;
    auto lock = std::make_unique<InstanceGuard::TInstanceLock>(identity);
    // A lock that was not acquired and names no failure is held by another copy. With a failure
    // text nothing is known, hence the exception.
    if (!lock->Acquired()) {
        if (!lock->Failure().empty())
            throw EkitOneInstance("Cannot tell whether \"" + Forms::Application().Title() +
                                  "\" is already running: " + lock->Failure());
        return true;
    }
    // Moving the lock into the map is what keeps it held after this method returns.
    THeldInstance& held = Held()[identity];
    held.Lock = std::move(lock);
    held.Server = std::make_unique<InstanceGuard::TInstanceServer>(identity, InstanceGuard::BringApplicationForward);
    (void)held.Server->Listen();  // without it later copies cannot reach this one; it runs on
    return false;
}

bool TkitOneInstance::Check()
{
    if (!AlreadyRun())
        return false;
    // Ending is assumed before the message is shown; OnShowMessage gets terminate_ by reference
    // and may clear it.
    terminate_ = true;
    Forms::TApplication& application = Forms::Application();
    const bool showMainForm = application.ShowMainForm;
    // Keeps the main form hidden while the message is up; the old value comes back only when this
    // copy is to run on.
    application.ShowMainForm = false;
    if (ShowMessage)
        DoShowMessage();
    // Also done when the handler has cleared terminate_.
    if (ActivatePrevInstance)
        DoActivatePrevInstance();
    if (terminate_)
        application.Terminate();
    else
        application.ShowMainForm = showMainForm;
    return true;
}

void TkitOneInstance::Loaded()
{
    TkitComponent::Loaded();
    try {
        (void)Check();
    } catch (const std::exception& e) {
        Classes::HandleException(this, e);
    }
}

void TkitOneInstance::DoActivatePrevInstance() { (void)Kitvclutils::kitActivatePrevInstance(InstanceIdentity()); }

// Reached only when ShowMessage is set, so OnShowMessage alone, without that property, is not
// called.
void TkitOneInstance::DoShowMessage()
{
    if (OnShowMessage) {
        OnShowMessage(this, terminate_);
        return;
    }
    Forms::TApplication& application = Forms::Application();
    const std::string text =
        !Message.empty() ? Message
                         : Kitvclconsts::FormatMessage(Kitvclconsts::SkitOneInstance_AppAlreadyRun, {application.Title()});
    application.MessageBox(text, application.Title(), RuntimeHooks::MB_ICONWARNING | RuntimeHooks::MB_OK);
}

// These only store values; the check waits for Loaded, when the whole identity has been read.
bool TkitOneInstance::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    if (Strings::SameTextAscii(name, "ActivatePrevInstance"))
        ActivatePrevInstance = reader.ReadBoolean();
    else if (Strings::SameTextAscii(name, "ExeNameAsIdentifier"))
        ExeNameAsIdentifier = reader.ReadBoolean();
    else if (Strings::SameTextAscii(name, "ShowMessage"))
        ShowMessage = reader.ReadBoolean();
    else if (Strings::SameTextAscii(name, "Message"))
        Message = reader.ReadString();
    else if (Strings::SameTextAscii(name, "Identifier"))
        Identifier = reader.ReadString();
    else
        return TkitComponent::ReadProperty(name, reader);
    return true;
}

// Only what differs from a new component, so a stored form reads back as it was written.
void TkitOneInstance::WriteProperties(Classes::TWriter& writer) const
{
    TkitComponent::WriteProperties(writer);
    if (!ActivatePrevInstance)
        writer.WriteBoolean("ActivatePrevInstance", false);
    if (ExeNameAsIdentifier)
        writer.WriteBoolean("ExeNameAsIdentifier", true);
    if (ShowMessage)
        writer.WriteBoolean("ShowMessage", true);
    if (!Message.empty())
        writer.WriteString("Message", Message);
    if (!Identifier.empty())
        writer.WriteString("Identifier", Identifier);
}

}  // namespace kitComponents
