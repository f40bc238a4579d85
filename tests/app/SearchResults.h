// The browser's search results as groups of names, and what the independent scoring
// (search_oracle.py, on the same data) makes of a set of criteria, for tests that run a
// search from any page or window.
#pragma once

#include "app/mainwindow/Frm_main.h"
#include "tests/common/TestCommands.h"
#include "tests/common/TestPaths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace SearchResults {

using Groups = std::array<std::vector<std::string>, 4>;

// The species of the four result groups of form's results tree, each sorted; the groups'
// own texts go to texts when given.
inline Groups TreeGroups(const Frm_main::TFMain& form, std::vector<std::string>* texts = nullptr)
{
    Groups groups;
    ComCtrls::TTreeNode* group = form.Browser.TreeBrowserBySearch->Items()->GetFirstNode();
    for (size_t g = 0; g < groups.size(); ++g, group = group->GetNextSibling()) {
        if (!group) {
            ADD_FAILURE() << "the results tree lacks group " << g;
            break;
        }
        for (int i = 0; i < group->Count(); ++i)
            groups[g].push_back(group->Item(i)->Text());
        std::sort(groups[g].begin(), groups[g].end());
        if (texts)
            texts->push_back(group->Text());
    }
    return groups;
}

// The oracle's groups for criteria (JSON, see search_oracle.py) over form's data folders.
inline Groups OracleGroups(const Frm_main::TFMain& form, const std::string& criteria, int* count = nullptr)
{
    const std::string script = (TestPaths::SourceDir() / "tests/app/search_oracle.py").string();
    const auto r = TestCommands::RunCommand(
        "printf '%s' " + TestCommands::ShellQuote(criteria) + " | /usr/bin/python3 " + TestCommands::ShellQuote(script) +
        " " + TestCommands::ShellQuote(form.DataPaths[MediaFiles::dpDatabase]) + " " +
        TestCommands::ShellQuote(form.DataPaths[MediaFiles::dpText]));
    EXPECT_EQ(r.Status, 0) << criteria;
    const QJsonObject out = QJsonDocument::fromJson(QByteArray::fromStdString(r.Output)).object();
    if (count)
        *count = out["count"].toInt(-1);
    Groups groups;
    const QJsonArray lists = out["groups"].toArray();
    for (size_t g = 0; g < groups.size(); ++g) {
        for (const QJsonValue& v : lists[static_cast<int>(g)].toArray())
            groups[g].push_back(v.toString().toStdString());
        std::sort(groups[g].begin(), groups[g].end());
    }
    return groups;
}

}  // namespace SearchResults
