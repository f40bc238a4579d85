// The dive-place table: turns a region or dive-place name into its map position, the dot on
// the overview map and the number of the zoom map that shows it.
//
// A fixed table built into the program: region and place names group by group, then the
// qualified names ("Guanaja (Honduras)").  Matching is exact and case-sensitive; the first
// entry with the name wins.  Holds no mutable state and touches no file; safe to call from
// any thread.
//
// Decisions: docs/application.md, section "Lookup tables".
#pragma once

#include "framework/runtime/text/Strings.h"

#include <cstddef>
#include <span>
#include <string_view>

namespace DivePlaces {

using Strings::AnsiString;

inline constexpr std::size_t PlaceCount = 329;
inline constexpr int ZoomMapCount = 56;     // zoom maps are numbered 1 .. ZoomMapCount
inline constexpr int OverviewMapWidth = 280;  // pixels of the overview map picture
inline constexpr int OverviewMapHeight = 210;

struct PlaceEntry {
    std::string_view Name;
    int X;    // dot position on the overview map, in its pixels
    int Y;
    int Map;  // zoom map number, never 0
};

// Every entry, in table order.
std::span<const PlaceEntry> PlaceEntries();

// Stores the position of the first entry named name exactly in x, y and map (in that order);
// for a name the table does not hold stores nothing, so the three keep the caller's values.
void LocatePlace(AnsiString name, int& x, int& y, int& map);

}  // namespace DivePlaces
