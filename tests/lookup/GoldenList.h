// Reads the golden lists of this folder: tab-separated lines, '#' lines are comments, empty
// fields kept (the species list holds empty names).
#pragma once

#include "tests/common/TestPaths.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace GoldenList {

using Row = std::vector<std::string>;

// Throws when the file can't be opened or a line hasn't exactly fieldCount fields, so callers may
// index a row's fields unchecked.
inline std::vector<Row> Read(const std::string& fileName, std::size_t fieldCount)
{
    std::string path = (TestPaths::SourceDir() / "tests" / "lookup" / fileName).string();
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot open golden list " + path);
    std::vector<Row> rows;
    std::string line;
    while (std::getline(in, line)) {
        // Only a '#' in the first column marks a comment; an empty line counts as a row of one
        // empty field.
        if (!line.empty() && line[0] == '#')
            continue;
        Row row;
        std::size_t start = 0;
        for (;;) {
            std::size_t tab = line.find('\t', start);
            // The last field runs to the line's end: "a", tab, tab, "b" gives "a", "" and "b", and
            // a trailing tab adds an empty field.
            row.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        if (row.size() != fieldCount)
            throw std::runtime_error("bad golden line in " + path + ": " + line);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace GoldenList
