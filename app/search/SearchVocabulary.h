// The names the search page's four long lists offer after "Unknown": orders, scientific
// families, common family names and genera, each in alphabetical order.  The search compares
// the chosen name with the species field exactly, so each is spelled as the species table
// spells it.  Constant data; any thread.
//
// Decisions: docs/application.md, section "The search".
#pragma once

#include <array>

namespace SearchVocabulary {

// Orders (field ORDER).
extern const std::array<const char*, 25> kSciOrders;
// Scientific families (field FAMILY).
extern const std::array<const char*, 109> kSciFamilies;
// Common family names (field CFAMILY).
extern const std::array<const char*, 109> kCommonFamilies;
// Genera (field GENUS).
extern const std::array<const char*, 333> kSciGenera;

}  // namespace SearchVocabulary
