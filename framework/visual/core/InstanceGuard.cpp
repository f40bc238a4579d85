#include "framework/visual/core/InstanceGuard.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QLocalSocket>
#include <QWidget>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/runtime/core/Preconditions.h"
#include "framework/runtime/files/XdgFolders.h"
#include "framework/visual/forms/Forms.h"
#include "framework/visual/text/QtText.h"

namespace InstanceGuard {

namespace {

constexpr const char* kComeForward = "come-forward\n";
constexpr int kConnectTimeoutMs = 1000;
constexpr int kLockFileMode = 0600;
constexpr mode_t kPrivateFolderMode = 0700;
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
    if (::mkdir(folder.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST)
        return "Cannot make the folder " + folder + ": " + std::strerror(errno);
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

}  // namespace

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
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
    }
    // Never through a link, and only a file of this user's: one that somebody else put there
    // could be held by them to keep this program from starting.
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kLockFileMode);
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
    if (server_) {
        server_->close();
        ServedHere().erase(path_);
    }
}

bool TInstanceServer::Listen()
{
    // Without the lock the socket could be a running copy's, which removing it would orphan.
    FG_REQUIRE(LockedHere().count(lockPath_) != 0);
    const QString name = QtText::ToQString(path_);
    QLocalServer::removeServer(name);  // we hold the lock: any socket there is a dead copy's
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name))
        return false;
    ServedHere().insert(path_);
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (!socket->canReadLine())
                    return;
                const QByteArray line = socket->readLine();
                socket->disconnectFromServer();
                if (line == kComeForward && onRequest_)
                    onRequest_();
            });
        }
    });
    return true;
}

std::string FindRunningCopy(const std::string& identity, const std::string& folder)
{
    const std::string path = SocketPath(identity, folder);
    if (ServedHere().contains(path))
        return {};
    QLocalSocket socket;
    socket.connectToServer(QtText::ToQString(path));
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return {};
    socket.disconnectFromServer();
    return path;
}

bool AskRunningCopyToComeForward(const std::string& identity, const std::string& folder)
{
    const std::string path = SocketPath(identity, folder);
    if (ServedHere().contains(path))
        return false;
    QLocalSocket socket;
    socket.connectToServer(QtText::ToQString(path));
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    socket.write(kComeForward);
    const bool sent = socket.waitForBytesWritten(kConnectTimeoutMs);
    socket.disconnectFromServer();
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
