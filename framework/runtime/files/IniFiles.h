// INI files: sections of name=value keys, both found without regard to ASCII case (the first
// of a key written twice wins; a section written twice counts as one).  Lines end with CR LF,
// LF or a lone CR, as configparser reads them; lines starting with ';' or '#' are comments; a
// UTF-8 byte-order mark at the start is skipped.  The whole file is read when the object is
// made; writes change the object at once and reach the file with UpdateFile.
//
// The file is kept as the lines it holds: a write changes only the line of its key (or adds
// one, or a section), so comments, blank lines, the order, the byte-order mark and the line
// end of every other line stay as they stand.  UpdateFile reads the file afresh and applies
// this object's writes to it under the lock of the file's folder (FileModel::TFolderLock, the
// registry store's), then puts the new text in place in one step (a new file without a name
// until then), so writers of one file in this process or in others never lose each other's
// keys, and a writer killed on the way leaves the old file and nothing beside it.  A file that
// exists but cannot be read (no permission; a folder, pipe or device, which is never waited
// on), or holds a line that is no section, key or comment, is refused with its name (and line)
// and never written over; so is a file marked read-only.  Keys and values that the format
// cannot hold are refused when written (see WriteString), so everything written reads back as
// it was.  Listing a section or the sections takes time linear in the lines.
//
// Not thread-safe: one object per thread (objects on one file may live on several threads).
//
// Decisions: docs/linux-platform.md, section "INI files".
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/text/StringLists.h"

namespace IniFiles {

// A settings file that cannot be read, or a key or value it cannot hold.  FileName names the
// file; ErrorCode is the runtime's I/O result (5 a file that may not be read, 87 a key or
// value refused).
class EIniFileError : public Exceptions::EInOutError {
public:
    EIniFileError(std::string fileName, const std::string& message, int errorCode);
    std::string FileName;
};

// A settings file with a line that is no section, key or comment.  Line is 1-based; the
// message names the file, the line and what is wrong with it.
class EIniFileDamaged : public EIniFileError {
public:
    EIniFileDamaged(std::string fileName, int line, const std::string& reason);
    int Line;
};

class TIniFile {
public:
    // Reads fileName (a missing file reads as empty).  Throws EIniFileError for a file that
    // cannot be read (no permission, anything but a regular file) and EIniFileDamaged for a
    // damaged one.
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
    // The file's line (1-based) that gives the key ReadString reads, or 0 when there is none.
    int KeyLine(const std::string& section, const std::string& ident) const;
    // The key names of a section, in file order.
    void ReadSection(const std::string& section, StringLists::TStrings& names) const;
    // name=value lines of a section, in file order.
    void ReadSectionValues(const std::string& section, StringLists::TStrings& values) const;
    void ReadSections(StringLists::TStrings& sections) const;

    // Sets a key: its line keeps its name as written and everything before the value; a new
    // key goes after the last key of its section, a new section at the end.  Throws
    // EIniFileError (87), changing nothing, for what would not read back as written: a section
    // name that is empty, holds "]" or starts or ends with a blank; a key name that is empty,
    // holds "=" or ":" (configparser splits there too), starts with "[", ";" or "#" or starts
    // or ends with a blank; a value that starts or ends with a blank; and a line break or zero
    // byte anywhere.
    void WriteString(const std::string& section, const std::string& ident, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& ident, int value);
    void WriteBool(const std::string& section, const std::string& ident, bool value);
    // Removes every line of the key in the section.
    void DeleteKey(const std::string& section, const std::string& ident);
    // Removes the section's header and lines up to its last key (comments just above the
    // next section stay with it).
    void EraseSection(const std::string& section);
    // Applies this object's writes to the file as it is now and puts the result in place in
    // one step (a failure leaves the old file), under the folder's lock; the object then shows
    // the file as written, other programs' keys included.  Nothing is written when nothing
    // changes.  Throws EIniFileError or EIniFileDamaged when the file cannot be read now, and
    // Exceptions::EFCreateError with the I/O result when it cannot be written (5 for a file
    // marked read-only, or a folder whose lock cannot be had, with the reason); the object
    // keeps its writes for another try.
    void UpdateFile();

    // One line of the file.  Public for the parser in IniFiles.cpp alone.
    struct TLine {
        enum class TKind { Blank, Comment, Section, Key };
        std::string Text;  // without its line end
        std::string End;   // "\r\n", "\n", "\r", or "" for a last line without one
        TKind Kind = TKind::Blank;
        std::string Name;        // of a section or key
        std::size_t ValueAt = 0;  // a key's value starts here in Text
        std::string Value;       // a key's value, blanks at either end dropped
    };
    // A change to apply again to the file as UpdateFile finds it.
    struct TChange {
        enum class TKind { Write, DeleteKey, EraseSection };
        TKind Kind;
        std::string Section, Ident, Value;
    };

private:
    // The file's text: its lines, with a byte-order mark before the first.
    struct TDocument {
        bool Bom = false;
        std::vector<TLine> Lines;
        std::string Text() const;
        void Apply(const TChange& change);
    };
    static TDocument Load(const std::string& fileName, bool& exists);
    const TLine* FindKey(const std::string& section, const std::string& ident) const;
    void Change(TChange change);

    std::string fileName_;
    TDocument document_;
    std::vector<TChange> changes_;  // not yet in the file
    // Where each key a reader finds stands in document_ (section and key in lower case, joined
    // by a zero byte), built at the first read after a change, so a read costs the same however
    // many keys a section has.
    mutable std::unordered_map<std::string, std::size_t> keyLines_;
    mutable bool keyLinesValid_ = false;
};

}  // namespace IniFiles
