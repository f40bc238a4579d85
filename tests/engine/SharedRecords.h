// The table of the shared-writers runs, shared by the test and the worker program it starts
// (tests/engine/programs/RunSharedWorker.cpp): KEY C 12, WORKER N 2, SEQ N 6, CNT N 8, with
// the tags KEY, CNT and UKEY = UPPER(KEY) FOR .NOT. DELETED().  Every write names its writer
// and the writer's own step number (WORKER, SEQ), so that the record tells which write left it;
// the KEY of a write is unique (its writer and step) and begins with three letters of mixed
// case scattered over the alphabet, so that keys land all over the tags and UPPER matters.
// No GoogleTest here: the worker links the engine alone.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/index/Tzndx.h"
#include "tests/engine/DbfFixtures.h"
#include "tests/engine/RunRecords.h"

namespace SharedRecords {

constexpr int KeyLength = 12;
constexpr int WorkerLength = 2;
constexpr int SeqLength = 6;
constexpr int CntLength = 8;
constexpr int RecordLength = 1 + KeyLength + WorkerLength + SeqLength + CntLength;
// Counts spread over few values, so that the CNT tag holds runs of equal keys.
constexpr int CntValues = 5000;

inline std::vector<DbfFixtures::FieldDef> Fields()
{
    return {{"KEY", 'C', KeyLength}, {"WORKER", 'N', WorkerLength}, {"SEQ", 'N', SeqLength}, {"CNT", 'N', CntLength}};
}

inline std::vector<Tzndx::TTagInfo> Tags()
{
    using RunRecords::Tag;
    return {Tag("KEY", "KEY"), Tag("CNT", "CNT"), Tag("UKEY", "UPPER(KEY)", ".NOT. DELETED()")};
}

// One record's values.
struct Values {
    bool Deleted = false;
    std::string Key;
    int Worker = 0;
    int Seq = 0;
    int Cnt = 0;

    bool operator==(const Values&) const = default;
    // As the logs write it: deleted key worker seq cnt.
    std::string Text() const
    {
        return std::string(Deleted ? "1 " : "0 ") + Key + " " + std::to_string(Worker) + " " + std::to_string(Seq) +
               " " + std::to_string(Cnt);
    }
};

// The key of a write: three letters of mixed case from a hash of (worker, seq), the worker and
// the step.  Unique for seq below a million.
inline std::string KeyOf(int worker, int seq)
{
    uint32_t h = RunRecords::Scatter(static_cast<uint32_t>(worker) * 1000003u + static_cast<uint32_t>(seq));
    std::string key;
    for (int i = 0; i < 3; ++i, h /= 52) {
        const uint32_t letter = h % 52;
        key += static_cast<char>(letter < 26 ? 'A' + letter : 'a' + (letter - 26));
    }
    char tail[16];
    std::snprintf(tail, sizeof tail, "%02d-%06d", worker % 100, seq % 1000000);
    return key + tail;
}

inline int CntOf(int worker, int seq)
{
    return static_cast<int>((static_cast<uint32_t>(worker) * 7919u + static_cast<uint32_t>(seq) * 104729u) % CntValues);
}

// The values a write by worker at its step seq gives a record (deleted as it was).
inline Values Written(int worker, int seq, bool deleted)
{
    return {deleted, KeyOf(worker, seq), worker, seq, CntOf(worker, seq)};
}

// Record r of the table as first made: written by worker 0 at step r.
inline Values Initial(int32_t r) { return Written(0, r, false); }

inline std::string Right(const std::string& s, std::size_t n) { return std::string(n - s.size(), ' ') + s; }

// The record as stored: flag, KEY, WORKER, SEQ, CNT.
inline std::string Stored(const Values& v)
{
    return std::string(1, v.Deleted ? '*' : ' ') + v.Key + Right(std::to_string(v.Worker), WorkerLength) +
           Right(std::to_string(v.Seq), SeqLength) + Right(std::to_string(v.Cnt), CntLength);
}

// The values of a stored record (RecordLength bytes).
inline Values Parse(const uint8_t* rec)
{
    const char* c = reinterpret_cast<const char*>(rec);
    auto number = [&](int at, int len) { return std::atoi(std::string(c + at, static_cast<std::size_t>(len)).c_str()); };
    Values v;
    v.Deleted = c[0] == '*';
    v.Key.assign(c + 1, KeyLength);
    v.Worker = number(1 + KeyLength, WorkerLength);
    v.Seq = number(1 + KeyLength + WorkerLength, SeqLength);
    v.Cnt = number(1 + KeyLength + WorkerLength + SeqLength, CntLength);
    return v;
}

}  // namespace SharedRecords
