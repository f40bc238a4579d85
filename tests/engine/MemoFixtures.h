// A table with one memo field, created by the engine in a chosen memo format and opened with its
// memo file, for the memo tests; and byte helpers to look into memo files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/Memo.h"
#include "engine/storage/Tzcommon.h"
#include "engine/storage/Tzdbflow.h"
#include "tests/engine/DbfFixtures.h"

namespace MemoFixtures {

// A memo format to run a test in: memo type and block size (0: the type's default).
struct TFormatCase {
    const char* Name;
    uint8_t Type;
    uint16_t BlockSize;
};

// Fields of the test tables: ID C 6, NOTES M 10.
constexpr std::size_t IdLength = 6;

struct TMemoTable {
    Tzdbflow::dbfRecord Table;
    std::unique_ptr<Memo::TMemoFile> File;
    std::string Path;       // the table file
    std::string MemoPath;   // the memo file

    ~TMemoTable() { Close(); }
    void Close()
    {
        Memo::CloseMemofile(File);
        if (Table.DFile.IsOpen())
            Tzdbflow::CloseDbf(Table);
    }
    // Closes and opens table and memo file again (after a test changed the files' bytes).
    void Reopen()
    {
        Close();
        Table.Clear();
        Table.FileName = Path;
        FileModel::FileMode = FileModel::fmReadWriteExclusive;
        Tzdbflow::OpenDbf(Table);
        FileModel::FileMode = FileModel::fmOpenReadWrite;
        File = Memo::OpenMemofile(Table, Path.substr(0, Path.size() - 4));
        EXPECT_TRUE(File) << Tzcommon::ErrorMessage;
    }
    // Appends a record with this id and memo block number.
    void Append(const std::string& id, int32_t block)
    {
        std::string rec = " " + id;
        rec.resize(1 + IdLength, ' ');
        std::string number = block == 0 ? "" : std::to_string(block);
        rec += std::string(Tzdbflow::Layout::MemoFieldLength - number.size(), ' ') + number;
        Table.RecBuf.assign(rec.begin(), rec.end());
        Tzdbflow::AppendDbf(Table);
        Tzdbflow::FlushAfterAppend(Table);
    }
};

// Creates base.DBF with its memo file of the given type and block size (0: the type's default)
// and opens both.  mode: the table's open mode (shared tables take the memo header lock).
inline std::unique_ptr<TMemoTable> CreateTable(const std::string& base, uint8_t memoType, uint16_t blockSize = 0,
                                               uint8_t mode = FileModel::fmReadWriteExclusive)
{
    Memo::SetNewMemoType(memoType);
    if (blockSize != 0)
        Tzcommon::DefaultTZMemoBlockSize = blockSize;
    auto t = std::make_unique<TMemoTable>();
    Tzdbflow::FieldArray fields{DbfFixtures::Def("ID", 'C', IdLength), DbfFixtures::Def("NOTES", 'M', 10)};
    Tzdbflow::dbfRecord scratch;
    Tzdbflow::CreateDbf(scratch, base + ".DBF", 2, fields);
    EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    t->Path = base + ".DBF";
    t->MemoPath = base + "." + Tzdbflow::MemoExtension(memoType);
    t->Table.Clear();
    t->Table.FileName = t->Path;
    FileModel::FileMode = mode;
    Tzdbflow::OpenDbf(t->Table);
    FileModel::FileMode = FileModel::fmOpenReadWrite;
    EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    t->File = Memo::OpenMemofile(t->Table, base);
    EXPECT_TRUE(t->File) << Tzcommon::ErrorMessage;
    return t;
}

inline std::string Bytes(const std::vector<uint8_t>& file, std::size_t at, std::size_t n)
{
    if (at >= file.size())
        return {};
    return std::string(file.begin() + static_cast<std::ptrdiff_t>(at),
                       file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), at + n)));
}
inline uint32_t LE32(const std::vector<uint8_t>& f, std::size_t at)
{
    return f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (static_cast<uint32_t>(f[at + 3]) << 24);
}
inline uint32_t BE32(const std::vector<uint8_t>& f, std::size_t at)
{
    return (static_cast<uint32_t>(f[at]) << 24) | (f[at + 1] << 16) | (f[at + 2] << 8) | f[at + 3];
}
inline void PutLE32(std::vector<uint8_t>& f, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A memo of n characters that wraps through the alphabet.
inline std::string Letters(std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += static_cast<char>('a' + i % 26);
    return s;
}

// Bytes that are no text: every value, zeros and end marks included.
inline std::string BinaryBytes(std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += static_cast<char>((i * 37 + 11) % 256);
    s[0] = 0;
    return s;
}

}  // namespace MemoFixtures
