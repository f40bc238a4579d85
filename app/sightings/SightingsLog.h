// The user's sightings log as two tables: the checklist (one row per species: names, the
// phases seen, a total) and the single sightings (one row per sighting, tied to its checklist
// row by the text of CNAME).  What the sightings page decides lives here, so that it can be
// called and tested without the window: the view filters, the filter that shows one
// species' sightings, the rows of a reset, and the deletes and the reset on the two tables.
//
// Everything here runs the engine with its halt off, so a refused or failed write comes back
// as an exception (the dataset layer's) or a result, never as the end of the program; nothing
// is removed before the writes it depends on are known to be possible.
// User-interface thread only.
//
// Decisions: docs/application.md, section "The sightings checklist".
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/runtime/core/Exceptions.h"

namespace Utzfds {
class TTzDbf;
}

namespace SightingsLog {

// Fields of the two tables (the checklist has all but the sighting ones).
constexpr const char* kName = "CNAME";
constexpr const char* kScientificName = "SNAME";
constexpr const char* kJuvenile = "JUV";
constexpr const char* kIntermediate = "INT";
constexpr const char* kAdult = "ADULT";
constexpr const char* kTotal = "TOTAL";

// The checklist's views, by the Tag of the radio button that chooses them.
enum TChecklistView { cvAllSpecies = 0, cvSighted = 1, cvUnsighted = 2 };

struct TViewFilter {
    std::string_view Expression;  // xBase filter on the checklist; empty: every row
    bool ReadOnly;                // the checklist grid refuses edits in this view
};

// The view of a radio button's Tag; nullopt for any other Tag.
std::optional<TViewFilter> ViewFilter(int tag);

// Test seam: called with a table just before a change takes it for this program alone (the
// moment another program's open refuses that), empty otherwise.
extern std::function<void(Utzfds::TTzDbf&)> BeforeHoldingAlone;

// Brings a table's header (record count, date) and end mark up to date in its file and forces
// the file to the disk, so that other programs read every stored row and a crash loses none.
// Throws ESightingsLogError when the file cannot be written.
void WriteThrough(Utzfds::TTzDbf& table);

// A filter that admits no row: the sightings shown while the checklist has none.
constexpr std::string_view kNoRows = ".F.";

// The filter that admits exactly the sightings whose CNAME equals name, byte for byte (name
// as the checklist's GetCField gives it, padded to the field).  Whatever the name holds,
// quotes included, it is written as literal text, so it can neither end the literal nor add
// to the expression.  nullopt when the expression would pass the engine's length limit
// (only a name made mostly of the one character a literal cannot hold, code 255).
std::optional<std::string> SameNameFilter(std::string_view name);

// One checklist row of a reset.
struct TChecklistEntry {
    std::string CommonName;      // the species' browser name (BNAME)
    std::string ScientificName;  // SNAME
    bool operator==(const TChecklistEntry&) const = default;
};

// Finds a species by code: its names, or nullopt when the species table has no such code.
using TSpeciesFinder = std::function<std::optional<TChecklistEntry>(const std::string& code)>;

// The rows a reset writes for the names of the alphabetical species tree, in their order:
// each name is looked up in the species-name table and the species table; a name that is
// no species (or whose species is missing) gets no row.
std::vector<TChecklistEntry> ChecklistEntries(const std::vector<std::string>& names, const TSpeciesFinder& find);

// A change of the log refused as a whole before anything was changed, or stopped halfway;
// the message says which and why.
class ESightingsLogError : public Exceptions::Exception {
public:
    using Exceptions::Exception::Exception;
};

// The operations of the page on the two open tables.  Holds references only.
class TSightingsTables {
public:
    // REQUIRES: both tables are open (the checklist first in the window's order of events).
    TSightingsTables(Utzfds::TTzDbf& checklist, Utzfds::TTzDbf& sightings);

    // Whether a table shows a row (one being inserted counts).
    bool ChecklistHasRows() const;
    bool SightingsHaveRows() const;

    // Filters the sightings to the current checklist row's name (none while the checklist is
    // empty) and moves them to their first row, their controls suspended meanwhile.  A
    // sighting being typed is stored first (throws when it cannot be; the filter then stays).
    void FollowCurrentSpecies();

    // Puts the checklist under a view's filter and on its first row; a row being typed is
    // stored first.
    void ApplyView(const TViewFilter& view);

    // A new checklist row, left being inserted for the user to type into.
    void AddSpecies();
    // A new sighting row, stored at once (its name comes from the new-record event).
    void AddSighting();

    // Removes the current sighting from the table (marked deleted, then packed away).
    // Nothing when there is none.  Throws when its lock is refused or the write fails; the
    // table is then as it was.
    void DeleteCurrentSighting();

    // Removes the current checklist row and the sightings of its name, unless another row of
    // the checklist has the same name (they share them).  A row still being inserted is only
    // dropped.  Both tables are locked first: when either is held by another program,
    // ESightingsLogError and nothing changes.  The row goes before its sightings, so a
    // failure between the two leaves sightings without a row, never a row without them.
    void DeleteCurrentSpecies();

    // Empties both tables and writes one checklist row per entry, without marks or total.
    // Each table is emptied only when no other program has it open; when the sightings
    // cannot be emptied nothing changes, when the checklist cannot be emptied no row is
    // written (ESightingsLogError either way).  progress(done, total) follows the rows.
    void Reset(const std::vector<TChecklistEntry>& entries, const std::function<void(int, int)>& progress = nullptr);

    // Posts what is being inserted or edited, the checklist first.  Throws on the first that
    // fails; that table stays in its editing state.
    void PostPending();
    // Posts the checklist row being inserted or edited (throws as PostPending).
    void PostChecklist();
    // Drops what is being inserted or edited in either table.
    void CancelPending();
    // Whether either table is being inserted into or edited.
    bool HasPending() const;

private:
    Utzfds::TTzDbf& checklist_;
    Utzfds::TTzDbf& sightings_;
};

}  // namespace SightingsLog
