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

// ---- The text-file adapter ---------------------------------------------------------------------

namespace {

// What AssignMemo keeps in the text variable.
struct TMemoTextBinding {
    int32_t* Block = nullptr;   // the caller's block number
    uint8_t Area = 0;           // the work area of the memo
    int32_t BlockBefore = 0;    // the caller's number at the open, given back when a write fails
    bool AfterCR = false;       // the last character handed over was a CR (its LF may follow)
    bool SoftBefore = false;    // the last character handed over was a 0x8D
    bool Overflow = false;      // a line beyond MaxLines was written: the memo is not stored
};

TMemoTextBinding* BindingOf(TextFiles::TTextFile& t) { return std::any_cast<TMemoTextBinding>(&t.UserData); }

// Ends the line being written: stored with its line end, the next line opened.  101 beyond
// MaxLines.
int EndWrittenLine(TMemoTextBinding& b, uint8_t tail)
{
    if (MemoTextIndex > MaxLines) {
        b.Overflow = true;
        return FileModel::ioWriteError;
    }
    StoreLine(MemoTextLine, MemoTextIndex);
    SetLineTail(MemoTextIndex, tail);
    Highestline = MemoTextIndex;
    ++MemoTextIndex;
    MemoTextLine.clear();
    return 0;
}

int MemoTextOpen(TextFiles::TTextFile& t)
{
    TMemoTextBinding* b = BindingOf(t);
    if (!b || !b->Block)
        return TextFiles::ioFileNotAssigned;
    Tzcommon::TSwitchRestorer<uint8_t> selection(Tzcommon::Selected, b->Area);
    TMemoFile* m = MemoFileOfArea(b->Area);
    if (!m)
        return FileModel::ioFileNotOpen;
    t.Buffer.assign(AdapterBufferSize, '\0');
    b->AfterCR = b->SoftBefore = b->Overflow = false;
    b->BlockBefore = *b->Block;
    MemoTextLine.clear();
    switch (t.Mode) {
    case TextFiles::TTextMode::Input:
        if (!GetMemo(*m, *b->Block, 0))
            return FileModel::ioReadError;
        MemoTextIndex = 1;
        break;
    case TextFiles::TTextMode::Output:
        ClearLines(true);
        AllocLineBuffer();
        *b->Block = 0;
        MemoTextIndex = 1;
        Highestline = 0;
        break;
    case TextFiles::TTextMode::InOut:
        t.Mode = TextFiles::TTextMode::Output;
        if (!GetMemo(*m, *b->Block, 0))
            return FileModel::ioReadError;
        MemoTextIndex = Highestline + 1;
        if (Highestline == 1 && (!LineExists(1) || (*Linebuffer)[1]->empty()))
            MemoTextIndex = 1;
        break;
    default:
        return TextFiles::ioFileNotAssigned;
    }
    MakeLineTails();
    return 0;
}

int MemoTextInOut(TextFiles::TTextFile& t)
{
    TMemoTextBinding* b = BindingOf(t);
    if (!b)
        return TextFiles::ioFileNotAssigned;
    Tzcommon::TSwitchRestorer<uint8_t> selection(Tzcommon::Selected, b->Area);
    if (!Linebuffer)
        return TextFiles::ioNotOpenForInput;
    if (t.Mode == TextFiles::TTextMode::Input) {
        t.BufPos = t.BufEnd = 0;
        if (MemoTextIndex > Highestline || !LineExists(1))
            return 0;  // the end of the text
        const std::optional<std::string>* line = LineAt(MemoTextIndex);
        std::string out = line && line->has_value() ? **line : std::string();
        // Lines with a soft return and lines cut by the width join the next one, as typed.
        if (LineTail(MemoTextIndex) == TailHard)
            out += "\r\n";
        ++MemoTextIndex;
        if (t.Buffer.size() < out.size())
            t.Buffer.resize(out.size());
        std::copy(out.begin(), out.end(), t.Buffer.begin());
        t.BufEnd = out.size();
        return 0;
    }
    std::string_view s(t.Buffer.data(), t.BufPos);
    t.BufPos = 0;
    if (s.empty())
        return 0;
    if (b->Overflow || MemoTextIndex > MaxLines) {
        b->Overflow = true;
        return FileModel::ioWriteError;
    }
    // The open line grows as long as the text runs without a line end: a long line stays one.
    // A soft return (0x8D, with its LF) joins the lines; CR, CR LF and LF end one.
    for (char c : s) {
        const bool afterCR = b->AfterCR, afterSoft = b->SoftBefore;
        b->AfterCR = c == CR;
        b->SoftBefore = c == SoftReturn;
        if (c == SoftReturn || (c == LF && (afterCR || afterSoft)))
            continue;
        if (c == CR || c == LF) {
            if (int rc = EndWrittenLine(*b, afterSoft ? TailSoft : TailHard); rc != 0)
                return rc;
        } else {
            MemoTextLine += c;
        }
    }
    if (!MemoTextLine.empty())
        Highestline = MemoTextIndex;
    return 0;
}

int MemoTextFlush(TextFiles::TTextFile& t)
{
    // Input keeps its buffer: a character-wise reader must not lose the rest of the line.
    return t.Mode == TextFiles::TTextMode::Output ? MemoTextInOut(t) : 0;
}

int MemoTextClose(TextFiles::TTextFile& t)
{
    TMemoTextBinding* b = BindingOf(t);
    if (!b)
        return TextFiles::ioFileNotAssigned;
    Tzcommon::TSwitchRestorer<uint8_t> selection(Tzcommon::Selected, b->Area);
    int result = 0;
    if (t.Mode == TextFiles::TTextMode::Output) {
        TMemoFile* m = MemoFileOfArea(b->Area);
        int32_t block = 0;
        bool failed = b->Overflow || !m;
        if (!failed) {
            block = SaveMemoLines(*m, *b->Block);
            failed = block == 0 && DBFError != 0;
        }
        if (failed) {
            result = FileModel::ioWriteError;
            *b->Block = b->BlockBefore;
        } else {
            *b->Block = block;
        }
    }
    ClearLines(true);
    if (result == 0 && Tzdbflow::FlushEnabled)
        if (TMemoFile* m = MemoFileOfArea(b->Area))
            FlushMemofile(*m);
    MemoLineTails.reset();
    MemoTextLine.clear();
    t.Buffer.clear();
    return result;
}

}  // namespace

void AssignMemo(TextFiles::TTextFile& T, int32_t& Block)
{
    if (T.Mode != TextFiles::TTextMode::Closed)
        (void)T.Close();
    T.OpenFunc = T.InOutFunc = T.FlushFunc = T.CloseFunc = nullptr;
    T.UserData.reset();
    T.Name.clear();
    if (!SelectedMemoFile("AssignMemo"))
        return;
    T.Buffer.clear();
    T.OpenFunc = MemoTextOpen;
    T.InOutFunc = MemoTextInOut;
    T.FlushFunc = MemoTextFlush;
    T.CloseFunc = MemoTextClose;
    TMemoTextBinding binding;
    binding.Block = &Block;
    binding.Area = Tzcommon::Selected;
    T.UserData = binding;
}

}  // namespace Memo
