// Fuzz target: opens arbitrary bytes as the index file beside a valid table, walks every tag
// in both directions, lists the tags and closes.  Refusals with 222 or 266 are the expected
// outcome for most inputs; any crash, leak or out-of-bounds access is a bug.
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/index/Tzndx.h"
#include "engine/storage/Dbf4.h"
#include "engine/storage/EngineStartup.h"
#include "engine/storage/Tzcommon.h"
#include "framework/runtime/text/StringLists.h"
#include "fuzz/ScratchFolder.h"

namespace {

constexpr int MaxSteps = 64;

const std::string& Folder() { return FuzzScratch::Folder("mdx"); }

// FISH.DBF: NAME C 10, N N 4; three records, the second deleted.
void WriteTable(const std::string& path)
{
    std::string h(32, '\0');
    h[0] = 0x03;
    h[1] = 126;
    h[2] = 12;
    h[3] = 12;
    h[4] = 3;
    uint16_t headerLen = 32 + 2 * 32 + 1, recLen = 1 + 10 + 4;
    h[8] = static_cast<char>(headerLen & 0xFF);
    h[9] = static_cast<char>(headerLen >> 8);
    h[10] = static_cast<char>(recLen);
    auto field = [](const char* name, char type, uint8_t len) {
        std::string f(32, '\0');
        for (int i = 0; name[i] && i < 10; ++i)
            f[static_cast<std::size_t>(i)] = name[i];
        f[11] = type;
        f[16] = static_cast<char>(len);
        return f;
    };
    std::string bytes = h + field("NAME", 'C', 10) + field("N", 'N', 4) + "\r";
    bytes += " ANGEL        1*BASS         2 CHROMIS     3\x1A";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        EngineStartup::StartEngine();
        WriteTable(Folder() + "/FISH.DBF");
        return true;
    }();
    (void)started;
    std::string mdx = Folder() + "/FISH.MDX";
    FILE* f = std::fopen(mdx.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    Tzcommon::AutoHalt = false;
    Tzcommon::DBFError = 0;
    Dbf4::Select(1);
    Dbf4::Use(Folder() + "/FISH.DBF");
    if (Tzcommon::DBFError != 0)
        return 0;
    StringLists::TStringList lines;
    Tzndx::IndexInfo(lines, "FISH");
    if (Tzndx::SetIndexTo("")) {
        Tzndx::CurrentIndexInfo(lines);
        for (uint8_t n = Tzndx::TagCount(); n >= 1; --n) {
            Tzcommon::DBFError = 0;
            Tzndx::Set_Order_To(n);
            Dbf4::GoTop();
            for (int i = 0; i < MaxSteps && !Dbf4::dEOF(); ++i)
                Dbf4::Skip(1);
            Dbf4::GoBottom();
            for (int i = 0; i < MaxSteps && !Dbf4::dBOF(); ++i)
                Dbf4::Skip(-1);
            Tzndx::Find("B");
            Tzndx::FindNear("C");
        }
        (void)Tzndx::CheckIndex();
    }
    Dbf4::CloseWorkArea();
    Tzcommon::DBFError = 0;
    return 0;
}
