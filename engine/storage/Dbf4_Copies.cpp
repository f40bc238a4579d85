/*
 * Copies a table's structure or records into a new file, or another file's records into the
 * selected table. Records travel through each work area's typed record, where text carries a
 * length byte and numbers are doubles or 32-bit integers. Navigation, opening and closing act on
 * the selected area, so both record loops switch Tzcommon::Selected back and forth and leave the
 * caller's area selected on return. Errors travel in DBFError, which is saved before the helper
 * area is closed.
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
// Copies between tables

namespace {

constexpr std::string_view CopyAlias = "?COPYTO?";
constexpr std::string_view AppendAlias = "*FROMFILE";

// Conversion classes of field types; a conversion is 10 * receiving class + source class.
enum TTypeClass : int { ClassOther = 0, ClassChar = 1, ClassNumber = 2, ClassLogical = 3, ClassDate = 4, ClassMemo = 5 };
// Works because the class numbers stay below 10, so each pair has its own code: a character field
// receiving a number is 10 * 1 + 2 = 12.
constexpr int ConversionBase = 10;

// N and F share a class. A type that falls to ClassOther gives a code that no case in ConvertField
// handles, so the receiving field keeps what ClearRecord put there.
int TypeClass(char type)
{
    switch (type) {
    case 'C': return ClassChar;
    case 'N':
    case 'F': return ClassNumber;
    case 'L': return ClassLogical;
    case 'D': return ClassDate;
    case 'M': return ClassMemo;
    default: return ClassOther;
    }
}

// Equal structures let the typed record be copied as one block. Memo fields set a case apart
// because their block numbers refer to the source's own memo file.
enum class TStructure { SameWithoutMemo, SameWithMemo, Different };

TStructure CompareStructures(const dbfRecord& a, const dbfRecord& b)
{
    // Fields are compared by position, so the same fields in another order count as Different and
    // are matched by name instead.
    if (a.NumFields != b.NumFields)
        return TStructure::Different;
    bool memo = false;
    for (int i = 1; i <= a.NumFields; ++i) {
        const Tzdbflow::FieldRecord &f = a.Field(i), &g = b.Field(i);
        if (f.Fldname != g.Fldname || f.FieldType != g.FieldType || f.FieldLen != g.FieldLen || f.FieldDec != g.FieldDec)
            return TStructure::Different;
        memo = memo || f.FieldType == 'M';
    }
    return memo ? TStructure::SameWithMemo : TStructure::SameWithoutMemo;
}

// A copy's file name made whole; false when an existing file is not to be overwritten.
bool PrepareCopyName(std::string& name)
{
    name = Tzcommon::AddExt(Tzcommon::FExpand(name).view(), "DBF").str();
    // The user is asked only when the file exists; a new name passes at once.
    return !FileModel::FileExists(name) || SafetyConfirm("Overwrite " + name);
}

// Converts field j of the source's typed record into field i of the receiving one (the
// receiving area is selected; the memo unit works on it).
void ConvertField(WorkAreaType& dst, int i, WorkAreaType& src, int j, uint8_t sourceArea)
{
    const Tzdbflow::FieldRecord& fd = dst.Table.Field(i);
    const Tzdbflow::FieldRecord& fs = src.Table.Field(j);
    uint8_t* out = TypedField(dst, i);
    const uint8_t* in = TypedField(src, j);
    // Decimals decide how a number is held in the typed record: a double when there are any,
    // otherwise a 32-bit integer. Reading the wrong form would give garbage.
    const bool srcReal = fs.FieldDec > 0, dstReal = fd.FieldDec > 0;
    switch (ConversionBase * TypeClass(fd.FieldType) + TypeClass(fs.FieldType)) {
    case 11: PutShortText(out, ShortText(in), fd.FieldLen); break;
    case 12: {
        std::string text = srcReal ? Tzutils::SReal(Get<double>(in), fd.FieldLen, fs.FieldDec)
                                   : Tzutils::SInteger(Get<int32_t>(in), fd.FieldLen);
        // Text wider than the field is replaced whole by asterisks, since cut digits would read as
        // another number: five characters for a field of 3 become ***.
        if (text.size() > fd.FieldLen)
            text.assign(fd.FieldLen, '*');
        PutShortText(out, text, fd.FieldLen);
        break;
    }
    case 13: PutShortText(out, in[0] ? "T" : "F", fd.FieldLen); break;
    case 14: {
        std::string date = ShortText(in);
        // A date that does not fit loses its century before any other cut. For a field of 8, style
        // 1 turns 2024/05/17 into 24/05/17, and the other styles turn 05/17/2024 into 05/17/24.
        if (fd.FieldLen < date.size() && date.size() >= 8) {
            constexpr std::size_t CenturyAtStart = 0, CenturyAtEnd = 6;  // style 1 begins with the year
            date.erase(Tzcommon::DateFormat == 1 ? CenturyAtStart : CenturyAtEnd, 2);
        }
        PutShortText(out, date, fd.FieldLen);
        break;
    }
    case 21:
        if (dstReal)
            Put<double>(out, Tzutils::RealVal(ShortText(in)));
        else
            Put<int32_t>(out, Tzutils::LongVal(ShortText(in)));
        break;
    case 22:
        // The fraction is dropped toward zero, not rounded: 12.9 becomes 12 and -12.9 becomes -12.
        if (dstReal)
            Put<double>(out, srcReal ? Get<double>(in) : Get<int32_t>(in));
        else
            Put<int32_t>(out, srcReal ? static_cast<int32_t>(std::trunc(Get<double>(in))) : Get<int32_t>(in));
        break;
    // Only a logical source can set a logical field; text, numbers, dates and memos make it false
    // whatever they hold.
    case 31: case 32: case 34: case 35: out[0] = 0; break;
    case 33: out[0] = in[0]; break;
    case 41: {
        String10 date(ShortText(in));
        // Text longer than 10 characters, or refused by TzValidateDate, leaves the receiving date
        // as it was.
        if (ShortText(in).size() <= 10 && Timedate::TzValidateDate(date))
            PutShortText(out, date.str(), 10);
        break;
    }
    // Eleven bytes are the length byte and ten characters of date text.
    case 44: std::memcpy(out, in, 11); break;
    case 51: Put<int32_t>(out, Memo()->AddMemo(ShortText(in))); break;
    // The block number cannot be copied as it stands, since it points into the source's memo file.
    // CopyMemo is told the source area and its result is the number kept here.
    case 55: Put<int32_t>(out, Memo()->CopyMemo(sourceArea, Get<int32_t>(in))); break;
    default: break;
    }
}

}  // namespace

// Field numbers start at 1 and the offsets at 0, so field 1 uses FieldOffsets[0].
uint8_t* TypedField(WorkAreaType& a, int n) { return a.Typed() + a.FieldOffsets[static_cast<std::size_t>(n - 1)]; }

// The first byte is the length and the characters follow it: 3, A, B, C gives ABC.
std::string ShortText(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// The target needs capacity + 1 bytes, and capacity must stay within 255 because the length is a
// single byte. Bytes after the new text keep their old content.
void PutShortText(uint8_t* p, std::string text, std::size_t capacity)
{
    text.resize(std::min(text.size(), capacity));
    p[0] = static_cast<uint8_t>(text.size());
    std::memcpy(p + 1, text.data(), text.size());
}

// Works on a scratch record and a copy of the field list, so the selected table stays open and
// selected throughout.
void CopyStruTo(const std::string& FileName)
{
    DBFError = 0;
    WorkAreaType* a = InUse("CopyStruTo");
    if (!a)
        return;
    std::string name = Tzcommon::Trim(FileName);
    if (!PrepareCopyName(name))
        return;
    dbfRecord scratch;
    Tzdbflow::FieldArray fields = a->Table.Fields;
    Tzdbflow::CreateDbf(scratch, Tzcommon::tzPathStr(name), static_cast<int>(fields.size()), fields);
}

// Without a callback the copy runs from the first record. With one it starts at the current
// record, and the callback is asked before each record, with the source selected; false ends the
// copy.
void CopyTo(const std::string& FileName, TCopyCallback Callback)
{
    DBFError = 0;
    WorkAreaType* a = InUse("CopyTo");
    if (!a)
        return;
    std::string name = Tzcommon::TrimAll(FileName);
    TMemoRoutines* memo = nullptr;
    if (!MemoUnitFor(a->Table, "[CopyTo(" + name + ")]", memo))
        return;
    name = Tzcommon::AddExt(Tzcommon::FExpand(name).view(), "DBF").str();
    // Must come before CreateDbf, which would otherwise write over a table that a work area still
    // has open.
    if (FileInUse(FileModel::ResolvePath(name), "CopyTo"))
        return;
    if (!PrepareCopyName(name))
        return;
    {
        dbfRecord scratch;
        Tzdbflow::FieldArray fields = a->Table.Fields;
        Tzdbflow::CreateDbf(scratch, Tzcommon::tzPathStr(name), static_cast<int>(fields.size()), fields);
        if (DBFError != 0)
            return;
    }
    const uint8_t source = Tzcommon::Selected;
    // Here CopySourceArea holds the receiving copy; in AppendFrom the same area holds the source.
    Tzcommon::Selected = CopySourceArea;
    Use(name + " ALIAS " + std::string(CopyAlias) + " EXCLUSIVE");
    WorkAreaType* copy = SelectedArea();
    Tzcommon::Selected = source;
    if (!copy)
        return;
    if (!Callback)
        GoTop();
    while (DBFError == 0 && !dEOF() && (!Callback || Callback())) {
        Tzcommon::Selected = source;
        // Both typed records have the same layout because the copy was created from this table's
        // field list. The deletion flag in byte 0 goes along.
        std::copy_n(a->Typed(), a->TypedRecordSize, copy->Typed());
        Tzcommon::Selected = CopySourceArea;
        if (memo)
            for (int i = 1; i <= a->Table.NumFields; ++i)
                if (a->Table.Field(i).FieldType == 'M')
                    Put<int32_t>(TypedField(*copy, i), memo->CopyMemo(source, Get<int32_t>(TypedField(*a, i))));
        // A memo that could not be copied stops the copy before its record goes without it.
        if (DBFError == 0) {
            Tzdbflow::ImportDataLow(copy->Table, copy->Typed());
            Tzdbflow::AppendDbf(copy->Table);
        }
        const uint16_t failed = DBFError;
        Tzcommon::Selected = source;
        if (failed != 0)
            break;
        Skip(1);
    }
    // Closing can set an error of its own. That one stands, and the copy's error is put back only
    // if the close left none.
    const uint16_t code = DBFError;
    Tzcommon::Selected = CopySourceArea;
    CloseWorkArea();
    Tzcommon::Selected = source;
    if (code != 0 && DBFError == 0)
        DBFError = code;
}

// Reads the source where it is already open in a user area, or else opens it in CopySourceArea and
// closes it afterwards. Fields are paired by name, and those without a partner stay cleared.
void AppendFrom(const std::string& FileName, TCopyCallback Callback)
{
    DBFError = 0;
    WorkAreaType* a = SelectedArea();
    if (!a) {
        SetError(Tzcommon::ecNoDatabase, "[AppendFrom(" + FileName + ")]");
        return;
    }
    std::string name = FileName;
    // name serves only for this test; it is built afresh from FileName below, so nothing stripped
    // here carries over.
    for (std::string_view clause : {" VIRTUAL FILE", " LINKED LIST", " VIRTUAL", " LINKED"})
        if (Tzutils::StripClause(clause, name)) {
            SetError(Tzcommon::ecNoDatabase, "Virtual file must be open. [AppendFrom(" + FileName + ")]");
            return;
        }
    name = FileModel::ResolvePath(Tzcommon::AddExt(Tzcommon::FExpand(Tzcommon::TrimAll(FileName)).view(), "DBF").str());
    const uint8_t receiving = Tzcommon::Selected;
    // Areas count from 1, so 0 means the file is not open in a user area.
    uint8_t otherArea = 0;
    for (uint8_t n = 1; n <= UserAreaCount; ++n)
        if (WorkArea[n] && WorkArea[n]->Table.FileName.str() == name)
            otherArea = n;
    if (otherArea == 0 && !FileModel::FileExists(name)) {
        SetError(FileModel::ioFileNotFound, "[AppendFrom(" + FileName + ")]");
        return;
    }
    if (otherArea == receiving) {
        SetError(ecFileInUse, "Attempting to append file to itself. [AppendFrom(" + FileName + ")]");
        return;
    }
    // Only the check matters here; ConvertField reaches the memo unit through Memo().
    if (TMemoRoutines* memo = nullptr; !MemoUnitFor(a->Table, "[AppendFrom(" + FileName + ")]", memo))
        return;
    const bool openedHere = otherArea == 0;
    if (openedHere) {
        // The callback counts only for a source the caller already had open.
        Callback = nullptr;
        Tzcommon::Selected = CopySourceArea;
        Use(name + " ALIAS " + std::string(AppendAlias));
        if (!SelectedArea()) {
            Tzcommon::Selected = receiving;
            return;
        }
        otherArea = CopySourceArea;
    }
    WorkAreaType& other = *WorkArea[otherArea];
    // Entry i holds the source field for receiving field i, or 0 for none. With NAME, AGE
    // receiving from AGE, CITY, map[1] is 0 and map[2] is 1.
    std::vector<int> map(a->Table.NumFields + 1u, 0);
    bool anyCommon = false;
    for (int i = 1; i <= a->Table.NumFields; ++i)
        for (int j = 1; j <= other.Table.NumFields && map[i] == 0; ++j)
            if (a->Table.Field(i).Fldname == other.Table.Field(j).Fldname) {
                map[i] = j;
                anyCommon = true;
            }
    const TStructure structure = CompareStructures(a->Table, other.Table);
    uint16_t code = 0;
    // With no field name in common nothing is appended, and the call ends with DBFError at 0.
    if (anyCommon) {
        Tzcommon::Selected = otherArea;
        if (IsWhileOn() || Callback)
            Skip(0);
        else
            GoTop();
        while (!dEOF() && (!Callback || Callback())) {
            Tzcommon::Selected = receiving;
            DBFError = 0;  // what the conversions leave decides whether the record goes
            if (structure == TStructure::Different) {
                // Clearing first keeps values of the previous record out of fields that have no
                // partner.
                ClearRecord();
                // Byte 0 is the deletion flag, which no field conversion touches.
                a->Typed()[0] = other.TypedRecord[0];
                for (int i = 1; i <= a->Table.NumFields; ++i)
                    if (map[i] != 0)
                        ConvertField(*a, i, other, map[i], otherArea);
            } else {
                // After this block copy the memo fields still hold the source's block numbers, so
                // ConvertField must replace them before Append.
                std::copy_n(other.Typed(), other.TypedRecordSize, a->Typed());
                if (structure == TStructure::SameWithMemo)
                    for (int i = 1; i <= a->Table.NumFields; ++i)
                        if (a->Table.Field(i).FieldType == 'M')
                            ConvertField(*a, i, other, i, otherArea);
            }
            // A memo that could not be copied stops the copy before its record goes without it.
            if (DBFError == 0)
                Append();
            code = DBFError;
            Tzcommon::Selected = otherArea;
            if (code != 0)
                break;
            Skip(1);
        }
    }
    if (openedHere) {
        Tzcommon::Selected = CopySourceArea;
        CloseWorkArea();
    }
    Tzcommon::Selected = receiving;
    // The outcome is that of the last append, so closing the source does not change it.
    DBFError = code;
}

}  // namespace Dbf4
