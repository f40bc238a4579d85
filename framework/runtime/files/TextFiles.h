// Text-file variables: line-oriented reading and writing through a buffer and four routines
// (open, in/out, flush, close) that a device supplies.  AssignFile installs the routines of
// a disk file (through the file model); other units install their own to present something
// else as a text file (a memo, for instance).
//
// How the routines are called, which device routines rely on:
// - Reset, Rewrite and Append set Mode to Input, Output or InOut, empty the buffer and call
//   OpenFunc (an InOut open is expected to leave Mode at Output).
// - Input: when the buffer is used up, InOutFunc refills Buffer[0, BufEnd) and sets BufPos
//   to 0; BufEnd 0 means the end of the text.  A 0x1A byte also ends the text.
// - Output: when the buffer is full, InOutFunc takes Buffer[0, BufPos) and sets BufPos to 0.
// - FlushFunc runs at the end of every Read, ReadLn, Write and WriteLn.
// - Close hands what is left in an output buffer to InOutFunc, then calls CloseFunc.
// A routine returns 0 or an input/output result, which the operation returns (or throws as
// Exceptions::EInOutError in the exception mode).  One thread at a time per variable.
//
// Decisions: docs/framework.md, section "The runtime's files, code pages, numbers and dates".
#pragma once

#include <any>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/runtime/files/FileModel.h"

namespace TextFiles {

enum class TTextMode { Closed, Input, Output, InOut };

// Results of text operations beyond those of the file model.
constexpr int ioFileNotAssigned = 102;
constexpr int ioNotOpenForInput = 104;
constexpr int ioNotOpenForOutput = 105;

constexpr std::size_t kDefaultBufferSize = 128;
constexpr std::size_t kDiskBufferSize = 4096;
constexpr char kCtrlZ = 0x1A;  // end of a text file

class TTextFile {
public:
    using TRoutine = std::function<int(TTextFile&)>;

    TTextFile() = default;
    ~TTextFile();
    TTextFile(const TTextFile&) = delete;
    TTextFile& operator=(const TTextFile&) = delete;

    // Binds the variable to a disk file (closing what it had open): input opens shared for
    // reading, output creates or empties the file exclusively, append opens it exclusively
    // and writes after its last byte (or over a 0x1A near its end).
    void AssignFile(const std::string& path);

    void SetErrorMode(FileModel::TErrorMode mode) { errorMode_ = mode; }
    // The result of the last operation.
    int IOResult() const { return lastResult_; }

    [[nodiscard]] int Reset();
    [[nodiscard]] int Rewrite();
    [[nodiscard]] int Append();
    // 103 when not open.
    [[nodiscard]] int Close();

    // Reads up to the next line end (CR LF, CR or LF, which is skipped) or the end of text.
    [[nodiscard]] int ReadLn(std::string& line);
    // Reads one character; at the end of the text the result is 0 and c is kCtrlZ.
    [[nodiscard]] int Read(char& c);
    // True at the end of the text (or when refilling the buffer failed; IOResult tells).
    bool Eof();

    [[nodiscard]] int Write(std::string_view text);
    [[nodiscard]] int WriteLn(std::string_view text = {});
    // Hands the output buffer to InOutFunc now.
    [[nodiscard]] int Flush();

    // The device's routines and state, for device implementations.
    TRoutine OpenFunc, InOutFunc, FlushFunc, CloseFunc;
    TTextMode Mode = TTextMode::Closed;
    std::vector<char> Buffer = std::vector<char>(kDefaultBufferSize);
    std::size_t BufPos = 0;
    std::size_t BufEnd = 0;
    std::any UserData;
    std::string Name;
    FileModel::TFile DiskFile;  // the disk device's file

private:
    int Finish(int code, const char* operation);
    int Open(TTextMode mode, const char* operation);
    int Fill();  // refills an empty input buffer; 0 or a result
    int Drain();  // hands a non-empty output buffer over
    int CheckInput();
    int CheckOutput();

    int lastResult_ = 0;
    FileModel::TErrorMode errorMode_ = FileModel::TErrorMode::ReturnResult;
};

// The process's standard output as a text variable, open for output from the start and written
// to descriptor 1 at the end of every write.  A program may bind it elsewhere (AssignFile and
// Rewrite), as tests do to capture what is written; AssignStandardOutput binds it back.
TTextFile& Output();
// Binds t to descriptor 1 and opens it for output.
void AssignStandardOutput(TTextFile& t);

}  // namespace TextFiles
