/*
 * Writes the state of the shown windows as lines of text to whoever connects to a Unix socket, and
 * can put a message box into a transition; each is switched on by its own environment variable.
 * The server's constructor binds and listens, then the event loop's notifier calls Answer, which
 * sends what DescribeWindows builds. fd_ holds the server's state: it stays -1 unless the socket
 * listens, and failure_ then keeps the cause if one of the steps failed.
 */
#include "app/startup/TestQuery.h"
#include "app/startup/UserBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "effects/TransEff.h"
#include "framework/visual/controls/Controls.h"
#include "framework/visual/forms/Forms.h"
#include "framework/visual/graphics/Colors.h"
#include "framework/visual/text/QtText.h"
#include "framework/runtime/files/FileModel.h"

namespace TestQuery {

namespace {

constexpr int kColourDigits = 6;
constexpr int kListenBacklog = 8;

// Keeps a caption within its line and field. The backslash is doubled so that a typed backslash
// and n stay distinct from a line end; a carriage return is dropped, so CR LF comes out as \n
// alone.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': break;
        default: out += c;
        }
    }
    return out;
}

// The colour as RRGGBB, system colours resolved.
std::string RgbText(Colors::TColor colour)
{
    const Colors::TColor rgb = Colors::ColorToRGB(colour);
    char text[kColourDigits + 1];
    std::snprintf(text, sizeof text, "%02X%02X%02X", Colors::GetRValue(rgb), Colors::GetGValue(rgb),
                  Colors::GetBValue(rgb));
    return text;
}

// A control without a name gives no line, since a test would have nothing to ask for it by.
void DescribeControl(const std::string& window, Controls::TControl& control, std::string& out)
{
    if (control.Name().empty())
        return;
    out += window + "." + control.Name() + "\t" + (control.isVisible() ? "1" : "0") + "\t" +
           (control.Enabled() ? "1" : "0") + "\t" + RgbText(control.Color()) + "\t" + Escaped(control.Caption()) + "\n";
}

}  // namespace

std::string DescribeWindows()
{
    std::string out;
    std::map<std::string, int> seen;
    Forms::TScreen& screen = Forms::Screen();
    for (int i = 0; i < screen.FormCount(); ++i) {
        Forms::TCustomForm* form = screen.Forms(i);
        if (!form || !form->isVisible())
            continue;
        const std::string name = form->Name().empty() ? form->objectName().toStdString() : form->Name();
        // Counts the shown forms by name: the first "Main" stays "Main", the second becomes
        // "Main#2". Hidden forms are passed over before this and use up no number.
        const int n = ++seen[name];
        const std::string window = n == 1 ? name : name + "#" + std::to_string(n);
        DescribeControl(window, *form, out);
        for (QWidget* widget : form->findChildren<QWidget*>())
            if (auto* control = dynamic_cast<Controls::TControl*>(widget))
                DescribeControl(window, *control, out);
    }
    // The message boxes shown, by their text, in the order Qt lists its windows.
    int boxes = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
            const std::string window = ++boxes == 1 ? std::string(kMessageBox) : kMessageBox + ("#" + std::to_string(boxes));
            out += window + ".Text\t1\t1\t" + RgbText(Colors::clBtnFace) + "\t" + Escaped(QtText::FromQString(box->text())) +
                   "\n";
        }
    return out;
}

// A plain Unix socket served from the event loop (Qt Core's notifier): the program links no
// network library for it.
TQueryServer::TQueryServer()
{
    const char* path = std::getenv(kSocketVariable);
    if (!path || !*path)
        return;
    // The cause is copied into failure_ before the close, which could change errno and its text.
    // Setting fd_ back to -1 makes Listening() false and keeps the destructor from closing it
    // again.
    const auto fail = [&](const char* what) {
        failure_ = "Cannot answer the tests' queries on " + std::string(path) + ": " + what;
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    };
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An equal length is refused too, which leaves room for the closing zero that the zeroed
    // address supplies.
    if (std::strlen(path) >= sizeof address.sun_path) {
        fail("the name is too long for a socket");
        return;
    }
    std::memcpy(address.sun_path, path, std::strlen(path));
    // Non-blocking, so that Answer's accept loop ends when no connection waits instead of stopping
    // the event loop.
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) {
        fail(std::strerror(errno));
        return;
    }
    (void)FileModel::RemoveByRule(path);  // a socket a previous run left
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, kListenBacklog) != 0) {
        fail(std::strerror(errno));
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { Answer(); });
}

TQueryServer::~TQueryServer()
{
    // The notifier goes first, so that it never watches a closed descriptor.
    notifier_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

// Every waiting connection gets the whole answer, written before the next event, and is closed.
void TQueryServer::Answer()
{
    for (;;) {
        // The accepted socket does not inherit the non-blocking mode on Linux, so send waits for a
        // slow reader.
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        const std::string answer = DescribeWindows();
        for (size_t done = 0; done < answer.size();) {
            // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end
            // the program. A send may take only part: after 3000 of 5000 bytes the next starts at
            // 3000.
            const ssize_t n = ::send(fd, answer.data() + done, answer.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;  // the test went away
            done += static_cast<size_t>(n);
        }
        ::close(fd);
    }
}

bool TQueryServer::Listening() const { return fd_ >= 0; }

void OpenABoxInATransition(TransEff::TTransitionList& list)
{
    const char* text = std::getenv(kBoxInTransitionVariable);
    if (!text || !*text)
        return;
    // Once for the whole list: the first run takes it.
    auto pending = std::make_shared<bool>(true);
    // All handlers share one flag, cleared before the box opens, so a transition that starts
    // meanwhile shows no second box. Each assignment replaces the transition's earlier
    // OnStartTransition.
    for (int i = 0; i < list.Count(); ++i)
        list.GetTransition(i)->OnStartTransition = [pending, box = std::string(text)](Classes::TObject*) {
            if (std::exchange(*pending, false))
                UserBoxes::Box(box, {}, RuntimeHooks::MB_OK);
        };
}

}  // namespace TestQuery
