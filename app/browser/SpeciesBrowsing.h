// What the species browser decides, apart from its window: the icon of a node of a species
// tree, which thumbnail slot a chosen species takes, the photo the Right arrow steps to, where
// the quick search stops, and how the photo windows of a species tile the screen's work area.
// Plain functions that the browser's handlers (Frm_main_browser.cpp) call and tests call
// directly.  No state but the work-area source; user-interface thread.
//
// Decisions: docs/application.md, section "The field guide's start-up and windows".
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "framework/visual/core/Types.h"

namespace SpeciesBrowsing {

// The images of the tree icon list ImgLstTags, by what a node is.
enum TTreeIcon : int {
    tiNotSpecies = 0,      // family, group or result-group node: the stored icon
    tiNoMedia = 1,         // species with neither photos nor a video
    tiPhotosOrVideo = 2,   // species with photos or a video, not both
    tiPhotosAndVideo = 3,  // species with photos and a video
    tiSketch = 4,          // media item "Sketch"
    tiVideo = 5,           // media item "Video"
    tiPlate = 6,           // any other media item (a photo plate)
};

// The icon of a species node from its photo count and video flag.
int SpeciesIcon(int photos, bool video);
// The icon of a media item of the slide-show index: tiSketch when its text contains
// "Sketch", else tiVideo when it contains "Video" (case counts), else tiPlate.
int MediaItemIcon(const std::string& text);
// Whether a node of a browser tree with this icon is a species node.  Only decoration gives
// the species icons, so an undecorated node (no icon, -1) is none.
bool IsSpeciesIcon(int imageIndex);

constexpr int kThumbSlotCount = 3;
using TThumbCodes = std::array<std::string, kThumbSlotCount>;
constexpr int kNoSlot = -1;

// The small thumbnail slot a chosen species takes: kNoSlot when code already stands in a slot
// (compared exactly; the rotation then stays), else nextSlot, which moves on to the slot after
// it (0, 1, 2, 0...).  REQUIRES: 0 <= nextSlot < kThumbSlotCount.
int TakeThumbSlot(const TThumbCodes& codes, const std::string& code, int& nextSlot);
// The slot whose photo the Right arrow steps for code: 0 or 1 where code stands there,
// otherwise 2 (the slot last in the rotation, also for a species in no slot).
int PhotoSlotOf(const TThumbCodes& codes, const std::string& code);
// The 0-based photo after number among count photos, back to the first after the last.
// REQUIRES: count > 0.
int NextPhoto(int number, int count);

// Where the quick search begins among count nodes: at the first node for the Find button
// (tag 0), just after the selected node for the Next button (tag 1), wrapping to the first.
// REQUIRES: count > 0.
int QuickSearchStart(int selectedIndex, int tag, int count);
// The index of the first of texts, from start on and wrapping past the last, that contains
// find when both are lower-cased (code page 1252), or -1 when none does.
int FindInTexts(const std::vector<std::string>& texts, const std::string& find, int start);

// The screen's work area: Right and Bottom are the last column and row inside it.
struct TWorkArea {
    int Left = 0, Top = 0, Right = -1, Bottom = -1;
};

// The photo windows of a species: every window is a cell of this size; Origins holds the
// top-left corner of photo 1, 2, ... in turn.
struct TPhotoTiles {
    int CellWidth = 0, CellHeight = 0;
    std::vector<Types::TPoint> Origins;
};

// Tiles count photo windows over area row by row: a grid chosen by the count (2 x 2 up to
// four, 3 x 2, 3 x 3, 4 x 3, 4 x 4, 5 x 4, 5 x 5, 6 x 5, then 6 x 6 with further rows below),
// a new row where the next cell would not fit.  No origins for a count of 0 or less.
TPhotoTiles TilePhotos(int count, const TWorkArea& area);

// The work area of the primary screen (without task bars and docks), or what the installed
// source says.
TWorkArea ScreenWorkArea();
// Replaces where ScreenWorkArea reads (tests set a work area); an empty source restores the
// screen.  Returns the source in force before.
using TWorkAreaSource = std::function<TWorkArea()>;
TWorkAreaSource SetWorkAreaSource(TWorkAreaSource source);

}  // namespace SpeciesBrowsing
