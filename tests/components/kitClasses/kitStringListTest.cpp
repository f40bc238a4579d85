// The named string list's item syntax and access by name and position, and the linked
// component's free notices.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/kitClasses/kitClasses_StringList.h"

using kitClasses::TkitLinkedComponent;
using kitClasses::TkitStringList;

TEST(KitStringList, ItemsAreWrittenAndParsedByTheirParts)
{
    EXPECT_EQ(TkitStringList::CreateItem("Port", "80", ""), "Port=80");
    EXPECT_EQ(TkitStringList::CreateItem("Port", "80", "tcp"), "Port=80,tcp");

    struct Case { const char* line; const char* name; const char* value; const char* parameter; };
    const Case cases[] = {
        {" a = b , c , d ", "a", "b", "c , d"},
        {"Port=80", "Port", "80", ""},
        {"Port=80,tcp", "Port", "80", "tcp"},
        {"  lone  ", "lone", "", ""},
        {"k=v=w,x=y,z", "k", "v=w", "x=y,z"},
        {"=,", "", "", ""},
        {"a,b=c", "a,b", "c", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        std::string name = "old", value = "old", parameter = "old";
        TkitStringList::ParseItem(c.line, name, value, parameter);
        EXPECT_EQ(name, c.name) << c.line;
        EXPECT_EQ(value, c.value) << c.line;
        EXPECT_EQ(parameter, c.parameter) << c.line;
        TkitStringList list;
        EXPECT_EQ(list.ExtractName(c.line), c.name);
        EXPECT_EQ(list.ExtractValue(c.line), c.value);
        EXPECT_EQ(list.ExtractParameter(c.line), c.parameter);
    }
}

TEST(KitStringList, PartsByNameAndPosition)
{
    TkitStringList list;
    list.Add("a =b");
    list.Add("Host=example,primary");
    // The framework's lookup compares the untrimmed text before "=": "a " is not "a".
    EXPECT_EQ(list.Values("a"), "");
    EXPECT_EQ(list.Names(0), "a");
    EXPECT_EQ(list.Values("HOST"), "example") << "names compare ignoring case";
    EXPECT_EQ(list.Parameters("host"), "primary");
    EXPECT_EQ(list.Values("missing"), "");
    EXPECT_EQ(list.Parameters("missing"), "");

    // Setting the value keeps the parameter, setting the parameter keeps the value.
    list.SetValues("Host", "other");
    EXPECT_EQ(list.Get(1), "Host=other,primary");
    list.SetParameters("Host", "backup");
    EXPECT_EQ(list.Get(1), "Host=other,backup");
    list.SetParameters("Host", "");
    EXPECT_EQ(list.Get(1), "Host=other");

    // A name the list lacks is appended.
    list.SetValues("Port", "80");
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Get(2), "Port=80");
    list.SetParameters("Proto", "tcp");
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Get(3), "Proto=,tcp");

    // Renaming at a position keeps the value and the parameter.
    list.SetNames(1, "Server");
    EXPECT_EQ(list.Get(1), "Server=other");
    list.SetParameters("Server", "x , y");
    list.SetNames(1, "Main");
    EXPECT_EQ(list.Get(1), "Main=other,x , y");
    EXPECT_EQ(list.Count(), 4);
}

namespace {

// A descendant that separates the parameter with ";" by overriding the extraction.
class SemicolonList : public TkitStringList {
public:
    std::string ExtractValue(const std::string& s) const override
    {
        std::string v = TkitStringList::ExtractValue(s);
        return v.substr(0, v.find(';'));
    }
};

}  // namespace

TEST(KitStringList, ADescendantChangesTheSyntaxThroughTheExtractors)
{
    SemicolonList list;
    list.Add("k=v;w");
    EXPECT_EQ(list.Values("k"), "v");
}

TEST(KitLinkedComponent, PassesTheRemovalOfAWatchedComponentToItsCallback)
{
    std::vector<Classes::TComponent*> freed;
    Classes::TComponent owner(nullptr);
    auto* link = new TkitLinkedComponent(&owner, [&](Classes::TComponent* c) { freed.push_back(c); });
    auto* watched = new Classes::TComponent(nullptr);
    auto* ignored = new Classes::TComponent(nullptr);
    link->FreeNotification(watched);

    delete ignored;
    EXPECT_TRUE(freed.empty()) << "only components the link watches are reported";
    delete watched;
    ASSERT_EQ(freed.size(), 1u);
    EXPECT_EQ(freed[0], watched);

    // Without a callback the notice is only the framework's.
    auto* quiet = new TkitLinkedComponent(nullptr, nullptr);
    auto* other = new Classes::TComponent(nullptr);
    quiet->FreeNotification(other);
    delete other;
    delete quiet;
    EXPECT_EQ(freed.size(), 1u);
    EXPECT_EQ(link->Owner(), &owner);
}
