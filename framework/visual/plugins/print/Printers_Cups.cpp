// The print plugin: the system's queues and the PDF device through Qt Print Support, and the
// hand-over of a job through libcups.  Loaded by Printers when the printer is first used
// (framework/visual/graphics/PrintPlugin.h).
#include <QPrinter>
#include <QPrinterInfo>

#include <cups/cups.h>

#include "framework/visual/graphics/PrintPlugin.h"

namespace Printers {

namespace {

// Wraps one QPrinter set up for PDF output. The constructor applies every setting before Device()
// can hand the printer to a painter, and NewPage() carries on with that same printer.
class TQtPdfDevice final : public PrintPlugin::TPdfDevice {
public:
    explicit TQtPdfDevice(const PrintPlugin::TPdfSettings& settings) : printer_(QPrinter::HighResolution)
    {
        printer_.setOutputFormat(QPrinter::PdfFormat);
        printer_.setOutputFileName(settings.FileName);
        printer_.setResolution(settings.Resolution);
        printer_.setPageLayout(settings.Layout);
        printer_.setDocName(settings.Title);
        printer_.setCreator(settings.Creator);
    }
    QPaintDevice* Device() override { return &printer_; }
    QPageLayout PageLayout() const override { return printer_.pageLayout(); }
    bool NewPage() override { return printer_.newPage(); }

private:
    QPrinter printer_;
};

QStringList QueueNames() { return QPrinterInfo::availablePrinterNames(); }

QString DefaultQueueName() { return QPrinterInfo::defaultPrinterName(); }

// Asks a temporary QPrinter for the queue's page and resolution; nothing is painted on it, so no
// job starts. A name that matches no queue gives nullopt.
std::optional<PrintPlugin::TQueuePage> QueuePage(const QString& queue, QPageLayout::Orientation orientation)
{
    const QPrinterInfo info = QPrinterInfo::printerInfo(queue);
    if (info.isNull())
        return std::nullopt;
    QPrinter device(info, QPrinter::HighResolution);
    device.setPageOrientation(orientation);
    return PrintPlugin::TQueuePage{device.pageLayout(), device.resolution()};
}

std::unique_ptr<PrintPlugin::TPdfDevice> MakePdfDevice(const PrintPlugin::TPdfSettings& settings)
{
    return std::make_unique<TQtPdfDevice>(settings);
}

// Submits the file with no job options. The result is the CUPS job number, or 0 on failure; reason
// is written only then and keeps its old content on success.
int Submit(const std::string& queue, const std::string& file, const std::string& title, std::string& reason)
{
    const int job = cupsPrintFile(queue.c_str(), file.c_str(), title.c_str(), 0, nullptr);
    if (job == 0)
        reason = cupsLastErrorString();
    return job;
}

// The functions are given by position, so their order has to follow the members of
// TPrintInterface.
const PrintPlugin::TPrintInterface kInterface{QueueNames, DefaultQueueName, QueuePage, MakePdfDevice, Submit};

}  // namespace

}  // namespace Printers

// The interface Plugins::Interface asks for (Plugins::kInterfaceFunction).
extern "C" [[gnu::visibility("default")]] void* PelorinPluginInterface(int version)
{
    // The cast only fits the void* result: kInterface is a const object and must not be written
    // through it. Another interface version gets null.
    return version == PrintPlugin::kInterfaceVersion ? const_cast<PrintPlugin::TPrintInterface*>(&Printers::kInterface)
                                                     : nullptr;
}
