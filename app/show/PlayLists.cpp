/*
 * Turns a slide show's options and captions into play-list text and back, and works out which
 * media file a caption's item names. Loading runs from ReadPlayListFile, which bounds the size, to
 * ParsePlayList, which fetches each setting through ValueOf and WholeNumber; saving runs from
 * WritePlayListFile to PlayListText. Writer and reader share the header, key and media-list
 * constants, so a layout change must be made on both sides. KeepOffered then reduces loaded
 * captions to those on offer. No state is kept between calls.
 */
#include "app/show/PlayLists.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <unordered_map>

#include "framework/runtime/text/CodePages.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/text/StringLists.h"
#include "framework/runtime/text/Strings.h"

namespace PlayLists {

namespace {

constexpr const char* kSketchWord = "Sketch";
constexpr const char* kVideoWord = "Video";
constexpr char kPhotoLetter = 'P', kSketchLetter = 'S', kVideoLetter = 'V';
// Characters 7 and 8 (1-based) of "Plate 03" hold the photo number.
constexpr std::size_t kPlateNumberAt = 6, kPlateNumberLength = 2;
// Passed where a photo passes its plate number, so the item text has no say in which sketch or
// video is named.
constexpr int kSpeciesSketch = 1, kSpeciesVideo = 1;
// A list of every media item of the guide is some 200 KB; anything far larger is no playlist.
constexpr std::streamoff kMaxFileSize = std::streamoff{16} << 20;

bool Contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// The value of the first line whose name (the text before its first "=") is key, without
// regard to case; "" when no line carries the key.
std::string ValueOf(const StringLists::TStringList& lines, const std::string& key)
{
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string line = lines[i];
        const std::size_t eq = line.find('=');
        // Splitting at the first "=" keeps later ones in the value: "Loop=1=2" yields "1=2". Lines
        // without "=" are skipped.
        if (eq != std::string::npos && Strings::SameTextAscii(std::string_view(line).substr(0, eq), key))
            return line.substr(eq + 1);
    }
    return "";
}

int WholeNumber(const std::string& text, const std::string& key)
{
    int value = 0;
    // The message quotes the text as it was passed in, so for an option it shows the "0" that
    // ParsePlayList puts in front.
    if (!Strings::TryStrToInt(text, value))
        throw EPlayListError(TPlayListProblem::ppBadNumber,
                             "'" + text + "' is not a valid integer value for " + key + ".");
    return value;
}

}  // namespace

int MediaIconOf(const std::string& text)
{
    // The order decides for a text holding both words: the sketch icon wins. Given a whole
    // caption, the species part is searched as well.
    if (Contains(text, kSketchWord))
        return kSketchIcon;
    if (Contains(text, kVideoWord))
        return kVideoIcon;
    return kPlateIcon;
}

std::string MakeCaption(const std::string& species, const std::string& item)
{
    return species + std::string(kCaptionSeparator) + item;
}

TCaptionParts SplitCaption(const std::string& caption)
{
    // Cutting at the first separator lets an item contain one: "A - B - C" gives "A" and "B - C".
    // This undoes MakeCaption only while the species has no separator.
    const std::size_t at = caption.find(kCaptionSeparator);
    if (at == std::string::npos)
        return {caption, ""};
    return {caption.substr(0, at), caption.substr(at + kCaptionSeparator.size())};
}

TMediaKind MediaKindOf(const std::string& item)
{
    if (item.empty())
        return TMediaKind::mkNone;
    switch (item[0]) {
    case kPhotoLetter: return TMediaKind::mkPhoto;
    case kSketchLetter: return TMediaKind::mkSketch;
    case kVideoLetter: return TMediaKind::mkVideo;
    default: return TMediaKind::mkNone;
    }
}

TMediaKind PreviewKindOf(const std::string& item)
{
    // The video test comes first here, the reverse of MediaIconOf, so a text with both words gets
    // no preview.
    if (Contains(item, kVideoWord))
        return TMediaKind::mkNone;
    return Contains(item, kSketchWord) ? TMediaKind::mkSketch : TMediaKind::mkPhoto;
}

int PlateNumberOf(const std::string& item)
{
    // The length test is needed because substr throws when the start lies beyond the end. "Plate
    // 03" gives "03" and so 3; "Plate 123" gives "12", as only two characters are taken.
    const std::string digits = item.size() > kPlateNumberAt ? item.substr(kPlateNumberAt, kPlateNumberLength) : "";
    return Strings::StrToIntDef(digits, 0);
}

std::string MediaFileOf(const MediaFiles::TDataPaths& paths, const std::string& code, TMediaKind kind,
                        const std::string& item)
{
    switch (kind) {
    case TMediaKind::mkPhoto: return MediaFiles::ZELPmedia(paths, code, "jpg", PlateNumberOf(item));
    case TMediaKind::mkSketch: return MediaFiles::ZELPmedia(paths, code, "gif", kSpeciesSketch);
    case TMediaKind::mkVideo: return MediaFiles::ZELPmedia(paths, code, "mpg", kSpeciesVideo);
    case TMediaKind::mkNone: break;
    }
    return "";
}

std::string PlayListText(const TShowOptions& options, const std::vector<std::string>& captions)
{
    std::string text;
    auto line = [&](const std::string& s) { text += s + kLineEnd; };
    line(kFileHeader);
    line("");
    line(std::string(kDelayKey) + "=" + std::to_string(options.Delay));
    for (int i = 0; i < kShowOptionCount; ++i)
        line(std::string(kShowOptionKeys[static_cast<std::size_t>(i)]) + "=" +
             (options.Checked[static_cast<std::size_t>(i)] ? "1" : "0"));
    line("");
    line(kMediaListLine);
    // ParsePlayList skips the line after the media-list line unread, so without this blank the
    // first caption would be lost on loading.
    line("");
    for (const std::string& caption : captions)
        line(caption);
    return text;
}

TPlayListFile ParsePlayList(std::string_view text)
{
    StringLists::TStringList lines;
    lines.SetText(text);
    if (lines.Count() == 0)
        throw EPlayListError(TPlayListProblem::ppEmpty, "The file is empty.");
    TPlayListFile file;
    const std::string header = lines[0];
    if (header != kFileHeader) {
        if (header != kEarlierFileHeader)
            throw EPlayListError(TPlayListProblem::ppOldFormat, kOldFormatMessage);
        file.EarlierSeries = true;
    }
    // An out-of-range delay is adjusted, not refused: 900 becomes 600.
    file.Options.Delay = std::clamp(WholeNumber(ValueOf(lines, kDelayKey), kDelayKey), kDelayMin, kDelayMax);
    for (int i = 0; i < kShowOptionCount; ++i) {
        const std::string key = kShowOptionKeys[static_cast<std::size_t>(i)];
        // The leading "0" makes a missing or empty value read as 0, while "1" becomes "01" and
        // counts as checked. A value such as "yes" becomes "0yes" and is refused.
        file.Options.Checked[static_cast<std::size_t>(i)] = WholeNumber("0" + ValueOf(lines, key), key) != 0;
    }
    int mediaList = 1;
    while (mediaList < lines.Count() && lines[mediaList] != kMediaListLine)
        ++mediaList;
    if (mediaList == lines.Count())
        throw EPlayListError(TPlayListProblem::ppNoMediaList,
                             std::string("The file has no \"") + kMediaListLine + "\" line.");
    // The line after "Media List:" is a blank line by the file's layout and never an item.
    for (int i = mediaList + 2; i < lines.Count(); ++i)
        file.Captions.push_back(lines[i]);
    // Captions stays empty when the file ends at the media-list line or at the line after it.
    return file;
}

TPlayListFile ReadPlayListFile(const std::string& path)
{
    std::ifstream in(FileModel::ResolvePath(path), std::ios::binary);
    if (!in || !FileModel::FileExists(path))
        throw EPlayListError(TPlayListProblem::ppUnreadable, "Cannot open the playlist " + path + ".");
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // Checked before the read so that an oversized file is never loaded into memory. A failed
    // tellg gives -1, which passes here and is refused below.
    if (size > kMaxFileSize)
        throw EPlayListError(TPlayListProblem::ppUnreadable,
                             "The file " + path + " is far too large to be a playlist.");
    in.seekg(0);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || size < 0)
        throw EPlayListError(TPlayListProblem::ppUnreadable, "Cannot read the playlist " + path + ".");
    try {
        return ParsePlayList(text);
    } catch (EPlayListError& e) {
        // The exception is caught by reference, so the bare throw passes on the same object with
        // its longer message and its Problem unchanged.
        if (e.Problem != TPlayListProblem::ppOldFormat)
            e.Message = "The playlist " + path + " cannot be loaded: " + e.Message;
        throw;
    }
}

void WritePlayListFile(const std::string& path, const TShowOptions& options, const std::vector<std::string>& captions)
{
    if (int rc = FileModel::WriteWholeFile(path, PlayListText(options, captions)); rc != FileModel::ioOk)
        throw Exceptions::EInOutError("Cannot save the playlist " + path + ": " + FileModel::ResultText(rc) + ".", rc);
}

TOfferedItems KeepOffered(const std::vector<std::string>& captions, const std::vector<std::string>& offered)
{
    // The values point into offered, which must stay unchanged while the map is in use; the result
    // receives copies of the strings.
    std::unordered_map<std::string, const std::string*> byUpperCase;
    for (const std::string& o : offered)
        byUpperCase.emplace(CodePages::AnsiUpperCase(o), &o);  // the first spelling wins
    // Kept captions follow the loaded list's order, repeats included. An empty line counts as a
    // caption, so it sets Purged unless an empty text is offered.
    TOfferedItems kept;
    for (const std::string& caption : captions) {
        auto it = byUpperCase.find(CodePages::AnsiUpperCase(caption));
        if (it == byUpperCase.end())
            kept.Purged = true;
        else
            kept.Captions.push_back(*it->second);
    }
    return kept;
}

}  // namespace PlayLists
