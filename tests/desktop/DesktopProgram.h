// The built program on the private X server with its window manager (tools/private-x, started
// by tools/build test), driven as a user drives it: real pointer and key events through
// xdotool, and what the window manager did read back with xwininfo and xprop.  Nothing here
// reaches into the program; a window is found by the program's process number and its title.
#pragma once

#include "tests/common/TestCommands.h"
#include "tests/common/TestPaths.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QSize>
#include <QThread>

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Desktop {

namespace fs = std::filesystem;
using TestCommands::RunCommand;
using TestCommands::ShellQuote;

// Generous: the sanitizer build starts slowly on a loaded machine.
constexpr int kDeadlineMs = 60000;
constexpr int kPollMs = 50;

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
    int right() const { return left + width; }
    int bottom() const { return top + height; }
    bool Intersects(const Rect& o) const
    {
        return left < o.right() && o.left < right() && top < o.bottom() && o.top < bottom();
    }
    bool Inside(const Rect& o) const
    {
        return left >= o.left && top >= o.top && right() <= o.right() && bottom() <= o.bottom();
    }
    bool operator==(const Rect&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rect& r)
{
    return out << r.left << "," << r.top << " " << r.width << "x" << r.height;
}

// Waits until done() holds or the deadline passes; whether it held.
inline bool WaitFor(const std::function<bool()>& done, int deadlineMs = kDeadlineMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > deadlineMs)
            return false;
        QThread::msleep(kPollMs);
    }
    return true;
}

// One top-level window as the X server and the window manager see it.
struct Window {
    std::string id;
    std::string title;
    Rect client;                  // the client area on the screen
    int frameLeft = 0, frameRight = 0, frameTop = 0, frameBottom = 0;  // _NET_FRAME_EXTENTS
    std::string sizeHints;        // xprop WM_NORMAL_HINTS
    Rect Frame() const
    {
        return {client.left - frameLeft, client.top - frameTop, client.width + frameLeft + frameRight,
                client.height + frameTop + frameBottom};
    }
    // The caption bar, close box included.
    Rect Caption() const { return {client.left - frameLeft, client.top - frameTop, Frame().width, frameTop}; }
    bool Framed() const { return frameTop > 0; }
    // Whether the program asked for a place of its own (the window manager then keeps to it).
    bool AskedForAPlace() const
    {
        return sizeHints.find("user specified location") != std::string::npos ||
               sizeHints.find("program specified location") != std::string::npos;
    }
};

// What a test changes about the program's start (the defaults start it as Program always did).
struct ProgramOptions {
    // The home folder's name inside the program's scratch folder (any letters).
    std::string HomeName = "home";
    // Environment for the program beyond the usual: a value sets the variable, nullopt
    // removes it (HOME, for a session without one).
    std::vector<std::pair<std::string, std::optional<std::string>>> Environment;
    // Runs on the program's folder (its settings file, its database copy) before it starts.
    std::function<void(const fs::path& folder)> BeforeStart;
};

class Program {
public:
    // The display of the private X server, or why there is none.
    static std::optional<std::string> Display()
    {
        const char* display = std::getenv("FG_TEST_X_DISPLAY");
        if (!display || !*display)
            return std::nullopt;
        return std::string(display);
    }
    static std::string NoDisplayReason()
    {
        const char* why = std::getenv("FG_TEST_X_SKIP");
        return why && *why ? why : "no private X server: tools/build test starts one (tools/private-x)";
    }

    // Starts a copy of the program in a scratch folder on the sample data (its tables copied,
    // since the program builds the species index beside them), with a home and a temporary
    // folder of its own, and no print server (so the printer is the PDF entry, writing into
    // that home).  The sound server is the test's (PULSE_SERVER passes through).
    explicit Program(const std::string& display, const ProgramOptions& options = {})
        : display_(display), homeName_(options.HomeName)
    {
        const fs::path built = fs::path(FG_BINARY_DIR) / "app" / "pelorin-guide";
        if (!fs::exists(built))
            throw std::runtime_error("the program is not built: " + built.string());
        const fs::path exe = TestPaths::PlaceProgramIn(dir_.path());
        const fs::path data = TestPaths::SourceDir() / "data";
        const fs::path database = dir_.path() / "database";
        fs::create_directories(database);
        for (const auto& entry : fs::directory_iterator(data / "database"))
            if (entry.is_regular_file() && entry.path().extension() == ".dbf")
                fs::copy_file(entry.path(), database / entry.path().filename());
        std::ofstream ini(dir_.path() / "pelorin-guide.ini");
        ini << "[Data Paths]\n";
        for (const char* key : {"Database", "Text", "Documentation", "Sketch", "Glossary", "Photo", "Music", "Audio",
                                "Video", "Map", "Supplement"}) {
            std::string folder = key;
            for (char& c : folder)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            ini << key << "=" << (folder == "database" ? database : data / folder).string() << "/\n";
        }
        ini.close();
        const fs::path runtime = dir_.path() / "runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        fs::create_directories(Home());
        fs::create_directories(Temp());
        if (options.BeforeStart)
            options.BeforeStart(dir_.path());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(display_));
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
        env.insert("HOME", QString::fromStdString(Home().string()));
        for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"})
            env.remove(xdg);
        env.insert("TMPDIR", QString::fromStdString(Temp().string()));
        env.insert("CUPS_SERVER", QString::fromStdString((dir_.path() / "no-print-server.sock").string()));
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        for (const auto& [name, value] : options.Environment) {
            if (value)
                env.insert(QString::fromStdString(name), QString::fromStdString(*value));
            else
                env.remove(QString::fromStdString(name));
        }
        process_.setProcessEnvironment(env);
        const QString log = QString::fromStdString((dir_.path() / "program.log").string());
        process_.setStandardOutputFile(log);
        process_.setStandardErrorFile(log, QIODevice::Append);
        process_.setWorkingDirectory(QString::fromStdString(dir_.path().string()));
        process_.start(QString::fromStdString(exe.string()), {});
        if (!process_.waitForStarted())
            throw std::runtime_error("the program did not start");
        pid_ = std::to_string(process_.processId());
    }
    ~Program()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(kDeadlineMs / 4)) {
            process_.kill();
            process_.waitForFinished(kDeadlineMs / 4);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The program's home and temporary folders.
    fs::path Home() const { return dir_.path() / homeName_; }
    // The program's copy of the sample tables (its settings file names it).
    fs::path Database() const { return dir_.path() / "database"; }
    fs::path Temp() const { return dir_.path() / "tmp"; }
    // Where the PDF entry writes its printout (no Documents folder in that home).
    fs::path Printout() const { return Home() / "printout.pdf"; }

    bool Alive() const { return process_.state() == QProcess::Running; }

    // Whether the running program has loaded a library whose file name starts with stem
    // (its memory map, /proc/PID/maps).
    bool HasLoaded(const std::string& stem) const
    {
        std::ifstream maps("/proc/" + pid_ + "/maps");
        for (std::string line; std::getline(maps, line);) {
            const std::size_t slash = line.rfind('/');
            if (slash != std::string::npos && line.compare(slash + 1, stem.size(), stem) == 0)
                return true;
        }
        return false;
    }

    // Asks the program to end as a session's end does (SIGTERM); its exit code, or -1 when it
    // did not end by itself in time or crashed.
    int End()
    {
        process_.terminate();
        if (!process_.waitForFinished(kDeadlineMs))
            return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

    // Sends the program a signal, as a session, a user's Ctrl+C or a crash does.
    void Signal(int signal) const { ::kill(static_cast<pid_t>(process_.processId()), signal); }
    // Waits for the program to end by itself; its exit code, or -1 when it did not end in
    // time or ended by a signal.
    int WaitForEnd()
    {
        if (!process_.waitForFinished(kDeadlineMs))
            return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

    // What the program left in its temporary folder.
    std::vector<std::string> TempLeftovers() const
    {
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(Temp()))
            left.push_back(entry.path().filename().string());
        return left;
    }

    std::string Log() const
    {
        std::ifstream in(dir_.path() / "program.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // An X command on the private display; its output.
    std::string X(const std::string& command) const
    {
        return RunCommand("DISPLAY=" + ShellQuote(display_) + " " + command + " 2>/dev/null").Output;
    }

    // The program's shown windows, as ids.
    std::vector<std::string> WindowIds() const
    {
        std::vector<std::string> ids;
        std::istringstream out(X("xdotool search --onlyvisible --pid " + pid_));
        for (std::string id; out >> id;)
            ids.push_back(id);
        return ids;
    }

    Window Describe(const std::string& id) const
    {
        Window w;
        w.id = id;
        std::string title = X("xdotool getwindowname " + id);
        while (!title.empty() && (title.back() == '\n' || title.back() == '\r'))
            title.pop_back();
        w.title = title;
        const std::string info = X("xwininfo -id " + id);
        w.client = {Number(info, "Absolute upper-left X:"), Number(info, "Absolute upper-left Y:"),
                    Number(info, "Width:"), Number(info, "Height:")};
        const auto extents = Four(X("xprop -id " + id + " _NET_FRAME_EXTENTS"));
        if (extents) {
            w.frameLeft = (*extents)[0];
            w.frameRight = (*extents)[1];
            w.frameTop = (*extents)[2];
            w.frameBottom = (*extents)[3];
        }
        w.sizeHints = X("xprop -id " + id + " WM_NORMAL_HINTS");
        return w;
    }

    // The shown, framed windows whose title is title.
    std::vector<Window> WindowsTitled(const std::string& title) const
    {
        std::vector<Window> found;
        for (const std::string& id : WindowIds()) {
            Window w = Describe(id);
            if (w.title == title && w.Framed())
                found.push_back(w);
        }
        return found;
    }

    // Waits for count framed windows titled title that stand still (the window manager is done
    // with them); empty when they do not come.
    std::vector<Window> WaitForWindows(const std::string& title, size_t count) const
    {
        std::vector<Window> last;
        int still = 0;
        const bool came = WaitFor([&] {
            std::vector<Window> now = WindowsTitled(title);
            const bool same = now.size() == last.size() &&
                              std::equal(now.begin(), now.end(), last.begin(), [](const Window& a, const Window& b) {
                                  return a.id == b.id && a.Frame() == b.Frame();
                              });
            still = same ? still + 1 : 0;
            last = std::move(now);
            return last.size() == count && still >= kStillPolls;
        });
        return came ? last : std::vector<Window>{};
    }

    bool WaitUntilGone(const std::string& id) const
    {
        return WaitFor([&] {
            const std::vector<std::string> ids = WindowIds();
            return std::find(ids.begin(), ids.end(), id) == ids.end();
        });
    }

    // The main window, once it is shown and framed.
    Window MainWindow() const
    {
        const std::vector<Window> main = WaitForWindows("Pelorin Guide", 1);
        if (main.empty())
            throw std::runtime_error("the main window did not come; the program said: " + Log());
        return main.front();
    }

    // Real input: activate the window, then the pointer to x, y of its client area and a click.
    void Click(const Window& w, int x, int y, int button = 1) const
    {
        X("xdotool windowactivate --sync " + w.id);
        X("xdotool mousemove --window " + w.id + " " + std::to_string(x) + " " + std::to_string(y) + " click " +
          std::to_string(button));
    }
    // A click on the close box at the right end of w's caption, as a user closes a window.
    void CloseByItsBox(const Window& w) const
    {
        const Rect caption = w.Caption();
        const int x = caption.right() - w.frameRight - caption.height / 2, y = caption.top + caption.height / 2;
        X("xdotool windowactivate --sync " + w.id);
        X("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    }
    void Type(const std::string& text) const { X("xdotool type --delay 20 " + ShellQuote(text)); }
    void Key(const std::string& key) const { X("xdotool key " + ShellQuote(key)); }
    // A key to window w, activated first.
    void KeyTo(const Window& w, const std::string& key) const
    {
        X("xdotool windowactivate --sync " + w.id);
        Key(key);
    }

    // What the window's client area shows now.
    QImage Shot(const Window& w) const
    {
        const std::string png = X("import -silent -window " + w.id + " png:-");
        return QImage::fromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG")
            .convertToFormat(QImage::Format_RGB32);
    }

    // The size of the screen (the root window).
    QSize ScreenSize() const
    {
        const std::string info = X("xwininfo -root");
        return {Number(info, "Width:"), Number(info, "Height:")};
    }

    // The screen's work area (_NET_WORKAREA of the root window).
    Rect WorkArea() const
    {
        const auto area = Four(X("xprop -root _NET_WORKAREA"));
        if (!area)
            return {};
        return {(*area)[0], (*area)[1], (*area)[2], (*area)[3]};
    }

private:
    // Polls in a row that must find the windows unchanged before they count as placed.
    static constexpr int kStillPolls = 6;

    // The first four numbers of an xprop line "NAME(CARDINAL) = a, b, c, d".
    static std::optional<std::array<int, 4>> Four(const std::string& line)
    {
        const auto at = line.find("= ");
        std::array<int, 4> v{};
        if (at == std::string::npos ||
            std::sscanf(line.c_str() + at + 2, "%d, %d, %d, %d", &v[0], &v[1], &v[2], &v[3]) != 4)
            return std::nullopt;
        return v;
    }

    static int Number(const std::string& text, const std::string& label)
    {
        const auto at = text.find(label);
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + label.size());
    }

    std::string display_;
    std::string homeName_;
    TestPaths::ScratchDir dir_{"desktop"};
    QProcess process_;
    std::string pid_;
};

// The rows of a table, read by dbfread: one line of field=value pairs a row.
inline std::string TableRows(const fs::path& table)
{
    return RunCommand("/usr/bin/python3 -c 'import sys, dbfread\n"
                      "for r in dbfread.DBF(sys.argv[1]):\n"
                      "    print(\";\".join(\"%s=%s\" % (k, str(v).strip()) for k, v in r.items()))' " +
                      ShellQuote(table.string()) + " 2>&1")
        .Output;
}

// Keeps shot in the test output as name.png, for a person to look at after a run.
inline void KeepShot(const QImage& shot, const std::string& name)
{
    shot.save(QString::fromStdString((TestPaths::OutputDir() / ("desktop-" + name + ".png")).string()));
}

// The words tesseract reads in picture (enlarged scale times: it reads small print badly),
// lower-cased; nullopt when tesseract is not there.
inline std::optional<std::string> ReadText(const QImage& picture, const std::string& name, int scale = 3)
{
    if (RunCommand("command -v tesseract >/dev/null 2>&1").Status != 0)
        return std::nullopt;
    const std::string path = (TestPaths::OutputDir() / ("desktop-read-" + name + ".png")).string();
    picture.scaled(picture.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .save(QString::fromStdString(path));
    std::string text = RunCommand("tesseract " + ShellQuote(path) + " - 2>/dev/null").Output;
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// How many pixels of area in shot are near colour (each channel within tolerance).
inline int CountNear(const QImage& shot, const QRect& area, QRgb colour, int tolerance = 40)
{
    int count = 0;
    const QRect inside = area & shot.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            if (std::abs(qRed(p) - qRed(colour)) <= tolerance && std::abs(qGreen(p) - qGreen(colour)) <= tolerance &&
                std::abs(qBlue(p) - qBlue(colour)) <= tolerance)
                ++count;
        }
    return count;
}

// Where picture (at its own size) stands in shot, or nullopt.
inline std::optional<QPoint> Find(const QImage& shot, const QImage& picture)
{
    const QRgb first = picture.pixel(0, 0) & 0xFFFFFF;
    for (int y = 0; y + picture.height() <= shot.height(); ++y)
        for (int x = 0; x + picture.width() <= shot.width(); ++x) {
            if ((shot.pixel(x, y) & 0xFFFFFF) != first)
                continue;
            bool same = true;
            for (int py = 0; same && py < picture.height(); py += 3)
                for (int px = 0; same && px < picture.width(); px += 3)
                    same = (shot.pixel(x + px, y + py) & 0xFFFFFF) == (picture.pixel(px, py) & 0xFFFFFF);
            if (same)
                return QPoint(x, y);
        }
    return std::nullopt;
}

}  // namespace Desktop
