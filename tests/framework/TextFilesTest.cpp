// Text-file variables on disk files and on a device of the test's own routines.
#include <gtest/gtest.h>


#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/files/TextFiles.h"
#include "tests/common/TestPaths.h"
#include "tests/framework/FileHelpers.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace TextFilesTestSource {

using namespace TextFiles;
using FileHelpers::ReadFile;
using FileHelpers::WriteFile;

namespace {

std::vector<std::string> ReadAllLines(TTextFile& t)
{
    std::vector<std::string> lines;
    while (!t.Eof()) {
        std::string line;
        EXPECT_EQ(t.ReadLn(line), 0);
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

TEST(TextFiles, DiskLinesRoundTripAcrossBufferBoundaries)
{
    TestPaths::ScratchDir dir("tf");
    std::string path = dir / "export.txt";
    std::string longLine(kDiskBufferSize + 10, 'x');
    TTextFile t;
    t.AssignFile(path);
    ASSERT_EQ(t.Rewrite(), 0);
    ASSERT_EQ(t.WriteLn("first"), 0);
    ASSERT_EQ(t.WriteLn(longLine), 0);
    ASSERT_EQ(t.Write("no end"), 0);
    ASSERT_EQ(t.Close(), 0);
    EXPECT_EQ(ReadFile(path), "first\r\n" + longLine + "\r\nno end");

    ASSERT_EQ(t.Reset(), 0);
    EXPECT_EQ(ReadAllLines(t), (std::vector<std::string>{"first", longLine, "no end"}));
    ASSERT_EQ(t.Close(), 0);

    // CR, LF and CR LF all end lines, also when the pair is split by a buffer refill;
    // 0x1A ends the text.
    std::string text(kDiskBufferSize - 1, 'a');
    text += "\r\nb\rc\n\nd\x1A" "after";
    WriteFile(path, text);
    ASSERT_EQ(t.Reset(), 0);
    EXPECT_EQ(ReadAllLines(t),
              (std::vector<std::string>{std::string(kDiskBufferSize - 1, 'a'), "b", "c", "", "d"}));
    char c = 0;
    EXPECT_EQ(t.Read(c), 0);
    EXPECT_EQ(c, kCtrlZ);

    // Append writes over a trailing 0x1A.
    WriteFile(path, "old\r\n\x1A");
    ASSERT_EQ(t.Append(), 0);
    ASSERT_EQ(t.WriteLn("new"), 0);
    ASSERT_EQ(t.Close(), 0);
    EXPECT_EQ(ReadFile(path), "old\r\nnew\r\n");
}

TEST(TextFiles, MisuseGivesTheTextResults)
{
    TestPaths::ScratchDir dir("tf");
    TTextFile t;
    std::string line;
    EXPECT_EQ(t.Reset(), ioFileNotAssigned);
    EXPECT_EQ(t.ReadLn(line), FileModel::ioFileNotOpen);
    EXPECT_EQ(t.Close(), FileModel::ioFileNotOpen);
    t.AssignFile(dir / "missing.txt");
    EXPECT_EQ(t.Reset(), FileModel::ioFileNotFound);
    EXPECT_EQ(t.Append(), FileModel::ioFileNotFound);
    ASSERT_EQ(t.Rewrite(), 0);
    EXPECT_EQ(t.ReadLn(line), ioNotOpenForInput);
    ASSERT_EQ(t.Close(), 0);
    ASSERT_EQ(t.Reset(), 0);
    EXPECT_EQ(t.WriteLn("x"), ioNotOpenForOutput);
    EXPECT_TRUE(t.Eof());  // an empty file

    // A file held exclusively elsewhere is not emptied by Rewrite.
    WriteFile(dir / "held.txt", "keep");
    FileModel::TFile holder;
    ASSERT_EQ(holder.Open(dir / "held.txt", FileModel::fmReadWriteExclusive), 0);
    TTextFile u;
    u.AssignFile(dir / "held.txt");
    u.SetErrorMode(FileModel::TErrorMode::RaiseException);
    try {
        (void)u.Rewrite();
        FAIL() << "no exception";
    } catch (const Exceptions::EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, FileModel::ioSharingViolation);
    }
    EXPECT_EQ(ReadFile(dir / "held.txt"), "keep");
}

TEST(TextFiles, DeviceRoutinesSeeTheRuntimesCallOrder)
{
    // A device that keeps every piece handed to it, flushing after each write as a
    // line-oriented device does, and serves input one piece per refill.
    struct Device {
        std::vector<std::string> pieces;
        std::vector<std::string> input{"one\r\n", "joined ", "line\r\n", "last"};
        std::size_t next = 0;
        int closes = 0;
    } dev;
    TTextFile t;
    t.Buffer.resize(8);
    t.OpenFunc = [](TTextFile& f) {
        if (f.Mode == TTextMode::InOut)
            f.Mode = TTextMode::Output;
        return 0;
    };
    t.InOutFunc = [&dev](TTextFile& f) {
        if (f.Mode == TTextMode::Input) {
            f.BufPos = 0;
            f.BufEnd = 0;
            if (dev.next < dev.input.size()) {
                const std::string& s = dev.input[dev.next++];
                std::copy(s.begin(), s.end(), f.Buffer.begin());
                f.BufEnd = s.size();
            }
            return 0;
        }
        dev.pieces.emplace_back(f.Buffer.data(), f.BufPos);
        f.BufPos = 0;
        return 0;
    };
    t.FlushFunc = [](TTextFile& f) { return f.Mode == TTextMode::Output ? f.InOutFunc(f) : 0; };
    t.CloseFunc = [&dev](TTextFile&) {
        ++dev.closes;
        return 0;
    };

    ASSERT_EQ(t.Append(), 0);
    EXPECT_EQ(t.Mode, TTextMode::Output);
    ASSERT_EQ(t.Write("abc"), 0);
    ASSERT_EQ(t.WriteLn("defghijkl"), 0);  // longer than the buffer: handed over in pieces
    ASSERT_EQ(t.Close(), 0);
    EXPECT_EQ(dev.pieces, (std::vector<std::string>{"abc", "defghijk", "l\r\n"}));
    EXPECT_EQ(dev.closes, 1);

    ASSERT_EQ(t.Reset(), 0);
    EXPECT_EQ(ReadAllLines(t), (std::vector<std::string>{"one", "joined line", "last"}));
    ASSERT_EQ(t.Close(), 0);
    EXPECT_EQ(dev.closes, 2);
}

}  // namespace TextFilesTestSource
