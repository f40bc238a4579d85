/*
 * Scans and edits the selected table's records as stored bytes: text search, locate and continue,
 * counting, summing, and direct access to single fields and to a small data area in the header.
 * Locate, Count and Sum share one field-specification parser that leaves the matching options in
 * LocateState, so parsing must come before a value is prepared or compared. Locate and Count test
 * records through Peek, which reads from the file or from PeekCache without moving the current
 * record; Poke writes such bytes and patches the cache. Continue resumes from what Locate stored.
 * The scan loops watch DBFError to stop after a failure.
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
// Record queries

uint8_t SearchField = 0;

namespace {

constexpr int64_t HeaderDataOffset = Tzdbflow::Layout::OffPreservedStart;
constexpr std::string_view FieldSpecContext = "Locate/Count/Sum";

// Offset and length of a field in the stored record (0: the deletion flag).
std::pair<uint16_t, uint16_t> FieldPlace(const dbfRecord& t, uint8_t n)
{
    if (n == 0)
        return {0, 1};
    return {t.Field(n).FieldOff, t.Field(n).FieldLen};
}

// Record numbers start at 1: with a HeadLen of 97 and a RecLen of 50, record 3 starts at 97 + 2 *
// 50 = 197. The widening to int64_t comes before the multiplication, so large tables do not
// overflow 32 bits.
int64_t RecordStart(const dbfRecord& t, int32_t n) { return t.HeadLen + int64_t{n - 1} * t.RecLen; }

// Parses "NAME [NOCASE] [EXACT] [CONTAINED]" into LocateState's options; the field number, 0
// after an error.
uint8_t ParseFieldSpec(const std::string& spec)
{
    if (NotInUseError(FieldSpecContext))
        return 0;
    std::string s = Upper(Tzcommon::TrimAll(spec));
    if (s.empty()) {
        SetError(Tzcommon::ecInvalidParameter, "No field name specified [Locate/Count/Sum]");
        return 0;
    }
    // StripClause takes the clause out of s and tells whether it was there, so after the three
    // calls s holds the bare name for FieldNo. "NAME NOCASE EXACT" gives CaseSensitive false,
    // ExactMatch true, ContainedMatch false and the name "NAME". Without clauses the match is
    // case-sensitive and by prefix.
    LocateState.CaseSensitive = !Tzutils::StripClause(" NOCASE", s);
    LocateState.ExactMatch = Tzutils::StripClause(" EXACT", s);
    LocateState.ContainedMatch = Tzutils::StripClause(" CONTAINED", s);
    uint8_t n = FieldNo(s);
    if (n == 0)
        SetError(Tzcommon::ecInvalidParameter, "Unrecognized field name [Locate/Count/Sum(" + spec + ")]");
    return n;
}

// The value in the form the field stores it.
std::string StoredValue(const Tzdbflow::FieldRecord& f, const Variants::Variant& value)
{
    // The scan compares stored bytes, so the value is laid out as the table holds it: numbers with
    // the field's length and decimals, logicals as T or F. A numeric field without decimals goes
    // through int32_t.
    switch (f.FieldType) {
    case 'D': return Timedate::CTOD(value.AsString()).str();
    case 'N':
    case 'F':
        return f.FieldDec > 0 ? Tzutils::SReal(value.AsDouble(), f.FieldLen, f.FieldDec)
                              : Tzutils::SInteger(static_cast<int32_t>(value.AsInteger()), f.FieldLen);
    case 'L': return value.AsBoolean() ? "T" : "F";
    default: return value.AsString();
    }
}

// Step 1 of matching: the value as the scan compares it.
std::string PreparedValue(std::string value)
{
    // Without EXACT the value is trimmed, because its length later decides how many bytes of a
    // field take part in a prefix match. Case folding is done here once, so the loops have just
    // the record's side to convert.
    if (!LocateState.ExactMatch)
        value = Tzcommon::Trim(value);
    return LocateState.CaseSensitive ? value : Upper(value);
}

// Whether the memo at block contains value in one of its lines.
bool MemoContains(int32_t block, const std::string& value)
{
    TMemoRoutines* memo = Memo();
    // The error set here is what stops the loops in Count and LocateFrom; the false result alone
    // would look like a plain mismatch.
    if (!memo) {
        SetError(Tzcommon::ecInvalidParameter, "MEMO unit not linked in [Count/Sum/Continue]");
        return false;
    }
    // A block number of zero or below has no memo lines to search; that is a mismatch, not an
    // error.
    if (block <= 0)
        return false;
    std::vector<std::string> lines;
    memo->MemoLines(block, lines);
    for (const std::string& line : lines)
        if ((LocateState.CaseSensitive ? line : Upper(line)).find(value) != std::string::npos)
            return true;
    return false;
}

// Whether field n of record rec matches the prepared value.
bool RecordMatches(const dbfRecord& t, uint8_t n, int32_t rec, const std::string& value)
{
    // Peek leaves the current record in place, so a scan that finds nothing has moved nothing by
    // itself. For a memo field the bytes are the block number as text, hence the LongVal below.
    std::string text = Peek(n, rec);
    if (n > 0 && t.Field(n).FieldType == 'M')
        return MemoContains(Tzutils::LongVal(text), value);
    // Prefix match: the value "Smi" is compared with the first 3 bytes of "Smith     " and
    // matches. An empty value cuts the text to nothing and so matches too. With EXACT the text
    // keeps its full stored width, trailing blanks included.
    if (!LocateState.ExactMatch && !LocateState.ContainedMatch)
        text = text.substr(0, value.size());
    if (!LocateState.CaseSensitive)
        text = Upper(text);
    return LocateState.ContainedMatch ? text.find(value) != std::string::npos : text == value;
}

// The end of the table: the last record, then one step on (the EOF record).
void GoToEnd()
{
    // On an empty table there is no last record to step from, so the position is left alone.
    int32_t count = RecCount();
    if (count > 0) {
        Go(count);
        Skip(1);
    }
}

// The locate loop from record start; the first match becomes current.
void LocateFrom(int32_t start)
{
    WorkAreaType* a = SelectedArea();
    if (!a)
        return;
    dbfRecord& t = a->Table;
    // Locate stores the value unprepared and starts at 1; Continue starts further on and reuses
    // the prepared value. A second pass would do no harm, since trimming and uppercasing twice
    // give the same text.
    if (start == 1)
        LocateState.Value = PreparedValue(LocateState.Value);
    const uint8_t n = LocateState.Field;
    for (int32_t rec = std::max(start, 1); rec <= t.NumRecs; ++rec) {
        Tzutils::AdvanceRotor();
        if (RecordMatches(t, n, rec, LocateState.Value)) {
            Go(rec);
            return;
        }
        if (DBFError != 0) {
            // A failed test (no memo unit) is reported as it is; moving to the end would
            // clear the error word and look like "not found".
            LocateState.Field = 0;
            return;
        }
    }
    // Clearing Field marks the locate as finished: Continue refuses to run until a new Locate
    // succeeds in starting, and the loop in LocateValid ends.
    GoToEnd();
    LocateState.Field = 0;
}

}  // namespace

// Carries the field number, the value and the match options from Locate to Continue. Count and Sum
// set the options as well, through ParseFieldSpec.
TLocateState LocateState;

// Finds Text, ignoring case, in the stored bytes of whole blocks of records and makes the first
// accepted record current. FieldNo works both ways: on entry a valid number limits the search to
// that field, while 0 or a number past the last field searches across fields; after a scan it
// holds the field of the hit, or 0. With FromTop false the scan begins after the current record.
void Search(const std::string& Text, uint8_t& FieldNo, bool FromTop)
{
    WorkAreaType* a = InUse("Search");
    if (!a || Tzcommon::Trim(Text).empty())
        return;
    dbfRecord& t = a->Table;
    const std::string wanted = Upper(Text);
    const uint8_t onlyField = FieldNo <= t.NumFields ? FieldNo : 0;
    FieldNo = 0;
    const int32_t first = FromTop ? 1 : t.RecNum + 1;
    if (first > t.NumRecs || t.RecLen == 0)
        return;
    const int32_t remembered = t.RecNum;
    const uint8_t area = Tzcommon::Selected;
    // Blocks hold whole records, so a hit's position converts directly to a record and an offset.
    // At least one record is read even if it is longer than MaxQueryBlock.
    const int32_t perBlock = std::max<int32_t>(1, static_cast<int32_t>(MaxQueryBlock / t.RecLen));
    std::vector<uint8_t> block;
    for (int32_t start = first; start <= t.NumRecs; start += perBlock) {
        const int32_t records = std::min(perBlock, t.NumRecs - start + 1);
        block.resize(static_cast<std::size_t>(records) * t.RecLen);
        FileModel::Check(t.DFile.Seek(RecordStart(t, start)), t.DFile, "seek in");
        FileModel::Check(t.DFile.BlockRead(block.data(), static_cast<int64_t>(block.size())), t.DFile, "read");
        Tzdbflow::EncryptDecrypt(false, t.OemText, t.Decrypt, block.data(), t.RecLen,
                                 static_cast<uint16_t>(std::min<std::size_t>(block.size(), UINT16_MAX)));
        const std::string upper = Upper(std::string_view(reinterpret_cast<const char*>(block.data()), block.size()));
        for (std::size_t p = upper.find(wanted); p != std::string::npos; p = upper.find(wanted, p + wanted.size())) {
            Tzutils::AdvanceRotor();
            // With a RecLen of 50 and a block starting at record 101, a hit at p = 130 is in
            // record 101 + 2 = 103 at offset 30.
            const int32_t rec = start + static_cast<int32_t>(p / t.RecLen);
            const uint16_t offset = static_cast<uint16_t>(p % t.RecLen);
            uint8_t field = 0;
            // The last field that starts at or before the offset holds the hit; this relies on the
            // fields lying in ascending order.
            for (uint8_t i = 1; i <= t.NumFields; ++i)
                if (t.Field(i).FieldOff <= offset)
                    field = i;
            // A hit must lie wholly inside one field. If a field covers offsets 11 to 20, a 4-byte
            // text at offset 19 would end at 23, past 21, and is dropped. The same test drops hits
            // that run into the next record or begin in the deletion flag. Memo fields hold block
            // numbers, not text, so they are left out.
            if (field == 0 || offset + wanted.size() > t.Field(field).FieldOff + t.Field(field).FieldLen ||
                t.Field(field).FieldType == 'M' || (onlyField != 0 && field != onlyField))
                continue;
            // The record has to be loaded before Accepted can judge it; the full Go follows once
            // it has passed.
            Dbf4RawGoNoSync(rec);
            if (DBFError != 0)
                return;
            if (!Accepted(*a))
                continue;
            Go(rec);
            if (DBFError != 0)
                return;
            // A callback sees the hit through SearchField and the current record, and ends the
            // search by setting ExitSearch; otherwise the scan goes on. It may select another work
            // area, so the selection is put back. The scan itself works on local copies of the
            // block and is not disturbed by the callback's moves.
            if (const Tzutils::TScanRoutine& callback = Tzutils::SearchRoutine()) {
                SearchField = field;
                Tzutils::ExitSearch = false;
                callback();
                Tzcommon::Selected = area;
                if (!Tzutils::ExitSearch)
                    continue;
            }
            FieldNo = field;
            return;
        }
    }
    // Nothing was taken, so the starting position comes back. It may lie outside 1 to NumRecs,
    // before the first or after the last record, and then the raw move is used.
    if (remembered >= 1 && remembered <= t.NumRecs)
        Go(remembered);
    else
        Dbf4RawGoNoSync(remembered);
}

// A size of 0 turns the cache off and makes Peek read the single field from the file. The old
// buffer is dropped because Peek picks its size just when it is empty.
void Set_PeekCache_To(uint16_t Size)
{
    PeekCache.WantedSize = Size;
    ReleasePeekCache();
}

void ForgetPeekCache() { ReleasePeekCache(); }

// Returns a field's bytes as stored, without changing the current record; field 0 is the deletion
// flag. Numbers out of range give an empty string and no error.
std::string Peek(uint8_t FieldNo, int32_t RecNo)
{
    WorkAreaType* a = InUse("Peek");
    if (!a)
        return {};
    dbfRecord& t = a->Table;
    if (RecNo < 1 || RecNo > t.NumRecs || FieldNo > t.NumFields)
        return {};
    auto [offset, length] = FieldPlace(t, FieldNo);
    // The cache serves one work area at a time, known by its alias.
    if (!PeekCache.Buffer.empty() && PeekCache.Alias != a->Alias)
        ReleasePeekCache();
    if (PeekCache.WantedSize == 0) {
        std::string bytes(length, '\0');
        FileModel::Check(t.DFile.Seek(RecordStart(t, RecNo) + offset), t.DFile, "seek in");
        FileModel::Check(t.DFile.BlockRead(bytes.data(), length), t.DFile, "read");
        return bytes;
    }
    const uint8_t* record = CachedRecord(a->Alias, RecNo, t.RecLen);
    if (!record) {
        if (PeekCache.Buffer.empty()) {
            const std::size_t wanted = std::min<std::size_t>(PeekCache.WantedSize, MaxQueryBlock);
            // With a WantedSize of 4096 and a RecLen of 100, the buffer holds 40 records, fewer if
            // the table or MaxQueryBlock is smaller. The range test above guarantees that NumRecs
            // is at least 1, which clamp needs.
            const int32_t records = std::clamp<int32_t>(static_cast<int32_t>(wanted / t.RecLen), 1, t.NumRecs);
            PeekCache.Buffer.resize(static_cast<std::size_t>(records) * t.RecLen);
        }
        int64_t moved = 0;
        int rc = t.DFile.Seek(RecordStart(t, RecNo));
        if (rc == 0)
            rc = t.DFile.BlockRead(PeekCache.Buffer.data(), static_cast<int64_t>(PeekCache.Buffer.size()), &moved);
        // Near the end of the table the read comes back short, which is fine as long as the wanted
        // record arrived whole. Held below counts complete records, so a partial one is not served
        // later.
        if (rc == 0 && moved < t.RecLen)
            rc = FileModel::ioReadError;
        if (rc != 0) {
            // The failed read may have overwritten part of the buffer, so its old contents can no
            // longer be used.
            ReleasePeekCache();
            SetError(rc, "DBF: " + t.FileName.str() + " [Peek(" + Num(FieldNo) + "," + Num(RecNo) + ")]");
            return {};
        }
        PeekCache.Alias = a->Alias;
        PeekCache.First = RecNo;
        PeekCache.Held = static_cast<int32_t>(moved / t.RecLen);
        record = PeekCache.Buffer.data();
    }
    return std::string(reinterpret_cast<const char*>(record) + offset, length);
}

// Writes up to the field's length straight to the file. A longer value is cut; a shorter one
// leaves the rest of the field as it was. Where locking applies, the caller needs the file lock or
// the lock on this very record.
void Poke(const std::string& Value, uint8_t FieldNo, int32_t RecNo)
{
    const std::string context = ("[Poke(" + Value + "," + Num(FieldNo) + "," + Num(RecNo) + ")]").substr(0, 100);
    WorkAreaType* a = WritableArea("Poke", "Poke");
    if (!a)
        return;
    dbfRecord& t = a->Table;
    if (TakesRanges(*a) && a->LockState != FileLocked && !(a->LockState == RecordLocked && HoldsRecordLock(*a, RecNo))) {
        SetError(ecRecordNotLocked, "Record not locked " + context);
        return;
    }
    if (RecNo < 1 || RecNo > t.NumRecs || FieldNo > t.NumFields)
        return;
    auto [offset, length] = FieldPlace(t, FieldNo);
    const int64_t count = std::min<int64_t>(static_cast<int64_t>(Value.size()), length);
    int64_t moved = 0;
    // The bytes may name a memo: it reaches the disk first.
    int rc = Tzdbflow::FlushReferencedFile(t);
    if (rc == 0)
        rc = t.DFile.Seek(RecordStart(t, RecNo) + offset);
    if (rc == 0) {
        // Marked before the write, so that even a write that fails halfway counts as unflushed.
        t.RecordsUnflushed = true;
        rc = t.DFile.BlockWrite(Value.data(), count, &moved);
    }
    if (rc != 0 || moved < count) {
        SetError(FileModel::ioWriteError, context);
        return;
    }
    // Without this a later Peek would return the old bytes from the cache.
    if (uint8_t* cached = CachedRecord(a->Alias, RecNo, t.RecLen))
        std::memcpy(cached + offset, Value.data(), static_cast<std::size_t>(count));
}

// Stores a caller's few bytes in the table header. Where locking applies, a record lock is not
// enough, as the header belongs to the whole table. An oversized block is reported and, if the
// program is not halted, cut to MaxHeaderData.
void PutInDBF(const void* Data, uint8_t Size)
{
    DBFError = 0;
    WorkAreaType* a = InUse("PutInDBF");
    if (!a || RefusedDuringLockWait("PutInDBF"))
        return;
    dbfRecord& t = a->Table;
    if (TakesRanges(*a) && (a->LockState == NotLocked || a->LockState == RecordLocked)) {
        SetError(FileModel::ioAccessDenied, "File must be locked " + t.FileName.str() + " [PutInDBF]");
        return;
    }
    if (Size > MaxHeaderData) {
        Tzcommon::StoreError(Tzcommon::ecInvalidParameter, "Data cannot be larger than 12 bytes [PutInDBF].");
        if (Tzcommon::AutoHalt)
            Tzcommon::OnErrorHalt();
        Size = MaxHeaderData;
    }
    int rc = t.DFile.Seek(HeaderDataOffset);
    if (rc == 0)
        rc = t.DFile.BlockWrite(Data, Size);
    if (rc != 0) {
        Tzcommon::StoreError(rc);
        if (Tzcommon::AutoHalt)
            Tzcommon::OnErrorHalt();
        return;
    }
    // The header in memory follows the disk only after a successful write, so the two stay equal.
    std::memcpy(t.HeadProlog + HeaderDataOffset, Data, Size);
}

void GetFromDBF(void* Data, uint8_t Size)
{
    DBFError = 0;
    WorkAreaType* a = InUse("GetFromDBF");
    if (!a)
        return;
    if (Size > MaxHeaderData) {
        Tzcommon::StoreError(Tzcommon::ecInvalidParameter, "Data cannot be larger than 12 bytes [GetFromDBF].");
        if (Tzcommon::AutoHalt)
            Tzcommon::OnErrorHalt();
        Size = MaxHeaderData;
    }
    // The bytes pass through a local buffer, so Data stays untouched if the read fails.
    uint8_t bytes[MaxHeaderData];
    int rc = a->Table.DFile.Seek(HeaderDataOffset);
    if (rc == 0)
        rc = a->Table.DFile.BlockRead(bytes, Size);
    if (rc != 0) {
        Tzcommon::StoreError(rc);
        if (Tzcommon::AutoHalt)
            Tzcommon::OnErrorHalt();
        return;
    }
    std::memcpy(Data, bytes, Size);
}

bool HasProductionIndex()
{
    WorkAreaType* a = SelectedArea();
    return a && !Tzdbflow::IsDbase2File(a->Table) && a->Table.HeadProlog[Tzdbflow::Layout::OffProductionIndex] == 1;
}

void SetProductionIndex(bool On)
{
    WorkAreaType* a = SelectedArea();
    if (!a || Tzdbflow::IsDbase2File(a->Table) || HasProductionIndex() == On)
        return;
    // Changes the header in memory; the status marks it as updated. A status other than NotUpdated
    // is kept, so it is not lowered here.
    a->Table.HeadProlog[Tzdbflow::Layout::OffProductionIndex] = On ? 1 : 0;
    if (a->Table.Status == Tzdbflow::NotUpdated)
        a->Table.Status = Tzdbflow::Updated;
}

bool Different(const void* A, const void* B, uint16_t Len) { return std::memcmp(A, B, Len) != 0; }

int32_t Count(const std::string& FieldSpec, const Variants::Variant& Value)
{
    DBFError = 0;
    // A rejected field list leaves its error in the error word and nothing is counted.
    uint8_t n = ParseFieldSpec(FieldSpec);
    WorkAreaType* a = SelectedArea();
    if (!a || n == 0)
        return 0;
    // Goes through the records from 1 to NumRecs by number and does not test a filter. An error,
    // such as a missing memo unit, ends the loop with the count reached so far.
    dbfRecord& t = a->Table;
    const std::string value = PreparedValue(StoredValue(t.Field(n), Value));
    int32_t count = 0;
    for (int32_t rec = 1; rec <= t.NumRecs && DBFError == 0; ++rec) {
        Tzutils::AdvanceRotor();
        if (RecordMatches(t, n, rec, value))
            ++count;
    }
    return count;
}

namespace {

// What Sum adds for a stored number: RealVal of its text (LongVal without decimals).  Plain
// texts (blanks, sign, digits, point) are read without a copy; they read the same either way.
double SummedValue(std::string_view text, int decimals)
{
    const bool withDecimals = decimals > 0;
    double v = 0;
    // Without decimals the number is truncated and held to the int32_t range: -12.7 adds -12 and
    // 3000000000 adds 2147483647.
    if (Tzcommon::DecimalSymbol == '.' &&
        (Tzdbflow::PlainStoredNumber(text, decimals, v) ||
         (text.find_first_not_of(" -.0123456789") == std::string_view::npos && Numbers::TryParseFloat(text, v))))
        return withDecimals ? v : std::clamp<double>(std::trunc(v), INT32_MIN, INT32_MAX);
    std::string copy(text);
    if (!withDecimals)
        return Tzutils::LongVal(copy);
    // The file stores a point, while RealVal expects the current decimal symbol.
    if (Tzcommon::DecimalSymbol != '.')
        std::replace(copy.begin(), copy.end(), '.', Tzcommon::DecimalSymbol);
    return Tzutils::RealVal(copy);
}

}  // namespace

double Sum(const std::string& FieldSpec)
{
    DBFError = 0;
    uint8_t n = ParseFieldSpec(FieldSpec);
    WorkAreaType* a = SelectedArea();
    if (!a || n == 0)
        return 0;
    dbfRecord& t = a->Table;
    const Tzdbflow::FieldRecord& f = t.Field(n);
    if (f.FieldType != 'N' && f.FieldType != 'F') {
        SetError(Tzcommon::ecInvalidParameter, "Cannot sum non-numeric data [SUM(" + FieldSpec + ")]");
        return 0;
    }
    double sum = 0;
    // Block reading passes over conditions and deletion flags, so it is allowed only when none of
    // them could exclude a record. It also leaves the current record alone.
    if (!a->Filter && !a->FilterCallback && !a->WhileCondition && !a->WhileCallback && !t.HideDeleted) {
        // Every record counts: read them in blocks, the field's stored text in place.
        const auto [offset, length] = FieldPlace(t, n);
        const int32_t perBlock = std::max<int32_t>(1, static_cast<int32_t>(MaxQueryBlock / t.RecLen));
        std::vector<uint8_t> block;
        for (int32_t start = 1; start <= t.NumRecs; start += perBlock) {
            const int32_t records = std::min(perBlock, t.NumRecs - start + 1);
            block.resize(static_cast<std::size_t>(records) * t.RecLen);
            FileModel::Check(t.DFile.Seek(RecordStart(t, start)), t.DFile, "seek in");
            FileModel::Check(t.DFile.BlockRead(block.data(), static_cast<int64_t>(block.size())), t.DFile, "read");
            for (int32_t r = 0; r < records; ++r) {
                Tzutils::AdvanceRotor();
                const char* record = reinterpret_cast<const char*>(block.data()) + static_cast<std::size_t>(r) * t.RecLen;
                sum += SummedValue(std::string_view(record + offset, length), f.FieldDec);
            }
        }
        return sum;
    }
    // With conditions on, navigation picks the records. A while condition counts from the current
    // record, so GoTop is left out then. The starting record is restored at the end.
    const int32_t remembered = t.RecNum;
    if (!IsWhileOn())
        GoTop();
    while (DBFError == 0 && !dEOF()) {
        Tzutils::AdvanceRotor();
        sum += Tzutils::RealVal(SField(n));
        Skip(1);
    }
    if (remembered > 0)
        SafeGo(remembered);
    return sum;
}

void Locate(const std::string& FieldSpec, const Variants::Variant& Value)
{
    DBFError = 0;
    LocateState.Value.clear();
    // A rejected field list leaves its error in the error word and the position alone.
    uint8_t n = ParseFieldSpec(FieldSpec);
    WorkAreaType* a = SelectedArea();
    if (!a || n == 0)
        return;
    dbfRecord& t = a->Table;
    LocateState.Value = StoredValue(t.Field(n), Value);
    // Peek returns stored bytes, so for a table in OEM text the value needs the same character
    // set.
    if (t.OemText && (t.Field(n).FieldType == 'C' || t.Field(n).FieldType == 'M'))
        LocateState.Value = Tzcommon::tzAnsiToOem(LocateState.Value);
    LocateState.Field = n;
    LocateFrom(1);
}

void Continue()
{
    DBFError = 0;
    if (LocateState.Field == 0) {
        SetError(Tzcommon::ecInvalidParameter, "Call to CONTINUE not preceeded by call to LOCATE. [Continue]");
        return;
    }
    // The search resumes after the current record, so moving between the calls changes where it
    // goes on.
    LocateFrom(RecNo() + 1);
}

bool LocateValid(const std::string& KeyFields, const Variants::Variant& KeyValues, bool CaseInsensitive, bool Exact,
                 bool SyncCursor)
{
    WorkAreaType* a = InUse("LocateValid");
    if (!a)
        return false;
    const int32_t remembered = a->Table.RecNum;
    // The relation is taken off during the search, so that the trial moves do not drive it, and is
    // put back once the final position is reached.
    TRelationProc relation = std::move(a->Relation);
    a->Relation = nullptr;
    auto tryField = [&](std::string name, const Variants::Variant& value) {
        name = Tzcommon::TrimAll(name);
        // Options after the name are dropped; the function's own flags decide them.
        name = name.substr(0, name.find(' '));
        if (name.empty())
            return false;
        std::string spec = name + (CaseInsensitive ? " NOCASE" : "") + (Exact ? " EXACT" : "");
        Locate(spec, value);
        if (LocateState.Field == 0 && DBFError != 0)
            return false;
        // Locate ignores validity, so hits that fail Dbf4ValidRecFunc are passed over. Testing
        // Field avoids a Continue after the locate has ended, which would set an error.
        while (!dEOF() && !Dbf4ValidRecFunc() && LocateState.Field != 0)
            Continue();
        return !dEOF();
    };
    bool found = false;
    if (KeyFields.find(';') == std::string::npos) {
        found = tryField(KeyFields, KeyValues);
    } else {
        std::vector<std::string> names;
        for (std::size_t from = 0;;) {
            std::size_t semi = KeyFields.find(';', from);
            names.push_back(KeyFields.substr(from, semi == std::string::npos ? std::string::npos : semi - from));
            if (semi == std::string::npos)
                break;
            from = semi + 1;
        }
        // The names are tried in turn and the first that finds a valid record ends the search. For
        // "A;B" the value at index 0 goes with A and the one at index 1 with B; a name without a
        // value gets Null.
        for (std::size_t i = 0; i < names.size() && !found; ++i) {
            Variants::Variant value = KeyValues.IsArray() && i < KeyValues.Elements().size() ? KeyValues.Elements()[i]
                                                                                               : Variants::Null();
            found = tryField(names[i], value);
        }
    }
    if (!found || !SyncCursor)
        SafeGo(remembered);
    a->Relation = std::move(relation);
    return found;
}

std::string PeekVFile(uint8_t, int32_t, bool)
{
    // NotInUseError reports a missing table itself; the second error is for a table that is open.
    if (!NotInUseError("PeekVFile"))
        SetError(ecDiskTableOnly, "Operation cannot be used on disk files [PeekVFile/PokeVFile]");
    return {};
}

void PokeVFile(const std::string&, uint8_t, int32_t, bool)
{
    if (!NotInUseError("PokeVFile"))
        SetError(ecDiskTableOnly, "Operation cannot be used on disk files [PeekVFile/PokeVFile]");
}

}  // namespace Dbf4
