/*
 * Works out icons, thumbnail slots, photo and search positions and the tiling of photo windows
 * from the values passed in, without touching a control. The functions do not call one another;
 * the caller keeps what must last between calls, such as the shown codes and nextSlot. The one
 * thing held here is the work-area source: SetWorkAreaSource swaps it, and ScreenWorkArea asks it
 * before the screen. Its edges are inclusive, which is what TilePhotos expects.
 */
#include "app/browser/SpeciesBrowsing.h"

#include "framework/runtime/core/Preconditions.h"
#include "framework/runtime/text/CodePages.h"
#include "framework/visual/forms/Forms.h"

namespace SpeciesBrowsing {

namespace {

constexpr const char* kSketchText = "Sketch";
constexpr const char* kVideoText = "Video";

// Columns and rows of the photo grid for a photo count: the first row whose count reaches it.
struct TGrid {
    int UpTo, Columns, Rows;
};
// In ascending order of UpTo, because TilePhotos stops at the first row that is large enough; UpTo
// is Columns times Rows.
constexpr std::array<TGrid, 8> kGrids = {{{4, 2, 2},
                                          {6, 3, 2},
                                          {9, 3, 3},
                                          {12, 4, 3},
                                          {16, 4, 4},
                                          {20, 5, 4},
                                          {25, 5, 5},
                                          {30, 6, 5}}};
constexpr TGrid kLargestGrid = {0, 6, 6};  // more than 30 photos: further rows run below

TWorkAreaSource& WorkAreaSource()
{
    static TWorkAreaSource source;
    return source;
}

}  // namespace

int SpeciesIcon(int photos, bool video)
{
    if (!video && photos == 0)
        return tiNoMedia;
    if (video && photos != 0)
        return tiPhotosAndVideo;
    return tiPhotosOrVideo;
}

int MediaItemIcon(const std::string& text)
{
    if (text.find(kSketchText) != std::string::npos)
        return tiSketch;
    if (text.find(kVideoText) != std::string::npos)
        return tiVideo;
    return tiPlate;
}

bool IsSpeciesIcon(int imageIndex) { return imageIndex >= tiNoMedia && imageIndex <= tiPhotosAndVideo; }

int TakeThumbSlot(const TThumbCodes& codes, const std::string& code, int& nextSlot)
{
    FG_REQUIRE(nextSlot >= 0 && nextSlot < kThumbSlotCount);  // the slot indexes the thumbnails
    for (const std::string& shown : codes)
        if (shown == code)
            return kNoSlot;
    // With nextSlot 2 this returns 2 and leaves 0. The codes are not changed here, so the caller
    // has to store code in the slot itself.
    const int slot = nextSlot;
    nextSlot = (nextSlot + 1) % kThumbSlotCount;
    return slot;
}

int PhotoSlotOf(const TThumbCodes& codes, const std::string& code)
{
    if (code == codes[0])
        return 0;
    if (code == codes[1])
        return 1;
    return 2;
}

int NextPhoto(int number, int count)
{
    FG_REQUIRE(count > 0);
    return (number + 1) % count;
}

int QuickSearchStart(int selectedIndex, int tag, int count)
{
    FG_REQUIRE(count > 0);
    // With 5 nodes and the last one selected, tag 1 gives (4 + 1) % 5 = 0; no selection (-1) gives
    // 0 for either tag.
    return ((selectedIndex + 1) * tag) % count;
}

int FindInTexts(const std::vector<std::string>& texts, const std::string& find, int start)
{
    const int count = static_cast<int>(texts.size());
    const std::string wanted = CodePages::AnsiLowerCase(find);
    for (int i = 0; i < count; ++i) {
        // Start 3 among 5 texts visits 3, 4, 0, 1, 2. Without texts the loop does not run, so
        // there is no division by zero.
        const int at = (start + i) % count;
        if (CodePages::AnsiLowerCase(texts[static_cast<size_t>(at)]).find(wanted) != std::string::npos)
            return at;
    }
    return -1;
}

TPhotoTiles TilePhotos(int count, const TWorkArea& area)
{
    TGrid grid = kLargestGrid;
    for (const TGrid& g : kGrids)
        if (count <= g.UpTo) {
            grid = g;
            break;
        }
    const int width = area.Right - area.Left + 1, height = area.Bottom - area.Top + 1;
    TPhotoTiles tiles;
    tiles.CellWidth = width / grid.Columns;
    tiles.CellHeight = height / grid.Rows;
    int x = area.Left, y = area.Top;
    for (int k = 1; k <= count; ++k) {
        tiles.Origins.push_back({x, y});
        x += tiles.CellWidth;
        // From 0 to 99 in three columns a cell is 33 wide; after the third, x is 99 and one pixel
        // is left, so the next cell starts a new row.
        if (tiles.CellWidth > area.Right - x + 1) {
            x = area.Left;
            y += tiles.CellHeight;
        }
    }
    return tiles;
}

TWorkArea ScreenWorkArea()
{
    if (const TWorkAreaSource& source = WorkAreaSource())
        return source();
    const Types::TRect r = Forms::Screen().WorkAreaRect();  // right and bottom lie outside
    return {r.Left, r.Top, r.Right - 1, r.Bottom - 1};
}

TWorkAreaSource SetWorkAreaSource(TWorkAreaSource source)
{
    // A moved-from std::function has an unspecified value, so the slot must be assigned again
    // before anyone reads it.
    TWorkAreaSource old = std::move(WorkAreaSource());
    WorkAreaSource() = std::move(source);
    return old;
}

}  // namespace SpeciesBrowsing
