// The table layer's part of a memo pack: the table rewritten with its memo numbers changed, the
// name of the new memo file, and the tidying of what a pack that died left beside the table.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/storage/Tzdbflow.h"
#include "framework/runtime/files/FileModel.h"

namespace Tzdbflow {

// Writes every record of the table, as Change leaves it (its bytes as stored, flag byte first),
// with the table's header into a new file beside the table, flushes it and puts it in the
// table's place in one step (as RewriteKeeping does; the handle follows).  Returns 0 or the
// runtime's result, the table untouched.  REQUIRES: the table is open exclusive.
int RewriteChanging(dbfRecord& Table, const std::function<void(int32_t RecNo, uint8_t* Record)>& Change);

// A memo pack builds the packed memo file in a scratch file beside the memo file and copies it
// into the memo file, which is never renamed (see Memo_Pack.cpp); a table's open removes the
// scratch file of a pack that died.  Earlier versions built it as "NAME.$$$" (PackedMemoName)
// and renamed the new files into place, the new table first waiting whole under
// PackedTableName.  FinishInterruptedPack, run before a table is opened, removes such a "$$$"
// file, and finishes such a pack found decided (the new table ready and held by nobody) as it
// was meant to be, where both are plain files (a link planted under those names is never
// renamed into the table's place).  Failures are left to the open that follows.
std::string PackedTableName(const std::string& Table);
std::string PackedMemoName(const std::string& MemoFile);
void FinishInterruptedPack(const std::string& Table);

}  // namespace Tzdbflow
