// Files the engine writes beside a table and puts in place in one step (index builds, pack,
// zap, the memo pack): a new file gets the permissions a plain create gives under the umask,
// never the scratch file's private ones, and a file that replaces another keeps that one's, so
// that a data folder shared by several users stays readable to all of them; it keeps that
// one's extended attributes too.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/index/Tzndx.h"
#include "engine/storage/Dbf4.h"
#include "engine/storage/Memo.h"
#include "tests/common/TestPaths.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/MemoFixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr mode_t kUmask = 002;        // not the usual 022, so that the test tells them apart
constexpr mode_t kShared = 0640;      // what a user gave the files of a shared folder

mode_t ModeOf(const fs::path& p)
{
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

Tzndx::TTagInfo FileModesTag()
{
    Tzndx::TTagInfo tag;
    tag.TagName = "ID";
    tag.KeyExpr = "ID";
    return tag;
}

class FileModes : public EngineTest::EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        oldMask_ = ::umask(kUmask);
    }
    void TearDown() override
    {
        ::umask(oldMask_);
        Dbf4::CloseDatabases();
        EngineFixture::TearDown();
    }

    // NOTES.DBF with a dBASE III memo file and an index on ID; three records with memos, the
    // second deleted.  Opened exclusive in area 1.
    void MakeTable(const fs::path& folder)
    {
        fs::create_directories(folder);
        const std::string base = (folder / "NOTES").string();
        MemoFixtures::CreateTable(base, Memo::MemoDbase3)->Close();
        Dbf4::Select(1);
        Dbf4::Use(base + " EXCLUSIVE");
        ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
        for (int i = 1; i <= 3; ++i) {
            const std::string id = "N" + std::to_string(i);
            auto* idField = static_cast<uint8_t*>(Dbf4::FieldAddress(1));
            idField[0] = static_cast<uint8_t>(id.size());
            std::memcpy(idField + 1, id.data(), id.size());
            const int32_t block = Memo::AddMemo(*Memo::MemoFileOfArea(1), "memo " + id + MemoFixtures::Letters(600));
            std::memcpy(Dbf4::FieldAddress(2), &block, sizeof block);
            Dbf4::Append();
            ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
        }
        Dbf4::Go(2);
        Dbf4::DeleteRec();
        ASSERT_TRUE(Tzndx::IndexOn({FileModesTag()}, "")) << Tzcommon::ErrorMessage;
    }

    TestPaths::ScratchDir dir{"file-modes"};

private:
    mode_t oldMask_ = 0;
};

// The operations that put a file in place beside the table, on the table open in area 1.
struct TPlacing {
    const char* Name;
    bool Replaces;  // every file of the table is there before (else the index is new)
    std::function<bool()> Operation;
};

const std::vector<TPlacing>& Placings()
{
    static const std::vector<TPlacing> placings = {
        {"an index built where there was none", false,
         [] {
             Tzndx::CloseIndexes();
             fs::remove(fs::path(Dbf4::DBF()).replace_extension(".MDX"));
             return Tzndx::MakeIndex({FileModesTag()}, "");
         }},
        {"an index built again", true, [] { return Tzndx::MakeIndex({FileModesTag()}, ""); }},
        {"pack", true, [] { return Dbf4::Pack(); }},
        {"zap", true, [] { return Dbf4::Zap(); }},
        {"memo pack", true,
         [] {
             Memo::PackMemoFile();
             return Tzcommon::DBFError == 0;
         }},
    };
    return placings;
}

TEST_F(FileModes, NewFilesTakeThePermissionsOfAPlainCreateAndReplacedFilesKeepTheirs)
{
    const mode_t created = 0666 & ~kUmask;
    struct Case {
        const char* Name;
        bool Shared;                      // the files are made kShared first
        std::function<bool()> Operation;  // on the table open in area 1
        mode_t Expected;
    };
    std::vector<Case> cases;
    for (const TPlacing& p : Placings())
        cases.push_back({p.Name, p.Replaces, p.Operation, p.Replaces ? kShared : created});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path folder = dir / std::to_string(&c - cases.data());
        MakeTable(folder);
        if (c.Shared)
            for (const auto& e : fs::directory_iterator(folder))
                fs::permissions(e.path(), static_cast<fs::perms>(kShared));
        ASSERT_TRUE(c.Operation()) << Tzcommon::ErrorMessage;
        Dbf4::CloseDatabases();
        std::map<std::string, mode_t> modes, expected;
        for (const auto& e : fs::directory_iterator(folder)) {
            modes[e.path().filename().string()] = ModeOf(e.path());
            expected[e.path().filename().string()] = c.Expected;
        }
        EXPECT_EQ(modes.size(), 3u) << "the table, its memo file and its index";
        // The table and the memo file were made by a plain create in the first case.
        if (!c.Shared) {
            expected["NOTES.DBF"] = created;
            expected["NOTES.DBT"] = created;
        }
        EXPECT_EQ(modes, expected);
    }
}

// A file put in the place of another keeps that one's extended attributes (the hidden mark
// "user.DOSATTRIB" among them): a table hidden in a file manager stays hidden after a pack.
TEST_F(FileModes, ReplacedFilesKeepTheirExtendedAttributes)
{
    constexpr const char* kHidden = "user.DOSATTRIB";
    constexpr const char* kHiddenValue = "0x2";
    {
        const fs::path probe = dir / "probe";
        std::ofstream(probe) << "";
        if (::setxattr(probe.c_str(), kHidden, kHiddenValue, std::strlen(kHiddenValue), 0) != 0)
            GTEST_SKIP() << "the file system of " << dir.path() << " keeps no user attributes: " << std::strerror(errno);
        fs::remove(probe);
    }
    for (const TPlacing& p : Placings()) {
        if (!p.Replaces)
            continue;
        SCOPED_TRACE(p.Name);
        const fs::path folder = dir / ("kept-" + std::to_string(&p - Placings().data()));
        MakeTable(folder);
        std::map<std::string, std::string> before;
        for (const auto& e : fs::directory_iterator(folder)) {
            ASSERT_EQ(::setxattr(e.path().c_str(), kHidden, kHiddenValue, std::strlen(kHiddenValue), 0), 0);
            before[e.path().filename().string()] = kHiddenValue;
        }
        ASSERT_TRUE(p.Operation()) << Tzcommon::ErrorMessage;
        Dbf4::CloseDatabases();
        std::map<std::string, std::string> after;
        for (const auto& e : fs::directory_iterator(folder)) {
            char value[16] = {};
            const ssize_t got = ::getxattr(e.path().c_str(), kHidden, value, sizeof value - 1);
            after[e.path().filename().string()] = got < 0 ? std::string("(none)") : std::string(value, got);
        }
        EXPECT_EQ(after, before);
    }
}

}  // namespace
