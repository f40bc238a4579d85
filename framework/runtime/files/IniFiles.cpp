/*
 * Reads an INI file into a list of lines that keep their own text and line end, so an edit touches
 * only the lines it is about and the rest are written back as they were read. Load splits and
 * parses the bytes, refusing a damaged file as a whole. Look-ups go through an index of keys built
 * on demand, while listings walk the lines themselves. A write or deletion changes the lines in
 * memory and is also recorded; UpdateFile replays the records on a fresh read of the file under
 * the folder lock, then adopts the result.
 */
#include "framework/runtime/files/IniFiles.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/text/Strings.h"

namespace IniFiles {

namespace {

using Kind = TIniFile::TLine::TKind;
using Strings::SameTextAscii;
using Strings::Trim;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// A new file's line end, as the INI files of the platform the library comes from have it.
constexpr std::string_view kNewFileLineEnd = "\r\n";
constexpr char kSectionOpen = '[';
constexpr char kSectionClose = ']';
constexpr char kKeySeparator = '=';
// configparser's other separator: a key holding it would read back cut short there.
constexpr char kOtherKeySeparator = ':';
// Only the first character that is no blank makes a comment: "a=1 ;x" is a key whose value is "1
// ;x".
constexpr std::string_view kCommentStarts = ";#";
// What a line cannot hold: it would end the line (or the C string) there.
constexpr std::string_view kLineBreaks{"\r\n\0", 3};

// The cast keeps bytes from 0x80 up, as in UTF-8 text, from counting as blanks where char is
// signed. Tabs and the other control characters do count.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Finds text that ParseLine would trim on the way back in. Empty text passes, so a name needs its
// own check for that while a value may be empty.
bool BlankAtAnEnd(std::string_view s) { return !s.empty() && (IsBlank(s.front()) || IsBlank(s.back())); }

// Reads one line's kind, name and value; an empty result means success, else the reason it is
// damaged.  REQUIRES: line.Text and line.End are set.
std::string ParseLine(TIniFile::TLine& line)
{
    // The trimmed copy serves to tell the kind and to read a section's name. Key lines are cut
    // from line.Text instead, because ValueAt must be an offset into the untrimmed text.
    const std::string trimmed = Trim(line.Text);
    if (trimmed.empty()) {
        line.Kind = Kind::Blank;
        return {};
    }
    if (kCommentStarts.find(trimmed.front()) != std::string_view::npos) {
        line.Kind = Kind::Comment;
        return {};
    }
    if (trimmed.front() == kSectionOpen) {
        // The first "]" closes the name and what follows it is ignored, though it stays in Text:
        // "[ab] x" has close at 3 and the name "ab".
        const std::size_t close = trimmed.find(kSectionClose);
        if (close == std::string::npos)
            return "a section line needs a closing \"]\"";
        line.Kind = Kind::Section;
        line.Name = Trim(std::string_view(trimmed).substr(1, close - 1));
        return {};
    }
    // The first "=" separates, so "a=b=c" is the key "a" with the value "b=c".
    const std::size_t eq = line.Text.find(kKeySeparator);
    if (eq == std::string::npos)
        return "the line is no section \"[name]\", key \"name=value\" or comment";
    line.Kind = Kind::Key;
    line.Name = Trim(std::string_view(line.Text).substr(0, eq));
    if (line.Name.empty())
        return "a key line needs a name before \"=\"";
    std::size_t at = eq + 1;
    while (at < line.Text.size() && IsBlank(line.Text[at]))
        ++at;
    // ValueAt is where a new value is put later, so the spacing around "=" survives: in "key = 5"
    // the "=" is at 4 and ValueAt is 6. With no value it equals the length of Text, which substr
    // still accepts.
    line.ValueAt = at;
    line.Value = Trim(std::string_view(line.Text).substr(at));
    return {};
}

// True only for the header line itself, not for lines inside the block. The same section may have
// several blocks, so callers go on through all headers. REQUIRES: header is a valid index.
bool InSection(const std::vector<TIniFile::TLine>& lines, std::size_t header, const std::string& section)
{
    return lines[header].Kind == Kind::Section && SameTextAscii(lines[header].Name, section);
}

// The index past the last line of the section block that starts at header.
std::size_t BlockEnd(const std::vector<TIniFile::TLine>& lines, std::size_t header)
{
    // The header itself is skipped first, or the loop would stop on it at once. The last block
    // ends at lines.size().
    std::size_t end = header + 1;
    while (end < lines.size() && lines[end].Kind != Kind::Section)
        ++end;
    return end;
}

// The line end the file uses (its first), or a new file's.
std::string LineEndOf(const std::vector<TIniFile::TLine>& lines)
{
    for (const auto& l : lines)
        if (!l.End.empty())
            return l.End;
    return std::string(kNewFileLineEnd);
}

// Parsing the new text fills Kind, Name, Value and ValueAt, so a later change or look-up finds
// this line just as it finds a loaded one.
TIniFile::TLine NewLine(std::string text, std::string_view end)
{
    TIniFile::TLine line;
    line.Text = std::move(text);
    line.End = std::string(end);
    (void)ParseLine(line);  // our own text always reads
    return line;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

EIniFileError::EIniFileError(std::string fileName, const std::string& message, int errorCode)
    : Exceptions::EInOutError(message, errorCode), FileName(std::move(fileName))
{
}

// The name is copied to the base, not moved: the message argument reads it too, and the order in
// which arguments are evaluated is not fixed. The line number counts from 1.
EIniFileDamaged::EIniFileDamaged(std::string fileName, int line, const std::string& reason)
    : EIniFileError(fileName,
                    "The settings file \"" + fileName + "\" is damaged at line " + std::to_string(line) + ": " +
                        reason + ". It was left as it is; repair or remove it.",
                    FileModel::ioReadError),
      Line(line)
{
}

// ---- The document ----

TIniFile::TDocument TIniFile::Load(const std::string& fileName, bool& exists)
{
    std::string bytes;
    const int rc = FileModel::ReadWholeFile(fileName, bytes);
    exists = rc == FileModel::ioOk;
    TDocument doc;
    if (rc == FileModel::ioFileNotFound || rc == FileModel::ioPathNotFound)
        return doc;
    // A missing file has already returned as an empty document. Any other failure must throw:
    // taken for empty, a file that could not be read would be replaced by the changes alone.
    if (rc != FileModel::ioOk)
        throw EIniFileError(fileName,
                            "Cannot read the settings file \"" + fileName + "\": " +
                                FileModel::ReadFailureText(fileName, rc) + ". It was left as it is.",
                            rc);
    std::string_view text(bytes);
    // Left in place, the mark would stand before the "[" of a first section line, which would then
    // not parse as one. Bom makes Text() put it back.
    if (text.starts_with(kByteOrderMark)) {
        doc.Bom = true;
        text.remove_prefix(kByteOrderMark.size());
    }
    int lineNo = 0;
    bool inSection = false;
    for (const Strings::TTextLine& split : Strings::SplitLines(text)) {
        ++lineNo;
        TLine line;
        line.Text = std::string(split.Text);
        line.End = std::string(split.End);
        if (line.Text.find('\0') != std::string::npos)
            throw EIniFileDamaged(fileName, lineNo, "the line holds a zero byte (the file is no text)");
        if (std::string reason = ParseLine(line); !reason.empty())
            throw EIniFileDamaged(fileName, lineNo, reason);
        // Stays true once a header has been seen. Blank lines and comments may come before it,
        // keys may not, as no section could be named to find them.
        inSection = inSection || line.Kind == Kind::Section;
        if (line.Kind == Kind::Key && !inSection)
            throw EIniFileDamaged(fileName, lineNo, "a key comes before the first section");
        doc.Lines.push_back(std::move(line));
    }
    return doc;
}

std::string TIniFile::TDocument::Text() const
{
    std::string out = Bom ? std::string(kByteOrderMark) : std::string();
    for (const auto& l : Lines)
        out += l.Text + l.End;
    return out;
}

// Runs on the document in memory and again on the fresh one in UpdateFile, whose lines may differ,
// so it finds its place by names and takes no line index from the change.
void TIniFile::TDocument::Apply(const TChange& change)
{
    switch (change.Kind) {
    case TChange::TKind::Write: {
        // Lines.size() stands for "no such section yet". The first matching block sets both, and
        // later blocks leave them alone; the search still goes on, since a later block may hold
        // the key.
        std::size_t lastHeader = Lines.size(), insertAt = Lines.size();
        for (std::size_t h = 0; h < Lines.size(); ++h) {
            if (!InSection(Lines, h, change.Section))
                continue;
            const std::size_t end = BlockEnd(Lines, h);
            for (std::size_t i = h + 1; i < end; ++i)
                if (Lines[i].Kind == Kind::Key && SameTextAscii(Lines[i].Name, change.Ident)) {
                    // The first of the key is the one readers find: only its value changes.
                    Lines[i].Text = Lines[i].Text.substr(0, Lines[i].ValueAt) + change.Value;
                    // Kept in step with Text for the readers. ValueAt needs no change, as the text
                    // before it is the same: "key = 5" set to 7 becomes "key = 7".
                    Lines[i].Value = change.Value;
                    return;
                }
            if (lastHeader == Lines.size()) {
                lastHeader = h;
                // A new key goes below the block's last key, ahead of trailing blanks and
                // comments: with the header at 0, a key at 1 and a blank at 2, insertAt is 2.
                // Without keys it goes right below the header.
                insertAt = h + 1;
                for (std::size_t i = h + 1; i < end; ++i)
                    if (Lines[i].Kind == Kind::Key)
                        insertAt = i + 1;
            }
        }
        const std::string end = LineEndOf(Lines);
        // A last line without its end gets one before another line follows it.
        if (insertAt == Lines.size() && !Lines.empty() && Lines.back().End.empty())
            Lines.back().End = end;
        const std::string keyLine = change.Ident + kKeySeparator + change.Value;
        if (lastHeader < Lines.size()) {
            Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(insertAt), NewLine(keyLine, end));
            return;
        }
        // One blank line parts the new section from what stands above; an empty document starts
        // with the header, and a blank already at the end is not doubled.
        if (!Lines.empty() && Lines.back().Kind != Kind::Blank)
            Lines.push_back(NewLine("", end));
        Lines.push_back(NewLine(std::string(1, kSectionOpen) + change.Section + kSectionClose, end));
        Lines.push_back(NewLine(keyLine, end));
        return;
    }
    case TChange::TKind::DeleteKey:
        // Every line of the key goes, in every block of the section: a key written twice
        // would otherwise come back as its second value.
        for (std::size_t h = 0; h < Lines.size(); ++h) {
            if (!InSection(Lines, h, change.Section))
                continue;
            // Both iterators are taken anew for each block, because erase invalidates them. Only
            // lines after h go, so h still names its header and the loop can step on.
            const auto first = Lines.begin() + static_cast<std::ptrdiff_t>(h + 1);
            const auto last = Lines.begin() + static_cast<std::ptrdiff_t>(BlockEnd(Lines, h));
            Lines.erase(std::remove_if(first, last,
                                       [&](const TLine& l) {
                                           return l.Kind == Kind::Key && SameTextAscii(l.Name, change.Ident);
                                       }),
                        last);
        }
        return;
    case TChange::TKind::EraseSection:
        // h advances only past lines that stay: after an erase the next line to look at has moved
        // to h.
        for (std::size_t h = 0; h < Lines.size();) {
            if (!InSection(Lines, h, change.Section)) {
                ++h;
                continue;
            }
            const std::size_t end = BlockEnd(Lines, h);
            std::size_t last = h + 1;
            for (std::size_t i = h + 1; i < end; ++i)
                if (Lines[i].Kind == Kind::Key)
                    last = i + 1;
            // A blank line that only separated the section from the one before goes with it.
            if (last < Lines.size() && Lines[last].Kind == Kind::Blank && (h == 0 || Lines[h - 1].Kind == Kind::Blank))
                ++last;
            Lines.erase(Lines.begin() + static_cast<std::ptrdiff_t>(h), Lines.begin() + static_cast<std::ptrdiff_t>(last));
        }
        return;
    }
}

// ---- TIniFile ----

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName))
{
    // Not looked at here: a missing file simply opens as an empty document.
    bool exists = false;
    document_ = Load(fileName_, exists);
}

namespace {

// The lookup key of a section's key: both names in ASCII lower case, as they are compared.
std::string KeyOf(std::string_view section, std::string_view ident)
{
    // Must fold case as SameTextAscii compares, or readers and Apply would disagree on a key. The
    // zero byte keeps "ab" with "c" apart from "a" with "bc"; no stored name can hold one, since
    // Load and WriteString refuse it.
    std::string key;
    key.reserve(section.size() + 1 + ident.size());
    for (char c : section)
        key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    key += '\0';
    for (char c : ident)
        key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return key;
}

}  // namespace

// The pointer leads into document_.Lines and holds until the next change or UpdateFile. A look-up
// may rebuild the index although the method is const, so threads sharing one object need a lock of
// their own.
const TIniFile::TLine* TIniFile::FindKey(const std::string& section, const std::string& ident) const
{
    const auto& lines = document_.Lines;
    if (!keyLinesValid_) {
        // The first of a key in file order is the one readers find: the first block of its
        // section that holds it, and the first line there.
        keyLines_.clear();
        const std::string* in = nullptr;  // the section of the block in hand
        // emplace leaves an entry that is already there alone, which is what lets the first line
        // of a repeated key win.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].Kind == Kind::Section)
                in = &lines[i].Name;
            else if (lines[i].Kind == Kind::Key && in)
                keyLines_.emplace(KeyOf(*in, lines[i].Name), i);
        }
        // Set only when the index is complete, so a build cut short by an exception is started
        // over at the next look-up.
        keyLinesValid_ = true;
    }
    const auto found = keyLines_.find(KeyOf(section, ident));
    return found == keyLines_.end() ? nullptr : &lines[found->second];
}

// def stands in for a missing key only; a key with nothing after "=" gives an empty string.
std::string TIniFile::ReadString(const std::string& section, const std::string& ident, const std::string& def) const
{
    const TLine* k = FindKey(section, ident);
    return k ? k->Value : def;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& ident, int def) const
{
    const TLine* k = FindKey(section, ident);
    return k ? Strings::StrToIntDef(k->Value, def) : def;
}

// Any number but 0 counts as true; def travels through ReadInteger as 1 or 0.
bool TIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) const
{
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

// Walks the headers because the index holds keys only and would miss a section without any.
bool TIniFile::SectionExists(const std::string& section) const
{
    const auto& lines = document_.Lines;
    for (std::size_t h = 0; h < lines.size(); ++h)
        if (InSection(lines, h, section))
            return true;
    return false;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& ident) const
{
    return FindKey(section, ident) != nullptr;
}

// Counts from 1 in the document as it is in memory, unsaved changes included: the line at index 2
// gives 3. A missing key gives 0.
int TIniFile::KeyLine(const std::string& section, const std::string& ident) const
{
    const TLine* k = FindKey(section, ident);
    return k ? static_cast<int>(k - document_.Lines.data()) + 1 : 0;
}

// Takes the names from ReadSectionValues, so both list the same keys in the same order. A missing
// section leaves names empty.
void TIniFile::ReadSection(const std::string& section, StringLists::TStrings& names) const
{
    StringLists::TStringList values;
    ReadSectionValues(section, values);
    names.BeginUpdate();
    names.Clear();
    for (int i = 0; i < values.Count(); ++i)
        names.Add(values.Names(i));
    names.EndUpdate();
}

void TIniFile::ReadSectionValues(const std::string& section, StringLists::TStrings& values) const
{
    values.BeginUpdate();
    values.Clear();
    // The names already listed, in one case: a look-up each, so a long section lists in time
    // linear in its keys.
    std::unordered_set<std::string> listed;
    const auto& lines = document_.Lines;
    // All blocks of the section are listed as one, in file order. A repeated key appears once with
    // its first value, the one FindKey would give.
    for (std::size_t h = 0; h < lines.size(); ++h) {
        if (!InSection(lines, h, section))
            continue;
        for (std::size_t i = h + 1, end = BlockEnd(lines, h); i < end; ++i) {
            const TLine& l = lines[i];
            if (l.Kind == Kind::Key && listed.insert(Strings::UpperCaseAscii(l.Name)).second)
                values.Add(l.Name + kKeySeparator + l.Value);
        }
    }
    values.EndUpdate();
}

// A section with several blocks is listed once, spelled as in its first header.
void TIniFile::ReadSections(StringLists::TStrings& sections) const
{
    sections.BeginUpdate();
    sections.Clear();
    std::unordered_set<std::string> listed;
    for (const auto& l : document_.Lines)
        if (l.Kind == Kind::Section && listed.insert(Strings::UpperCaseAscii(l.Name)).second)
            sections.Add(l.Name);
    sections.EndUpdate();
}

void TIniFile::Change(TChange change)
{
    // Applied before the move below empties it. Lines may have shifted, so the indexes in
    // keyLines_ no longer hold.
    document_.Apply(change);
    keyLinesValid_ = false;
    changes_.push_back(std::move(change));
}

// All checks come before Change, so a refused write leaves both the document and the recorded
// changes as they were. They keep out text that would read back differently.
void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value)
{
    auto refuse = [&](const std::string& reason) {
        throw EIniFileError(fileName_,
                            "Cannot write the key " + Quoted(ident) + " of section " + Quoted(section) + " to " +
                                Quoted(fileName_) + ": " + reason,
                            FileModel::ioInvalidParameter);
    };
    for (const std::string* text : {&section, &ident, &value})
        if (text->find_first_of(kLineBreaks) != std::string::npos)
            refuse("a section, key or value cannot hold a line break or a zero byte");
    // Written as a header, "a]b" would read back as the section "a".
    if (section.empty() || BlankAtAnEnd(section) || section.find(kSectionClose) != std::string::npos)
        refuse("a section name cannot be empty, hold \"]\" or start or end with a blank");
    // A key "a=b" set to 1 would read back as "a" with the value "b=1"; a leading "[" would make
    // the line a section and ";" or "#" a comment.
    if (ident.empty() || BlankAtAnEnd(ident) || ident.find(kKeySeparator) != std::string::npos ||
        ident.find(kOtherKeySeparator) != std::string::npos || ident.front() == kSectionOpen ||
        kCommentStarts.find(ident.front()) != std::string_view::npos)
        refuse("a key name cannot be empty, hold \"=\" or \":\", start with \"[\", \";\" or \"#\" or start or end "
               "with a blank");
    if (BlankAtAnEnd(value))
        refuse("a value cannot start or end with a blank (readers drop it)");
    Change({TChange::TKind::Write, section, ident, value});
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, int value)
{
    WriteString(section, ident, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& ident, bool value)
{
    WriteString(section, ident, value ? "1" : "0");
}

// Recorded even where the key is not in memory: another writer may have added it to the file by
// the time UpdateFile replays the change.
void TIniFile::DeleteKey(const std::string& section, const std::string& ident)
{
    Change({TChange::TKind::DeleteKey, section, ident, {}});
}

void TIniFile::EraseSection(const std::string& section)
{
    Change({TChange::TKind::EraseSection, section, {}, {}});
}

void TIniFile::UpdateFile()
{
    // Read, change and replace under the folder's lock: a writer in another process that
    // changed another key meanwhile keeps its change.  Without changes nothing is written, and
    // no lock is needed to read the file afresh.
    std::optional<FileModel::TFolderLock> lock;
    if (!changes_.empty()) {
        // The lock object lives to the end of the method, so it covers the read, the replay and
        // the replacement. A refused lock is reported as a failed write with its own error code
        // kept.
        try {
            lock.emplace(FileModel::FolderOfFile(fileName_));
        } catch (const Exceptions::EInOutError& e) {
            throw Exceptions::EFCreateError("Cannot write the settings file \"" + fileName_ + "\": " + e.Message +
                                                ". It was left as it is.",
                                            e.ErrorCode);
        }
    }
    bool exists = false;
    // Loaded into a local, so that a file found damaged here throws with document_ and changes_
    // untouched.
    TDocument now = Load(fileName_, exists);
    const std::string before = now.Text();
    for (const TChange& c : changes_)
        now.Apply(c);
    const std::string after = now.Text();
    // Changes that alter nothing, such as deleting a key the file does not have, leave an existing
    // file unreplaced.
    if (!exists || after != before) {
        if (FileModel::IsReadOnlyFile(fileName_))
            throw Exceptions::EFCreateError("Cannot write the settings file \"" + fileName_ +
                                                "\": it is read-only. It was left as it is.",
                                            FileModel::ioAccessDenied);
        // The new text takes the old file's place only once it is all on disk, so a full
        // disk or a crash never leaves the settings half written.
        if (int rc = FileModel::WriteWholeFile(fileName_, after); rc != FileModel::ioOk)
            throw Exceptions::EFCreateError("Cannot write the settings file \"" + fileName_ + "\": " +
                                                FileModel::ResultText(rc) + ". It was left as it is.",
                                            rc);
    }
    // Reached only when nothing failed; after a throw above, the changes are still recorded and
    // UpdateFile can be called again. From here on, reads also see what other writers put in the
    // file.
    document_ = std::move(now);
    keyLinesValid_ = false;
    changes_.clear();
}

}  // namespace IniFiles
