// The table layer's part of a memo pack: a renumbered copy of the table written beside it, and
// the finishing of a pack whose program died between its two renames.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/storage/Tzdbflow.h"
#include "framework/runtime/FileModel.h"

namespace Tzdbflow {

// Writes every record of the table, as Change leaves it (its bytes as stored, flag byte first),
// with the table's header into Out, a file made by Out.CreateBeside(table), and flushes it;
// the table is not touched.  Returns 0 or the runtime's result.
int WriteChangedCopy(dbfRecord& Table, FileModel::TFile& Out, const std::function<void(int32_t RecNo, uint8_t* Record)>& Change);

// A pack that renumbers the memos replaces the memo file and the table together; two renames
// cannot be one step, so the new table first waits, whole and on the disk, under
// PackedTableName: from then on the pack is decided.  The new memo file ("NAME.$$$") then takes
// the memo file's place and the new table the table's.  FinishInterruptedPack, run before a
// table is opened, completes a pack that died after the decision (the new table ready and held
// by nobody), and removes the new memo file of one that died before it; failures are left to
// the open that follows.
std::string PackedTableName(const std::string& Table);
std::string PackedMemoName(const std::string& MemoFile);
void FinishInterruptedPack(const std::string& Table);

}  // namespace Tzdbflow
