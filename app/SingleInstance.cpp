/*
 * Keeps one copy of the program running per user, by a file lock and a local socket in the same
 * folder. TInstanceLock decides which copy is first; its holder can then listen, and a copy that
 * did not get the lock can send one line through the socket, which runs the holder's onRequest.
 * Both sides must be given the same folder, since the lock and socket paths are derived from it.
 */
#include "app/SingleInstance.h"

#include <QApplication>
#include <QLocalSocket>
#include <QWidget>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

#include "framework/visual/Forms.h"
#include "framework/visual/QtText.h"

namespace SingleInstance {

namespace {

constexpr const char* kMarkerName = "KORVANE_ZELP";
constexpr const char* kComeForward = "come-forward\n";
constexpr int kConnectTimeoutMs = 1000;
constexpr int kLockFileMode = 0600;

std::string FolderOr(const std::string& folder) { return folder.empty() ? RuntimeFolder() : folder; }
std::string LockPath(const std::string& folder) { return FolderOr(folder) + "/" + kMarkerName + ".lock"; }
std::string SocketPath(const std::string& folder) { return FolderOr(folder) + "/" + kMarkerName + ".socket"; }

}  // namespace

std::string RuntimeFolder()
{
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir && std::filesystem::is_directory(dir))
        return dir;
    // Without a runtime folder, a per-user name keeps users of one machine apart.
    return (std::filesystem::temp_directory_path() / ("pelorin-guide-" + std::to_string(getuid()))).string();
}

TInstanceLock::TInstanceLock(const std::string& folder)
{
    const std::string path = LockPath(folder);
    std::error_code ec;
    // The error is dropped here because a missing folder makes the open below fail, and that sets
    // failure_.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // O_CLOEXEC keeps programs started from this one from inheriting the descriptor; an inherited
    // one would hold the lock after this process has ended.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kLockFileMode);
    if (fd < 0) {
        failure_ = "Cannot open " + path + ": " + std::strerror(errno);
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK means that another copy holds the lock, which is no failure: failure_ stays
        // empty and fd_ stays -1.
        if (errno != EWOULDBLOCK)
            failure_ = "Cannot lock " + path + ": " + std::strerror(errno);
        ::close(fd);
        return;
    }
    fd_ = fd;
}

TInstanceLock::~TInstanceLock()
{
    if (fd_ >= 0)
        ::close(fd_);  // drops the lock
}

TInstanceServer::TInstanceServer(std::function<void()> onRequest, const std::string& folder)
    : onRequest_(std::move(onRequest)), path_(SocketPath(folder))
{
}

TInstanceServer::~TInstanceServer()
{
    if (server_)
        server_->close();
}

bool TInstanceServer::Listen()
{
    const QString name = QtText::ToQString(path_);
    QLocalServer::removeServer(name);  // we hold the lock: any socket there is a dead copy's
    server_ = std::make_unique<QLocalServer>();
    // Has to be set before listen, which creates the socket with these access rights.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name))
        return false;
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                // A line may arrive in pieces; what came so far stays in the socket's buffer until
                // a later readyRead brings the newline.
                if (!socket->canReadLine())
                    return;
                const QByteArray line = socket->readLine();
                socket->disconnectFromServer();
                // readLine keeps the newline, so the text compared includes it, as kComeForward
                // does.
                if (line == kComeForward && onRequest_)
                    onRequest_();
            });
        }
    });
    return true;
}

bool AskRunningCopyToComeForward(const std::string& folder)
{
    QLocalSocket socket;
    socket.connectToServer(QtText::ToQString(SocketPath(folder)));
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    socket.write(kComeForward);
    // write only queues the bytes, so the call waits until they have gone out before it
    // disconnects. Together with the wait for the connection it can block for about two seconds.
    const bool sent = socket.waitForBytesWritten(kConnectTimeoutMs);
    socket.disconnectFromServer();
    return sent;
}

void BringApplicationForward()
{
    QWidget* main = Forms::Application().MainForm();
    if (main) {
        // showNormal would also undo a maximised window, so it is called only for a minimised one.
        if (main->isMinimized())
            main->showNormal();
        main->raise();
        main->activateWindow();
    }
    // A dialog the copy shows stays in front of its main window.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != main) {
        modal->raise();
        modal->activateWindow();
    }
}

}  // namespace SingleInstance
