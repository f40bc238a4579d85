#include "framework/runtime/files/IniFiles.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/text/Strings.h"

namespace IniFiles {

using Strings::SameTextAscii;
using Strings::Trim;

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName))
{
    std::ifstream in(fileName_, std::ios::binary);
    if (!in)
        return;
    std::string line;
    Section* current = nullptr;
    while (std::getline(in, line)) {
        std::string t = Trim(line);
        if (t.empty() || t[0] == ';')
            continue;
        if (t.front() == '[') {
            auto close = t.find(']');
            std::string name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            current = &SectionFor(name);
            continue;
        }
        if (!current)
            continue;
        auto eq = t.find('=');
        if (eq == std::string::npos)
            continue;
        std::string name = Trim(t.substr(0, eq));
        std::string value = Trim(t.substr(eq + 1));
        // The first occurrence of a key wins, as a reader that scans from the top finds it.
        bool seen = std::any_of(current->keys.begin(), current->keys.end(),
                                [&](const Key& k) { return SameTextAscii(k.name, name); });
        if (!seen)
            current->keys.push_back(Key{name, value});
    }
}

const TIniFile::Section* TIniFile::FindSection(const std::string& name) const
{
    for (const auto& s : sections_)
        if (SameTextAscii(s.name, name))
            return &s;
    return nullptr;
}

TIniFile::Section& TIniFile::SectionFor(const std::string& name)
{
    for (auto& s : sections_)
        if (SameTextAscii(s.name, name))
            return s;
    sections_.push_back(Section{name, {}});
    return sections_.back();
}

const TIniFile::Key* TIniFile::FindKey(const std::string& section, const std::string& ident) const
{
    const Section* s = FindSection(section);
    if (!s)
        return nullptr;
    for (const auto& k : s->keys)
        if (SameTextAscii(k.name, ident))
            return &k;
    return nullptr;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident, const std::string& def) const
{
    const Key* k = FindKey(section, ident);
    return k ? k->value : def;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& ident, int def) const
{
    const Key* k = FindKey(section, ident);
    return k ? Strings::StrToIntDef(k->value, def) : def;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) const
{
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(const std::string& section) const { return FindSection(section) != nullptr; }

bool TIniFile::ValueExists(const std::string& section, const std::string& ident) const
{
    return FindKey(section, ident) != nullptr;
}

void TIniFile::ReadSection(const std::string& section, StringLists::TStrings& names) const
{
    names.BeginUpdate();
    names.Clear();
    if (const Section* s = FindSection(section))
        for (const auto& k : s->keys)
            names.Add(k.name);
    names.EndUpdate();
}

void TIniFile::ReadSectionValues(const std::string& section, StringLists::TStrings& values) const
{
    values.BeginUpdate();
    values.Clear();
    if (const Section* s = FindSection(section))
        for (const auto& k : s->keys)
            values.Add(k.name + "=" + k.value);
    values.EndUpdate();
}

void TIniFile::ReadSections(StringLists::TStrings& sections) const
{
    sections.BeginUpdate();
    sections.Clear();
    for (const auto& s : sections_)
        sections.Add(s.name);
    sections.EndUpdate();
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value)
{
    Section& s = SectionFor(section);
    for (auto& k : s.keys)
        if (SameTextAscii(k.name, ident)) {
            k.value = value;
            return;
        }
    s.keys.push_back(Key{ident, value});
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, int value)
{
    WriteString(section, ident, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& ident, bool value)
{
    WriteString(section, ident, value ? "1" : "0");
}

void TIniFile::DeleteKey(const std::string& section, const std::string& ident)
{
    for (auto& s : sections_)
        if (SameTextAscii(s.name, section))
            s.keys.erase(std::remove_if(s.keys.begin(), s.keys.end(),
                                        [&](const Key& k) { return SameTextAscii(k.name, ident); }),
                         s.keys.end());
}

void TIniFile::EraseSection(const std::string& section)
{
    sections_.erase(std::remove_if(sections_.begin(), sections_.end(),
                                   [&](const Section& s) { return SameTextAscii(s.name, section); }),
                    sections_.end());
}

void TIniFile::UpdateFile() const
{
    std::ostringstream out;
    for (const auto& s : sections_) {
        out << '[' << s.name << "]\r\n";
        for (const auto& k : s.keys)
            out << k.name << '=' << k.value << "\r\n";
        out << "\r\n";
    }
    // The new text takes the old file's place only once it is all on disk, so a full disk or
    // a crash never leaves the settings half written.
    if (int rc = FileModel::WriteWholeFile(fileName_, out.str()); rc != 0)
        throw Exceptions::EFCreateError("Cannot create file \"" + fileName_ + "\"", rc);
}

}  // namespace IniFiles
