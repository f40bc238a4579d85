// What the print plugin ("libpelorin-print.so", framework/visual/plugins/print) gives the
// printer object: the system's print queues (CUPS, through Qt Print Support), a queue's page,
// the PDF device a job is drawn on, and the hand-over of the finished file to a queue.
// Printers loads it (Plugins::Interface) when the printer is first used, so the program starts
// without the print libraries.
//
// Decisions: docs/framework.md, section "Services loaded when first used".
#pragma once

#include <QPageLayout>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>

class QPaintDevice;

namespace PrintPlugin {

inline constexpr const char* kFileName = "libpelorin-print.so";
// Raised whenever this interface changes.
inline constexpr int kInterfaceVersion = 1;

// A job being drawn into a PDF file.
class TPdfDevice {
public:
    virtual ~TPdfDevice() = default;
    // What a QPainter draws the pages on.
    virtual QPaintDevice* Device() = 0;
    // The page as the device lays it out.
    virtual QPageLayout PageLayout() const = 0;
    // Starts the next page; false when it cannot.
    virtual bool NewPage() = 0;
};

// A queue's page and resolution.
struct TQueuePage {
    QPageLayout Layout;
    int Resolution = 0;  // 0: the queue gives none
};

// What a PDF file is written with.
struct TPdfSettings {
    QString FileName;
    int Resolution = 0;
    QPageLayout Layout;
    QString Title;
    QString Creator;
};

struct TPrintInterface {
    // The names of the system's print queues, and its default queue ("" without one).
    QStringList (*QueueNames)();
    QString (*DefaultQueueName)();
    // The queue's page in orientation, or none when the queue is not there any more.
    std::optional<TQueuePage> (*QueuePage)(const QString& queue, QPageLayout::Orientation orientation);
    // A device that writes a PDF file with settings once a painter begins on it.
    std::unique_ptr<TPdfDevice> (*MakePdfDevice)(const TPdfSettings& settings);
    // Hands a PDF file to queue as a job titled title: its job number, or 0 with CUPS's reason.
    int (*Submit)(const std::string& queue, const std::string& file, const std::string& title, std::string& reason);
};

}  // namespace PrintPlugin
