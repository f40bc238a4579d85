// TTzCDataSet: the work-area dataset with the engine's xBase command set as methods.  Each
// command selects the dataset's own work area (naming itself as the error context), calls the
// engine routine of the same name on it, and brings the framework's view back in step with the
// work area: moving (GoTop, Skip, Go), filters and while-conditions (as expressions or
// callbacks), writes (AppendBlank, DeleteRec, RecallRec, Replace, Pack, Zap), queries (Count,
// Sum, LocateRec, Continue, Search, Evaluate), copies (CopyTo, CopyStruTo, AppendFrom), field
// access by name with typed getters and setters, and a record push and pop.
//
// The table component (Utzfds) derives from it and supplies the file opening and the locked
// writes.  Engine failures follow the engine's error policy.  User-interface thread only; not
// re-entrant.  Callbacks (filter, while, copy) run inside engine loops and must not move the
// dataset; they may read its fields.
//
// Decisions: docs/engine.md, section "Table commands and the table component".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/dataset/Ucommon.h"
#include "engine/storage/Tzcommon.h"
#include "framework/runtime/text/Variants.h"

namespace Utzcds {

// Called after every scroll and cancel, so that dependent tables can follow.
using TTzRelateCallBack = std::function<void()>;
// A filter or while-condition: true admits the record the dataset's fields show.
using TTzConditionCallBack = std::function<bool()>;
// Asked before each record of CopyTo: true copies it and goes on.
using TTzCopyCallBack = std::function<bool()>;

// Field names of the typed getters and setters count up to this many characters.
constexpr std::size_t MaxFieldNameLength = 10;

class TTzCDataSet : public Ucommon::TTzDataSet {
public:
    TTzCDataSet() = default;

    // Refuses editing (no locked write runs); a table component opens the file read-only.
    bool ReadOnly = false;

    // ---- moving
    // The framework's First and Last: the first (last) record the filter admits.
    void GoTop();
    void GoBottom();
    // 0 reads the current record again from the file; otherwise the framework's MoveBy.
    void Skip(int n);
    // Goes to a record number (an invalid one: the engine's error).
    void Go(int n);
    bool dBOF() const { return Bof(); }
    bool dEOF() const { return Eof(); }
    int RecCount();

    // ---- filters and while-conditions
    // Installs the expression as the work area's filter (empty: none); the dataset stays on
    // its record when that passes, else goes to the last record the filter admits.
    void SetFilterTo(const std::string& expr);
    void SetFilterToCB(TTzConditionCallBack callback);
    void SetWhileTo(const std::string& expr);
    void SetWhileToCB(TTzConditionCallBack callback);
    bool IsFilterOn();
    bool IsWhileOn();
    // The records that the while-condition, the filter and the deleted switch admit; the
    // dataset's position and buffers are not touched.
    int GetFilteredCount();

    // ---- writes (the engine's own, without the locked writes of a table component)
    void AppendBlank();
    // Appends the typed record as it stands (see AssignUserPointer).
    void AppendRec();
    void DeleteRec();
    void RecallRec();
    void Replace();
    void ReplaceRec() { Replace(); }
    // Removes the records marked deleted; true when done.
    bool Pack();
    // Removes every record; true when done.
    bool Zap();
    // Shows blank fields on the current record in edit state.
    void ClearRecord();

    // ---- queries
    // FieldSpec: a field name, optionally " NOCASE", " EXACT" or " CONTAINED" (the engine's).
    void LocateRec(const std::string& fieldSpec, const Variants::Variant& value);
    void Continue();
    void Search(const std::string& text, uint8_t& fieldNo, bool fromTop);
    // The number of records whose field matches; the dataset stays where it was.
    int Count(const std::string& fieldSpec, const Variants::Variant& value);
    double Sum(const std::string& fieldSpec);
    // The expression's value on the current record as text ("" when it does not compile).
    std::string Evaluate(const std::string& expr);
    // 0 when expr is a valid logical expression, else the compiler's code.
    int ValidLogicalExpr(const std::string& expr);
    // Installs (or, with an empty one, removes) the relation callback and runs it.
    void SetRelationTo(TTzRelateCallBack callback);

    // ---- copies
    void CopyStruTo(const std::string& fileName);
    // Copies the records into a new table: all of them, or with a routine from the current
    // record while the routine (reading the dataset's fields) says so.
    void CopyTo(const std::string& fileName, TTzCopyCallBack routine = nullptr);
    void AppendFrom(const std::string& fileName);
    void AppendFromDelimited(const std::string& fileName);

    // ---- the engine's view of the table and the current record
    bool Deleted();
    Tzcommon::TAliasStr Alias();
    Tzcommon::String10 Field(uint8_t n);
    void* FieldAddress(uint8_t n);
    uint8_t FieldDec(uint8_t n);
    uint8_t FieldLen(uint8_t n);
    char FieldType(uint8_t n);
    uint8_t FieldNo(std::string_view name);
    int RecSize();
    std::string SField(uint8_t n);
    // Points p at the work area's typed record.  A size other than the typed record's sets
    // error 266 and leaves p as it was.
    void AssignUserPointer(void*& p, uint16_t size);
    void PushRecord() { PushState(); }
    void PopRecord() { PopState(); }
    int PushedRecordCount() const { return PushedStateCount(); }
    // On: the work area follows the dataset's active record at every scroll.
    void SetAlwaysSyncBuffers(bool value);
    bool AlwaysSyncBuffers() const { return alwaysSyncBuffers_; }

    // ---- typed field access by name (names cut to 10 characters; an unknown name raises
    // the framework's field-not-found error)
    // Numbers right-aligned and character fields left-aligned in the field's width, logicals
    // "T" or "F", a blank date as the current style's blank date, memos as their text.
    std::string GetField(std::string_view name);
    std::string GetCField(std::string_view name) { return GetField(name); }
    Tzcommon::String10 GetDField(std::string_view name);
    bool GetLField(std::string_view name);
    int GetLongField(std::string_view name);
    double GetRealField(std::string_view name);
    // Put a browsing dataset into edit state and store the value; the caller posts or cancels.
    void SetCField(std::string_view name, const std::string& value);
    void SetDField(std::string_view name, const Tzcommon::String10& value);
    void SetLField(std::string_view name, bool value);
    void SetLongField(std::string_view name, int value);
    void SetRealField(std::string_view name, double value);

protected:
    bool GetCanModify() const override { return !ReadOnly; }
    void DoAfterCancel() override;
    void DoAfterScroll() override;
    void DoSyncDbfs() override;
    void CloseDbfRunTime() override;

    // Puts the work area on the dataset's active record, unless always-sync keeps it there.
    void TzUpdateCursorPos();
    // The framework's Last when the work area is at end of file, else SyncControls.
    void LastOrSyncControls();
    // Back to a remembered record number; the framework's Last when it is no longer valid.
    void RestorePosition(int32_t recNo);

private:
    DB::TField* FieldByShortName(std::string_view name) const;
    void EditForSetter();
    // Runs a user callback with the active buffer showing the record the engine is testing.
    bool AskWithEngineRecord(const std::function<bool()>& callback);
    bool DoOnFilterCB();
    bool DoOnWhileCB();
    bool CopyToCallback();

    TTzRelateCallBack relation_;
    TTzConditionCallBack whileCallback_;
    TTzConditionCallBack filterCallback_;
    bool alwaysSyncBuffers_ = false;
    TTzCopyCallBack copyCallback_;
};

}  // namespace Utzcds
