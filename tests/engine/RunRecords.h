// The records of the long-run crash tests, shared by the tests and the appender program they
// kill (tests/engine/programs): record r of a table holds a name made from r, scattered over
// the alphabet so that appends land all over the name tags, and r's last five digits.  The
// layout is WorkAreaFixture's (NAME C 10, QTY N 5, PRICE N 8 2, SEEN L, DAY D).  No GoogleTest
// here: the appender links the engine alone.
#pragma once

#include <cstdint>
#include <string>

namespace RunRecords {

constexpr int QtyModulus = 100000;

inline std::string Name(int32_t r)
{
    const uint32_t h = static_cast<uint32_t>(r) * 2654435761u;
    return std::string{static_cast<char>('A' + h % 26), static_cast<char>('A' + (h / 26) % 26)} + std::to_string(r);
}

inline int Qty(int32_t r) { return r % QtyModulus; }

// Record r as stored: flag, NAME, QTY, PRICE, SEEN, DAY.
inline std::string Stored(int32_t r)
{
    std::string name = Name(r);
    name.resize(10, ' ');
    std::string qty = std::to_string(Qty(r));
    qty.insert(0, 5 - qty.size(), ' ');
    return " " + name + qty + "    1.50" + "T" + "20240517";
}

}  // namespace RunRecords
