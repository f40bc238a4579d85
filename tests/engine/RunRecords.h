// The records of the long-run crash tests, shared by the tests and the appender program they
// kill (tests/engine/programs): record r of a table holds a name made from r, scattered over
// the alphabet so that appends land all over the name tags, and r's last five digits.  The
// layout is WorkAreaFixture's (NAME C 10, QTY N 5, PRICE N 8 2, SEEN L, DAY D), with three tags,
// one with a condition.  No GoogleTest here: the appender links the engine alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/index/Tzndx.h"

namespace RunRecords {

constexpr int QtyModulus = 100000;

// A hash that scatters neighbouring numbers (a multiplication alone leaves a lattice).
inline uint32_t Scatter(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

// A tag to build: its name, key expression and FOR condition.
inline Tzndx::TTagInfo Tag(const char* name, const char* key, const char* forExpr = "")
{
    Tzndx::TTagInfo tag;
    tag.TagName = name;
    tag.KeyExpr = key;
    tag.ForExpr = forExpr;
    return tag;
}

// Three letters from a hash of r, then r (up to 999,999): neighbouring records' names lie
// far apart in name order.
inline std::string Name(int32_t r)
{
    uint32_t h = Scatter(static_cast<uint32_t>(r));
    std::string name;
    for (int i = 0; i < 3; ++i, h /= 26)
        name += static_cast<char>('A' + h % 26);
    return name + std::to_string(r);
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

// Record r as a replace leaves it: another name, the same quantity.
inline std::string Replaced(int32_t r) { return Stored(r + 5 * QtyModulus); }

// Records 1 to last as stored.
inline std::vector<std::string> StoredUpTo(int32_t last)
{
    std::vector<std::string> records;
    for (int32_t r = 1; r <= last; ++r)
        records.push_back(Stored(r));
    return records;
}

// The tags: a half-written append can leave any of them behind.
inline std::vector<Tzndx::TTagInfo> Tags()
{
    return {Tag("NAME", "NAME"), Tag("QTY", "STR(QTY,5)"), Tag("LIVE", "UPPER(NAME)", ".NOT. DELETED()")};
}

// The tag the sweeps add to an index (or make the first of one).
inline Tzndx::TTagInfo AddedTag()
{
    Tzndx::TTagInfo tag;
    tag.TagName = "QTYNAME";
    tag.KeyExpr = "STR(QTY,5)+NAME";
    return tag;
}

// The tag the sweeps remove from an index: the middle one of Tags(), so that the last takes
// its entry.
inline const char* RemovedTag() { return "QTY"; }

// ---- Tables with a memo field (NAME C 10, NOTES M 10) -----------------------------------------
// Record r names Name(r) and holds Note(r); the memo writes change it to NewNote(r) (a rewrite),
// NoteWithLine(r) (a line added through the text-file adapter) or BinaryNote(r) (a blob of bytes
// that are no text).  Each runs past 512 bytes, so that a write of one spans two sectors of the
// disk and may be torn.  The memo kinds: "iii" dBASE III, "iv" dBASE IV, "fpt" FoxPro with
// 64-byte blocks.
constexpr int NoteLength = 600;  // bytes of a note after its words

inline std::string Note(int32_t r) { return "note of " + Name(r) + " " + std::string(NoteLength, '~'); }
inline std::string NewNote(int32_t r) { return "new note of " + Name(r) + " " + std::string(NoteLength, '='); }
inline std::string AddedLine(int32_t r) { return "seen again: " + Name(r); }
// The adapter writes every line it holds back with its CR LF.
inline std::string NoteWithLine(int32_t r) { return Note(r) + "\r\n" + AddedLine(r) + "\r\n"; }
inline std::string BinaryNote(int32_t r)
{
    std::string bytes;
    for (int i = 0; i < NoteLength; ++i)
        bytes += static_cast<char>((i * 7 + r) % 256);
    return bytes;
}

}  // namespace RunRecords
