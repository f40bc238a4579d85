// An in-memory table behind the expression unit's field access, and an engine reset, for the
// expression tests and the fuzz target.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/storage/EngineStartup.h"
#include "engine/storage/Tzcommon.h"
#include "engine/index/Tzparser.h"

namespace ExprTesting {

struct MemoryArea {
    std::string Alias;
    std::vector<Tzparser::FieldInfo> Fields;
    std::vector<std::string> Records;  // whole record buffers: flag byte, then the fields
    // Counted from 1. Zero or a number past the last record stands on no record, and the fields
    // then read as blanks.
    uint32_t RecNo = 1;
    bool Eof = false;
    bool MemoUnit = true;
    std::map<int32_t, std::string> Memos;

    // Field numbers start at 1, and so does the sum, for the flag byte. With leading lengths 30
    // and 3, field 3 starts at 1 + 30 + 3 = 34.
    std::size_t Offset(int fieldNo) const
    {
        std::size_t off = 1;
        for (int k = 1; k < fieldNo; ++k)
            off += static_cast<std::size_t>(Fields[static_cast<std::size_t>(k - 1)].Length);
        return off;
    }
    // Asks for the offset of the field after the last one, which is the sum of all lengths plus
    // the flag byte.
    std::size_t RecordSize() const { return Offset(static_cast<int>(Fields.size()) + 1); }

    // Appends a record from field texts, each padded or cut to its field's length.
    void Append(const std::vector<std::string>& values, bool deleted = false)
    {
        std::string rec(1, deleted ? '*' : ' ');
        for (std::size_t i = 0; i < Fields.size(); ++i) {
            std::string v = i < values.size() ? values[i] : "";
            auto len = static_cast<std::size_t>(Fields[i].Length);
            // Numbers and memo block numbers are aligned right, everything else left: "5" in a
            // numeric field of length 3 becomes two blanks and 5.
            bool right = Fields[i].Type == 'N' || Fields[i].Type == 'F' || Fields[i].Type == 'M';
            if (v.size() < len)
                v = right ? std::string(len - v.size(), ' ') + v : v + std::string(len - v.size(), ' ');
            // A value that is too long keeps its leading characters, for numbers too.
            rec += v.substr(0, len);
        }
        Records.push_back(rec);
    }
};

// Areas is keyed by area number, and an area is open when it has an entry. FieldCount and Field
// answer 0 or false for a closed area, while the record and memo methods use at() and throw, so
// callers check IsOpen first.
class MemoryTables : public Tzparser::FieldSource {
public:
    std::map<int, MemoryArea> Areas;
    int SelectedArea = 1;

    int Selected() const override { return SelectedArea; }
    int AreaByAlias(std::string_view alias) const override
    {
        // The map runs in number order, so the lowest area wins when two share an alias. Areas
        // above 32 are reachable by number but not by alias, and the comparison is case-sensitive.
        for (const auto& [n, a] : Areas)
            if (n <= 32 && a.Alias == alias)
                return n;
        return 0;
    }
    bool IsOpen(int area) const override { return Areas.count(area) != 0; }
    int FieldCount(int area) const override
    {
        auto it = Areas.find(area);
        return it == Areas.end() ? 0 : static_cast<int>(it->second.Fields.size());
    }
    bool Field(int area, int no, Tzparser::FieldInfo& out) const override
    {
        auto it = Areas.find(area);
        if (it == Areas.end() || no < 1 || no > static_cast<int>(it->second.Fields.size()))
            return false;
        out = it->second.Fields[static_cast<std::size_t>(no - 1)];
        return true;
    }
    std::string_view FieldText(int area, int no) const override
    {
        const MemoryArea& a = Areas.at(area);
        // Static because the returned view must outlive the call. The next call that needs a blank
        // record writes to it again, and a view into a real record lasts only as long as Records
        // is unchanged. RecNo alone decides which is used; Eof is not consulted.
        static std::string blank;
        const std::string* rec = &blank;
        if (a.RecNo >= 1 && a.RecNo <= a.Records.size())
            rec = &a.Records[a.RecNo - 1];
        else
            blank.assign(a.RecordSize(), ' ');
        return std::string_view(*rec).substr(a.Offset(no), static_cast<std::size_t>(a.Fields[static_cast<std::size_t>(no - 1)].Length));
    }
    uint32_t RecCount(int area) const override { return static_cast<uint32_t>(Areas.at(area).Records.size()); }
    uint32_t RecNo(int area) const override { return Areas.at(area).RecNo; }
    bool AtEof(int area) const override { return Areas.at(area).Eof; }
    bool Deleted(int area) const override
    {
        const MemoryArea& a = Areas.at(area);
        // The range test comes first so that the index is valid. At end of file the answer is
        // false even if RecNo still points at a record marked deleted.
        return a.RecNo >= 1 && a.RecNo <= a.Records.size() && !a.Eof && a.Records[a.RecNo - 1][0] == '*';
    }
    bool MemoText(int area, int32_t block, std::string& text) const override
    {
        const MemoryArea& a = Areas.at(area);
        if (!a.MemoUnit)
            return false;
        // An unknown block is not a failure: the text is empty and the result true. Only an area
        // with MemoUnit off returns false.
        auto it = a.Memos.find(block);
        text = it == a.Memos.end() ? "" : it->second;
        return true;
    }
};

// The sightings-like table used throughout: area 1, alias SIGHTING.
inline MemoryArea SightingArea()
{
    MemoryArea a;
    a.Alias = "SIGHTING";
    a.Fields = {{"CNAME", 'C', 30, 0}, {"TOTAL", 'N', 3, 0}, {"JUV", 'L', 1, 0}, {"INT", 'L', 1, 0},
                {"ADULT", 'L', 1, 0}, {"DATE", 'D', 8, 0}, {"NOTES", 'M', 10, 0}, {"PRICE", 'N', 8, 2},
                {"ID", 'C', 6, 0}};
    // The memo value 7 is the key of the text stored in Memos below. The second record is marked
    // deleted and has no memo, and the third is blank in every field.
    a.Append({"ABC", "5", "T", "F", "y", "20000101", "7", "12.50", "001-01"});
    a.Append({"Queen Angelfish", "0", "F", "F", "F", "19991231", "", "-3.25", "002-07"}, true);
    a.Append({"", "", "", "", "", "", "", "", ""});
    a.Memos[7] = "ab\r\ncd\r\nef\r\n";
    return a;
}

// A fresh engine: the expression unit started, error policy off, default settings.
inline void ResetEngine(MemoryTables* tables)
{
    // Starting comes first, so that the values set below hold whatever start-up leaves in them.
    EngineStartup::StartEngine();
    Tzparser::SetFieldSource(tables);
    Tzcommon::DBFError = 0;
    Tzcommon::ErrorMessage.clear();
    Tzcommon::AutoHalt = false;
    Tzcommon::DateFormat = 0;
    Tzcommon::CenturyOn = false;
    Tzcommon::Epoch = 1956;
}

}  // namespace ExprTesting
