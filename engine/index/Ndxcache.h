// Index pages kept in memory while their file is open for this program alone.
//
// Where the file system allows it, the index unit copies pages from a mapping of the file
// (FileModel::TFile::ReadThroughMapping) and needs nothing kept.  Elsewhere it asks here
// before it reads a page of an index file opened exclusive, and
// hands over each page it reads.  A kept page is good while the file handle's change stamp
// (FileModel::TFile::ChangeStamp) is the one it was read under: any write, truncation,
// close or reopen through the handle drops every page of that file at once, so nothing kept
// can differ from the file.  Files opened shared (others may write) keep nothing.
// Direct-mapped by block number, PagesPerArea pages per work area (about SQLite's default
// page cache).  User-interface thread only, like the index unit.
//
// Decisions: docs/engine.md, section "Expressions and key encodings"; docs/performance.md.
#pragma once

#include <cstdint>

#include "engine/index/Mdxformat.h"
#include "framework/runtime/files/FileModel.h"

namespace Ndxcache {

constexpr uint32_t PagesPerArea = 2048;

// Copies the page at block of area's index file into page; false when it is not kept.
bool Lookup(uint8_t area, const FileModel::TFile& file, uint32_t block, uint8_t* page);
// Keeps a page just read from area's index file (nothing for a file opened shared).
void Keep(uint8_t area, const FileModel::TFile& file, uint32_t block, const uint8_t* page);
// Frees every kept page (engine shut-down, tests).
void Clear();

}  // namespace Ndxcache
