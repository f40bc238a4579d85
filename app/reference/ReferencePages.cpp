/*
 * Turns what the reading pages know, such as a map number, a glossary code, a button's Tag or
 * typed text, into the file path, resource name, position or list index that answers it. The path
 * functions join a data folder and a name and pass the result through DataFile, so a caller gets
 * the spelling found on disk. Nothing is kept between calls.
 */
#include "app/reference/ReferencePages.h"

#include <cstdio>

#include "app/lookup/GlossaryTerms.h"
#include "framework/runtime/text/CodePages.h"
#include "framework/runtime/files/FileModel.h"

namespace ReferencePages {

namespace {

constexpr const char* kPictureExtension = ".gif";
constexpr const char* kTextExtension = ".rtf";
constexpr const char* kArticleFolder = "article\\";
constexpr const char* kUserManual = "user_manual.pdf";
constexpr const char* kTriplefinKey = "key\\triplefins.pdf";
constexpr const char* kAcanthemblemariaKey = "key\\acanthemblemaria.pdf";
constexpr const char* kDocumentExtension = ".pdf";

// A file of the data folders as it is spelled on disk ("\" as separator, any case).
std::string DataFile(const std::string& path) { return FileModel::ResolvePath(path); }

}  // namespace

std::string ZoomMapPath(const MediaFiles::TDataPaths& paths, int map)
{
    // The precision in "%.3d" pads with zeros, so map 7 gives "007.gif"; a number above 999 keeps
    // its digits and still fits the buffer.
    char name[32];
    std::snprintf(name, sizeof name, "%.3d%s", map, kPictureExtension);
    return DataFile(paths[MediaFiles::dpMap] + name);
}

Types::TPoint MapDotTopLeft(int mapLeft, int mapTop, int x, int y)
{
    // Integer division gives 4, which leaves four pixels on either side of the centre pixel. A
    // place at (100, 50) on a map shown at (10, 20) puts the corner at (106, 66).
    constexpr int kRadius = kMapDotSize / 2;
    return Types::Point(mapLeft + x - kRadius, mapTop + y - kRadius);
}

std::string GlossaryDiagramPath(const MediaFiles::TDataPaths& paths, const std::string& code)
{
    return DataFile(paths[MediaFiles::dpGlossary] + code + kPictureExtension);
}

std::string GlossaryPicturePath(const MediaFiles::TDataPaths& paths, const std::string& code)
{
    // Only the term's own file is tested; the fallback path is returned whether or not its file
    // exists.
    const std::string own = GlossaryDiagramPath(paths, code);
    if (FileModel::FileExists(own))
        return own;
    return GlossaryDiagramPath(paths, std::string(GlossaryTerms::NoGlossaryID));
}

std::string GlossaryTextPath(const MediaFiles::TDataPaths& paths, const std::string& code)
{
    return DataFile(paths[MediaFiles::dpGlossary] + code + kTextExtension);
}

int FirstTermWithPrefix(const std::vector<std::string>& terms, std::string_view typed, int caret)
{
    // A caret of 0 would give an empty prefix, which matches the first term, and a negative one
    // would become a huge count in the cast below. A caret past the end is harmless, as substr
    // stops at the end of the text.
    if (caret <= 0)
        return -1;
    const std::string prefix = CodePages::AnsiLowerCase(typed.substr(0, static_cast<std::size_t>(caret)));
    for (std::size_t i = 0; i < terms.size(); ++i)
        if (CodePages::AnsiLowerCase(terms[i]).starts_with(prefix))
            return static_cast<int>(i);
    return -1;
}

std::string AnatomyPlateResource(intptr_t tag)
{
    // Tag 2 gives "bitmap-702". The tag is not checked here, so it must be that of a plate button.
    return "bitmap-" + std::to_string(kFirstAnatomyPlate + tag);
}

std::string ArticleTitle(intptr_t tag)
{
    // Tags count from 1 and the array from 0, so the range is checked before the subtraction and
    // the cast.
    if (tag < 1 || tag > static_cast<intptr_t>(kArticleTitles.size()))
        return "";
    return kArticleTitles[static_cast<std::size_t>(tag - 1)];
}

std::string ArticlePath(const MediaFiles::TDataPaths& paths, intptr_t tag)
{
    return DataFile(paths[MediaFiles::dpSupplement] + kArticleFolder + ArticleTitle(tag) + kDocumentExtension);
}

std::string KeyPath(const MediaFiles::TDataPaths& paths, TKey key)
{
    return DataFile(paths[MediaFiles::dpSupplement] +
                    (key == TKey::Triplefins ? kTriplefinKey : kAcanthemblemariaKey));
}

std::string UserManualPath(const MediaFiles::TDataPaths& paths)
{
    return DataFile(paths[MediaFiles::dpDocumentation] + kUserManual);
}

}  // namespace ReferencePages
