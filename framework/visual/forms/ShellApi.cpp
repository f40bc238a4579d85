#include "framework/visual/forms/ShellApi.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QSocketNotifier>
#include <QUrl>

#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/visual/forms/Dialogs.h"

extern char** environ;

namespace ShellApi {

namespace {

// xdg-open's exit statuses.
constexpr int kOpenerSyntaxError = 1, kOpenerFileMissing = 2, kOpenerToolMissing = 3, kOpenerActionFailed = 4;

std::string& OpenerProgram()
{
    static std::string program = kDesktopOpener;
    return program;
}

TOpenResult ResultOfStatus(int status)
{
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {true, {}};
    return {false, OpenerFailure(WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status))};
}

// Collects the opener's end where it cannot be watched from the event loop (no application
// object, or a kernel without process descriptors): nobody hears of it, but no process is
// left behind as a zombie.
void ReapQuietly(pid_t pid)
{
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// One running opener, watched through its process descriptor from the event loop; it tells
// done once the opener has ended, and then goes.  The opener is never ended by the program:
// a viewer it runs outlives the guide.
class TOpenerWatch : public QObject {
public:
    TOpenerWatch(QObject* parent, pid_t pid, int pidfd, TOpenDone done)
        : QObject(parent), pid_(pid), pidfd_(pidfd), done_(std::move(done)),
          notifier_(std::make_unique<QSocketNotifier>(pidfd, QSocketNotifier::Read))
    {
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Ended(); });
    }
    ~TOpenerWatch() override
    {
        notifier_.reset();
        if (pidfd_ >= 0) {
            ::close(pidfd_);
            ReapQuietly(pid_);  // still running as the program ends
        }
    }

private:
    void Ended()
    {
        int status = 0;
        pid_t got;
        while ((got = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (got == 0)
            return;  // not yet
        // Quiet first: the descriptor stays readable, and done may show a box whose own event
        // loop would call here again.
        notifier_->setEnabled(false);
        ::close(pidfd_);
        pidfd_ = -1;
        const TOpenDone done = std::move(done_);
        deleteLater();
        if (done)
            done(got == pid_ ? ResultOfStatus(status) : TOpenResult{true, {}});
    }

    pid_t pid_;
    int pidfd_;
    TOpenDone done_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

void DesktopOpens(const std::string& path, TOpenDone done)
{
    std::string program = OpenerProgram(), argument = path;
    char* argv[] = {program.data(), argument.data(), nullptr};
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    // A session of its own: a viewer the opener starts is no child of the guide's terminal.
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int failure = ::posix_spawnp(&pid, program.c_str(), nullptr, &attributes, argv, environ);
    ::posix_spawnattr_destroy(&attributes);
    if (failure != 0) {
        done({false, "the desktop's document opener " + program + " cannot be started (" + std::strerror(failure) +
                         "). Install it (Debian: the package xdg-utils)."});
        return;
    }
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0 || !QCoreApplication::instance()) {
        if (pidfd >= 0)
            ::close(pidfd);
        ReapQuietly(pid);
        done({true, {}});  // handed over; its end cannot be heard
        return;
    }
    new TOpenerWatch(QCoreApplication::instance(), pid, pidfd, std::move(done));
}

bool DesktopOpensUrl(const std::string& url)
{
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

TUrlOpener& UrlOpener()
{
    static TUrlOpener opener = DesktopOpensUrl;
    return opener;
}

TDocumentOpener& Opener()
{
    static TDocumentOpener opener = DesktopOpens;
    return opener;
}

void TellCannotOpen(const std::string& path, const std::string& why)
{
    // Titled as the program's other boxes are.
    RuntimeHooks::MessageBox("Cannot open the document " + path + ": " + why, Dialogs::DefaultCaption(),
                             RuntimeHooks::MB_OK | RuntimeHooks::MB_ICONERROR);
}

}  // namespace

std::string OpenerFailure(int status)
{
    switch (status) {
    case kOpenerToolMissing: return kNoViewer;
    case kOpenerFileMissing: return "the file does not exist.";
    case kOpenerSyntaxError: return "the desktop's document opener " + OpenerProgram() + " did not take it.";
    case kOpenerActionFailed: return "the program set up to show documents of this kind could not show it.";
    default:
        if (status < 0)
            return "the desktop's document opener was ended (signal " + std::to_string(-status) + ").";
        return "the desktop's document opener " + OpenerProgram() + " failed (status " + std::to_string(status) + ").";
    }
}

TDocumentOpener SetDocumentOpener(TDocumentOpener opener)
{
    TDocumentOpener previous = std::move(Opener());
    Opener() = opener ? std::move(opener) : TDocumentOpener(DesktopOpens);
    return previous;
}

std::string SetDesktopOpenerProgram(std::string program)
{
    return std::exchange(OpenerProgram(), program.empty() ? std::string(kDesktopOpener) : std::move(program));
}

int ShellExecute(const std::string& operation, const std::string& file)
{
    if (operation != kOpenOperation)
        return SE_ERR_NOASSOC;
    const std::string path = FileModel::ResolvePath(file);
    if (!FileModel::FileExists(path))
        return SE_ERR_FNF;
    // Only a refusal that comes at once is known here.
    auto refused = std::make_shared<bool>(false);
    Opener()(path, [refused](const TOpenResult& result) { *refused = !result.Shown; });
    return *refused ? SE_ERR_NOASSOC : kShellHandedOver;
}

bool OpenDocument(const std::string& path)
{
    const std::string resolved = FileModel::ResolvePath(path);
    if (!FileModel::FileExists(resolved)) {
        TellCannotOpen(path, "the file does not exist.");
        return false;
    }
    // Told at once when the desktop could not be asked; later, from the event loop, when its
    // opener reports that the document was not shown.
    auto answered = std::make_shared<bool>(false);
    auto refusedAtOnce = std::make_shared<bool>(false);
    Opener()(resolved, [path, answered, refusedAtOnce](const TOpenResult& result) {
        if (!*answered)
            *refusedAtOnce = !result.Shown;
        if (!result.Shown)
            TellCannotOpen(path, result.Why);
    });
    *answered = true;
    return !*refusedAtOnce;
}

TRecordedDocuments::TRecordedDocuments()
    : previous_(SetDocumentOpener([this](const std::string& path, const TOpenDone& done) {
          opened_.push_back(path);
          done(Accept ? TOpenResult{true, {}} : TOpenResult{false, kNoViewer});
      }))
{
}

TRecordedDocuments::~TRecordedDocuments() { SetDocumentOpener(std::move(previous_)); }

TUrlOpener SetUrlOpener(TUrlOpener opener)
{
    TUrlOpener previous = std::move(UrlOpener());
    UrlOpener() = opener ? std::move(opener) : TUrlOpener(DesktopOpensUrl);
    return previous;
}

bool OpenUrl(const std::string& url)
{
    // Only a well-formed address with a scheme reaches the desktop: a stray text must not be
    // taken for a file name or a search.
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.isRelative())
        return false;
    return UrlOpener()(url);
}

TRecordedUrls::TRecordedUrls()
    : previous_(SetUrlOpener([this](const std::string& url) {
          opened_.push_back(url);
          return Accept;
      }))
{
}

TRecordedUrls::~TRecordedUrls() { SetUrlOpener(std::move(previous_)); }

}  // namespace ShellApi
