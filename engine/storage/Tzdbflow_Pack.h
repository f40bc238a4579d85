// The table layer's part of a memo pack: a renumbered copy of the table written beside it, the
// name of the new memo file, and the tidying of what a pack that died left beside the table.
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

// A memo pack builds the packed memo file as "NAME.$$$" and copies it into the memo file, which
// is never renamed (see Memo_Pack.cpp).  FinishInterruptedPack, run before a table is opened,
// removes the "$$$" file of a pack that died.  Earlier versions renamed the new files into
// place, the new table first waiting whole under PackedTableName: such a pack, found decided
// (the new table ready and held by nobody), is finished as it was meant to be.  Failures are
// left to the open that follows.
std::string PackedTableName(const std::string& Table);
std::string PackedMemoName(const std::string& MemoFile);
void FinishInterruptedPack(const std::string& Table);

}  // namespace Tzdbflow
