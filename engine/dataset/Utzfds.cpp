/*
 * Opens a table file together with its index, rebuilds that index when the policy or found damage
 * calls for it, and then runs searches, locked writes, memo and blob access, and text import and
 * export on the table. The engine routines act on the selected work area, so commands select the
 * dataset's own area first and usually resynchronise the framework's buffers afterwards. Starting
 * an edit keeps the record's stored bytes, and the locked write-back compares them before it
 * stores. Memo streams work through the reference held in the active record buffer. Failures
 * surface in the engine's error word or as exceptions.
 */
#include "engine/dataset/Utzfds.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "engine/dataset/Tzmsg.h"
#include "engine/index/Tzndx.h"
#include "engine/index/Tzparser.h"
#include "engine/storage/Dbf4.h"
#include "engine/storage/Tzcommon.h"
#include "engine/storage/Tzutils.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/core/Preconditions.h"
#include "framework/runtime/text/Strings.h"
#include "framework/visual/core/Classes.h"
#include "framework/visual/controls/Grids.h"

namespace Utzfds {

using namespace DB;
using Ucommon::tzFmtLoadStr;
using Ucommon::TzWarningFmt;

// Does not own the window: a TIndexProgress holds it and sets this pointer back to null before the
// window is destroyed.
Tzmsg::TTzProgress100* IndexProgressForm = nullptr;

namespace {

// Errors of opening an index file that a rebuild mends.
constexpr uint16_t ecIndexFileNotFound = 2;
// ProbeIndex also sets this code itself when an index opens but fails its check, so that it takes
// the same rebuild path as one the engine rejects.
constexpr uint16_t ecCorruptedIndex = 222;
constexpr uint16_t ecIndexVersionMismatch = 223;
constexpr std::size_t MaxTypeText = 50;
inline constexpr const char* IndexExtension = "MDX";
inline constexpr const char* IndexingCaption = "Indexing ";
// A tag line "NAME,D,U,KEY": the flags and the key stand this far after the first comma.
constexpr std::size_t DescendingFlagOffset = 1;
// In "CITY,F,T,UPPER(CITY)" the first comma is at 4, so the descending flag is at 5, the unique
// flag at 7 and the key starts at 9.
constexpr std::size_t UniqueFlagOffset = 3;
constexpr std::size_t KeyExprOffset = 5;

bool IndexErrorMendedByRebuild(uint16_t code)
{
    return code == ecIndexFileNotFound || code == ecCorruptedIndex || code == ecIndexVersionMismatch;
}

// Counts bytes. A text shorter than n comes back whole, because substr limits the length by
// itself.
std::string Cut(std::string_view s, std::size_t n)
{
    return std::string(s.substr(0, n));
}

// The two lists of tags are equal line by line without regard to case.
bool SameTagLists(const StringLists::TStrings& a, const StringLists::TStrings& b)
{
    // Equal counts are settled first, because the loop uses a's count to index b as well. The
    // comparison goes by position: the same tags in another order are not equal.
    if (a.Count() != b.Count())
        return false;
    for (int i = 0; i < a.Count(); ++i)
        if (Strings::UpperCaseAscii(a[i]) != Strings::UpperCaseAscii(b[i]))
            return false;
    return true;
}

// The tags of an index list, ended by one all-empty entry.
std::vector<Tzndx::TTagInfo> TagArray(const StringLists::TStrings& list, int count)
{
    std::vector<Tzndx::TTagInfo> tags(static_cast<std::size_t>(count) + 1);
    for (int t = 0; t < count; ++t) {
        // Two lines describe a tag: its definition at 2t and its FOR condition at 2t + 1. The
        // count passed in must therefore not exceed half the number of lines.
        const std::string line = list[2 * t];
        Tzndx::TTagInfo& info = tags[static_cast<std::size_t>(t)];
        const std::size_t comma = line.find(',');
        // A line without a comma is all name: both flags and the key then keep their defaults.
        const std::string name = comma == std::string::npos ? line : line.substr(0, comma);
        info.TagName = Strings::ShortString<MaxTagNameLength>(Cut(name, MaxTagNameLength));
        if (comma != std::string::npos) {
            // Only a capital T sets a flag. A line that ends before the flag's place reads as
            // false instead of being indexed past its end.
            auto flag = [&](std::size_t offset) {
                return comma + offset < line.size() && line[comma + offset] == 'T';
            };
            info.Descending = flag(DescendingFlagOffset);
            info.Unique = flag(UniqueFlagOffset);
            // Equality is allowed because substr at the very end gives an empty text, while one
            // position further would throw. "CITY,F,T," has 9 characters and its key starts at 9,
            // so the key is empty.
            if (comma + KeyExprOffset <= line.size())
                info.KeyExpr =
                    Strings::ShortString<MaxTagExprLength>(Cut(line.substr(comma + KeyExprOffset), MaxTagExprLength));
        }
        info.ForExpr = Strings::ShortString<MaxTagExprLength>(Cut(list[2 * t + 1], MaxTagExprLength));
    }
    return tags;
}


// The progress window of an index build and the index unit's callback that advances it, for
// the length of the build (also when it throws).
class TIndexProgress {
public:
    // With show false nothing is registered, and the destructor then leaves the index unit's
    // callback alone too.
    TIndexProgress(bool show, const std::string& indexName)
    {
        if (!show)
            return;
        form_ = std::make_unique<Tzmsg::TTzProgress100>(nullptr, IndexingCaption + indexName + "...");
        IndexProgressForm = form_.get();
        // The callback captures nothing and reaches the window through the global pointer, so it
        // has to test that pointer on every step.
        Tzndx::SetIndexProgressTo([] { if (IndexProgressForm) IndexProgressForm->DoProgress(); }, IndexProgressSteps);
    }
    // The order matters: the pointer is cleared and the callback removed in the body, and form_ is
    // destroyed after it, so no progress step can reach a destroyed window.
    ~TIndexProgress()
    {
        IndexProgressForm = nullptr;
        if (form_)
            Tzndx::SetIndexProgressTo(nullptr, 0);
    }
    TIndexProgress(const TIndexProgress&) = delete;
    TIndexProgress& operator=(const TIndexProgress&) = delete;

private:
    std::unique_ptr<Tzmsg::TTzProgress100> form_;
};

// The texts of one kind of locked write. Context goes to the work area selection as the name of
// the failing command.
struct TLockedWriteInfo {
    const char* Context;
    const char* Word;   // in the warning and the exception
    const char* Doing;  // in the exception
};

}  // namespace

// ---- life cycle ----------------------------------------------------------------------------------

TTzFileDataSet::TTzFileDataSet() = default;

// The clause is taken out of the text before the rest becomes the file name: "fish.dbf EXCLUSIVE"
// opens fish.dbf with exclusive_ set. If Open throws, the object was never complete and this
// class's destructor does not run.
TTzFileDataSet::TTzFileDataSet(const std::string& openSpec)
{
    std::string spec = openSpec;
    exclusive_ = Tzutils::StripClause(" EXCLUSIVE", spec);
    SetDbfFileName(spec);
    Open();
}

// Closing happens here and not in a base destructor, because virtual calls made during the close
// still reach this class's overrides at this point.
TTzFileDataSet::~TTzFileDataSet()
{
    try {
        Close();
    } catch (...) {
        // A failing close must not escape a destructor; the engine's error word keeps it.
    }
}

// The sharing mode is read when the file is opened, so an active table is closed and opened again.
// The field is set before that because OpenDbfRunTime reads it. If the second Open fails, the new
// value stays and the dataset is left closed.
void TTzFileDataSet::SetExclusive(bool value)
{
    if (value == exclusive_)
        return;
    exclusive_ = value;
    if (Active()) {
        Close();
        Open();
    }
}

// ---- opening -------------------------------------------------------------------------------------

bool TTzFileDataSet::OpenDbfRunTime(const std::string& fileName)
{
    // A creation that fails only warns. The open is tried all the same, and its outcome is judged
    // by the error word further down.
    if (CreateIfNotFound && !FileModel::FileExists(FileModel::ResolvePath(fileName)))
        if (!CreateTheDatabase())
            TzWarningFmt(Ucommon::_WCouldNotCreate, {DbfFileName()});
    // Options travel to the engine as clauses of one text: an exclusive open of fish.dbf by a
    // dataset named Fish becomes "fish.dbf EXCLUSIVE ALIAS Fish". A blank Name adds no alias
    // clause.
    std::string spec = fileName;
    if (exclusive_)
        spec += " EXCLUSIVE";
    const std::string alias = Ucommon::TrimALL(Name);
    if (!alias.empty())
        spec += " ALIAS " + alias;
    // A read-only table is opened for reading alone, shared unless Exclusive.
    const uint16_t mode = !ReadOnly   ? Tzcommon::FileModeOverride
                          : exclusive_ ? uint16_t{FileModel::fmOpenRead}
                                       : uint16_t{FileModel::fmReadShared};
    // The override is shared by the whole engine, so it is put back on every way out. It covers
    // the rest of this method, so the index is opened or built under the same mode. For a writable
    // table the mode is the override's present value and nothing changes.
    Tzcommon::TSwitchRestorer<uint16_t> fileMode(Tzcommon::FileModeOverride, mode);
    {
        // This switch has a narrower scope than the file mode: it holds for opening the table and
        // is put back before the indexes are touched.
        Tzcommon::TSwitchRestorer<bool> recount(Tzdbflow::AutoFixRecCount, AutoFixRecCount);
        // One cipher callback is enough to take the encrypted route; the other may be empty.
        if (!encrypt_ && !decrypt_)
            Dbf4::Use(spec);
        else
            Dbf4::UseEncrypted(spec, nullptr, 0, encrypt_, decrypt_);
    }
    if (Tzcommon::DBFError != 0)
        return false;
    if (const Tzdbflow::dbfRecord& t = Dbf4::SelectedArea()->Table; t.CountBeyondFile > t.NumRecs)
        Ucommon::TzWarning("The table " + t.FileName.str() + " is damaged or cut short: its header counts " +
                  std::to_string(t.CountBeyondFile) + " records, the file holds " + std::to_string(t.NumRecs) +
                  ". The missing records cannot be read; the table is opened with the records it holds.");
    try {
        return OpenIndexes();
    } catch (...) {
        Dbf4::CloseWorkArea();  // the open fails whole: no table is left in the area
        throw;
    }
}

// Tells whether the index's semaphore file is still there once a stale one has been cleared away.
// It is not a pure query, since it may erase the file. ProbeIndex takes true as a reason not to
// build over an index that others may have open.
bool TTzFileDataSet::SemaphoreInUseToday()
{
    const std::string name = Tzndx::SemaphoreFilename();
    if (name.empty())
        return false;
    // One that carries a dead writer's mark stays: the tags are checked when the index opens.
    // Only this user's own file goes (never a link, a second name or another user's file, in a
    // folder a group shares): another user's program may be logged in to it.
    if (FileModel::FileExists(name) && !Tzutils::TodaysFile(name) && !Tzndx::SemaphoreFileMarked(name))
        (void)FileModel::EraseOwnLeftover(name);
    // Looked up again instead of assuming the erase worked: the file may have been kept on
    // purpose, the erase refused, or a new one made meanwhile.
    return FileModel::FileExists(name);
}

std::string TTzFileDataSet::IndexFileName() const
{
    // Beside "fishdata.dbf" the index is "fishdata.mdx": a new file takes the case of the
    // table's extension, an existing one is found in whatever case it is spelled.
    Tzcommon::tzPathStr folder;
    Tzcommon::NameStr name;
    Tzcommon::ExtStr ext;
    Tzcommon::FSplit(DbfFileName(), folder, name, ext);
    // One small letter in the extension is enough: ".dbf" and ".Dbf" lead to "mdx", while ".DBF",
    // or no extension at all, leads to "MDX".
    const bool lowerExt = ext.str() != Strings::UpperCaseAscii(ext.str());
    const std::string wanted =
        Tzcommon::ReplaceExt(DbfFileName(), lowerExt ? Strings::LowerCaseAscii(IndexExtension) : IndexExtension).str();
    return FileModel::ResolvePath(wanted);
}

// Needs the freshly opened table as the selected area. It decides whether an index is wanted,
// probes the file beside the table, moves to the user's private file when that folder is not to be
// written, and builds when a probe answers ciAlways. Every normal return is true: an index that
// failed to open shows in the error word and not in the result.
bool TTzFileDataSet::OpenIndexes()
{
    FG_REQUIRE(Dbf4::SelectedArea() != nullptr);
    // A local copy, so that the choices made for this open do not alter the CreateIndex setting.
    TCreateIndexType policy = CreateIndex;
    bool hasIndex;
    if (NumberOfIndexes() >= 1) {
        hasIndex = true;
        // The header of a read-only table is never written: its mark stays as it is.
        if (!ReadOnly)
            Dbf4::SetProductionIndex(true);
    } else {
        // Without a tag list the mark in the table's header decides. The policy becomes ciNever
        // because there is no list to build from; damage can still lead to a rebuild from the
        // index's own tags.
        hasIndex = Dbf4::HasProductionIndex();
        policy = ciNever;
    }
    if (!hasIndex)
        return true;
    const std::string beside = IndexFileName();
    // With nothing to build and nothing to check, the probe is skipped. Errors of this call
    // therefore follow the normal error policy, whereas the probe keeps them quiet.
    if (policy == ciNever && !CheckIndexAtOpen) {
        Tzndx::SetIndexTo(beside);
        return true;
    }
    std::string indexName = beside;
    // Why the index is built again when it was damaged (told to the user once it is built).
    std::string damage;
    // The tags to build: the index list, or (an index the table's header names, made
    // elsewhere) the index's own definitions.
    StringLists::TStringList ownTags;
    // ciAlways is the one answer that asks for a build. With any other the probe has already tried
    // to open the index.
    TCreateIndexType found = ProbeIndex(indexName, policy, damage, ownTags);
    std::string damaged = beside;  // the file damage is about
    // An index this user may not write beside the table (a read-only install) is built in the
    // user's own file instead, or opened from there when an earlier open built it.
    const std::string folder = std::filesystem::path(beside).parent_path().string();
    // A bare file name has no folder part, so the current folder is tested in its place.
    if (found == ciAlways && PrivateIndexFile && (KeepFolderAsShipped || !FileModel::Writable(folder.empty() ? "." : folder))) {
        if (Dbf4::IsIndexOpen())
            Tzndx::CloseIndexes();
        // The first file's tags are dropped because they describe an index that is no longer the
        // target. The second probe starts from the same policy, since ProbeIndex changes only its
        // own copy. Damage found in the first file is still reported unless the private file has
        // damage of its own.
        indexName = PrivateIndexFile();
        ownTags.Clear();
        std::string privateDamage;
        found = ProbeIndex(indexName, policy, privateDamage, ownTags);
        if (!privateDamage.empty()) {
            damage = privateDamage;
            damaged = indexName;
        }
    }
    // ownTags is filled only when a damaged index without a tag list is to be mended; in the other
    // cases the dataset's own list is built.
    if (found == ciAlways) {
        BuildIndex(indexName, ownTags.Count() > 0 ? ownTags : indexList_);
        // The notice waits until the build has left an open index and no error, so that a failed
        // build is not announced as a repair.
        if (!damage.empty() && Tzcommon::DBFError == 0 && Dbf4::IsIndexOpen()) {
            // The box says what was wrong in the user's words; the log keeps the routine.
            const auto notice = [&](const std::string& why) {
                return "The index " + damaged + " was damaged (" + why + ") and has been built again " +
                       (indexName == damaged ? std::string() : "in " + indexName + " ") + "from the records of " +
                       DbfFileName() + ".";
            };
            Ucommon::TzLog(notice(damage));
            Ucommon::TzWarning(notice(Ucommon::WithoutRoutineNames(damage)));
        }
    }
    return true;
}

// Returns ciAlways when the caller has to build the index; otherwise the index has been tried and
// DBFError holds the outcome. For example, ciNotFound with no file there becomes ciAlways, and
// ciNotFound with a sound file stays ciNotFound with the index open. The policy comes by value,
// while damage and ownTags are filled for the caller.
TCreateIndexType TTzFileDataSet::ProbeIndex(const std::string& indexName, TCreateIndexType policy, std::string& damage,
                                            StringLists::TStringList& ownTags)
{
    // Until the method returns, a failing open records its code instead of halting, so that the
    // code can be weighed here.
    Tzcommon::TAutoHaltOff probing;
    if (FileModel::FileExists(indexName)) {
        // An index that may be in use today is neither built again outright nor compared by its
        // header. It is opened as it stands, and is still rebuilt if that open fails with an error
        // a rebuild mends.
        if ((policy == ciAlways || policy == ciVerifyHeader) && SemaphoreInUseToday())
            policy = ciNotFound;
        // The tests below must see errors from the index itself and not a code left by earlier
        // work.
        Tzcommon::DBFError = 0;
    } else if (policy != ciNever) {
        policy = ciAlways;
    }
    if (policy == ciVerifyHeader) {
        StringLists::TStringList present;
        Tzndx::IndexInfo(present, indexName);
        // A difference in one tag line or one FOR line, or in their order, is enough to have the
        // whole index built again.
        policy = SameTagLists(present, indexList_) ? ciNotFound : ciAlways;
    }
    if (policy == ciNotFound || policy == ciNever) {
        Tzndx::SetIndexTo(indexName);
        if (Tzcommon::DBFError == ecCorruptedIndex)
            damage = Tzcommon::ErrorMessage;
        else if (Tzcommon::DBFError == 0 && CheckIndexAtOpen)
            if (std::string fault = Tzndx::CheckIndex(); !fault.empty() || !(fault = Tzndx::CompareTagsWithRecords()).empty()) {
                // The comparison with the records ran only if the structural check found nothing,
                // so fault holds the first failure. The index is closed because a rebuild would
                // replace the file, and the code is set by hand so that the tests below treat it
                // as corrupted.
                damage = fault;
                Tzndx::CloseIndexes();
                Tzcommon::DBFError = ecCorruptedIndex;
            }
        if (policy == ciNever) {
            // Built again only where the table may be written and its tags can be read.
            if (!damage.empty() && !ReadOnly) {
                // With no list to go by, the damaged file itself has to supply the definitions. If
                // it yields none, the policy stays ciNever.
                Tzndx::IndexInfo(ownTags, indexName);
                if (ownTags.Count() > 0)
                    policy = ciAlways;
            }
            // No rebuild will follow, so the caller must not announce one. The error word is not
            // cleared on this path.
            if (policy == ciNever)
                damage.clear();
        } else if (IndexErrorMendedByRebuild(Tzcommon::DBFError)) {
            policy = ciAlways;
        }
        // The failure has been turned into a decision to build. A code left standing would make
        // BuildIndex skip opening the new index.
        if (policy == ciAlways)
            Tzcommon::DBFError = 0;
    }
    return policy;
}

// The list holds two lines per tag; halving the count drops an unpaired last line. The before
// handler may veto, the index is made, the after handler runs, and the new index is opened if no
// error stands.
void TTzFileDataSet::BuildIndex(const std::string& indexName, const StringLists::TStrings& list)
{
    std::vector<Tzndx::TTagInfo> tags = TagArray(list, list.Count() / 2);
    bool canMake = true;
    if (OnBeforeMakeIndex)
        OnBeforeMakeIndex(indexName, canMake);
    if (!canMake) {
        // After a veto a writable table loses its index mark. Otherwise a later open without a tag
        // list would look for an index that was not made.
        if (!ReadOnly)
            Dbf4::SetProductionIndex(false);
        return;
    }
    {
        // The inner block ends the progress window before the after handler runs, so that a
        // handler showing something of its own does not find it on screen.
        TIndexProgress progress(ShowProgress, indexName);
        Tzndx::MakeIndex(tags, indexName);
    }
    // Runs after a failed build too. A handler that needs to know the result has to look at the
    // error word.
    if (OnAfterMakeIndex)
        OnAfterMakeIndex(indexName);
    // The error word is read after the handler, so an error raised there also keeps the index from
    // being opened.
    if (Tzcommon::DBFError == 0)
        Tzndx::SetIndexTo(indexName);
}

bool TTzFileDataSet::IsSequenced() const
{
    // Selecting the work area is not a const operation, though it leaves the dataset's own state
    // alone as far as this query goes.
    auto& self = const_cast<TTzFileDataSet&>(*this);
    if (!self.SelectThisArea("IsSequenced"))
        return false;
    // A filter leaves records out and an index reorders them. Without either, the records are met
    // in the order of their numbers.
    return !Filtered() && !Dbf4::IsIndexOpen();
}

// ---- key searches --------------------------------------------------------------------------------

bool TTzFileDataSet::KeySearch(std::string_view key, TKeySearch kind)
{
    // The names are indexed by kind, so they must stand in the order of TKeySearch's enumerators.
    static constexpr const char* contexts[] = {"Find", "FindExact", "FindNear"};
    const std::string k = Cut(key, MaxKeyLength);
    if (!SelectThisArea(contexts[static_cast<int>(kind)]))
        return false;
    bool wasExact = false;
    // SetExactOn answers with the former setting. The switch belongs to the engine and not to this
    // dataset, so it is turned off again after the search if it was off before.
    if (kind == TKeySearch::FindExact)
        wasExact = Tzndx::SetExactOn();
    try {
        if (kind == TKeySearch::FindNear)
            Tzndx::FindNear(k);
        else
            Tzndx::Find(k);
    } catch (...) {
        // The setting must not leak into later searches when the search throws, so it is put back
        // here as well as on the normal path.
        if (kind == TKeySearch::FindExact && !wasExact)
            Tzndx::SetExactOff();
        throw;
    }
    // The result is taken before the framework is synchronised, because that step may move the
    // work area and change the engine's flag. It is then written back to both the engine and the
    // framework.
    const bool found = Tzndx::Found;
    if (kind == TKeySearch::FindExact && !wasExact)
        Tzndx::SetExactOff();
    LastOrSyncControls();
    Tzndx::Found = found;
    SetFound(found);
    return found;
}

bool TTzFileDataSet::Find(std::string_view key)
{
    return KeySearch(key, TKeySearch::Find);
}

bool TTzFileDataSet::FindExact(std::string_view key)
{
    return KeySearch(key, TKeySearch::FindExact);
}

bool TTzFileDataSet::FindNear(std::string_view key)
{
    return KeySearch(key, TKeySearch::FindNear);
}

// Tells whether looking a value up in the current tag answers the same question as scanning the
// field. That needs a character field, a tag without a FOR condition, and a key that is the bare
// field, or UPPER of it when case is ignored. Locate uses this to choose its route.
bool TTzFileDataSet::ActiveKeyIsField(const std::string& field, bool caseInsensitive)
{
    const std::string tag = Strings::UpperCaseAscii(Tzndx::CurrentTag().str());
    if (tag.empty())
        return false;
    const uint8_t n = Dbf4::FieldNo(field);
    if (n == 0 || Dbf4::FieldType(n) != 'C')
        return false;
    StringLists::TStringList lines;
    Tzndx::CurrentIndexInfo(lines);
    const std::string name = Strings::UpperCaseAscii(Dbf4::Field(n).str());
    // Lines come in pairs, a tag and its FOR condition; the bound keeps an unpaired last line from
    // being read as a tag.
    for (int i = 0; i + 1 < lines.Count(); i += 2) {
        const std::string line = Strings::UpperCaseAscii(lines[i]);
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos || Tzcommon::Trim(line.substr(0, comma)) != tag)
            continue;
        // A FOR condition leaves records out of the tag: only the whole table will do.
        if (!Tzcommon::Trim(lines[i + 1]).empty() || comma + KeyExprOffset > line.size())
            return false;
        // Spaces are dropped so that the spelling of the key does not matter: "Upper( City )"
        // becomes "UPPER(CITY)" and matches the field CITY when case is ignored. A compound key
        // such as "CITY+NAME" does not match.
        std::string key;
        for (char c : line.substr(comma + KeyExprOffset))
            if (c != ' ')
                key += c;
        return caseInsensitive ? key == "UPPER(" + name + ")" : key == name;
    }
    return false;
}

// Uses the current index when it can answer exactly, and otherwise the inherited search. A hit
// moves the dataset to the found record; a miss on the index route returns the work area to where
// it started.
bool TTzFileDataSet::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options)
{
    if (!SelectThisArea("Locate"))
        return false;
    const std::string field = Tzcommon::Trim(keyFields);
    const bool oneValue = !keyValues.IsArray() && !keyValues.IsNull();
    const bool caseInsensitive = (options & loCaseInsensitive) != 0;
    // The index route serves one field and one value. A list of fields separated by semicolons, an
    // array or a null value goes to the inherited search.
    if (!Dbf4::IsIndexOpen() || field.find(';') != std::string::npos || !oneValue ||
        !ActiveKeyIsField(field, caseInsensitive))
        return Utzcds::TTzCDataSet::Locate(keyFields, keyValues, options);

    // Pending edits are settled and the scroll handlers run before the work area moves. Either may
    // select another area, so the dataset's own is selected again before the starting record is
    // noted.
    CheckBrowseMode();
    DoBeforeScroll();
    if (!SelectThisArea("Locate"))
        return false;
    std::string key = keyValues.AsString();
    if (caseInsensitive)
        key = Strings::UpperCaseAscii(key);
    const int32_t home = Dbf4::RecNo();
    // A partial key finds the first key it begins; a whole key must match entirely.
    const bool partial = (options & loPartialKey) != 0;
    const bool wasExact = partial ? Tzndx::SetExactOff() : Tzndx::SetExactOn();
    Tzndx::Find(Cut(key, MaxKeyLength));
    const bool found = Tzndx::Found && !Dbf4::dEOF();
    // The switch was set one way or the other for this search, so the former setting is put back
    // in both directions.
    if (wasExact)
        Tzndx::SetExactOn();
    else
        Tzndx::SetExactOff();
    if (!found) {
        // The framework's buffers were not touched, so putting the work area back is enough and no
        // synchronisation is needed.
        Dbf4::SafeGo(home);
        return false;
    }
    SyncControls();
    return true;
}

// ---- field checks --------------------------------------------------------------------------------

uint8_t TTzFileDataSet::SelectSyncAndGetFNo(std::string_view context, Tzcommon::String10& fieldName, char fieldType)
{
    // The name is cut in place, so the caller afterwards holds the name that was looked up. A
    // result of 0 means that the call failed. Any other result also promises that the work area is
    // selected and stands on the active record, which the memo methods rely on when they read the
    // typed record.
    fieldName = Tzcommon::String10(Cut(fieldName.view(), Utzcds::MaxFieldNameLength));
    if (!SelectThisArea(context))
        return 0;
    const uint8_t f = Dbf4::FieldNo(fieldName.view());
    if (f == 0) {
        Tzcommon::SetError(Tzcommon::ecInvalidParameter,
                           tzFmtLoadStr(Ucommon::_EFieldNotInDbf, {fieldName.str(), Dbf4::DBF()}) + " [" +
                               std::string(context) + "]");
        return 0;
    }
    // The typed record must show the dataset's active record before the caller reads or changes a
    // field in it. Moving there may leave another area selected, so the selection is repeated.
    TzUpdateCursorPos();
    if (!SelectThisArea(context))
        return 0;
    const char type = Dbf4::FieldType(f);
    const bool numeric = type == 'N' || type == 'F';
    const int dec = Dbf4::FieldDec(f);
    const char* expected = nullptr;
    bool mismatch = false;
    // N and R split the numeric fields by their decimals: a field with 2 decimals passes for R and
    // fails for N. Storage type F counts as numeric too, and a letter not listed here accepts
    // every field.
    switch (fieldType) {
    case 'C': expected = "character"; mismatch = type != 'C'; break;
    case 'D': expected = "date"; mismatch = type != 'D'; break;
    case 'L': expected = "logical"; mismatch = type != 'L'; break;
    case 'M': expected = "memo"; mismatch = type != 'M'; break;
    case 'N': expected = "numeric, without decimals"; mismatch = !numeric || dec != 0; break;
    case 'R': expected = "numeric, with decimals"; mismatch = !numeric || dec == 0; break;
    default: break;
    }
    if (!mismatch)
        return f;
    std::string actual;
    switch (type) {
    case 'C': actual = "Character"; break;
    case 'D': actual = "Date"; break;
    case 'L': actual = "Logical"; break;
    case 'M': actual = "Memo"; break;
    default:
        // The width and decimals are named because a numeric mismatch may concern the decimals
        // alone, and "Numeric" would then explain nothing.
        if (numeric)
            actual = Cut("Numeric, width: " + std::to_string(Dbf4::FieldLen(f)) + " decimals: " + std::to_string(dec),
                         MaxTypeText);
        break;
    }
    Tzcommon::SetError(Tzcommon::ecInvalidParameter,
                       tzFmtLoadStr(Ucommon::_ECallerExpectsField,
                                    {std::string(context), fieldName.str(), expected, fieldName.str(), actual}));
    return 0;
}

// ---- locked writes -------------------------------------------------------------------------------

void TTzFileDataSet::LockedWrite(TLockedWrite kind)
{
    // The rows are indexed by kind, so they must stand in the order of TLockedWrite's enumerators.
    static constexpr TLockedWriteInfo infos[] = {
        {"s_AppendWithLock", "Insert", "append a record to"},
        {"s_DeleteWithLock", "Delete", "delete the record of"},
        {"s_RestoreWithLock", "Restore", "restore the record of"},
        {"s_ReplaceWithLock", "Post", "write the record to"},
    };
    const TLockedWriteInfo& info = infos[static_cast<int>(kind)];
    const TTzLockFailedEvent& event = kind == TLockedWrite::Append    ? OnALockFailedOnInsert
                                      : kind == TLockedWrite::Delete  ? OnRLockFailedOnDelete
                                      : kind == TLockedWrite::Restore ? OnRLockFailedOnRestore
                                                                      : OnRLockFailedOnPost;
    // A dataset that may not be modified returns quietly: no lock, no write and no exception.
    if (!CanModify())
        return;
    // The switch has to outlive this if, so it sits in an optional that lasts to the end of the
    // method. It keeps the engine from halting, so that its errors come out as the exceptions
    // thrown below.
    std::optional<Tzcommon::TAutoHaltOff> quiet;
    if (WritesRaise)
        quiet.emplace();
    // A closed dataset (also one a handler closed) writes nothing, and says so.
    auto selectOrThrow = [&] {
        if (!SelectThisArea(info.Context))
            throw Tzprimds::EDatasetError(Tzprimds::DatasetErrorPrefix + Tzcommon::TzLastErrorMessage());
    };
    selectOrThrow();
    for (;;) {
        // An append needs the lock for adding records; the other kinds lock the current record.
        const bool locked = kind == TLockedWrite::Append ? Dbf4::ALock() : Dbf4::RLock();
        if (locked)
            break;
        // Set back to false on every round, so a handler has to ask for each further try. Without
        // a handler the user is warned once and the write ends in ELockFailed.
        bool retry = false;
        if (event)
            event(*this, retry);
        else
            TzWarningFmt(Ucommon::_WLockFailedDefault, {info.Word});
        // The handler may have selected another area.
        selectOrThrow();
        if (!retry)
            throw ELockFailed("Cannot " + std::string(info.Doing) + " " + Dbf4::DBF() +
                              ": another user or program holds its lock. Try again later [" + info.Word + "]");
    }
    // Whatever happens, the lock is given back.
    struct TUnlock {
        // Set from SpecialRefresh's answer after the write: true leaves out the Unlock here. Every
        // earlier exit, exceptions included, still unlocks.
        bool refreshed = false;
        ~TUnlock()
        {
            if (!refreshed)
                Dbf4::Unlock();
        }
    } unlock;
    // A write-back lands only on the record the edit read (another program may have packed,
    // emptied or replaced the table meanwhile); the lock held, nobody who locks can change it.
    if (kind == TLockedWrite::Replace)
        CheckRecordAsRead();
    switch (kind) {
    case TLockedWrite::Append: Dbf4::Append(); break;
    case TLockedWrite::Delete: Dbf4::DeleteRec(); break;
    case TLockedWrite::Restore: Dbf4::RecallRec(); break;
    case TLockedWrite::Replace: Dbf4::Replace(); break;
    }
    // A write the engine refused is not reported as done (the error word keeps the reason).
    if (Tzcommon::DBFError != 0)
        throw Tzprimds::EDatasetError(Tzprimds::DatasetErrorPrefix + Tzcommon::TzLastErrorMessage());
    // Restore skips the special refresh, so its lock is given back by the destructor above.
    if (kind != TLockedWrite::Restore)
        unlock.refreshed = Dbf4::SpecialRefresh();
}

namespace {

// Why a write-back was refused, as CheckRecordAsRead tells OfferTypedAgain.
constexpr const char* kTableReplaced = "replaced";
// These travel as the exception's text and are compared by content in OfferTypedAgain, so the
// exception must hand them back unaltered.
constexpr const char* kRecordChanged = "changed";

}  // namespace

void TTzFileDataSet::InternalEdit()
{
    // Cleared first, so that an edit that fails to start cannot leave the bytes of an earlier
    // record to be compared.
    asRead_ = {};
    Utzcds::TTzCDataSet::InternalEdit();
    // Taken from the file itself right after the read: what a later write-back must find there.
    if (!SelectThisArea("Edit"))
        return;
    std::vector<uint8_t> bytes;
    // When the stored bytes cannot be read, the record number stays 0 and the later write-back
    // goes ahead without a comparison.
    if (Dbf4::StoredRecordNow(Dbf4::RecNo(), bytes))
        asRead_ = {Dbf4::RecNo(), std::move(bytes)};
}

void TTzFileDataSet::CheckRecordAsRead()
{
    // Nothing was kept for this record, as with an edit whose bytes could not be read, so there is
    // nothing to compare.
    if (asRead_.RecNo == 0 || asRead_.RecNo != Dbf4::RecNo())
        return;
    if (!Dbf4::SameFileAsOpened())
        throw ERecordChanged(kTableReplaced);
    std::vector<uint8_t> now;
    // The whole record is compared, so a change by another program to a field the user never
    // touched also stops the write. A record that can no longer be read counts as changed.
    if (!Dbf4::StoredRecordNow(asRead_.RecNo, now) || now != asRead_.Bytes)
        throw ERecordChanged(kRecordChanged);
}

void TTzFileDataSet::Post()
{
    try {
        Utzcds::TTzCDataSet::Post();
    } catch (const ERecordChanged& e) {
        // The typed values can be offered again only while the edit still holds them. In another
        // state the exception goes on to the caller.
        if (State() != DB::dsEdit)
            throw;
        // Returns only if the change was stored on the record's new place; otherwise it throws
        // with a message for the user.
        OfferTypedAgain(e.what());
    }
    // The kept bytes belong to one edit. If the dataset is still editing after a failed or
    // deferred store, they are needed for the next try.
    if (State() == DB::dsBrowse)
        asRead_ = {};
}

// Saves what was typed, cancels the edit, and looks for the record by its old bytes. If a pack
// moved it from 12 to 9, record 9 is put into edit, the typed buffer is laid over it and posted.
// If that is refused once more, the edit is left open for the user. If the record is not found,
// the message lists the typed values.
void TTzFileDataSet::OfferTypedAgain(const std::string& why)
{
    Tzcommon::TAutoHaltOff quiet;
    const std::string file = std::filesystem::path(DbfFileName()).filename().string();
    // What was typed: named in the message, and kept as the record's buffer to be put back.
    std::string typed;
    // Hidden and blank fields are left out of the message, but the buffer copied below still
    // carries them.
    for (int i = 0; i < FieldCount(); ++i) {
        DB::TField* field = Fields()[i];
        std::string value = Tzcommon::Trim(field->AsString());
        if (field->Visible && !value.empty())
            typed += (typed.empty() ? "" : ", ") + field->DisplayName() + " \"" + value + "\"";
    }
    // Copied before Cancel, which gives up the edited contents.
    const std::vector<char> buffer(ActiveBuffer(), ActiveBuffer() + RecordSize());
    // Moved out because asRead_ is reset next and filled anew by the Edit further down, while the
    // search still needs the old bytes.
    const std::vector<uint8_t> asRead = std::move(asRead_.Bytes);
    const bool replaced = why == kTableReplaced;
    asRead_ = {};
    Cancel();
    // The same record where it stands now (a pack moves it), found by its bytes.
    int32_t at = 0;
    if (!replaced && SelectThisArea("Post")) {
        const int32_t count = Dbf4::RecCount();
        std::vector<uint8_t> now;
        // Reads the records from the first one on and stops at the first match, so of several
        // identical records the lowest number is taken. On a large table this can mean reading the
        // whole file.
        for (int32_t r = 1; r <= count && at == 0; ++r)
            if (Dbf4::StoredRecordNow(r, now) && now == asRead)
                at = r;
    }
    bool offered = false;
    if (at > 0 && SelectThisArea("Post") && Dbf4::SafeGo(at) && Tzcommon::DBFError == 0) {
        try {
            SyncControls();
            Edit();
            // The new edit must have kept the bytes of this very record, or the next Post would
            // have nothing to compare against.
            offered = State() == DB::dsEdit && asRead_.RecNo == at;
        } catch (const Exceptions::Exception&) {
            // Not to be had (a filter that hides it now, a lock): the message names the values.
        }
        if (offered) {
            // Must come after Edit, which loads the record afresh and would overwrite the typed
            // contents.
            std::memcpy(ActiveBuffer(), buffer.data(), buffer.size());
            SetModified(true);
            DataEvent(DB::deRecordChange, 0);
            // The row as the user read it, only moved: the change goes onto it, checked again.
            if (!storingMoved_) {
                // Post can end up here again if another program interferes once more. The flag
                // lets the automatic store happen one level deep; the second time the edit stays
                // open and the user is told. TClear lowers the flag even when Post throws.
                storingMoved_ = true;
                const struct TClear {
                    bool& flag;
                    ~TClear() { flag = false; }
                } clear{storingMoved_};
                Post();
                return;
            }
            throw ERecordChanged("Another program changed " + file +
                                 " while you were typing, so your change was not written over its rows. The table is "
                                 "shown as it is now, with your change back on its row, to be stored when you leave "
                                 "the row; Escape drops it.");
        }
        // The record went into edit without being fit to offer, so that edit is dropped before the
        // view moves.
        if (State() != DB::dsBrowse)
            Cancel();
    }
    // The failure is reported by the exception below. Moving to the first record shows the table
    // as it is now, which a standing error code might hinder.
    Tzcommon::DBFError = 0;
    First();
    throw ERecordChanged((replaced ? "Another program replaced " + file + " while you were typing"
                                   : "Another program removed the row you were typing into from " + file) +
                         ", so your change was not stored" + (typed.empty() ? std::string(".") : ": " + typed + ".") +
                         (replaced ? " Start the guide again to see the table as it is now." : ""));
}

void TTzFileDataSet::s_AppendWithLock()
{
    LockedWrite(TLockedWrite::Append);
}

void TTzFileDataSet::s_DeleteWithLock()
{
    LockedWrite(TLockedWrite::Delete);
}

void TTzFileDataSet::s_RestoreWithLock()
{
    LockedWrite(TLockedWrite::Restore);
}

void TTzFileDataSet::s_ReplaceWithLock()
{
    LockedWrite(TLockedWrite::Replace);
}

// ==== Commands: locks, orders and index files, the index list, memo and blob access, table
// maintenance, text import and export ==============================================================

namespace {

// The grid's column of index definitions.
constexpr int IndexGridColumn = 1;
// Row 0 is left to the heading. Rows 1 to 3 hold the first tag (name with flags, key, FOR
// condition), rows 4 to 6 the second, and so on.
constexpr int IndexGridRowsPerTag = 3;
// A tag line "NAME,D,U,KEY" goes to the grid as "NAME,D,U" and "KEY": split at its third comma.
constexpr int TagLineGridCommas = 3;
// Record size of the files BlobToFile and FileToBlob open: bytes.
constexpr uint8_t FileReadSharedMode = FileModel::fmReadShared;

// Copied byte by byte because a memo field may start at an odd place in the record, where reading
// an int32_t directly would be misaligned.
int32_t ReadRef(const void* slot)
{
    int32_t ref;
    std::memcpy(&ref, slot, sizeof ref);
    return ref;
}

void WriteRef(void* slot, int32_t ref)
{
    std::memcpy(slot, &ref, sizeof ref);
}

// The engine's last error as an input/output exception (memo text that cannot be read or written).
[[noreturn]] void RaiseMemoTextError(const std::string& doing, int code)
{
    const std::string reason = Tzcommon::TzLastErrorMessage();
    throw Exceptions::EInOutError("Cannot " + doing + (reason.empty() ? std::string() : ": " + reason), code);
}

}  // namespace

template <class F>
auto TTzFileDataSet::KeepRecord(F&& call)
{
    // The record number is taken from the selected area, which the caller must have selected. The
    // destructor of back returns there after the result is formed, and also when the call throws.
    const int32_t home = Dbf4::RecNo();
    struct TBack {
        int32_t recNo;
        ~TBack() { Dbf4::SafeGo(recNo); }
    } back{home};
    return call();
}

// Reads the engine's typed record, so SelectSyncAndGetFNo must have placed the work area first. A
// reference of 0 means no memo, a positive one a text memo and a negative one a blob.
int32_t TTzFileDataSet::TypedMemoRef(uint8_t f)
{
    return ReadRef(Dbf4::FieldAddress(f));
}

void TTzFileDataSet::SetTypedMemoRef(uint8_t f, int32_t ref)
{
    WriteRef(Dbf4::FieldAddress(f), ref);
}

// Points into the framework's active buffer, unlike TypedMemoRef, which reads the engine's record.
// Null means that the field has no place in the record area or that no buffer is active.
char* TTzFileDataSet::ActiveMemoSlot(const DB::TField* field)
{
    const int off = RecordAreaOffset(field);
    char* buffer = ActiveBuffer();
    return off < 0 || !buffer ? nullptr : buffer + off;
}

// ---- locks ---------------------------------------------------------------------------------------

bool TTzFileDataSet::ALock()
{
    return SelectThisArea("ALock") && Dbf4::ALock();
}

bool TTzFileDataSet::FLock()
{
    return SelectThisArea("FLock") && Dbf4::FLock();
}

bool TTzFileDataSet::RLock()
{
    if (!SelectThisArea("RLock"))
        return false;
    // The lock falls on the work area's current record, so the area is first moved to the record
    // the dataset shows.
    TzUpdateCursorPos();
    return SelectThisArea("RLock") && Dbf4::RLock();
}

void TTzFileDataSet::UnLock()
{
    if (SelectThisArea("UnLock"))
        Dbf4::Unlock();
}

// ---- index orders and index files ----------------------------------------------------------------

uint8_t TTzFileDataSet::CurrentOrder()
{
    return SelectThisArea("CurrentOrder") ? Tzndx::CurrentOrder() : 0;
}

Tzcommon::String10 TTzFileDataSet::CurrentTag()
{
    return SelectThisArea("CurrentTag") ? Tzcommon::String10(Tzndx::CurrentTag().view()) : Tzcommon::String10();
}

uint8_t TTzFileDataSet::TagCount()
{
    return SelectThisArea("TagCount") ? Tzndx::TagCount() : 0;
}

std::string TTzFileDataSet::Mdx()
{
    return SelectThisArea("Mdx") ? Tzndx::Mdx() : std::string();
}

void TTzFileDataSet::IndexInfo(StringLists::TStrings& lines)
{
    if (SelectThisArea("IndexInfo"))
        Tzndx::CurrentIndexInfo(lines);
}

void TTzFileDataSet::SetOrderTo(uint8_t tagNo)
{
    if (!SelectThisArea("SetOrderTo"))
        return;
    // The area is moved to the record on display before the order changes, so that the new order
    // starts from it. Afterwards the buffers are read again, because other records are now its
    // neighbours.
    TzUpdateCursorPos();
    Tzndx::Set_Order_To(tagNo);
    SyncControls();
}

bool TTzFileDataSet::SetOrderToTag(Tzcommon::String10& tagName)
{
    if (!SelectThisArea("SetOrderToTag"))
        return false;
    TzUpdateCursorPos();
    const bool done = Tzndx::SetOrderToTag(tagName.view());
    SyncControls();
    return done;
}

bool TTzFileDataSet::SetIndexTo(const std::string& indexFileName)
{
    if (!SelectThisArea("SetIndexTo"))
        return false;
    TzUpdateCursorPos();
    const bool done = Tzndx::SetIndexTo(indexFileName);
    SyncControls();
    return done;
}

void TTzFileDataSet::CloseIndexes()
{
    if (SelectThisArea("CloseIndexes"))
        Tzndx::CloseIndexes();
}

void TTzFileDataSet::Reindex()
{
    if (!SelectThisArea("Reindex"))
        return;
    Tzndx::Reindex();
    SyncControls();
}

bool TTzFileDataSet::IndexOn(const std::vector<Tzndx::TTagInfo>& tags, const std::string& indexFileName)
{
    if (!SelectThisArea("IndexOn"))
        return false;
    const bool done = Tzndx::IndexOn(tags, indexFileName);
    SyncControls();
    return done;
}

bool TTzFileDataSet::IndexOnOne(const std::string& keyExpr, const std::string& indexFileName)
{
    if (!SelectThisArea("IndexOnOne"))
        return false;
    const bool done = Tzndx::IndexOnOne(keyExpr, indexFileName);
    SyncControls();
    return done;
}

// Differs from IndexOn in asking the handlers and in returning to the current record. A veto, or
// an area that cannot be selected, returns false before the after handler is reached; once the
// build has been tried, that handler runs whatever its result.
bool TTzFileDataSet::MakeIndex(const std::vector<Tzndx::TTagInfo>& tags, const std::string& indexFileName)
{
    bool canMake = true;
    if (OnBeforeMakeIndex)
        OnBeforeMakeIndex(indexFileName, canMake);
    if (!canMake || !SelectThisArea("MakeIndex"))
        return false;
    const bool done = KeepRecord([&] { return Tzndx::MakeIndex(tags, indexFileName); });
    if (OnAfterMakeIndex)
        OnAfterMakeIndex(indexFileName);
    return done;
}

int TTzFileDataSet::ValidKeyExpr(const std::string& expr)
{
    // If the area cannot be selected, the error word stands in for the parser's code.
    if (!SelectThisArea("ValidKeyExpr"))
        return Tzcommon::DBFError;
    return Tzparser::ValidKeyExpr(expr);
}

// ---- the index list and its editing grid ----------------------------------------------------------

void TTzFileDataSet::ClearIndexList()
{
    // An active table lets go of its open indexes before the list that describes them is emptied.
    if (Active())
        CloseIndexes();
    indexList_.Clear();
}

void TTzFileDataSet::UpdateIndexList()
{
    // A list that already has entries is kept: the index file is read only to fill an empty one.
    if (!Active() || indexList_.Count() != 0 || !SelectThisArea("UpdateIndexList"))
        return;
    Tzndx::IndexInfo(indexList_, IndexFileName());
}

void TTzFileDataSet::IndexListToGrid(Grids::TStringGrid& grid)
{
    if (!Active())
        return;
    UpdateIndexList();
    int row = 1;
    for (int i = 0; i < indexList_.Count(); ++i) {
        const std::string line = indexList_[i];
        if (i % 2 == 0) {
            grid.SetRowCount(grid.RowCount() + (grid.RowCount() < IndexGridRowsPerTag ? 1 : 2));
            const int32_t comma = Tzutils::PosOf(TagLineGridCommas, ",", line);
            // PosOf counts from 1, with 0 for not found, hence the step back by one.
            // "CITY,F,T,UPPER(CITY)" is split into "CITY,F,T" and "UPPER(CITY)"; without a third
            // comma the key cell stays empty.
            const std::size_t at = comma > 0 ? static_cast<std::size_t>(comma - 1) : line.size();
            grid.SetCells(IndexGridColumn, row, line.substr(0, at));
            grid.SetCells(IndexGridColumn, row + 1, at < line.size() ? line.substr(at + 1) : std::string());
            row += 2;
        } else {
            grid.SetRowCount(grid.RowCount() + 1);
            grid.SetCells(IndexGridColumn, row, line);
            row += 1;
        }
    }
}

void TTzFileDataSet::IndexGridToList(const Grids::TStringGrid& grid)
{
    indexList_.Clear();
    std::string tagLine;
    for (int r = 1; r < grid.RowCount(); ++r) {
        const std::string& cell = grid.Cells(IndexGridColumn, r);
        // Rows are told apart by position alone. The name row is held until the key row completes
        // the tag line, so a grid that ends on a name row adds nothing for it.
        switch (r % IndexGridRowsPerTag) {
        case 1: tagLine = cell; break;
        case 2: indexList_.Add(tagLine + "," + cell); break;
        default: indexList_.Add(cell); break;
        }
    }
}

// Gives for example "3,City,UPPER(CITY)". The text must hold no comma, since Str2IndexItem ends it
// at the next one; the expression may, because it takes all that is left.
std::string IndexItem2Str(const TIndexItem& item)
{
    return std::to_string(item.Number) + "," + Ucommon::TrimALL(item.Text) + "," + Ucommon::TrimALL(item.Expr.str());
}

TIndexItem Str2IndexItem(std::string_view text)
{
    TIndexItem item;
    std::string rest(text);
    // A part ends at the first comma, when that comma is not the first character.
    auto takePart = [&rest](std::string& part) {
        const std::size_t comma = rest.find(',');
        if (comma == std::string::npos || comma == 0)
            return false;
        part = rest.substr(0, comma);
        rest.erase(0, comma + 1);
        return true;
    };
    std::string number;
    if (takePart(number)) {
        const int value = Strings::StrToInt(Ucommon::TrimALL(number));
        // Tested before the cast, which would otherwise turn 256 into 0 without notice.
        if (value < 0 || value > UINT8_MAX)
            throw Exceptions::EConvertError("'" + Ucommon::TrimALL(number) + "' is not a valid index number (0 to 255)");
        item.Number = static_cast<uint8_t>(value);
        takePart(item.Text);
    }
    // Whatever was not taken as a part becomes the expression. A text without commas is therefore
    // all expression, and the number and text keep their defaults.
    item.Expr = Strings::ShortString<MaxIndexItemExpr>(Cut(rest, MaxIndexItemExpr));
    return item;
}

// ---- memo text ------------------------------------------------------------------------------------

void TTzFileDataSet::ReadMemo(int32_t reference, StringLists::TStrings& lines, bool oem)
{
    // Cleared before anything can fail, so the caller never keeps the lines of an earlier memo.
    // Reference 0 is an empty memo and not an error, while an unreadable memo throws.
    lines.Clear();
    if (reference == 0)
        return;
    Memo::TMemoFile* memo = Memo::SelectedMemoFile("ReadMemo");
    std::vector<std::string> text;
    if (!memo || !Memo::MemoLinesOf(*memo, reference, text))
        RaiseMemoTextError("read the memo", FileModel::ioReadError);
    for (const std::string& line : text)
        lines.Add(oem ? Tzcommon::tzOemToAnsi(line) : line);
}

void TTzFileDataSet::GetMField(Tzcommon::String10& fieldName, StringLists::TStrings& lines)
{
    const uint8_t f = SelectSyncAndGetFNo("GetMField", fieldName, 'M');
    if (f == 0) {
        lines.Clear();
        return;
    }
    ReadMemo(TypedMemoRef(f), lines, OemTable());
}

void TTzFileDataSet::_SetMField(Tzcommon::String10& fieldName, const StringLists::TStrings& lines, bool oem)
{
    const uint8_t f = SelectSyncAndGetFNo("SetMField", fieldName, 'M');
    if (f == 0)
        return;
    std::string text;
    for (int i = 0; i < lines.Count(); ++i) {
        // The break goes between lines and not after the last one. A list with a single empty line
        // gives an empty text and so clears the field, just as an empty list does.
        if (i > 0)
            text += Dbf4::CRLF;
        text += oem ? Tzcommon::tzAnsiToOem(lines[i]) : lines[i];
    }
    int32_t reference = 0;
    if (!text.empty()) {
        Memo::TMemoFile* memo = Memo::SelectedMemoFile("SetMField");
        // The old memo stays where it is (packing reclaims it), so a failed write loses nothing.
        reference = memo ? Memo::ReplaceMemo(*memo, 0, text) : 0;
        // Thrown before the field's reference is set, so the record still names its old memo.
        if (reference == 0)
            RaiseMemoTextError("write the memo of " + fieldName.str(), FileModel::ioWriteError);
    }
    SetTypedMemoRef(f, reference);
}

void TTzFileDataSet::SetMField(Tzcommon::String10& fieldName, const StringLists::TStrings& lines)
{
    // The field is checked (and the work area put on the active record) before the record
    // buffer goes to the engine, so nothing reread overwrites the edit.
    if (SelectSyncAndGetFNo("SetMField", fieldName, 'M') == 0)
        return;
    BeginRefreshingControls();
    _SetMField(fieldName, lines, OemTable());
    EndRefreshingControls();
}

MemoFieldType TTzFileDataSet::GetMFieldType(Tzcommon::String10& fieldName)
{
    const uint8_t f = SelectSyncAndGetFNo("GetMFieldType", fieldName, 'M');
    if (f == 0)
        return mtNone;
    const int32_t ref = TypedMemoRef(f);
    return ref >= 1 ? mtMemo : ref < 0 ? mtBlob : mtNone;
}

bool TTzFileDataSet::IsMemoEmpty(Tzcommon::String10& fieldName)
{
    const uint8_t f = SelectSyncAndGetFNo("IsMemoEmpty", fieldName, 'M');
    // A field that is unknown or of another type also answers true, with the error set.
    return f == 0 || TypedMemoRef(f) == 0;
}

// ---- blobs ----------------------------------------------------------------------------------------

void TTzFileDataSet::ClearMemoField(Tzcommon::String10& fieldName)
{
    SetBlobField(fieldName, nullptr, 0);
}

int TTzFileDataSet::GetBlobField(Tzcommon::String10& fieldName, void* buffer, uint16_t size)
{
    const uint8_t f = SelectSyncAndGetFNo("GetBlobField", fieldName, 'M');
    if (f == 0)
        return 0;
    const int32_t ref = TypedMemoRef(f);
    Memo::TMemoFile* memo = Memo::SelectedMemoFile("GetBlobField");
    return memo && ref != 0 ? Memo::ReadBlob(*memo, ref, buffer, size) : 0;
}

int TTzFileDataSet::GetBlobNext(void* buffer, uint16_t size)
{
    // No field is named here: the memo file itself remembers where GetBlobField left off, so the
    // two calls must follow each other on the same table.
    if (!SelectThisArea("GetBlobNext"))
        return 0;
    Memo::TMemoFile* memo = Memo::SelectedMemoFile("GetBlobNext");
    return memo ? Memo::ReadBlobNext(*memo, buffer, size) : 0;
}

void TTzFileDataSet::SetBlobField(Tzcommon::String10& fieldName, const void* buffer, uint16_t size)
{
    const uint8_t f = SelectSyncAndGetFNo("SetBlobField", fieldName, 'M');
    if (f == 0)
        return;
    Memo::TMemoFile* memo = Memo::SelectedMemoFile("SetBlobField");
    if (!memo)
        return;
    BeginRefreshingControls();
    // With a size of 0 the result is stored even when it is 0, which is how ClearMemoField empties
    // the field. With data, 0 means that the write failed.
    const int32_t ref = Memo::WriteBlobLow(*memo, TypedMemoRef(f), buffer, size);
    // A failed write leaves the field as it was.
    if (size == 0 || ref != 0)
        SetTypedMemoRef(f, ref);
    EndRefreshingControls();
}

void TTzFileDataSet::_CreateBlobDescriptor(Tzcommon::String10& fieldName, Tzcommon::TTzStreamMode mode)
{
    const uint8_t f = SelectSyncAndGetFNo("_CreateBlobDescriptor", fieldName, 'M');
    if (f == 0)
        return;
    Memo::TMemoFile* memo = Memo::SelectedMemoFile("_CreateBlobDescriptor");
    if (!memo)
        return;
    if (mode == Tzcommon::TTzStreamMode::smRead) {
        Memo::CreateBlobDescriptor(*memo, TypedMemoRef(f), mode, 0);
        return;
    }
    // Left open on purpose: the matching _DestroyBlobDescriptor ends the refresh, so a writing
    // descriptor needs that call.
    BeginRefreshingControls();
    SetTypedMemoRef(f, Memo::CreateBlobDescriptor(*memo, TypedMemoRef(f), mode, 0));
}

void TTzFileDataSet::_DestroyBlobDescriptor()
{
    if (!SelectThisArea("_DestroyBlobDescriptor"))
        return;
    Memo::TMemoFile* memo = Memo::SelectedMemoFile("_DestroyBlobDescriptor");
    if (!memo)
        return;
    // The mode is asked before the descriptor is destroyed. A reading descriptor began no refresh,
    // so none is ended for it.
    const bool written = Memo::GetBlobDescriptorMode(*memo) != Tzcommon::TTzStreamMode::smRead;
    Memo::DestroyBlobDescriptor(*memo);
    if (written)
        EndRefreshingControls();
}

int TTzFileDataSet::BlobToFile(const std::string& fieldName, const std::string& fileName)
{
    const std::string target = FileModel::ResolvePath(Ucommon::TrimALL(fileName));
    const std::string context = " [BlobToFile(" + fieldName + "," + Ucommon::TrimALL(fileName) + ")]";
    Tzcommon::String10 name(Cut(fieldName, Utzcds::MaxFieldNameLength));
    // The field first: a wrong name leaves the file alone.
    const uint8_t f = SelectSyncAndGetFNo("BlobToFile", name, 'M');
    if (f == 0)
        return 0;
    Memo::TMemoFile* memo = Memo::SelectedMemoFile("BlobToFile");
    if (!memo)
        return 0;
    const int32_t ref = TypedMemoRef(f);
    // Written beside the target and put in its place when whole.
    FileModel::TFile out;
    if (int rc = out.CreateBeside(target); rc != 0) {
        Tzcommon::SetError(rc, context);
        return 0;
    }
    const std::string temporary = out.Name();
    int total = 0;
    // Zero means success, a positive value is an error code still to be recorded, and -1 means
    // that the engine has recorded the reason already.
    int failure = 0;
    // An empty field skips the reading, and an empty file takes the target's place.
    if (ref != 0) {
        if (Memo::CreateBlobDescriptor(*memo, ref, Tzcommon::TTzStreamMode::smRead, 0) == 0)
            failure = -1;
        std::vector<uint8_t> block(BlobBlockSize);
        while (failure == 0) {
            const int32_t n = Memo::ReadBlobStream(*memo, block.data(), static_cast<int32_t>(block.size()));
            if (n <= 0) {
                // The stream answers 0 or less both at its end and on an error, so the error word
                // tells the two apart.
                if (Tzcommon::DBFError != 0)
                    failure = -1;  // the memo unit recorded why
                break;
            }
            int64_t moved = 0;
            const int rc = out.BlockWrite(block.data(), n, &moved);
            total += static_cast<int>(moved);
            if (rc != 0 || moved != n)
                failure = FileModel::ioWriteError;
        }
        Memo::DestroyBlobDescriptor(*memo);
    }
    if (failure == 0) {
        // The data is flushed before the file takes the target's name, so that the name never
        // stands for a half-written copy.
        if (int rc = out.Flush(); rc != 0)
            failure = rc;
        else if (int rc2 = out.ReplaceFile(target); rc2 != 0)
            failure = rc2;
    }
    (void)out.Close();
    // The target was not replaced, so removing the temporary file leaves what was there before.
    // The result still counts the bytes written up to the failure.
    if (failure != 0) {
        (void)FileModel::Erase(temporary);
        if (failure > 0)
            Tzcommon::SetError(failure, context);
    }
    return total;
}

int TTzFileDataSet::FileToBlob(const std::string& fileName, const std::string& fieldName)
{
    const std::string source = FileModel::ResolvePath(Ucommon::TrimALL(fileName));
    const std::string context = " [FileToBlob(" + Ucommon::TrimALL(fileName) + "," + fieldName + ")]";
    Tzcommon::String10 name(Cut(fieldName, Utzcds::MaxFieldNameLength));
    const uint8_t f = SelectSyncAndGetFNo("FileToBlob", name, 'M');
    if (f == 0)
        return 0;
    Memo::TMemoFile* memo = Memo::SelectedMemoFile("FileToBlob");
    if (!memo)
        return 0;
    FileModel::TFile in;
    if (int rc = in.Open(source, FileReadSharedMode); rc != 0) {
        Tzcommon::SetError(rc, context);
        return 0;
    }
    BeginRefreshingControls();
    // A new memo: the old one stays whole.
    const int32_t ref = Memo::CreateBlobDescriptor(*memo, 0, Tzcommon::TTzStreamMode::smWrite, 0);
    int total = 0;
    int failure = ref == 0 ? -1 : 0;
    std::vector<uint8_t> block(BlobBlockSize);
    while (failure == 0) {
        int64_t moved = 0;
        if (int rc = in.BlockRead(block.data(), static_cast<int64_t>(block.size()), &moved); rc != 0) {
            failure = rc;
            break;
        }
        if (moved == 0)
            break;
        const int32_t n = Memo::WriteBlobStream(*memo, block.data(), static_cast<int32_t>(moved));
        total += n > 0 ? n : 0;
        // Fewer bytes stored than read is a failure even when the engine gave no reason; it is
        // then recorded as a write error.
        if (n != moved)
            failure = Tzcommon::DBFError != 0 ? -1 : FileModel::ioWriteError;
    }
    // The descriptor is closed before the error word is judged, since closing may itself fail, and
    // a reference to such a memo must not reach the record.
    if (ref != 0)
        Memo::DestroyBlobDescriptor(*memo);
    if (failure == 0 && Tzcommon::DBFError != 0)
        failure = -1;
    (void)in.Close();
    if (failure > 0)
        Tzcommon::SetError(failure, context);
    // The field's reference has not been changed, so the record keeps its old memo.
    if (failure != 0)
        return total;
    // An empty file empties the field, as a write stream without a write does.  The old memo
    // is left where it is (a copy that fails half way must not have spoilt it).
    SetTypedMemoRef(f, total > 0 ? ref : 0);
    EndRefreshingControls();
    return total;
}

double TTzFileDataSet::ActiveMemos()
{
    return SelectThisArea("ActiveMemos") ? Memo::ActiveMemos() : 0.0;
}

void TTzFileDataSet::PackMemoFile()
{
    if (!SelectThisArea("PackMemoFile"))
        return;
    KeepRecord([] { Memo::PackMemoFile(); });
    // The records now name their memos by new numbers: the buffers are read again.
    if (SelectThisArea("PackMemoFile"))
        SyncControls();
}

std::unique_ptr<Streams::TStream> TTzFileDataSet::CreateBlobStream(DB::TField* field, DB::TBlobStreamMode mode)
{
    auto* blob = dynamic_cast<DB::TBlobField*>(field);
    if (!blob)
        throw EInvalidCast("Invalid class typecast: field '" + (field ? field->FieldName() : std::string()) +
                                       "' is not a blob field");
    return std::make_unique<TTzBlobStream>(OemTable(), *blob, mode);
}

std::unique_ptr<Streams::TStream> TTzFileDataSet::CreateBlobStreamByName(Tzcommon::String10& fieldName,
                                                                         DB::TBlobStreamMode mode)
{
    // A wrong field name gives null with the error set, whereas CreateBlobStream throws for a
    // field that is not a blob.
    if (SelectSyncAndGetFNo("CreateBlobStreamByName", fieldName, 'M') == 0)
        return nullptr;
    return CreateBlobStream(FieldByName(fieldName.view()), mode);
}

// ---- table maintenance ----------------------------------------------------------------------------

void TTzFileDataSet::CommitDbf()
{
    if (SelectThisArea("CommitDbf"))
        Dbf4::CommitDbf();
}

void TTzFileDataSet::FlushDbf()
{
    if (SelectThisArea("FlushDbf"))
        Dbf4::FlushDbf();
}

Tzcommon::String10 TTzFileDataSet::LUpdate()
{
    return SelectThisArea("LUpdate") ? Dbf4::LUpdate() : Tzcommon::String10();
}

std::string TTzFileDataSet::Peek(uint8_t fieldNo, int32_t recNo)
{
    return SelectThisArea("Peek") ? Dbf4::Peek(fieldNo, recNo) : std::string();
}

void TTzFileDataSet::Poke(const std::string& value, uint8_t fieldNo, int32_t recNo)
{
    if (SelectThisArea("Poke"))
        Dbf4::Poke(value, fieldNo, recNo);
}

void TTzFileDataSet::ReplaceAllRecords()
{
    if (!SelectThisArea("ReplaceAllRecords"))
        return;
    Dbf4::ReplaceAllRecords();
    SyncControls();
}

void TTzFileDataSet::ReplaceNoUpdate()
{
    if (!SelectThisArea("ReplaceNoUpdate"))
        return;
    Dbf4::ReplaceNoUpdate();
    SyncControls();
}

void TTzFileDataSet::SetEncrypt(Tzdbflow::TCipherCallback encrypt, Tzdbflow::TCipherCallback decrypt)
{
    // An open table gets its copies before the members are filled, because the moves below leave
    // the parameters unspecified. The members serve later opens.
    if (Active() && SelectThisArea("SetEncrypt"))
        if (Dbf4::WorkAreaType* area = Dbf4::SelectedArea()) {
            area->Table.Encrypt = encrypt;
            area->Table.Decrypt = decrypt;
        }
    encrypt_ = std::move(encrypt);
    decrypt_ = std::move(decrypt);
}

// ---- text import and export -----------------------------------------------------------------------

void TTzFileDataSet::AppendFromSDF(const std::string& fileName, Dbf4::TSdfCallback callback)
{
    if (!SelectThisArea("AppendFromSDF"))
        return;
    Dbf4::AppendFromSDF(fileName, std::move(callback));
    SyncControls();
}

int TTzFileDataSet::AppendFromDelimited(const std::string& fileName)
{
    if (!SelectThisArea("AppendFromDelimited"))
        return 0;
    const int count = Dbf4::AppendFromDelimitedPrim(fileName, ShowProgress);
    SyncControls();
    return count;
}

void TTzFileDataSet::CopyToSDF(const std::string& fileName)
{
    if (!SelectThisArea("CopyToSDF"))
        return;
    // The record that KeepRecord returns to is read from the work area, so the area is put on the
    // dataset's record first.
    TzUpdateCursorPos();
    if (SelectThisArea("CopyToSDF"))
        KeepRecord([&] { Dbf4::CopyToSDF(fileName); });
}

int TTzFileDataSet::CopyToDelimited(const std::string& fileName)
{
    if (!SelectThisArea("CopyToDelimited"))
        return 0;
    return KeepRecord([&] { return Dbf4::CopyToDelimited(fileName); });
}

int TTzFileDataSet::CopyToDelimitedWithList(const std::string& fileName)
{
    if (!SelectThisArea("CopyToDelimitedWithList"))
        return 0;
    return KeepRecord([&] { return Dbf4::CopyToDelimitedWithList(fileName); });
}

void TTzFileDataSet::CopyToMerge(const std::string& fileName, Dbf4::WordProcessorType kind,
                                 Dbf4::TMergeCallback callback)
{
    if (!SelectThisArea("CopyToMerge"))
        return;
    TzUpdateCursorPos();
    // Moving the callback out is sound because KeepRecord runs the lambda once.
    if (SelectThisArea("CopyToMerge"))
        KeepRecord([&] { Dbf4::CopyToMerge(fileName, kind, std::move(callback)); });
}

// ==== TTzBlobStream ===================================================================================

namespace {
TTzFileDataSet& FileDataSetOf(DB::TBlobField& field)
{
    auto* dataSet = dynamic_cast<TTzFileDataSet*>(field.DataSet());
    if (!dataSet)
        throw EInvalidCast("Invalid class typecast: the dataset of field '" + field.FieldName() +
                                       "' is no table component");
    return *dataSet;
}
// The memo unit's routines move at most this many bytes per call.
constexpr int64_t MaxBlobPiece = INT32_MAX;
}  // namespace

TTzBlobStream::TTzBlobStream(bool oem, DB::TBlobField& field, DB::TBlobStreamMode mode)
    : field_(field), dataSet_(FileDataSetOf(field))
{
    FG_REQUIRE(dataSet_.Active());
    Memo::TMemoFile* memo = Select("CreateBlobStream");
    char* slot = dataSet_.ActiveMemoSlot(&field);
    // A field without a number or without a place in the buffer gets a reading stream with nothing
    // opened, and so no error is raised for the mode asked for.
    if (field.FieldNo() <= 0 || !slot) {
        mode_ = DB::bmRead;
        return;
    }
    if (mode != DB::bmRead) {
        // Writing changes the record buffer, which is open to changes only during an edit or an
        // insert.
        const DB::TDataSetState s = dataSet_.State();
        if (s != DB::dsEdit && s != DB::dsInsert)
            DB::DatabaseError(DB::Msg::NotEditing);
    }
    mode_ = mode;
    if (!memo)
        return;
    const int32_t ref = ReadRef(slot);
    if (mode == DB::bmRead) {
        // An empty field has no memo to open: it reads as no bytes.
        open_ = ref != 0 && Memo::CreateBlobDescriptorOem(*memo, oem, ref, Tzcommon::TTzStreamMode::smRead) != 0;
    } else {
        // The new reference goes into the buffer at once. If none could be made it is 0, and the
        // stream stays closed, so later writes store nothing.
        const int32_t fresh = Memo::CreateBlobDescriptorOem(*memo, oem, ref, Tzcommon::TTzStreamMode::smWrite);
        WriteRef(slot, fresh);
        open_ = fresh != 0;
    }
}

// Uses the dataset and the field, so both must outlive the stream. It settles what the field
// refers to, closes the descriptor and then reports a change.
TTzBlobStream::~TTzBlobStream()
{
    Memo::TMemoFile* memo = Select("DestroyBlobStream");
    if (char* slot = dataSet_.ActiveMemoSlot(&field_); slot && mode_ != DB::bmRead) {
        // A write-only stream that received no bytes empties the field. A field that was empty
        // already is not reported as changed, and a stream opened in another writing mode keeps
        // its contents.
        if (mode_ == DB::bmWrite && !modified_ && ReadRef(slot) != 0) {
            WriteRef(slot, 0);
            modified_ = true;
        }
        dataSet_.BeginRefreshingControls();
    }
    if (memo && open_)
        Memo::DestroyBlobDescriptor(*memo);
    if (modified_) {
        // The field-change event runs user code that may throw, and an exception leaving a
        // destructor would end the program.
        try {
            dataSet_.SetModified(true);
            dataSet_.DataEvent(DB::deFieldChange, reinterpret_cast<intptr_t>(&field_));
        } catch (const std::exception& e) {
            Classes::HandleException(nullptr, e);
        }
    }
}

// Run for every operation, because other code may select another area between two calls on the
// stream. Null, from a table that cannot be selected, makes the callers do nothing.
Memo::TMemoFile* TTzBlobStream::Select(std::string_view context)
{
    if (!dataSet_.SelectThisArea(context))
        return nullptr;
    return Memo::MemoFileOfArea(Dbf4::CurrentArea());
}

int64_t TTzBlobStream::Read(void* buffer, int64_t count)
{
    Memo::TMemoFile* memo = Select("ReadBlobStream");
    if (!memo || !open_ || count <= 0)
        return 0;
    // The memo unit takes a 32-bit count, so a larger request is cut to 2147483647 bytes. The
    // caller must go by the number returned.
    return Memo::ReadBlobStream(*memo, buffer, static_cast<int32_t>(std::min(count, MaxBlobPiece)));
}

int64_t TTzBlobStream::Write(const void* buffer, int64_t count)
{
    Memo::TMemoFile* memo = Select("WriteBlobStream");
    if (!memo || !open_ || count <= 0)
        return 0;
    // The memo unit converts text to OEM in place: the caller's bytes stay as they are.
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(buffer),
                              static_cast<const uint8_t*>(buffer) + std::min(count, MaxBlobPiece));
    const int32_t n = Memo::WriteBlobStream(*memo, copy.data(), static_cast<int32_t>(copy.size()));
    // Tells the destructor that the field changed; without it a write-only stream would be taken
    // as unused and the field emptied.
    if (n > 0)
        modified_ = true;
    return n;
}

int64_t TTzBlobStream::Seek(int64_t offset, Streams::TSeekOrigin origin)
{
    Memo::TMemoFile* memo = Select("SeekBlobStream");
    if (!memo || !open_)
        return 0;
    const uint16_t from = origin == Streams::TSeekOrigin::soBeginning ? 0
                          : origin == Streams::TSeekOrigin::soCurrent ? 1
                                                                      : 2;
    // An offset outside 32 bits is held at the nearest limit, because a plain cast could turn a
    // far forward seek into a backward one.
    return Memo::SeekBlobStream(*memo, static_cast<int32_t>(std::clamp<int64_t>(offset, INT32_MIN, INT32_MAX)), from);
}

void TTzBlobStream::SetSize(int64_t)
{
    throw Exceptions::EStreamError("A memo stream cannot be cut or extended (field " + field_.FieldName() + ")");
}

// ==== end of the commands =============================================================================

}  // namespace Utzfds
