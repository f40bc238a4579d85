// Reads Rich Text Format into a QTextDocument: the subset that description texts, glossary
// definitions and reference documents use.  Groups, paragraphs and line breaks, tabs and tab
// stops, bold, italic, underline, strike-out, super- and subscript, font sizes, the font and
// colour tables, alignment, indents and paragraph spacing; \'hh bytes as code page 1252 (and
// text in the Symbol font as the characters it draws), \uN with its fallback skip (\ucN);
// ignorable destinations, pictures, style sheets and document information are skipped; fields
// show their result; hidden text is not shown.
//
// The reader trusts nothing in its input: unbalanced braces, truncated files, huge numbers and
// deep nesting are mended or cut off, and time and memory stay linear in the input's size.
// Needs QtGui and the runtime's code pages, no widgets; a document is not thread-safe, so read
// into one document from one thread at a time.
//
// Decisions: docs/framework.md, section "Rich text".
#pragma once

#include <string>
#include <string_view>

class QTextDocument;

namespace RtfReader {

// Lengths in the document are in Qt's device-independent pixels, 96 to the inch.
constexpr int kDocumentPixelsPerInch = 96;
constexpr int kTwipsPerInch = 1440;

// What a read found.  The document is filled in every case; the report says whether what it
// shows is all the file meant.
struct TReadReport {
    bool isRtf = false;      // the bytes start with "{\rtf"; otherwise they were read as plain text
    bool repaired = false;   // the input was malformed and was mended (see problem)
    std::string problem;     // the first fault found, in words; empty when none
};

// Replaces the content of doc with the document that rtf describes.  Bytes that do not start
// with "{\rtf" are taken as plain text in code page 1252 (line breaks CR LF, LF or CR).
[[nodiscard]] TReadReport Read(std::string_view rtf, QTextDocument& doc);
// Replaces the content of doc with the bytes as plain text in code page 1252.
void ReadPlainText(std::string_view bytes, QTextDocument& doc);

}  // namespace RtfReader
