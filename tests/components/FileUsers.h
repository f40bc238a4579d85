// Files of two users of one shared group, for tests that run the component library's writers
// as one of them (user A, a real non-root process through setpriv and run_file_user) against
// what the other (user B) planted.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/common/TestCommands.h"
#include "tests/common/TestPaths.h"

namespace FileUsers {

using TestCommands::RunCommand;
using TestCommands::ShellQuote;

// Two users and the group they share; numbers only (setpriv needs no names).
constexpr uid_t kUserA = 41001;
constexpr gid_t kGroupA = 41001;
constexpr uid_t kUserB = 41002;
constexpr gid_t kSharedGroup = 41100;
// A folder the group shares: every member may add names, new entries take the group.
constexpr mode_t kSharedFolderMode = 02775;
constexpr mode_t kPrivateMode = 0700;
inline const std::filesystem::path FileUser = TestPaths::BinaryDir() / "tests" / "run_file_user";

inline std::string ReadAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAs(const std::filesystem::path& p, const std::string& bytes, uid_t owner, gid_t group, mode_t mode)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    ASSERT_EQ(::chown(p.c_str(), owner, group), 0) << p;
    ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
}

inline void FolderAs(const std::filesystem::path& p, uid_t owner, gid_t group, mode_t mode)
{
    std::filesystem::create_directories(p);
    ASSERT_EQ(::chown(p.c_str(), owner, group), 0) << p;
    ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
}

inline void LinkAs(const std::filesystem::path& to, const std::filesystem::path& at, uid_t owner)
{
    std::filesystem::create_symlink(to, at);
    ASSERT_EQ(::lchown(at.c_str(), owner, kSharedGroup), 0) << at;
}

// What run_file_user said: "ok", or the code and message of its failure.
struct TOutcome {
    bool Ok = false;
    int Code = 0;
    std::string Said;  // everything it printed, for the messages
};

// Runs run_file_user as user A (its own group, and the shared one as a further group) with
// HOME in home.
inline TOutcome RunAsUserA(const std::string& arguments, const std::filesystem::path& home)
{
    const auto r = RunCommand("setpriv --reuid=" + std::to_string(kUserA) + " --regid=" + std::to_string(kGroupA) +
                              " --groups=" + std::to_string(kSharedGroup) + " -- env HOME=" +
                              ShellQuote(home.string()) + " XDG_DATA_HOME= " +
                              ShellQuote(TestPaths::ForOtherUsers(FileUser).string()) + " " + arguments + " 2>&1");
    TOutcome outcome;
    outcome.Said = r.Output;
    outcome.Ok = r.Status == 0 && r.Output.find("ok\n") != std::string::npos;
    const size_t failed = r.Output.find("failed ");
    if (failed != std::string::npos)
        outcome.Code = std::atoi(r.Output.c_str() + failed + 7);
    return outcome;
}

inline std::string SkipReason()
{
    if (::geteuid() != 0)
        return "runs the writers as another user through setpriv, which needs root";
    if (RunCommand("command -v setpriv >/dev/null 2>&1").Status != 0)
        return "no setpriv";
    return {};
}

// A test whose writers run as user A: skipped where that cannot be, the scratch folder open to
// every user, and A's own home in it.
class UserAFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = SkipReason(); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
        FolderAs(home_, kUserA, kGroupA, kPrivateMode);
    }

    explicit UserAFixture(const std::string& tag) : dir_(tag) {}
    TestPaths::ScratchDir dir_;
    std::filesystem::path home_ = dir_.path() / "home";
};

}  // namespace FileUsers
