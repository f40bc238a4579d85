// What the species windows (the detail window, its printed pages, the picture windows) ask of
// the guide's species table: one species' record by its code, and the paths of its media
// files.  They never move the main window's table themselves, so opening, paging or printing
// a detail window leaves the browser where the user put it.  User-interface thread.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace SpeciesSource {

// One species' record as read: every field as text, and the photo count and video flag.
struct TSpeciesRecord {
    std::string Code;
    std::map<std::string, std::string, std::less<>> Fields;  // by upper-case field name
    int Images = 0;
    bool Video = false;
    // The field's text (names in any case); "" for a field the table does not have.
    std::string Text(std::string_view field) const;
};

class TSpeciesSource {
public:
    virtual ~TSpeciesSource() = default;
    // The record of code.  Throws Exceptions::Exception when the table holds none (a cut or
    // damaged table, or a code from elsewhere): no window shows another species under code.
    virtual TSpeciesRecord SpeciesRecord(const std::string& code) = 0;
    // The path of the species' media file of that kind and number (MediaFiles::ZELPmedia).
    virtual std::string MediaPath(const std::string& code, const std::string& kind, int index) const = 0;
};

}  // namespace SpeciesSource
