// The crash sweeps' faults: the N-th writing call fails, or the power goes at it.  A power
// loss is simulated inside the program: every write is noted with the bytes it covers (what
// they held before and what it wrote, and the file's size before and after it) until a flush
// of its file makes it safe.  At the chosen call the noted writes are taken back, newest first,
// through a descriptor of their own; those the plan keeps are then written again in their
// order, so that a later write reaches the disk without an earlier one, as a disk that writes
// back in its own order leaves it.  The program ends without running anything more.  Only the
// crash tests' programs plan faults.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "framework/runtime/files/FileModel_internal.h"

namespace FileModel::Faults {

bool Armed = false;

namespace {

TFault gKind = TFault::None;
bool gStruck = false;
int64_t gLeft = 0;  // writing calls still let through
uint64_t gKeep = 0;  // the unsafe writes a power loss keeps (bit i: the i-th, oldest first)

using TFileId = std::pair<dev_t, ino_t>;

// A write (or size change) not yet made safe: the file's size before it and the bytes it
// covered that were there; what it wrote (or the size it set).
struct TUndo {
    TFileId File;
    int64_t SizeBefore = 0;
    int64_t Offset = 0;
    std::vector<char> Before;
    std::vector<char> After;
    int64_t NewSize = -1;  // a size change: the size it set
};

std::vector<TUndo> gUnsafe;
std::map<TFileId, int> gUndoFds;  // a descriptor of each noted file, its own (no locks)

bool IdOf(int fd, TFileId& id, int64_t& size)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    id = {st.st_dev, st.st_ino};
    size = st.st_size;
    return true;
}

// Notes what [offset, end) of fd's file holds now, before it changes, and what the change
// writes there (data, count bytes) or the size it sets (newSize).
void Note(int fd, int64_t offset, int64_t end, const void* data, int64_t count, int64_t newSize)
{
    TFileId id;
    int64_t size = 0;
    if (!IdOf(fd, id, size))
        return;
    if (!gUndoFds.count(id)) {
        // A new open file description: it shares no lock with the handle's own.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const int own = ::open(self.c_str(), O_WRONLY | O_CLOEXEC);
        if (own < 0)
            return;
        gUndoFds[id] = own;
    }
    TUndo u{id, size, offset, {}, {}, newSize};
    if (data && count > 0)
        u.After.assign(static_cast<const char*>(data), static_cast<const char*>(data) + count);
    const int64_t covered = std::max<int64_t>(0, std::min(end, size) - offset);
    u.Before.resize(static_cast<std::size_t>(covered));
    if (covered > 0 && ::pread(fd, u.Before.data(), u.Before.size(), offset) != covered)
        u.Before.clear();
    gUnsafe.push_back(std::move(u));
}

[[noreturn]] void PowerGoes(int status)
{
    for (auto u = gUnsafe.rbegin(); u != gUnsafe.rend(); ++u) {
        const int fd = gUndoFds[u->File];
        (void)!::ftruncate(fd, u->SizeBefore);
        if (!u->Before.empty())
            (void)!::pwrite(fd, u->Before.data(), u->Before.size(), u->Offset);
    }
    // The kept writes as they were made, over what the lost ones left: a write past a lost
    // extension leaves zeros before it.
    for (std::size_t i = 0; i < gUnsafe.size() && i < kKeepableWrites; ++i) {
        if ((gKeep >> i & 1u) == 0)
            continue;
        const TUndo& u = gUnsafe[i];
        const int fd = gUndoFds[u.File];
        if (u.NewSize >= 0)
            (void)!::ftruncate(fd, u.NewSize);
        else if (!u.After.empty())
            (void)!::pwrite(fd, u.After.data(), u.After.size(), u.Offset);
    }
    std::fprintf(stderr, "%s%zu\n", kUnsafeWritesReport, gUnsafe.size());
    ::_exit(status);
}

// True for the call the plan strikes.
bool Strikes()
{
    if (gLeft > 0) {
        --gLeft;
        return false;
    }
    return true;
}

TVerdict Ask(int fd, int64_t offset, int64_t end, bool noteIt, const void* data = nullptr, int64_t count = 0,
             int64_t newSize = -1)
{
    if (!Strikes()) {
        if (noteIt && gKind == TFault::PowerLoss)
            Note(fd, offset, end, data, count, newSize);
        return TVerdict::Go;
    }
    switch (gKind) {
    case TFault::CallFails:
        gLeft = INT64_MAX;  // the one call alone
        gStruck = true;
        return TVerdict::Fail;
    case TFault::PowerLoss:
        PowerGoes(PowerLossExitStatus);
    case TFault::PowerLossTorn:
        ::_exit(PowerLossExitStatus);
    default:
        return TVerdict::Go;
    }
}

}  // namespace

void Plan(TFault fault, int64_t after)
{
    const bool ours = fault == TFault::CallFails || fault == TFault::PowerLoss || fault == TFault::PowerLossTorn;
    gKind = ours ? fault : TFault::None;
    gLeft = std::max<int64_t>(after, 0);
    gStruck = false;
    gKeep = 0;
    gUnsafe.clear();
    for (const auto& [id, fd] : gUndoFds)
        ::close(fd);
    gUndoFds.clear();
    Armed = ours;
}

TVerdict BeforeWrite(int fd, int64_t offset, int64_t count, const void* data)
{
    if (gKind == TFault::PowerLossTorn && gLeft == 0 && count > 1)
        (void)!::pwrite(fd, data, static_cast<std::size_t>(count / 2), offset);
    return Ask(fd, offset, offset + count, true, data, count);
}

TVerdict BeforeResize(int fd, int64_t size)
{
    TFileId id;
    int64_t now = 0;
    if (!IdOf(fd, id, now))
        return Ask(fd, 0, 0, false);
    return Ask(fd, std::min(size, now), now, true, nullptr, 0, size);
}

TVerdict BeforeFlush(int fd) { return Ask(fd, 0, 0, false); }

void Flushed(int fd)
{
    TFileId id;
    int64_t size = 0;
    if (!IdOf(fd, id, size))
        return;
    gUnsafe.erase(std::remove_if(gUnsafe.begin(), gUnsafe.end(), [&](const TUndo& u) { return u.File == id; }),
                  gUnsafe.end());
}

TVerdict BeforeReplace(int fd) { return Ask(fd, 0, 0, false); }

bool Struck() { return gStruck; }

void Keep(uint64_t writes) { gKeep = writes; }

void PowerGoesAtEnd()
{
    if (gKind == TFault::PowerLoss && !gStruck)
        PowerGoes(PowerLossAtEndExitStatus);
}

}  // namespace FileModel::Faults
