#include "framework/visual/core/InstanceGuard.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QSocketNotifier>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <set>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "framework/runtime/core/Preconditions.h"
#include "framework/runtime/files/XdgFolders.h"
#include "framework/visual/forms/Forms.h"
#include "framework/runtime/files/FileModel.h"

namespace InstanceGuard {

namespace {

constexpr const char* kComeForward = "come-forward\n";
constexpr int kConnectTimeoutMs = 1000;
constexpr int kLockFileMode = 0600;
// The listener's socket: only its user may connect (what Qt's UserAccessOption gave it).
constexpr mode_t kSocketMode = S_IRWXU;
constexpr int kListenBacklog = 50;
// A request is one short line; a peer that sends more without an end of line is dropped.
constexpr size_t kMaxRequestBytes = 64;
constexpr int kScratchNameChars = 8;
constexpr int kScratchNameTries = 8;
constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kNewFolderMode = 0777;  // narrowed by the umask
constexpr mode_t kPermissionBits = 07777;
// Longer names get a digest: a Unix socket path holds at most 107 bytes.
constexpr size_t kPlainStemMax = 40;
constexpr int kDigestHexChars = 32;

std::string FolderOr(const std::string& folder) { return folder.empty() ? RuntimeFolder() : folder; }

// The folder in the shared temporary folder (no XDG_RUNTIME_DIR), made private to this user.
// Its name is fixed, so that every copy of one user's program finds the same marker (a name
// nobody can foresee could not be found by the next copy either); being foreseeable, it may
// have been made first by another user, who could then hold or replace the marker, or be a
// link to somewhere else.  So it is used only when it is a folder of this user's, and made
// 0700 where it is not (a folder of this user's that an older version made readable); an
// empty text, or why not.
std::string PrepareSharedTemporaryFolder(const std::string& folder)
{
    // Another user's link, or a file, in its place is refused by the walk; the open below says so.
    if (const int made = FileModel::MakeFolders(folder, kPrivateFolderMode);
        made != 0 && made != EACCES && made != ENOTDIR && made != ELOOP)
        return "Cannot make the folder " + folder + ": " + std::strerror(made);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return "Cannot use " + folder + " for this program's running-copy marker: " +
               (errno == ENOTDIR || errno == ELOOP ? std::string("a link or a file is in the folder's place")
                                                   : std::string(std::strerror(errno))) +
               ". Remove it, or set XDG_RUNTIME_DIR";
    struct stat st {};
    std::string failure;
    if (::fstat(fd, &st) != 0)
        failure = "Cannot read " + folder + ": " + std::strerror(errno);
    else if (st.st_uid != ::geteuid())
        failure = "Cannot use " + folder + " for this program's running-copy marker: it belongs to user " +
                  std::to_string(st.st_uid) + ", not to this user (" + std::to_string(::geteuid()) +
                  "). Remove it, or set XDG_RUNTIME_DIR";
    else if ((st.st_mode & kPermissionBits) != kPrivateFolderMode && ::fchmod(fd, kPrivateFolderMode) != 0)
        failure = "Cannot make " + folder + " private to this user: " + std::strerror(errno);
    ::close(fd);
    return failure;
}
std::string LockPath(const std::string& identity, const std::string& folder)
{
    return FolderOr(folder) + "/" + MarkerStem(identity) + ".lock";
}
std::string SocketPath(const std::string& identity, const std::string& folder)
{
    return FolderOr(folder) + "/" + MarkerStem(identity) + ".socket";
}

// The lock files this process holds: only their holder may take a socket's place.
std::set<std::string>& LockedHere()
{
    static std::set<std::string> paths;
    return paths;
}

// The sockets this process listens on: a copy does not find itself.
std::set<std::string>& ServedHere()
{
    static std::set<std::string> paths;
    return paths;
}

bool PlainNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

// The address of a socket file; false when the path is too long for one.
bool FillAddress(const std::string& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// A blocking connection to the socket at path whose connect and writes give up after
// kConnectTimeoutMs (a listener whose queue is full); -1 when nobody listens there.
int ConnectTo(const std::string& path)
{
    sockaddr_un address;
    if (!FillAddress(path, address))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const timeval timeout{kConnectTimeoutMs / 1000, (kConnectTimeoutMs % 1000) * 1000};
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A name beside path for the socket while its rights are set.
std::string ScratchNameBeside(const std::string& path)
{
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string name = path + ".";
    for (int i = 0; i < kScratchNameChars; ++i)
        name.push_back(kChars[random() % (sizeof kChars - 1)]);
    return name;
}

// A listening socket at path, reachable only by this user from its first moment: bound and
// given its rights under a scratch name, then put in place.  -1 when it cannot be made.
int ListenAt(const std::string& path)
{
    sockaddr_un address;
    if (!FillAddress(path, address))
        return -1;
    for (int attempt = 0; attempt < kScratchNameTries; ++attempt) {
        const std::string scratch = ScratchNameBeside(path);
        sockaddr_un scratchAddress;
        if (!FillAddress(scratch, scratchAddress))
            return -1;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return -1;
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&scratchAddress), sizeof scratchAddress) != 0) {
            const int e = errno;
            ::close(fd);
            if (e == EADDRINUSE)
                continue;  // a name taken by chance: another one
            return -1;
        }
        if (::listen(fd, kListenBacklog) != 0 || FileModel::SetModeByRule(scratch, kSocketMode) != 0 ||
            FileModel::RenameByRule(scratch, path) != 0) {
            (void)FileModel::RemoveByRule(scratch);
            ::close(fd);
            return -1;
        }
        return fd;
    }
    return -1;
}

}  // namespace

// The first copy's socket, served from the event loop through Qt Core's socket notifiers: a
// line between two copies of the program needs no network library.  Each connection is read
// until its first line, which goes to onLine, and is then closed.
class TInstanceServer::TListener {
public:
    TListener(int fd, std::function<void(const std::string& line)> onLine)
        : fd_(fd), onLine_(std::move(onLine)), notifier_(fd, QSocketNotifier::Read)
    {
        QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_, [this] { Accept(); });
    }
    ~TListener()
    {
        for (TConnection& c : connections_) {
            delete c.Notifier;  // none of them is signalling now
            ::close(c.Fd);
        }
        notifier_.setEnabled(false);
        ::close(fd_);
    }
    TListener(const TListener&) = delete;
    TListener& operator=(const TListener&) = delete;

private:
    struct TConnection {
        int Fd = -1;
        std::string Received;
        QSocketNotifier* Notifier = nullptr;  // deleted later: it may be the one signalling
    };

    void Accept()
    {
        for (;;) {
            const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;  // none left (EAGAIN), or a peer that went before it was taken
            auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
            connections_.push_back({fd, {}, notifier});
            QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this, fd] { Read(fd); });
        }
    }

    void Read(int fd)
    {
        auto it =
            std::find_if(connections_.begin(), connections_.end(), [fd](const TConnection& c) { return c.Fd == fd; });
        if (it == connections_.end())
            return;
        char buffer[kMaxRequestBytes];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n > 0)
            it->Received.append(buffer, static_cast<size_t>(n));
        const size_t end = it->Received.find('\n');
        if (n > 0 && end == std::string::npos && it->Received.size() < kMaxRequestBytes)
            return;  // the line goes on
        const std::string line = end == std::string::npos ? std::string() : it->Received.substr(0, end + 1);
        // The notifier may be the one signalling: it goes once its signal has returned.
        it->Notifier->setEnabled(false);
        it->Notifier->deleteLater();
        ::close(it->Fd);
        connections_.erase(it);
        if (!line.empty())
            onLine_(line);
    }

    int fd_;
    std::function<void(const std::string& line)> onLine_;
    QSocketNotifier notifier_;
    std::vector<TConnection> connections_;
};

std::string RuntimeFolder()
{
    if (const std::string dir = XdgFolders::RuntimeDir(); !dir.empty() && std::filesystem::is_directory(dir))
        return dir;
    return SharedTemporaryFolder();
}

std::string SharedTemporaryFolder()
{
    // A per-user name keeps users of one machine apart.
    return (std::filesystem::temp_directory_path() / ("pelorin-guide-" + std::to_string(::geteuid()))).string();
}

std::string MarkerStem(const std::string& identity)
{
    bool plain = !identity.empty() && identity.size() <= kPlainStemMax && identity[0] != '.';
    for (char c : identity)
        plain = plain && PlainNameChar(c);
    if (plain)
        return identity;
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray(identity.data(), static_cast<qsizetype>(identity.size())),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(kDigestHexChars);
    return "id-" + digest.toStdString();
}

TInstanceLock::TInstanceLock(const std::string& identity, const std::string& folder)
    : path_(LockPath(identity, folder))
{
    const std::string dir = std::filesystem::path(path_).parent_path().string();
    if (dir == SharedTemporaryFolder()) {
        failure_ = PrepareSharedTemporaryFolder(dir);
        if (!failure_.empty())
            return;
    } else {
        (void)FileModel::MakeFolders(dir, kNewFolderMode);
    }
    // Never through a link, and only a file of this user's: one that somebody else put there
    // could be held by them to keep this program from starting.
    const int fd = FileModel::OpenByRule(path_, O_RDWR | O_CREAT | O_NONBLOCK, kLockFileMode, FileModel::TLastStep::Keep);
    if (fd < 0) {
        failure_ = "Cannot open " + path_ + ": " + (errno == ELOOP ? std::string("it is a symbolic link") : std::strerror(errno));
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        failure_ = "Cannot use " + path_ + " as this program's running-copy marker: it is not a file of this user's";
        ::close(fd);
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            failure_ = "Cannot lock " + path_ + ": " + std::strerror(errno);
        ::close(fd);
        return;
    }
    fd_ = fd;
    LockedHere().insert(path_);
}

TInstanceLock::~TInstanceLock()
{
    if (fd_ >= 0) {
        ::close(fd_);  // drops the lock
        LockedHere().erase(path_);
    }
}

TInstanceServer::TInstanceServer(const std::string& identity, std::function<void()> onRequest,
                                 const std::string& folder)
    : onRequest_(std::move(onRequest)), path_(SocketPath(identity, folder)), lockPath_(LockPath(identity, folder))
{
}

TInstanceServer::~TInstanceServer()
{
    if (listener_) {
        listener_.reset();
        (void)FileModel::RemoveByRule(path_);
        ServedHere().erase(path_);
    }
}

bool TInstanceServer::Listen()
{
    // Without the lock the socket could be a running copy's, which removing it would orphan.
    FG_REQUIRE(LockedHere().count(lockPath_) != 0);
    (void)FileModel::RemoveByRule(path_);  // we hold the lock: any socket there is a dead copy's
    const int fd = ListenAt(path_);
    if (fd < 0)
        return false;
    ServedHere().insert(path_);
    listener_ = std::make_unique<TListener>(fd, [this](const std::string& line) {
        if (line == kComeForward && onRequest_)
            onRequest_();
    });
    return true;
}

std::string FindRunningCopy(const std::string& identity, const std::string& folder)
{
    const std::string path = SocketPath(identity, folder);
    if (ServedHere().contains(path))
        return {};
    const int fd = ConnectTo(path);
    if (fd < 0)
        return {};
    ::close(fd);
    return path;
}

bool AskRunningCopyToComeForward(const std::string& identity, const std::string& folder)
{
    const std::string path = SocketPath(identity, folder);
    if (ServedHere().contains(path))
        return false;
    const int fd = ConnectTo(path);
    if (fd < 0)
        return false;
    const size_t length = std::strlen(kComeForward);
    const bool sent = ::send(fd, kComeForward, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length);
    ::close(fd);
    return sent;
}

void BringApplicationForward()
{
    QWidget* main = Forms::Application().MainForm();
    if (main) {
        if (main->isMinimized())
            main->showNormal();
        else if (main->isHidden())
            main->show();  // hidden in the tray
        main->raise();
        main->activateWindow();
    }
    // A dialog the copy shows stays in front of its main window.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != main) {
        modal->raise();
        modal->activateWindow();
    }
}

}  // namespace InstanceGuard
