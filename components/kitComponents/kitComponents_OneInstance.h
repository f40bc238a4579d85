// The single-instance component: dropped on the main form, it checks when the form has been
// read whether another copy of the same application runs; if so it can tell the user, bring
// the earlier copy forward and end the new one before its main form shows.  The identity is
// the application's title or its program path (compared exactly), followed by the optional
// Identifier and ".OneInstance.".  The mechanism is the program's own instance guard
// (framework/visual/core/InstanceGuard.h): the first copy holds the identity's lock for the rest of
// its run and listens on its socket, so a later copy can ask it to come forward.
// User-interface thread only.
//
// Decisions: docs/desktop-integration.md, section "The single-instance component".
#pragma once

#include <functional>
#include <string>

#include "components/kitComponents/kitComponents.h"

namespace kitComponents {

// The check itself failed (the runtime folder or the lock cannot be had): nothing is known
// about another copy.
class EkitOneInstance : public Exceptions::Exception {
public:
    using Exception::Exception;
};

using TkitOneInstanceShowMessage = std::function<void(Classes::TObject* Sender, bool& Terminate)>;

class TkitOneInstance : public TkitComponent {
    FG_CLASS(TkitOneInstance, TkitComponent)
public:
    explicit TkitOneInstance(Classes::TComponent* owner);

    bool ActivatePrevInstance = true;
    bool ExeNameAsIdentifier = false;
    bool ShowMessage = false;
    // Replaces the built-in message; clearing Terminate keeps this copy running.
    TkitOneInstanceShowMessage OnShowMessage;
    // The built-in message's text; empty: "Application "<title>" is already running.".
    std::string Message;
    std::string Identifier;

    // The identity this component checks.
    std::string InstanceIdentity() const;
    // True when another process runs this identity.  The first copy takes the identity for the
    // rest of the process and answers later copies' come-forward requests.  False in the
    // designer, and when this process already holds the identity.  Throws EkitOneInstance when
    // the check cannot be made, rather than taking a failure for another copy.
    virtual bool AlreadyRun();
    // Reacts to another copy (message, activation, end of this copy unless OnShowMessage
    // cleared Terminate); true when another copy was found.  Throws as AlreadyRun.
    virtual bool Check();
    // Inherited loading, then Check; a failed check is reported through the application's
    // exception handler and this copy runs on.
    void Loaded() override;
    // Whether the last Check ends this copy.
    bool Terminating() const { return terminate_; }

    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;

protected:
    virtual void DoActivatePrevInstance();
    virtual void DoShowMessage();

private:
    bool terminate_ = false;
};

// Lets go of every identity this process holds (the unit's shut-down; a later start of the
// program then counts as the first).
void kitReleaseOneInstances();

}  // namespace kitComponents
