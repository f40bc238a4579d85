// Memo files: the second file beside a table that holds the texts and byte strings of its memo
// fields.  Three formats: dBASE III ("DBT", 512-byte blocks, text ended by 0x1A), dBASE IV
// ("DBT", blocks of the header's size, each memo behind an 8-byte mark and length, a chain of
// free runs) and the FoxPro-style "FPT" (big-endian header and lengths).  A table record holds
// in each memo field the number of its memo's first block; a negative number names a memo kept
// in the dBASE IV layout inside a dBASE III file (a binary memo).
//
// Memo text: a memo read into the line buffer and written back from it, a text-file adapter
// that reads and writes a memo line by line, window text (CR LF lines, soft returns for long
// lines) and formatted output between margins.  Packing writes a new memo file with only the
// memos the records name and puts it in the old file's place before the records learn the new
// numbers.
//
// A TMemoFile is one open memo file, tied to the open table (Tzdbflow::dbfRecord) that owns it:
// the table gives the memo type (its version byte, read afresh), its cipher callbacks, whether
// it is shared and the record number for messages.  Each work area with a memo file holds one
// (Dbf4::WorkAreaType::MemoArea); the work-area layer reaches the unit through MemoRoutines
// (registered by Initialization), the dataset layer through SelectedMemoFile and the routines
// here, which take the memo file explicitly.  Writers take a one-byte lock in the memo file's header while
// the file grows (shared tables with MultiUser on), and every write ends by setting the
// header's next free block from the file size, so other programs place their memos after ours.
// A memo is as durable as the record that names it: the open memo file is the table's
// ReferencedFile, which the table forces to the disk before it writes a record, in every flush
// setting; and a rewrite never writes over the memo it replaces (the record on the disk names
// that one until its own write is done), whose blocks stay dead space until a pack.  A memo that
// is not there whole (text cut short, a block that never received its memo) is refused, never
// served empty or cut.
//
// Failures go to the engine error word through MemoError (which first releases the header
// lock); a routine returns 0 or false when it failed.  A few reads of whole headers raise
// Exceptions::EInOutError.  Runs on the user-interface thread; not re-entrant.
//
// Sources, one idea each: Memo.cpp (byte order and transfers, TMemoFile, open and close, the
// header, lock and free chain, whole memos, the selected work area), Memo_Blobs (blob streams),
// Memo_Text (the line buffer), Memo_TextFile (the text-file adapter), Memo_Format (window text
// and printing between margins), Memo_Pack (packing); Memo_internal.h holds the helpers they
// share.
//
// Decisions: docs/engine.md, section "Memo files".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/Dbf4.h"
#include "engine/storage/Tzcommon.h"
#include "engine/storage/Tzdbflow.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/files/TextFiles.h"

namespace Memo {

// ---- The byte layout of memo files ---------------------------------------------------------
namespace Layout {
constexpr std::size_t BlockHeaderSize = 8;       // mark and length before a dBASE IV / FPT memo
constexpr uint32_t MaxLength = 0x7FFFFFFF;        // lengths of 2^31 or more are corrupt

// dBASE III: next free block (LE) at 0, text memos ended by one 0x1A.
constexpr uint16_t Dbase3BlockSize = 512;
constexpr int64_t Dbase3NewFileSize = 513;
constexpr uint8_t Dbase3EndMark = 0x1A;

// dBASE IV (little-endian).
constexpr std::size_t OffNextFree = 0;
constexpr std::size_t OffRunLength = 4;          // of a free run; 0 in the header
constexpr std::size_t Dbase4OffName = 8;
constexpr std::size_t Dbase4NameSize = 8;
constexpr std::size_t Dbase4OffVersion = 18;
constexpr uint16_t Dbase4Version = 0x0102;
constexpr std::size_t Dbase4OffBlockSize = 20;
constexpr std::size_t Dbase4HeaderSize = 24;
constexpr std::size_t OffDeadBlocks = 32;        // written only where it lies in block 0
constexpr std::size_t DeadBlocksEnd = 36;
constexpr uint8_t BlockMark[4] = {0xFF, 0xFF, 0x08, 0x00};
constexpr std::size_t OffMemoLength = 4;         // total length, the 8 header bytes included

// FPT (big-endian).
constexpr std::size_t FoxOffBlockSize = 6;
constexpr std::size_t FoxHeaderSize = 512;
constexpr uint32_t FoxTypeText = 1;
// A memo of bytes (FoxPro's picture kind): what holds a zero byte is written so, since a text
// memo holding one is damage (a block of it zeroed or never written).
constexpr uint32_t FoxTypeBinary = 0;
constexpr uint16_t FoxNewBlockSize = 64;

// The header lock: one byte of the memo file, apart from the table's lock ranges.
constexpr int64_t HeaderLockOffset = 10;
constexpr int64_t HeaderLockLength = 1;

// Largest block size a new file may have.
constexpr uint16_t MaxBlockSize = 16384;
// The unit of ciphered memo data.
constexpr uint16_t ChunkSize = 512;
}  // namespace Layout

// Memo types: the table version bytes of tables with memo.
constexpr uint8_t MemoDbase3 = Tzdbflow::VersionDbase3Memo;   // 0x83
constexpr uint8_t MemoDbase4 = Tzdbflow::VersionDbase4Memo;   // 0x8B
constexpr uint8_t MemoLevel7 = Tzdbflow::VersionLevel7Memo;   // 0x8C, the dBASE IV layout
constexpr uint8_t MemoFox = Tzdbflow::VersionFoxMemo;         // 0xF5

// Error codes of the unit (texts in Tzcommon).
constexpr uint16_t ecMemoAddress = 1003;      // a block outside the file, or a corrupt length
constexpr uint16_t ecDiskFull = 1004;
constexpr uint16_t ecMemoWrite = 1005;
constexpr uint16_t ecMemoOpen = 1007;
constexpr uint16_t ecMemoLock = 1017;
constexpr uint16_t ecPackDiskSpace = 1012;
constexpr uint16_t ecMemoUnlock = 1018;
constexpr uint16_t ecNoMemo = 1019;
constexpr uint16_t ecWriteFault = 29;
constexpr uint16_t ecReadFault = 30;

// The header lock is tried this many times, this far apart, before 1017 is reported.
constexpr int HeaderLockAttempts = 11;
constexpr uint32_t HeaderLockPauseMs = 50;

// ---- Globals -------------------------------------------------------------------------------
extern uint16_t MemoChunkSize;   // 512 at start-up
// Pieces read by the latest whole-memo read for editing; the next memo write adds them once
// to the dead-block count of a dBASE IV file and resets it.
extern int32_t ChunksRead;

// ---- Blob streams --------------------------------------------------------------------------
struct BlobDescriptor_Rec {
    bool Active = false;
    Tzcommon::TTzStreamMode Mode = Tzcommon::TTzStreamMode::smNone;
    int32_t Length = -1;          // data bytes (text: up to its end mark); -1 a write of no size announced
    int64_t DataStart = 0;        // file offset of the first data byte
    int32_t HeaderLength = 0;     // 8 with a memo header, 0 for dBASE III text
    int32_t Position = 0;         // 0 = the first data byte
    int32_t Block = 0;            // without sign
    int32_t OemMode = 0;          // 0 none, -1 decide from the first piece, 1 convert
    std::unique_ptr<uint8_t[]> CipherBuffer;  // one unit, while the table has cipher callbacks
    int32_t UnitStart = 0;        // offset of the held unit from the memo's first block
    uint16_t Pending = 0;         // bytes of the held unit not yet written
    int32_t UnitLength = 0;       // bytes of the held unit that hold data (from its start)
    int32_t Furthest = 0;         // the furthest byte written (the memo's length at the close)
    bool HeldZero = false;        // a zero byte was written: a FoxPro memo of bytes, not text
};
using PBlobDescriptor_Rec = BlobDescriptor_Rec*;

// ---- One open memo file (the work area's memo area) -----------------------------------------
class TMemoFile {
public:
    explicit TMemoFile(Tzdbflow::dbfRecord& table) : Table(table) {}
    ~TMemoFile();
    TMemoFile(const TMemoFile&) = delete;
    TMemoFile& operator=(const TMemoFile&) = delete;

    Tzdbflow::dbfRecord& Table;             // the table whose memo file this is
    FileModel::TFile MemoFile;
    Tzcommon::tzPathStr MemoName;           // as opened
    uint8_t MemoType = 0;
    uint16_t BlockSize = 0;
    bool HeaderLocked = false;
    BlobDescriptor_Rec Blob;
};

// ---- Memo types and defaults ---------------------------------------------------------------

// True for 0x83, 0x8B, 0x8C and 0xF5.
bool IsMemoType(uint8_t T);
// The memo type of an open table: its version byte read from the file now, or
// DefaultTZMemoType when that byte is no memo type.
uint8_t MemoTypeOfTable(Tzdbflow::dbfRecord& Table);
// Makes T the default memo type (block size 64 for 0xF5, else 512); other bytes are ignored.
void SetNewMemoType(uint8_t T);
// SetNewMemoType, returning the previous default type.
uint8_t SetDefaultMemoType(uint8_t T);
// Default block size of new files: Size x 512 up to 32, at most 16384; 0 and a dBASE III default
// leave it as it is.
void SetMemoBlockSize(uint16_t Size);
// Creates an empty memo file of the default type and block size.
void CreateMemofile(const Tzcommon::tzPathStr& Name);

// ---- Opening and closing -------------------------------------------------------------------

// Opens the memo file of Table (Name: the table's name without extension).  nullptr, with the
// error recorded, when it cannot be opened or its header is unusable.
std::unique_ptr<TMemoFile> OpenMemofile(Tzdbflow::dbfRecord& Table, const std::string& Name);
// Closes and frees the memo file; nothing when Memo is empty.
void CloseMemofile(std::unique_ptr<TMemoFile>& Memo);
// Closes the memo file, creates it anew with the default type and block size and opens it.
void RecreateMemofile(std::unique_ptr<TMemoFile>& Memo, const Tzcommon::tzPathStr& Name);

// ---- The header, its lock and the dBASE IV free chain --------------------------------------

// Records the error after releasing the header lock.
void MemoError(TMemoFile& M, int Code, const std::string& Context);
std::string MemoFileName(const TMemoFile& M);
bool LockMemoHeader(TMemoFile& M);
bool UnlockMemoHeader(TMemoFile& M);
// Locks the header, pads the file to whole blocks and positions it at the end; returns that
// offset, 0 on failure.
int64_t LockMemoPadAndSeekEOF(TMemoFile& M, const std::string& Context);
// Sets the next free block from the file size, adds ChunksRead (once) to the dead-block count
// and releases the header lock.  Ends every memo write.
void UpdateMemoHeader(TMemoFile& M);
bool MainHeaderWrite(TMemoFile& M, uint32_t Block);
// Reads the 8 header bytes of memo Block; returns the blocks it occupies within the file (0 for
// a block outside the file or a header that is no dBASE IV mark with a sound length).
int32_t ReadGroupHeader(TMemoFile& M, int32_t Block, uint8_t (&Header)[Layout::BlockHeaderSize]);
bool WriteGroupHeader(TMemoFile& M, int32_t Block, int32_t Length, uint32_t FoxType = Layout::FoxTypeText);
// dBASE IV only: gives Length bytes from Block back to the free chain.  The engine's own
// rewrites and removals do not: a record on the disk may still name those blocks until its
// own write is done, so they stay dead space until a pack (GiveUpOldMemo).
void FreeMemoBlocks(TMemoFile& M, int32_t Block, int64_t Length);
// dBASE IV only: a place for Wanted blocks (a free run of the chain, else the end of the file);
// 0 on failure and for other types.
int32_t AllocateMemoBlocks(TMemoFile& M, int32_t Wanted, const std::string& Context);
void AddDeadBlocks(TMemoFile& M, int32_t Blocks);
// Forces the file to the disk when Tzdbflow::FlushEnabled is on (a failure is the error word).
// In every setting the table forces it before writing a record (Tzdbflow::FlushReferencedFile),
// so no record reaches the disk ahead of a memo it names.
void FlushMemofile(TMemoFile& M);
// The fraction of the file's blocks still in use, in [0, 1].
double ActiveMemos(TMemoFile& M);

// ---- Whole memos ---------------------------------------------------------------------------

// Appends Text without its trailing characters of code 32 or below; the block number (negative
// for a text holding byte 0 or 0x1A in a dBASE III file), 0 when empty or on failure.
int32_t AddMemo(TMemoFile& M, std::string_view Text);
// Writes Data as the new content of memo OldBlock (0: none); dBASE IV reuses its blocks or a
// free run, the other formats append.  Returns the block number to store (negative for a binary
// memo in a dBASE III file), 0 for empty data or on failure.
int32_t ReplaceMemo(TMemoFile& M, int32_t OldBlock, std::string_view Data);
// Reads memo Block (sign ignored), deciphered: a header memo's data bytes, or dBASE III text up
// to its 0x1A.  Block 0 gives true and nothing.  False (error 1003 or the I/O result) when the
// block lies outside the file or its length is corrupt.
bool ReadMemo(TMemoFile& M, int32_t Block, std::string& Data);
// Copies memo Block of Source into Target (appended, or at the same block with InPlace); the
// new block number, negated for a binary memo in a dBASE III target; 0 for Block 0 or failure.
int32_t CopyMemo(TMemoFile& Source, int32_t Block, TMemoFile& Target, bool InPlace = false);

// ---- Blob streams (the memo file's one stream) ---------------------------------------------

// Opens the stream on memo Block for reading, or on a new memo for writing (Size bytes when
// above 0; a dBASE IV file may reuse Block's blocks).  The block number, negated for a dBASE III
// table; 0 on failure.  A writing stream holds the header lock until it is closed.
int32_t CreateBlobDescriptor(TMemoFile& M, int32_t Block, Tzcommon::TTzStreamMode Mode, int32_t Size);
int32_t CreateBlobDescriptorOem(TMemoFile& M, bool Oem, int32_t Block, Tzcommon::TTzStreamMode Mode);
// Closes the stream; a written memo gets its header (its length is the furthest byte written)
// and the file header its next free block.
void DestroyBlobDescriptor(TMemoFile& M);
Tzcommon::TTzStreamMode GetBlobDescriptorMode(const TMemoFile& M);
int32_t ReadBlobStream(TMemoFile& M, void* Buffer, int32_t Bytes);
int32_t WriteBlobStream(TMemoFile& M, void* Buffer, int32_t Bytes);
// Origin 0 from the start, 1 from the position, 2 from the end of the data; the new position.
int32_t SeekBlobStream(TMemoFile& M, int32_t Offset, uint16_t Origin);
int32_t ReadBlob(TMemoFile& M, int32_t Block, void* Buffer, uint16_t Bytes);
int32_t ReadBlobNext(TMemoFile& M, void* Buffer, uint16_t Bytes);
// Bytes > 0: writes them as a new memo (reusing Block's blocks in dBASE IV) and returns its
// block number; Bytes 0: removes memo Block (dBASE IV frees its blocks) and returns 0.
int32_t WriteBlobLow(TMemoFile& M, int32_t Block, const void* Buffer, uint16_t Bytes);
int32_t WriteBlob(TMemoFile& M, const void* Buffer, uint16_t Bytes);

// ---- The selected work area -----------------------------------------------------------------

// The memo file of a work area (1 to 35), nullptr when it has none.
TMemoFile* MemoFileOfArea(uint8_t Area);
// The selected area's memo file; nullptr after recording 215 (no table, context " [Name]") or
// 1019 (no memo file: the table's name, " No Memo Field [Name]").
TMemoFile* SelectedMemoFile(std::string_view Name);
// The memo type of the selected table (DefaultTZMemoType, with 215 recorded, when none is open)
// and of a work area's table.
uint8_t GetMemoType();
uint8_t MemoTypeOfArea(uint8_t Area);
// Copies memo Block of SourceArea's memo file into the selected area's; the new block number,
// 0 when either has no memo file or nothing was copied.
int32_t CopyMemoFrom(uint8_t SourceArea, int32_t Block);
// ActiveMemos of the selected area's memo file; 1.0 when it has none.
double ActiveMemos();
// The lines of memo Block of a memo file: text up to a byte 3, split at CR, CR LF, LF and the
// soft return 0x8D (with its LF); line ends dropped.  False when the memo cannot be read.
bool MemoLinesOf(TMemoFile& M, int32_t Block, std::vector<std::string>& Lines);

// ---- Memo text: the line buffer -------------------------------------------------------------
// One memo at a time is held as lines (line n from 1) for the text-file adapter, GetMemo and
// SaveMemoLines.  Not re-entrant: only one adapter may be open at a time.

// Line ends recorded in MemoLineTails.
constexpr uint8_t TailNone = 0;       // the last line of the memo
constexpr uint8_t TailHard = 13;      // CR or CR LF
constexpr uint8_t TailSoft = 0x8D;    // 0x8D or 0x8D LF
constexpr uint8_t TailWrapped = 1;    // broken by the line width: the text goes on in the next line
constexpr uint16_t DefaultMaxLines = 1024;
constexpr uint8_t DefaultLeftMargin = 0;
constexpr uint8_t DefaultRightMargin = 80;
// Bytes the adapter hands over per call while a memo is written.
constexpr std::size_t AdapterBufferSize = 255;
// The engine's error for a memo of more lines than the line buffer holds.
constexpr uint16_t ecMemoTooManyLines = 266;

using TLineArray = std::vector<std::optional<std::string>>;  // none: a missing line
extern std::unique_ptr<TLineArray> Linebuffer;             // MaxLines + 1 entries; entry 0 unused
extern std::unique_ptr<std::vector<uint8_t>> MemoLineTails;  // the line end of each line
extern uint16_t MaxLines;
extern int32_t Highestline;     // the lines held (1 also for none: line 1 is then missing)
extern bool Txtin;              // the array behind Linebuffer exists
extern bool MemoIn;
extern bool Wrap;               // GetMemo breaks lines at Tzcommon::MemoWordWrapWidth
extern bool Print_On;           // set by PrintMemo around SendMemo
extern uint8_t MemoLeftMargin;  // SendMemo's margins
extern uint8_t MemoRightMargin;
extern int32_t MemoTextIndex;   // the adapter: the line being read or built
extern std::string MemoTextLine;  // the adapter: the open, unfinished line being written

// Stores Text as line N (nothing when N is outside 1..MaxLines); creates the array when missing.
void StoreLine(std::string_view Text, int32_t N);
void FreeLine(int32_t N);
// Frees lines 1 to MaxLines and sets Highestline to 1; with Also the array goes too.
void ClearLines(bool Also);
void AllocLineBuffer();
// Reads memo Block into the line buffer: lines of at most 253 characters (78 with Wrap on, broken
// after a space), MaxRead 0 for every line, else at most MaxRead.  Block 0 gives true and no line.
// False with the error recorded when the memo cannot be read or holds more than MaxLines lines
// (the first MaxLines are then held).
bool GetMemo(TMemoFile& M, int32_t Block, uint8_t MaxRead);
bool GetMemo(int32_t Block, uint8_t MaxRead);
// Writes the line buffer (and the adapter's open line) as a memo: each line with CR LF, except
// those broken by the width, the open line as it is.  OldBlock's blocks may be reused (dBASE IV).
// The block number, 0 for an empty text or on failure.
int32_t SaveMemoLines(TMemoFile& M, int32_t OldBlock);
int32_t SaveMemoLines(int32_t OldBlock);
// Binds T to a memo of the selected work area: Reset reads memo Block line by line, Rewrite
// writes a new memo (Block is 0 until Close stores the new number in it), Append adds lines to
// memo Block.  Results: 100 when the memo cannot be read (or has more than MaxLines lines), 101
// for a line beyond MaxLines or a memo that cannot be written (Block then keeps the number it had
// before the open), 102 for an unknown mode, 104 without a line buffer.
// REQUIRES: Block outlives every use of T until it is closed.
void AssignMemo(TextFiles::TTextFile& T, int32_t& Block);
// Memo Block as a zero-terminated text of at most Size - 1 characters for a window control: line
// ends CR LF, soft returns dropped, lines broken at Width characters (0: not broken).  Block 0
// gives true and an empty text.  False with the error recorded when the memo cannot be read.
bool WinReadMemo(TMemoFile& M, int32_t Block, char* Buffer, uint16_t Size, uint16_t Width);
bool WinReadMemo(int32_t Block, char* Buffer, uint16_t Size, uint16_t Width);
// Writes a window control's text (up to its first zero byte) as a new memo: line ends (CR LF, CR
// or LF) as CR LF, a soft return (0x8D LF) after every Width characters of a line (0: none).
// The block number, 0 for an empty text or on failure.
int32_t WinWriteMemo(TMemoFile& M, std::string_view Text, uint8_t Width);
int32_t WinWriteMemo(const char* Text, uint8_t Width);
// Sets SendMemo's margins when Left <= Right; otherwise nothing.
void Set_MemoWidth_To(uint8_t Left, uint8_t Right);
// Lines filled and broken between the margins (at most Right - Left characters, at least 1),
// paragraphs ending at empty lines, then moved right by Left spaces.
std::vector<std::string> FormatMemoLines(std::vector<std::string> Lines, uint8_t Left, uint8_t Right);
// Writes memo Block (above 0) of the selected area, formatted between the margins, line by line
// to TextFiles::Output(); its input/output failures raise Exceptions::EInOutError.
void SendMemo(int32_t Block);
// SendMemo with Print_On set for its duration.
void PrintMemo(int32_t Block);

// ---- Packing ---------------------------------------------------------------------------------

// Rewrites the selected table's memo file with only the memos its records name (each once per
// record that names it, in record order) and stores their new numbers in the records.  Error 225
// when the table is not opened exclusively.  Nothing changes, and the new file is removed, when
// the new file cannot be finished; records naming no memo of the file (error 1003) get none.
void PackMemoFile();

// The operations the work-area layer calls, on the selected area.
class TMemoUnitRoutines : public Dbf4::TMemoRoutines {
public:
    void OpenMemo(const std::string& TableNameWithoutExt) override;
    void CloseMemo() override;
    // PackMemoFile without its checks; Pack calls it.
    void PackMemo() override;
    int32_t RewriteMemo(uint8_t Area, int FieldNo) override;
    void MemoFileInfo(std::string& Name, uint8_t& MemoType, uint16_t& BlockSize) override;
    void MemoLines(int32_t Block, std::vector<std::string>& Lines) override;
    int32_t CopyMemo(uint8_t SourceArea, int32_t Block) override;
    int32_t AddMemo(const std::string& Text) override;
};

// The unit's routines, registered as TRoutineRecord::Memo while the unit is started.
extern TMemoUnitRoutines MemoRoutines;

// ---- Life cycle (EngineStartup) ------------------------------------------------------------
void Initialization();
void Finalization();

}  // namespace Memo
