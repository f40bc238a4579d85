// Share modes and byte-range locks between processes: an independent Python peer that takes
// the same open-file-description locks, a forked copy of this program, and the kernel's list of
// this process's locks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "framework/runtime/files/FileModel.h"
#include "tests/common/OwnLocks.h"
#include "tests/common/TestPaths.h"
#include "tests/framework/FileHelpers.h"
#include "tests/framework/PeerProcess.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace FileModelPeerTestSource {

using namespace FileModel;
using FileHelpers::ReadFile;
using FileHelpers::WriteFile;

namespace {

constexpr int64_t kLockOffset = 0x40000000;

#define REQUIRE_PEER(peer)                                                       \
    if (!PeerProcess::PythonAvailable() || !(peer).Running())                    \
        GTEST_SKIP() << "Debian's /usr/bin/python3 is needed as the lock peer";

}  // namespace

TEST(FileModelPeers, ShareModesExcludeAnotherProcess)
{
    TestPaths::ScratchDir dir("fmp");
    std::string path = dir / "sighting.dbf";
    WriteFile(path, "0123456789");
    PeerProcess::TPeer peer(PeerProcess::kOfdLockPeer);
    REQUIRE_PEER(peer);
    ASSERT_EQ(peer.Ask("open " + path), "ok");

    // The peer holds the table exclusively: every open here is refused.
    ASSERT_EQ(peer.Ask("share exclusive"), "ok");
    TFile f;
    EXPECT_EQ(f.Open(path, fmReadWriteShared), ioSharingViolation);
    EXPECT_EQ(f.Open(path, fmReadShared), ioSharingViolation);
    EXPECT_EQ(f.Open(path, fmReadWriteExclusive), ioSharingViolation);

    // The peer holds it shared: shared opens work, exclusive ones and creation do not.
    ASSERT_EQ(peer.Ask("unlock " + std::to_string(kShareLockOffset) + " 1"), "ok");
    ASSERT_EQ(peer.Ask("share shared"), "ok");
    EXPECT_EQ(f.Open(path, fmReadWriteShared), ioOk);
    TFile g;
    EXPECT_EQ(g.Open(path, fmReadWriteExclusive), ioSharingViolation);
    EXPECT_EQ(g.Create(path), ioSharingViolation);
    EXPECT_EQ(peer.Ask("size"), "10");  // creating over it left it whole
    ASSERT_EQ(f.Close(), ioOk);

    // Held exclusively here, the peer cannot share it.
    ASSERT_EQ(peer.Ask("close"), "ok");
    ASSERT_EQ(f.Open(path, fmReadWriteExclusive), ioOk);
    ASSERT_EQ(peer.Ask("open " + path), "ok");
    EXPECT_EQ(peer.Ask("share shared"), "refused");
    ASSERT_EQ(f.Close(), ioOk);
    EXPECT_EQ(peer.Ask("share shared"), "ok");
}

TEST(FileModelPeers, ByteRangesExcludeAnotherProcessAndShowAsOpenFileDescriptionLocks)
{
    TestPaths::ScratchDir dir("fmp");
    std::string path = dir / "date-loc.dbf";
    WriteFile(path, "data");
    PeerProcess::TPeer peer(PeerProcess::kOfdLockPeer);
    REQUIRE_PEER(peer);
    ASSERT_EQ(peer.Ask("open " + path), "ok");

    // A range unlikely to be held by anything else on this machine.
    const int64_t mine = kLockOffset + 97 + (::getpid() % 100000) * 22;
    const int64_t theirs = mine + 22;
    TFile f;
    ASSERT_EQ(f.Open(path, fmReadShared), ioOk);  // read-only, yet its locks are write locks
    ASSERT_EQ(f.Lock(mine, 22), ioOk);
    EXPECT_EQ(peer.Ask("lock " + std::to_string(mine + 21) + " 1"), "refused");
    EXPECT_EQ(peer.Ask("rdlock " + std::to_string(mine) + " 1"), "refused");
    EXPECT_EQ(peer.Ask("lock " + std::to_string(theirs) + " 22"), "ok");
    EXPECT_EQ(f.Lock(theirs, 1), ioLockViolation);

    // The kernel lists the range as an open-file-description lock of this process's.
    const std::vector<std::string> listed = OwnLocks::On(path);
    const std::string expected = "OFDLCK WRITE " + std::to_string(mine) + " " + std::to_string(mine + 21);
    EXPECT_NE(std::find(listed.begin(), listed.end(), expected), listed.end())
        << "no \"" << expected << "\" in " << ::testing::PrintToString(listed);

    ASSERT_EQ(f.Unlock(mine, 22), ioOk);
    EXPECT_EQ(peer.Ask("lock " + std::to_string(mine) + " 22"), "ok");
    EXPECT_EQ(f.Lock(mine, 1), ioLockViolation);
    peer.Close();  // the peer's locks end with it
    EXPECT_EQ(f.Lock(mine, 1), ioOk);
}

TEST(FileModelPeers, ForkedCopyIsExcludedLikeAnyOtherProgram)
{
    TestPaths::ScratchDir dir("fmp");
    std::string path = dir / "fishdata.dbf";
    WriteFile(path, "fish");
    TFile held;
    ASSERT_EQ(held.Open(path, fmReadWriteShared), ioOk);
    ASSERT_EQ(held.Lock(kLockOffset + 1, 0x3FFFFFFF), ioOk);  // the whole-file lock range

    // Descriptors inherited over fork share the parent's locks; a fresh open does not.
    int failedStep = FileHelpers::RunInChild([&] {
        TFile f;
        if (f.Open(path, fmReadWriteExclusive) != ioSharingViolation)
            return 1;
        if (f.Open(path, fmReadWriteShared) != ioOk)
            return 2;
        if (f.Lock(kLockOffset + 500, 10) != ioLockViolation)
            return 3;
        if (f.Lock(kLockOffset, 1) != ioOk)  // the header byte lies outside the file lock
            return 4;
        return 0;
    });
    EXPECT_EQ(failedStep, 0) << "child step that failed";
}

}  // namespace FileModelPeerTestSource
