// Photo credits: each species photo carries its credit inside the JPEG file, as a comment
// (COM segment) that begins with "@CREDIT", one separator character, and then records of four
// fields each introduced by "@": who is credited, the site, a field the guide does not show,
// and notes.  ReadPhotoCredit takes the text out of a photo file; FormatPhotoCredit turns it
// into the labelled lines the detail window shows beside the photo.  Nothing here writes
// photos.  Plain functions; any thread.
//
// Decisions: docs/detail-window.md, section "Photo credits".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/runtime/text/StringLists.h"

namespace PhotoCredits {

constexpr std::string_view kCreditMarker = "@CREDIT";
constexpr std::size_t kCreditTextOffset = kCreditMarker.size() + 1;  // after the separator
constexpr char kFieldMark = '@';
constexpr std::size_t kFieldsPerRecord = 4;
constexpr const char* kCreditLabel = "CREDIT\t";
constexpr const char* kSiteLabel = "SITE\t";
constexpr const char* kNotesLabel = "NOTES\t";

// The credit text of a JPEG file's bytes: the first comment segment that begins with
// "@CREDIT", from after its separator to the end of the segment or its first zero byte.
// "" when there is none, when the bytes are no readable JPEG header, or when the comment
// holds nothing after the separator.  Never throws for bad bytes.
std::string CreditTextOfJpeg(std::string_view bytes);

// The credit text of the photo file at path; "" when the file is missing or unreadable, or
// has no credit comment.
std::string ReadPhotoCredit(const std::string& path);

// The lines shown for a credit text: per record "CREDIT\t" + field 1, "SITE\t" + field 2 and
// "NOTES\t" + field 4 (field 3 is not shown).  The text is split at every "@" and taken in
// fours, so a last record with fewer fields shows those it has (no NOTES line without a
// fourth field); text before the first "@" stands on a line of its own.  A line break inside
// a field starts a new line.  "" gives no lines.
std::vector<std::string> CreditLines(std::string_view text);

// Replaces the whole content of lines with the credit lines of the photo at path.
void FormatPhotoCredit(const std::string& path, StringLists::TStrings& lines);

}  // namespace PhotoCredits
