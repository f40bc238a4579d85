// Fuzz target: opens arbitrary bytes as the memo file beside a valid table and reads every
// memo its records name and every block of the file, through whole reads, lines, window text,
// blob streams and a copy; then writes memos (walking whatever free chain the bytes hold) and
// reads them back.
// Any crash, hang or out-of-bounds access is a bug; refusals with an engine error (or an
// input/output exception for a short header) are the expected outcome for most inputs.
//
// The first byte picks the memo type and options; the rest is the memo file.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/storage/EngineStartup.h"
#include "engine/storage/Memo.h"
#include "engine/storage/Tzcommon.h"
#include "engine/storage/Tzdbflow.h"
#include "framework/runtime/core/Exceptions.h"
#include "fuzz/ScratchFolder.h"

namespace {

constexpr uint8_t Types[] = {Memo::MemoDbase3, Memo::MemoDbase4, Memo::MemoLevel7, Memo::MemoFox};
// Records of the table: each names a block; negative ones are binary memos of dBASE III.
constexpr int32_t RecordBlocks[] = {1, 2, 3, 8, 9, -2, -5, 64, 1000000, 2147483647};
// A bound on the blocks walked per input, so that a large file does not run for minutes.
constexpr int64_t MaxBlocksRead = 64;
constexpr std::size_t WindowTextSize = 4096;

std::string Stem(uint8_t type)
{
    return FuzzScratch::File("memo", "T" + std::to_string(type));
}

// Creates the table of a memo type once: ID C 4, NOTES M 10, one record per RecordBlocks.
void CreateTable(uint8_t type)
{
    Memo::SetNewMemoType(type);
    Tzdbflow::FieldRecord id, notes;
    id.Fldname = "ID";
    id.FieldType = 'C';
    id.FieldLen = 4;
    notes.Fldname = "NOTES";
    notes.FieldType = 'M';
    notes.FieldLen = 10;
    Tzdbflow::FieldArray fields{id, notes};
    Tzdbflow::dbfRecord table;
    Tzdbflow::CreateDbf(table, Stem(type) + ".DBF", 2, fields);
    table.Clear();
    table.FileName = Stem(type) + ".DBF";
    FileModel::FileMode = FileModel::fmReadWriteExclusive;
    Tzdbflow::OpenDbf(table);
    for (int32_t block : RecordBlocks) {
        std::string number = std::to_string(block);
        std::string rec = " R   " + std::string(10 - number.size(), ' ') + number;
        table.RecBuf.assign(rec.begin(), rec.end());
        Tzdbflow::AppendDbf(table);
    }
    Tzdbflow::CloseDbf(table);
}

void ReadEverything(Memo::TMemoFile& memo, uint8_t options)
{
    std::string data;
    for (int32_t block : RecordBlocks) {
        Tzcommon::DBFError = 0;
        Memo::ReadMemo(memo, block, data);
    }
    char window[WindowTextSize];
    for (int64_t block = 0; block < MaxBlocksRead; ++block) {
        Tzcommon::DBFError = 0;
        Memo::ReadMemo(memo, static_cast<int32_t>(block), data);
        // The memo as lines and as window text.
        Memo::Wrap = (options & 16) != 0;
        Tzcommon::DBFError = 0;
        Memo::GetMemo(memo, static_cast<int32_t>(block), 0);
        Tzcommon::DBFError = 0;
        Memo::WinReadMemo(memo, static_cast<int32_t>(block), window, sizeof window, options >> 5);
        Tzcommon::DBFError = 0;
        if (Memo::CreateBlobDescriptorOem(memo, (options & 2) != 0, static_cast<int32_t>(block),
                                          Tzcommon::TTzStreamMode::smRead) != 0) {
            uint8_t buf[700];
            while (Memo::ReadBlobStream(memo, buf, sizeof buf) > 0) {
            }
            Memo::SeekBlobStream(memo, -3, 2);
            Memo::ReadBlobStream(memo, buf, sizeof buf);
            Memo::DestroyBlobDescriptor(memo);
        }
    }
    Memo::ActiveMemos(memo);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const bool started = [] {
        EngineStartup::StartEngine();
        Tzcommon::AutoHalt = false;
        for (uint8_t type : Types)
            CreateTable(type);
        return true;
    }();
    (void)started;
    Tzcommon::AutoHalt = false;
    Tzcommon::DBFError = 0;
    const uint8_t options = data[0];
    const uint8_t type = Types[options & 3];
    const std::string stem = Stem(type);
    {
        FILE* f = std::fopen((stem + "." + Tzdbflow::MemoExtension(type)).c_str(), "wb");
        if (!f)
            return 0;
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    Tzdbflow::dbfRecord table;
    table.FileName = stem + ".DBF";
    FileModel::FileMode = FileModel::fmReadWriteExclusive;
    Tzdbflow::OpenDbf(table);
    if (Tzcommon::DBFError != 0)
        return 0;
    if (options & 4) {
        auto cipher = [](uint8_t* p, uint16_t n) {
            for (uint16_t i = 0; i < n; ++i)
                p[i] ^= 0xA5;
        };
        table.Encrypt = cipher;
        table.Decrypt = cipher;
    }
    try {
        std::unique_ptr<Memo::TMemoFile> memo = Memo::OpenMemofile(table, stem);
        if (memo) {
            ReadEverything(*memo, options);
            // Writes walk the chain the bytes hold; what they write must read back.
            Tzcommon::DBFError = 0;
            std::string text = "fuzz memo";
            int32_t block = (options & 8) ? Memo::ReplaceMemo(*memo, RecordBlocks[(options >> 4) % 10], text)
                                          : Memo::AddMemo(*memo, text);
            std::string back;
            if (block != 0 && Tzcommon::DBFError == 0 && (!Memo::ReadMemo(*memo, block, back) || back != text))
                __builtin_trap();
            // Window text written with soft returns reads back as it was.
            Tzcommon::DBFError = 0;
            const std::string window = "Queen angelfish\r\nHolacanthus ciliaris, reef";
            int32_t written = Memo::WinWriteMemo(*memo, window, 7);
            char read[WindowTextSize];
            if (written != 0 && Tzcommon::DBFError == 0 &&
                (!Memo::WinReadMemo(*memo, written, read, sizeof read, 0) || window != read))
                __builtin_trap();
            Tzcommon::DBFError = 0;
            Memo::WriteBlobLow(*memo, RecordBlocks[(options >> 4) % 10], nullptr, 0);
            Memo::CloseMemofile(memo);
        }
    } catch (const Exceptions::EInOutError&) {
    }
    table.Status = Tzdbflow::NotUpdated;
    Tzdbflow::CloseDbf(table);
    return 0;
}
