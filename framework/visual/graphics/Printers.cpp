#include "framework/visual/graphics/Printers.h"

#include <QDir>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QTemporaryFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "framework/runtime/core/FileNameMarks.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/files/XdgFolders.h"
#include "framework/visual/core/Plugins.h"
#include "framework/visual/graphics/PrintPlugin.h"
#include "framework/visual/text/QtText.h"

namespace Printers {

namespace {

constexpr const char* kDefaultOutputName = "printout.pdf";
// The job's file beside the printout: the printout's name, six random characters, ".part".
constexpr const char* kPartialFileTemplate = ".XXXXXX.part";
constexpr int kPartialSuffixLength = 5;  // ".part", after the random characters
constexpr mode_t kPrintoutMode = 0666;  // before the user's umask, as any new file
constexpr const char* kCreator = "Pelorin Guide";

// The print plugin, loaded on first use; EPrinter when it cannot be.
const PrintPlugin::TPrintInterface& Plugin()
{
    try {
        return *static_cast<const PrintPlugin::TPrintInterface*>(
            Plugins::Interface(PrintPlugin::kFileName, PrintPlugin::kInterfaceVersion, "printing"));
    } catch (const Plugins::EPluginError& e) {
        throw EPrinter(std::string("Cannot print: ") + e.what());
    }
}

QPageLayout::Orientation QtOrientation(TPrinterOrientation o)
{
    return o == TPrinterOrientation::poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait;
}

// A new file beside target that a job is written to and then renamed over target in one
// step, made and named in bytes, so that any folder name works; its descriptor stays open
// while the job writes it.  Throws EPrinter when the folder cannot take it.
TPartialFile PartialFileBeside(const std::string& target)
{
    std::string name = target + kPartialFileTemplate;
    const int fd = ::mkostemps(name.data(), kPartialSuffixLength, O_CLOEXEC);
    if (fd < 0)
        throw EPrinter("Cannot print to " + RuntimeHooks::FileNameInText(target) + ": " + std::strerror(errno));
    return {name, fd};
}

constexpr char kNumberSeparator = '-';

// Moves the file from to the first numbered name of target that no file has, in one step and
// never over another file (a name taken meanwhile by another program is passed by too).  The
// name it took; throws EPrinter when none can be had.
std::string PutUnderFreeName(const std::string& from, const std::string& target)
{
    for (int n = 1; n <= kMostPrintoutNames; ++n) {
        const std::string name = PrintoutName(target, n);
        if (FileModel::RenameByRule(from, name, RENAME_NOREPLACE) == 0)
            return name;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            throw EPrinter("Cannot write " + name + ": " + std::strerror(errno));
        // A file system that cannot rename without replacing: a second name, which is never
        // given over another file, then the first one dropped.
        const int linked = FileModel::LinkByRule(from, name);
        if (linked == 0) {
            (void)FileModel::RemoveByRule(from);
            return name;
        }
        if (linked != EEXIST)
            throw EPrinter("Cannot write " + name + ": " + std::strerror(linked));
    }
    throw EPrinter("Cannot write " + target + ": every name from it to " + PrintoutName(target, kMostPrintoutNames) +
                   " is taken");
}

// A file in the temporary folder for a job on its way to a queue.
TPartialFile PartialQueueFile()
{
    QTemporaryFile file(QDir::temp().filePath("pelorin-print-XXXXXX.pdf"));
    file.setAutoRemove(false);
    if (!file.open())
        throw EPrinter("Cannot prepare the print job: " + QtText::FromQString(file.errorString()));
    const std::string name = QtText::FromQtFileName(file.fileName());
    file.close();
    return {name, -1};
}

// The name Qt is to write the job's file by: the file's own where Qt can spell it, else its
// open descriptor's (a folder whose name is not UTF-8).
QString QtNameOf(const TPartialFile& file)
{
    if (file.Fd >= 0 && !QtText::NameRoundTrips(file.Name))
        return QStringLiteral("/proc/self/fd/") + QString::number(file.Fd);
    return QtText::ToQtFileName(file.Name);
}

// Qt's PDF writer does not report a write that failed (a full disk): what it leaves is whole
// only when it ends on the trailer's "%%EOF" and its "startxref" names a cross-reference table
// inside the file.  A file cut anywhere loses one or the other.
constexpr off_t kPdfTailBytes = 1024;
constexpr std::string_view kPdfEnd = "%%EOF", kStartXref = "startxref", kXref = "xref";

bool PdfIsWhole(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size <= 0)
        return false;
    const off_t size = info.st_size;
    const off_t tailSize = std::min(size, kPdfTailBytes);
    std::string tail(static_cast<std::size_t>(tailSize), '\0');
    if (::pread(fd, tail.data(), tail.size(), size - tailSize) != static_cast<ssize_t>(tail.size()))
        return false;
    const std::size_t last = tail.find_last_not_of(" \t\r\n");
    if (last == std::string::npos || last + 1 < kPdfEnd.size() ||
        std::string_view(tail).substr(last + 1 - kPdfEnd.size(), kPdfEnd.size()) != kPdfEnd)
        return false;
    const std::size_t mark = tail.rfind(kStartXref);
    if (mark == std::string::npos)
        return false;
    std::size_t digits = tail.find_first_not_of(" \t\r\n", mark + kStartXref.size());
    if (digits == std::string::npos)
        return false;
    long long offset = -1;
    const auto [end, ec] = std::from_chars(tail.data() + digits, tail.data() + tail.size(), offset);
    if (ec != std::errc() || end == tail.data() + digits || offset < 0 ||
        offset + static_cast<long long>(kXref.size()) > size)
        return false;
    char table[4] = {};
    static_assert(sizeof table == kXref.size());
    return ::pread(fd, table, sizeof table, offset) == static_cast<ssize_t>(sizeof table) &&
           std::string_view(table, sizeof table) == kXref;
}

// What kept the job from its file: the error a write where it stopped meets now (a full disk
// refuses it again), or ENOSPC when the file system has no block left; 0 when nothing says.
int WhyCut(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return errno;
    constexpr std::size_t kProbeBytes = 64 * 1024;
    constexpr int kProbes = 16;  // a file system with more room than this took the job's bytes
    const std::string probe(kProbeBytes, '\0');
    off_t at = info.st_size;
    for (int i = 0; i < kProbes; ++i) {
        const ssize_t n = ::pwrite(fd, probe.data(), probe.size(), at);
        if (n < 0)
            return errno;
        at += n;
    }
    struct statvfs space {};
    if (::fstatvfs(fd, &space) == 0 && space.f_bavail == 0)
        return ENOSPC;
    return 0;
}

std::string FolderOf(const std::string& file)
{
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : file.substr(0, slash);
}

// Why a job's file cannot be kept, in the user's words: what, where, and what to do.
std::string CannotKeep(const std::string& what, const std::string& folderName, int error)
{
    const std::string folder = RuntimeHooks::FileNameInText(folderName);
    if (error == ENOSPC)
        return "The disk holding " + folder + " is full: " + what + ". Free some space on that disk and print again.";
    if (error == EDQUOT)
        return "Your disk quota on the disk holding " + folder + " is used up: " + what +
               ". Free some space there and print again.";
    return what + (error != 0 ? std::string(": ") + std::strerror(error) + " in " + folder
                              : " because it could not be written whole in " + folder) +
           ".";
}

// Checks that the job's file is whole and on the disk: throws EPrinter, saying why in the
// user's words, when it is not.  what says what is lost ("the printout is not saved").
void CheckWholeOnDisk(const TPartialFile& file, const std::string& what)
{
    int fd = file.Fd;
    const bool own = fd < 0;
    if (own)
        fd = FileModel::OpenByRule(file.Name, O_RDWR);
    if (fd < 0)
        throw EPrinter(CannotKeep(what, FolderOf(file.Name), errno));
    int error = -1;
    if (!PdfIsWhole(fd))
        error = WhyCut(fd);
    else if (::fsync(fd) != 0)
        error = errno;
    if (own)
        ::close(fd);
    if (error >= 0)
        throw EPrinter(CannotKeep(what, FolderOf(file.Name), error));
}

// The folder's entry of a file just renamed into it reaches the disk too.
void SyncFolderOf(const std::string& file)
{
    const int fd = ::open(FolderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

void RemoveQuietly(TPartialFile& file)
{
    if (file.Fd >= 0)
        ::close(file.Fd);
    file.Fd = -1;
    if (!file.Name.empty())
        (void)FileModel::RemoveByRule(file.Name);
    file.Name.clear();
}

}  // namespace

std::string PrintoutName(const std::string& target, int n)
{
    if (n <= 1)
        return target;
    const std::size_t slash = target.rfind('/');
    const std::size_t stem = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = target.rfind('.');
    if (dot == std::string::npos || dot <= stem)  // no extension (a leading dot names a hidden file)
        dot = target.size();
    return target.substr(0, dot) + kNumberSeparator + std::to_string(n) + target.substr(dot);
}

std::string DefaultOutputFileName()
{
    // Many accounts have no Documents folder (servers, fresh users): the home folder then.
    const std::string folder = XdgFolders::DocumentsFolder();
    if (folder.empty())
        return {};
    return folder + (folder.back() == '/' ? "" : "/") + kDefaultOutputName;
}

TPrinter::TPrinter() : OutputFileName(DefaultOutputFileName()) {}

TPrinter::~TPrinter() { Abort(); }

void TPrinter::EnsureList()
{
    if (listed_)
        return;
    const QStringList queues = Plugin().QueueNames();
    printers_.Clear();
    for (const QString& name : queues)
        printers_.Add(QtText::FromQString(name));
    printers_.Add(kPdfFilePrinter);
    listed_ = true;
}

StringLists::TStringList& TPrinter::Printers()
{
    EnsureList();
    return printers_;
}

void TPrinter::Refresh()
{
    if (Printing())
        throw EPrinter("Printing in progress");
    listed_ = false;
    index_ = -1;
    EnsureList();
}

int TPrinter::PrinterIndex()
{
    EnsureList();
    if (printers_.Count() == 0)
        return -1;
    if (index_ >= 0 && index_ < printers_.Count())
        return index_;
    const int system = printers_.IndexOf(QtText::FromQString(Plugin().DefaultQueueName()));
    if (system >= 0)
        return system;
    const int pdf = printers_.IndexOf(kPdfFilePrinter);
    return pdf >= 0 ? pdf : 0;
}

void TPrinter::SetPrinterIndex(int index)
{
    EnsureList();
    if (Printing())
        throw EPrinter("Printing in progress");
    if (index < -1 || index >= printers_.Count())
        throw EPrinter("Printer selected is not valid");
    index_ = index;
}

std::string TPrinter::PrinterName()
{
    const int index = PrinterIndex();
    return index < 0 ? std::string() : printers_[index];
}

void TPrinter::BeginDoc()
{
    EnsureList();
    if (printers_.Count() == 0)
        throw EPrinter("No printer is set up");
    if (Printing())
        throw EPrinter("Printing in progress");
    const std::string name = PrinterName();

    // Every job is drawn into a PDF file first: the queue's page and resolution for a queue,
    // the file's own device for the PDF entry.  EndDoc hands the file on; Abort drops it.
    const PrintPlugin::TPrintInterface& plugin = Plugin();
    QPageLayout layout;
    int resolution = kPdfFileResolution;
    TPartialFile partial;
    if (name == kPdfFilePrinter) {
        if (OutputFileName.empty())
            throw EPrinter(std::string("\"") + kPdfFilePrinter +
                           "\" has no folder to write to: HOME is not set and the user's account names no home folder");
        layout = QPageLayout(QPageSize(QPageSize::A4), QtOrientation(Orientation),
                             QMarginsF(kPdfFileMarginMm, kPdfFileMarginMm, kPdfFileMarginMm, kPdfFileMarginMm),
                             QPageLayout::Millimeter);
        partial = PartialFileBeside(OutputFileName);
    } else {
        const std::optional<PrintPlugin::TQueuePage> queue =
            plugin.QueuePage(QtText::ToQString(name), QtOrientation(Orientation));
        if (!queue)
            throw EPrinter("The printer \"" + name + "\" is not available any more");
        layout = queue->Layout;
        resolution = queue->Resolution > 0 ? queue->Resolution : kPdfFileResolution;
        partial = PartialQueueFile();
    }
    std::unique_ptr<PrintPlugin::TPdfDevice> device = plugin.MakePdfDevice(
        {QtNameOf(partial), resolution, layout, QtText::ToQString(Title), QString::fromLatin1(kCreator)});

    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(device->Device())) {
        RemoveQuietly(partial);
        throw EPrinter("Cannot start a print job on \"" + name + "\"");
    }
    const QPageLayout used = device->PageLayout();
    const QRect full = used.fullRectPixels(resolution);
    const QRect paint = used.paintRectPixels(resolution);
    measurements_ = TPageMeasurements{resolution,    resolution,     paint.x(),     paint.y(),
                                      full.width(),  full.height(),  paint.width(), paint.height()};
    device_ = std::move(device);
    painter_ = std::move(painter);
    partialFile_ = std::move(partial);
    jobPrinter_ = name;
    canvas_.PixelsPerInch = resolution;
    canvas_.BeginPaint(painter_.get(), measurements_.PageWidth, measurements_.PageHeight);
    pageNumber_ = 1;
}

const TPageMeasurements& TPrinter::Measurements() const
{
    if (!Printing())
        throw EPrinter("Printer is not printing");
    return measurements_;
}

void TPrinter::FinishJob()
{
    canvas_.EndPaint();
    canvas_.PixelsPerInch = Graphics::kPixelsPerInch;
    if (painter_->isActive())
        painter_->end();
    painter_.reset();
    device_.reset();
    measurements_ = {};
    pageNumber_ = 0;
}

void TPrinter::EndDoc()
{
    if (!Printing())
        throw EPrinter("Printer is not printing");
    lastPrintout_.clear();
    const bool written = painter_->end();
    FinishJob();
    TPartialFile partial = std::exchange(partialFile_, TPartialFile{});
    const std::string name = std::move(jobPrinter_);
    jobPrinter_.clear();
    if (!written) {
        RemoveQuietly(partial);
        throw EPrinter("The print job could not be written");
    }
    try {
        CheckWholeOnDisk(partial, name == kPdfFilePrinter ? "the printout is not saved" : "the job is not printed");
    } catch (const EPrinter&) {
        RemoveQuietly(partial);
        throw;
    }
    if (name == kPdfFilePrinter) {
        // The job was written to a private file beside the printout; the printout is an
        // ordinary file, put in its place in one step.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // On the file the job wrote, never by its name again.
        (void)(partial.Fd >= 0 ? FileModel::SetModeOf(partial.Fd, kPrintoutMode & ~mask)
                               : FileModel::SetModeByRule(partial.Name, kPrintoutMode & ~mask));
        try {
            lastPrintout_ = PutUnderFreeName(partial.Name, OutputFileName);
        } catch (const EPrinter&) {
            RemoveQuietly(partial);
            throw;
        }
        ::close(partial.Fd);
        SyncFolderOf(lastPrintout_);
        return;
    }
    std::string reason;
    const int job = Plugin().Submit(name, partial.Name, Title, reason);
    RemoveQuietly(partial);
    if (job == 0)
        throw EPrinter("The printer \"" + name + "\" refused the job: " + reason);
}

void TPrinter::Abort()
{
    if (!Printing())
        return;
    FinishJob();
    RemoveQuietly(partialFile_);
    jobPrinter_.clear();
}

void TPrinter::NewPage()
{
    if (!Printing())
        throw EPrinter("Printer is not printing");
    if (!device_->NewPage()) {
        // Qt's writer stops taking pages once a write failed: a full disk is said as such.
        const int fd = partialFile_.Fd >= 0 ? partialFile_.Fd : FileModel::OpenByRule(partialFile_.Name, O_RDWR);
        const int error = fd >= 0 ? WhyCut(fd) : 0;
        if (fd >= 0 && fd != partialFile_.Fd)
            ::close(fd);
        if (error == ENOSPC || error == EDQUOT)
            throw EPrinter(CannotKeep(jobPrinter_ == kPdfFilePrinter ? "the printout is not saved" : "the job is not printed",
                                      FolderOf(partialFile_.Name), error));
        throw EPrinter("Cannot start a new page");
    }
    ++pageNumber_;
}

TPrinter& Printer()
{
    static TPrinter printer;
    return printer;
}

namespace {

// What the printer text file keeps between writes.
struct TPrnState {
    std::string pending;  // the part of a line written so far
    int y = 0;            // where the next line goes
};

TPrnState& StateOf(TextFiles::TTextFile& f) { return *std::any_cast<std::shared_ptr<TPrnState>>(f.UserData); }

void PrintLine(TPrnState& state, const std::string& line)
{
    TPrinter& p = Printer();
    Graphics::TCanvas& canvas = p.Canvas();
    const int height = canvas.TextHeight("X");
    if (state.y + height > p.PageHeight()) {
        p.NewPage();
        state.y = 0;
    }
    canvas.TextOut(0, state.y, line);
    state.y += height;
}

int PrnOpen(TextFiles::TTextFile& f)
{
    if (f.Mode != TextFiles::TTextMode::Output)
        return FileModel::ioAccessDenied;
    try {
        Printer().BeginDoc();
    } catch (const EPrinter&) {
        return FileModel::ioAccessDenied;
    }
    f.UserData = std::make_shared<TPrnState>();
    return FileModel::ioOk;
}

int PrnOutput(TextFiles::TTextFile& f)
{
    TPrnState& state = StateOf(f);
    for (std::size_t i = 0; i < f.BufPos; ++i) {
        const char c = f.Buffer[i];
        if (c == '\n') {
            PrintLine(state, state.pending);
            state.pending.clear();
        } else if (c != '\r') {
            state.pending += c;
        }
    }
    f.BufPos = 0;
    return FileModel::ioOk;
}

int PrnClose(TextFiles::TTextFile& f)
{
    TPrnState& state = StateOf(f);
    if (!state.pending.empty())
        PrintLine(state, state.pending);
    f.UserData.reset();
    try {
        Printer().EndDoc();
    } catch (const EPrinter&) {
        return FileModel::ioAccessDenied;
    }
    return FileModel::ioOk;
}

}  // namespace

void AssignPrn(TextFiles::TTextFile& f)
{
    if (f.Mode != TextFiles::TTextMode::Closed)
        (void)f.Close();
    f.Name = "PRN";
    f.OpenFunc = PrnOpen;
    f.InOutFunc = PrnOutput;
    f.FlushFunc = PrnOutput;  // each write is drawn in the font in force at once
    f.CloseFunc = PrnClose;
}

}  // namespace Printers
