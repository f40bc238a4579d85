#include "engine/dataset/Utzfds.h"

#include <memory>
#include <vector>

#include "engine/dataset/Tzmsg.h"
#include "engine/index/Tzndx.h"
#include "engine/storage/Dbf4.h"
#include "engine/storage/Tzcommon.h"
#include "engine/storage/Tzutils.h"
#include "framework/runtime/FileModel.h"
#include "framework/runtime/Strings.h"

namespace Utzfds {

using namespace DB;
using Ucommon::tzFmtLoadStr;
using Ucommon::TzWarningFmt;

Tzmsg::TTzProgress100* IndexProgressForm = nullptr;

namespace {

// Errors of opening an index file that a rebuild mends.
constexpr uint16_t ecIndexFileNotFound = 2;
constexpr uint16_t ecCorruptedIndex = 222;
constexpr uint16_t ecIndexVersionMismatch = 223;
constexpr std::size_t MaxTypeText = 50;
inline constexpr const char* IndexExtension = "MDX";
inline constexpr const char* IndexingCaption = "Indexing ";
// A tag line "NAME,D,U,KEY": the flags and the key stand this far after the first comma.
constexpr std::size_t DescendingFlagOffset = 1;
constexpr std::size_t UniqueFlagOffset = 3;
constexpr std::size_t KeyExprOffset = 5;

bool IndexErrorMendedByRebuild(uint16_t code)
{
    return code == ecIndexFileNotFound || code == ecCorruptedIndex || code == ecIndexVersionMismatch;
}

std::string Cut(std::string_view s, std::size_t n)
{
    return std::string(s.substr(0, n));
}

// The two lists of tags are equal line by line without regard to case.
bool SameTagLists(const StringLists::TStrings& a, const StringLists::TStrings& b)
{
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
        const std::string line = list[2 * t];
        Tzndx::TTagInfo& info = tags[static_cast<std::size_t>(t)];
        const std::size_t comma = line.find(',');
        const std::string name = comma == std::string::npos ? line : line.substr(0, comma);
        info.TagName = Strings::ShortString<MaxTagNameLength>(Cut(name, MaxTagNameLength));
        if (comma != std::string::npos) {
            auto flag = [&](std::size_t offset) {
                return comma + offset < line.size() && line[comma + offset] == 'T';
            };
            info.Descending = flag(DescendingFlagOffset);
            info.Unique = flag(UniqueFlagOffset);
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
    TIndexProgress(bool show, const std::string& indexName)
    {
        if (!show)
            return;
        form_ = std::make_unique<Tzmsg::TTzProgress100>(nullptr, IndexingCaption + indexName + "...");
        IndexProgressForm = form_.get();
        Tzndx::SetIndexProgressTo([] { if (IndexProgressForm) IndexProgressForm->DoProgress(); }, IndexProgressSteps);
    }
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

struct TLockedWriteInfo {
    const char* Context;
    const char* Word;   // in the warning and the exception
    const char* Doing;  // in the exception
};

}  // namespace

// ---- life cycle ----------------------------------------------------------------------------------

TTzFileDataSet::TTzFileDataSet() = default;

TTzFileDataSet::TTzFileDataSet(const std::string& openSpec)
{
    std::string spec = openSpec;
    exclusive_ = Tzutils::StripClause(" EXCLUSIVE", spec);
    SetDbfFileName(spec);
    Open();
}

TTzFileDataSet::~TTzFileDataSet()
{
    try {
        Close();
    } catch (...) {
        // A failing close must not escape a destructor; the engine's error word keeps it.
    }
}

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
    if (CreateIfNotFound && !FileModel::FileExists(FileModel::ResolvePath(fileName)))
        if (!CreateTheDatabase())
            TzWarningFmt(Ucommon::_WCouldNotCreate, {DbfFileName()});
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
    Tzcommon::TSwitchRestorer<uint16_t> fileMode(Tzcommon::FileModeOverride, mode);
    {
        Tzcommon::TSwitchRestorer<bool> recount(Tzdbflow::AutoFixRecCount, AutoFixRecCount);
        if (!encrypt_ && !decrypt_)
            Dbf4::Use(spec);
        else
            Dbf4::UseEncrypted(spec, nullptr, 0, encrypt_, decrypt_);
    }
    if (Tzcommon::DBFError != 0)
        return false;
    return OpenIndexes();
}

bool TTzFileDataSet::SemaphoreInUseToday()
{
    const std::string name = Tzndx::SemaphoreFilename();
    if (name.empty())
        return false;
    if (FileModel::FileExists(name) && !Tzutils::TodaysFile(name))
        Tzutils::EraseFile(name);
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
    const bool lowerExt = ext.str() != Strings::UpperCaseAscii(ext.str());
    const std::string wanted =
        Tzcommon::ReplaceExt(DbfFileName(), lowerExt ? Strings::LowerCaseAscii(IndexExtension) : IndexExtension).str();
    return FileModel::ResolvePath(wanted);
}

bool TTzFileDataSet::OpenIndexes()
{
    TCreateIndexType policy = CreateIndex;
    bool hasIndex;
    if (NumberOfIndexes() >= 1) {
        hasIndex = true;
        // The header of a read-only table is never written: its mark stays as it is.
        if (!ReadOnly)
            Dbf4::SetProductionIndex(true);
    } else {
        hasIndex = Dbf4::HasProductionIndex();
        policy = ciNever;
    }
    if (!hasIndex)
        return true;
    const std::string indexName = IndexFileName();
    if (policy == ciNever) {
        Tzndx::SetIndexTo(indexName);
        return true;
    }
    {
        Tzcommon::TAutoHaltOff probing;
        if (FileModel::FileExists(indexName)) {
            if ((policy == ciAlways || policy == ciVerifyHeader) && SemaphoreInUseToday())
                policy = ciNotFound;
            Tzcommon::DBFError = 0;
        } else {
            policy = ciAlways;
        }
        if (policy == ciVerifyHeader) {
            StringLists::TStringList present;
            Tzndx::IndexInfo(present, indexName);
            policy = SameTagLists(present, indexList_) ? ciNotFound : ciAlways;
        }
        if (policy == ciNotFound) {
            Tzndx::SetIndexTo(indexName);
            if (IndexErrorMendedByRebuild(Tzcommon::DBFError)) {
                policy = ciAlways;
                Tzcommon::DBFError = 0;
            }
        }
    }
    if (policy == ciAlways)
        BuildIndex(indexName);
    return true;
}

void TTzFileDataSet::BuildIndex(const std::string& indexName)
{
    std::vector<Tzndx::TTagInfo> tags = TagArray(indexList_, NumberOfIndexes());
    bool canMake = true;
    if (OnBeforeMakeIndex)
        OnBeforeMakeIndex(indexName, canMake);
    if (!canMake) {
        if (!ReadOnly)
            Dbf4::SetProductionIndex(false);
        return;
    }
    {
        TIndexProgress progress(ShowProgress, indexName);
        Tzndx::MakeIndex(tags, indexName);
    }
    if (OnAfterMakeIndex)
        OnAfterMakeIndex(indexName);
    if (Tzcommon::DBFError == 0)
        Tzndx::SetIndexTo(indexName);
}

bool TTzFileDataSet::IsSequenced() const
{
    auto& self = const_cast<TTzFileDataSet&>(*this);
    if (!self.SelectThisArea("IsSequenced"))
        return false;
    return !Filtered() && !Dbf4::IsIndexOpen();
}

// ---- key searches --------------------------------------------------------------------------------

bool TTzFileDataSet::KeySearch(std::string_view key, TKeySearch kind)
{
    static constexpr const char* contexts[] = {"Find", "FindExact", "FindNear"};
    const std::string k = Cut(key, MaxKeyLength);
    if (!SelectThisArea(contexts[static_cast<int>(kind)]))
        return false;
    bool wasExact = false;
    if (kind == TKeySearch::FindExact)
        wasExact = Tzndx::SetExactOn();
    try {
        if (kind == TKeySearch::FindNear)
            Tzndx::FindNear(k);
        else
            Tzndx::Find(k);
    } catch (...) {
        if (kind == TKeySearch::FindExact && !wasExact)
            Tzndx::SetExactOff();
        throw;
    }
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
    for (int i = 0; i + 1 < lines.Count(); i += 2) {
        const std::string line = Strings::UpperCaseAscii(lines[i]);
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos || Tzcommon::Trim(line.substr(0, comma)) != tag)
            continue;
        // A FOR condition leaves records out of the tag: only the whole table will do.
        if (!Tzcommon::Trim(lines[i + 1]).empty() || comma + KeyExprOffset > line.size())
            return false;
        std::string key;
        for (char c : line.substr(comma + KeyExprOffset))
            if (c != ' ')
                key += c;
        return caseInsensitive ? key == "UPPER(" + name + ")" : key == name;
    }
    return false;
}

bool TTzFileDataSet::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options)
{
    if (!SelectThisArea("Locate"))
        return false;
    const std::string field = Tzcommon::Trim(keyFields);
    const bool oneValue = !keyValues.IsArray() && !keyValues.IsNull();
    const bool caseInsensitive = (options & loCaseInsensitive) != 0;
    if (!Dbf4::IsIndexOpen() || field.find(';') != std::string::npos || !oneValue ||
        !ActiveKeyIsField(field, caseInsensitive))
        return Utzcds::TTzCDataSet::Locate(keyFields, keyValues, options);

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
    if (wasExact)
        Tzndx::SetExactOn();
    else
        Tzndx::SetExactOff();
    if (!found) {
        Dbf4::SafeGo(home);
        return false;
    }
    SyncControls();
    return true;
}

// ---- field checks --------------------------------------------------------------------------------

uint8_t TTzFileDataSet::SelectSyncAndGetFNo(std::string_view context, Tzcommon::String10& fieldName, char fieldType)
{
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
    TzUpdateCursorPos();
    if (!SelectThisArea(context))
        return 0;
    const char type = Dbf4::FieldType(f);
    const bool numeric = type == 'N' || type == 'F';
    const int dec = Dbf4::FieldDec(f);
    const char* expected = nullptr;
    bool mismatch = false;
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
    if (!CanModify())
        return;
    // A closed dataset (also one a handler closed) writes nothing, and says so.
    auto selectOrThrow = [&] {
        if (!SelectThisArea(info.Context))
            throw Tzprimds::EDatasetError(Tzprimds::DatasetErrorPrefix + Tzcommon::TzLastErrorMessage());
    };
    selectOrThrow();
    for (;;) {
        const bool locked = kind == TLockedWrite::Append ? Dbf4::ALock() : Dbf4::RLock();
        if (locked)
            break;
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
        bool refreshed = false;
        ~TUnlock()
        {
            if (!refreshed)
                Dbf4::Unlock();
        }
    } unlock;
    switch (kind) {
    case TLockedWrite::Append: Dbf4::Append(); break;
    case TLockedWrite::Delete: Dbf4::DeleteRec(); break;
    case TLockedWrite::Restore: Dbf4::RecallRec(); break;
    case TLockedWrite::Replace: Dbf4::Replace(); break;
    }
    // A write the engine refused is not reported as done (the error word keeps the reason).
    if (Tzcommon::DBFError != 0)
        throw Tzprimds::EDatasetError(Tzprimds::DatasetErrorPrefix + Tzcommon::TzLastErrorMessage());
    if (kind != TLockedWrite::Restore)
        unlock.refreshed = Dbf4::SpecialRefresh();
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

}  // namespace Utzfds
