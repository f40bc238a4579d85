#include "app/media/PhotoCredits.h"

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include <jpeglib.h>

namespace PhotoCredits {

namespace {

constexpr int kCommentMarker = JPEG_COM;
constexpr unsigned kMaxSavedMarkerLength = 0xFFFF;  // every byte a segment can hold

struct CreditReader {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errorMgr{};
    std::jmp_buf jump{};
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo)
{
    auto* reader = static_cast<CreditReader*>(cinfo->client_data);
    std::longjmp(reader->jump, 1);
}

// Warnings (a damaged scan, a cut file) do not matter: the comment sits in the header.
void IgnoreMessage(j_common_ptr, int) {}
void IgnoreOutput(j_common_ptr) {}

// The credit text of one comment's bytes, or nothing when the comment is no credit.
bool CreditOfComment(const JOCTET* data, unsigned length, std::string& text)
{
    const std::string_view comment(reinterpret_cast<const char*>(data), length);
    if (!comment.starts_with(kCreditMarker))
        return false;
    std::string_view rest = comment.substr(std::min(kCreditTextOffset, comment.size()));
    rest = rest.substr(0, rest.find('\0'));
    text.assign(rest);
    return true;
}

// Reads the header with every comment segment kept, then looks through them.  Between the
// setjmp and its end nothing here owns memory that a longjmp would leak; libjpeg's own memory
// goes with jpeg_destroy_decompress.
bool ReadCredit(CreditReader& reader, std::string_view bytes, std::string& text)
{
    if (setjmp(reader.jump) != 0)
        return false;
    jpeg_mem_src(&reader.cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&reader.cinfo, kCommentMarker, kMaxSavedMarkerLength);
    jpeg_read_header(&reader.cinfo, TRUE);
    for (jpeg_saved_marker_ptr m = reader.cinfo.marker_list; m; m = m->next)
        if (m->marker == kCommentMarker && CreditOfComment(m->data, m->data_length, text))
            return true;
    return false;
}

}  // namespace

std::string CreditTextOfJpeg(std::string_view bytes)
{
    if (bytes.empty())
        return {};
    auto reader = std::make_unique<CreditReader>();
    reader->cinfo.err = jpeg_std_error(&reader->errorMgr);
    reader->errorMgr.error_exit = ErrorExit;
    reader->errorMgr.emit_message = IgnoreMessage;
    reader->errorMgr.output_message = IgnoreOutput;
    reader->cinfo.client_data = reader.get();
    jpeg_create_decompress(&reader->cinfo);
    std::string text;
    if (!ReadCredit(*reader, bytes, text))
        text.clear();
    jpeg_destroy_decompress(&reader->cinfo);
    return text;
}

std::string ReadPhotoCredit(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return {};
    std::ifstream file(path, std::ios::binary);
    std::string bytes;
    try {
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        return {};  // a read error: no credit
    }
    if (!file && !file.eof())
        return {};
    return CreditTextOfJpeg(bytes);
}

std::vector<std::string> CreditLines(std::string_view text)
{
    std::vector<std::string> fields;
    std::string_view lead = text;
    const std::size_t first = text.find(kFieldMark);
    if (first != std::string_view::npos) {
        lead = text.substr(0, first);
        std::string_view rest = text.substr(first + 1);
        for (;;) {
            const std::size_t at = rest.find(kFieldMark);
            fields.emplace_back(rest.substr(0, at));
            if (at == std::string_view::npos)
                break;
            rest = rest.substr(at + 1);
        }
    }
    std::string joined(lead);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        switch (i % kFieldsPerRecord) {
        case 0: joined += std::string("\n") + kCreditLabel + fields[i]; break;
        case 1: joined += std::string("\n") + kSiteLabel + fields[i]; break;
        case 3: joined += std::string("\n") + kNotesLabel + fields[i]; break;
        default: break;  // the third field is not shown
        }
    }
    if (lead.empty() && !joined.empty())
        joined.erase(0, 1);  // the break in front of the first CREDIT line
    StringLists::TStringList lines;
    lines.SetText(joined);
    std::vector<std::string> out;
    for (int i = 0; i < lines.Count(); ++i)
        out.push_back(lines.Get(i));
    return out;
}

void FormatPhotoCredit(const std::string& path, StringLists::TStrings& lines)
{
    const std::vector<std::string> credit = CreditLines(ReadPhotoCredit(path));
    lines.BeginUpdate();
    lines.Clear();
    for (const std::string& line : credit)
        lines.Add(line);
    lines.EndUpdate();
}

}  // namespace PhotoCredits
