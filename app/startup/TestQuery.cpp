#include "app/startup/TestQuery.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "framework/visual/controls/Controls.h"
#include "framework/visual/forms/Forms.h"
#include "framework/visual/graphics/Colors.h"

namespace TestQuery {

namespace {

constexpr int kColourDigits = 6;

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
        const int n = ++seen[name];
        const std::string window = n == 1 ? name : name + "#" + std::to_string(n);
        DescribeControl(window, *form, out);
        for (QWidget* widget : form->findChildren<QWidget*>())
            if (auto* control = dynamic_cast<Controls::TControl*>(widget))
                DescribeControl(window, *control, out);
    }
    return out;
}

TQueryServer::TQueryServer()
{
    const char* path = std::getenv(kSocketVariable);
    if (!path || !*path)
        return;
    server_ = std::make_unique<QLocalServer>();
    QLocalServer::removeServer(QString::fromLocal8Bit(path));
    if (!server_->listen(QString::fromLocal8Bit(path))) {
        failure_ = "Cannot answer the tests' queries on " + std::string(path) + ": " +
                   server_->errorString().toStdString();
        server_.reset();
        return;
    }
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            socket->write(QByteArray::fromStdString(DescribeWindows()));
            socket->disconnectFromServer();
        }
    });
}

TQueryServer::~TQueryServer() = default;

bool TQueryServer::Listening() const { return server_ && server_->isListening(); }

}  // namespace TestQuery
