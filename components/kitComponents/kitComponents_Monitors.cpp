/*
 * Turns the settings of a folder or registry monitor component into a running monitor thread and
 * keeps the two in step. A setter stores its value and calls Change, which leads to Start or Stop;
 * Start drops the old thread, has the descendant's MakeThread build a new one, and resumes it. The
 * thread's events reach the component through a shared Link that is cut when the thread is let go,
 * so a late event finds no owner. Reading and writing of stored forms use name tables that run
 * parallel to the filter and root key enums.
 */
#include "components/kitComponents/kitComponents_Monitors.h"

#include <string_view>

#include "framework/runtime/text/Strings.h"

namespace kitComponents {

namespace {

// The names, the flags below and the members of TFolderMonitorFilter share one order: index i is
// bit i of a filter set. A new member has to go to the same place in all three, or stored forms
// and watch flags change their meaning.
constexpr std::string_view kFolderFilterNames[] = {"fmfFileNameChange", "fmfDirNameChange", "fmfAttributeChange",
                                              "fmfSizeChange",     "fmfWriteChange",   "fmfSecurityChange"};
constexpr uint32_t kFolderFilterFlags[] = {
    kitClasses::FILE_NOTIFY_CHANGE_FILE_NAME, kitClasses::FILE_NOTIFY_CHANGE_DIR_NAME,
    kitClasses::FILE_NOTIFY_CHANGE_ATTRIBUTES, kitClasses::FILE_NOTIFY_CHANGE_SIZE,
    kitClasses::FILE_NOTIFY_CHANGE_LAST_WRITE, kitClasses::FILE_NOTIFY_CHANGE_SECURITY};

constexpr std::string_view kRegFilterNames[] = {"rmfSubTreeChange", "rmfAttributeChange", "rmfValueChange",
                                           "rmfSecurityChange"};
constexpr uint32_t kRegFilterFlags[] = {kitClasses::REG_NOTIFY_CHANGE_NAME, kitClasses::REG_NOTIFY_CHANGE_ATTRIBUTES,
                                        kitClasses::REG_NOTIFY_CHANGE_LAST_SET, kitClasses::REG_NOTIFY_CHANGE_SECURITY};

// Indexed by TkitRegRootKey, as is kRootKeys. The key numbers skip 0x80000004, so they have to be
// looked up and cannot be computed from the enum value.
constexpr std::string_view kRootKeyNames[] = {"rrkClassesRoot",   "rrkCurrentUser",   "rrkLocalMachine",
                                         "rrkUsers",         "rrkCurrentConfig", "rrkDynData"};
constexpr Registry::HKEY kRootKeys[] = {0x80000000u, 0x80000001u, 0x80000002u, 0x80000003u, 0x80000005u, 0x80000006u};

// Translates a set of filter bits into the library's notify flags. The folder default has bits 0
// and 1 set, which gives FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME. Bits at N or
// above have no flag and are ignored; an empty set gives 0.
template <size_t N>
uint32_t Flags(uint32_t set, const uint32_t (&flags)[N])
{
    uint32_t out = 0;
    for (size_t i = 0; i < N; ++i)
        if (set & (1u << i))
            out |= flags[i];
    return out;
}

// Builds the bit set from the names in a stored form, comparing without regard to ASCII case.
// "fmfSizeChange" is found at index 3 and adds 1 << 3 = 8. A name listed twice sets the same bit
// again, and an empty list gives 0.
template <size_t N>
uint32_t ReadFilterSet(Classes::TReader& reader, const std::string_view (&names)[N])
{
    uint32_t set = 0;
    for (const std::string& item : reader.ReadSet()) {
        size_t i = 0;
        while (i < N && !Strings::SameTextAscii(item, names[i]))
            ++i;
        if (i == N)
            reader.PropertyError("unknown filter " + item);
        set |= 1u << i;
    }
    return set;
}

// The inverse of ReadFilterSet: names come out in table order, whatever order they were read in,
// and a set of 0 gives an empty list.
template <size_t N>
std::vector<std::string> FilterSetNames(uint32_t set, const std::string_view (&names)[N])
{
    std::vector<std::string> out;
    for (size_t i = 0; i < N; ++i)
        if (set & (1u << i))
            out.emplace_back(names[i]);
    return out;
}

}  // namespace

// What a monitor thread's events reach: the component while it still runs that thread.  The
// events come on the user-interface thread, where Stop and the destructor also run, so the
// check needs no lock.
struct TkitCustomMonitor::Link {
    // Set to nullptr when the component lets the thread go. The handlers hold the Link by
    // shared_ptr, so it can outlive the component and still answer Current.
    TkitCustomMonitor* owner;
    // Filled in by Start after MakeThread, because the handlers need the Link before the thread
    // exists.
    Threads::TThread* thread = nullptr;
    // The last test keeps an unfilled Link from matching a component without a thread, where both
    // pointers are nullptr.
    bool Current() const { return owner && owner->thread_ == thread && thread; }
};

// ---- TkitCustomMonitor ---------------------------------------------------------------------

TkitCustomMonitor::TkitCustomMonitor(Classes::TComponent* owner) : TkitComponent(owner) {}

TkitCustomMonitor::~TkitCustomMonitor()
{
    // Descendants stop in their own destructors (Stop needs their settings no more, but
    // MakeThread is theirs); this one only makes sure.
    if (thread_ && link_) {
        // Cut before Terminate, so an event that is still on its way finds no owner and does not
        // reach into the destroyed component.
        link_->owner = nullptr;
        thread_->Terminate();
        thread_ = nullptr;
    }
}

// There is no test for an equal value: setting true on a running monitor goes through Start and
// replaces its thread.
void TkitCustomMonitor::SetActive(bool value)
{
    active_ = value;
    Change();
}

void TkitCustomMonitor::SetOnChange(Threads::TThreadMethod handler)
{
    onChange_ = std::move(handler);
    Change();
}

void TkitCustomMonitor::Loaded()
{
    TkitComponent::Loaded();
    // While csReading is set the setters only store, since Start and Stop both return early.
    // Setting the stored value again here starts the thread once, with all the settings read.
    SetActive(active_);
}

void TkitCustomMonitor::Change()
{
    if (active_)
        Start();
    else
        Stop();
}

void TkitCustomMonitor::Stop()
{
    if (InState(Classes::csDesigning | Classes::csReading))
        return;
    if (!thread_)
        return;
    // The component forgets the thread and cuts the Link before Terminate is called. From then on
    // Current is false for every event of this thread, including its OnTerminate, and thread_ is
    // free for a successor.
    Threads::TThread* t = thread_;
    thread_ = nullptr;
    if (link_)
        link_->owner = nullptr;
    link_.reset();
    t->Terminate();
}

void TkitCustomMonitor::Start()
{
    // Stopping comes before the conditions are tested, so a call that may not start still ends the
    // old thread. Clearing OnChange on an active monitor works this way: Change calls Start, the
    // thread goes and no new one is made.
    Stop();
    if (InState(Classes::csDesigning | Classes::csReading) || !active_ || !onChange_)
        return;
    auto link = std::make_shared<Link>(Link{this});
    kitClasses::TkitThread* t = MakeThread(link);
    // A thread that ends by itself (a folder that cannot be watched) lets go of the component
    // on the user-interface thread before it frees itself.
    t->OnTerminate = [link](Threads::TThread*) {
        // A thread that was replaced has a Link without an owner, so its late end cannot clear the
        // thread_ that now belongs to its successor.
        if (link->Current()) {
            link->owner->thread_ = nullptr;
            link->owner->link_.reset();
        }
    };
    // The Link, thread_ and link_ are complete before AfterConstruction, so an event raised from
    // there already passes Current and is not lost.
    link->thread = t;
    thread_ = t;
    link_ = link;
    t->AfterConstruction();
    // A thread that has already been told to end is let go and not resumed; Running is then false
    // when Start returns.
    if (t->Terminated()) {
        Stop();
        return;
    }
    t->Resume();
}

// The handler reads onChange_ when the event arrives and not when the thread is made. It captures
// the Link by value, which keeps it valid for as long as the thread holds the handler.
Threads::TThreadMethod TkitCustomMonitor::ChangeHandler(const std::shared_ptr<Link>& link)
{
    return [link] {
        if (link->Current() && link->owner->onChange_)
            link->owner->onChange_();
    };
}

std::function<void(const std::string&)> TkitCustomMonitor::FailureHandler(const std::shared_ptr<Link>& link)
{
    return [link](const std::string& message) {
        if (link->Current())
            link->owner->Failed(message);
    };
}

std::function<void(const std::string&)> TkitCustomMonitor::PartFailureHandler(const std::shared_ptr<Link>& link)
{
    return [link](const std::string& message) {
        if (link->Current())
            link->owner->Report(message);
    };
}

// active_ is cleared directly, without SetActive, so the ending thread is not stopped from here;
// thread_ stays set until its OnTerminate. Clearing comes before the report, so an OnError handler
// that sets Active again is not overruled: its SetActive(true) starts a fresh thread.
void TkitCustomMonitor::Failed(const std::string& message)
{
    // The thread ends by itself after this report; the component is inactive from now on.
    active_ = false;
    Report(message);
}

void TkitCustomMonitor::Report(const std::string& message)
{
    if (OnError)
        OnError(this, message);
    else
        Classes::HandleException(this, Exceptions::Exception(message));
}

bool TkitCustomMonitor::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    if (Strings::SameTextAscii(name, "Active"))
        SetActive(reader.ReadBoolean());
    else
        return TkitComponent::ReadProperty(name, reader);
    return true;
}

void TkitCustomMonitor::WriteProperties(Classes::TWriter& writer) const
{
    TkitComponent::WriteProperties(writer);
    // Written only when true, because a new monitor is inactive.
    if (active_)
        writer.WriteBoolean("Active", true);
}

// ---- Folder monitor ------------------------------------------------------------------------

TkitCustomFolderMonitor::TkitCustomFolderMonitor(Classes::TComponent* owner) : TkitCustomMonitor(owner) {}

// Stops while this class's part still exists; the base destructor would otherwise find the thread
// running after the folder settings are gone.
TkitCustomFolderMonitor::~TkitCustomFolderMonitor() { Stop(); }

// An equal value leaves the running thread alone. Any other value replaces it at once, so changing
// three settings of a running monitor makes three threads; setting Active last makes one.
void TkitCustomFolderMonitor::SetFolder(const std::string& value)
{
    if (value == folder_)
        return;
    folder_ = value;
    Change();
}

void TkitCustomFolderMonitor::SetNotifyFilters(TFolderMonitorFilters value)
{
    if (value == notifyFilters_)
        return;
    notifyFilters_ = value;
    Change();
}

void TkitCustomFolderMonitor::SetWatchSubTree(bool value)
{
    if (value == watchSubTree_)
        return;
    watchSubTree_ = value;
    Change();
}

void TkitCustomFolderMonitor::SetWaitForFolder(bool value)
{
    if (value == waitForFolder_)
        return;
    waitForFolder_ = value;
    Change();
}

uint32_t TkitCustomFolderMonitor::GetNotifyOptionFlags() const { return Flags(notifyFilters_, kFolderFilterFlags); }

// The handlers and options are set while the thread is still suspended, before Start resumes it.
// The thread works with these settings only, which is why each setter replaces it.
kitClasses::TkitThread* TkitCustomFolderMonitor::MakeThread(const std::shared_ptr<Link>& link)
{
    auto* t = new kitClasses::TkitFolderMonitorThread(ChangeHandler(link));
    t->OnFailure = FailureHandler(link);
    t->OnWatchFailure = PartFailureHandler(link);
    t->SetDirectoryOptions(folder_, watchSubTree_, GetNotifyOptionFlags());
    t->SetWaitForFolder(waitForFolder_);
    return t;
}

bool TkitCustomFolderMonitor::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    if (Strings::SameTextAscii(name, "Folder"))
        SetFolder(reader.ReadString());
    else if (Strings::SameTextAscii(name, "NotifyFilters"))
        SetNotifyFilters(ReadFilterSet(reader, kFolderFilterNames));
    else if (Strings::SameTextAscii(name, "WatchSubTree"))
        SetWatchSubTree(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "WaitForFolder"))
        SetWaitForFolder(reader.ReadBoolean());
    else
        return TkitCustomMonitor::ReadProperty(name, reader);
    return true;
}

// Each setting is left out when it equals its initial value in the class declaration. The two have
// to change together, or a form stored without the setting reads back with another value.
void TkitCustomFolderMonitor::WriteProperties(Classes::TWriter& writer) const
{
    TkitCustomMonitor::WriteProperties(writer);
    if (folder_ != kDefaultFolder)
        writer.WriteString("Folder", folder_);
    if (notifyFilters_ != (FilterBit(fmfFileNameChange) | FilterBit(fmfDirNameChange)))
        writer.WriteSet("NotifyFilters", FilterSetNames(notifyFilters_, kFolderFilterNames));
    if (!watchSubTree_)
        writer.WriteBoolean("WatchSubTree", false);
    if (waitForFolder_)
        writer.WriteBoolean("WaitForFolder", true);
}

// ---- Registry monitor ----------------------------------------------------------------------

TkitCustomRegistryMonitor::TkitCustomRegistryMonitor(Classes::TComponent* owner) : TkitCustomMonitor(owner) {}

TkitCustomRegistryMonitor::~TkitCustomRegistryMonitor() { Stop(); }

void TkitCustomRegistryMonitor::SetRegistryKey(const std::string& value)
{
    if (value == registryKey_)
        return;
    registryKey_ = value;
    Change();
}

void TkitCustomRegistryMonitor::SetRootKey(TkitRegRootKey value)
{
    if (value == rootKey_)
        return;
    rootKey_ = value;
    Change();
}

void TkitCustomRegistryMonitor::SetNotifyFilters(TkitRegistryMonitorFilters value)
{
    if (value == notifyFilters_)
        return;
    notifyFilters_ = value;
    Change();
}

void TkitCustomRegistryMonitor::SetWatchSubTree(bool value)
{
    if (value == watchSubTree_)
        return;
    watchSubTree_ = value;
    Change();
}

uint32_t TkitCustomRegistryMonitor::GetNotifyOptionFlags() const { return Flags(notifyFilters_, kRegFilterFlags); }

// rootKey_ has to be a member of the enum, as it indexes the table directly: rrkCurrentConfig is 4
// and gives 0x80000005.
Registry::HKEY TkitCustomRegistryMonitor::GetRootKey() const { return kRootKeys[rootKey_]; }

// Change calls Start virtually, so the setters pass through this test too, and a setting changed
// during destruction cannot bring up a new thread.
void TkitCustomRegistryMonitor::Start()
{
    // Also nothing while the component goes.
    if (InState(Classes::csDestroying)) {
        Stop();
        return;
    }
    TkitCustomMonitor::Start();
}

kitClasses::TkitThread* TkitCustomRegistryMonitor::MakeThread(const std::shared_ptr<Link>& link)
{
    auto* t = new kitClasses::TkitRegistryMonitorThread(ChangeHandler(link));
    t->OnFailure = FailureHandler(link);
    t->OnWatchFailure = PartFailureHandler(link);
    t->SetRegistryKeyOptions(GetRootKey(), registryKey_, watchSubTree_, GetNotifyOptionFlags());
    return t;
}

// The cast of the root key relies on kRootKeyNames having the order of TkitRegRootKey.
bool TkitCustomRegistryMonitor::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    if (Strings::SameTextAscii(name, "RegistryKey"))
        SetRegistryKey(reader.ReadString());
    else if (Strings::SameTextAscii(name, "RootKey"))
        SetRootKey(static_cast<TkitRegRootKey>(reader.ReadEnum(kRootKeyNames)));
    else if (Strings::SameTextAscii(name, "NotifyFilters"))
        SetNotifyFilters(ReadFilterSet(reader, kRegFilterNames));
    else if (Strings::SameTextAscii(name, "WatchSubTree"))
        SetWatchSubTree(reader.ReadBoolean());
    else
        return TkitCustomMonitor::ReadProperty(name, reader);
    return true;
}

void TkitCustomRegistryMonitor::WriteProperties(Classes::TWriter& writer) const
{
    TkitCustomMonitor::WriteProperties(writer);
    if (!registryKey_.empty())
        writer.WriteString("RegistryKey", registryKey_);
    if (rootKey_ != rrkCurrentUser)
        writer.WriteIdent("RootKey", kRootKeyNames[rootKey_]);
    if (notifyFilters_ != (FilterBit(rmfSubTreeChange) | FilterBit(rmfValueChange)))
        writer.WriteSet("NotifyFilters", FilterSetNames(notifyFilters_, kRegFilterNames));
    if (!watchSubTree_)
        writer.WriteBoolean("WatchSubTree", false);
}

}  // namespace kitComponents
