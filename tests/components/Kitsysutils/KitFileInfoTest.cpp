// File search, times and attributes: the recursive walk's counts and folders (a link loop
// ends), attribute bits through the write bits and "user.DOSATTRIB" (read back by Python),
// Samba's attribute records, time round trips under a fixed TZ, and the build time of a
// crafted PE image checked against python3-pefile.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "components/Kitsysutils/Kitsysutils.h"
#include "tests/common/TestCommands.h"
#include "tests/common/TestPaths.h"
#include "tests/components/CraftedPe.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace KitFileInfoTestSource {

using namespace Kitsysutils;

namespace {

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Fixes the local time zone for one test and restores the one before.
class FixedZone {
public:
    explicit FixedZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        had_ = std::getenv("TZ") != nullptr;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~FixedZone()
    {
        if (had_)
            ::setenv("TZ", old_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string old_;
    bool had_ = false;
};

// What the walk passed on: "folder|name" per call.
struct Walk {
    std::vector<std::string> Calls;
    int Count = 0;
};

Walk RunWalk(const std::string& mask, int32_t attr, bool recursive, bool stopAfterFirst = false)
{
    Walk w;
    w.Count = kitForEachFile(mask, attr, recursive, [&](const std::string& folder, const TSearchRec& rec, bool& go) {
        w.Calls.push_back(folder + "|" + rec.Name);
        if (stopAfterFirst)
            go = false;
    });
    return w;
}

// A scratch folder on a file system that keeps user extended attributes: the temporary
// folder, or else one under the build tree.  Empty (with why) when neither does.
std::string XattrFolder(const TestPaths::ScratchDir& scratch, std::string& why)
{
    const std::vector<std::string> candidates = {scratch.path().string(),
                                                 (TestPaths::OutputDir() / "xattr-probe").string()};
    for (const std::string& dir : candidates) {
        std::filesystem::create_directories(dir);
        const std::string probe = dir + "/probe";
        WriteFile(probe, "x");
        const int rc = ::setxattr(probe.c_str(), "user.fg-probe", "1", 1, 0);
        const int err = errno;
        ::unlink(probe.c_str());
        if (rc == 0)
            return dir;
        why += dir + ": " + std::strerror(err) + "; ";
    }
    return "";
}

}  // namespace

// ---- the walk ------------------------------------------------------------------------------

TEST(KitForEachFile, CountsFilesAndSubfoldersAndEndsALinkLoop)
{
    TestPaths::ScratchDir tmp("walk");
    const std::string data = tmp / "data";
    std::filesystem::create_directories(data + "/sub");
    std::filesystem::create_directories(data + "/.dot");
    for (const char* f : {"/a.txt", "/b.txt", "/c.log", "/sub/d.txt", "/.dot/e.txt"})
        WriteFile(data + f, "x");
    // A link back to the top: entering it would walk for ever.
    ASSERT_EQ(::symlink("..", (data + "/sub/loop").c_str()), 0);

    const Walk deep = RunWalk(data + "/*.txt", faAnyFile, true);
    EXPECT_EQ(deep.Count, 3);
    EXPECT_EQ(deep.Calls, (std::vector<std::string>{data + "/|a.txt", data + "/|b.txt", data + "/sub/|d.txt"}));
    EXPECT_EQ(RunWalk(data + "/*.txt", faAnyFile, false).Count, 2);
    EXPECT_EQ(RunWalk(data + "/*.*", faAnyFile, false).Count, 5) << "files, sub and .dot";
    EXPECT_EQ(RunWalk(data + "/?.log", faAnyFile, true).Count, 1);
    EXPECT_EQ(RunWalk(data + "/*.none", faAnyFile, true).Count, 0);
    // Brackets stand for themselves.
    WriteFile(data + "/f[1].log", "x");
    WriteFile(data + "/f1.log", "x");
    EXPECT_EQ(RunWalk(data + "/f[1]*", faAnyFile, false).Calls, std::vector<std::string>{data + "/|f[1].log"});
    std::filesystem::remove(data + "/f[1].log");
    std::filesystem::remove(data + "/f1.log");

    // Stopping on the first file of the top folder still walks the subfolder.
    const Walk stopped = RunWalk(data + "/*.txt", faAnyFile, true, true);
    EXPECT_EQ(stopped.Calls, (std::vector<std::string>{data + "/|a.txt", data + "/sub/|d.txt"}));

    // No callback: no search.
    EXPECT_EQ(kitForEachFile(data + "/*.txt", faAnyFile, true, nullptr), 0);
}

TEST(KitForEachFile, PassesEntriesByTheirAttributes)
{
    TestPaths::ScratchDir tmp("walkattr");
    std::string why;
    const std::string dir = XattrFolder(tmp, why);
    if (dir.empty())
        GTEST_SKIP() << "No folder here keeps user extended attributes (" << why << "), so hidden and normal files cannot be made";
    const std::string plain = dir + "/plain.txt", normal = dir + "/normal.txt", hidden = dir + "/hidden.txt";
    for (const std::string& f : {plain, normal, hidden})
        WriteFile(f, "x");
    ASSERT_EQ(kitFileSetAttr(normal, faNormal), 0);
    ASSERT_EQ(kitModifyFileAttr(hidden, 0, faHidden), 0);
    EXPECT_EQ(kitFileGetAttr(normal), faNormal);
    EXPECT_EQ(kitFileGetAttr(plain), faArchive);

    const struct {
        int32_t Attr;
        std::vector<std::string> Names;
    } cases[] = {
        {faAnyFile, {"hidden.txt", "plain.txt"}},       // normal is found, not passed
        {faNormal, {"normal.txt"}},
        {faArchive, {"plain.txt"}},                     // hidden is not even found
        {faArchive | faHidden, {"hidden.txt", "plain.txt"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        kitForEachFile(dir + "/*.txt", c.Attr, false,
                       [&](const std::string&, const TSearchRec& rec, bool&) { names.push_back(rec.Name); });
        EXPECT_EQ(names, c.Names) << "Attr " << c.Attr;
    }
}

// ---- attributes ----------------------------------------------------------------------------

TEST(KitFileAttributes, ReadOnlyIsTheWriteBitsAndTheRestIsSambasAttribute)
{
    TestPaths::ScratchDir tmp("attr");
    const std::string f = tmp / "f.txt";
    WriteFile(f, "x");
    ::chmod(f.c_str(), 0644);

    // Read-only works on any file system: no extended attribute is written for it.
    ASSERT_EQ(kitModifyFileAttr(f, 0, faReadOnly), 0);
    struct stat st {};
    ::stat(f.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_EQ(kitFileGetAttr(f), faReadOnly | faArchive);
    EXPECT_LT(::getxattr(f.c_str(), kitDosAttribName, nullptr, 0), 0);
    ASSERT_EQ(kitModifyFileAttr(f, faReadOnly, 0), 0);
    ::stat(f.c_str(), &st);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    EXPECT_EQ(kitFileGetAttr(f), faArchive);

    EXPECT_EQ(kitFileGetAttr(tmp / "missing"), -1);
    EXPECT_EQ(kitModifyFileAttr(tmp / "missing", 0, faHidden), ENOENT);

    std::string why;
    const std::string dir = XattrFolder(tmp, why);
    if (dir.empty())
        GTEST_SKIP() << "No folder here keeps user extended attributes (" << why << "); hidden and system not tried";
    const std::string g = dir + "/g.txt";
    WriteFile(g, "x");
    ASSERT_EQ(kitModifyFileAttr(g, 0, faHidden | faSysFile), 0);
    EXPECT_EQ(kitFileGetAttr(g), faHidden | faSysFile | faArchive);
    // Python reads the value Samba would: the bits as "0x" hex text with its zero.
    TestCommands::CommandResult peer = TestCommands::RunCommand(
        "/usr/bin/python3 -c \"import os,sys; sys.stdout.write(repr(os.getxattr(sys.argv[1], 'user.DOSATTRIB')))\" " +
        TestCommands::ShellQuote(g));
    ASSERT_EQ(peer.Status, 0);
    EXPECT_EQ(peer.Output, "b'0x26\\x00'");
    // Clearing read-only keeps hidden and system.
    ASSERT_EQ(kitModifyFileAttr(g, faArchive, faReadOnly), 0);
    ASSERT_EQ(kitModifyFileAttr(g, faReadOnly, 0), 0);
    EXPECT_EQ(kitFileGetAttr(g), faHidden | faSysFile);
    // Dot names are hidden, as Samba shows them; folders carry the folder bit.
    WriteFile(dir + "/.profile", "x");
    EXPECT_EQ(kitFileGetAttr(dir + "/.profile") & faHidden, faHidden);
    EXPECT_EQ(kitFileGetAttr(dir), faDirectory);
}

TEST(KitFileAttributes, SambasRecordsAreReadAndKeptWhenChanged)
{
    // Samba's value as it stores it: "0x20", version 4 (valid flags, attributes, two times).
    std::string v4("0x20\0\0\x04\0\x04\0\0\0\x11\0\0\0\x20\0\0\0", 20);
    const std::string times = "ITIME-01CTIME-02";
    v4 += times;
    EXPECT_EQ(kitParseDosAttrib(v4), 0x20u);
    const struct {
        uint32_t Attr;
        size_t Size;
    } updates[] = {{0x22, 36}, {0x2, 32}, {0x1234, 36}};
    for (const auto& u : updates) {
        const std::string changed = kitUpdateDosAttrib(v4, u.Attr);
        EXPECT_EQ(kitParseDosAttrib(changed), u.Attr);
        EXPECT_EQ(changed.size(), u.Size) << u.Attr;
        EXPECT_EQ(changed.substr(changed.size() - times.size()), times) << "the creation time stays";
    }
    // The binary record wins over the text, as Samba reads it.
    std::string mismatch = v4;
    mismatch[3] = '2';
    EXPECT_EQ(kitParseDosAttrib(mismatch), 0x20u);

    const struct {
        std::string Value;
        std::optional<uint32_t> Bits;
    } reads[] = {
        {std::string("0x22\0", 5), 0x22u},
        {"0x7", 0x7u},
        {std::string("0x20\0\0\x09\0\x09\0", 10), 0x20u},  // an unknown version: the text
        {"", std::nullopt},
        {"22", std::nullopt},
        {"0xZZ", std::nullopt},
        {"0x123456789", std::nullopt},
    };
    for (const auto& r : reads)
        EXPECT_EQ(kitParseDosAttrib(r.Value), r.Bits) << r.Value;
    EXPECT_EQ(kitUpdateDosAttrib("", 0x2), std::string("0x2\0", 4));
}

// ---- times ---------------------------------------------------------------------------------

TEST(KitFileTimes, FileTimesConvertUnderAFixedZone)
{
    FixedZone zone("Europe/Berlin");
    // 2024-07-01 12:00:00.123 summer time is 10:00:00.123 UTC.
    const DateTimes::TDateTime summer = DateTimes::EncodeDate(2024, 7, 1) + DateTimes::EncodeTime(12, 0, 0, 123);
    const FILETIME ft = kitDateTimeToFileTime(summer);
    const uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    EXPECT_EQ(ticks, 133643016001230000ull);
    const DateTimes::TDateTime samples[] = {
        summer,
        DateTimes::EncodeDate(2024, 1, 15) + DateTimes::EncodeTime(23, 59, 59, 999),
        DateTimes::EncodeDate(1850, 3, 4) + DateTimes::EncodeTime(12, 30, 15, 1),
        -1.25,  // 1899-12-29 6:00: before day 0 the fraction still counts forward
    };
    for (DateTimes::TDateTime dt : samples)
        EXPECT_NEAR(kitFileTimeToDateTime(kitDateTimeToFileTime(dt)), dt, 0.5 / DateTimes::kMSecsPerDay) << dt;
    EXPECT_EQ(kitDateTimeToFileTime(DateTimes::EncodeDate(1600, 12, 31)).dwHighDateTime, 0u);
}

TEST(KitFileTimes, LastWriteAndAccessRoundTripAndReachTheFile)
{
    FixedZone zone("America/New_York");
    TestPaths::ScratchDir tmp("times");
    const std::string f = tmp / "f.txt";
    WriteFile(f, "x");
    const DateTimes::TDateTime when = DateTimes::EncodeDate(2021, 3, 14) + DateTimes::EncodeTime(1, 59, 26, 535);
    const DateTimes::TDateTime read = DateTimes::EncodeDate(2020, 11, 1) + DateTimes::EncodeTime(20, 0, 0, 250);
    ASSERT_TRUE(kitSetFileLastWrite(f, when));
    ASSERT_TRUE(kitSetFileLastAccess(f, read));
    EXPECT_NEAR(kitGetFileLastWrite(f), when, 0.5 / DateTimes::kMSecsPerDay);
    EXPECT_NEAR(kitGetFileLastAccess(f), read, 0.5 / DateTimes::kMSecsPerDay);
    // What the system holds: 2021-03-14 06:59:26.535 UTC (standard time, UTC-5).
    struct stat st {};
    ::stat(f.c_str(), &st);
    EXPECT_EQ(st.st_mtim.tv_sec, 1615705166);
    EXPECT_EQ(st.st_mtim.tv_nsec, 535000000);
    EXPECT_EQ(st.st_atim.tv_sec, 1604278800);

    // The DOS-stamp pair works in 2-second steps, and reads a read-only file's own time.
    ASSERT_TRUE(kitSetFileDateTime(f, when));
    ::chmod(f.c_str(), 0444);
    EXPECT_EQ(kitGetFileDateTime(f), DateTimes::EncodeDate(2021, 3, 14) + DateTimes::EncodeTime(1, 59, 26, 0));
    EXPECT_FALSE(kitSetFileDateTime(f, DateTimes::EncodeDate(1975, 1, 1)));
    EXPECT_EQ(errno, EINVAL);

    // Folders take times too; a missing file reports why.
    EXPECT_TRUE(kitSetFileLastWrite(tmp.path().string(), when));
    EXPECT_FALSE(kitSetFileLastWrite(tmp / "missing", when));
    EXPECT_EQ(errno, ENOENT);
    const DateTimes::TDateTime before = DateTimes::Now();
    const DateTimes::TDateTime fallback = kitGetFileDateTime(tmp / "missing");
    EXPECT_GE(fallback, before);
    EXPECT_LE(fallback, DateTimes::Now());
}

TEST(KitFileTimes, CreationIsReadWhereKeptAndNeverSet)
{
    TestPaths::ScratchDir tmp("ctime");
    const std::string f = tmp / "f.txt";
    const DateTimes::TDateTime before = DateTimes::Now() - 2.0 / DateTimes::kSecsPerDay;
    WriteFile(f, "x");
    try {
        const DateTimes::TDateTime born = kitGetFileCreation(f);
        EXPECT_GE(born, before);
        EXPECT_LE(born, DateTimes::Now() + 2.0 / DateTimes::kSecsPerDay);
    } catch (const EOSError& e) {
        EXPECT_EQ(e.ErrorCode, ENOTSUP) << e.what();
    }
    EXPECT_FALSE(kitSetFileCreation(f, before));
    EXPECT_EQ(errno, ENOTSUP);

    for (auto get : {&kitGetFileCreation, &kitGetFileLastAccess, &kitGetFileLastWrite}) {
        try {
            get(tmp / "missing");
            ADD_FAILURE() << "a missing file gave a time";
        } catch (const EOSError& e) {
            EXPECT_EQ(e.ErrorCode, ENOENT);
            EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
        }
    }
}

// ---- build time ----------------------------------------------------------------------------

TEST(KitBuildTime, ACraftedImageAgreesWithPefile)
{
    FixedZone zone("Asia/Tokyo");  // a DOS stamp is local and needs no zone: the result must not move
    // 2019-05-17 13:45:30 as a DOS date-time.
    constexpr uint32_t kStamp = (39u << 25) | (5u << 21) | (17u << 16) | (13u << 11) | (45u << 5) | 15u;
    const std::string image = CraftedPe::PeWithVersion(CraftedPe::VersionBlock(CraftedPe::Fixed{}, {}, {}), 0x5F000000, kStamp);
    const std::string path = (TestPaths::OutputDir() / "crafted-build-time.exe").string();
    WriteFile(path, image);

    TestCommands::CommandResult peer = TestCommands::RunCommand(
        "/usr/bin/python3 " +
        TestCommands::ShellQuote((TestPaths::SourceDir() / "tests/components/peers/build_time_peer.py").string()) + " " +
        TestCommands::ShellQuote(path));
    ASSERT_EQ(peer.Status, 0) << peer.Output;
    const QJsonObject read = QJsonDocument::fromJson(QByteArray::fromStdString(peer.Output)).object();
    EXPECT_EQ(static_cast<uint32_t>(read["stamp"].toDouble()), kStamp);
    EXPECT_EQ(read["text"].toString().toStdString(), "2019-05-17 13:45:30");

    DateTimes::TDateTime dt = 0;
    ASSERT_TRUE(kitGetFileBuildDateTime(path, dt));
    EXPECT_EQ(DateTimes::DateTimeToFileDate(dt), static_cast<int32_t>(read["stamp"].toDouble()));
    EXPECT_EQ(dt, DateTimes::EncodeDate(2019, 5, 17) + DateTimes::EncodeTime(13, 45, 30, 0));
    DateTimes::TDateTime inMemory = 0;
    ASSERT_TRUE(kitGetImageBuildDateTime({reinterpret_cast<const uint8_t*>(image.data()), image.size()}, inMemory));
    EXPECT_EQ(inMemory, dt);
}

TEST(KitBuildTime, ForeignAndDamagedFilesGiveFalse)
{
    TestPaths::ScratchDir tmp("build");
    const std::string block = CraftedPe::VersionBlock(CraftedPe::Fixed{}, {}, {});
    const std::string good = CraftedPe::PeWithVersion(block, 0x5F000000, 0x4EB16DAF);
    std::string noRsrc = good;
    noRsrc.replace(noRsrc.find(".rsrc"), 5, ".data");
    std::string farSection = good;  // the section's data offset points past the end
    const size_t rawOffset = farSection.find(".rsrc") + 20;
    farSection[rawOffset + 3] = '\x7F';
    std::string bigSectionCount = good;
    bigSectionCount[0x40 + 6] = '\xFF';
    const std::map<std::string, std::string> files = {
        {"text.txt", "Just some text, no image.\n"},
        {"zero-stamp.exe", CraftedPe::PeWithVersion(block, 0x5F000000, 0)},
        {"bad-stamp.exe", CraftedPe::PeWithVersion(block, 0x5F000000, 0xFFFFFFFF)},
        {"no-rsrc.exe", noRsrc},
        {"far-section.exe", farSection},
        {"many-sections.exe", bigSectionCount},
        {"truncated.exe", good.substr(0, 0x100)},
        {"headers-only.exe", good.substr(0, 0x200 + 6)},
        {"mz-only.exe", "MZ"},
        {"empty.exe", ""},
    };
    for (const auto& [name, bytes] : files) {
        WriteFile(tmp / name, bytes);
        DateTimes::TDateTime dt = 0;
        EXPECT_FALSE(kitGetFileBuildDateTime(tmp / name, dt)) << name;
    }
    DateTimes::TDateTime dt = 0;
    EXPECT_FALSE(kitGetFileBuildDateTime("/proc/self/exe", dt)) << "an ELF program";
    EXPECT_FALSE(kitGetFileBuildDateTime(tmp / "missing.exe", dt));
    EXPECT_FALSE(kitGetFileBuildDateTime(tmp.path().string(), dt)) << "a folder";
    ASSERT_EQ(::mkfifo((tmp / "pipe.exe").c_str(), 0600), 0);
    EXPECT_FALSE(kitGetFileBuildDateTime(tmp / "pipe.exe", dt)) << "a named pipe, without waiting for a writer";
    WriteFile(tmp / "good.exe", good);
    EXPECT_TRUE(kitGetFileBuildDateTime(tmp / "good.exe", dt));
}

}  // namespace KitFileInfoTestSource
