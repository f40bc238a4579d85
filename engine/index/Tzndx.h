// The index unit: at most one open multiple-index (MDX) file per work area, an in-memory
// anchor node for each of its tags, the controlling order (a tag or natural record order),
// tag listing, adding and removing tags, page reads and writes along the node path, and the
// ".@S@" semaphore file through which several programs share an index.
//
// The table unit reaches this unit only through its routine record (Tzcommon's registry,
// TRoutineRecord::Index); callers of the engine use the operations below.  Everything works on
// the selected work area, on the user-interface thread; not re-entrant.  Failures set the
// engine error word; open, order and close errors also apply the error policy.
//
// Sources, one idea each: Tzndx.cpp (the routine record, opening and closing, orders, header
// I/O, life cycle), Tzndx_Path (reads and writes of single pages, the node path),
// Tzndx_CheckedPages (the pages found sound), Tzndx_Semaphore (the ".@S@" file and the read and
// write sections), Tzndx_Search (finding keys and moving in index order), Tzndx_Keys (key
// maintenance after record writes), Tzndx_Check (walking and checking a tag's tree),
// Tzndx_Build (building index files and tags, repair after a dead writer), Tzndx_KeptPages
// (the pages of an index opened exclusive, kept back and written in batches); Tzndx_internal.h
// holds the unit's state (anchor nodes, node paths, per-area index files, settings) and the
// helpers they share.
//
// Decisions: docs/engine.md, sections "Index search and key maintenance" and "Index build"; docs/crash-safety.md,
// section "The index write section and dead writers".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/index/Mdxformat.h"
#include "engine/index/Tzndxlow.h"
#include "engine/storage/Tzcommon.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/text/StringLists.h"

namespace Tzndx {

constexpr uint8_t IndexAreaCount = 34;
constexpr std::size_t KeyBufferSize = Mdxformat::MaxKeyLength + 1;
constexpr std::size_t NullNodeSize = 104;
constexpr uint16_t DefaultCacheSize = 4096;
constexpr uint16_t MaxCacheSize = 65504;
constexpr uint16_t DefaultSemaphoreTimeOut = 100;

// Error codes of this unit.
constexpr uint16_t ecFileNotFound = 2;
constexpr uint16_t ecBadOrder = 220;
constexpr uint16_t ecIndexNotOpen = 221;
constexpr uint16_t ecBadIndex = 222;
constexpr uint16_t ecBadNode = 254;
constexpr uint16_t ecKeyLength = 266;
constexpr uint16_t ecSemaphoreTimeout = 1202;

using KeyString = Strings::ShortString<100>;

// One tag to create.
struct TTagInfo {
    Strings::ShortString<10> TagName;
    Strings::ShortString<220> KeyExpr;
    Strings::ShortString<220> ForExpr;
    bool Descending = false;
    bool Unique = false;
};
using PTagInfo = TTagInfo*;

// ---- Settings and results ----
// Whether the last Find, FindNear or key movement reached a key.  Read by callers; only the
// unit sets it.
extern bool Found;
// The folder of the ".@S@" semaphore files (empty: beside the index); returns the previous one.
std::string SetSemaphoreDir(std::string folder);
// Seconds a read section waits for a writer to leave (0: for ever); returns the previous value.
uint16_t SetSemaphoreTimeOut(uint16_t seconds);

// ---- Opening and closing ----

// Opens an index file for the selected table (empty name: the production index); false after
// an error (the area then has no index).  Context "SetIndexTo" when no table is in use.
bool SetIndexTo(std::string_view name);
// Closes the selected area's index file, writing changed tag headers back.
void CloseIndexes();
// Tag n becomes the active order; 0 natural order.
void Set_Order_To(uint8_t n);
inline void SetOrderTo(uint8_t n) { Set_Order_To(n); }
// The named tag becomes active (exact name); an empty name selects natural order.
bool SetOrderToTag(std::string_view name);
uint8_t CurrentOrder();
Strings::ShortString<10> CurrentTag();
uint8_t TagCount();
std::string Mdx();

// Two lines per tag: "NAME,desc,unique,KEY" and the FOR expression (or an empty line).
void IndexInfo(StringLists::TStrings& lines, std::string_view fileName);
void CurrentIndexInfo(StringLists::TStrings& lines);
// Removes a tag from the area's open index file, or from its production index when none is
// open (its pages stay as dead space), as AddIndexTag adds one: with the table alone, in a copy
// that takes the file's place.  False with the error word set: 2 without an index file, 220
// for a tag the index lacks, 225 while another program has the table open (nothing changed).
bool DeleteTag(std::string_view name);
bool GetTagInfo(std::string_view name, TTagInfo& info);

bool SetExactOn();
bool SetExactOff();
void Set_Exact_On();
void Set_Exact_Off();
void Set_Index_Flush_On();
void Set_IndexFlush_On();
void Set_Index_Flush_Off();
void Set_IndexFlush_Off();
uint16_t Set_Cache_To(uint16_t bytes);

// ---- Layout I/O (open file of the selected area) ----

// Prepares the header buffer for the named file: read when it exists, else created new.
bool CreateMdxHeader(const std::string& fileName);
// Writes the header area back when changed: whole into a file no other program has open,
// else only the fields that move (Header::MovingFieldsFirst to MovingFieldsEnd), each never
// behind the file's.
bool WriteMdxHeader();
// Re-reads the header images of every open tag of the selected area, and the index header's
// count of blocks and rebuild mark (taken over where they are further on); the error word set
// when the file cannot be read.
void ReadAnchorNodes();

// ---- Page I/O ----

// Writes every page that key changes of an index file opened exclusive kept back; its rebuild
// mark stays until the index is closed.  False, error stored, when a write fails.
bool WriteBackPages(uint8_t area);
// The pages the index unit holds in memory: those checked (a copy of each page read that
// passed its check, so that it is not checked again while unchanged) and those kept back (the
// pages key changes of an exclusive index rewrote, written at the close) share one budget.
// Beyond it the checked page least recently passed goes (read again, it is checked again),
// and the pages kept back go to the file a share at a time; the kept pages take at most seven
// eighths of it, so that the pages of the way down stay checked during a long run of changes.
// Returns the previous budget (tests lower it to reach the bound with few records).  16,384
// pages (1 KB each, 18 MB with what each was checked under), taken as pages are held and given
// back once none are: all inner pages of a tag of millions of keys and a share of its leaves.
constexpr std::size_t DefaultPageBudget = 16384;
std::size_t SetPageBudget(std::size_t pages);
// What the pages held come to now: checked, kept back, the slots whose memory is taken, the
// most held at once and the checked pages dropped since ResetPagesHeldPeak.
struct TPagesHeld {
    std::size_t Checked = 0;
    std::size_t Kept = 0;
    std::size_t Resident = 0;
    std::size_t Peak = 0;
    std::size_t Dropped = 0;
};
TPagesHeld PagesHeld();
void ResetPagesHeldPeak();
// Pages area keeps back now.
std::size_t KeptPageCount(uint8_t area);
// Context of a tag slot: "file [tag: NAME]".
std::string TagContext(uint8_t slot);

// ---- Semaphore ----
// Lock order, one and the same in every program: a table's append or record locks, then the
// table's header byte (Dbf4::SLockDbfFileInTurn), then bytes 1 to 4 of the semaphore file.
// LOGIN, LOGOUT and a write section take the header byte and then bytes 1 to 4; a writer holds
// both for its whole section (so the recount before its append nests in the header byte it
// holds); a reader takes a share of byte 8 for its section, and waits for bytes 1 to 4 in turn
// only while a writer is inside its section.  Nobody waits for the header byte while holding
// bytes 1 to 4.  Both are waited for in turn (a turn byte each),
// so a writer that leaves its section and enters the next cannot shut out a program that
// waits to log in or to read.

enum class SemaphoreAction : uint8_t { Login, Logout, IncRead, DecRead, LockSemaphore, UnlockSemaphore };
constexpr int SemaphoreRecordSize = 4;
constexpr int64_t SemaphoreLockOffset = 1;
constexpr int64_t SemaphoreLockLength = 4;
constexpr int SemaphoreLockPatienceMs = 10000;  // the "10 second timeout" of the lock
constexpr int SemaphoreRetryPauseMs = 10;      // between a writer's looks for readers to leave
constexpr uint8_t MaxReaders = 127;
// The byte past the record: SemaphoreMarkSection from the moment a writer enters its write
// section until it leaves it with no error, so a program that holds bytes 1 to 4 (no writer is
// inside its section then) and finds it knows that a writer died (or failed) inside its
// section and may have left its tags half-written.  Between sections it is
// SemaphoreMarkUnflushed while writers that hold SemaphoreWriterOffset may have writes no flush
// made safe: sound for every program while one of them lives, to be checked once none does (a
// power cut, or a kill, took them).  Any other value than 0 stays in the file through every
// login and logout until a program that may write the index has checked its tags against the
// records and rebuilt those that differ (or built the whole index anew).  A file of four bytes
// (an older version's) counts as marked while its access byte is set.
constexpr int64_t SemaphoreMarkOffset = 4;
constexpr uint8_t SemaphoreMarkSection = 1;
constexpr uint8_t SemaphoreMarkUnflushed = 2;
// A write section that ended with an error (a damaged page met, a write refused) leaves this
// instead of SemaphoreMarkSection: the same for every check (its tags may be half-written), but
// the programs that meet it are told that a write failed, not that a program ended.
constexpr uint8_t SemaphoreMarkFailed = 3;
constexpr int SemaphoreFileSize = 5;
// A reader holds a shared lock on this byte (past the record and the locked bytes) for its read
// section, and writes nothing; a writer takes it alone, under bytes 1 to 4, for its whole write
// section, so that no reader is inside a section while a writer is.  The kernel drops the lock
// when its holder dies, so a reader that died never keeps a writer waiting.
constexpr int64_t SemaphoreReaderOffset = 8;
// The turn byte of bytes 1 to 4: a program waiting for them holds it (FileModel's LockInTurn),
// so that a writer leaving its section cannot take them back ahead of a reader or a login that
// waits already.
constexpr int64_t SemaphoreTurnOffset = 9;
// Each program that wrote the index since its login holds a shared lock on this byte until its
// close, where its writes are flushed: the mark stays set on the disk meanwhile (one flush at
// its first write section), so that a write section pays no flush of its own for the mark.
// The last of them to close clears the mark; the kernel drops the lock of one that dies.
constexpr int64_t SemaphoreWriterOffset = 10;

// Test seam: when set, called inside every outermost write section just after it was entered
// (at "enter"), at the start of every key change (at KeyChangeSeam: the record is written, no
// tag has its key yet), inside an append's key change after each tag's key was written (at the
// tag's name), and when an index built beside the old one has its header area and tag table
// written, before they are flushed and the file put in place (at "tag table"), so that a test
// can stop or kill a writer at a known point.  Empty by default.
extern std::function<void(const std::string& where)> WriteSectionSeam;
constexpr const char* KeyChangeSeam = "keys";
// Test seam: when set, called just after every outermost read section of this program was
// left (at ReadSectionLeftSeam), so that a test can start a writer at a known point of a
// reader.  Empty by default.
extern std::function<void(const std::string& where)> ReadSectionSeam;
constexpr const char* ReadSectionLeftSeam = "left";

std::string SemaphoreFilename();
// Whether the semaphore file at name carries the mark of a write section that never ended, or
// of writers that died with writes no flush made safe (SemaphoreMarkOffset): such a file must
// not be erased before the tags were checked.
bool SemaphoreFileMarked(const std::string& name);
// What left the mark of the semaphore file at name, in the user's words ("a program ended inside
// its write to this index, so its tags may be half-written"); empty when it carries none.
std::string SemaphoreMarkReason(const std::string& name);
uint8_t UserCount(uint8_t area);
// Runs an action for the selected area; false when it failed (the error word says why).
bool HandleSemafore(SemaphoreAction action);
// Read section and write section (the index routines' ReadSection and WriteSection).
void SetReadSemaphore(bool enter);
void SetLockSemaphore(bool enter);
// True (after re-reading the tag headers) when another program changed the index since this
// program last looked.
bool IndexChangedByOthers();
// The change counter as last read (tests).
uint16_t SemaphoreCounter(uint8_t area);

// ---- Search, navigation and key maintenance ----
// Positioning by the active tag, and the upkeep of every tag's B-tree as records are appended
// and replaced.  All work on the selected area.

constexpr uint16_t ecKeyNotInIndex = 212;
constexpr uint16_t ecOldKeyMissing = 1;  // a replaced record's old key was not in a tag

// Searches the active tag for key (at most 100 characters): on a match the table stands on
// the first accepted record with that key and Found is true; otherwise the table goes to end
// of file.  With exact matching off a character key matches every key it begins.
// Without a table in use, or without an index open in an indexed order: error 221 or 254.
void Find(std::string_view key);
// As Find with exact matching off, but a miss leaves the table on the next key above (at the
// last key's record, with the tag at end of file, when none is above).
void FindNear(std::string_view key);

// Movements of the active order (natural order: record numbers); each returns the record
// number to read.  Found says whether a key was reached; the tag's flags say BOF and EOF.
int32_t FindFirstRec();
int32_t FindLastRec();
int32_t FindNextRec();
int32_t FindPriorRec();
// Puts the active tag (or every tag) on the current record by a key search; 212 when the
// record's key is missing from a tag whose FOR condition it meets.
void SyncIndex(bool allTags);

// The key of the current record for the tag in slot (character keys blank-padded or cut to
// the key length); key length bytes.
std::string TagKey(uint8_t slot);
// The tag's FOR condition holds for the current record (true without one).
bool ForHolds(uint8_t slot);
// Adds the current record's entry (key) to the tag in slot; 0, or -1 after an I/O error.
int AppendIndex(const std::string& key, uint8_t slot);
// Removes record recNo's entry (key) from the tag in slot.  0 when removed, and also when the
// entry is missing from a unique tag (it lists one record per key) or from a tag with a FOR
// condition (the record may not meet it); -1 when missing from any other tag, or after an
// I/O error (the error word set).
int DeleteKey(const std::string& key, uint8_t slot, int32_t recNo);
// After an append: the current record's key into every tag (the index routines' AppendKeys).
void AppendNewKey();
// Before a replace: every tag captures the stored record's key and FOR result (the index
// routines' SyncAll).
void CaptureKeys();
// After a replace: each tag's entry follows the record's new key and FOR result (the index
// routines' UpdateKeys).
void CompareKeys();

// One entry of a tag in index order.
struct WalkEntry {
    std::string Key;  // key length bytes as stored
    uint32_t RecNo = 0;
};
// Every entry of the tag whose header image is given, read from the file in index order.
// Stops (with what it has) at a page it cannot read.
std::vector<WalkEntry> WalkTag(FileModel::TFile& file, const uint8_t* headerImage);
// Checks a tag's tree: every page readable and within its limits, keys in order, every
// separator equal to its subtree's largest key, no page reached twice, record numbers from 1
// to maxRecNo.  The first fault as text, or empty.
std::string CheckTag(FileModel::TFile& file, const uint8_t* headerImage, uint32_t maxRecNo);
// CheckTag for every tag of the selected area's open index file ("NAME: fault"), or empty.
std::string CheckIndex();
// Marks the selected area's open index file (on disk, flushed) as one whose tags must be built
// again before use: the next SetIndexTo rebuilds them from their definitions, unless a
// rebuild (Reindex) replaced the file first.  A pack marks its index before the table
// changes, so that a crash between the two leaves no index that disagrees with its table.
// True without an open index; false with the error word set when the mark cannot be written.
bool MarkIndexForRebuild();
// Compares every tag of the selected area's open index with the table's records, inside a
// read section: the tree's shape (CheckTag), then each entry's key against the key its record
// makes now, and each record that meets the tag's FOR condition against the entries (not for
// a unique tag, which lists one record per key and, as in dBASE, does not take a key over from
// a record that changed).  The first fault as "NAME: fault" ("record 12 (key "X") is
// missing", "key "X" points at record 7, whose key is "Y""), or empty.  The current record is
// kept.  "no table in use" without one.
std::string CompareTagsWithRecords();
// The same for the active tag alone (dbftool walk lists no entry that names another record).
std::string CompareActiveTagWithRecords();
// ---- Building index files and tags ----
// A tag is built in one pass over the table file: every record's key is made, keys are
// sorted in memory in runs (spilled to a temporary file when there are more than one run's
// worth), merged, and written bottom-up as full pages at the end of the index file.  Equal
// keys are stored lowest record number first; a unique tag keeps only that record.

constexpr uint16_t ecReopenExclusive = 225;
constexpr uint16_t ecDiskSpace = 227;
constexpr uint16_t ecKeyExprTooLong = 300;
constexpr uint16_t ecWrongKeyType = 254;
constexpr uint16_t ecTagTableFull = 220;
constexpr int DefaultIndexRunSize = 65536;  // keys sorted in memory before a run is spilled
constexpr int MinIndexRunSize = 2;
constexpr const char* OneTagName = "dummy_tag";

// Called a fixed number of times per tag built (see SetIndexProgressTo).
using TIndexProgressProc = std::function<void()>;

// Installs the progress callback of the next builds: it is called exactly steps times per
// tag.  Steps 0 (or an empty callback) switches progress off.
void SetIndexProgressTo(TIndexProgressProc proc, uint16_t steps);
// Keys sorted in memory per run (at least MinIndexRunSize); returns the previous value.
int SetIndexRunSize(int keys);
// Runs written to the temporary file by the last tag built (0: sorted in memory alone).
int LastBuildRuns();

// Writes a new index file (empty name: the production index; no folder: the table's) holding
// the tags listed, up to the first with an empty name.  A tag that fails does not stop the
// others; false when any failed (the error word keeps the first failure).  The file is left
// closed.  Without a table open in the selected area: the not-in-use error ("MakeIndex").
bool MakeIndex(const std::vector<TTagInfo>& tags, std::string_view name);
// MakeIndex, then SetIndexTo the file; the result of the last step.
bool IndexOn(const std::vector<TTagInfo>& tags, std::string_view name);
// IndexOn with one ascending tag "dummy_tag" on expr.
bool IndexOnOne(std::string_view expr, std::string_view name);
// Builds one more tag (replacing one of the same name) into the open index file, or into the
// production index (created when absent) when none is open; an open index is reopened on its
// active tag and record afterwards.  The tag table changes only with the table alone (225,
// nothing changed, while another program has it open), in a copy of the index built beside it
// that takes its place in one step once it is on the disk.
bool AddIndexTag(const TTagInfo& info);
// Rebuilds every tag of the open index file; the order and the record stay.
// Without an index file open in the selected area: error 221.
void Reindex();
// Key length of a character key expression: the length of its key on the blank record, the
// same rule at creation and at open; 0 without a table open in the selected area.
uint16_t CharKeyLength(Tzndxlow::ExprHandle keyExpr);

// ---- Life cycle ----
void Initialization();
void Finalization();

}  // namespace Tzndx
