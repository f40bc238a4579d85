// INI files as users and other programs leave them: a write changes its key's line and keeps
// every other line byte for byte; writers in several processes lose no key; files that cannot
// be read, damaged files and read-only files are refused and kept; keys and values the format
// cannot hold are refused; what is written reads back the same through Python's configparser.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/runtime/files/IniFiles.h"
#include "tests/common/TestPaths.h"
#include "tests/common/TestCommands.h"
#include "tests/framework/FileHelpers.h"
#include "tests/framework/PeerProcess.h"

namespace {

using FileHelpers::ReadFile;
using FileHelpers::WriteFile;
using IniFiles::EIniFileDamaged;
using IniFiles::EIniFileError;
using IniFiles::TIniFile;

// What configparser reads: "section key value" lines of hexadecimal UTF-8, in file order.
std::string PeerKeys(const std::string& file, int& code)
{
    const std::string peer = ReadFile((TestPaths::SourceDir() / "tests/framework/peers/ini_keys.py").string());
    return PeerProcess::RunPython(peer, TestCommands::ShellQuote(file), code);
}

std::string PeerLine(const std::string& section, const std::string& key, const std::string& value)
{
    return PeerProcess::Hex(section) + " " + PeerProcess::Hex(key) + " " + PeerProcess::Hex(value) + "\n";
}

// Writes one key and puts it in the file.
void WriteKey(const std::string& file, const std::string& section, const std::string& key, const std::string& value)
{
    TIniFile ini(file);
    ini.WriteString(section, key, value);
    ini.UpdateFile();
}

}  // namespace

TEST(IniFiles, AWriteChangesOnlyItsKeyAndKeepsEveryOtherLineAsItStands)
{
    TestPaths::ScratchDir dir("ini");
    const std::string file = dir / "guide.ini";
    // Saved by an editor: a byte-order mark, CR LF line ends, notes, spacing and a section
    // written twice.
    const std::string bom = "\xEF\xBB\xBF";
    WriteFile(file, bom +
                        "; Pelorin Guide settings, edited by hand\r\n"
                        "[Data Paths]\r\n"
                        "# where the tables live\r\n"
                        "Database = /srv/fish/db/\r\n"
                        "Photo=/srv/fish/photo/\r\n"
                        "\r\n"
                        "; options follow\r\n"
                        "[Options]\r\n"
                        "Count=1\r\n"
                        "Old=gone soon\r\n"
                        "\r\n"
                        "[data paths]\r\n"
                        "Photo=/the/second/is/never/read/\r\n"
                        "[Spare]\r\n"
                        "x=1\r\n"
                        "\r\n"
                        "; the end");  // no line end after the last line
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadString("Data Paths", "Database", ""), "/srv/fish/db/") << "the mark hides no section";
    EXPECT_EQ(ini.ReadString("DATA PATHS", "photo", ""), "/srv/fish/photo/");
    ini.WriteString("data paths", "DATABASE", "/home/ann/fish db/");  // name and spacing stay
    ini.WriteString("Options", "Sound", "on");                        // after the section's last key
    ini.DeleteKey("Options", "old");
    ini.EraseSection("Spare");
    ini.WriteString("New Part", "Key", "value");  // a section at the end
    ini.UpdateFile();

    const std::string expected = bom +
                                 "; Pelorin Guide settings, edited by hand\r\n"
                                 "[Data Paths]\r\n"
                                 "# where the tables live\r\n"
                                 "Database = /home/ann/fish db/\r\n"
                                 "Photo=/srv/fish/photo/\r\n"
                                 "\r\n"
                                 "; options follow\r\n"
                                 "[Options]\r\n"
                                 "Count=1\r\n"
                                 "Sound=on\r\n"
                                 "\r\n"
                                 "[data paths]\r\n"
                                 "Photo=/the/second/is/never/read/\r\n"
                                 "\r\n"
                                 "; the end\r\n"
                                 "\r\n"
                                 "[New Part]\r\n"
                                 "Key=value\r\n";
    EXPECT_EQ(ReadFile(file), expected);
    StringLists::TStringList names;
    TIniFile(file).ReadSection("Data Paths", names);
    EXPECT_EQ(names.CommaText(), "Database,Photo") << "one section, each key once";

    if (!PeerProcess::PythonAvailable())
        GTEST_SKIP() << "no /usr/bin/python3";
    int code = -1;
    const std::string got = PeerKeys(file, code);
    ASSERT_EQ(code, 0) << got;
    // configparser tells section names apart by case, so "[data paths]" is a section of its own
    // there; the rest reads the same.
    EXPECT_EQ(got, PeerLine("Data Paths", "Database", "/home/ann/fish db/") +
                       PeerLine("Data Paths", "Photo", "/srv/fish/photo/") + PeerLine("Options", "Count", "1") +
                       PeerLine("Options", "Sound", "on") +
                       PeerLine("data paths", "Photo", "/the/second/is/never/read/") +
                       PeerLine("New Part", "Key", "value"));
}

TEST(IniFiles, KeysAndValuesReadBackAsWrittenOrAreRefused)
{
    TestPaths::ScratchDir dir("ini");
    const std::string file = dir / "odd.ini";
    // What the format can hold reads back the same here and in configparser.
    struct Kept {
        std::string Section, Key, Value;
    };
    const std::vector<Kept> kept = {
        {"S", "equals", "a=b=c"},
        {"S", "brackets", "[Evil] Injected=1"},
        {"S", "comment marks", ";not # a comment"},
        {"S", "percent", "100%41 %(x)s"},
        {"S", "empty", ""},
        {"S", "inner  blanks", "a  b\tc"},
        {"S", "Backslash\\", "C:\\Program Files\\"},
        {"Caf\xc3\xa9 (1)", "na\xc3\xafve", "\xc3\xa9t\xc3\xa9"},
    };
    for (const Kept& k : kept)
        WriteKey(file, k.Section, k.Key, k.Value);
    std::string expectedPeer;
    for (const Kept& k : kept) {
        EXPECT_EQ(TIniFile(file).ReadString(k.Section, k.Key, "missing"), k.Value) << k.Key;
        expectedPeer += PeerLine(k.Section, k.Key, k.Value);
    }

    // What it cannot hold is refused, and the file keeps its bytes.
    struct Refused {
        std::string Section, Key, Value;
    };
    const std::vector<Refused> refused = {
        {"S", "v", "a\n[Evil]\nInjected=1"},
        {"S", "v", "a\rb"},
        {"S", "v", std::string("a\0b", 3)},
        {"S", "v", " leading blank"},
        {"S", "v", "trailing blank "},
        {"S", "a=b", "1"},
        {"S", "a:b", "1"},
        {"S", "[x]", "1"},
        {"S", ";k", "1"},
        {"S", "#k", "1"},
        {"S", " k", "1"},
        {"S", "", "1"},
        {"S", "a\nb", "1"},
        {"a]b", "k", "1"},
        {"", "k", "1"},
        {" S", "k", "1"},
        {"S\n[T]", "k", "1"},
    };
    const std::string before = ReadFile(file);
    for (const Refused& r : refused) {
        TIniFile ini(file);
        try {
            ini.WriteString(r.Section, r.Key, r.Value);
            ADD_FAILURE() << "accepted [" << r.Section << "] " << r.Key << "=" << r.Value;
        } catch (const EIniFileError& e) {
            EXPECT_EQ(e.ErrorCode, 87);
            EXPECT_EQ(e.FileName, file);
            EXPECT_NE(e.Message.find(file), std::string::npos) << e.Message;
        }
        ini.UpdateFile();
    }
    EXPECT_EQ(ReadFile(file), before);

    if (!PeerProcess::PythonAvailable())
        GTEST_SKIP() << "no /usr/bin/python3";
    int code = -1;
    const std::string got = PeerKeys(file, code);
    ASSERT_EQ(code, 0) << got;
    EXPECT_EQ(got, expectedPeer);
}

TEST(IniFiles, AFileThatCannotBeReadIsRefusedWithItsNameAndNeverReplaced)
{
    TestPaths::ScratchDir dir("ini");
    // A folder where the file should be.
    const std::string folder = dir / "folder.ini";
    std::filesystem::create_directory(folder);
    try {
        TIniFile ini(folder);
        ADD_FAILURE() << "a folder read as a settings file";
    } catch (const EIniFileError& e) {
        EXPECT_EQ(e.FileName, folder);
        EXPECT_NE(e.Message.find("Cannot read the settings file \"" + folder + "\""), std::string::npos) << e.Message;
    }

    // A file its reader may not read: every other key would be lost by a write that took it
    // for empty.  Root reads everything, so the reader is a child that gives up root first.
    ::chmod(dir.path().c_str(), 0777);
    const std::string file = dir / "private.ini";
    const std::string text = "[Data Paths]\nDatabase=/srv/fish/db/\n";
    WriteFile(file, text);
    ::chmod(file.c_str(), 0600);
    const int failedStep = FileHelpers::RunInChild([&] {
        if (!FileHelpers::GiveUpRoot())
            return 10;
        try {
            TIniFile ini(file);
            return 11;
        } catch (const EIniFileError& e) {
            if (e.FileName != file || e.ErrorCode != 5)
                return 12;
        }
        try {
            TIniFile ini(dir / "other.ini");
            ini.WriteString("Data Paths", "Photo", "/p/");
            ini.UpdateFile();  // another file in the same folder is written
        } catch (...) {
            return 13;
        }
        return 0;
    });
    EXPECT_EQ(failedStep, 0) << "child step that failed (10 = could not drop root)";
    EXPECT_EQ(ReadFile(file), text);
}

TEST(IniFiles, ADamagedFileIsRefusedWithItsNameAndLineAndKept)
{
    TestPaths::ScratchDir dir("ini");
    const std::string file = dir / "pelorin-guide.ini";
    struct Case {
        std::string Text;
        int Line;
        std::string Reason;
    };
    const std::vector<Case> cases = {
        {"[Data Paths\nDatabase=/db/\n", 1, "closing \"]\""},
        {"; notes\nDatabase=/db/\n[Data Paths]\n", 2, "before the first section"},
        {"[Data Paths]\r\nDatabase=/db/\r\nthis line is a note without a semicolon\r\n", 3, "no section"},
        {"[Data Paths]\n= /db/\n", 2, "needs a name"},
        {"[Data Paths]\nDatabase=/d" + std::string(1, '\0') + "b/\n", 2, "zero byte"},
    };
    for (const Case& c : cases) {
        WriteFile(file, c.Text);
        try {
            TIniFile ini(file);
            ADD_FAILURE() << "read: " << c.Text;
        } catch (const EIniFileDamaged& e) {
            EXPECT_EQ(e.FileName, file);
            EXPECT_EQ(e.Line, c.Line) << c.Text;
            EXPECT_NE(e.Message.find("\"" + file + "\" is damaged at line " + std::to_string(c.Line) + ":"),
                      std::string::npos)
                << e.Message;
            EXPECT_NE(e.Message.find(c.Reason), std::string::npos) << e.Message;
        }
        EXPECT_EQ(ReadFile(file), c.Text);
    }
    // A writer that opened the file before it was damaged refuses too.
    WriteFile(file, "[S]\nk=1\n");
    TIniFile ini(file);
    ini.WriteString("S", "k", "2");
    WriteFile(file, "[S]\nbroken\n");
    EXPECT_THROW(ini.UpdateFile(), EIniFileDamaged);
    EXPECT_EQ(ReadFile(file), "[S]\nbroken\n");
}

TEST(IniFiles, AReadOnlyFileIsNotRewritten)
{
    TestPaths::ScratchDir dir("ini");
    const std::string file = dir / "locked.ini";
    WriteFile(file, "[S]\nk=1\n");
    ::chmod(file.c_str(), 0444);
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadString("S", "k", ""), "1") << "it still reads";
    ini.WriteString("S", "k", "2");
    try {
        ini.UpdateFile();
        ADD_FAILURE() << "a read-only file was rewritten";
    } catch (const Exceptions::EFCreateError& e) {
        EXPECT_EQ(e.ErrorCode, 5);
        EXPECT_NE(e.Message.find("\"" + file + "\": it is read-only"), std::string::npos) << e.Message;
    }
    EXPECT_EQ(ReadFile(file), "[S]\nk=1\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
}

TEST(IniFiles, WritersOfOneFileLoseNoKeyInOneProcessOrInSeveral)
{
    TestPaths::ScratchDir dir("ini");
    const std::string file = dir / "shared.ini";
    WriteFile(file, "; shared by several writers\n[Keep]\nnote=stays\n");

    // Two objects of one process, each made before the other wrote.
    TIniFile first(file), second(file);
    first.WriteString("One", "a", "1");
    second.WriteString("One", "b", "2");
    first.UpdateFile();
    second.UpdateFile();
    EXPECT_EQ(second.ReadString("One", "a", ""), "1") << "the update shows the other writer's key";
    EXPECT_EQ(TIniFile(file).ReadString("One", "a", ""), "1");

    // Several processes, each writing keys of its own, one write at a time, all at once.
    constexpr int kWriters = 3;
    constexpr int kKeysEach = 60;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            for (int k = 0; k < kKeysEach; ++k) {
                try {
                    WriteKey(file, "Writer " + std::to_string(w), "key" + std::to_string(k), std::to_string(w * 1000 + k));
                } catch (...) {
                    ++failures;
                }
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    // Threads of this process write besides them.
    int threadFailures = 0;
    std::thread thread([&] {
        for (int k = 0; k < kKeysEach; ++k) {
            try {
                WriteKey(file, "Thread", "key" + std::to_string(k), std::to_string(k));
            } catch (...) {
                ++threadFailures;
            }
        }
    });
    thread.join();
    EXPECT_EQ(threadFailures, 0);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer's write failed";
    }

    const TIniFile result(file);
    int kept = 0;
    for (int w = 0; w < kWriters; ++w)
        for (int k = 0; k < kKeysEach; ++k)
            kept += result.ReadString("Writer " + std::to_string(w), "key" + std::to_string(k), "") ==
                    std::to_string(w * 1000 + k);
    for (int k = 0; k < kKeysEach; ++k)
        kept += result.ReadString("Thread", "key" + std::to_string(k), "") == std::to_string(k);
    EXPECT_EQ(kept, (kWriters + 1) * kKeysEach);
    EXPECT_EQ(result.ReadString("Keep", "note", ""), "stays");
    EXPECT_EQ(ReadFile(file).rfind("; shared by several writers\n[Keep]\nnote=stays\n", 0), 0u);

    if (!PeerProcess::PythonAvailable())
        GTEST_SKIP() << "no /usr/bin/python3";
    int code = -1;
    const std::string got = PeerKeys(file, code);
    ASSERT_EQ(code, 0) << got;
    EXPECT_EQ(static_cast<int>(std::count(got.begin(), got.end(), '\n')), (kWriters + 1) * kKeysEach + 3);
}

TEST(IniFiles, CrLfAndLoneCrEndLinesAsLfDoesAndEachLineKeepsItsEnd)
{
    TestPaths::ScratchDir dir("ini");
    const std::string file = dir / "ends.ini";
    struct Case {
        const char* What;
        std::string Text;      // [Data Paths] with Database and Photo
        std::string Expected;  // after Database is changed and Sound added
    };
    const std::vector<Case> cases = {
        {"LF", "[Data Paths]\nDatabase=/db/\nPhoto=/p/\n", "[Data Paths]\nDatabase=/new/\nPhoto=/p/\nSound=on\n"},
        {"CR LF", "[Data Paths]\r\nDatabase=/db/\r\nPhoto=/p/\r\n",
         "[Data Paths]\r\nDatabase=/new/\r\nPhoto=/p/\r\nSound=on\r\n"},
        {"lone CR", "[Data Paths]\rDatabase=/db/\rPhoto=/p/\r", "[Data Paths]\rDatabase=/new/\rPhoto=/p/\rSound=on\r"},
        {"mixed, the first end for new lines", "[Data Paths]\rDatabase=/db/\r\nPhoto=/p/\n",
         "[Data Paths]\rDatabase=/new/\r\nPhoto=/p/\nSound=on\r"},
        {"lone CR, no end at the last line", "[Data Paths]\rDatabase=/db/\rPhoto=/p/",
         "[Data Paths]\rDatabase=/new/\rPhoto=/p/\rSound=on\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        WriteFile(file, c.Text);
        TIniFile ini(file);
        EXPECT_EQ(ini.ReadString("Data Paths", "Database", "<missing>"), "/db/");
        EXPECT_EQ(ini.ReadString("Data Paths", "Photo", "<missing>"), "/p/");
        EXPECT_EQ(ini.KeyLine("Data Paths", "Photo"), 3);
        StringLists::TStringList names;
        ini.ReadSection("Data Paths", names);
        EXPECT_EQ(names.CommaText(), "Database,Photo");
        ini.WriteString("Data Paths", "Database", "/new/");
        ini.WriteString("Data Paths", "Sound", "on");
        ini.UpdateFile();
        EXPECT_EQ(ReadFile(file), c.Expected);

        if (!PeerProcess::PythonAvailable())
            continue;
        int code = -1;
        const std::string got = PeerKeys(file, code);
        ASSERT_EQ(code, 0) << got;
        EXPECT_EQ(got, PeerLine("Data Paths", "Database", "/new/") + PeerLine("Data Paths", "Photo", "/p/") +
                           PeerLine("Data Paths", "Sound", "on"));
    }
}

TEST(IniFiles, DeleteKeyRemovesEveryLineOfAKeyWrittenTwice)
{
    TestPaths::ScratchDir dir("ini");
    const std::string file = dir / "twice.ini";
    // The key three times in its section (two lines in a row), once more in a second block of
    // the same section, and in another section, which keeps it.
    WriteFile(file, "[S]\nk=1\nK = 2\nother=x\nk=4\n[T]\nk=t\n[s]\nk=3\n");
    {
        TIniFile ini(file);
        EXPECT_EQ(ini.ReadString("S", "k", ""), "1");
        ini.DeleteKey("S", "k");
        EXPECT_EQ(ini.ReadString("S", "k", "<gone>"), "<gone>") << "the object shows the delete";
        EXPECT_FALSE(ini.ValueExists("S", "k"));
        ini.UpdateFile();
    }
    EXPECT_EQ(ReadFile(file), "[S]\nother=x\n[T]\nk=t\n[s]\n");
    const TIniFile again(file);
    EXPECT_EQ(again.ReadString("S", "k", "<gone>"), "<gone>");
    EXPECT_EQ(again.ReadString("T", "k", ""), "t");

    if (!PeerProcess::PythonAvailable())
        GTEST_SKIP() << "no /usr/bin/python3";
    int code = -1;
    const std::string got = PeerKeys(file, code);
    ASSERT_EQ(code, 0) << got;
    EXPECT_EQ(got, PeerLine("S", "other", "x") + PeerLine("T", "k", "t"));
}

TEST(IniFiles, AnythingButARegularFileIsRefusedWithItsNameAndNeverWaitedOn)
{
    TestPaths::ScratchDir dir("ini");
    struct Case {
        const char* What;
        std::string Name;
        std::function<void(const std::string&)> Make;
        const char* Reason;
    };
    const std::vector<Case> cases = {
        {"a named pipe", "pipe.ini", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         "named pipe (FIFO)"},
        {"a folder", "folder.ini", [](const std::string& p) { std::filesystem::create_directory(p); }, "folder"},
        {"a link to a device", "device.ini",
         [](const std::string& p) { std::filesystem::create_symlink("/dev/null", p); }, "device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string file = dir / c.Name;
        c.Make(file);
        // In a child, so that a reader that waits on the pipe (or reads the device for ever)
        // fails the test instead of hanging it.
        const int step = FileHelpers::RunInChildWithin(
            [&] {
                try {
                    TIniFile ini(file);
                    return 10;
                } catch (const EIniFileError& e) {
                    if (e.FileName != file || e.ErrorCode != 5 ||
                        e.Message.find("Cannot read the settings file \"" + file + "\": ") == std::string::npos ||
                        e.Message.find(c.Reason) == std::string::npos)
                        return 11;
                }
                return 0;
            },
            60);
        EXPECT_EQ(step, 0) << "10: read, 11: another message, -2: the reader hung";
        EXPECT_FALSE(std::filesystem::is_regular_file(file)) << "it was replaced";
    }
}

namespace {

// The processor time of reading every key of a section of n keys, one by one (this thread's own
// clock, which other programs on a busy machine do not stretch); the better of two runs.
double SecondsToReadEveryKey(const std::string& folder, int n)
{
    std::string text = "[Big]\n";
    for (int i = 0; i < n; ++i)
        text += "Key" + std::to_string(i) + "=v" + std::to_string(i) + "\n";
    const std::string path = folder + "/big-" + std::to_string(n) + ".ini";
    FileHelpers::WriteFile(path, text);
    const IniFiles::TIniFile ini(path);
    double best = 1e9;
    for (int run = 0; run < 2; ++run) {
        timespec before{}, after{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
        int found = 0;
        for (int i = 0; i < n; ++i)
            found += ini.ReadString("big", "KEY" + std::to_string(i), "") == "v" + std::to_string(i);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
        EXPECT_EQ(found, n);
        best = std::min(best, double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) / 1e9);
    }
    return best;
}

}  // namespace

// Reading a section key by key costs the same per key however many keys it has: four times the
// keys cost about four times the time (sixteen if each read walked the section).
TEST(IniFiles, ReadingASectionKeyByKeyStaysLinear)
{
    TestPaths::ScratchDir dir("ini-big");
    constexpr int kKeys = 4000;
    constexpr double kFloorSeconds = 0.002;  // below it, noise decides
    const double small = std::max(SecondsToReadEveryKey(dir.path().string(), kKeys), kFloorSeconds);
    const double large = SecondsToReadEveryKey(dir.path().string(), 4 * kKeys);
    EXPECT_LT(large / small, 8.0) << small << " s for " << kKeys << " keys, " << large << " s for four times as many";
}

// After a change the reader finds the key where the change put it, and the first of a key that
// stands twice (in one block, or in two blocks of one section) is the one read.
TEST(IniFiles, ReadsFindTheFirstOfAKeyAndSeeEveryChange)
{
    TestPaths::ScratchDir dir("ini-first");
    const std::string path = dir / "twice.ini";
    FileHelpers::WriteFile(path, "[A]\nk=1\nK=2\n[b]\nk=b\n[a]\nk=3\nx=4\n");
    IniFiles::TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("A", "k", "-"), "1");
    EXPECT_EQ(ini.ReadString("a", "X", "-"), "4");
    EXPECT_EQ(ini.ReadString("B", "K", "-"), "b");
    ini.WriteString("a", "new", "5");
    ini.DeleteKey("A", "k");
    EXPECT_EQ(ini.ReadString("A", "new", "-"), "5");
    EXPECT_EQ(ini.ReadString("A", "k", "-"), "-") << "every line of the key goes";
    EXPECT_EQ(ini.ReadString("A", "x", "-"), "4") << "the lines after the deleted ones are found where they went";
    ini.EraseSection("b");
    EXPECT_EQ(ini.ReadString("b", "k", "-"), "-");
}
