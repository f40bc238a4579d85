// The glossary term table: turns a glossary term into the code under which its picture and
// text are stored.
//
// A fixed table built into the program; an entry's code is its position, so the order is part
// of the data.  Matching is exact and case-sensitive; nothing is trimmed.  Holds no mutable
// state and touches no file; safe to call from any thread.
//
// Decisions: docs/application.md, section "Lookup tables".
#pragma once

#include "framework/runtime/text/Strings.h"

#include <cstddef>
#include <span>
#include <string_view>

namespace GlossaryTerms {

using Strings::AnsiString;

// The glossary code of a term without a code of its own.
inline constexpr std::string_view NoGlossaryID = "000";
inline constexpr std::size_t TermCount = 169;

struct GlossaryEntry {
    std::string_view Code;  // "001" .. "169", the entry's position
    std::string_view Term;  // "abdominal", "maxillary (maxilla)"
};

// Every term, in table order.
std::span<const GlossaryEntry> GlossaryEntries();

// The code of the term that equals term exactly, else "000".
AnsiString GlossaryCode(AnsiString term);

}  // namespace GlossaryTerms
