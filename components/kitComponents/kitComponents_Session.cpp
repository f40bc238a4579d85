/*
 * Registers a program to start automatically, and asks the system to power off, reboot, sleep or
 * log off. TkitAutoRun removes its entry under the old settings before a change and adds it again
 * under the new ones. TkitShutdown first lets its query handler object and then passes the action
 * to the current session manager. That manager sits in a process-wide slot: by default it talks to
 * logind over D-Bus, and kitSetSessionManager can put another in its place.
 */
#include "components/kitComponents/kitComponents_Session.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusReply>

#include <array>
#include <cstdlib>
#include <string_view>

#include "framework/runtime/text/Strings.h"
#include "framework/visual/forms/Forms.h"

namespace kitComponents {

namespace {

// Both name tables have the order of their enums: writing indexes them by the enum value, and
// reading casts the index back.
constexpr std::array<std::string_view, 6> kAutoExecKindNames = {"aekMachineRun",  "aekMachineRunOnce",
                                                                "aekUserRun",     "aekUserRunOnce",
                                                                "aekServiceRun",  "aekServiceRunOnce"};
constexpr std::array<std::string_view, 6> kActionNames = {"aatPowerOff", "aatShutdown", "aatReboot",
                                                          "aatLogOff",   "aatSuspend",  "aatHibernate"};

constexpr const char* kLogindService = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";
// logind's answer on a call that polkit or the state refused comes as an error reply within
// this time; a manager that does not answer counts as a refusal.
constexpr int kLogindTimeoutMs = 10000;

class TLogindSessionManager : public TkitSessionManager {
public:
    explicit TLogindSessionManager(QDBusConnection bus) : bus_(std::move(bus)) {}

    // Blocks the caller until logind has answered. Up to two calls are made, the inhibitor list
    // and the action, each with a limit of 10 seconds, so a silent manager can hold it for about
    // 20 seconds.
    bool Request(TkitShutdownActionType action, bool force) override
    {
        if (!bus_.isConnected())
            return false;
        const bool sleep = action == aatSuspend || action == aatHibernate;
        // force skips the inhibitor test, and logging off is not subject to it. Suspend and
        // hibernate look for "sleep" inhibitors, the other actions for "shutdown".
        if (!force && action != aatLogOff && BlockedByOthers(sleep ? "sleep" : "shutdown"))
            return false;
        QDBusMessage call;
        switch (action) {
        case aatPowerOff:
        case aatShutdown: call = Method("PowerOff"); break;  // a machine that halts is turned off too
        case aatReboot: call = Method("Reboot"); break;
        case aatSuspend: call = Method("Suspend"); break;
        case aatHibernate: call = Method("Hibernate"); break;
        case aatLogOff: {
            const char* session = std::getenv("XDG_SESSION_ID");
            call = Method("TerminateSession");
            call << QString::fromUtf8(session ? session : "");  // "": the caller's own session
            break;
        }
        }
        // TerminateSession takes only the session's id; the other four methods take this one
        // boolean.
        if (action != aatLogOff)
            call << false;  // no interactive authentication: polkit's rules decide
        const QDBusMessage reply = bus_.call(call, QDBus::Block, kLogindTimeoutMs);
        // True means that logind accepted the call, not that the action is complete. An error
        // reply and a timeout both give false.
        return reply.type() == QDBusMessage::ReplyMessage;
    }

private:
    static QDBusMessage Method(const char* name)
    {
        return QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager, name);
    }

    // Whether a program holds a blocking inhibitor on what (logind's ListInhibitors: what, who,
    // why, mode, uid, pid).  A manager that cannot list them blocks nothing.
    bool BlockedByOthers(const char* what)
    {
        const QDBusMessage reply = bus_.call(Method("ListInhibitors"), QDBus::Block, kLogindTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return false;
        // The first argument is an array of structures that has to be read in order, with each
        // begin matched by its end.
        const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
        bool blocked = false;
        list.beginArray();
        while (!list.atEnd()) {
            QString inhibited, who, why, mode;
            uint uid = 0, pid = 0;
            list.beginStructure();
            // All six fields are read to move past the structure, though only the first and the
            // mode are used.
            list >> inhibited >> who >> why >> mode >> uid >> pid;
            list.endStructure();
            // One inhibitor can cover several things, separated by colons: "shutdown:sleep" splits
            // into two entries and blocks either kind of request. Only the mode "block" counts; a
            // "delay" inhibitor does not refuse the action.
            if (mode == QLatin1String("block") && inhibited.split(u':').contains(QLatin1String(what)))
                blocked = true;
        }
        list.endArray();
        return blocked;
    }

    QDBusConnection bus_;
};

// A function static, so the slot exists from its first use, whichever caller comes first.
std::unique_ptr<TkitSessionManager>& ManagerSlot()
{
    static std::unique_ptr<TkitSessionManager> manager;
    return manager;
}

}  // namespace

// ---- TkitAutoRun ----

TkitAutoRun::TkitAutoRun(Classes::TComponent* owner) : TkitComponent(owner)
{
    // In the designer the running program is the designer itself, so its path is not taken as the
    // file name.
    if (!InState(Classes::csDesigning))
        fileName_ = Forms::Application().ExeName();
}

void TkitAutoRun::SetAutoRun(bool value)
{
    if (value == autoRun_)
        return;
    // The entry is found by kind_ and fileName_, so it has to be removed while these still have
    // their old values.
    if (Applies())
        UnRegister();
    autoRun_ = value;
    if (Applies())
        Register();
}

void TkitAutoRun::SetFileName(const std::string& value)
{
    if (value == fileName_)
        return;
    // Going from /opt/a to /opt/b removes the entry for /opt/a first; after the assignment it
    // could no longer be named and would stay behind.
    if (Applies())
        UnRegister();
    fileName_ = value;
    if (Applies())
        Register();
}

void TkitAutoRun::SetKind(TkitAutoExecKind value)
{
    if (value == kind_)
        return;
    if (Applies())
        UnRegister();
    kind_ = value;
    if (Applies())
        Register();
}

void TkitAutoRun::Register()
{
    if (InState(Classes::csDesigning))
        return;
    // Removing first makes the call repeatable, and with autoRun_ false it leaves no entry for
    // this kind and file.
    UnRegister();
    if (autoRun_)
        (void)Kitsysutils::kitRegisterAutoExec(kind_, fileName_);
}

void TkitAutoRun::UnRegister()
{
    if (InState(Classes::csDesigning))
        return;
    (void)Kitsysutils::kitUnregisterAutoExec(kind_, fileName_);
}

void TkitAutoRun::Loaded()
{
    TkitComponent::Loaded();
    // Runs for a component with AutoRun false as well, so loading such a form removes an existing
    // entry for the same kind and file.
    Register();
}

bool TkitAutoRun::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    if (Strings::SameTextAscii(name, "AutoRun"))
        SetAutoRun(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "FileName"))
        SetFileName(reader.ReadString());
    else if (Strings::SameTextAscii(name, "Kind"))
        SetKind(static_cast<TkitAutoExecKind>(reader.ReadEnum(kAutoExecKindNames)));
    else
        return TkitComponent::ReadProperty(name, reader);
    return true;
}

void TkitAutoRun::WriteProperties(Classes::TWriter& writer) const
{
    TkitComponent::WriteProperties(writer);
    if (autoRun_)
        writer.WriteBoolean("AutoRun", true);
    // Written in every case, because the initial value is the path of whatever program is running
    // and not a fixed default.
    writer.WriteString("FileName", fileName_);
    if (kind_ != Kitsysutils::aekMachineRun)
        writer.WriteIdent("Kind", kAutoExecKindNames[static_cast<size_t>(kind_)]);
}

// ---- TkitShutdown ----

std::unique_ptr<TkitSessionManager> kitLogindSessionManager(QDBusConnection bus)
{
    return std::make_unique<TLogindSessionManager>(std::move(bus));
}

// Creates the logind manager on first use. The reference holds only until kitSetSessionManager
// replaces the manager, so it should be fetched anew for each request.
TkitSessionManager& kitSessionManager()
{
    if (!ManagerSlot())
        ManagerSlot() = kitLogindSessionManager();
    return *ManagerSlot();
}

// Ownership of the old manager passes to the caller, who can put it back later; it is null if none
// was made yet. Passing null empties the slot, and the next kitSessionManager call makes a logind
// manager again.
std::unique_ptr<TkitSessionManager> kitSetSessionManager(std::unique_ptr<TkitSessionManager> manager)
{
    std::unique_ptr<TkitSessionManager> previous = std::move(ManagerSlot());
    ManagerSlot() = std::move(manager);
    return previous;
}

void TkitShutdown::DoQueryShutdown(bool& CanShutdown)
{
    if (OnQueryShutdown)
        OnQueryShutdown(this, CanShutdown);
}

bool TkitShutdown::Execute()
{
    // Stays true when no OnQueryShutdown handler is assigned, so the request then goes ahead.
    bool canShutdown = true;
    DoQueryShutdown(canShutdown);
    if (!canShutdown)
        return false;
    // False therefore has two causes: the handler objected, or the manager refused.
    return kitSessionManager().Request(ActionType, Force);
}

bool TkitShutdown::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    if (Strings::SameTextAscii(name, "ActionType"))
        ActionType = static_cast<TkitShutdownActionType>(reader.ReadEnum(kActionNames));
    else if (Strings::SameTextAscii(name, "Force"))
        Force = reader.ReadBoolean();
    else
        return TkitComponent::ReadProperty(name, reader);
    return true;
}

void TkitShutdown::WriteProperties(Classes::TWriter& writer) const
{
    TkitComponent::WriteProperties(writer);
    if (ActionType != aatPowerOff)
        writer.WriteIdent("ActionType", kActionNames[static_cast<size_t>(ActionType)]);
    if (Force)
        writer.WriteBoolean("Force", true);
}

}  // namespace kitComponents
