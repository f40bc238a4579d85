// The species record's field look-up.
#include "app/mainwindow/SpeciesSource.h"

#include "framework/runtime/text/Strings.h"

namespace SpeciesSource {

std::string TSpeciesRecord::Text(std::string_view field) const
{
    const auto it = Fields.find(Strings::UpperCaseAscii(field));
    return it == Fields.end() ? std::string() : it->second;
}

}  // namespace SpeciesSource
