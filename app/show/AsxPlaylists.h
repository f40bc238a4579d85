// The show's play list as an ASX 3.0 play list (a Windows Media metafile): the text the show
// window's player is given and the file "Export to ASX..." saves.  One element per line, each
// line ended by CR LF.  Titles and paths are escaped for XML (markup characters as entities,
// the titles' characters beyond ASCII as character references), so that any XML reader takes
// the text whatever the names hold.  Plain functions; any thread.
//
// Decisions: docs/application.md, section "The slide show".
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/show/PlayLists.h"
#include "framework/runtime/text/StringLists.h"

namespace AsxPlaylists {

// A species' names as the species table holds them.
struct TSpeciesNames {
    std::string Common;      // CNAME
    std::string Scientific;  // SNAME
};

// What the writer asks of its surroundings.
struct TAsxSources {
    // The application's title: the play list's title, and every entry's when names are hidden.
    std::string Title;
    // The file of a media item of the species code.
    std::function<std::string(const std::string& code, PlayLists::TMediaKind kind, const std::string& item)> MediaFile;
    // Whether the file exists (a video is played only when it does).
    std::function<bool(const std::string& path)> FileExists;
    // The names of the species code.
    std::function<TSpeciesNames(const std::string& code)> SpeciesNames;
    // Told the share of the items done, in percent, after each item (may be empty).
    std::function<void(int percent)> Progress;
};

// Empties lines and fills them with the play list of these captions under options: the
// header, one entry per caption that yields one, "</ASX>".  A caption's item part names its
// kind by its first letter ("P" photo, "S" sketch, "V" video, case counting; anything else no
// entry); hidden kinds and videos whose file is missing give no entry; photos and sketches
// stay for the delay (0: 360000 seconds).  Returns the number of entries (0: nothing would
// play; the header and "</ASX>" are there all the same).
int BuildAsx(const std::vector<std::string>& captions, const PlayLists::TShowOptions& options,
             const TAsxSources& sources, StringLists::TStrings& lines);

// Text for XML character data or a double-quoted attribute: "&", "<", ">" and '"' as entities,
// bytes beyond ASCII (code page 1252 text) as character references, control characters
// other than the tab as "?".
std::string EscapeText(const std::string& text);
// A path for a double-quoted attribute: markup characters as entities, control characters as
// "?", every other byte as it is (the system's file-name bytes).
std::string EscapePath(const std::string& path);

}  // namespace AsxPlaylists
