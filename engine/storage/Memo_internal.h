// The memo unit's helpers that its source files share (Memo*.cpp).  Not part of the unit's
// interface: nothing outside engine/storage/Memo*.cpp includes this header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/Memo.h"

namespace Memo {

using FileModel::TFile;
using Tzcommon::DBFError;
using Tzcommon::TTzStreamMode;
using namespace Layout;

// ---- Memo.cpp ----
// The cap of a block number handed out (memo fields hold signed 32-bit numbers).
constexpr int64_t MaxBlock = 0x7FFFFFFF;

constexpr int32_t WantedToEnd = 0x7FFFFFFF;   // AllocateMemoBlocks: a memo of unknown size
constexpr int32_t NoUnit = 0x7FFFFFFF - ChunkSize;
constexpr uint32_t BytesPerKb = 1024;
uint32_t GetLE32(const uint8_t* p);
void PutLE32(uint8_t* p, uint32_t v);
void PutBE32(uint8_t* p, uint32_t v);
bool IsDbase4(const TMemoFile& m);
bool IsFox(const TMemoFile& m);
bool IsDbase3(const TMemoFile& m);
int ReadAt(TMemoFile& m, int64_t pos, void* buf, std::size_t count, std::size_t& moved);
int WriteExact(TMemoFile& m, int64_t pos, const void* buf, std::size_t count);
int64_t FileSize(TMemoFile& m);
int64_t BlockOffset(const TMemoFile& m, int64_t block);
// The first block that can hold a memo: blocks before it overlap the file header.
int64_t FirstDataBlock(const TMemoFile& m);
std::string RecordText(const TMemoFile& m);

// ---- The memo at a block, as found -----------------------------------------------------------
struct TFoundMemo {
    bool HeaderLayout = false;   // 8-byte header (dBASE IV mark or FPT)
    int64_t Start = 0;           // offset of the block
    int64_t Length = -1;         // data bytes, -1 for dBASE III text
    uint32_t FoxType = FoxTypeText;  // an FPT memo's kind (text, picture, object)
    std::string Fault;           // why no memo of the file stands there (FindMemo's 1003)
};

// The block a memo field's reference names: a positive reference its block; a negative one,
// only in a dBASE III file, the binary memo (8-byte header, so headerMemo) at its absolute
// value.  False, why set, for every other reference: text that is no number
// (Tzdbflow::BadMemoReference), or a negative number outside a dBASE III file, names no memo
// of the file, and reading or reusing the block it seems to name would give another record's
// memo.  REQUIRES: reference is not 0.
bool ReferencedBlock(const TMemoFile& m, int32_t reference, int64_t& block, bool& headerMemo, std::string& why);
// The block of an old memo that a rewrite may reuse or free (ReferencedBlock), 0 for none: a
// reference that names no memo of the file gives no blocks to reuse.
int32_t ReusableBlock(const TMemoFile& m, int32_t reference);
// The context of a memo that cannot be read: the memo file, the record and its table, the
// reference and why, and the operation.
std::string MemoFaultContext(const TMemoFile& m, int32_t reference, const std::string& why, const char* operation);

// Reads the first bytes of memo block and decides its layout.  0, or an error code (1003, with
// found.Fault saying why: a block in the file's header or past its end, a corrupt length or
// one running past the file's end; else the runtime's) with nothing recorded.
int FindMemo(TMemoFile& m, int64_t block, bool forceHeader, TFoundMemo& found);
// FindMemo of the block a reference names (ReferencedBlock), a refused reference as 1003.
int FindReferencedMemo(TMemoFile& m, int32_t reference, TFoundMemo& found);
// Reads a found memo's data, deciphered; 0, the runtime's result, or 1003 with f.Fault set for
// text that is not there whole (see Memo.cpp).
int ReadFound(TMemoFile& m, TFoundMemo& f, std::string& data);
std::vector<uint8_t> MemoImage(const TMemoFile& m, std::string_view data, bool headerLayout,
                               uint32_t foxType = FoxTypeText);
int64_t PlacedOffset(const TMemoFile& m, int64_t pos);
int64_t BlocksFor(const TMemoFile& m, int64_t total);
void ResetBlob(BlobDescriptor_Rec& b, bool withCipherBuffer);
int32_t FinishMemoWrite(TMemoFile& M, int64_t offset, std::string_view data, bool binary, const std::string& context);
// Where a new memo of Total stored bytes (its header included; below 0: not known) goes: the
// header locked, the end of the file, or in a dBASE IV file a free run of the chain that
// fits.  Never the blocks of the memo a rewrite replaces, which the record on the disk names
// until its own write is done (a torn or lost write there would lose the memo it holds).  The
// byte offset, 0 on failure (recorded, the lock released).
int64_t PlaceNewMemo(TMemoFile& M, int64_t Total, const std::string& LockContext, const std::string& Context);
// The blocks of Old (a dBASE IV memo a rewrite replaces) become dead space until a pack: they
// are counted, never reused or put in the free chain, since a record on the disk may name
// them until its own write is done.  Nothing for other formats or Old 0.
void GiveUpOldMemo(TMemoFile& M, int32_t Old);

// ---- Memo_Text.cpp ----
constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char SoftReturn = static_cast<char>(TailSoft);
constexpr char TextEnd = 3;                 // ends a memo's text for the line reader
constexpr std::size_t MaxLineLimit = 254;

// How a line of a memo ended.
enum class TLineEnd { Width, Hard, Soft, Finished, Last };

// Cuts memo text into lines of at most Limit characters (one more when a line is cut after a
// space that is its last character).  CR and 0x8D end lines (an LF after either goes with it);
// a line that reaches the limit is cut after its last space, or after Limit characters.
class TMemoLineReader {
public:
    TMemoLineReader(std::string_view text, std::size_t limit) : text_(text), limit_(limit) {}

    // The next line (its text ends at its first zero byte) and how it ended; Finished when the
    // text has ended and no line was read.
    TLineEnd Next(std::string& line)
    {
        line.clear();
        TLineEnd end = TLineEnd::Last;
        for (;;) {
            if (pos_ >= text_.size()) {
                if (line.empty())
                    return TLineEnd::Finished;
                break;
            }
            char c = text_[pos_++];
            if (c == CR || c == SoftReturn) {
                if (pos_ < text_.size() && text_[pos_] == LF)
                    ++pos_;
                end = c == CR ? TLineEnd::Hard : TLineEnd::Soft;
                break;
            }
            line += c;
            if (line.size() == limit_ + 1) {
                std::size_t space = line.rfind(' ');
                if (space != std::string::npos) {
                    pos_ -= line.size() - (space + 1);  // the words after the space start the next line
                    line.resize(space + 1);
                    if (line.size() == limit_ + 1 && pos_ < text_.size() && text_[pos_] == ' ')
                        ++pos_;
                } else {
                    --pos_;
                    line.resize(limit_);
                }
                end = TLineEnd::Width;
                break;
            }
        }
        if (std::size_t zero = line.find('\0'); zero != std::string::npos)
            line.resize(zero);
        // A line cut by the width that turns out to end the memo is its last line.
        if (end == TLineEnd::Width && pos_ >= text_.size())
            end = TLineEnd::Last;
        return end;
    }

private:
    std::string_view text_;
    std::size_t limit_;
    std::size_t pos_ = 0;
};

int ReadMemoData(TMemoFile& m, int32_t block, std::string& data, int32_t& pieces, std::string& fault);
void MakeLineTails();
uint8_t LineTail(int32_t n);
void SetLineTail(int32_t n, uint8_t tail);
const std::optional<std::string>* LineAt(int32_t n);
bool LineExists(int32_t n);
bool RoomFor(TMemoFile& m, int64_t bytes, uint16_t code, const std::string& context);

}  // namespace Memo
