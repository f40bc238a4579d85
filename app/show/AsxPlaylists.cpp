#include "app/show/AsxPlaylists.h"

#include "app/lookup/FishNames.h"
#include "framework/runtime/text/CodePages.h"

namespace AsxPlaylists {

namespace {

constexpr const char* kHeader = "<ASX VERSION = \"3.0\" >";
constexpr const char* kShuffleParam = "\t<PARAM NAME = \"AllowShuffle\" VALUE = \"yes\" />";
constexpr const char* kEnd = "</ASX>";
// A delay of 0 keeps each picture "for ever": 100 hours.
constexpr int kEndlessDelay = 360000;
constexpr int kPercent = 100;
constexpr unsigned char kFirstPrintable = 0x20, kTab = '\t', kFirstBeyondAscii = 0x80;

// The markup characters' entities; nullptr for any other character.
const char* EntityOf(char c)
{
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    default: return nullptr;
    }
}

std::string Escape(const std::string& text, bool referenceBeyondAscii)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (const char* entity = EntityOf(c))
            out += entity;
        else if (byte < kFirstPrintable && byte != kTab)
            out += '?';  // XML has no way to carry these
        else if (byte >= kFirstBeyondAscii && referenceBeyondAscii)
            out += "&#" + std::to_string(static_cast<uint32_t>(CodePages::AnsiToUnicode(byte))) + ";";
        else
            out += c;
    }
    return out;
}

bool Hidden(const PlayLists::TShowOptions& options, PlayLists::TShowOption option)
{
    return options.Checked[static_cast<std::size_t>(option)];
}

}  // namespace

std::string EscapeText(const std::string& text) { return Escape(text, true); }

std::string EscapePath(const std::string& path) { return Escape(path, false); }

int BuildAsx(const std::vector<std::string>& captions, const PlayLists::TShowOptions& options,
             const TAsxSources& sources, StringLists::TStrings& lines)
{
    using PlayLists::TMediaKind;
    const std::string duration = std::to_string(options.Delay == 0 ? kEndlessDelay : options.Delay);
    lines.Clear();
    lines.Add(kHeader);
    lines.Add(kShuffleParam);
    lines.Add("\t<TITLE>" + EscapeText(sources.Title) + "</TITLE>");
    int entries = 0;
    const int n = static_cast<int>(captions.size());
    for (int i = 0; i < n; ++i) {
        const PlayLists::TCaptionParts parts = PlayLists::SplitCaption(captions[static_cast<std::size_t>(i)]);
        const std::string code = FishNames::SpeciesCode(parts.Species);
        const TMediaKind kind = PlayLists::MediaKindOf(parts.Item);
        bool shown = false;
        std::string file;
        switch (kind) {
        case TMediaKind::mkPhoto: shown = !Hidden(options, PlayLists::soHidePhotos); break;
        case TMediaKind::mkSketch: shown = !Hidden(options, PlayLists::soHideSketches); break;
        case TMediaKind::mkVideo: shown = !Hidden(options, PlayLists::soHideVideos); break;
        case TMediaKind::mkNone: break;
        }
        if (shown) {
            file = sources.MediaFile(code, kind, parts.Item);
            if (kind == TMediaKind::mkVideo)
                shown = sources.FileExists(file);
        }
        if (shown) {
            std::string title = sources.Title;
            if (!Hidden(options, PlayLists::soHideNames)) {
                const TSpeciesNames names = sources.SpeciesNames(code);
                title = CodePages::AnsiUpperCase(names.Common) + " (" + names.Scientific + ") - " + parts.Item;
            }
            lines.Add("\t<ENTRY>");
            lines.Add("\t\t<TITLE>" + EscapeText(title) + "</TITLE>");
            lines.Add("\t\t<REF HREF = \"" + EscapePath(file) + "\" />");
            if (kind != TMediaKind::mkVideo)
                lines.Add("\t\t<DURATION VALUE = \"" + duration + "\" />");
            lines.Add("\t</ENTRY>");
            ++entries;
        }
        if (sources.Progress)
            sources.Progress(i * kPercent / n);
    }
    lines.Add(kEnd);
    return entries;
}

}  // namespace AsxPlaylists
