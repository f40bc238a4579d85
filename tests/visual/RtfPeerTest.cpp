// The RTF reader against an independent reader: for every RTF file the project ships (under
// data/ and app/resources/) and every fixture, the text we read equals what unrtf --text
// prints, once whitespace is normalised.  The producer fixtures come from independent writers:
//   tests/visual/fixtures/producers/guide-pandoc.rtf:      pandoc -s --metadata title="Reef notes" guide.md -o guide-pandoc.rtf
//   tests/visual/fixtures/producers/guide-libreoffice.rtf: pandoc guide.md -o guide.docx, then
//       soffice --headless --convert-to rtf guide.docx
// and the test makes them afresh as well when pandoc and LibreOffice are installed.
//
// unrtf is driven with its own text output configuration plus entries for the characters it
// otherwise drops (numeric character references for \uN, curly quotes, dashes, bullets).  Its
// one known fault is worked around on its copy of the input: after \uN it skips the whole
// following word instead of the one fallback character, so a literal fallback character is
// rewritten as the equivalent \'3f before unrtf sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QTextBlock>
#include <QTextDocument>

#include "framework/visual/text/QtText.h"
#include "framework/visual/text/RtfReader.h"
#include "tests/common/TestCommands.h"
#include "tests/common/TestPaths.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace RtfPeerTestSource {

namespace fs = std::filesystem;

namespace {

const fs::path kUnrtfConfigDir = "/usr/share/unrtf";
constexpr std::string_view kUnrtfBodyRule = "-----------------";
constexpr std::string_view kUnrtfComment = "###";

// Added to unrtf's text.conf: how to print what its text output leaves out.
constexpr std::string_view kUnrtfExtraConfig =
    "unisymbol_print\n\t&#%;\n"
    "chars.right_quote\n\t&#8217;\n"
    "chars.left_quote\n\t&#8216;\n"
    "chars.right_dbl_quote\n\t&#8221;\n"
    "chars.left_dbl_quote\n\t&#8220;\n"
    "chars.endash\n\t&#8211;\n"
    "chars.emdash\n\t&#8212;\n"
    "chars.bullet\n\t&#8226;\n"
    "chars.nonbreaking_space\n\t&#160;\n";

std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const fs::path& p, std::string_view bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

using TestCommands::ShellQuote;

// Runs a shell command; returns its standard output and sets ok to whether it exited 0.
std::string RunCommand(const std::string& command, bool& ok)
{
    const TestCommands::CommandResult r = TestCommands::RunCommand(command);
    ok = r.Status == 0;
    return r.Output;
}

bool HaveProgram(const std::string& name)
{
    bool ok = false;
    RunCommand("command -v " + name + " >/dev/null 2>&1", ok);
    return ok;
}

// unrtf's copy of the input: "\uN?" with a literal fallback becomes "\uN\'3f" (same meaning
// under \uc1, which is what the producers write).
std::string WithHexFallbacks(std::string_view rtf)
{
    std::string out;
    out.reserve(rtf.size());
    std::size_t i = 0;
    while (i < rtf.size()) {
        const char c = rtf[i];
        if (c != '\\') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < rtf.size() && rtf[i + 1] == 'u') {
            std::size_t j = i + 2;
            if (j < rtf.size() && rtf[j] == '-')
                ++j;
            const std::size_t digits = j;
            while (j < rtf.size() && rtf[j] >= '0' && rtf[j] <= '9')
                ++j;
            if (j > digits) {
                out.append(rtf.substr(i, j - i));
                if (j < rtf.size() && rtf[j] == ' ')
                    ++j;
                if (j < rtf.size() && rtf[j] != '\\' && rtf[j] != '{' && rtf[j] != '}' && rtf[j] != '\r' && rtf[j] != '\n') {
                    out += "\\'3f";
                    ++j;
                } else {
                    out += ' ';
                }
                i = j;
                continue;
            }
        }
        // Any other escape: copy the backslash and the character after it as they are.
        out += c;
        if (i + 1 < rtf.size())
            out += rtf[i + 1];
        i += 2;
    }
    return out;
}

QString NormaliseWhitespace(const QString& text)
{
    QString out;
    bool space = false;
    for (QChar ch : text) {
        if (ch.isSpace()) {
            space = true;
            continue;
        }
        if (ch == QChar(0x00AD))  // a soft hyphen shows only where a line breaks
            continue;
        if (space && !out.isEmpty())
            out += u' ';
        space = false;
        out += ch;
    }
    return out;
}

// unrtf's text output: the part after its header rule, comments removed, character
// references and code page 1252 bytes decoded.
QString UnrtfText(const std::string& output)
{
    std::istringstream lines(output);
    std::string line, body;
    bool inBody = output.find(kUnrtfBodyRule) == std::string::npos;
    while (std::getline(lines, line)) {
        if (!inBody) {
            inBody = line == kUnrtfBodyRule;
            continue;
        }
        // A comment (a picture's description) runs to the line's end, and its line break is
        // unrtf's, not the document's.
        const std::size_t comment = line.find(kUnrtfComment);
        if (comment != std::string::npos)
            body += line.erase(comment);
        else
            body += line + "\n";
    }
    QString text;
    std::size_t i = 0;
    while (i < body.size()) {
        if (body.compare(i, 2, "&#") == 0) {
            const std::size_t end = body.find(';', i);
            if (end != std::string::npos && end - i <= 9) {
                const unsigned long code = std::stoul(body.substr(i + 2, end - i - 2));
                text += code <= 0xFFFF ? QString(QChar(static_cast<char16_t>(code))) : QString(QChar(0xFFFD));
                i = end + 1;
                continue;
            }
        }
        std::size_t j = body.find("&#", i + 1);
        if (j == std::string::npos)
            j = body.size();
        text += QtText::ToQString(body.substr(i, j - i));
        i = j;
    }
    return NormaliseWhitespace(text);
}

QString OurText(const std::string& rtf)
{
    QTextDocument doc;
    const RtfReader::TReadReport r = RtfReader::Read(rtf, doc);
    EXPECT_TRUE(r.isRtf);
    EXPECT_FALSE(r.repaired) << r.problem;
    QStringList blocks;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        blocks << b.text();
    return NormaliseWhitespace(blocks.join(u'\n'));
}

class UnrtfPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(scratch.path() / "conf");
        if (!HaveProgram("unrtf") || !fs::exists(kUnrtfConfigDir / "text.conf"))
            FAIL() << "unrtf is not installed (tools/build test installs it)";
        for (const auto& e : fs::directory_iterator(kUnrtfConfigDir))
            fs::copy_file(e.path(), scratch.path() / "conf" / e.path().filename(), fs::copy_options::overwrite_existing);
        std::ofstream conf(scratch.path() / "conf" / "text.conf", std::ios::app);
        conf << kUnrtfExtraConfig;
    }

    // Compares our text of the file with unrtf's.
    void ExpectSameText(const fs::path& file)
    {
        SCOPED_TRACE(file.string());
        const std::string rtf = ReadFile(file);
        const fs::path peerCopy = scratch.path() / "peer.rtf";
        WriteFile(peerCopy, WithHexFallbacks(rtf));
        bool ok = false;
        const std::string output = RunCommand("cd " + ShellQuote(scratch.path().string()) + " && unrtf --nopict -P "
                                           + ShellQuote((scratch.path() / "conf").string()) + " --text "
                                           + ShellQuote(peerCopy.string()) + " 2>/dev/null",
                                       ok);
        ASSERT_TRUE(ok) << "unrtf failed";
        const QString theirs = UnrtfText(output);
        const QString ours = OurText(rtf);
        if (ours != theirs) {
            qsizetype at = 0;
            while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at])
                ++at;
            ADD_FAILURE() << "texts differ at character " << at << "\n  ours:   "
                          << ours.mid(std::max<qsizetype>(0, at - 40), 100).toStdString() << "\n  unrtf:  "
                          << theirs.mid(std::max<qsizetype>(0, at - 40), 100).toStdString();
        }
        EXPECT_FALSE(ours.isEmpty());
        ++compared;
    }

    TestPaths::ScratchDir scratch{"rtfpeer"};
    int compared = 0;
};

std::vector<fs::path> RtfFilesUnder(const fs::path& root)
{
    std::vector<fs::path> files;
    if (!fs::is_directory(root))
        return files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string ext = e.path().extension().string();
        for (char& c : ext)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (e.is_regular_file() && ext == ".rtf")
            files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST_F(UnrtfPeer, FixturesReadAsUnrtfReadsThem)
{
    for (const fs::path& f : RtfFilesUnder(TestPaths::SourceDir() / "tests/visual/fixtures"))
        ExpectSameText(f);
    EXPECT_GE(compared, 3);
}

TEST_F(UnrtfPeer, ShippedDocumentsReadAsUnrtfReadsThem)
{
    for (const char* folder : {"data", "app/resources"})
        for (const fs::path& f : RtfFilesUnder(TestPaths::SourceDir() / folder))
            ExpectSameText(f);
    if (compared == 0)
        GTEST_SKIP() << "no RTF files under data/ or app/resources/ yet";
}

TEST_F(UnrtfPeer, FreshOutputOfPandocAndLibreOffice)
{
    const fs::path source = TestPaths::SourceDir() / "tests/visual/fixtures/producers/guide.md";
    if (!HaveProgram("pandoc"))
        GTEST_SKIP() << "pandoc is not installed; its committed fixture is compared above";
    bool ok = false;
    const fs::path pandocRtf = scratch.path() / "fresh-pandoc.rtf";
    RunCommand("pandoc -s --metadata title='Reef notes' " + ShellQuote(source.string()) + " -o " + ShellQuote(pandocRtf.string()), ok);
    ASSERT_TRUE(ok) << "pandoc failed";
    ExpectSameText(pandocRtf);

    if (!HaveProgram("soffice"))
        GTEST_SKIP() << "LibreOffice is not installed; its committed fixture is compared above";
    const fs::path docx = scratch.path() / "fresh.docx";
    RunCommand("pandoc " + ShellQuote(source.string()) + " -o " + ShellQuote(docx.string()), ok);
    ASSERT_TRUE(ok) << "pandoc failed";
    const fs::path profile = scratch.path() / "lo-profile";
    RunCommand("cd " + ShellQuote(scratch.path().string()) + " && HOME=" + ShellQuote(scratch.path().string())
            + " soffice -env:UserInstallation=file://" + profile.string() + " --headless --convert-to rtf --outdir "
            + ShellQuote((scratch.path() / "lo").string()) + " " + ShellQuote(docx.string()) + " >/dev/null 2>&1",
        ok);
    ASSERT_TRUE(ok) << "LibreOffice failed";
    ExpectSameText(scratch.path() / "lo" / "fresh.rtf");
}

TEST(UnrtfPeerInput, HexFallbackRewriteKeepsEverythingElse)
{
    EXPECT_EQ(WithHexFallbacks("a\\u8220\"b\\u8221 \"c"), "a\\u8220\\'3fb\\u8221\\'3fc");
    EXPECT_EQ(WithHexFallbacks("\\u-4000?x\\u233\\'e9y"), "\\u-4000\\'3fx\\u233 \\'e9y");
    EXPECT_EQ(WithHexFallbacks("\\ul on\\uc1\\\\u12"), "\\ul on\\uc1\\\\u12");
}

}  // namespace

}  // namespace RtfPeerTestSource
