// Slide-show play lists as plain data: the caption of a play-list item (species, " - ", media
// item), the show options in their fixed order, which media file an item names, and the
// play-list file (".ply"): its text, its writer and its reader.
//
// The reader takes untrusted files.  It reads the whole file and checks every value before it
// returns anything, so a caller that applies only what it returns changes nothing for a file
// it refuses; each refusal is an EPlayListError with a message a user can act on.
// Plain functions; any thread.
//
// Decisions: docs/application.md, section "The slide show".
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "app/media/MediaFiles.h"
#include "framework/runtime/core/Exceptions.h"

namespace PlayLists {

constexpr const char* kFileHeader = "KORVANE ZELP PLAYLIST";
// Files of the earlier product series: loaded like the others, with a warning.
constexpr const char* kEarlierFileHeader = "Tolmane: Vol. 1 - 2nd Ed. Playlist";
constexpr const char* kMediaListLine = "Media List:";
constexpr const char* kDelayKey = "DelayTime";
constexpr const char* kLineEnd = "\r\n";

// The separator of a caption's species part and item part; no species name contains it.
constexpr std::string_view kCaptionSeparator = " - ";

// The show options of the page's check list, by their fixed item index.
enum TShowOption : int {
    soShuffle,
    soLoop,
    soNoMusic,
    soHideNames,
    soHidePhotos,
    soHideSketches,
    soHideVideos,
};
constexpr int kShowOptionCount = soHideVideos + 1;
constexpr std::array<const char*, kShowOptionCount> kShowOptionCaptions = {
    "Shuffle",           "Loop",
    "Don't play music",  "Don't show names",
    "Don't show photos", "Don't show sketches",
    "Don't show videos",
};
// The option's key in a play-list file.
constexpr std::array<const char*, kShowOptionCount> kShowOptionKeys = {
    "Shuffle", "Loop", "NoMusic", "HideNames", "HidePhotos", "HideSketches", "HideVideos",
};

// Seconds each photo or sketch stays on screen (0 stands for "until the user moves on").
constexpr int kDelayMin = 0, kDelayMax = 600, kDelayDefault = 5;

struct TShowOptions {
    int Delay = kDelayDefault;
    std::array<bool, kShowOptionCount> Checked{};
    bool operator==(const TShowOptions&) const = default;
};

// The icons of media items in the tree icon list.
constexpr int kSketchIcon = 4, kVideoIcon = 5, kPlateIcon = 6;
// The icon of a media item by its text (or a caption): the sketch's when it contains
// "Sketch", else the video's when it contains "Video", else a plate's (case counts).
int MediaIconOf(const std::string& text);

struct TCaptionParts {
    std::string Species;
    std::string Item;
};
// species + " - " + item.
std::string MakeCaption(const std::string& species, const std::string& item);
// The text before the first " - " and the text after it; a caption without one is all
// species, with an empty item.
TCaptionParts SplitCaption(const std::string& caption);

// The kind of file a media item names, by the first character of its text, case counting:
// "P" a photo ("Plate 01"), "S" the sketch, "V" the video; anything else none.
enum class TMediaKind { mkNone, mkPhoto, mkSketch, mkVideo };
TMediaKind MediaKindOf(const std::string& item);
// The kind a preview shows for an item text: none for a video (text containing "Video"),
// the sketch for a text containing "Sketch", a photo for any other.
TMediaKind PreviewKindOf(const std::string& item);
// The photo number of a plate's text: its 7th and 8th characters as a number ("Plate 03"
// is 3); 0 (no photo file) when they are no number.
int PlateNumberOf(const std::string& item);
// The file of kind for the species code and item text: a photo's by its plate number, the
// species' own sketch, its video; "" for mkNone.
std::string MediaFileOf(const MediaFiles::TDataPaths& paths, const std::string& code, TMediaKind kind,
                        const std::string& item);

// ---- The play-list file ----------------------------------------------------------------

// Why a file was refused.
enum class TPlayListProblem {
    ppUnreadable,   // the file cannot be read
    ppEmpty,        // no line at all
    ppOldFormat,    // the first line is neither header
    ppNoMediaList,  // no "Media List:" line
    ppBadNumber,    // the delay or an option is no whole number
};
constexpr const char* kOldFormatMessage =
    "The selected playlist is in an old format no longer compatible\nwith the new Multimedia Show.\n\n"
    "Please rebuild your show with the new system.";

class EPlayListError : public Exceptions::Exception {
public:
    EPlayListError(TPlayListProblem problem, std::string message)
        : Exception(std::move(message)), Problem(problem) {}
    TPlayListProblem Problem;
};

struct TPlayListFile {
    TShowOptions Options;
    // The media list, one caption per line, as the file spells it (empty lines included).
    std::vector<std::string> Captions;
    // The file carries the earlier series' header.
    bool EarlierSeries = false;
};

// The file's text: the header, the delay, the seven options as 1 or 0, "Media List:" and the
// captions, every line ended by CR LF.
std::string PlayListText(const TShowOptions& options, const std::vector<std::string>& captions);

// Reads a file's text (lines end at CR LF, LF or CR).  An option is the first line whose text
// before its first "=" is the key, without regard to case; the delay must be a whole number
// (brought into kDelayMin..kDelayMax); an option is checked when "0" and its value read as a
// whole number is not zero (a missing one is unchecked); the captions are the lines after the
// line that follows "Media List:".  Throws EPlayListError (not for the file's reading).
TPlayListFile ParsePlayList(std::string_view text);

// Reads and parses the file at path.  Throws EPlayListError; its message names the file
// except for ppOldFormat, whose message is kOldFormatMessage.
TPlayListFile ReadPlayListFile(const std::string& path);

// Writes the file at path in one step (an existing file stays whole when writing fails).
// Throws Exceptions::EInOutError naming the file and why.
void WritePlayListFile(const std::string& path, const TShowOptions& options, const std::vector<std::string>& captions);

// What stays of a loaded media list when only offered captions may stay: each caption that
// equals an offered one without regard to case, spelled as offered (so that it names its
// files); Purged tells whether any was dropped.
struct TOfferedItems {
    std::vector<std::string> Captions;
    bool Purged = false;
};
TOfferedItems KeepOffered(const std::vector<std::string>& captions, const std::vector<std::string>& offered);

}  // namespace PlayLists
