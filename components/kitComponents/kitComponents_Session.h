// Components that act on the session around the program.
//
// TkitAutoRun keeps its program registered for automatic start (an XDG autostart entry, see
// Kitsysutils_AutoExec.h) or not, following its properties at run time: every change removes
// the entry of the old values and writes that of the new ones when AutoRun is on.  While a
// stored form is read the setters only store, and the one registration happens after loading.
//
// TkitShutdown asks its handler for consent, then asks the session manager to power off,
// restart, suspend, hibernate or end the session.  The manager is systemd-logind on the
// system bus; tests replace it (kitSetSessionManager) or point it at a private bus.
// User-interface thread only.
//
// Decisions: docs/desktop-integration.md, sections "Auto-run" and "Shutdown goes to systemd-logind".
#pragma once

#include <QDBusConnection>

#include <functional>
#include <memory>
#include <string>

#include "components/Kitsysutils/Kitsysutils_AutoExec.h"
#include "components/kitComponents/kitComponents.h"

namespace kitComponents {

using Kitsysutils::TkitAutoExecKind;

class TkitAutoRun : public TkitComponent {
    FG_CLASS(TkitAutoRun, TkitComponent)
public:
    explicit TkitAutoRun(Classes::TComponent* owner);

    bool AutoRun() const { return autoRun_; }
    void SetAutoRun(bool value);
    // The program to register; the running program's path by default.
    const std::string& FileName() const { return fileName_; }
    void SetFileName(const std::string& value);
    TkitAutoExecKind Kind() const { return kind_; }
    void SetKind(TkitAutoExecKind value);

    // Removes the entry of FileName under Kind, then writes it when AutoRun.  Nothing in the
    // designer.  The routines' answers are not looked at (a service kind has no entry here).
    virtual void Register();
    // Removes the entry of FileName under Kind.  Nothing in the designer.
    virtual void UnRegister();
    void Loaded() override;

    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;

private:
    // While a form is read, or in the designer, a setter only stores.
    bool Applies() const { return !InState(Classes::csLoading | Classes::csDesigning); }

    bool autoRun_ = false;
    std::string fileName_;
    TkitAutoExecKind kind_ = Kitsysutils::aekMachineRun;
};

enum TkitShutdownActionType { aatPowerOff, aatShutdown, aatReboot, aatLogOff, aatSuspend, aatHibernate };

// The session manager a shutdown goes to.  Request answers true when the manager accepted it.
class TkitSessionManager {
public:
    virtual ~TkitSessionManager() = default;
    [[nodiscard]] virtual bool Request(TkitShutdownActionType action, bool force) = 0;
};

// systemd-logind (org.freedesktop.login1) on bus: power-off and shut-down PowerOff, restart
// Reboot, Suspend, Hibernate, all without an interactive authentication (false), and log-off
// TerminateSession of $XDG_SESSION_ID (of the caller's own session without it).  Without
// force, a blocking inhibitor that another program holds on the action ("shutdown", "sleep")
// refuses the request before logind is asked, as applications are asked first; with force the
// request goes to logind at once.
std::unique_ptr<TkitSessionManager> kitLogindSessionManager(QDBusConnection bus = QDBusConnection::systemBus());
// The manager in force (logind on the system bus unless replaced).
TkitSessionManager& kitSessionManager();
// Replaces the manager (nullptr restores logind on the system bus); returns the previous one.
std::unique_ptr<TkitSessionManager> kitSetSessionManager(std::unique_ptr<TkitSessionManager> manager);

using TkitQueryShutdownEvent = std::function<void(Classes::TObject* Sender, bool& CanShutdown)>;

class TkitShutdown : public TkitComponent {
    FG_CLASS(TkitShutdown, TkitComponent)
public:
    explicit TkitShutdown(Classes::TComponent* owner) : TkitComponent(owner) {}

    TkitShutdownActionType ActionType = aatPowerOff;
    // Do not ask the other programs first.
    bool Force = false;
    TkitQueryShutdownEvent OnQueryShutdown;

    virtual void DoQueryShutdown(bool& CanShutdown);
    // Asks OnQueryShutdown, then the session manager; true when the manager accepted.  False,
    // with nothing asked of the manager, when the handler vetoes.
    [[nodiscard]] virtual bool Execute();

    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;
};

}  // namespace kitComponents
