// The engine's side of the table benchmarks (bench_Engine for bench/compare, bench_Writeback for
// bench/writeback): its error check, the tags, and a row to append put into the typed record.
// Header only, as BenchData.h.
#pragma once

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchData.h"
#include "engine/index/Tzndx.h"
#include "engine/storage/Dbf4.h"
#include "engine/storage/Timedate.h"
#include "engine/storage/Tzcommon.h"

namespace EngineSide {

// Throws what failed, with the engine's error, when the last call set one.
inline void CheckEngine(const std::string& what)
{
    if (Tzcommon::DBFError != 0)
        throw std::runtime_error(what + " failed: error " + std::to_string(Tzcommon::DBFError) + " " +
                                 Tzcommon::ErrorMessage);
}

inline std::string MdxOf(const std::string& dbf) { return dbf.substr(0, dbf.size() - 4) + ".mdx"; }

// The tags: on UPPER(K), and with three, on NAME and CITY as well.
inline std::vector<Tzndx::TTagInfo> Tags(int count)
{
    static const char* const names[] = {"K", "NAME", "CITY"};
    static const char* const keys[] = {"UPPER(K)", "NAME", "CITY"};
    std::vector<Tzndx::TTagInfo> tags(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < tags.size(); ++i) {
        tags[i].TagName = names[i];
        tags[i].KeyExpr = keys[i];
    }
    return tags;
}

// A character field of the typed record: length byte, then the text.
inline void SetText(int field, const std::string& value)
{
    auto* p = static_cast<uint8_t*>(Dbf4::FieldAddress(field));
    p[0] = static_cast<uint8_t>(value.size());
    std::memcpy(p + 1, value.data(), value.size());
}

// The text of a character field of the typed record.
inline std::string TextOf(int field)
{
    const auto* p = static_cast<const uint8_t*>(Dbf4::FieldAddress(field));
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

// Fills the typed record from one row to append, with key.
inline void FillRecord(const BenchData::AppendRow& r, const std::string& key)
{
    Dbf4::ClearRecord();
    SetText(1, key);
    SetText(2, r.Name);
    SetText(3, r.City);
    double amount = r.AmountValue();
    std::memcpy(Dbf4::FieldAddress(4), &amount, sizeof amount);
    auto qty = static_cast<int32_t>(r.QtyValue());
    std::memcpy(Dbf4::FieldAddress(5), &qty, sizeof qty);
    *static_cast<uint8_t*>(Dbf4::FieldAddress(6)) = r.Flag == "T" ? 1 : 0;
    SetText(7, Timedate::DTOC(r.Day).str());
    SetText(8, r.Note);
}

}  // namespace EngineSide
