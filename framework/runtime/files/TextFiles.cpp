/*
 * Buffers text between callers and a device, where a device is four routines stored in the
 * variable itself; a disk file and the process's standard output are the two supplied here. An
 * operation checks Mode, moves bytes through Buffer, and calls the device only when the buffer
 * runs out or fills up, at open and close, and at the end of each read or write. BufPos and BufEnd
 * are shared with the device routines: on input they bound the unread bytes, on output BufPos
 * counts the bytes waiting. Results pass through Finish, which records them and, in exception
 * mode, throws.
 */
#include "framework/runtime/files/TextFiles.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "framework/runtime/core/Exceptions.h"

namespace TextFiles {

using namespace FileModel;

namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';
constexpr int64_t kAppendScan = 128;  // how far from the end Append looks for a 0x1A

int DiskOpen(TTextFile& t)
{
    t.Buffer.resize(kDiskBufferSize);
    switch (t.Mode) {
    case TTextMode::Input:
        return t.DiskFile.Open(t.Name, fmReadShared);
    case TTextMode::Output:
        return t.DiskFile.Create(t.Name, fmReadWriteExclusive);
    case TTextMode::InOut: {
        if (int r = t.DiskFile.Open(t.Name, fmReadWriteExclusive))
            return r;
        int64_t size = 0;
        if (int r = t.DiskFile.Size(size))
            return r;
        // Text written by older programs may end in 0x1A: new text goes over it.
        int64_t start = std::max<int64_t>(0, size - kAppendScan);
        // For a file of 1000 bytes, start is 872 and the tail holds 128 bytes; a 0x1A found at
        // index 100 cuts the file to 972 bytes, and writing goes on from there.
        std::string tail(static_cast<std::size_t>(size - start), '\0');
        int64_t got = 0;
        if (int r = t.DiskFile.Seek(start); r == ioOk && !tail.empty())
            r = t.DiskFile.BlockRead(tail.data(), static_cast<int64_t>(tail.size()), &got);
        std::size_t z = tail.find(kCtrlZ);
        int64_t end = size;
        if (z != std::string::npos && static_cast<int64_t>(z) < got) {
            end = start + static_cast<int64_t>(z);
            if (int r = t.DiskFile.SetSize(end))
                return r;
        }
        // CheckOutput, DiskInOut and the drain in Close recognise only Output, so the mode must
        // change before the first write.
        t.Mode = TTextMode::Output;
        return t.DiskFile.Seek(end);
    }
    default:
        return ioInvalidParameter;
    }
}

int DiskInOut(TTextFile& t)
{
    if (t.Mode == TTextMode::Input) {
        int64_t got = 0;
        int r = t.DiskFile.BlockRead(t.Buffer.data(), static_cast<int64_t>(t.Buffer.size()), &got);
        t.BufPos = 0;
        // A failed read leaves no bytes to consume, and a read of 0 bytes is how the end of the
        // file reaches Fill.
        t.BufEnd = r == ioOk ? static_cast<std::size_t>(got) : 0;
        return r;
    }
    int r = t.DiskFile.BlockWrite(t.Buffer.data(), static_cast<int64_t>(t.BufPos));
    t.BufPos = 0;
    return r;
}

int DiskFlush(TTextFile&) { return ioOk; }  // a disk file keeps its buffer until it is full

int DiskClose(TTextFile& t) { return t.DiskFile.Close(); }

constexpr int kStandardOutput = 1;

int StandardOutOpen(TTextFile& t)
{
    t.Buffer.resize(kDefaultBufferSize);
    return t.Mode == TTextMode::Input ? ioNotOpenForInput : ioOk;
}

// Serves as both InOutFunc and FlushFunc, so it may be called with nothing waiting and then
// returns ioOk. BufPos is cleared before writing: after an error the unwritten bytes are dropped,
// not sent again by Close.
int StandardOutWrite(TTextFile& t)
{
    const char* p = t.Buffer.data();
    std::size_t left = t.BufPos;
    t.BufPos = 0;
    while (left > 0) {
        // The system may take only part: if 60 of 100 bytes go out, p advances by 60 and the loop
        // sends the remaining 40.
        ssize_t n = ::write(kStandardOutput, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return ioWriteError;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return ioOk;
}

int StandardOutClose(TTextFile&) { return ioOk; }

}  // namespace

TTextFile& Output()
{
    static TTextFile output;
    // The binding runs once, on the first call, so a program that has bound the variable elsewhere
    // keeps its choice on later calls.
    static const bool bound = [] {
        AssignStandardOutput(output);
        return true;
    }();
    (void)bound;
    return output;
}

void AssignStandardOutput(TTextFile& t)
{
    if (t.Mode != TTextMode::Closed)
        (void)t.Close();
    t.Name.clear();
    t.OpenFunc = StandardOutOpen;
    t.InOutFunc = StandardOutWrite;
    t.FlushFunc = StandardOutWrite;  // what is written reaches the terminal at once
    t.CloseFunc = StandardOutClose;
    (void)t.Rewrite();
}

TTextFile::~TTextFile()
{
    if (Mode != TTextMode::Closed) {
        // In exception mode Close can throw, and an exception leaving a destructor would terminate
        // the program.
        try {
            (void)Close();
        } catch (...) {
            // A destructor reports nothing; callers who care close explicitly.
        }
    }
}

int TTextFile::Finish(int code, const char* operation)
{
    // Stored before the throw, so IOResult still tells the code after the exception is caught.
    lastResult_ = code;
    if (code != ioOk && errorMode_ == TErrorMode::RaiseException) {
        std::string what = Name.empty() ? std::string("text file") : Name;
        throw Exceptions::EInOutError(std::string("Cannot ") + operation + " " + what + ": " + ResultText(code) + " (" +
                                          std::to_string(code) + ")",
                                      code);
    }
    return code;
}

void TTextFile::AssignFile(const std::string& path)
{
    // The old device must be closed through its own CloseFunc, before the routines are replaced
    // below.
    if (Mode != TTextMode::Closed)
        (void)Close();
    Name = path;
    OpenFunc = DiskOpen;
    InOutFunc = DiskInOut;
    FlushFunc = DiskFlush;
    CloseFunc = DiskClose;
}

int TTextFile::Open(TTextMode mode, const char* operation)
{
    if (Mode != TTextMode::Closed)
        (void)Close();
    if (!OpenFunc)
        return Finish(ioFileNotAssigned, operation);
    // Set before the call because device routines choose what to do by Mode.
    Mode = mode;
    BufPos = BufEnd = 0;
    int r = OpenFunc(*this);
    if (r != ioOk)
        Mode = TTextMode::Closed;
    // Whatever the open routine left in the positions is discarded, so the first read starts with
    // a refill.
    BufPos = BufEnd = 0;
    return Finish(r, operation);
}

int TTextFile::Reset() { return Open(TTextMode::Input, "read"); }
int TTextFile::Rewrite() { return Open(TTextMode::Output, "write"); }
int TTextFile::Append() { return Open(TTextMode::InOut, "append to"); }

int TTextFile::Drain()
{
    if (BufPos == 0 || !InOutFunc)
        return ioOk;
    return InOutFunc(*this);
}

int TTextFile::Close()
{
    if (Mode == TTextMode::Closed)
        return Finish(ioFileNotOpen, "close");
    // Only in Output does BufPos count unwritten bytes; for input it is a read position, and there
    // is nothing to hand over.
    int r = Mode == TTextMode::Output ? Drain() : ioOk;
    // Runs even when the drain failed, so the device is still released; the drain's error is the
    // one reported.
    int c = CloseFunc ? CloseFunc(*this) : ioOk;
    Mode = TTextMode::Closed;
    BufPos = BufEnd = 0;
    return Finish(r != ioOk ? r : c, "close");
}

int TTextFile::CheckInput()
{
    if (Mode == TTextMode::Closed)
        return ioFileNotOpen;
    return Mode == TTextMode::Input ? ioOk : ioNotOpenForInput;
}

int TTextFile::CheckOutput()
{
    if (Mode == TTextMode::Closed)
        return ioFileNotOpen;
    return Mode == TTextMode::Output ? ioOk : ioNotOpenForOutput;
}

int TTextFile::Fill()
{
    if (BufPos < BufEnd)
        return ioOk;
    BufPos = BufEnd = 0;
    int r = InOutFunc ? InOutFunc(*this) : ioOk;
    if (r != ioOk)
        BufPos = BufEnd = 0;
    // Keeps later reads inside Buffer if a device reports more bytes than it holds.
    BufEnd = std::min(BufEnd, Buffer.size());
    return r;
}

bool TTextFile::Eof()
{
    if (int r = CheckInput(); r != ioOk) {
        Finish(r, "read");
        return true;
    }
    if (int r = Fill(); r != ioOk) {
        Finish(r, "read");
        return true;
    }
    lastResult_ = ioOk;
    // The 0x1A is not consumed, so repeated calls keep answering true.
    return BufPos >= BufEnd || Buffer[BufPos] == kCtrlZ;
}

int TTextFile::Read(char& c)
{
    c = kCtrlZ;
    if (int r = CheckInput(); r != ioOk)
        return Finish(r, "read");
    if (int r = Fill(); r != ioOk)
        return Finish(r, "read");
    if (BufPos < BufEnd && Buffer[BufPos] != kCtrlZ)
        c = Buffer[BufPos++];
    int r = FlushFunc ? FlushFunc(*this) : ioOk;
    return Finish(r, "read");
}

int TTextFile::ReadLn(std::string& line)
{
    line.clear();
    if (int r = CheckInput(); r != ioOk)
        return Finish(r, "read");
    // A line may span buffers: with 4096 bytes per refill, a line of 5000 characters is appended
    // as 4096 and then 904.
    for (;;) {
        if (int r = Fill(); r != ioOk)
            return Finish(r, "read");
        if (BufPos >= BufEnd)
            break;
        const char* begin = Buffer.data() + BufPos;
        const char* end = Buffer.data() + BufEnd;
        const char* stop = std::find_if(begin, end, [](char ch) { return ch == kCR || ch == kLF || ch == kCtrlZ; });
        line.append(begin, stop);
        BufPos += static_cast<std::size_t>(stop - begin);
        if (stop == end)
            continue;
        if (*stop == kCtrlZ)
            break;
        // Skip the line end: CR LF, CR or LF (the LF of a pair may lie in the next buffer).
        ++BufPos;
        // Only a CR looks for a partner, so CR LF LF gives one line end and then an empty line.
        // The test of stop comes before Fill, which may overwrite the buffer it points into.
        if (*stop == kCR) {
            if (int r = Fill(); r != ioOk)
                return Finish(r, "read");
            if (BufPos < BufEnd && Buffer[BufPos] == kLF)
                ++BufPos;
        }
        break;
    }
    int r = FlushFunc ? FlushFunc(*this) : ioOk;
    return Finish(r, "read");
}

int TTextFile::Write(std::string_view text)
{
    if (int r = CheckOutput(); r != ioOk)
        return Finish(r, "write");
    while (!text.empty()) {
        // A buffer filled exactly stays until more text comes. With 4000 of 4096 bytes used, a
        // text of 200 puts in 96, drains, then stores the other 104.
        if (BufPos >= Buffer.size()) {
            if (int r = Drain(); r != ioOk)
                return Finish(r, "write");
            // This also ends the loop when Buffer has size zero, where Drain has nothing to hand
            // over.
            if (BufPos >= Buffer.size())  // a device that took nothing
                return Finish(ioWriteError, "write");
        }
        std::size_t n = std::min(text.size(), Buffer.size() - BufPos);
        std::copy_n(text.data(), n, Buffer.data() + BufPos);
        BufPos += n;
        text.remove_prefix(n);
    }
    int r = FlushFunc ? FlushFunc(*this) : ioOk;
    return Finish(r, "write");
}

int TTextFile::WriteLn(std::string_view text)
{
    // Joined first so that FlushFunc runs once, after the line end, and not between the text and
    // its CR LF.
    std::string line(text);
    line += kCR;
    line += kLF;
    return Write(line);
}

int TTextFile::Flush()
{
    if (int r = CheckOutput(); r != ioOk)
        return Finish(r, "write");
    // Goes through Drain because a disk file's FlushFunc does nothing.
    return Finish(Drain(), "write");
}

}  // namespace TextFiles
