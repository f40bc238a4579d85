// Version information of files and blocks: a crafted PE read here and by python3-pefile, the
// translation rules, flags, languages, and damaged or missing information.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <fstream>
#include <string>

#include "components/kitClasses/kitClasses_FileVersionInfo.h"
#include "tests/common/TestCommands.h"
#include "tests/common/TestPaths.h"
#include "tests/components/CraftedPe.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace kitFileVersionInfoTestSource {

using namespace kitClasses;
using CraftedPe::Text;

namespace {

// Binary mode and the explicit length keep the zero bytes of a PE image as they are. An empty
// string leaves a file of zero bytes, which one of the cases without version information needs.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The message of the EkitFileVersionInfo that f raises, or "".
template <class F>
std::string VersionError(F f)
{
    // An exception of another type is not caught: it leaves through f and fails the calling test,
    // so it can't be mistaken for "no error".
    try {
        f();
    } catch (const EkitFileVersionInfo& e) {
        return e.what();
    }
    return "";
}

// Two languages with their own strings, version 1.2.3.4 of the file and 5.6.7.8 of the
// product, pre-release and special build set but the mask lacking special build.
std::string TwoLanguageBlock()
{
    CraftedPe::Fixed f;
    f.FileMS = (1u << 16) | 2u;
    f.FileLS = (3u << 16) | 4u;
    f.ProductMS = (5u << 16) | 6u;
    f.ProductLS = (7u << 16) | 8u;
    // Both bits are set here, but 0x22 & 0x1F = 0x02, so a reader that applies the mask reports
    // pre-release alone.
    f.Flags = 0x02 | 0x20;
    f.FlagsMask = 0x1F;
    f.OS = 0x00040004;
    f.Type = 2;
    f.Subtype = 0;
    // A table's key is the language and then the code page, four hex digits each. The texts are
    // Latin-1 bytes; the escape \xFC ends where it does because "h" is no hex digit, while a
    // following a to f would be read into it.
    std::vector<CraftedPe::VersionNode> tables = {
        CraftedPe::Group("040904B0", {Text("CompanyName", "Reef Works"), Text("FileDescription", "Field guide"),
                                      Text("FileVersion", "1.2.3.4"), Text("LegalCopyright", "\xA9 2026 Reef Works"),
                                      Text("ProductName", "Pelorin"), Text("SpecialBuild", "trial"),
                                      Text("Custom Key", "custom value"), Text("Empty", "")}),
        CraftedPe::Group("040704E4", {Text("CompanyName", "Riffwerk"), Text("FileDescription", "Feldf\xFChrer"),
                                      Text("ProductName", "Pelorin DE")}),
    };
    // A translation number carries the same pair the other way round, language in the low word:
    // 0x04B00409 belongs to the table "040904B0".
    return CraftedPe::VersionBlock(f, tables, {0x04B00409u, 0x04E40407u});
}

}  // namespace

TEST(KitFileVersionInfo, ACraftedPeAgreesWithPefile)
{
    const std::string path = (TestPaths::OutputDir() / "crafted-version.exe").string();
    WriteFile(path, CraftedPe::PeWithVersion(TwoLanguageBlock()));

    TestCommands::CommandResult peer = TestCommands::RunCommand(
        "/usr/bin/python3 " + TestCommands::ShellQuote((TestPaths::SourceDir() / "tests/components/peers/version_peer.py").string()) +
        " " + TestCommands::ShellQuote(path));
    ASSERT_EQ(peer.Status, 0) << peer.Output;
    // A reply that is not JSON parses to an empty object instead of raising, so the check that
    // "fixed" has content is what stops the test on an unusable reply.
    const QJsonObject read = QJsonDocument::fromJson(QByteArray::fromStdString(peer.Output)).object();
    const QJsonObject fixed = read["fixed"].toObject();
    ASSERT_FALSE(fixed.isEmpty()) << peer.Output;

    TkitFileVersionInfo info(path);
    EXPECT_EQ(info.FileName(), path);
    // JSON numbers arrive as doubles, which hold every 32-bit value exactly, so the cast back
    // loses nothing before the words are split.
    auto dotted = [](double ms, double ls) {
        auto m = static_cast<uint32_t>(ms), l = static_cast<uint32_t>(ls);
        return std::to_string(m >> 16) + "." + std::to_string(m & 0xFFFF) + "." + std::to_string(l >> 16) + "." +
               std::to_string(l & 0xFFFF);
    };
    EXPECT_EQ(info.GetBinFileVersion(), dotted(fixed["FileVersionMS"].toDouble(), fixed["FileVersionLS"].toDouble()));
    EXPECT_EQ(info.GetBinProductVersion(), dotted(fixed["ProductVersionMS"].toDouble(), fixed["ProductVersionLS"].toDouble()));
    // The literal values guard against both readers agreeing on the same wrong number.
    EXPECT_EQ(info.GetBinFileVersion(), "1.2.3.4");
    EXPECT_EQ(info.GetBinProductVersion(), "5.6.7.8");
    EXPECT_EQ(info.GetFileOS(), static_cast<uint32_t>(fixed["FileOS"].toDouble()));
    EXPECT_EQ(info.GetFileType(), static_cast<uint32_t>(fixed["FileType"].toDouble()));
    EXPECT_EQ(info.GetFileSubType(), static_cast<uint32_t>(fixed["FileSubtype"].toDouble()));

    // Flags: what pefile reads, masked.
    const auto flags = static_cast<uint32_t>(fixed["FileFlags"].toDouble()) & static_cast<uint32_t>(fixed["FileFlagsMask"].toDouble());
    const std::pair<uint32_t, TkitFileVersionFlag> bits[] = {{0x01, fvfDebug}, {0x02, fvfPreRelease}, {0x04, fvfPatched},
                                                             {0x08, fvfPrivateBuild}, {0x10, fvfInfoInferred}, {0x20, fvfSpecialBuild}};
    for (const auto& [bit, flag] : bits)
        EXPECT_EQ(info.FileFlags().count(flag) == 1, (flags & bit) != 0) << bit;
    EXPECT_EQ(info.FileFlags(), TkitFileVersionFlags{fvfPreRelease}) << "special build is outside the mask";

    // Languages: one per string table pefile found, in order, and the translation it kept.
    const QJsonArray tables = read["tables"].toArray();
    // The counts must agree before the loop, which uses the peer's table positions as language
    // indexes.
    ASSERT_EQ(info.GetLanguageCount(), tables.size());
    for (int i = 0; i < tables.size(); ++i) {
        const QJsonObject table = tables[i].toObject();
        EXPECT_EQ(info.GetLanguageIds(i), table["lang"].toString().toStdString());
        info.SetLanguageIndex(i);
        const QJsonObject entries = table["entries"].toObject();
        // GetUserKey reads from the language selected just before. It returns Latin-1 bytes while
        // the peer's text is Unicode, so the bytes are converted before they are compared.
        for (auto it = entries.begin(); it != entries.end(); ++it)
            EXPECT_EQ(QString::fromLatin1(info.GetUserKey(it.key().toStdString())), it.value().toString())
                << it.key().toStdString();
    }
    const QJsonArray translations = read["translations"].toArray();
    ASSERT_FALSE(translations.isEmpty());
    EXPECT_EQ(translations.last().toString(), "0x0407 0x04e4");
    EXPECT_EQ(info.GetLanguageIds(1), "040704E4");

    // The standard keys by number and by name, in each language.
    info.SetLanguageIndex(0);
    EXPECT_EQ(info.CompanyName(), "Reef Works");
    EXPECT_EQ(info.GetVersionKeyValue(2), "Reef Works");
    EXPECT_EQ(info.LegalCopyright(), "\xA9 2026 Reef Works");
    EXPECT_EQ(info.SpecialBuild(), "trial");
    EXPECT_EQ(info.Comments(), "") << "a key the table lacks is empty";
    EXPECT_EQ(info.GetUserKey("custom key"), "custom value") << "keys compare ignoring case";
    // The value alone does not tell an empty entry from a missing one: "Empty" is in the table and
    // Comments is not, and both read "".
    EXPECT_EQ(info.GetUserKey("Empty"), "");
    EXPECT_EQ(info.GetLanguageNames(0), "English (United States)");
    info.SetLanguageIndex(1);
    EXPECT_EQ(info.CompanyName(), "Riffwerk");
    EXPECT_EQ(info.FileDescription(), "Feldf\xFChrer");
    // The first language has this key and the second lacks it, so the empty result shows that a
    // lookup does not fall back to another language's table.
    EXPECT_EQ(info.SpecialBuild(), "");
    EXPECT_EQ(info.GetLanguageNames(1), "German (Germany)");

    EXPECT_EQ(VersionError([&] { info.SetLanguageIndex(2); }), "Illegal language index");
    EXPECT_EQ(VersionError([&] { info.SetLanguageIndex(-1); }), "Illegal language index");
    // With two languages the valid indexes are 0 and 1. A refused index leaves the earlier
    // selection in place.
    EXPECT_EQ(info.GetLanguageIndex(), 1);
}

TEST(KitFileVersionInfo, TranslationTablesAndTheDefaultLanguage)
{
    struct Case {
        std::vector<uint32_t> translations;
        std::vector<std::string> keys;
        std::string firstName;
    };
    const Case cases[] = {
        {{0x04B00409u}, {"040904B0"}, "English (United States)"},
        // Only the neutral language: read through the default key, named as language 0.
        {{0x04B00000u}, {"040904E4"}, "Language Neutral"},
        {{}, {"040904E4"}, "Language Neutral"},
        {{0x04B00407u, 0x04B00000u}, {"040704B0", "040904E4"}, "German (Germany)"},
    };
    for (const Case& c : cases) {
        // The block holds the one string table "040904E4" whatever the translations say, so the
        // expected identifiers show that the languages are taken from the translations: 0x04B00407
        // gives "040704B0" although no such table exists.
        const std::string block = CraftedPe::VersionBlock(
            {}, {CraftedPe::Group("040904E4", {Text("ProductName", "default")})}, c.translations);
        TkitFileVersionInfo info(block, 0);
        ASSERT_EQ(info.GetLanguageCount(), static_cast<int>(c.keys.size()));
        for (size_t i = 0; i < c.keys.size(); ++i)
            EXPECT_EQ(info.GetLanguageIds(static_cast<int>(i)), c.keys[i]);
        EXPECT_EQ(info.GetLanguageNames(0), c.firstName);
        EXPECT_EQ(info.FileName(), "");
    }
}

TEST(KitFileVersionInfo, FilesWithoutVersionInformation)
{
    TestPaths::ScratchDir dir("version");
    const std::string text = dir / "notes.txt";
    WriteFile(text, "no program here");
    const std::string empty = dir / "empty.exe";
    WriteFile(empty, "");
    // A PE image without a version resource.
    std::string bare = CraftedPe::PeWithVersion(TwoLanguageBlock());
    // The offset skips the headers from 0x40: 4 bytes of signature, 20 of file header, 96 of PE32
    // optional header and two directory entries of 8 bytes. Clearing two bytes zeroes the address
    // as long as it fits in 16 bits.
    bare[0x40 + 4 + 20 + 96 + 16] = 0;  // the resource directory's address
    bare[0x40 + 4 + 20 + 96 + 17] = 0;
    const std::string noResource = dir / "bare.exe";
    WriteFile(noResource, bare);
    // Truncated in the middle of the version block.
    const std::string cut = dir / "cut.exe";
    std::string whole = CraftedPe::PeWithVersion(TwoLanguageBlock());
    WriteFile(cut, whole.substr(0, 0x200 + 0x80));

    for (const std::string& path : {std::string("/proc/self/exe"), text, empty, noResource, cut, dir / "missing.exe",
                                    dir.path().string()})
        EXPECT_EQ(VersionError([&] { TkitFileVersionInfo info(path); }), "File contains no version information") << path;
}

TEST(KitFileVersionInfo, DamagedBlocksAreRefusedWithoutReadingPastThem)
{
    const std::string good = TwoLanguageBlock();
    // The undamaged block is accepted first, so the refusals below come from the damage done to
    // it.
    ASSERT_EQ(VersionError([&] { TkitFileVersionInfo info(good, 0); }), "");

    // The fixed information takes 52 bytes, thirteen 32-bit fields; a value of 40 bytes is too
    // short for it.
    std::string shortFixed = CraftedPe::Serialize({"VS_VERSION_INFO", 0, std::string(40, '\0'), 40, {}});
    std::string longLength = good;
    CraftedPe::Put16(longLength, 0, static_cast<uint16_t>(good.size() + 100));
    // A key without its terminating zero inside the node.
    std::string endlessKey(40, 'A');
    CraftedPe::Put16(endlessKey, 0, 40);
    // The explicit length 2 keeps the zero byte of the second block, which announces 4 bytes and
    // has 2.
    for (const std::string& block : {std::string(), std::string("\x04\x00", 2), shortFixed, longLength, endlessKey,
                                     good.substr(0, good.size() / 2)})
        EXPECT_EQ(VersionError([&] { TkitFileVersionInfo info(block, 0); }), "The version information is damaged")
            << block.size();

    // A string table that overruns its parent reads as missing, not past the block.
    std::string overrun = good;
    // Three 16-bit words stand before a node's key, so its length word lies 6 bytes ahead of the
    // key's text. The length 0xFFF0 then reaches far beyond the block, yet the fixed information
    // stays readable.
    const size_t table = overrun.find(CraftedPe::Utf16("040904B0")) - 6;
    CraftedPe::Put16(overrun, table, 0xFFF0);
    TkitFileVersionInfo info(overrun, 0);
    EXPECT_EQ(info.CompanyName(), "");
    EXPECT_EQ(info.GetBinFileVersion(), "1.2.3.4");
}

}  // namespace kitFileVersionInfoTestSource
