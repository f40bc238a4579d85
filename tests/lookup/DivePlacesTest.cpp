/*
 * Checks the lookup from a place name to a position on the overview map and a zoom map number. The
 * whole table is compared with a golden list, row by row, and each name is then looked up as well.
 * LocatePlace reports a miss only by leaving its three variables as they were, so the tests go
 * through a helper that presets them and returns them as one tuple. Further cases fix the answers
 * for repeated names, for places listed under two forms and for near misses.
 */
#include "app/lookup/DivePlaces.h"

#include "tests/lookup/GoldenList.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>

using DivePlaces::LocatePlace;

namespace {

using Position = std::tuple<int, int, int>;

// The position LocatePlace writes, or the sentinel values when it writes nothing.
Position Locate(const std::string& name)
{
    // All three are negative, while the table's coordinates start at 0 and its map numbers at 1,
    // so a preset value cannot pass for a found one.
    int x = -7, y = -8, map = -9;
    LocatePlace(name, x, y, map);
    return {x, y, map};
}

// Must stay equal to the presets in Locate, or a miss would no longer be recognised.
const Position kUntouched{-7, -8, -9};

}  // namespace

TEST(DivePlaces, EveryEntryAnswersItsGoldenPosition)
{
    auto golden = GoldenList::Read("place-entries.tsv", 5);  // entry, name, x, y, map
    auto entries = DivePlaces::PlaceEntries();
    ASSERT_EQ(entries.size(), 329u);
    // Has to stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(golden.size(), entries.size());
    std::map<std::string, Position> first;
    std::set<int> maps;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& row = golden[i];
        Position expected{std::stoi(row[2]), std::stoi(row[3]), std::stoi(row[4])};
        EXPECT_EQ(entries[i].Name, row[1]);
        EXPECT_EQ(Position(entries[i].X, entries[i].Y, entries[i].Map), expected) << row[1];
        // try_emplace keeps the position already stored, so for a repeated name the lookup is held
        // to its first entry. It must come before the at() below, which throws for a name not yet
        // stored.
        first.try_emplace(row[1], expected);
        EXPECT_EQ(Locate(row[1]), first.at(row[1])) << row[1];
        EXPECT_GE(entries[i].X, 0);
        EXPECT_LT(entries[i].X, DivePlaces::OverviewMapWidth);
        EXPECT_GE(entries[i].Y, 0);
        EXPECT_LT(entries[i].Y, DivePlaces::OverviewMapHeight);
        maps.insert(entries[i].Map);
    }
    EXPECT_EQ(first.size(), 326u) << "three names stand twice";
    EXPECT_EQ(maps.size(), 56u);
    // The set is ordered, so its first and last members are the lowest and highest map numbers in
    // use.
    EXPECT_EQ(*maps.begin(), 1);
    EXPECT_EQ(*maps.rbegin(), DivePlaces::ZoomMapCount);
}

TEST(DivePlaces, RepeatedNamesCarryOnePosition)
{
    // Entry numbers count from 1, as in the golden list, hence the minus 1 below: Bermuda's 10 and
    // 184 are indexes 9 and 183.
    struct Case { const char* name; std::size_t firstEntry, secondEntry; Position position; } cases[] = {
        {"Bermuda", 10, 184, {223, 25, 54}},
        {"Long Island (Antigua)", 67, 229, {255, 132, 23}},
        {"Long Island (Bahamas)", 110, 268, {160, 96, 39}},
    };
    auto entries = DivePlaces::PlaceEntries();
    for (const auto& c : cases) {
        EXPECT_EQ(entries[c.firstEntry - 1].Name, c.name);
        EXPECT_EQ(entries[c.secondEntry - 1].Name, c.name);
        EXPECT_EQ(Locate(c.name), c.position) << c.name;
    }
}

TEST(DivePlaces, RegionsAndBothFormsOfAPlace)
{
    EXPECT_EQ(Locate("Bay Islands (Honduras)"), Position(77, 142, 53));
    EXPECT_EQ(Locate("Cayos Cochinos"), Position(77, 142, 53));
    // The short form and the one with the country are both accepted and give the same position.
    EXPECT_EQ(Locate("Guanaja"), Position(78, 142, 53));
    EXPECT_EQ(Locate("Guanaja (Honduras)"), Position(78, 142, 53));
    EXPECT_EQ(Locate("Cozumel (Mexico)"), Position(78, 113, 2));
    EXPECT_EQ(Locate("St. Maarten / St. Martin"), Locate("St. Maarten / St. Martin (Lesser Antilles)"));
}

TEST(DivePlaces, UnknownNamesLeaveTheVariablesAlone)
{
    // Only the exact name matches: case, blanks at either end, the blank before a bracket and a
    // missing last letter all count. "Long Island" alone is no name either; it needs its region.
    const char* misses[] = {"Long Island", "long island (bahamas)", "", "Bermuda ", " Bermuda",
                            "BERMUDA", "Guanaja(Honduras)", "Guanaja (honduras)", "Bermud"};
    for (const char* name : misses)
        EXPECT_EQ(Locate(name), kUntouched) << '"' << name << '"';
    // The application's own test: a map number of 0 kept means "not in the table".
    int x = 0, y = 0, map = 0;
    // The miss comes first and leaves map at 0, so the same variables serve the second call, where
    // any other number shows a hit.
    LocatePlace("Atlantis", x, y, map);
    EXPECT_EQ(map, 0);
    LocatePlace("Utila", x, y, map);
    EXPECT_NE(map, 0);
}
