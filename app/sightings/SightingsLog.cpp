#include "app/sightings/SightingsLog.h"

#include <array>
#include <filesystem>

#include "app/lookup/FishNames.h"
#include "engine/dataset/Ucommon.h"
#include "engine/dataset/Utzfds.h"
#include "engine/index/Tzparser.h"
#include "engine/storage/Dbf4.h"
#include "engine/storage/Tzcommon.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/core/Preconditions.h"

namespace SightingsLog {

namespace {

constexpr std::string_view kSightedFilter = "JUV = .T. .OR. INT = .T. .OR. ADULT = .T. .OR. TOTAL > 0";
// Every row is in exactly one of the two views: a total below 0 (typed in error) counts as none.
constexpr std::string_view kUnsightedFilter = "JUV = .F. .AND. INT = .F. .AND. ADULT = .F. .AND. TOTAL <= 0";
constexpr std::array<TViewFilter, 3> kViews = {{{"", false}, {kSightedFilter, true}, {kUnsightedFilter, true}}};

constexpr std::string_view kSameNamePrefix = "CNAME == ";
constexpr char kDoubleQuote = '"', kSingleQuote = '\'';
// The lexer takes this byte for the end of the text, so a literal cannot hold it.
constexpr unsigned char kUnquotable = 255;
constexpr std::string_view kJoin = "+";

// The controls of a dataset suspended while the object lives.
class TControlsHeld {
public:
    explicit TControlsHeld(DB::TDataSet& ds) : ds_(ds) { ds_.DisableControls(); }
    ~TControlsHeld() { ds_.EnableControls(); }
    TControlsHeld(const TControlsHeld&) = delete;
    TControlsHeld& operator=(const TControlsHeld&) = delete;

private:
    DB::TDataSet& ds_;
};

// A dataset's scroll and post events taken off while the object lives, so that writing many
// rows does not rebuild the sightings filter per row.
class TEventsDetached {
public:
    explicit TEventsDetached(DB::TDataSet& ds) : ds_(ds), scroll_(ds.AfterScroll), post_(ds.AfterPost)
    {
        ds_.AfterScroll = nullptr;
        ds_.AfterPost = nullptr;
    }
    ~TEventsDetached()
    {
        ds_.AfterScroll = scroll_;
        ds_.AfterPost = post_;
    }
    TEventsDetached(const TEventsDetached&) = delete;
    TEventsDetached& operator=(const TEventsDetached&) = delete;

private:
    DB::TDataSet& ds_;
    DB::TDataSetNotifyEvent scroll_, post_;
};

std::string FileOf(const Utzfds::TTzDbf& table)
{
    return std::filesystem::path(table.DbfFileName()).filename().string();
}

// Why the last engine call on table failed, in the user's words (the engine's own, with its
// routine, goes to the program's log).
std::string Reason(const Utzfds::TTzDbf& table)
{
    const std::string engine = Tzcommon::DBFError != 0 ? Tzcommon::TzLastErrorMessage() : std::string();
    if (!engine.empty())
        Ucommon::TzLog(engine);
    if (!FileModel::Writable(FileModel::ResolvePath(table.DbfFileName())))
        return FileOf(table) + " cannot be written: it was made read-only";
    if (engine.empty())
        return FileOf(table) + " is in use by another program";
    return Ucommon::WithoutRoutineNames(engine);
}

void SetFilter(Utzfds::TTzDbf& table, std::string_view expression)
{
    Tzcommon::DBFError = 0;
    table.SetFilterTo(std::string(expression));
    if (Tzcommon::DBFError != 0)
        throw ESightingsLogError("Cannot filter " + FileOf(table) + ": " + Tzcommon::TzLastErrorMessage());
}

// Opens a table held by this program alone (or closed by a refused exclusive open) shared
// again; throws, naming what came before (after), when it cannot be.
void ShareAgain(Utzfds::TTzDbf& table, const std::string& after)
{
    Tzcommon::TSwitchRestorer<uint8_t> area(Tzcommon::Selected, table.WorkAreaNo());
    if (Dbf4::ReOpenDbf(false) != 0)
        throw ESightingsLogError("Cannot open " + FileOf(table) + " again for other programs after: " + after);
}

// Removes the rows marked deleted from the file.  When the table is open elsewhere nothing is
// removed and the rows stay marked (hidden here, skipped by every reader).  A pack that fails
// halfway leaves the old file whole but held by this program alone: it is shared again.
void PackAway(Utzfds::TTzDbf& table)
{
    Tzcommon::DBFError = 0;
    if (table.Pack() || Tzcommon::DBFError == 0)
        return;
    ShareAgain(table, Tzcommon::TzLastErrorMessage());
}

// A table held by this program alone while the object lives, shared again at Release (or at
// the end, after a failure).  A run of appends to a table held alone puts its header on the
// disk once, at the flush, instead of forcing the rows to the disk before each row's count
// as other programs' reads need; a run killed halfway leaves rows past the header's count,
// which the next open counts.
class THeldAlone {
public:
    // Throws ESightingsLogError with why (the table shared as before) when another program has
    // the table open.
    THeldAlone(Utzfds::TTzDbf& table, const std::string& refused) : table_(table)
    {
        if (BeforeHoldingAlone)
            BeforeHoldingAlone(table);
        Tzcommon::TSwitchRestorer<uint8_t> area(Tzcommon::Selected, table.WorkAreaNo());
        if (const int rc = Dbf4::ReOpenDbf(true); rc != 0) {
            const std::string why = rc == FileModel::ioSharingViolation ? FileOf(table) + " is in use by another program"
                                                                        : FileModel::ResultText(rc);
            ShareAgain(table_, why);  // the refused open closed the file
            throw ESightingsLogError(refused + why + ".");
        }
    }
    ~THeldAlone()
    {
        if (!held_)
            return;
        try {
            ShareAgain(table_, "a change that failed");
        } catch (const ESightingsLogError&) {
            // Held alone until the program closes it; the failure that brought us here is told.
        }
    }
    // Throws when the table cannot be shared again.
    void Release()
    {
        held_ = false;
        ShareAgain(table_, "writing it");
    }
    THeldAlone(const THeldAlone&) = delete;
    THeldAlone& operator=(const THeldAlone&) = delete;

private:
    Utzfds::TTzDbf& table_;
    bool held_ = true;
};

bool Editing(const DB::TDataSet& ds) { return ds.Active() && ds.State() != DB::dsBrowse; }

// Takes and gives back the whole-file lock, so that a change of several rows starts only when
// no other program holds a lock on the table.
void CheckNotLocked(Utzfds::TTzDbf& table)
{
    if (!table.FLock())
        throw ESightingsLogError("Cannot change " + FileOf(table) +
                                 ": another user or program holds a lock on it. Nothing was changed; try again later.");
    table.UnLock();
}

}  // namespace

std::function<void(Utzfds::TTzDbf&)> BeforeHoldingAlone;

void WriteThrough(Utzfds::TTzDbf& table)
{
    Tzcommon::TAutoHaltOff quiet;
    Tzcommon::DBFError = 0;
    table.FlushDbf();
    if (Tzcommon::DBFError != 0)
        throw ESightingsLogError("Cannot write " + FileOf(table) + ": " + Tzcommon::TzLastErrorMessage());
}

std::optional<TViewFilter> ViewFilter(int tag)
{
    if (tag < 0 || tag >= static_cast<int>(kViews.size()))
        return std::nullopt;
    return kViews[static_cast<std::size_t>(tag)];
}

std::optional<std::string> SameNameFilter(std::string_view name)
{
    // The name as literal pieces joined by +: each piece is quoted with a quote it does not
    // hold, and the byte no literal can hold is CHR(255).
    std::string expression(kSameNamePrefix);
    std::string piece;
    bool hasDouble = false, hasSingle = false, first = true;
    const auto add = [&](const std::string& term) {
        if (!first)
            expression += kJoin;
        expression += term;
        first = false;
    };
    const auto flush = [&] {
        if (piece.empty() && !first)
            return;
        const char quote = hasDouble ? kSingleQuote : kDoubleQuote;
        add(quote + piece + quote);
        piece.clear();
        hasDouble = hasSingle = false;
    };
    for (char c : name) {
        if (static_cast<unsigned char>(c) == kUnquotable) {
            if (!piece.empty())
                flush();
            add("CHR(" + std::to_string(kUnquotable) + ")");
            continue;
        }
        if ((c == kDoubleQuote && hasSingle) || (c == kSingleQuote && hasDouble))
            flush();
        hasDouble = hasDouble || c == kDoubleQuote;
        hasSingle = hasSingle || c == kSingleQuote;
        piece += c;
    }
    flush();
    if (expression.size() > Tzparser::MaxExprText)
        return std::nullopt;
    return expression;
}

std::vector<TChecklistEntry> ChecklistEntries(const std::vector<std::string>& names, const TSpeciesFinder& find)
{
    std::vector<TChecklistEntry> entries;
    entries.reserve(names.size());
    for (const std::string& name : names) {
        const std::string code = FishNames::SpeciesCode(name);
        if (code == FishNames::NoSpeciesID)
            continue;
        if (std::optional<TChecklistEntry> entry = find(code))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

namespace {

// A row being inserted counts, also in a table that holds none yet (the dataset's window is
// empty then).
bool HasRows(const DB::TDataSet& ds) { return ds.Active() && (ds.State() == DB::dsInsert || !ds.IsEmpty()); }

}  // namespace

TSightingsTables::TSightingsTables(Utzfds::TTzDbf& checklist, Utzfds::TTzDbf& sightings)
    : checklist_(checklist), sightings_(sightings)
{
    FG_REQUIRE(checklist.Active() && sightings.Active());
}

bool TSightingsTables::ChecklistHasRows() const { return HasRows(checklist_); }

bool TSightingsTables::SightingsHaveRows() const { return HasRows(sightings_); }

void TSightingsTables::FollowCurrentSpecies()
{
    Tzcommon::TAutoHaltOff quiet;
    // A new filter puts the table back to browsing: what is typed into a sighting is stored
    // first (with the controls live, so that the grid hands over its editor's text).
    if (Editing(sightings_))
        sightings_.CheckBrowseMode();
    TControlsHeld held(sightings_);
    std::string filter(kNoRows);
    if (ChecklistHasRows())
        filter = SameNameFilter(checklist_.GetCField(kName)).value_or(std::string(kNoRows));
    SetFilter(sightings_, filter);
    sightings_.GoTop();
}

void TSightingsTables::ApplyView(const TViewFilter& view)
{
    Tzcommon::TAutoHaltOff quiet;
    if (Editing(checklist_))
        checklist_.CheckBrowseMode();
    TControlsHeld heldSightings(sightings_);
    TControlsHeld heldChecklist(checklist_);
    SetFilter(checklist_, view.Expression);
    checklist_.GoTop();
}

void TSightingsTables::AddSpecies()
{
    Tzcommon::TAutoHaltOff quiet;
    checklist_.Append();
}

void TSightingsTables::AddSighting()
{
    Tzcommon::TAutoHaltOff quiet;
    sightings_.Append();
    sightings_.Post();
}

void TSightingsTables::DeleteCurrentSighting()
{
    Tzcommon::TAutoHaltOff quiet;
    if (!SightingsHaveRows())
        return;
    const bool inserted = sightings_.State() == DB::dsInsert;
    sightings_.Delete();
    // A row that stays marked deleted (the table is open elsewhere, or the pack failed and
    // left the file as it was) is hidden here and skipped by every reader.
    if (!inserted) {
        PackAway(sightings_);
        WriteThrough(sightings_);
    }
    FollowCurrentSpecies();
}

void TSightingsTables::DeleteCurrentSpecies()
{
    Tzcommon::TAutoHaltOff quiet;
    if (!ChecklistHasRows())
        return;
    if (checklist_.State() == DB::dsInsert) {
        // Never stored: nothing of it is in either table.
        checklist_.Cancel();
        return;
    }
    // What is typed into either table is stored first (a sighting of this species then goes
    // with the others).
    if (Editing(sightings_))
        sightings_.CheckBrowseMode();
    checklist_.CheckBrowseMode();
    CheckNotLocked(checklist_);
    CheckNotLocked(sightings_);

    FollowCurrentSpecies();
    bool shared = false;
    if (std::optional<std::string> same = SameNameFilter(checklist_.GetCField(kName))) {
        TControlsHeld held(checklist_);
        TEventsDetached detached(checklist_);
        const std::string view = checklist_.Filter();
        SetFilter(checklist_, *same);
        shared = checklist_.GetFilteredCount() > 1;
        SetFilter(checklist_, view);
    }
    {
        // The sightings keep this row's filter until the row and they are gone.
        TEventsDetached detached(checklist_);
        checklist_.Delete();
        if (!shared) {
            TControlsHeld held(sightings_);
            int remaining = sightings_.GetFilteredCount();
            sightings_.First();
            while (HasRows(sightings_) && remaining-- > 0) {
                sightings_.Delete();
                sightings_.First();
            }
            PackAway(sightings_);
            WriteThrough(sightings_);
        }
        PackAway(checklist_);
        WriteThrough(checklist_);
        checklist_.GoTop();
    }
    FollowCurrentSpecies();
}

void TSightingsTables::Reset(const std::vector<TChecklistEntry>& entries, const std::function<void(int, int)>& progress)
{
    Tzcommon::TAutoHaltOff quiet;
    // The whole log is replaced: what is being typed goes with it.
    for (Utzfds::TTzDbf* table : {&sightings_, &checklist_})
        if (Editing(*table))
            table->Cancel();
    try {
        TEventsDetached detached(checklist_);
        SetFilter(sightings_, "");
        SetFilter(checklist_, "");
        Tzcommon::DBFError = 0;
        if (!sightings_.Zap())
            throw ESightingsLogError("The sightings log was not reset: " + Reason(sightings_) +
                                     ". Nothing was changed.");
        const std::string notReset = "The sightings were cleared, but the species list was not reset: ";
        Tzcommon::DBFError = 0;
        if (!checklist_.Zap())
            throw ESightingsLogError(notReset + Reason(checklist_) + ".");
        THeldAlone alone(checklist_, notReset);
        TControlsHeld heldChecklist(checklist_);
        TControlsHeld heldSightings(sightings_);
        const int total = static_cast<int>(entries.size());
        for (int i = 0; i < total; ++i) {
            const TChecklistEntry& entry = entries[static_cast<std::size_t>(i)];
            try {
                checklist_.Append();
                checklist_.FieldByName(kName)->SetAsString(entry.CommonName);
                checklist_.FieldByName(kScientificName)->SetAsString(entry.ScientificName);
                checklist_.Post();
            } catch (const std::exception& e) {
                if (Editing(checklist_))
                    checklist_.Cancel();
                throw ESightingsLogError("The species list was reset only up to \"" + entry.CommonName +
                                         "\" (" + std::to_string(i) + " of " + std::to_string(total) +
                                         " species): " + e.what());
            }
            if (progress)
                progress(i + 1, total);
        }
        WriteThrough(checklist_);
        alone.Release();
        sightings_.GoTop();
        checklist_.GoTop();
    } catch (...) {
        // The sightings follow the checklist again whatever stopped the reset.
        try {
            FollowCurrentSpecies();
        } catch (...) {
        }
        throw;
    }
    FollowCurrentSpecies();
}

void TSightingsTables::PostPending()
{
    Tzcommon::TAutoHaltOff quiet;
    for (Utzfds::TTzDbf* table : {&checklist_, &sightings_})
        if (Editing(*table))
            table->Post();
}

void TSightingsTables::PostChecklist()
{
    Tzcommon::TAutoHaltOff quiet;
    if (Editing(checklist_))
        checklist_.Post();
}

bool TSightingsTables::HasPending() const { return Editing(checklist_) || Editing(sightings_); }

void TSightingsTables::CancelPending()
{
    // Dropping a row the disk refused must not end the program either.
    Tzcommon::TAutoHaltOff quiet;
    for (Utzfds::TTzDbf* table : {&checklist_, &sightings_})
        if (Editing(*table))
            table->Cancel();
}

}  // namespace SightingsLog
