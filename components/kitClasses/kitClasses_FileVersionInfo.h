// The version information of an executable or library file (its version resource) or of a
// version block already in memory: the fixed numeric block (versions, flags, target system,
// file type), the languages it is translated into, and the string values of the selected
// language under the twelve standard keys or any other key.  Files are read as PE images;
// anything else (an ELF file, a missing file) has no version information.  Every offset of the
// block is checked before it is read, so a damaged block raises instead of reading past its
// end.  An object belongs to one thread.
//
// Decisions: docs/component-utilities.md, section "File version information".
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/files/PeImage.h"
#include "framework/runtime/text/StringLists.h"

namespace kitClasses {

enum TkitFileVersionFlag { fvfDebug, fvfInfoInferred, fvfPatched, fvfPreRelease, fvfPrivateBuild, fvfSpecialBuild };
using TkitFileVersionFlags = std::set<TkitFileVersionFlag>;

// "File contains no version information", "Illegal language index", or a damaged block.
class EkitFileVersionInfo : public Exceptions::Exception {
public:
    using Exception::Exception;
};

// The twelve standard string keys, numbered 1 to 12 in GetVersionKeyValue.
inline constexpr const char* CkitVersionKeys[] = {
    "Comments",       "CompanyName",      "FileDescription", "FileVersion",    "InternalName", "LegalCopyright",
    "LegalTradeMarks", "OriginalFilename", "ProductName",     "ProductVersion", "SpecialBuild", "PrivateBuild",
};
constexpr int CkitVersionKeyCount = 12;

// The key of the language read when a file names no language of its own.
inline constexpr const char* CkitDefaultLanguageKey = "040904E4";

class TkitFileVersionInfo {
public:
    // Reads the version resource of fileName.  Throws EkitFileVersionInfo "File contains no
    // version information" for a file that is no PE image, has no version resource, or cannot
    // be read, and EkitFileVersionInfo for a damaged block.
    explicit TkitFileVersionInfo(const std::string& fileName);
    // Reads a version block given in memory (dummy only tells the constructors apart).
    // Throws EkitFileVersionInfo for a block that is damaged or whose fixed part is short.
    TkitFileVersionInfo(const std::string& block, int dummy);
    TkitFileVersionInfo(const TkitFileVersionInfo&) = delete;
    TkitFileVersionInfo& operator=(const TkitFileVersionInfo&) = delete;

    // The version block of a PE image's bytes, or nothing when the image has none.
    static std::optional<std::string> VersionBlockOfImage(PeImage::TBytes image);

    const TkitFileVersionFlags& FileFlags() const { return fileFlags_; }
    const std::string& FileName() const { return fileName_; }
    // "major.minor.release.build" of the fixed block's file or product version, in decimal.
    std::string GetBinFileVersion() const;
    std::string GetBinProductVersion() const;
    uint32_t GetFileOS() const;
    uint32_t GetFileType() const;
    uint32_t GetFileSubType() const;

    int GetLanguageCount() const { return languages_.Count(); }
    // The language key at index ("040904B0"); throws StringLists' EListError out of range.
    std::string GetLanguageIds(int index) const { return languages_.Get(index); }
    // The name of the language at index ("English (United States)"); a line without a
    // translation entry of its own gives the name of language 0 ("Language Neutral").
    std::string GetLanguageNames(int index) const;
    int GetLanguageIndex() const { return languageIndex_; }
    // Selects the language whose strings are read; throws EkitFileVersionInfo "Illegal
    // language index" out of range and keeps the old one.
    void SetLanguageIndex(int value);

    // The string of standard key index (1 to 12) or of any key, in the selected language;
    // empty when the block lacks it.
    std::string GetVersionKeyValue(int index) const;
    std::string GetUserKey(const std::string& key) const;

    std::string Comments() const { return GetVersionKeyValue(1); }
    std::string CompanyName() const { return GetVersionKeyValue(2); }
    std::string FileDescription() const { return GetVersionKeyValue(3); }
    std::string FileVersion() const { return GetVersionKeyValue(4); }
    std::string InternalName() const { return GetVersionKeyValue(5); }
    std::string LegalCopyright() const { return GetVersionKeyValue(6); }
    std::string LegalTradeMarks() const { return GetVersionKeyValue(7); }
    std::string OriginalFilename() const { return GetVersionKeyValue(8); }
    std::string ProductName() const { return GetVersionKeyValue(9); }
    std::string ProductVersion() const { return GetVersionKeyValue(10); }
    std::string SpecialBuild() const { return GetVersionKeyValue(11); }
    std::string PrivateBuild() const { return GetVersionKeyValue(12); }

private:
    struct Value {
        size_t Offset = 0;   // into block_
        size_t Length = 0;   // bytes
        bool IsText = false;
    };

    void GetVersionInfo();
    void CommonSteps();
    void InitFileFlags();
    void ExtractLanguageIds();
    // The value at a query path ("\", "\VarFileInfo\Translation", "\StringFileInfo\k\name").
    std::optional<Value> Query(std::string_view path) const;
    uint32_t Fixed(size_t offset) const;
    [[noreturn]] void Damaged() const;

    std::string block_;
    TkitFileVersionFlags fileFlags_;
    std::string fileName_;
    size_t fixed_ = 0;  // offset of the fixed block in block_
    int languageIndex_ = 0;
    StringLists::TStringList languages_;
};

// The system's name of a language number (the low 16 bits of a translation entry).
std::string kitLanguageName(uint16_t language);

}  // namespace kitClasses
