// The credit of a species photo as rdjpgcom (libjpeg-turbo-progs), an independent reader of
// JPEG comments, reads it: the text and the lines a window shows for it.
#pragma once

#include "tests/common/TestCommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace CreditPeer {

// The comment that begins with "@CREDIT", after its separator, up to a zero byte.
inline std::string CreditText(const std::string& path)
{
    const auto r = TestCommands::RunCommand("rdjpgcom -raw " + TestCommands::ShellQuote(path));
    EXPECT_EQ(r.Status, 0) << path;
    const std::size_t at = r.Output.find("@CREDIT");
    if (at == std::string::npos)
        return {};
    std::string text = r.Output.substr(at + 8);
    text = text.substr(0, text.find('\0'));
    // rdjpgcom ends each comment with a line break of its own.
    return text.substr(0, text.find('\n'));
}

// "CREDIT", "SITE" and "NOTES" lines of each whole record of four "@" fields.
inline std::vector<std::string> CreditLines(const std::string& path)
{
    std::vector<std::string> fields;
    const std::string text = CreditText(path);
    for (std::size_t at = text.find('@'); at != std::string::npos;) {
        const std::size_t next = text.find('@', at + 1);
        fields.push_back(text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
        at = next;
    }
    std::vector<std::string> lines;
    for (std::size_t r = 0; r + 4 <= fields.size(); r += 4) {
        lines.push_back("CREDIT\t" + fields[r]);
        lines.push_back("SITE\t" + fields[r + 1]);
        lines.push_back("NOTES\t" + fields[r + 3]);
    }
    return lines;
}

}  // namespace CreditPeer
