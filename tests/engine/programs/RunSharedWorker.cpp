// run_shared_worker ROLE TABLE WORKER FIRST LAST SECONDS LOG TICKETS
// One program of the shared-writers runs: opens TABLE (SharedRecords' layout) shared with its
// production index and, for SECONDS, does one kind of write as fast as it can, the way the
// field guide's programs share a table (append lock, record locks, the index's write sections):
//   append   appends records written by WORKER at its next step (SharedRecords::Written)
//   replace  takes a record of FIRST to LAST and writes WORKER's next step into it
//   delete   takes a record of FIRST to LAST and deletes it
//   recall   takes a record of FIRST to LAST and recalls it
//   read     walks every tag from top to bottom and compares every tag with the records
// A writer logs each write it tried to LOG, one line each:
//   OP TICKET RECNO  OBSERVED(deleted key worker seq cnt)  WRITTEN(same)  CODE MESSAGE
// OBSERVED is the record as the writer read it under its record lock (none for an append),
// WRITTEN what the write asked for, CODE the engine's error word after it (0: committed).
// TICKET orders the writes of one record: it is drawn from the counter in TICKETS (a file
// mapped shared by every worker) while the record lock is held, so a later ticket on the same
// record is a later write.  A reader logs "V CODE MESSAGE" for every error and every
// disagreement between a tag and the records.  Exit 0; 2 for bad arguments or an open that
// failed.  It writes LOG.ready once the table is open and starts when TICKETS.go exists.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "engine/index/Tzndx.h"
#include "engine/storage/Dbf4.h"
#include "engine/storage/EngineStartup.h"
#include "engine/storage/Tzcommon.h"
#include "engine/storage/Tzdbflow.h"
#include "tests/engine/SharedRecords.h"

namespace {

using Clock = std::chrono::steady_clock;
using SharedRecords::Values;

// The ticket counter every worker draws from.
std::atomic<int64_t>* OpenTickets(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, sizeof(int64_t)) != 0)
        return nullptr;
    void* p = ::mmap(nullptr, sizeof(int64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    static_assert(std::atomic<int64_t>::is_always_lock_free);
    return p == MAP_FAILED ? nullptr : static_cast<std::atomic<int64_t>*>(p);
}

// The current record's values as last read.
Values Current()
{
    return SharedRecords::Parse(Dbf4::SelectedArea()->Table.RecBuf.data());
}

void SetRecord(const Values& v)
{
    Dbf4::WorkAreaType* area = Dbf4::SelectedArea();
    const std::string stored = SharedRecords::Stored(v);
    std::memcpy(area->Table.RecBuf.data(), stored.data(), stored.size());
    Tzdbflow::ExportDataLow(area->Table, area->TypedRecord);
}

// The engine's message on one line.
std::string OneLine(std::string s)
{
    for (char& c : s)
        if (c == '\n' || c == '\r')
            c = ' ';
    return s;
}

class Worker {
public:
    Worker(std::string role, int worker, int32_t first, int32_t last, std::FILE* log, std::atomic<int64_t>* tickets)
        : role_(std::move(role)), worker_(worker), first_(first), last_(last), log_(log), tickets_(tickets),
          random_(static_cast<unsigned>(worker) * 7877u + 11u)
    {
    }

    void Run(Clock::time_point end)
    {
        while (Clock::now() < end) {
            if (role_ == "append")
                Append();
            else if (role_ == "read")
                Read();
            else
                ChangeOne();
        }
    }

private:
    void Log(char op, int64_t ticket, int32_t recNo, const std::string& observed, const Values& written)
    {
        std::fprintf(log_, "%c %lld %d %s %s %u %s\n", op, static_cast<long long>(ticket), recNo, observed.c_str(),
                     written.Text().c_str(), Tzcommon::DBFError,
                     Tzcommon::DBFError ? OneLine(Tzcommon::ErrorMessage).c_str() : "");
        std::fflush(log_);
    }

    void Append()
    {
        Tzcommon::DBFError = 0;
        if (!Dbf4::ALock()) {
            Dbf4::Unlock();
            return;
        }
        const Values v = SharedRecords::Written(worker_, ++seq_, false);
        SetRecord(v);
        const int64_t ticket = tickets_->fetch_add(1) + 1;
        Dbf4::Append();
        Log('A', ticket, Tzcommon::DBFError == 0 ? Dbf4::RecNo() : 0, "0 - 0 0 0", v);
        Dbf4::Unlock();
    }

    void ChangeOne()
    {
        const auto r = std::uniform_int_distribution<int32_t>(first_, last_)(random_);
        Tzcommon::DBFError = 0;
        Dbf4::Go(r);
        if (Tzcommon::DBFError != 0 || !Dbf4::RLock()) {
            Dbf4::Unlock();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            return;
        }
        // The record as it is now that no other writer may change it.
        Dbf4::Go(r);
        if (Tzcommon::DBFError != 0) {
            std::fprintf(log_, "V %u %s\n", Tzcommon::DBFError, OneLine(Tzcommon::ErrorMessage).c_str());
            Dbf4::Unlock();
            return;
        }
        const Values seen = Current();
        const int64_t ticket = tickets_->fetch_add(1) + 1;
        Values v = seen;
        char op = 'R';
        if (role_ == "replace") {
            v = SharedRecords::Written(worker_, ++seq_, seen.Deleted);
            SetRecord(v);
            Dbf4::Replace();
        } else if (role_ == "delete") {
            op = 'D';
            v.Deleted = true;
            Dbf4::DeleteRec();
        } else {
            op = 'C';
            v.Deleted = false;
            Dbf4::RecallRec();
        }
        Log(op, ticket, r, seen.Text(), v);
        Dbf4::Unlock();
    }

    // A writer waiting for readers to leave looks again every SemaphoreRetryPauseMs: a reader
    // that came straight back into its next section would keep the writers out for most of
    // the run, so the reader rests that long between its walks.
    static void Rest() { std::this_thread::sleep_for(std::chrono::milliseconds(2 * Tzndx::SemaphoreRetryPauseMs)); }

    void Read()
    {
        for (const Tzndx::TTagInfo& tag : SharedRecords::Tags()) {
            Rest();
            Tzcommon::DBFError = 0;
            if (!Tzndx::SetOrderToTag(tag.TagName.str()))
                break;
            Dbf4::GoTop();
            for (int32_t steps = 0; Tzcommon::DBFError == 0 && !Dbf4::dEOF() && steps <= 10 * last_; ++steps)
                Dbf4::Skip(1);
            if (Tzcommon::DBFError != 0)
                std::fprintf(log_, "V %u walking %s: %s\n", Tzcommon::DBFError, tag.TagName.str().c_str(),
                             OneLine(Tzcommon::ErrorMessage).c_str());
        }
        Rest();
        Tzcommon::DBFError = 0;
        const std::string fault = Tzndx::CompareTagsWithRecords();
        if (!fault.empty() || Tzcommon::DBFError != 0)
            std::fprintf(log_, "V %u %s %s\n", Tzcommon::DBFError, OneLine(fault).c_str(),
                         OneLine(Tzcommon::ErrorMessage).c_str());
        std::fflush(log_);
    }

    std::string role_;
    int worker_;
    int32_t first_, last_;
    std::FILE* log_;
    std::atomic<int64_t>* tickets_;
    std::mt19937 random_;
    int seq_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 9) {
        std::fprintf(stderr, "usage: run_shared_worker ROLE TABLE WORKER FIRST LAST SECONDS LOG TICKETS\n");
        return 2;
    }
    const std::string role = argv[1], table = argv[2];
    const int worker = std::atoi(argv[3]);
    const int32_t first = std::atoi(argv[4]), last = std::atoi(argv[5]);
    const double seconds = std::atof(argv[6]);
    std::FILE* log = std::fopen(argv[7], "a");
    std::atomic<int64_t>* tickets = OpenTickets(argv[8]);
    if (!log || !tickets) {
        std::perror("run_shared_worker: log or tickets");
        return 2;
    }
    EngineStartup::StartEngine();
    Tzcommon::AutoHalt = false;
    Tzcommon::MultiUser = true;
    // A lock another writer holds is waited for, a millisecond at a time.
    Dbf4::Set_NetError_To([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    });
    Dbf4::Select(1);
    Dbf4::Use(table);
    if (Tzcommon::DBFError != 0 || !Tzndx::SetIndexTo("")) {
        std::fprintf(stderr, "run_shared_worker: cannot open %s: %u %s\n", table.c_str(), Tzcommon::DBFError,
                     Tzcommon::ErrorMessage.c_str());
        return 2;
    }
    // Every program starts at once, so that the first writes (the first page splits of the
    // tags) meet the others already at work.
    std::fclose(std::fopen((std::string(argv[7]) + ".ready").c_str(), "w"));
    const std::string go = std::string(argv[8]) + ".go";
    while (::access(go.c_str(), F_OK) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Worker(role, worker, first, last, log, tickets)
        .Run(Clock::now() + std::chrono::microseconds(static_cast<int64_t>(seconds * 1e6)));
    Dbf4::CloseDatabases();
    EngineStartup::ShutDownEngine();
    std::fclose(log);
    return 0;
}
