// The main window's printing: pictures placed on a printed page.
#include "app/Frm_main.h"

#include "app/PrnUtils.h"
#include "framework/visual/Dialogs.h"

namespace Frm_main {

namespace {

constexpr const char* kBitmapLoadError = "Bitmap load error";

}  // namespace

void TFMain::PrintBitmapFit(const Graphics::TBitmap& bitmap, int left, int top, int width, int height)
{
    Printers::TPrinter& printer = Printers::Printer();
    const DibPrint::TDeviceCaps caps = PrnUtils::PrinterCaps(printer);  // throws without a job
    DibPrint::TDibDevice device(*printer.Painter(), caps);
    if (!PrnUtils::PrintBitmapInBox(device, bitmap, left, top, width, height))
        Dialogs::ShowMessage(kBitmapLoadError);
}

}  // namespace Frm_main
