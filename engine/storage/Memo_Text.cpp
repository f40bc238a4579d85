/*
 * Holds the text of one memo as numbered lines in memory between reading it from the memo file and
 * storing it again. GetMemo fetches a block's text, cuts it with TMemoLineReader and fills
 * Linebuffer and MemoLineTails, two arrays indexed by the same line number, counted from 1.
 * SaveMemoLines joins those lines with the still open MemoTextLine and passes the text to
 * ReplaceMemo. The state is global, so loading another memo replaces the lines held.
 */
#include "engine/storage/Memo.h"
#include "engine/storage/Memo_internal.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "framework/runtime/text/CodePages.h"
#include "framework/runtime/text/DateTimes.h"
#include "framework/runtime/core/Exceptions.h"
#include "engine/storage/Tzutils.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/runtime/text/Strings.h"

namespace Memo {

using FileModel::TFile;
using Tzcommon::DBFError;
using Tzcommon::TTzStreamMode;
using namespace Layout;

// ---- Memo text -------------------------------------------------------------------------------

std::unique_ptr<TLineArray> Linebuffer;
std::unique_ptr<std::vector<uint8_t>> MemoLineTails;
uint16_t MaxLines = DefaultMaxLines;
// GetMemo leaves this at 1 for an empty memo as well as for a single line; LineExists(1) tells the
// two apart.
int32_t Highestline = 1;
bool Txtin = false;
bool MemoIn = false;
bool Wrap = false;
bool Print_On = false;
uint8_t MemoLeftMargin = DefaultLeftMargin;
uint8_t MemoRightMargin = DefaultRightMargin;
int32_t MemoTextIndex = 1;
// The line being written that has no end yet. SaveMemoLines adds it after the full lines, without
// CR LF.
std::string MemoTextLine;

namespace {

constexpr std::size_t NoWrapLineLimit = 253;  // characters per line with Wrap off

std::size_t LineLimit()
{
    std::size_t width = Wrap ? std::size_t{Tzcommon::MemoWordWrapWidth} + 1 : NoWrapLineLimit + 1;
    std::size_t limit = width - 1;
    // A wrap width of 0 gives limit 0, which falls back to MaxLineLimit, as does a width above it.
    return limit >= 1 && limit <= MaxLineLimit ? limit : MaxLineLimit;
}

uint8_t TailOf(TLineEnd end)
{
    switch (end) {
    case TLineEnd::Hard: return TailHard;
    case TLineEnd::Soft: return TailSoft;
    case TLineEnd::Width: return TailWrapped;
    default: return TailNone;
    }
}

// Pieces a memo of this many bytes (its header included) spans, as the dead-block count counts.
int32_t PiecesOf(const TMemoFile& m, int64_t bytes)
{
    int64_t piece = m.Table.Decrypt ? int64_t{ChunkSize} : int64_t{m.BlockSize};
    // Rounds up: with a piece of 512 bytes, 513 bytes give (513 + 511) / 512 = 2. Zero bytes still
    // count as one piece.
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(1, (bytes + piece - 1) / piece), MaxBlock));
}

}  // namespace

// Reads memo Block as text for the line readers: deciphered, dBASE III text up to its 0x1A.
// 0, or an error code with nothing recorded (1003 for a block that holds no memo of the file).
int ReadMemoData(TMemoFile& m, int32_t block, std::string& data, int32_t& pieces, std::string& fault)
{
    data.clear();
    pieces = 0;
    TFoundMemo found;
    int rc = FindReferencedMemo(m, block, found);
    if (rc == 0)
        rc = ReadFound(m, found, data);
    if (rc != 0) {
        data.clear();
        fault = found.Fault;
        return rc;
    }
    // Counts what stands on the disk beside the data: the block header, or the one end mark byte
    // of dBASE III text.
    int64_t stored = found.HeaderLayout ? static_cast<int64_t>(BlockHeaderSize + data.size()) : static_cast<int64_t>(data.size() + 1);
    pieces = PiecesOf(m, stored);
    return 0;
}

void MakeLineTails()
{
    // Slot 0 stays unused so that line numbers index directly. Tails that exist already are kept.
    if (!MemoLineTails)
        MemoLineTails = std::make_unique<std::vector<uint8_t>>(std::size_t{MaxLines} + 1, TailNone);
}

uint8_t LineTail(int32_t n)
{
    if (!MemoLineTails || n < 1 || static_cast<std::size_t>(n) >= MemoLineTails->size())
        return TailNone;
    return (*MemoLineTails)[static_cast<std::size_t>(n)];
}

void SetLineTail(int32_t n, uint8_t tail)
{
    MakeLineTails();
    if (n >= 1 && static_cast<std::size_t>(n) < MemoLineTails->size())
        (*MemoLineTails)[static_cast<std::size_t>(n)] = tail;
}

// Null means that n has no slot; a slot with an empty optional is a line not held. The pointer
// lasts until Linebuffer is replaced or released.
const std::optional<std::string>* LineAt(int32_t n)
{
    if (!Linebuffer || n < 1 || static_cast<std::size_t>(n) >= Linebuffer->size())
        return nullptr;
    return &(*Linebuffer)[static_cast<std::size_t>(n)];
}

bool LineExists(int32_t n)
{
    const std::optional<std::string>* line = LineAt(n);
    return line && line->has_value();
}

// Free space of the memo file's drive is checked before a memo of `bytes` is written.
bool RoomFor(TMemoFile& m, int64_t bytes, uint16_t code, const std::string& context)
{
    // The division drops the remainder, which the strict comparison makes up for: 1500 bytes give
    // 1, so at least 2 KB must be free.
    if (Tzutils::DiskFreeKbUNC(m.MemoName.view()) > bytes / static_cast<int64_t>(BytesPerKb))
        return true;
    MemoError(m, code, context);
    return false;
}

void StoreLine(std::string_view Text, int32_t N)
{
    if (N < 1 || N > MaxLines)
        return;
    if (!Linebuffer)
        AllocLineBuffer();
    // MaxLines can change after the buffer was allocated, so the real size is checked as well.
    if (static_cast<std::size_t>(N) < Linebuffer->size())
        (*Linebuffer)[static_cast<std::size_t>(N)] = std::string(Text);
}

void FreeLine(int32_t N)
{
    if (Linebuffer && N >= 1 && static_cast<std::size_t>(N) < Linebuffer->size())
        (*Linebuffer)[static_cast<std::size_t>(N)].reset();
}

void ClearLines(bool Also)
{
    if (Linebuffer)
        for (auto& line : *Linebuffer)
            line.reset();
    Highestline = 1;
    if (Also) {
        Linebuffer.reset();
        Txtin = MemoIn = false;
    }
}

void AllocLineBuffer()
{
    Linebuffer = std::make_unique<TLineArray>(std::size_t{MaxLines} + 1);
    Txtin = MemoIn = true;
}

bool GetMemo(TMemoFile& M, int32_t Block, uint8_t MaxRead)
{
    if (!Linebuffer)
        AllocLineBuffer();
    ClearLines(false);
    ChunksRead = 0;
    MakeLineTails();
    // Tails left from the memo read before would make SaveMemoLines join the wrong lines.
    std::fill(MemoLineTails->begin(), MemoLineTails->end(), TailNone);
    if (Block == 0)
        return true;
    std::string data, fault;
    int32_t pieces = 0;
    if (int rc = ReadMemoData(M, Block, data, pieces, fault); rc != 0) {
        if (rc == ecMemoAddress)
            MemoError(M, ecMemoAddress, MemoFaultContext(M, Block, fault, "GetMemo"));
        else
            MemoError(M, rc, MemoFileName(M));
        return false;
    }
    ChunksRead = pieces;
    // Without a TextEnd, find gives npos and min keeps the whole text.
    data.resize(std::min(data.size(), data.find(TextEnd)));
    TMemoLineReader reader(data, LineLimit());
    std::string line;
    bool complete = true;
    for (int32_t index = 1;;) {
        TLineEnd end = reader.Next(line);
        // Highestline runs one ahead of the lines stored: with MaxRead 2 it is 3 after two lines,
        // and the loop stops. The step back after the loop makes it 2 again.
        if (end == TLineEnd::Finished || (MaxRead > 0 && Highestline > MaxRead))
            break;
        if (index > MaxLines) {
            // Held lines are written back as the whole memo: dropping the rest would lose it.
            complete = false;
            break;
        }
        SetLineTail(index, TailOf(end));
        StoreLine(line, index);
        ++index;
        ++Highestline;
    }
    if (Highestline > 1)
        --Highestline;
    if (!complete) {
        MemoError(M, ecMemoTooManyLines,
                  MemoFileName(M) + " Record # " + RecordText(M) + ": the memo has more than " + std::to_string(MaxLines) +
                      " lines [GetMemo]");
        return false;
    }
    return true;
}

bool GetMemo(int32_t Block, uint8_t MaxRead)
{
    TMemoFile* m = SelectedMemoFile("GetMemo");
    return m && GetMemo(*m, Block, MaxRead);
}

int32_t SaveMemoLines(TMemoFile& M, int32_t OldBlock)
{
    // Cleared first because 0 is also the result for an empty text; MemoTextClose reads DBFError
    // to tell that from a failure.
    DBFError = 0;
    const bool openLine = !MemoTextLine.empty();
    // The text-file writer counts the open line in Highestline, so it is taken off here and added
    // from MemoTextLine below.
    const int32_t full = Highestline - (openLine ? 1 : 0);
    std::string data;
    if (LineExists(1)) {
        for (int32_t n = 1; n <= full; ++n) {
            if (const std::optional<std::string>* line = LineAt(n); line && line->has_value())
                data += **line;
            // Every full line ends with CR LF (soft returns become hard), except where the reader
            // cut a longer line: that line goes on in the next one.
            if (LineTail(n) != TailWrapped)
                data += "\r\n";
        }
    }
    data += MemoTextLine;
    MemoLineTails.reset();
    // An empty text is not written at all: the result 0 means no memo.
    if (data.empty())
        return 0;
    int64_t size = static_cast<int64_t>(data.size()) + (IsDbase3(M) ? 1 : 0);
    if (!RoomFor(M, size, ecDiskFull, MemoFileName(M)))
        return 0;
    return ReplaceMemo(M, OldBlock, data);
}

int32_t SaveMemoLines(int32_t OldBlock)
{
    TMemoFile* m = SelectedMemoFile("SaveMemoLines");
    return m ? SaveMemoLines(*m, OldBlock) : 0;
}

}  // namespace Memo
