/*
 * Turns stored memo text into what a window control or a printed page shows, and window text back
 * into memo data. WinReadMemo loads the whole memo and wraps it to a width, and WinWriteMemo puts
 * soft returns in before it takes blocks in the file. SendMemo rebuilds the memo's lines, has
 * FormatMemoLines refill them between the margins last set by Set_MemoWidth_To, and writes them to
 * the text output. The overloads without a TMemoFile work on the one that SelectedMemoFile gives.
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

namespace {

// A buffer's Size is 16 bits as well, so the text has at most 65534 characters and a line cannot
// grow to this width.
constexpr uint16_t NoWidth = 65535;         // WinReadMemo's width 0

}  // namespace

// ---- Window text ---------------------------------------------------------------------------------

namespace {

// A memo's text as a window control shows it (see WinReadMemo); at most capacity characters.
std::string WindowTextOf(std::string_view memo, std::size_t width, std::size_t capacity)
{
    std::string out;
    std::size_t lineStart = 0;        // where the current line of out begins
    std::vector<std::size_t> source;  // the position in memo of each character of that line
    std::size_t dropped = 0;          // soft returns dropped in that line
    std::size_t i = 0;
    // The three line records must be reset together: source is indexed by the offset from
    // lineStart, and a stale entry would send the wrap below to the wrong place in memo.
    auto endLine = [&] {
        out += "\r\n";
        lineStart = out.size();
        source.clear();
        dropped = 0;
    };
    while (i < memo.size() && out.size() < capacity) {
        const char c = memo[i];
        // CR, LF and the pair CR LF each count as one line end and come out as CR LF.
        if (c == CR || c == LF) {
            ++i;
            if (c == CR && i < memo.size() && memo[i] == LF)
                ++i;
            endLine();
            continue;
        }
        if (c == SoftReturn) {
            ++i;
            const bool withLF = i < memo.size() && memo[i] == LF;
            // A soft return that comes before the line is full was set for another width, so it is
            // dropped and the text flows on. Those already dropped count towards the width here.
            if (out.size() - lineStart + dropped < width) {
                i += withLF ? 1 : 0;
                ++dropped;
            } else {
                // Kept, it is a character of the line like any other (source stays in step).
                out += c;
                source.push_back(i - 1);
                if (withLF) {
                    ++i;
                    endLine();
                }
            }
            continue;
        }
        out += c;
        source.push_back(i++);
        if (out.size() - lineStart >= width) {
            std::size_t space = out.find_last_of(' ');
            // Wraps at the last space of this line; one from an earlier line does not count. With
            // width 10, "hello world foo" fills up as "hello worl", the space is at 5, so the line
            // is cut to "hello" and i goes back to 6, the start of "world". Without a space the
            // line is cut at the width.
            if (space != std::string::npos && space >= lineStart && space - lineStart < source.size()) {
                i = source[space - lineStart] + 1;  // the words after the space go to the next line
                out.resize(space);
            }
            endLine();
            while (i < memo.size() && memo[i] == ' ')
                ++i;
        }
    }
    // The loop tests the capacity only between steps, so a closing CR LF may run past it.
    if (out.size() > capacity)
        out.resize(capacity);
    return out;
}

// A window control's text as memo data (see WinWriteMemo).
std::string MemoTextOfWindow(std::string_view text, std::size_t width)
{
    // With width 5, "abcdefg" becomes "abcde", a soft return with LF, and "fg", while "abcde"
    // alone gets none. A width of 0 puts in no soft returns.
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    std::size_t column = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i++];
        if (c == CR || c == LF) {
            if (c == CR && i < text.size() && text[i] == LF)
                ++i;
            out += "\r\n";
            column = 0;
            continue;
        }
        // A soft return only where the line goes on: none before a line end or the text's end.
        if (width > 0 && column == width) {
            out += SoftReturn;
            out += LF;
            column = 0;
        }
        out += c;
        ++column;
    }
    return out;
}

}  // namespace

// The buffer is zeroed before the checks, so a failed read leaves it an empty string. Block 0
// means there is no memo and counts as success.
bool WinReadMemo(TMemoFile& M, int32_t Block, char* Buffer, uint16_t Size, uint16_t Width)
{
    ChunksRead = 0;
    if (Buffer && Size > 0)
        std::memset(Buffer, 0, Size);
    if (Block == 0)
        return true;
    // Tested ahead of the range check, so that this value gets its own message.
    if (Block == Tzdbflow::BadMemoReference) {
        MemoError(M, ecMemoAddress, MemoFaultContext(M, Block, "the memo field holds no block number", "WinReadMemo"));
        return false;
    }
    if (Block < 0 || BlockOffset(M, Block) >= FileSize(M) - 1) {
        MemoError(M, ecMemoAddress, std::to_string(Block) + " " + MemoFileName(M) + " Record # " + RecordText(M) +
                                        " of " + M.Table.FileName.str() + " [WinReadMemo]");
        return false;
    }
    std::string data, fault;
    int32_t pieces = 0;
    if (int rc = ReadMemoData(M, Block, data, pieces, fault); rc != 0) {
        MemoError(M, rc, rc == ecMemoAddress ? MemoFaultContext(M, Block, fault, "WinReadMemo") : MemoFileName(M));
        return false;
    }
    ChunksRead = pieces;
    // If the mark is not found, find gives the largest size_t and min keeps the full size.
    data.resize(std::min(data.size(), data.find(static_cast<char>(Dbase3EndMark))));
    // Without a buffer the call still tells whether the memo can be read, and sets ChunksRead.
    if (!Buffer || Size == 0)
        return true;
    // One byte is held back, so the zero from the memset above stays as the terminator.
    std::string text = WindowTextOf(data, Width == 0 ? NoWidth : Width, std::size_t{Size} - 1);
    std::memcpy(Buffer, text.data(), text.size());
    return true;
}

// Clears the buffer itself, because with no selected file the other overload is not reached.
bool WinReadMemo(int32_t Block, char* Buffer, uint16_t Size, uint16_t Width)
{
    if (Buffer && Size > 0)
        std::memset(Buffer, 0, Size);
    TMemoFile* m = SelectedMemoFile("WinReadMemo");
    return m && WinReadMemo(*m, Block, Buffer, Size, Width);
}

// Returns the result of FinishMemoWrite, or 0 when nothing was written. The text ends at its first
// zero byte, and empty text takes no block.
int32_t WinWriteMemo(TMemoFile& M, std::string_view Text, uint8_t Width)
{
    DBFError = 0;
    Text = Text.substr(0, Text.find('\0'));
    if (Text.empty())
        return 0;
    // The whole memo is made first, so that exactly its blocks are taken.
    std::string data = MemoTextOfWindow(Text, Width);
    // The limit leaves room for the header, because header and text together must fit in
    // MaxLength.
    if (data.size() > MaxLength - BlockHeaderSize) {
        MemoError(M, ecMemoWrite, MemoFileName(M) + " [WinWriteMemo]");
        return 0;
    }
    if (!RoomFor(M, static_cast<int64_t>(data.size()) + 1, ecDiskFull, MemoFileName(M)))
        return 0;
    int64_t offset = PlaceNewMemo(M, static_cast<int64_t>(data.size() + BlockHeaderSize), "WinWriteMemo()",
                                  " [WinWriteMemo]");
    if (offset == 0)
        return 0;
    // A dBASE III memo stays text even with a 0x1A in it (window text has no other form).
    return FinishMemoWrite(M, offset, data, false, " [WinWriteMemo]");
}

int32_t WinWriteMemo(const char* Text, uint8_t Width)
{
    TMemoFile* m = SelectedMemoFile("WinWriteMemo");
    // Text is tested before the string_view is made, since building one from a null pointer is
    // undefined.
    return m && Text ? WinWriteMemo(*m, std::string_view(Text), Width) : 0;
}

// ---- Printing ------------------------------------------------------------------------------------

void Set_MemoWidth_To(uint8_t Left, uint8_t Right)
{
    // Margins in the wrong order are ignored and the earlier pair stays. Equal margins are
    // accepted; FormatMemoLines then uses a width of 1.
    if (Left > Right)
        return;
    MemoLeftMargin = Left;
    MemoRightMargin = Right;
}

// Works in place on its own copy of the lines, filling short ones from below and breaking long
// ones. The size is read anew in each round, since lines are both erased and inserted on the way.
std::vector<std::string> FormatMemoLines(std::vector<std::string> Lines, uint8_t Left, uint8_t Right)
{
    // A width of 0 could never place a character.
    const std::size_t width = std::max<std::size_t>(1, Right > Left ? Right - Left : 0);
    for (std::size_t i = 0; i < Lines.size(); ++i) {
        Lines[i] = Strings::TrimRight(Lines[i]);
        // Fill the line with the words of the lines below, up to an empty line.
        while (!Lines[i].empty() && Lines[i].size() < width && i + 1 < Lines.size()) {
            std::string next = Strings::Trim(Lines[i + 1]);
            if (next.empty())
                break;
            // One column goes to the space that joins the two lines. With width 20, "The quick"
            // leaves 10; of "brown fox jumps" the last space at or before 10 is at 9, so "brown
            // fox" moves up and "jumps" stays below.
            const std::size_t room = width - Lines[i].size() - 1;
            std::size_t take = next.size() <= room ? next.size() : next.rfind(' ', room);
            if (take == std::string::npos || take == 0)
                break;
            Lines[i] += ' ';
            Lines[i] += Strings::TrimRight(next.substr(0, take));
            std::string rest = Strings::TrimLeft(next.substr(take));
            // The line below is used up, so it is removed and the next one is tried.
            if (rest.empty()) {
                Lines.erase(Lines.begin() + static_cast<std::ptrdiff_t>(i + 1));
                continue;
            }
            Lines[i + 1] = rest;
            break;
        }
        // Break a long line at the last run of spaces within the width.
        if (Lines[i].size() > width) {
            const std::string& line = Lines[i];
            // A space right at index width still counts, as the head is then exactly width
            // characters long. Without a usable space the line is cut at the width.
            std::size_t cut = line.rfind(' ', width);
            std::string head, tail;
            if (cut == std::string::npos || cut < 1) {
                head = line.substr(0, width);
                tail = line.substr(width);
            } else {
                std::size_t after = line.find_first_not_of(' ', cut);
                head = line.substr(0, cut);
                tail = after == std::string::npos ? std::string() : line.substr(after);
            }
            Lines[i] = Strings::TrimRight(head);
            // The tail becomes the next line, so the following round fills or breaks it in its
            // turn.
            Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(i + 1), Strings::TrimRight(tail));
        }
    }
    // The margin is added after the layout and does not use up width: 5 and 65 give lines of up to
    // 60 characters behind 5 spaces.
    if (Left > 0)
        for (std::string& line : Lines)
            line.insert(0, Left, ' ');
    return Lines;
}

void SendMemo(int32_t Block)
{
    if (Block <= 0)
        return;
    TMemoFile* m = SelectedMemoFile("SendMemo");
    if (!m)
        return;
    std::string data, fault;
    int32_t pieces = 0;
    if (int rc = ReadMemoData(*m, Block, data, pieces, fault); rc != 0) {
        if (rc == ecMemoAddress)
            MemoError(*m, ecMemoAddress, MemoFaultContext(*m, Block, fault, "SendMemo"));
        else
            MemoError(*m, rc, MemoFileName(*m));
        return;
    }
    data.resize(std::min(data.size(), data.find(TextEnd)));
    // Every line of the memo, however many: lines cut by the reader's width are joined again.
    std::vector<std::string> lines;
    TMemoLineReader reader(data, MaxLineLimit);
    std::string line;
    bool joinNext = false;
    for (TLineEnd end; (end = reader.Next(line)) != TLineEnd::Finished;) {
        // joinNext is set only after a line has been stored, so lines.back() exists here.
        if (joinNext)
            lines.back() += line;
        else
            lines.push_back(line);
        joinNext = end == TLineEnd::Width;
    }
    TextFiles::TTextFile& out = TextFiles::Output();
    for (const std::string& text : FormatMemoLines(std::move(lines), MemoLeftMargin, MemoRightMargin))
        if (int rc = out.WriteLn(text); rc != 0)
            throw Exceptions::EInOutError("Cannot write memo " + std::to_string(Block) + " of " + MemoFileName(*m) +
                                              ": " + FileModel::ResultText(rc) + " (" + std::to_string(rc) + ")",
                                          rc);
}

void PrintMemo(int32_t Block)
{
    // The switch object lives until the function is left, which includes leaving it by the
    // exception SendMemo may throw.
    Tzcommon::TSwitchRestorer<bool> printing(Print_On, true);
    SendMemo(Block);
}

}  // namespace Memo
