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
// Longer names get a digest: a Unix socket path holds at most 107 bytes.
constexpr size_t kPlainStemMax = 40;
constexpr int kDigestHexChars = 32;

std::string FolderOr(const std::string& folder) { return folder.empty() ? RuntimeFolder() : folder; }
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
    // Without a runtime folder, a per-user name keeps users of one machine apart.
    return (std::filesystem::temp_directory_path() / ("pelorin-guide-" + std::to_string(getuid()))).string();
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
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kLockFileMode);
    if (fd < 0) {
        failure_ = "Cannot open " + path_ + ": " + std::strerror(errno);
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
