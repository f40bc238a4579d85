// TTzDataSet's batch of reads: the table's read section held over many records, and the walk
// that reads every record as stored under one.
#include "engine/dataset/Ucommon.h"

#include <string>
#include <thread>
#include <utility>

#include "engine/index/Tzndx.h"
#include "engine/storage/Dbf4.h"
#include "engine/storage/Tzcommon.h"
#include "engine/storage/Tzdbflow.h"

namespace Ucommon {

namespace {

// The index unit's routines when an index is open in the selected area (each move takes a
// read section only then), else nullptr.
Tzcommon::TIndexRoutines* OpenIndexRoutines()
{
    Tzcommon::TIndexRoutines* ix = Tzcommon::INDEX4Present ? Tzcommon::IndexRoutines() : nullptr;
    return ix && ix->IndexOpen() ? ix : nullptr;
}

// The engine's error word and message as they were, put back at the end of the scope: the
// batch's own section never reports, a failure is left for the moves to report.
class TErrorWordKept {
public:
    TErrorWordKept() : error_(Tzcommon::DBFError), message_(Tzcommon::ErrorMessage) {}
    ~TErrorWordKept()
    {
        Tzcommon::DBFError = error_;
        Tzcommon::ErrorMessage = std::move(message_);
    }
    TErrorWordKept(const TErrorWordKept&) = delete;
    TErrorWordKept& operator=(const TErrorWordKept&) = delete;

private:
    uint16_t error_;
    std::string message_;
};

}  // namespace

void TTzDataSet::BeginReadBatch()
{
    if (readBatchDepth_++ == 0)
        EnterBatchSection();
}

void TTzDataSet::EndReadBatch() noexcept
{
    if (readBatchDepth_ == 0)
        return;
    if (--readBatchDepth_ == 0)
        LeaveBatchSection();
}

void TTzDataSet::ReadBatchStep()
{
    if (!readSectionHeld_ ||
        std::chrono::steady_clock::now() - readSectionSince_ < std::chrono::milliseconds(ReadBatchHoldMs))
        return;
    const uint8_t area = workArea_;
    LeaveBatchSection();
    // A writer that waits for the readers looks again every few milliseconds; out for two of
    // its looks, it finds none and goes in (then our section waits for it to leave).
    if (Tzndx::UserCount(area) > 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(kWriterTurnMs));
    EnterBatchSection();
}

void TTzDataSet::EnterBatchSection()
{
    if (readSectionHeld_ || workArea_ == 0 || !SelectThisArea("ReadBatch"))
        return;
    Tzcommon::TIndexRoutines* ix = OpenIndexRoutines();
    if (!ix)
        return;
    const TErrorWordKept kept;
    Tzcommon::DBFError = 0;
    {
        Tzcommon::TAutoHaltOff quiet;
        ix->ReadSection(true);
    }
    const bool entered = Tzcommon::DBFError == 0;
    if (!entered)
        ix->ReadSection(false);  // the count went up all the same: balanced, nothing held
    readSectionHeld_ = entered;
    readSectionSince_ = std::chrono::steady_clock::now();
}

void TTzDataSet::LeaveBatchSection() noexcept
{
    if (!readSectionHeld_)
        return;
    readSectionHeld_ = false;
    if (workArea_ == 0)
        return;
    if (Dbf4::CurrentArea() != workArea_)
        Dbf4::Select(workArea_);
    Tzcommon::TIndexRoutines* ix = OpenIndexRoutines();
    if (!ix)
        return;  // the index went with its section
    const TErrorWordKept kept;
    Tzcommon::TAutoHaltOff quiet;
    ix->ReadSection(false);
}

int TTzDataSet::ReadStoredRecords(const std::function<void(const Dbf4::TRecordReader&)>& each)
{
    if (!SelectThisArea("ReadStoredRecords"))
        return 0;
    DB::TReadBatch batch(*this);
    (void)SelectThisArea("ReadStoredRecords");
    Dbf4::WorkAreaType* area = Dbf4::SelectedArea();
    if (!area)
        return 0;
    // The walk never moves the index, so the record alone goes back, however the walk ends:
    // read again (which fills the typed record the walk left behind), or the end-of-file
    // record the area stood on.
    struct TRecordBack {
        TTzDataSet& dataSet;
        int32_t recNo;
        bool bof, eof;
        ~TRecordBack()
        {
            const uint16_t error = Tzcommon::DBFError;
            std::string message = Tzcommon::ErrorMessage;
            Tzcommon::TAutoHaltOff quiet;
            (void)dataSet.SelectThisArea("ReadStoredRecords");
            if (recNo >= 1 && recNo <= Dbf4::RecCount())
                Dbf4::Go(recNo);
            else
                Dbf4::Dbf4RawGoNoSync(Dbf4::RecCount() + 1);
            if (Dbf4::WorkAreaType* a = Dbf4::SelectedArea()) {
                a->Table.Bof = bof;
                a->Table.Eof = eof;
            }
            Tzcommon::DBFError = error;
            Tzcommon::ErrorMessage = std::move(message);
        }
    } back{*this, area->Table.RecNum, area->Table.Bof, area->Table.Eof};
    // A filter may read the typed record: only without one are the records' bytes read alone.
    const bool bytesAlone = !Dbf4::IsFilterOn();
    const Dbf4::TRecordReader reader;
    int handed = 0;
    const int32_t count = Dbf4::RecCount();
    for (int32_t n = 1; n <= count; ++n) {
        (void)SelectThisArea("ReadStoredRecords");  // each may have selected another area
        bytesAlone ? Dbf4::Dbf4RawPeek(n) : Dbf4::Dbf4RawGoNoSync(n);
        if (Tzcommon::DBFError != 0)
            break;
        if (!Dbf4::Dbf4ValidRecFunc())
            continue;
        each(reader);
        ++handed;
        batch.Step();
    }
    return handed;
}

}  // namespace Ucommon
