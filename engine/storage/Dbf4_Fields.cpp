/*
 * Describes the selected table's fields and gives access to their values in the typed record.
 * Numbered calls pass through FieldArea, which checks the table and the number; a refused call
 * yields a neutral value such as 0, a blank or null. FieldAddress hands out memory for direct use,
 * while SField formats a value as text. ExportData fills the typed record and ImportData carries
 * it back into the table's record, so changes made through an address need ImportData or an
 * equivalent step before they are stored.
 */
#include "engine/storage/Dbf4.h"
#include "engine/storage/Dbf4_internal.h"

#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <thread>

#include "engine/index/Tzparser.h"
#include "engine/storage/Timedate.h"
#include "engine/storage/Tzutils.h"
#include "framework/runtime/text/CodePages.h"
#include "framework/runtime/text/DateTimes.h"
#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/text/Numbers.h"
#include "framework/runtime/core/RuntimeHooks.h"

namespace Dbf4 {

using Tzcommon::DBFError;
using Tzcommon::SetError;
using Tzdbflow::dbfRecord;

// =============================================================================================
// Fields

namespace {

// The selected table and a field number checked against it; error 220 names the routine.
[[gnu::cold, gnu::noinline]] WorkAreaType* RefuseFieldNumber(std::string_view routine, int n)
{
    SetError(Tzcommon::ecInvalidParameter, "Invalid field number. [" + std::string(routine) + "(" + Num(n) + ")]");
    return nullptr;
}

// In line, its refusal apart: a program fills a record a field at a time.
[[gnu::always_inline]] inline WorkAreaType* FieldArea(std::string_view context, std::string_view routine, int n,
                                                      bool allowZero = false)
{
    WorkAreaType* a = InUse(context);
    if (!a)
        return nullptr;
    // Field 0 stands for the whole record and passes only where the caller allows it. The upper
    // bound is the table's field count, itself included.
    if ((n == 0 && !allowZero) || n < 0 || n > a->Table.NumFields)
        return RefuseFieldNumber(routine, n);
    return a;
}

}  // namespace

uint8_t FieldCount()
{
    WorkAreaType* a = InUse("FieldCount()");
    return a ? a->Table.NumFields : 0;
}

String10 Field(int n)
{
    WorkAreaType* a = FieldArea("Field()", "Field", n);
    return a ? a->Table.Field(n).Fldname : String10();
}

// The name is trimmed and put in upper case before the search. The first match wins, and 0 means
// either no such field or no table in use.
uint8_t FieldNo(std::string_view Name)
{
    WorkAreaType* a = InUse("FieldNo()");
    if (!a)
        return 0;
    std::string wanted = UpperTrimmed(Name);
    for (int i = 1; i <= a->Table.NumFields; ++i)
        if (a->Table.Field(i).Fldname.str() == wanted)
            return static_cast<uint8_t>(i);
    return 0;
}

char FieldType(int n)
{
    WorkAreaType* a = FieldArea("FieldType()", "FieldType", n);
    return a ? a->Table.Field(n).FieldType : ' ';
}

uint8_t FieldLen(int n)
{
    WorkAreaType* a = FieldArea("FieldLen()", "FieldLen", n);
    if (!a)
        return 0;
    const Tzdbflow::FieldRecord& f = a->Table.Field(n);
    constexpr uint8_t LongDateText = 10, ShortDateText = 8;
    // A date reports the width of its displayed text, not its stored length: 10 with the century,
    // as in 05/17/2024, or 8 without it.
    if (f.FieldType == 'D')
        return Tzcommon::CenturyOn ? LongDateText : ShortDateText;
    return f.FieldLen;
}

uint8_t FieldDec(int n)
{
    WorkAreaType* a = FieldArea("FieldDec()", "FieldDec", n);
    return a ? a->Table.Field(n).FieldDec : 0;
}

namespace {

// FieldAddress with its checks and the first reach of a slot.
[[gnu::noinline]] void* FieldAddressAnyWay(int n)
{
    WorkAreaType* a = FieldArea("FieldAddress()", "FieldAddress", n, true);
    if (!a)
        return nullptr;
    // The slot must be reached before its address leaves, because the caller then reads or writes
    // it with no further call.
    if (!a->AllSlotsReached)
        a->ReachSlot(n);
    // Number 0 gives the start of the typed record, where the deletion flag lies ahead of the
    // fields.
    return n == 0 ? a->TypedRecord : a->TypedRecord + a->FieldOffsets[static_cast<std::size_t>(n - 1)];
}

}  // namespace

void* FieldAddress(int n)
{
    // A program fills a record a field at a time: once every slot is reached, an open table
    // and a field number in range are all there is to ask, without a frame.
    const uint8_t selected = Tzcommon::Selected;
    // Tests what FieldArea would test, but reports nothing. A closed table, a bad number, field 0
    // or a slot not yet reached goes on to FieldAddressAnyWay, which handles or refuses it.
    if (selected >= 1 && selected <= WorkAreaCount && n >= 1) {
        const WorkAreaType* a = WorkArea[selected].get();
        if (a && a->AllSlotsReached && n <= a->Table.NumFields)
            return a->TypedRecord + a->FieldOffsets[static_cast<std::size_t>(n - 1)];
    }
    return FieldAddressAnyWay(n);
}

std::string SField(int n)
{
    // Read from the whole typed record: the field's slot is not handed out.
    WorkAreaType* a = FieldArea("FieldAddress()", "FieldAddress", n, true);
    // Field 0 passes the check above but has no text of its own, so it gives an empty string
    // without an error.
    if (!a || n == 0)
        return {};
    const uint8_t* p = a->Typed() + a->FieldOffsets[static_cast<std::size_t>(n - 1)];
    char type = FieldType(n);
    const Tzdbflow::FieldRecord& f = SelectedArea()->Table.Field(n);
    switch (type) {
    case 'C':
    case 'D':
        return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
    case 'N':
    case 'F': {
        std::string text;
        if (f.FieldDec > 0) {
            double v;
            // Copied out bytewise because a field's offset need not be aligned for a double.
            std::memcpy(&v, p, sizeof v);
            text = Tzutils::SReal(v, f.FieldLen, f.FieldDec);
        } else {
            int32_t v;
            std::memcpy(&v, p, sizeof v);
            text = Tzutils::SInteger(v, f.FieldLen);
        }
        return text.substr(0, MaxNumberFieldText);
    }
    case 'L':
        // The second character of BooleanSaySet stands for true; any nonzero byte counts as true.
        return std::string(1, Tzcommon::BooleanSaySet[p[0] ? 1 : 0]);
    case 'M': {
        int32_t block;
        std::memcpy(&block, p, sizeof block);
        // The sign of the block number tells the kind: above zero a memo, below zero a BLOB, and
        // zero nothing attached.
        return block > 0 ? "MEMO" : block < 0 ? "BLOB" : "none";
    }
    default:
        return {};
    }
}

bool Deleted()
{
    WorkAreaType* a = InUse("Deleted");
    return a && a->TypedRecord[0] != 0;  // every read fills the flag
}

// Remembers both the area number and the table found there, so that Deleted can tell when the area
// has since been closed or given another table.
TRecordReader::TRecordReader()
{
    if (const WorkAreaType* a = InUse("TRecordReader")) {
        area_ = Tzcommon::Selected;
        table_ = a;
    }
}

bool TRecordReader::Deleted() const
{
    const WorkAreaType* a = WorkArea[area_].get();
    // Reads the flag from the raw record buffer, so the typed record need not be filled. A changed
    // area or an empty buffer answers false.
    return a && a == table_ && !a->Table.RecBuf.empty() && a->Table.RecBuf[0] == Tzdbflow::Layout::DeletedFlag;
}

void ClearRecord()
{
    if (WorkAreaType* a = InUse("ClearRecord"))
        ClearRecordOf(*a);
}

// Does nothing when no table is selected. Filling replaces what the typed record held, so unsaved
// changes there must go through ImportData first.
void ExportData()
{
    if (WorkAreaType* a = SelectedArea())
        FillTyped(*a);
}

// The opposite direction to ExportData: it moves typed values into the table's record buffer but
// does not itself append a record.
void ImportData()
{
    if (WorkAreaType* a = SelectedArea())
        Tzdbflow::ImportDataLow(a->Table, a->Typed());
}

// =============================================================================================
// Field access for the expression unit

}  // namespace Dbf4
