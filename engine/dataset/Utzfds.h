// TTzFileDataSet: the dataset that opens one table file with its production index in a work
// area and offers it to data-aware controls; TTzDbf is the component a window places.  On top
// of the command dataset it adds: creating a missing table from DbfFields, the open string
// (EXCLUSIVE, ALIAS of the component's Name), the read-only open, the index list and the
// policy that opens, verifies or rebuilds the index file at open (with a progress window and
// two events around a build), the key searches Find, FindExact and FindNear, a Locate that
// uses the active index where it can answer, and record writes that take their lock first and
// ask the application (an event) what to do when the lock is refused.
//
// A refused lock that is not retried fails the write with ELockFailed, so Post raises and the
// record stays in edit or insert state.  A ReadOnly table is opened for reading and its file
// is never written, its header included.  User-interface thread only; not re-entrant.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/dataset/Tzprimds.h"
#include "engine/dataset/Utzcds.h"
#include "engine/storage/Tzdbflow.h"
#include "framework/runtime/StringLists.h"

namespace Tzmsg {
class TTzProgress100;
}

namespace Utzfds {

// What the open does with the production index file.
enum TCreateIndexType : uint8_t {
    ciNotFound,      // open it; build it when it is missing or damaged
    ciAlways,        // build it at every open (unless another program uses it today)
    ciVerifyHeader,  // build it when its tags differ from IndexList, else open it
    ciNever          // open it as it is
};

// Name is the index file; CanMake arrives true, false skips the build.
using TBeforeMakeIndexEvent = std::function<void(const std::string& Name, bool& CanMake)>;
using TAfterMakeIndexEvent = std::function<void(const std::string& Name)>;
// Sender is the dataset; Retry arrives false, true makes the whole locked write again.
using TTzLockFailedEvent = std::function<void(DB::TDataSet& Sender, bool& Retry)>;

// Searches take at most this many characters of their key.
constexpr std::size_t MaxKeyLength = 100;
// IndexList: tag name and expressions are cut to these.
constexpr std::size_t MaxTagNameLength = 10;
constexpr std::size_t MaxTagExprLength = 220;
constexpr uint16_t IndexProgressSteps = 100;

// A write given up because its lock was refused (and not retried).
class ELockFailed : public Tzprimds::EDatasetError {
public:
    using Tzprimds::EDatasetError::EDatasetError;
};

// The progress window while OpenIndexes builds an index; nullptr otherwise.
extern Tzmsg::TTzProgress100* IndexProgressForm;

class TTzFileDataSet : public Utzcds::TTzCDataSet {
public:
    TTzFileDataSet();
    // Opens at once: openSpec is a file name, optionally with the clause " EXCLUSIVE".
    explicit TTzFileDataSet(const std::string& openSpec);
    ~TTzFileDataSet() override;

    // ---- open settings (they take effect at the next open)
    TCreateIndexType CreateIndex = ciNotFound;
    bool CreateIfNotFound = true;
    // Recount the records from the file size at open.
    bool AutoFixRecCount = false;
    // Two lines per tag: "NAME,D,U,KEY" (D and U: "T" for descending, unique) and the FOR
    // expression or an empty line.
    StringLists::TStringList& IndexList() { return indexList_; }
    const StringLists::TStringList& IndexList() const { return indexList_; }
    bool Exclusive() const { return exclusive_; }
    // Reopens an active dataset in the new mode.
    void SetExclusive(bool value);

    TBeforeMakeIndexEvent OnBeforeMakeIndex;
    TAfterMakeIndexEvent OnAfterMakeIndex;
    TTzLockFailedEvent OnALockFailedOnInsert;
    TTzLockFailedEvent OnRLockFailedOnDelete;
    TTzLockFailedEvent OnRLockFailedOnPost;
    TTzLockFailedEvent OnRLockFailedOnRestore;

    // The IndexList line count divided by 2.
    int NumberOfIndexes() const { return indexList_.Count() / 2; }
    // Opens, verifies or builds the production index as CreateIndex says.  Always true.
    // REQUIRES: the table is open in the selected area.
    bool OpenIndexes();

    // ---- key searches in the active index (keys cut to 100 characters); the dataset stands
    // on the found record, or on its last record when the search ended at end of file.
    // REQUIRES (engine error otherwise): an active index.
    // With the engine's current exact setting.
    bool Find(std::string_view key);
    // The whole key must match.
    bool FindExact(std::string_view key);
    // The first key at or after the given one (a prefix finds the first key it begins).
    bool FindNear(std::string_view key);

    // Through the active index when its key is the one named field (or UPPER of that
    // character field, for a case-insensitive search); otherwise by reading the records.
    bool Locate(const std::string& keyFields, const DB::Variant& keyValues, DB::TLocateOptions options) override;

    // Record numbers are positions only without filter and index.
    bool IsSequenced() const override;

    // The number of a field of the expected type ("C", "D", "L", "M", "N" without decimals,
    // "R" with decimals, any other letter: any type); 0 after recording error 220.
    uint8_t SelectSyncAndGetFNo(std::string_view context, Tzcommon::String10& fieldName, char fieldType);

protected:
    bool OpenDbfRunTime(const std::string& fileName) override;
    // The locked writes of the work-area operations.  Nothing at all on a ReadOnly dataset;
    // a refused lock that is not retried throws ELockFailed.
    void s_AppendWithLock() override;
    void s_DeleteWithLock() override;
    void s_RestoreWithLock() override;
    void s_ReplaceWithLock() override;
    // Whether the table may be opened for real; always at run time.
    virtual bool IsTableAlive() { return true; }

    // The table's cipher callbacks (set with SetEncrypt); none by default.
    Tzdbflow::TCipherCallback encrypt_ = nullptr;
    Tzdbflow::TCipherCallback decrypt_ = nullptr;

private:
    enum class TLockedWrite { Append, Delete, Restore, Replace };
    enum class TKeySearch { Find, FindExact, FindNear };
    void LockedWrite(TLockedWrite kind);
    bool KeySearch(std::string_view key, TKeySearch kind);
    // Whether the active tag's key is the named field (or UPPER of it when caseInsensitive).
    bool ActiveKeyIsField(const std::string& field, bool caseInsensitive);
    bool SemaphoreInUseToday();
    // The production index beside the table, as spelled on disk when it exists.
    std::string IndexFileName() const;
    void BuildIndex(const std::string& indexName);

    StringLists::TStringList indexList_;
    bool exclusive_ = false;
};

// The component a window places: the file dataset with its properties published.
class TTzDbf : public TTzFileDataSet {
public:
    using TTzFileDataSet::TTzFileDataSet;
};

}  // namespace Utzfds
