// Table files built byte by byte for the tests, independent of the engine's own writer, and
// field definitions for the engine's table creation.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "engine/storage/Tzdbflow.h"

namespace DbfFixtures {

// A field as the caller of table creation gives it.
inline Tzdbflow::FieldRecord Def(const char* name, char type, uint8_t len, uint8_t dec = 0)
{
    Tzdbflow::FieldRecord f;
    f.Fldname = name;
    f.FieldType = type;
    f.FieldLen = len;
    f.FieldDec = dec;
    return f;
}

// Build cuts a name to 10 characters only for version 2. For the other versions the caller keeps
// it within the bytes before the type: 11, or 32 in level 7.
struct FieldDef {
    std::string Name;
    char Type;
    uint8_t Length;
    uint8_t Decimals = 0;
};

struct TableDef {
    uint8_t Version = 0x03;
    std::vector<FieldDef> Fields;
    // Build fits each string to the record length, so a short one may leave out its trailing
    // blanks.
    std::vector<std::string> Records;  // each: flag byte then the field bytes
    int Year = 2024, Month = 5, Day = 17;
    bool EndMark = true;
};

// Low byte first: 521 (0x0209) is stored as 09 02. The bytes must already exist in b, since
// nothing is appended, and bits above the low 16 are dropped.
inline void Put16(std::vector<uint8_t>& b, std::size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t Get32(const std::vector<uint8_t>& b, std::size_t at)
{
    // Goes from the highest byte down, so each shift makes room for the next lower one. at()
    // throws when the four bytes run past the end, so a file that is too short shows up as an
    // exception.
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
    return v;
}

inline uint16_t RecordLength(const TableDef& t)
{
    // The 1 is the deletion flag byte ahead of the fields: lengths 6 and 10 give 17.
    uint32_t n = 1;
    for (const auto& f : t.Fields)
        n += f.Length;
    return static_cast<uint16_t>(n);
}

// dBASE III/IV style (32-byte descriptors), level 7 (version 4 / 0x8C: 48-byte descriptors)
// or dBASE II (version 2).
inline std::vector<uint8_t> Build(const TableDef& t)
{
    std::vector<uint8_t> b;
    uint16_t recLen = RecordLength(t);
    if (t.Version == 0x02) {
        // The version 2 header has a fixed size whatever the field count: 8 bytes, 32 descriptors
        // of 16 bytes and an end byte, 521 in all. More than 32 fields would not fit.
        b.assign(521, 0);
        b[0] = 2;
        Put16(b, 1, static_cast<uint32_t>(t.Records.size()));
        b[3] = static_cast<uint8_t>(t.Month);
        b[4] = static_cast<uint8_t>(t.Day);
        // The year is one byte counted from 1900, so 2024 is stored as 124.
        b[5] = static_cast<uint8_t>(t.Year - 1900);
        Put16(b, 6, recLen);
        std::size_t at = 8;
        for (const auto& f : t.Fields) {
            for (std::size_t i = 0; i < f.Name.size() && i < 10; ++i)
                b[at + i] = static_cast<uint8_t>(f.Name[i]);
            b[at + 11] = static_cast<uint8_t>(f.Type);
            b[at + 12] = f.Length;
            b[at + 15] = f.Decimals;
            at += 16;
        }
        // The end byte directly follows the last descriptor used, at 40 for two fields; the rest
        // of the 521 bytes stay zero.
        b[at] = 0x0D;
    } else {
        bool level7 = t.Version == 0x04 || t.Version == 0x8C;
        std::size_t desc = level7 ? 48 : 32;
        std::size_t first = level7 ? 68 : 32;
        // Unlike version 2, the header grows with the fields: two give 32 + 64 + 1 = 97 bytes, or
        // 68 + 96 + 1 = 165 in level 7.
        std::size_t headLen = first + t.Fields.size() * desc + 1;
        b.assign(headLen, 0);
        b[0] = t.Version;
        b[1] = static_cast<uint8_t>(t.Year - 1900);
        b[2] = static_cast<uint8_t>(t.Month);
        b[3] = static_cast<uint8_t>(t.Day);
        Put32(b, 4, static_cast<uint32_t>(t.Records.size()));
        Put16(b, 8, static_cast<uint32_t>(headLen));
        Put16(b, 10, recLen);
        if (level7)
            for (int i = 0; i < 8; ++i)
                b[32 + i] = static_cast<uint8_t>("DBWINWE0"[i]);
        std::size_t at = first;
        for (const auto& f : t.Fields) {
            for (std::size_t i = 0; i < f.Name.size(); ++i)
                b[at + i] = static_cast<uint8_t>(f.Name[i]);
            b[at + (level7 ? 32 : 11)] = static_cast<uint8_t>(f.Type);
            b[at + (level7 ? 33 : 16)] = f.Length;
            b[at + (level7 ? 34 : 17)] = f.Decimals;
            at += desc;
        }
        b[headLen - 1] = 0x0D;
    }
    for (const auto& r : t.Records) {
        std::string rec = r;
        // Every record must take exactly recLen bytes, or the ones after it would start at the
        // wrong offset.
        rec.resize(recLen, ' ');
        b.insert(b.end(), rec.begin(), rec.end());
    }
    if (t.EndMark)
        b.push_back(0x1A);
    return b;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadFile(const std::string& path)
{
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace DbfFixtures
