// run_writer OP TABLE COUNT [--shared] [--durable] [--commits FILE] [--fault KIND:N[:KEEP]] [--mark-commits]
// One writing operation of the crash sweeps on TABLE (RunRecords' layout) and its production
// index when it has one:
//   append   appends COUNT records after the last (record r is RunRecords::Stored(r))
//   replace  replaces records 1 to COUNT with RunRecords::Replaced(r)
//   delete   deletes records 1 to COUNT
//   recall   deletes and then recalls each of records 1 to COUNT
//   pack     deletes every third of records 1 to COUNT, then packs
//   zap      removes every record
//   index    builds the production index with RunRecords::Tags()
//   tag      adds RunRecords::AddedTag() to the production index (made when there is none)
//   untag    removes RunRecords::RemovedTag() from the open production index
// and on a table with a memo field (RunRecords' memo layout, no index):
//   memotable     makes TABLE with records 1 to COUNT, each with its Note (--memo KIND: iii,
//                 iv or fpt; --first F numbers them from F), before a run
//   memo-append   appends COUNT records after the last, each with its Note as a new memo
//   memo-replace  gives records 1 to COUNT their NewNote, written over their memo (the rewrite)
//   memo-lines    adds a line to the memos of records 1 to COUNT through the text-file adapter
//   blob          writes records 1 to COUNT a BinaryNote over their memo through a blob stream
//   memo-copy     appends the records of the table --from names (their memos copied) in one step
// Each step is followed by FlushDbf, as the program writes every change through.  --shared
// opens the table shared and takes the append or record lock for each step, else it is opened
// exclusive.  --durable turns the engine's flushes on (table and index), which the program
// leaves off.  --commits names a file whose first four bytes count the steps done so far
// (appends, replaces, deletions, recalls, and the last step of pack, zap, index, tag and untag):
// written through a shared mapping, so reporting makes no system call that a sweep would
// count, and it outlives a kill.  --fault plans a fault of the file layer (calls, power, torn)
// at the N-th writing call, 0-based; a power loss keeps the unsafe writes whose bits are set in
// KEEP.  --mark-commits tells each step done by a write to descriptor -1 as well, which the
// write tracer records.  Exit 0; 1 with the engine's message when a step fails; 3 when every step was reported
// done although a call failed; FileModel::PowerLossExitStatus when the simulated power goes,
// FileModel::PowerLossAtEndExitStatus when it goes after the run (its call never came).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/index/Tzndx.h"
#include "engine/storage/Dbf4.h"
#include "engine/storage/EngineStartup.h"
#include "engine/storage/Memo.h"
#include "engine/storage/Tzcommon.h"
#include "engine/storage/Tzdbflow.h"
#include "framework/runtime/files/FileModel.h"
#include "tests/engine/RunRecords.h"

namespace {

int Fail(const std::string& what)
{
    std::fprintf(stderr, "run_writer: %s: %u %s\n", what.c_str(), Tzcommon::DBFError, Tzcommon::ErrorMessage.c_str());
    return 1;
}

// The step counter in the commits file (a place of its own when there is none).
volatile int32_t* OpenCommits(const std::string& path)
{
    static int32_t none = 0;
    if (path.empty())
        return &none;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, sizeof(int32_t)) != 0)
        return nullptr;
    void* p = ::mmap(nullptr, sizeof(int32_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    return p == MAP_FAILED ? nullptr : static_cast<volatile int32_t*>(p);
}

bool PlanFault(const std::string& spec)
{
    const std::size_t colon = spec.find(':');
    if (colon == std::string::npos)
        return false;
    const std::string kind = spec.substr(0, colon);
    const std::size_t second = spec.find(':', colon + 1);
    const std::size_t end = second == std::string::npos ? std::string::npos : second - colon - 1;
    const long after = std::stol(spec.substr(colon + 1, end));
    const uint64_t keep = second == std::string::npos ? 0 : std::stoull(spec.substr(second + 1));
    using FileModel::TFault;
    const TFault fault = kind == "calls" ? TFault::CallFails
                         : kind == "power" ? TFault::PowerLoss
                         : kind == "torn"  ? TFault::PowerLossTorn
                                           : TFault::None;
    if (fault == TFault::None)
        return false;
    FileModel::InjectFault(fault, after);
    FileModel::KeepAtPowerLoss(keep);
    return true;
}

bool MarkCommits = false;  // each step done is also told by a write to descriptor -1 (which fails)

// Counts a step done in the commits file and, for the write tracer (tests/engine/programs/
// WriteTrace.c), marks it among the system calls.
void Commit(volatile int32_t* commits, int32_t done)
{
    *commits = done;
    if (MarkCommits) {
        const std::string text = "commit " + std::to_string(done);
        (void)!::write(-1, text.data(), text.size());
    }
}

// FlushDbf, as the program calls it after each change; false (message printed) when it fails.
bool WrittenThrough(const std::string& what)
{
    Dbf4::FlushDbf();
    if (Tzcommon::DBFError == 0)
        return true;
    Fail("flush after " + what);
    return false;
}

void SetRecord(const std::string& stored)
{
    Dbf4::WorkAreaType* area = Dbf4::SelectedArea();
    std::memcpy(area->Table.RecBuf.data(), stored.data(), stored.size());
    Tzdbflow::ExportDataLow(area->Table, area->TypedRecord);
}

// ---- Memo tables ----------------------------------------------------------------------------

constexpr std::size_t MemoNameLength = 10;

// Record r of a memo table as stored, naming memo block.
std::string MemoRecord(int32_t r, int32_t block)
{
    std::string name = RunRecords::Name(r);
    name.resize(MemoNameLength, ' ');
    std::string number = std::to_string(block);
    return " " + name + std::string(Tzdbflow::Layout::MemoFieldLength - number.size(), ' ') + number;
}

// The memo block record r names now (the current record's).
int32_t MemoBlockOf(int32_t r)
{
    Dbf4::Go(r);
    std::string stored(reinterpret_cast<const char*>(Dbf4::SelectedArea()->Table.RecBuf.data()) + 1 + MemoNameLength,
                       Tzdbflow::Layout::MemoFieldLength);
    int32_t block = 0;
    return Tzdbflow::ParseMemoReference(stored, block) ? block : 0;
}

bool MakeMemoTable(const std::string& table, int32_t count, const std::string& kind, int32_t first)
{
    const uint8_t type = kind == "iii" ? Memo::MemoDbase3 : kind == "fpt" ? Memo::MemoFox : Memo::MemoDbase4;
    Memo::SetNewMemoType(type);
    Tzdbflow::FieldArray fields(2);
    fields[0].Fldname = "NAME";
    fields[0].FieldType = 'C';
    fields[0].FieldLen = MemoNameLength;
    fields[1].Fldname = "NOTES";
    fields[1].FieldType = 'M';
    fields[1].FieldLen = Tzdbflow::Layout::MemoFieldLength;
    Tzdbflow::dbfRecord scratch;
    Tzdbflow::CreateDbf(scratch, Tzcommon::tzPathStr(table), 2, fields);
    if (Tzcommon::DBFError != 0)
        return false;
    Dbf4::Use(table + " EXCLUSIVE");
    Memo::TMemoFile* memo = Memo::SelectedMemoFile("memotable");
    if (Tzcommon::DBFError != 0 || !memo)
        return false;
    for (int32_t r = first; r < first + count; ++r) {
        SetRecord(MemoRecord(r, Memo::ReplaceMemo(*memo, 0, RunRecords::Note(r))));
        Dbf4::Append();
        if (Tzcommon::DBFError != 0)
            return false;
    }
    Dbf4::CloseDatabases();
    return Tzcommon::DBFError == 0;
}

// Record r's memo written anew by op, as the program's dataset layer and commands write them:
// the new block to store, 0 when the write failed.
int32_t WriteMemoOf(const std::string& op, int32_t r, Memo::TMemoFile& memo)
{
    const int32_t old = MemoBlockOf(r);
    if (op == "memo-replace")
        return Memo::ReplaceMemo(memo, old, RunRecords::NewNote(r));
    if (op == "memo-lines") {
        int32_t block = old;
        TextFiles::TTextFile text;
        Memo::AssignMemo(text, block);
        if (text.Append() != 0 || text.WriteLn(RunRecords::AddedLine(r)) != 0 || text.Close() != 0)
            return 0;
        return block;
    }
    const std::string bytes = RunRecords::BinaryNote(r);
    if (Memo::CreateBlobDescriptor(memo, old, Tzcommon::TTzStreamMode::smWrite, static_cast<int32_t>(bytes.size())) == 0)
        return 0;
    std::string copy = bytes;
    const int32_t written = Memo::WriteBlobStream(memo, copy.data(), static_cast<int32_t>(copy.size()));
    const int32_t block = memo.Blob.Block;
    Memo::DestroyBlobDescriptor(memo);
    if (written != static_cast<int32_t>(bytes.size()) || Tzcommon::DBFError != 0)
        return 0;
    return memo.MemoType == Memo::MemoDbase3 ? -block : block;
}

// The memo operations; each step done is counted in commits.
int RunMemo(const std::string& op, int32_t count, bool shared, const std::string& from, volatile int32_t* commits)
{
    Memo::TMemoFile* memo = Memo::SelectedMemoFile(op);
    if (!memo)
        return Fail("memo file");
    if (op == "memo-copy") {
        if (shared && !Dbf4::ALock())
            return Fail("append lock");
        Dbf4::AppendFrom(from);
        if (Tzcommon::DBFError != 0 || !WrittenThrough("copy from " + from))
            return Fail("copy from " + from);
        if (shared)
            Dbf4::Unlock();
        Commit(commits, 1);
        return 0;
    }
    for (int32_t i = 1; i <= count; ++i) {
        const bool append = op == "memo-append";
        if (!append)
            Dbf4::Go(i);
        if (shared && !(append ? Dbf4::ALock() : Dbf4::RLock()))
            return Fail("lock for step " + std::to_string(i));
        const int32_t r = append ? Dbf4::RecCount() + 1 : i;
        const int32_t block = append ? Memo::ReplaceMemo(*memo, 0, RunRecords::Note(r)) : WriteMemoOf(op, r, *memo);
        if (block == 0)
            return Fail(op + " memo of record " + std::to_string(r));
        if (!append)
            Dbf4::Go(r);
        SetRecord(MemoRecord(r, block));
        if (append)
            Dbf4::Append();
        else
            Dbf4::Replace();
        if (Tzcommon::DBFError != 0 || !WrittenThrough(op + " " + std::to_string(r)))
            return Fail(op + " " + std::to_string(r));
        if (shared)
            Dbf4::Unlock();
        Commit(commits, i);
    }
    return 0;
}

// The operation's steps; each one done is counted in commits.
int Run(const std::string& op, int32_t count, bool shared, volatile int32_t* commits)
{
    if (op == "append") {
        for (int32_t i = 0; i < count; ++i) {
            if (shared && !Dbf4::ALock())
                return Fail("append lock");
            const int32_t r = Dbf4::RecCount() + 1;
            SetRecord(RunRecords::Stored(r));
            Dbf4::Append();
            if (Tzcommon::DBFError != 0 || Dbf4::RecNo() != r)
                return Fail("append " + std::to_string(r));
            if (!WrittenThrough("append " + std::to_string(r)))
                return 1;
            if (shared)
                Dbf4::Unlock();
            Commit(commits, i + 1);
        }
        return 0;
    }
    if (op == "delete" || op == "recall") {
        for (int32_t r = 1; r <= count; ++r) {
            Dbf4::Go(r);
            if (shared && !Dbf4::RLock())
                return Fail("record lock " + std::to_string(r));
            Dbf4::DeleteRec();
            if (Tzcommon::DBFError != 0 || !WrittenThrough("delete " + std::to_string(r)))
                return Fail("delete " + std::to_string(r));
            if (op == "recall") {
                Dbf4::RecallRec();
                if (Tzcommon::DBFError != 0 || !WrittenThrough("recall " + std::to_string(r)))
                    return Fail("recall " + std::to_string(r));
            }
            if (shared)
                Dbf4::Unlock();
            Commit(commits, r);
        }
        return 0;
    }
    if (op == "replace" || op == "pack") {
        const bool replace = op == "replace";
        int32_t done = 0;
        for (int32_t r = replace ? 1 : 3; r <= count; r += replace ? 1 : 3) {
            Dbf4::Go(r);
            if (shared && !Dbf4::RLock())
                return Fail("record lock " + std::to_string(r));
            if (replace) {
                SetRecord(RunRecords::Replaced(r));
                Dbf4::Replace();
            } else {
                Dbf4::DeleteRec();
            }
            if (Tzcommon::DBFError != 0 || !WrittenThrough(op + " " + std::to_string(r)))
                return Fail(op + " " + std::to_string(r));
            if (shared)
                Dbf4::Unlock();
            Commit(commits, ++done);
        }
        if (replace)
            return 0;
        Tzcommon::Safety_On = false;
        if (!Dbf4::Pack() || Tzcommon::DBFError != 0)
            return Fail("pack");
        Commit(commits, done + 1);
        return 0;
    }
    if (op == "zap") {
        Tzcommon::Safety_On = false;
        if (!Dbf4::Zap() || Tzcommon::DBFError != 0)
            return Fail("zap");
        Commit(commits, 1);
        return 0;
    }
    if (op == "index") {
        if (!Tzndx::MakeIndex(RunRecords::Tags(), ""))
            return Fail("index");
        Commit(commits, 1);
        return 0;
    }
    if (op == "tag") {
        if (!Tzndx::AddIndexTag(RunRecords::AddedTag()))
            return Fail("tag");
        Commit(commits, 1);
        return 0;
    }
    if (op == "untag") {
        if (!Tzndx::DeleteTag(RunRecords::RemovedTag()))
            return Fail("untag");
        Commit(commits, 1);
        return 0;
    }
    std::fprintf(stderr, "run_writer: unknown operation %s\n", op.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: run_writer OP TABLE COUNT [--shared] [--durable] [--commits FILE] "
                             "[--fault KIND:N[:KEEP]] [--mark-commits] [--memo KIND] [--first F] [--from TABLE]\n");
        return 2;
    }
    const std::string op = argv[1];
    const std::string table = argv[2];
    const int32_t count = std::stoi(argv[3]);
    bool shared = false, durable = false;
    std::string commitsFile, fault, memoKind = "iv", from;
    int32_t first = 1;
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--shared")
            shared = true;
        else if (arg == "--durable")
            durable = true;
        else if (arg == "--mark-commits")
            MarkCommits = true;
        else if (arg == "--commits" && i + 1 < argc)
            commitsFile = argv[++i];
        else if (arg == "--fault" && i + 1 < argc)
            fault = argv[++i];
        else if (arg == "--memo" && i + 1 < argc)
            memoKind = argv[++i];
        else if (arg == "--first" && i + 1 < argc)
            first = std::stoi(argv[++i]);
        else if (arg == "--from" && i + 1 < argc)
            from = argv[++i];
        else {
            std::fprintf(stderr, "run_writer: unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    volatile int32_t* commits = OpenCommits(commitsFile);
    if (!commits) {
        std::perror("run_writer: commits file");
        return 2;
    }
    EngineStartup::StartEngine();
    Tzcommon::AutoHalt = false;
    Tzcommon::MultiUser = shared;
    if (durable) {
        Dbf4::Set_Flush_On();
        Tzndx::Set_Index_Flush_On();
    }
    if (!fault.empty() && !PlanFault(fault)) {
        std::fprintf(stderr, "run_writer: bad fault %s\n", fault.c_str());
        return 2;
    }
    Dbf4::Select(1);
    if (op == "memotable") {
        const bool made = MakeMemoTable(table, count, memoKind, first);
        EngineStartup::ShutDownEngine();
        return made ? 0 : Fail("memo table");
    }
    Dbf4::Use(table + (shared ? "" : " EXCLUSIVE"));
    if (Tzcommon::DBFError != 0)
        return Fail("open");
    const std::string index = table.substr(0, table.size() - 3) + "mdx";
    if (op != "index" && op != "tag" && std::filesystem::exists(index) && !Tzndx::SetIndexTo(""))
        return Fail("index");
    const bool memoOp = op.rfind("memo-", 0) == 0 || op == "blob";
    int status = memoOp ? RunMemo(op, count, shared, from, commits) : Run(op, count, shared, commits);
    Dbf4::CloseDatabases();
    if (status == 0 && Tzcommon::DBFError != 0)
        status = Fail("close");
    EngineStartup::ShutDownEngine();
    FileModel::PowerLossAtEnd();
    if (status == 0 && FileModel::InjectedFaultStruck())
        return 3;
    return status;
}
