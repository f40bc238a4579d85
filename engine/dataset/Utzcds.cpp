/*
 * Runs the engine's work-area commands as dataset methods and keeps two positions in step: the
 * engine's current record and the dataset's active one. Engine commands start with SelectThisArea,
 * and give up or return a neutral value if it fails. Where the active record matters,
 * TzUpdateCursorPos puts the engine on it first; after the command, SyncControls or Last brings
 * the dataset to where the engine stands. Conditions are kept as members, and the engine reaches
 * them through lambdas that capture this object. The typed getters and setters work through the
 * dataset's field objects instead, and setters open an edit when none is under way.
 */
#include "engine/dataset/Utzcds.h"

#include "engine/index/Tzparser.h"
#include "engine/storage/Dbf4.h"

namespace Utzcds {

using namespace DB;

namespace {

// Insert and set-key count as editing, so a setter called during an insert carries on with it
// instead of calling Edit.
bool Editing(TDataSetState s)
{
    return s == dsEdit || s == dsInsert || s == dsSetKey;
}

// A name over the limit is matched by its first MaxFieldNameLength characters; a shorter or empty
// one passes whole. The result views the caller's text and must not outlive it.
std::string_view ShortName(std::string_view name)
{
    return name.substr(0, MaxFieldNameLength);
}

// Sets a switch for the length of a call, also when an exception passes.
class TFlagScope {
public:
    explicit TFlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    // The flag ends as false, whatever it held before the scope.
    ~TFlagScope() { flag_ = false; }
    // A copy would clear the flag when it died, while the first scope was still running.
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& flag_;
};

}  // namespace

// ---- keeping in step ---------------------------------------------------------------------------

void TTzCDataSet::TzUpdateCursorPos()
{
    // With alwaysSyncBuffers_ set, DoSyncDbfs already runs the base sync after each scroll and
    // cancel, so nothing is left to catch up on here.
    if (alwaysSyncBuffers_ || !Active() || IsEmpty())
        return;
    // Engine commands move the work area behind the framework's back; in browse state the
    // work area is put back on the active record whatever the framework believes.
    if (State() == dsBrowse)
        CursorPosChanged();
    UpdateCursorPos();
}

// At end of file the engine has no record for the dataset to follow, so the dataset goes to its
// last one.
void TTzCDataSet::LastOrSyncControls()
{
    if (Dbf4::dEOF())
        Last();
    else
        SyncControls();
}

// Puts the engine back after a scan. The area is selected again because the scan may have run
// callbacks that selected another. The dataset itself moves only when the record can't be reached.
void TTzCDataSet::RestorePosition(int32_t recNo)
{
    if (!SelectThisArea("Restore"))
        return;
    if (!Dbf4::SafeGo(recNo))
        Last();
}

// The relation callback runs whether or not the base sync is switched on, and after it when it is.
void TTzCDataSet::DoSyncDbfs()
{
    if (alwaysSyncBuffers_)
        TTzDataSet::DoSyncDbfs();
    if (relation_)
        relation_();
}

void TTzCDataSet::DoAfterCancel()
{
    DoSyncDbfs();
    TTzDataSet::DoAfterCancel();
}

// The sync comes before the inherited handler, so the relation callback has already run by the
// time that handler starts.
void TTzCDataSet::DoAfterScroll()
{
    DoSyncDbfs();
    TTzDataSet::DoAfterScroll();
}

// copyCallback_ isn't dropped here because CopyTo clears it itself, on success and on an
// exception.
void TTzCDataSet::CloseDbfRunTime()
{
    relation_ = nullptr;
    whileCallback_ = nullptr;
    filterCallback_ = nullptr;
}

// Switching on lines the work area up at once instead of at the next scroll; switching off changes
// only the flag.
void TTzCDataSet::SetAlwaysSyncBuffers(bool value)
{
    alwaysSyncBuffers_ = value;
    if (value && Active())
        UpdateCursorPos();
}

// ---- moving ------------------------------------------------------------------------------------

void TTzCDataSet::GoTop()
{
    First();
}

void TTzCDataSet::GoBottom()
{
    Last();
}

void TTzCDataSet::Skip(int n)
{
    // A real move goes through the dataset's own MoveBy. Only Skip(0) is passed to the engine, and
    // the controls then follow it.
    if (n != 0) {
        MoveBy(n);
        return;
    }
    if (!SelectThisArea("Skip"))
        return;
    Dbf4::Skip(0);
    SyncControls();
}

void TTzCDataSet::Go(int n)
{
    if (!SelectThisArea("Go"))
        return;
    Dbf4::Go(n);
    SyncControls();
}

int TTzCDataSet::RecCount()
{
    return TziGetRecordCount();
}

// ---- filters and while-conditions --------------------------------------------------------------

bool TTzCDataSet::AskWithEngineRecord(const std::function<bool()>& callback)
{
    // With no callback the record passes, so a cleared condition that is still asked excludes
    // nothing.
    if (!callback)
        return true;
    SyncBuffers();
    bool answer;
    try {
        answer = callback();
    } catch (...) {
        // SyncBuffersX must follow SyncBuffers on every way out, so a throwing callback gets it
        // too before the exception goes on.
        SyncBuffersX();
        throw;
    }
    SyncBuffersX();
    return answer;
}

bool TTzCDataSet::DoOnFilterCB()
{
    return AskWithEngineRecord(filterCallback_);
}

bool TTzCDataSet::DoOnWhileCB()
{
    return AskWithEngineRecord(whileCallback_);
}

bool TTzCDataSet::CopyToCallback()
{
    return AskWithEngineRecord(copyCallback_);
}

void TTzCDataSet::SetFilterTo(const std::string& expr)
{
    if (!SelectThisArea("SetFilterTo"))
        return;
    TzUpdateCursorPos();
    Dbf4::Set_Filter_To(expr);
    // A refused expression leaves its error (the policy has run) and the dataset as it was.
    if (Tzcommon::DBFError != 0)
        return;
    // The dataset takes over the filter only once the engine has accepted it. An empty expression
    // switches Filtered off.
    SetFiltered(!expr.empty());
    SetFilterText(expr);
    // The current record may fail the new filter; the dataset then goes to the last record instead
    // of staying on one that is filtered out.
    if (Dbf4::RecordInFilterRange())
        SyncControls();
    else
        Last();
}

void TTzCDataSet::SetFilterToCB(TTzConditionCallBack callback)
{
    if (!SelectThisArea("SetFilterToCB"))
        return;
    TzUpdateCursorPos();
    // Stored before the engine is told, because the lambda reads the member through this object
    // and the range check below may already call it.
    filterCallback_ = std::move(callback);
    if (filterCallback_)
        Dbf4::Set_Filter_ToCB([this] { return DoOnFilterCB(); });
    else
        Dbf4::Set_Filter_ToCB(nullptr);
    SetFiltered(static_cast<bool>(filterCallback_));
    if (Dbf4::RecordInFilterRange())
        SyncControls();
    else
        Last();
}

void TTzCDataSet::SetWhileTo(const std::string& expr)
{
    if (!SelectThisArea("SetWhileTo"))
        return;
    TzUpdateCursorPos();
    Dbf4::Set_While_To(expr);
    // A record outside the new while range can't stay current, so the engine goes to the bottom of
    // the range before the dataset follows.
    if (!Dbf4::RecordInWhileRange())
        Dbf4::GoBottomWhile();
    SyncControls();
}

void TTzCDataSet::SetWhileToCB(TTzConditionCallBack callback)
{
    if (!SelectThisArea("SetWhileToCB"))
        return;
    TzUpdateCursorPos();
    whileCallback_ = std::move(callback);
    if (whileCallback_)
        Dbf4::Set_While_ToCB([this] { return DoOnWhileCB(); });
    else
        Dbf4::Set_While_ToCB(nullptr);
    // This check may already call the new condition, so whileCallback_ has to be set by now.
    if (!Dbf4::RecordInWhileRange())
        Dbf4::GoBottomWhile();
    SyncControls();
}

bool TTzCDataSet::IsFilterOn()
{
    return SelectThisArea("IsFilterOn") && Dbf4::IsFilterOn();
}

bool TTzCDataSet::IsWhileOn()
{
    return SelectThisArea("IsWhileOn") && Dbf4::IsWhileOn();
}

// Counts by walking the engine from the top of the while range to end of file. With three matching
// records it counts 3 and the third Skip ends the loop; with none it returns 0. The dataset
// doesn't move, so only the engine's record is put back.
int TTzCDataSet::GetFilteredCount()
{
    if (!SelectThisArea("GetFilteredCount"))
        return 0;
    const int32_t remembered = Dbf4::RecNo();
    int count = 0;
    try {
        Dbf4::GoTopWhile();
        // The error test ends the walk when a move fails, since end of file might then never be
        // reached.
        while (!Dbf4::dEOF() && Tzcommon::DBFError == 0) {
            ++count;
            Dbf4::Skip(1);
        }
    } catch (...) {
        // A condition callback may throw in the middle of the walk; the engine's record goes back
        // before the exception passes on.
        Dbf4::SafeGo(remembered);
        throw;
    }
    Dbf4::SafeGo(remembered);
    return count;
}

// ---- writes ------------------------------------------------------------------------------------

void TTzCDataSet::AppendBlank()
{
    if (!SelectThisArea("AppendBlank"))
        return;
    // Clearing the buffer first is the only difference from AppendRec, which appends whatever the
    // record buffer holds.
    Dbf4::ClearRecord();
    Dbf4::Append();
    Dbf4::SpecialRefresh();
    VirtualFileModified();
    SyncControls();
}

void TTzCDataSet::AppendRec()
{
    if (!SelectThisArea("AppendRec"))
        return;
    Dbf4::Append();
    Dbf4::SpecialRefresh();
    VirtualFileModified();
    SyncControls();
}

void TTzCDataSet::DeleteRec()
{
    if (!SelectThisArea("DeleteRec"))
        return;
    TzUpdateCursorPos();
    Dbf4::DeleteRec();
    Dbf4::SpecialRefresh();
    VirtualFileModified();
    SyncControls();
}

void TTzCDataSet::RecallRec()
{
    if (!SelectThisArea("RecallRec"))
        return;
    TzUpdateCursorPos();
    Dbf4::RecallRec();
    VirtualFileModified();
    SyncControls();
}

// There is no TzUpdateCursorPos here, unlike in DeleteRec: moving the work area reads a record
// into the typed buffer and could overwrite the values about to be written.
void TTzCDataSet::Replace()
{
    if (!SelectThisArea("ReplaceRec"))
        return;
    Dbf4::Replace();
    Dbf4::SpecialRefresh();
    VirtualFileModified();
    SyncControls();
}

bool TTzCDataSet::Pack()
{
    if (!SelectThisArea("Pack"))
        return false;
    bool done = Dbf4::Pack();
    VirtualFileModified();
    SyncControls();
    return done;
}

bool TTzCDataSet::Zap()
{
    if (!SelectThisArea("Zap"))
        return false;
    GoTop();
    // GoTop can run scroll handlers and the relation callback, which may select another area.
    // Selecting again makes sure Zap empties this table and not that one.
    if (!SelectThisArea("Zap"))
        return false;
    bool done = Dbf4::Zap();
    if (done)
        VirtualFileModified();
    SyncControls();
    return done;
}

void TTzCDataSet::ClearRecord()
{
    if (!SelectThisArea("ClearRecord"))
        return;
    // Only the engine's record buffer is cleared, between the two refresh calls; no record is
    // appended or replaced.
    BeginRefreshingControls();
    Dbf4::ClearRecord();
    EndRefreshingControls();
}

// ---- queries -----------------------------------------------------------------------------------

void TTzCDataSet::LocateRec(const std::string& fieldSpec, const Variants::Variant& value)
{
    if (!SelectThisArea("LocateRec"))
        return;
    Dbf4::Locate(fieldSpec, value);
    LastOrSyncControls();
}

void TTzCDataSet::Continue()
{
    if (!SelectThisArea("Continue"))
        return;
    // Continue searches on from the engine's current record, so that has to be the active one
    // first.
    TzUpdateCursorPos();
    Dbf4::Continue();
    LastOrSyncControls();
}

void TTzCDataSet::Search(const std::string& text, uint8_t& fieldNo, bool fromTop)
{
    if (!SelectThisArea("Search"))
        return;
    TzUpdateCursorPos();
    Dbf4::Search(text, fieldNo, fromTop);
    // The dataset follows only when the engine stands on a record. At either end of the file it
    // stays where it was, unlike after LocateRec, which goes to the last record.
    if (!Dbf4::dBOF() && !Dbf4::dEOF())
        SyncControls();
}

int TTzCDataSet::Count(const std::string& fieldSpec, const Variants::Variant& value)
{
    if (!SelectThisArea("Count"))
        return 0;
    TzUpdateCursorPos();
    // The engine's record is noted before the count and put back after it, so the caller sees no
    // move.
    const int32_t remembered = Dbf4::RecNo();
    int n = Dbf4::Count(fieldSpec, value);
    RestorePosition(remembered);
    return n;
}

double TTzCDataSet::Sum(const std::string& fieldSpec)
{
    if (!SelectThisArea("Sum"))
        return 0;
    TzUpdateCursorPos();
    return Dbf4::Sum(fieldSpec);
}

std::string TTzCDataSet::Evaluate(const std::string& expr)
{
    if (!SelectThisArea("Evaluate"))
        return {};
    TzUpdateCursorPos();
    // The parser's flag is up only while this expression is evaluated, and comes down even if the
    // evaluation throws.
    TFlagScope evaluating(Tzparser::iEvaluateCall);
    return Tzparser::iEvaluate(expr);
}

int TTzCDataSet::ValidLogicalExpr(const std::string& expr)
{
    // If the area can't be selected, the engine's error word is returned in place of the parser's
    // answer.
    if (!SelectThisArea("ValidLogicalExpr"))
        return Tzcommon::DBFError;
    return Tzparser::ValidLogicalExpr(expr);
}

// The callback runs at once, so related data lines up without waiting for a scroll. An empty
// callback ends the relation.
void TTzCDataSet::SetRelationTo(TTzRelateCallBack callback)
{
    relation_ = std::move(callback);
    DoSyncDbfs();
}

// ---- copies ------------------------------------------------------------------------------------

void TTzCDataSet::CopyStruTo(const std::string& fileName)
{
    if (!SelectThisArea("CopyStruTo"))
        return;
    Dbf4::CopyStruTo(fileName);
}

void TTzCDataSet::CopyTo(const std::string& fileName, TTzCopyCallBack routine)
{
    if (!SelectThisArea("CopyTo"))
        return;
    TzUpdateCursorPos();
    const int32_t remembered = Dbf4::RecNo();
    try {
        if (routine) {
            // The routine lives in the member only for this copy. Both ways out clear it, so
            // nothing it captured is kept afterwards, and both restore the position.
            copyCallback_ = std::move(routine);
            Dbf4::CopyTo(fileName, [this] { return CopyToCallback(); });
        } else {
            Dbf4::CopyTo(fileName);
        }
    } catch (...) {
        copyCallback_ = nullptr;
        RestorePosition(remembered);
        throw;
    }
    copyCallback_ = nullptr;
    RestorePosition(remembered);
}

void TTzCDataSet::AppendFrom(const std::string& fileName)
{
    if (!SelectThisArea("AppendFrom"))
        return;
    TzUpdateCursorPos();
    const int32_t remembered = Dbf4::RecNo();
    Dbf4::AppendFrom(fileName);
    // The append may leave another area selected, so this one is selected again before going back.
    // If the remembered record can't be reached, the dataset goes to the last one.
    if (SelectThisArea("AppendFrom") && Dbf4::SafeGo(remembered))
        SyncControls();
    else
        Last();
    VirtualFileModified();
}

void TTzCDataSet::AppendFromDelimited(const std::string& fileName)
{
    if (!SelectThisArea("AppendFromDelimited"))
        return;
    TzUpdateCursorPos();
    const int32_t remembered = Dbf4::RecNo();
    Dbf4::AppendFromDelimited(fileName);
    if (SelectThisArea("AppendFromDelimited") && Dbf4::SafeGo(remembered))
        SyncControls();
    else
        Last();
    VirtualFileModified();
}

// ---- the engine's view -------------------------------------------------------------------------

bool TTzCDataSet::Deleted()
{
    if (!SelectThisArea("Deleted"))
        return false;
    TzUpdateCursorPos();
    return Dbf4::Deleted();
}

Tzcommon::TAliasStr TTzCDataSet::Alias()
{
    return SelectThisArea("Alias") ? Dbf4::Alias() : Tzcommon::TAliasStr();
}

Tzcommon::String10 TTzCDataSet::Field(uint8_t n)
{
    return SelectThisArea("Field") ? Dbf4::Field(n) : Tzcommon::String10();
}

void* TTzCDataSet::FieldAddress(uint8_t n)
{
    // The address points into the engine's own storage, so the caller must not free it.
    return SelectThisArea("FieldAddress") ? Dbf4::FieldAddress(n) : nullptr;
}

uint8_t TTzCDataSet::FieldDec(uint8_t n)
{
    return SelectThisArea("FieldDec") ? Dbf4::FieldDec(n) : 0;
}

uint8_t TTzCDataSet::FieldLen(uint8_t n)
{
    return SelectThisArea("FieldLen") ? Dbf4::FieldLen(n) : 0;
}

char TTzCDataSet::FieldType(uint8_t n)
{
    return SelectThisArea("FieldType") ? Dbf4::FieldType(n) : ' ';
}

uint8_t TTzCDataSet::FieldNo(std::string_view name)
{
    return SelectThisArea("FieldNo") ? Dbf4::FieldNo(ShortName(name)) : 0;
}

int TTzCDataSet::RecSize()
{
    return SelectThisArea("RecSize") ? Dbf4::RecSize() : 0;
}

std::string TTzCDataSet::SField(uint8_t n)
{
    if (!SelectThisArea("SField"))
        return {};
    TzUpdateCursorPos();
    return Dbf4::SField(n);
}

void TTzCDataSet::AssignUserPointer(void*& p, uint16_t size)
{
    if (!SelectThisArea("AssignUserPointer"))
        return;
    // The sizes must match exactly: with a typed record of 120 bytes, 119 and 121 are both
    // refused. On refusal the error is set and p keeps its old value.
    if (size != Dbf4::TypedRecordSize()) {
        Tzcommon::SetError(Dbf4::ecBufferSizeMismatch, Ucommon::tzLoadStr(Ucommon::_EBadUserBufferSize) + " [" + Name +
                                                           ".AssignUserPointer()] for " + Dbf4::DBF());
        return;
    }
    p = Dbf4::FieldAddress(0);
}

// ---- typed field access ------------------------------------------------------------------------

TField* TTzCDataSet::FieldByShortName(std::string_view name) const
{
    // Callers use the result without a null test, so they rely on FieldByName not returning null
    // for an unknown name.
    return FieldByName(ShortName(name));
}

// Returns the value as fixed-width text: numbers are padded on the left, character data on the
// right, and memos not at all. Text longer than the width is returned whole.
std::string TTzCDataSet::GetField(std::string_view name)
{
    TField* f = FieldByShortName(name);
    // A size of zero or less becomes width 0, meaning no padding; cast directly, a negative size
    // would turn into a huge width.
    const std::size_t width = f->Size() > 0 ? static_cast<std::size_t>(f->Size()) : 0;
    switch (f->DataType()) {
    case ftInteger:
    case ftFloat: {
        std::string text = f->AsString();
        // With width 6, "42" comes back as four spaces and then 42, so numbers line up on the
        // right.
        return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
    }
    case ftBoolean: return f->AsBoolean() ? "T" : "F";
    case ftDate: {
        std::string text = f->AsString();
        // Eight or ten characters are a full date with a two- or four-digit year, such as 12/31/99
        // or 12/31/1999. Anything else, a blank date included, becomes the empty date in the
        // current format.
        if (text.size() == 8 || text.size() == 10)
            return text;
        return Tzcommon::EmptyDate(Tzcommon::DateFormat).str();
    }
    case ftMemo: return f->AsString();
    default: {
        std::string text = f->AsString();
        // With width 5, "AB" gets three trailing spaces.
        if (text.size() < width)
            text.append(width - text.size(), ' ');
        return text;
    }
    }
}

Tzcommon::String10 TTzCDataSet::GetDField(std::string_view name)
{
    return Tzcommon::String10(GetField(name));
}

bool TTzCDataSet::GetLField(std::string_view name)
{
    return FieldByShortName(name)->AsBoolean();
}

int TTzCDataSet::GetLongField(std::string_view name)
{
    return FieldByShortName(name)->AsInteger();
}

double TTzCDataSet::GetRealField(std::string_view name)
{
    return FieldByShortName(name)->AsFloat();
}

// Opens an edit if none is under way. The setters don't post, so the change stays pending until
// the caller does.
void TTzCDataSet::EditForSetter()
{
    if (!Editing(State()))
        Edit();
}

void TTzCDataSet::SetCField(std::string_view name, const std::string& value)
{
    // The field is looked up before the edit starts, so a lookup that throws leaves the dataset's
    // state alone. The other setters keep this order.
    TField* f = FieldByShortName(name);
    EditForSetter();
    f->SetAsString(value);
}

void TTzCDataSet::SetDField(std::string_view name, const Tzcommon::String10& value)
{
    TField* f = FieldByShortName(name);
    EditForSetter();
    f->SetAsString(value.str());
}

void TTzCDataSet::SetLField(std::string_view name, bool value)
{
    TField* f = FieldByShortName(name);
    EditForSetter();
    f->SetAsBoolean(value);
}

void TTzCDataSet::SetLongField(std::string_view name, int value)
{
    TField* f = FieldByShortName(name);
    EditForSetter();
    f->SetAsInteger(value);
}

void TTzCDataSet::SetRealField(std::string_view name, double value)
{
    TField* f = FieldByShortName(name);
    EditForSetter();
    f->SetAsFloat(value);
}

}  // namespace Utzcds
