// The species detail window TFDetail.
#include "app/Frm_main.h"

namespace Frm_main {

void OpenSpeciesDetail(TFMain*, const std::string&) {}

}  // namespace Frm_main
