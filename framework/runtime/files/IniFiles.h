// INI files: sections of name=value keys, both found without regard to ASCII case.  The whole
// file is read when the object is made; writes stay in memory until UpdateFile.  A missing
// file reads as empty.  Lines starting with ';' are comments.
//
// Decisions: docs/linux-platform.md, section "The library's one-call INI and registry routines".
#pragma once

#include <string>
#include <vector>

#include "framework/runtime/text/StringLists.h"

namespace IniFiles {

class TIniFile {
public:
    explicit TIniFile(std::string fileName);
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const std::string& FileName() const { return fileName_; }

    std::string ReadString(const std::string& section, const std::string& ident, const std::string& def) const;
    int ReadInteger(const std::string& section, const std::string& ident, int def) const;
    // "1"/"0" as written; any other integer is true when non-zero, text that is no integer gives def.
    bool ReadBool(const std::string& section, const std::string& ident, bool def) const;
    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& ident) const;
    // The key names of a section, in file order.
    void ReadSection(const std::string& section, StringLists::TStrings& names) const;
    // name=value lines of a section, in file order.
    void ReadSectionValues(const std::string& section, StringLists::TStrings& values) const;
    void ReadSections(StringLists::TStrings& sections) const;

    void WriteString(const std::string& section, const std::string& ident, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& ident, int value);
    void WriteBool(const std::string& section, const std::string& ident, bool value);
    void DeleteKey(const std::string& section, const std::string& ident);
    void EraseSection(const std::string& section);
    // Writes the file in one step (a failure leaves the old one); throws
    // Exceptions::EFCreateError with the I/O result when it cannot.
    void UpdateFile() const;

private:
    struct Key {
        std::string name, value;
    };
    struct Section {
        std::string name;
        std::vector<Key> keys;
    };
    const Section* FindSection(const std::string& name) const;
    Section& SectionFor(const std::string& name);
    const Key* FindKey(const std::string& section, const std::string& ident) const;

    std::string fileName_;
    std::vector<Section> sections_;
};

}  // namespace IniFiles
