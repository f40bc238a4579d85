/*
 * Reads the version resource of a Windows executable by parsing its bytes directly. The file is
 * mapped, its version data is copied into block_, and ParseNode interprets that copy as a tree of
 * nodes that carry their own lengths. Query walks the tree along a backslash-separated path and
 * returns offsets into block_, which the getters then decode. Both constructors end in
 * CommonSteps, which must succeed before a getter is used: it finds the fixed block, lists the
 * languages and collects the file flags.
 */
#include "components/kitClasses/kitClasses_FileVersionInfo.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "components/Kitvclutils/Kitvclconsts.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/text/CodePages.h"
#include "framework/runtime/text/Strings.h"

namespace kitClasses {

namespace {

// A node of the version block: its length, its value's length (in characters for text, in
// bytes otherwise), its type (1 text, 0 binary), its key in UTF-16, then the value and the
// child nodes, each starting on a 32-bit boundary.
constexpr size_t kNodeLength = 0;
constexpr size_t kNodeValueLength = 2;
constexpr size_t kNodeType = 4;
constexpr size_t kNodeKey = 6;
constexpr uint16_t kTextType = 1;
constexpr size_t kAlignment = 4;

// The fixed block (VS_FIXEDFILEINFO) and its fields.
constexpr size_t kFixedSize = 52;
// Byte offsets from the start of the fixed block, each of a 32-bit value read by Fixed. The last
// one ends at 44, inside the 52 bytes that CommonSteps demands.
constexpr size_t kFileVersionMS = 8;
constexpr size_t kFileVersionLS = 12;
constexpr size_t kProductVersionMS = 16;
constexpr size_t kProductVersionLS = 20;
constexpr size_t kFileFlagsMask = 24;
constexpr size_t kFileFlags = 28;
constexpr size_t kFileOS = 32;
constexpr size_t kFileType = 36;
constexpr size_t kFileSubtype = 40;

// The bits of the fixed block's file flags.
struct FlagBit {
    uint32_t Bit;
    TkitFileVersionFlag Flag;
};
constexpr FlagBit kFlagBits[] = {
    {0x01, fvfDebug},       {0x10, fvfInfoInferred}, {0x04, fvfPatched},
    {0x02, fvfPreRelease},  {0x08, fvfPrivateBuild}, {0x20, fvfSpecialBuild},
};

// Holds only empty parts, so Query stops at the root node, whose value is the fixed block.
constexpr std::string_view kRootPath = "\\";
constexpr std::string_view kTranslationPath = "\\VarFileInfo\\Translation";
constexpr std::string_view kStringFileInfoPath = "\\StringFileInfo\\";
// One entry is a 16-bit language followed by a 16-bit code page.
constexpr size_t kTranslationEntrySize = 4;

// Rounds up to a multiple of four, counted from the start of the block and not of the node: 38
// gives 40, and 40 stays 40.
size_t AlignUp(size_t offset)
{
    return (offset + kAlignment - 1) / kAlignment * kAlignment;
}

// Little-endian: the bytes E4 04 give 0x04E4. The casts to uint8_t keep bytes from 0x80 up from
// being sign-extended where char is signed. The caller must make sure that at + 1 lies inside b.
uint16_t Read16(std::string_view b, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}

// UTF-16 text from begin up to a zero character or end, in code page 1252 ('?' for what the
// page lacks).
std::string TextAt(std::string_view b, size_t begin, size_t end)
{
    std::string out;
    // An odd byte left at the end is ignored.
    for (size_t i = begin; i + 2 <= end; i += 2) {
        char32_t c = Read16(b, i);
        if (c == 0)
            break;
        // Surrogates are handled one by one, so a character outside the basic plane comes out as
        // two question marks.
        int ansi = (c >= 0xD800 && c <= 0xDFFF) ? -1 : CodePages::UnicodeToAnsi(c);
        out += ansi < 0 ? '?' : static_cast<char>(ansi);
    }
    return out;
}

// One parsed node: where its value and its children lie, all inside the block.
struct Node {
    std::string Key;
    // Always in bytes once parsed, whichever unit the block used.
    size_t ValueOffset = 0, ValueLength = 0;
    bool IsText = false;
    // Both count from the start of the block; ChildrenOffset equals End when nothing follows the
    // value.
    size_t ChildrenOffset = 0, End = 0;
};

// The node at offset, which must end by limit; nothing when it does not fit.
std::optional<Node> ParseNode(std::string_view b, size_t offset, size_t limit)
{
    // The first test keeps the unsigned subtraction in the second from wrapping. The header takes
    // kNodeKey bytes, so less room than that cannot hold a node.
    if (offset > limit || limit - offset < kNodeKey)
        return std::nullopt;
    const size_t length = Read16(b, offset + kNodeLength);
    // Refusing lengths below the header size also guarantees that FindChild moves forward with
    // each node; a length of zero would keep it in place for ever.
    if (length < kNodeKey || length > limit - offset)
        return std::nullopt;
    Node n;
    n.End = offset + length;
    size_t keyEnd = offset + kNodeKey;
    while (keyEnd + 2 <= n.End && Read16(b, keyEnd) != 0)
        keyEnd += 2;
    if (keyEnd + 2 > n.End)
        return std::nullopt;  // the key has no end inside the node
    n.Key = TextAt(b, offset + kNodeKey, keyEnd);
    n.IsText = Read16(b, offset + kNodeType) == kTextType;
    const size_t valueLength = Read16(b, offset + kNodeValueLength);
    // The cut to End covers a node that stops right after its key, before the padding. Example: at
    // offset 0 the 15-character key VS_VERSION_INFO ends at 36, its zero at 38, so the value
    // starts at 40; a value of 52 bytes then puts the children at 92.
    n.ValueOffset = std::min(AlignUp(keyEnd + 2), n.End);
    // A text value is counted in characters; some linkers count bytes, so a text is read only
    // up to its end or the node's.
    const size_t valueBytes = n.IsText ? valueLength * 2 : valueLength;
    if (n.IsText) {
        // Example: "ABC" with its zero, counted in bytes as 8, doubles to 16 and is cut to the 8
        // bytes the node still has.
        n.ValueLength = std::min(valueBytes, n.End - n.ValueOffset);
    } else {
        // A binary length has no such ambiguity, so one that overruns the node means damage.
        if (valueBytes > n.End - n.ValueOffset)
            return std::nullopt;
        n.ValueLength = valueBytes;
    }
    n.ChildrenOffset = std::min(AlignUp(n.ValueOffset + n.ValueLength), n.End);
    return n;
}

// The child of parent whose key equals key without regard to ASCII case.
std::optional<Node> FindChild(std::string_view b, const Node& parent, std::string_view key)
{
    size_t at = parent.ChildrenOffset;
    while (at < parent.End) {
        // The parent's end is the limit, so a child cannot claim bytes of the parent's next
        // sibling.
        std::optional<Node> child = ParseNode(b, at, parent.End);
        // Without a valid length the next sibling cannot be located, so the search ends here.
        if (!child)
            return std::nullopt;
        if (Strings::SameTextAscii(child->Key, key))
            return child;
        // The padding may carry this past the parent's end, which the loop condition takes as the
        // end of the list.
        at = AlignUp(child->End);
    }
    return std::nullopt;
}

// A file's bytes, mapped for reading while the object lives.
class MappedFile {
public:
    // Does not throw: when a step fails, data_ stays null and size_ zero, and Bytes gives an empty
    // range.
    explicit MappedFile(const std::string& path)
    {
        int fd = FileModel::OpenRegularForReading(path);
        if (fd < 0)
            return;
        struct stat st {};
        // mmap refuses a length of zero, so an empty file is left unmapped.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) {
                // The mapping stays valid after the descriptor is closed below.
                data_ = static_cast<const uint8_t*>(p);
                size_ = static_cast<size_t>(st.st_size);
            }
        }
        ::close(fd);
    }
    ~MappedFile()
    {
        if (data_)
            ::munmap(const_cast<uint8_t*>(data_), size_);
    }
    // A copy would unmap the same range a second time.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Valid only while this object lives.
    PeImage::TBytes Bytes() const { return {data_, size_}; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

struct LanguageName {
    uint16_t Id;
    const char* Name;
};
// The names the system gives the languages that version resources name most.
constexpr LanguageName kLanguageNames[] = {
    {0x0000, "Language Neutral"},        {0x0400, "Process Default Language"},
    {0x0401, "Arabic (Saudi Arabia)"},   {0x0402, "Bulgarian"},
    {0x0403, "Catalan"},                 {0x0404, "Chinese (Taiwan)"},
    {0x0405, "Czech"},                   {0x0406, "Danish"},
    {0x0407, "German (Germany)"},        {0x0408, "Greek"},
    {0x0409, "English (United States)"}, {0x040A, "Spanish - Traditional Sort"},
    {0x040B, "Finnish"},                 {0x040C, "French (France)"},
    {0x040D, "Hebrew"},                  {0x040E, "Hungarian"},
    {0x040F, "Icelandic"},               {0x0410, "Italian (Italy)"},
    {0x0411, "Japanese"},                {0x0412, "Korean"},
    {0x0413, "Dutch (Netherlands)"},     {0x0414, "Norwegian (Bokmal)"},
    {0x0415, "Polish"},                  {0x0416, "Portuguese (Brazil)"},
    {0x0418, "Romanian"},                {0x0419, "Russian"},
    {0x041A, "Croatian"},                {0x041B, "Slovak"},
    {0x041D, "Swedish"},                 {0x041F, "Turkish"},
    {0x0804, "Chinese (PRC)"},           {0x0807, "German (Switzerland)"},
    {0x0809, "English (United Kingdom)"}, {0x080A, "Spanish (Mexico)"},
    {0x0816, "Portuguese (Portugal)"},   {0x0C07, "German (Austria)"},
    {0x0C09, "English (Australia)"},     {0x0C0A, "Spanish - Modern Sort"},
    {0x0C0C, "French (Canada)"},         {0x1009, "English (Canada)"},
};

}  // namespace

// An id outside the table is shown in hexadecimal: 0x0417 gives "Unknown language (0x0417)".
std::string kitLanguageName(uint16_t language)
{
    for (const LanguageName& l : kLanguageNames)
        if (l.Id == language)
            return l.Name;
    char buf[40];
    std::snprintf(buf, sizeof buf, "Unknown language (0x%04X)", language);
    return buf;
}

TkitFileVersionInfo::TkitFileVersionInfo(const std::string& fileName) : fileName_(fileName)
{
    GetVersionInfo();
    CommonSteps();
}

// Takes the version data itself instead of a file name; the int only tells the two overloads
// apart. fileName_ stays empty, and Damaged then leaves the name out of its message.
TkitFileVersionInfo::TkitFileVersionInfo(const std::string& block, int /*dummy*/) : block_(block)
{
    CommonSteps();
}

std::optional<std::string> TkitFileVersionInfo::VersionBlockOfImage(PeImage::TBytes image)
{
    std::optional<PeImage::TPeImage> pe = PeImage::TPeImage::Parse(image);
    if (!pe)
        return std::nullopt;
    std::optional<PeImage::TBytes> data = pe->FindResource(PeImage::RT_VERSION, PeImage::VS_VERSION_INFO);
    if (!data || data->empty())
        return std::nullopt;
    // Copied because the range found points into the image, which GetVersionInfo unmaps when it
    // returns.
    return std::string(reinterpret_cast<const char*>(data->data()), data->size());
}

void TkitFileVersionInfo::GetVersionInfo()
{
    MappedFile file(fileName_);
    std::optional<std::string> block = VersionBlockOfImage(file.Bytes());
    // A file that is no valid image, one without a version resource and one with an empty resource
    // all end in this same exception.
    if (!block)
        throw EkitFileVersionInfo(std::string(Kitvclconsts::SkitFileVersionInfo_NoInfo.Text));
    block_ = std::move(*block);
}

void TkitFileVersionInfo::CommonSteps()
{
    std::optional<Value> fixed = Query(kRootPath);
    // This length check is what keeps the reads in Fixed inside the block, as Fixed makes none of
    // its own.
    if (!fixed || fixed->Length < kFixedSize)
        Damaged();
    // Must be set before InitFileFlags, which reads through Fixed.
    fixed_ = fixed->Offset;
    ExtractLanguageIds();
    InitFileFlags();
}

void TkitFileVersionInfo::Damaged() const
{
    throw EkitFileVersionInfo("The version information" + (fileName_.empty() ? std::string() : " of " + fileName_) +
                              " is damaged");
}

uint32_t TkitFileVersionInfo::Fixed(size_t offset) const
{
    const size_t at = fixed_ + offset;
    // The low half comes first in the block, then the high half.
    return static_cast<uint32_t>(Read16(block_, at)) | (static_cast<uint32_t>(Read16(block_, at + 2)) << 16);
}

void TkitFileVersionInfo::InitFileFlags()
{
    // A flag counts only if the mask declares its bit valid: flags 0x03 with mask 0x01 give
    // fvfDebug alone.
    const uint32_t flags = Fixed(kFileFlags) & Fixed(kFileFlagsMask);
    for (const FlagBit& f : kFlagBits)
        if (flags & f.Bit)
            fileFlags_.insert(f.Flag);
}

void TkitFileVersionInfo::ExtractLanguageIds()
{
    bool neutralSeen = false;
    // A missing table is not an error; the default key below then stands alone.
    if (std::optional<Value> table = Query(kTranslationPath)) {
        // Bytes at the end that do not fill an entry are ignored.
        for (size_t i = 0; i + kTranslationEntrySize <= table->Length; i += kTranslationEntrySize) {
            const uint16_t language = Read16(block_, table->Offset + i);
            const uint16_t codePage = Read16(block_, table->Offset + i + 2);
            // Neutral entries are not listed one by one; however many there are, they add a single
            // default key after the loop.
            if (language == 0) {
                neutralSeen = true;
                continue;
            }
            char key[16];
            // Builds the name of the language's string table: language 0x0409 with code page
            // 0x04E4 gives "040904E4".
            std::snprintf(key, sizeof key, "%.4X%.4X", language, codePage);
            // A number kept in the list's object slot, not a pointer to follow or free: the
            // language in the low 16 bits and the code page above it, here 0x04E40409.
            // GetLanguageNames takes the low half back out.
            const uintptr_t entry = language | (static_cast<uintptr_t>(codePage) << 16);
            languages_.AddObject(key, reinterpret_cast<void*>(entry));
        }
    }
    // Leaves at least one entry in the list, so GetUserKey has a key to look under even in a block
    // that names no language.
    if (languages_.Count() == 0 || neutralSeen)
        languages_.Add(CkitDefaultLanguageKey);
}

std::optional<TkitFileVersionInfo::Value> TkitFileVersionInfo::Query(std::string_view path) const
{
    // The root is parsed anew on each call and must fit the whole block.
    std::optional<Node> node = ParseNode(block_, 0, block_.size());
    if (!node)
        return std::nullopt;
    size_t at = 0;
    while (at < path.size() && node) {
        size_t slash = path.find('\\', at);
        std::string_view part = path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
        at = slash == std::string_view::npos ? path.size() : slash + 1;
        // Empty parts are skipped, so the leading backslash does not count as a level. A part that
        // is not found empties node and ends the loop.
        if (!part.empty())
            node = FindChild(block_, *node, part);
    }
    if (!node)
        return std::nullopt;
    return Value{node->ValueOffset, node->ValueLength, node->IsText};
}

std::string TkitFileVersionInfo::GetBinFileVersion() const
{
    const uint32_t ms = Fixed(kFileVersionMS), ls = Fixed(kFileVersionLS);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", ms >> 16, ms & 0xFFFFu, ls >> 16, ls & 0xFFFFu);
    return buf;
}

std::string TkitFileVersionInfo::GetBinProductVersion() const
{
    const uint32_t ms = Fixed(kProductVersionMS), ls = Fixed(kProductVersionLS);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", ms >> 16, ms & 0xFFFFu, ls >> 16, ls & 0xFFFFu);
    return buf;
}

uint32_t TkitFileVersionInfo::GetFileOS() const { return Fixed(kFileOS); }
uint32_t TkitFileVersionInfo::GetFileType() const { return Fixed(kFileType); }
uint32_t TkitFileVersionInfo::GetFileSubType() const { return Fixed(kFileSubtype); }

std::string TkitFileVersionInfo::GetLanguageNames(int index) const
{
    const auto entry = reinterpret_cast<uintptr_t>(languages_.GetObject(index));
    return kitLanguageName(static_cast<uint16_t>(entry & 0xFFFFu));
}

void TkitFileVersionInfo::SetLanguageIndex(int value)
{
    // Checked here because GetUserKey uses languageIndex_ without a test of its own.
    if (value < 0 || value >= GetLanguageCount())
        throw EkitFileVersionInfo(std::string(Kitvclconsts::SkitFileVersionInfo_WrongLngIndex.Text));
    languageIndex_ = value;
}

std::string TkitFileVersionInfo::GetVersionKeyValue(int index) const
{
    // Indexes count from 1, hence the subtraction below; others give an empty string instead of an
    // exception.
    if (index < 1 || index > CkitVersionKeyCount)
        return {};
    return GetUserKey(CkitVersionKeys[index - 1]);
}

std::string TkitFileVersionInfo::GetUserKey(const std::string& key) const
{
    // A key holding '\' would walk elsewhere in the block.
    if (key.empty() || key.find('\\') != std::string::npos)
        return {};
    // For example \StringFileInfo\040904E4\CompanyName, under the language chosen by
    // SetLanguageIndex.
    const std::string path = std::string(kStringFileInfoPath) + languages_.Get(languageIndex_) + "\\" + key;
    std::optional<Value> v = Query(path);
    // A caller cannot tell a missing key from an empty value, as both give an empty string.
    if (!v)
        return {};
    if (v->IsText)
        return TextAt(block_, v->Offset, v->Offset + v->Length);
    // A binary value reads as text up to its first zero byte.
    std::string bytes = block_.substr(v->Offset, v->Length);
    // With no zero byte, find returns npos and the whole value is kept.
    return bytes.substr(0, bytes.find('\0'));
}

}  // namespace kitClasses
