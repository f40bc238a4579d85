// The species name table: turns a species' common or scientific name into its species code.
//
// A fixed table built into the program, one row per species in code order.  Its entries, in
// the order that decides which code a repeated name yields, are first every common name, then
// every scientific name.  Matching is exact and case-sensitive; nothing is trimmed.  Holds no
// mutable state and touches no file; safe to call from any thread.
//
// Decisions: docs/application.md, section "Lookup tables".
#pragma once

#include "framework/runtime/text/Strings.h"

#include <cstddef>
#include <span>
#include <string_view>

namespace FishNames {

using Strings::AnsiString;

// The species code that means "no species".
inline constexpr std::string_view NoSpeciesID = "000-00";
inline constexpr std::size_t SpeciesCount = 827;
inline constexpr std::size_t EntryCount = 2 * SpeciesCount;  // common names, then scientific names

struct SpeciesRow {
    std::string_view Code;            // "001-01": family number, hyphen, species number
    std::string_view CommonName;      // "Doctorfish", "Surgeonfish, Ocean"
    std::string_view ScientificName;  // "Acanthurus chirurgus"; empty for a few species
};

struct NameEntry {
    std::string_view Key;
    std::string_view Code;
};

// Every species, in ascending code order.
std::span<const SpeciesRow> SpeciesRows();

// Entry `index` (0-based) of the look-up order.  REQUIRES: index < EntryCount.
NameEntry SpeciesEntry(std::size_t index);

// The species code of the first entry whose key equals name exactly, else "000-00".
AnsiString SpeciesCode(AnsiString name);

}  // namespace FishNames
