// What the reading pages of the main window decide, apart from the window: where a place's dot
// goes on the overview map and which zoom map shows it, which glossary files show a term, the
// type-ahead match of the term list, the anatomy plates, and the PDF documents (user manual,
// identification keys, articles) that open in the desktop's viewer.  The handlers in
// Frm_main_reference.cpp read their controls, call these and put the results back.  Plain
// functions; the file tests look at the disk, nothing else does.
//
// Decisions: docs/application.md, section "The reading pages: maps, glossary, anatomy, documents".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/media/MediaFiles.h"
#include "framework/visual/core/Types.h"

namespace ReferencePages {

// ---- maps ----

constexpr const char* kMapWindowCaption = "Map Window";
constexpr int kMapDotSize = 9;  // the dot is a circle of this diameter, centred on the place
// The zoom map file of map number map: the Map folder + the number in three digits + ".gif"
// ("001.gif"; "056.gif").
std::string ZoomMapPath(const MediaFiles::TDataPaths& paths, int map);
// The top-left corner of the dot for a place at (x, y) of the overview map shown at
// (mapLeft, mapTop) in its own size.
Types::TPoint MapDotTopLeft(int mapLeft, int mapTop, int x, int y);

// ---- glossary ----

// Tree icons of the term list (indexes into the main window's image list).
constexpr int kGlossaryTextOnlyIcon = 1;  // red: the term has a definition only
constexpr int kGlossaryDiagramIcon = 3;   // green: the term has a diagram of its own
// The term's own diagram: the Glossary folder + code + ".gif".
std::string GlossaryDiagramPath(const MediaFiles::TDataPaths& paths, const std::string& code);
// The picture to show for code: its own diagram when that file exists, else the Glossary
// folder's "000.gif".
std::string GlossaryPicturePath(const MediaFiles::TDataPaths& paths, const std::string& code);
// The term's definition: the Glossary folder + code + ".rtf".
std::string GlossaryTextPath(const MediaFiles::TDataPaths& paths, const std::string& code);
// The index of the first term whose lower-case text begins with the first caret characters of
// typed in lower case; -1 when that prefix is empty or no term begins with it.
int FirstTermWithPrefix(const std::vector<std::string>& terms, std::string_view typed, int caret);

// ---- anatomy ----

constexpr int kAnatomyPlateCount = 6;
constexpr int kFirstAnatomyPlate = 700;  // bitmap resource of the plate of button Tag 0
// The bitmap resource name of the plate of the anatomy button with tag.
std::string AnatomyPlateResource(intptr_t tag);

// ---- documents ----

// The articles by the Tag of their controls (1 to 8); each title is also its file's name.
constexpr std::array<const char*, 8> kArticleTitles = {
    "A Tale of Two Horns",   "Buried Treasure",  "Christmas in July",     "Fish on the Fringe",
    "More Than Meets the Eye", "The Shadows Know", "Tropical Marineforest", "Tropical West Atlantic Exotics",
};
// The line under each article's title, in the same order (the sample's own texts).
constexpr std::array<const char*, 8> kArticleNotes = {
    "Why some filefishes and cowfishes carry horns, and what they do with them.",
    "Jawfishes, garden eels and the other fishes that live in the sand.",
    "The midsummer spawning of the reef's groupers and snappers.",
    "Reef fishes found at the edge of their range, and how they got there.",
    "Camouflage and mimicry: fishes that are not what they seem.",
    "Night on the reef: who comes out when the light goes.",
    "The seagrass and mangrove nurseries behind the reef.",
    "Lionfishes and other newcomers to the western Atlantic.",
};
// The title of the article with tag, "" for a tag outside 1..8.
std::string ArticleTitle(intptr_t tag);
// The Supplement folder + "article\" + title + ".pdf".
std::string ArticlePath(const MediaFiles::TDataPaths& paths, intptr_t tag);
enum class TKey { Triplefins, Acanthemblemaria };
// The Supplement folder + "key\triplefins.pdf" or "key\acanthemblemaria.pdf".
std::string KeyPath(const MediaFiles::TDataPaths& paths, TKey key);
// The Documentation folder + "user_manual.pdf".
std::string UserManualPath(const MediaFiles::TDataPaths& paths);

// The genera that the species pictures of the two key pages search for.
constexpr const char* kTriplefinGenus = "Enneanectes";
constexpr const char* kAcanthemblemariaGenus = "Acanthemblemaria";

}  // namespace ReferencePages
