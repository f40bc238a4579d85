// The built program on the private X server with its window manager (tools/private-x, started
// by tools/build test), driven as a user drives it: real pointer and key events through
// xdotool, and what the window manager did read back with xwininfo and xprop.  Nothing here
// reaches into the program; a window is found by the program's process number and its title.
#pragma once

#include "tests/common/TestCommands.h"
#include "tests/common/TestPaths.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QSize>
#include <QStyleHints>
#include <QThread>
#include <gtest/gtest.h>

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
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace Desktop {

namespace fs = std::filesystem;
using TestCommands::RunCommand;
using TestCommands::ShellQuote;

// Generous: the sanitizer build starts slowly on a machine whose every core is busy.  Every
// wait is for the event itself and ends as soon as it comes; the deadline only ends a wait for
// something that never comes.
constexpr int kDeadlineMs = 60000;
constexpr int kPollMs = 50;
// How long windows must stand unchanged, over two polls at least, before they count as placed.
constexpr int kStillMs = 300;

// Whether program is on the PATH.
inline bool Installed(const std::string& program)
{
    return RunCommand("command -v " + ShellQuote(program) + " >/dev/null 2>&1").Status == 0;
}

// Skips the test where program is missing, naming it and its Debian package: tools/build test
// installs them (tools/packages/test.txt), and tools/test-summary fails a run in which a test
// was skipped for want of one.
#define FG_REQUIRE_PROGRAM(program, package)                                                        \
    do {                                                                                             \
        if (!Desktop::Installed(program))                                                            \
            GTEST_SKIP() << (program) << " (" << (package) << ") is not installed (tools/packages/test.txt)"; \
    } while (0)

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
    // Folders that stand in for the sample data's, by their keys in the settings (e.g. "Video").
    std::map<std::string, fs::path> Folders;
    // The program to start in place of the built one placed in the scratch folder: an
    // installed copy, run from its own folder with the data and settings it finds there.
    std::optional<fs::path> Installed;
    // The user the program runs as, when not the test's (a non-root child of another uid,
    // through setpriv, with no further groups): its home, temporary and runtime folders are
    // given to that user, everything else it may read but not write.  Needs root.
    std::optional<uid_t> User;
};

// A user of no account on the test machine, for programs started as another uid.
constexpr uid_t kOtherUser = 41075;
// Whether this test may start a program as another user (it runs as root).
inline bool CanRunAsAnotherUser() { return ::geteuid() == 0; }

// The test output's file for what the test named name: its own per test program entry (the
// same roads run with a sound server and without one), so that one entry's pictures never
// hide the pictures of another's failure.
inline fs::path OutputFile(const std::string& name)
{
    const char* silent = std::getenv("FG_TEST_NO_SOUND_SERVER");
    const std::string entry = silent && std::string(silent) == "1" ? "desktop-without-sound-server-" : "desktop-";
    return TestPaths::OutputDir() / (entry + name);
}

class Program;
// The programs running now, which a failing test describes.
inline std::vector<const Program*>& LivePrograms()
{
    static std::vector<const Program*> live;
    return live;
}
// Makes every failing test say what the screen and the programs showed when it first failed
// (FailureWitness, below); registered once, by the first program started.
inline void WatchForFailures();
// Adds that failure, once the test has failed.
inline void TellWhatAFailureSaw();

// A named control of one of the program's shown windows, as the program itself tells it
// (app/startup/TestQuery.h): no reading off the screen, so nothing is misread.
struct Control {
    bool visible = false, enabled = false;
    QRgb colour = 0;
    std::string caption;
};
// By "WINDOW.NAME", e.g. "FMain.PanelQuiz".
using Controls = std::map<std::string, Control>;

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
    // since the program builds the species index beside them; options.Folders names other
    // folders by their keys in the settings, e.g. "Video"), with a home and a temporary folder
    // of its own, and no print server (so the printer is the PDF entry, writing into that
    // home).  The sound server is the test's (PULSE_SERVER passes through).
    explicit Program(const std::string& display, const ProgramOptions& options = {})
        : display_(display), homeName_(options.HomeName)
    {
        const fs::path built = TestPaths::BinaryDir() / "app" / "pelorin-guide";
        if (!fs::exists(built))
            throw std::runtime_error("the program is not built: " + built.string());
        const fs::path exe = options.Installed ? *options.Installed : TestPaths::PlaceProgramIn(dir_.path());
        // Another user reads the sample data where it may (the source tree may lie in a folder
        // closed to that user).
        const fs::path data = options.User ? TestPaths::ForOtherUsers(TestPaths::SourceDir() / "data")
                                           : TestPaths::SourceDir() / "data";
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
            const auto own = options.Folders.find(key);
            const fs::path path = own != options.Folders.end() ? own->second : folder == "database" ? database : data / folder;
            ini << key << "=" << path.string() << "/\n";
        }
        ini.close();
        const fs::path runtime = Runtime();
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        fs::create_directories(Home());
        fs::create_directories(Temp());
        if (options.User) {
            // The program's own folders are the user's; the rest it may enter and read.
            fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                             fs::perms::others_read | fs::perms::others_exec);
            for (const fs::path& own : {runtime, Home(), Temp()}) {
                GiveTo(own, *options.User);
                for (const auto& entry : fs::recursive_directory_iterator(own))
                    GiveTo(entry.path(), *options.User);
            }
        }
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
        // The tests compare pixels at one device pixel per pixel (a test may set its own scale).
        env.insert("QT_ENABLE_HIGHDPI_SCALING", "0");
        env.insert("QT_SCALE_FACTOR", "1");
        for (const auto& [name, value] : options.Environment) {
            if (value)
                env.insert(QString::fromStdString(name), QString::fromStdString(*value));
            else
                env.remove(QString::fromStdString(name));
        }
        env.insert("FG_TEST_QUERY_SOCKET", QString::fromStdString(QuerySocket().string()));
        process_.setProcessEnvironment(env);
        const QString log = QString::fromStdString((dir_.path() / "program.log").string());
        process_.setStandardOutputFile(log);
        process_.setStandardErrorFile(log, QIODevice::Append);
        process_.setWorkingDirectory(QString::fromStdString(dir_.path().string()));
        if (options.User) {
            const std::string id = std::to_string(*options.User);
            process_.start("setpriv", {QString::fromStdString("--reuid=" + id), QString::fromStdString("--regid=" + id),
                                       "--clear-groups", "--", QString::fromStdString(exe.string())});
        } else {
            process_.start(QString::fromStdString(exe.string()), {});
        }
        if (!process_.waitForStarted())
            throw std::runtime_error("the program did not start");
        pid_ = std::to_string(process_.processId());
        WatchForFailures();
        LivePrograms().push_back(this);
    }
    ~Program()
    {
        std::erase(LivePrograms(), this);
        TellWhatAFailureSaw();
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
    long long Pid() const { return std::atoll(pid_.c_str()); }

    // What the program's shown windows hold now, as it answers the query on its socket; empty
    // when it does not answer (not started yet, or gone).
    Controls Query() const
    {
        Controls controls;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return controls;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = QuerySocket().string();
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        std::string answer;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            char buffer[4096];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                answer.append(buffer, static_cast<size_t>(n));
        }
        ::close(fd);
        std::istringstream lines(answer);
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fields;
            std::istringstream parts(line);
            for (std::string field; std::getline(parts, field, '\t');)
                fields.push_back(field);
            if (fields.size() < 4)
                continue;
            Control c;
            c.visible = fields[1] == "1";
            c.enabled = fields[2] == "1";
            c.colour = static_cast<QRgb>(std::stoul(fields[3], nullptr, 16));
            c.caption = fields.size() > 4 ? Unescaped(fields[4]) : std::string();
            controls[fields[0]] = c;
        }
        return controls;
    }
    // Waits until what the program's windows hold satisfies holds; whether it came.
    bool WaitForControls(const std::function<bool(const Controls&)>& holds, int deadlineMs = kDeadlineMs) const
    {
        return WaitFor([&] { return holds(Query()); }, deadlineMs);
    }
    // The caption of one control ("WINDOW.NAME"), or nullopt when no shown window has it.
    std::optional<std::string> Caption(const std::string& control) const
    {
        const Controls all = Query();
        const auto it = all.find(control);
        if (it == all.end())
            return std::nullopt;
        return it->second.caption;
    }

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
        // One shell for the four questions: a poll of ten windows under load takes seconds.
        const std::string sep = "--fg-describe--";
        const std::string out =
            X("sh -c " + ShellQuote("xdotool getwindowname " + id + "; echo " + sep + "; xwininfo -id " + id + "; echo " +
                                    sep + "; xprop -id " + id + " _NET_FRAME_EXTENTS; echo " + sep + "; xprop -id " + id +
                                    " WM_NORMAL_HINTS"));
        std::vector<std::string> parts;
        for (size_t from = 0;;) {
            const size_t at = out.find(sep + "\n", from);
            parts.push_back(out.substr(from, at == std::string::npos ? std::string::npos : at - from));
            if (at == std::string::npos)
                break;
            from = at + sep.size() + 1;
        }
        parts.resize(4);
        Window w;
        w.id = id;
        std::string title = parts[0];
        while (!title.empty() && (title.back() == '\n' || title.back() == '\r'))
            title.pop_back();
        w.title = title;
        const std::string& info = parts[1];
        w.client = {Number(info, "Absolute upper-left X:"), Number(info, "Absolute upper-left Y:"),
                    Number(info, "Width:"), Number(info, "Height:")};
        const auto extents = Four(parts[2]);
        if (extents) {
            w.frameLeft = (*extents)[0];
            w.frameRight = (*extents)[1];
            w.frameTop = (*extents)[2];
            w.frameBottom = (*extents)[3];
        }
        w.sizeHints = parts[3];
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
        QElapsedTimer unchanged;
        unchanged.start();
        // Placed: the same windows in the same frames for kStillMs, over two polls at least. A
        // poll of many windows takes seconds on a busy machine, so stillness is counted by the
        // clock, not by polls; and by id, not by the stacking order a poll finds them in.
        const auto settled = [&] {
            std::vector<Window> now = WindowsTitled(title);
            std::sort(now.begin(), now.end(), [](const Window& a, const Window& b) { return a.id < b.id; });
            const bool same = now.size() == last.size() &&
                              std::equal(now.begin(), now.end(), last.begin(), [](const Window& a, const Window& b) {
                                  return a.id == b.id && a.Frame() == b.Frame();
                              });
            if (!same)
                unchanged.restart();
            still = same ? still + 1 : 0;
            last = std::move(now);
            return last.size() == count && still >= 1 && unchanged.elapsed() >= kStillMs;
        };
        // The windows come within the deadline; the polls that find them still have one of their
        // own after that, as each asks the X server about every window.
        bool placed = false;
        const bool came = (WaitFor([&] { return (placed = settled()) || last.size() == count; }) && placed) ||
                          WaitFor(settled);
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

    // The top-level window under the pointer (the window manager's frame, for a framed window),
    // as an id.
    std::string PointerWindow() const
    {
        const std::string where = X("xdotool getmouselocation --shell");
        const auto at = where.find("WINDOW=");
        return at == std::string::npos ? std::string() : std::to_string(std::atoll(where.c_str() + at + 7));
    }
    // The window manager's frame around window id (the window itself when it has none), as an id.
    std::string FrameOf(const std::string& id) const
    {
        const std::string tree = X("xwininfo -tree -id " + id);
        const std::string root = "Root window id: ", parent = "Parent window id: ";
        const auto r = tree.find(root), p = tree.find(parent);
        if (r == std::string::npos || p == std::string::npos)
            return id;
        const unsigned long rootId = std::strtoul(tree.c_str() + r + root.size(), nullptr, 16);
        const unsigned long parentId = std::strtoul(tree.c_str() + p + parent.size(), nullptr, 16);
        return parentId == rootId ? id : std::to_string(parentId);
    }
    // Gets w ready for real input, as a user's input finds a window: waits until the window
    // manager is done with every window of the program (each one it manages framed, all of them
    // standing still: a window just shown is still being placed and activated, and would take
    // input meant for another), activates w and, given a target (an xdotool mousemove target:
    // "X Y" on the screen, or "--window ID X Y"), moves the pointer there; returns once w is the
    // active window, holds the keyboard and, given a target, is the window under the pointer
    // (the window manager raises an activated window in its own time), and, where the pointer
    // stands where the last press was, once the program's double-click time has passed since
    // it, so that the next press is a click of its own and not the second half of a double
    // click.  Every click and key of this harness
    // goes through it; a test that sends input of its own calls it first and sends its presses
    // through Press.
    void ReadyFor(const Window& w, const std::string& target = {}) const
    {
        EXPECT_TRUE(WaitUntilPlaced()) << "the program's windows never stood still:\n" << placements_;
        const std::string activate =
            "xdotool windowactivate --sync " + w.id + (target.empty() ? std::string() : " mousemove " + target);
        X(activate);
        const std::string frame = FrameOf(w.id);
        int polls = 0;
        std::string active, focus, under;
        const bool ready = WaitFor([&] {
            if (++polls % kReactivatePolls == 0)
                X(activate);
            active = ActiveWindow();
            focus = FirstLine(X("xdotool getwindowfocus"));
            under = target.empty() ? w.id : PointerWindow();
            return active == w.id && focus == w.id && (under == w.id || under == frame);
        });
        EXPECT_TRUE(ready) << "\"" << w.title << "\" (" << w.id << ") never came up ready for input"
                           << (target.empty() ? std::string() : " at " + target) << ": the active window is " << active
                           << ", the keyboard's " << focus << ", the pointer's " << under;
        if (lastPress_.isValid())
            QThread::msleep(static_cast<unsigned long>(
                std::max<qint64>(0, DoubleClickMs() + kClockSlackMs - lastPress_.elapsed())));
    }
    // ReadyFor with the pointer at target.
    void PointAt(const Window& w, const std::string& target) const { ReadyFor(w, target); }
    // Presses where the pointer is: xdotool commands that press a button ("click 1",
    // "click --repeat 2 --delay 80 1", "mousedown 1"), after ReadyFor.  The press is noted, so
    // that the next input keeps apart from it by the double-click time.
    void Press(const std::string& commands) const
    {
        X("xdotool " + commands);
        // xdotool has ended: the server has taken the press, by its own clock, before now.
        lastPress_.start();
    }
    // Real input: the pointer to x, y of w's client area, w ready there, and a click.
    void Click(const Window& w, int x, int y, int button = 1) const
    {
        ReadyFor(w, "--window " + w.id + " " + std::to_string(x) + " " + std::to_string(y));
        Press("click " + std::to_string(button));
    }
    // A click on the close box at the right end of w's caption, as a user closes a window.
    void CloseByItsBox(const Window& w) const
    {
        const Rect caption = w.Caption();
        const int x = caption.right() - w.frameRight - caption.height / 2, y = caption.top + caption.height / 2;
        ReadyFor(w, std::to_string(x) + " " + std::to_string(y));
        Press("click 1");
    }
    // Keys to the window that has the keyboard (after a click, or ReadyFor).
    void Type(const std::string& text) const { X("xdotool type --delay 20 " + ShellQuote(text)); }
    void Key(const std::string& key) const { X("xdotool key " + ShellQuote(key)); }
    // A key to window w, ready for it first.
    void KeyTo(const Window& w, const std::string& key) const
    {
        ReadyFor(w);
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

    // What the client area of w shows (area of it: all when empty) once the picture stands still:
    // two grabs in a row alike.  Null when it never settles before the deadline.
    QImage SettledShot(const Window& w, const QRect& area = {}) const
    {
        QImage last, settled;
        WaitFor([&] {
            QImage now = Shot(w);
            if (!area.isEmpty())
                now = now.copy(area);
            if (!now.isNull() && now == last)
                settled = now;
            last = std::move(now);
            return !settled.isNull();
        });
        return settled;
    }

    // What a person would want to know of a failure, kept under name in the test output: the
    // whole screen (name.png) and the program's log (name.log), and told as text: the windows
    // the window manager keeps, bottom to top, with their titles, frames and owners, the
    // active one, the one under the pointer and the one with the keyboard, and the log's end.
    std::string WhatItSaw(const std::string& name) const
    {
        std::ostringstream said;
        const fs::path screen = OutputFile(name + ".png"), log = OutputFile(name + ".log");
        X("import -silent -window root " + ShellQuote(screen.string()));
        std::error_code ec;
        fs::copy_file(dir_.path() / "program.log", log, fs::copy_options::overwrite_existing, ec);
        said << "the screen: " << screen.string() << "\n";
        const std::string active = ActiveWindow();
        const std::string focus = X("xdotool getwindowfocus");
        const std::string pointer = X("xdotool getmouselocation");
        said << "the pointer: " << pointer.substr(0, pointer.find('\n')) << "; the keyboard on window "
             << focus.substr(0, focus.find('\n')) << "\n";
        said << "windows, bottom to top (* the program's, A active, P under the pointer):\n";
        const std::vector<std::string> own = WindowIds();
        const std::string under = PointerWindow();
        std::istringstream stacking(X("xprop -root _NET_CLIENT_LIST_STACKING"));
        std::string word;
        while (stacking >> word && word != "#") {
        }
        for (std::string id; stacking >> id;) {
            if (!id.empty() && id.back() == ',')
                id.pop_back();
            const std::string decimal = std::to_string(std::strtoul(id.c_str(), nullptr, 16));
            const Window w = Describe(decimal);
            const bool mine = std::find(own.begin(), own.end(), decimal) != own.end();
            said << "  " << (mine ? '*' : ' ') << (decimal == active ? 'A' : ' ')
                 << (under == decimal || under == FrameOf(decimal) ? 'P' : ' ') << " " << decimal << " \""
                 << w.title << "\" frame " << w.Frame() << " client " << w.client << "\n";
        }
        const std::string text = Log();
        std::size_t from = text.size();
        for (int lines = 0; from > 0; --from)
            if (text[from - 1] == '\n' && ++lines > kLogLinesTold)
                break;
        said << "the program's log: " << log.string() << (from > 0 ? ", its end:\n" : "\n") << text.substr(from);
        return said.str();
    }

private:
    // The program's double-click time: this test program's Qt reads the same settings from the
    // same environment (the private display has no settings daemon of its own).
    static int DoubleClickMs() { return QGuiApplication::styleHints()->mouseDoubleClickInterval(); }
    // The server counts whole milliseconds.
    static constexpr int kClockSlackMs = 2;

    // Every shown window of the program with its place, its frame extents (none until the
    // window manager manages it) and whether it is one the window manager never manages (a
    // menu, a list's drop-down, a tooltip), in one question to the X server.
    std::string Placements() const
    {
        return X("sh -c " + ShellQuote("for w in $(xdotool search --onlyvisible --pid " + pid_ +
                                       "); do echo \"window $w\"; xwininfo -id $w | grep -E "
                                       "'Absolute|Width:|Height:|Override'; xprop -id $w _NET_FRAME_EXTENTS; done"));
    }
    // Waits until the window manager is done with the program's windows: each that it manages
    // has its frame, and none has changed for kStillMs, over two looks at least (the last look
    // of a wait before counts).  Whether they came to rest.
    bool WaitUntilPlaced() const
    {
        return WaitFor([&] {
            const std::string now = Placements();
            if (now != placements_ || !placedSince_.isValid()) {
                placements_ = now;
                placedSince_.start();
                return false;
            }
            std::istringstream lines(now);
            bool managed = true, passed = true;  // the window being read: the manager's, or never
            for (std::string line; std::getline(lines, line);) {
                if (line.starts_with("window ")) {
                    passed = passed && managed;
                    managed = false;
                } else if (line.find("_NET_FRAME_EXTENTS(CARDINAL)") != std::string::npos ||
                           line.find("Override Redirect State: yes") != std::string::npos) {
                    managed = true;
                }
            }
            return passed && managed && placedSince_.elapsed() >= kStillMs;
        });
    }
    // The active window (_NET_ACTIVE_WINDOW), as an id, or empty.
    std::string ActiveWindow() const
    {
        const std::string hex = Hex(X("xprop -root _NET_ACTIVE_WINDOW"));
        return hex.empty() ? hex : std::to_string(std::strtoul(hex.c_str(), nullptr, 16));
    }
    static std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

    // How many lines of the program's log a failure tells (the whole log is kept beside it).
    static constexpr int kLogLinesTold = 40;
    // The window id in an xprop line "NAME(WINDOW): window id # 0x1a00007", or empty.
    static std::string Hex(const std::string& line)
    {
        const auto at = line.find("# ");
        if (at == std::string::npos)
            return {};
        std::string id = line.substr(at + 2);
        while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back())))
            id.pop_back();
        return id;
    }
    // Polls of the window under the pointer between two activations of the wanted one.
    static constexpr int kReactivatePolls = 20;

    // In the runtime folder: the one folder a program of another user may make it in.
    fs::path QuerySocket() const { return Runtime() / "query.sock"; }
    fs::path Runtime() const { return dir_.path() / "runtime"; }
    static void GiveTo(const fs::path& path, uid_t user)
    {
        if (::lchown(path.c_str(), user, static_cast<gid_t>(user)) != 0)
            throw std::runtime_error("cannot give " + path.string() + " to user " + std::to_string(user));
    }

    static std::string Unescaped(const std::string& text)
    {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\\' || i + 1 == text.size()) {
                out += text[i];
                continue;
            }
            const char next = text[++i];
            out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
        }
        return out;
    }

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
    // The program's windows as last seen by ReadyFor, and since when they stand so.
    mutable std::string placements_;
    mutable QElapsedTimer placedSince_;
    // When the harness last pressed a button (invalid: never).
    mutable QElapsedTimer lastPress_;
    TestPaths::ScratchDir dir_{"desktop"};
    QProcess process_;
    std::string pid_;
};

// At the first failure of a test while a program runs, takes down what the screen and each
// running program showed then (Program::WhatItSaw, kept in the test output as
// "failed-SUITE.TEST" beside the test's other pictures); the failure that says so is added once
// the reporting is done (Told), as GoogleTest reports a failure under a lock of its own.
class FailureWitness : public ::testing::EmptyTestEventListener {
public:
    // The test's name is taken as it starts (or as the first program starts, in the test that
    // registers this): asked for while a failure is reported, GoogleTest would wait for its own
    // lock.
    void OnTestStart(const ::testing::TestInfo& test) override
    {
        seen_ = false;
        Pending().clear();
        name_ = std::string(test.test_suite_name()) + "." + test.name();
        std::replace(name_.begin(), name_.end(), '/', '-');
    }
    void OnTestPartResult(const ::testing::TestPartResult& result) override
    {
        if (!result.failed() || seen_ || LivePrograms().empty())
            return;
        seen_ = true;
        std::ostringstream said;
        int n = 0;
        for (const Program* program : LivePrograms())
            said << program->WhatItSaw("failed-" + name_ + (n++ ? "-" + std::to_string(n) : ""));
        Pending() = said.str();
    }
    // Adds the failure that tells what there was, where one is waiting: a program ending calls
    // it, outside GoogleTest's reporting.
    static void Told()
    {
        if (Pending().empty())
            return;
        const std::string said = std::move(Pending());
        Pending().clear();
        ADD_FAILURE() << "What there was when this test first failed:\n" << said;
    }

private:
    static std::string& Pending()
    {
        static std::string pending;
        return pending;
    }
    bool seen_ = false;
    std::string name_ = "outside-a-test";
};

inline void TellWhatAFailureSaw() { FailureWitness::Told(); }

inline void WatchForFailures()
{
    static FailureWitness* witness = nullptr;
    if (witness)
        return;
    witness = new FailureWitness;  // the listeners own it
    ::testing::UnitTest::GetInstance()->listeners().Append(witness);
    if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info())
        witness->OnTestStart(*test);
}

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
    shot.save(QString::fromStdString(OutputFile(name + ".png").string()));
}

// The words tesseract reads in picture (enlarged scale times: it reads small print badly),
// lower-cased; the picture read is kept as read-NAME.png.  Only for text that nothing but the
// screen shows, read off a settled picture (Program::SettledShot); a test that reads calls
// FG_REQUIRE_PROGRAM("tesseract", "tesseract-ocr") first.
inline std::string ReadText(const QImage& picture, const std::string& name, int scale = 3)
{
    const std::string path = OutputFile("read-" + name + ".png").string();
    picture.scaled(picture.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .save(QString::fromStdString(path));
    // One thread: tesseract's worker threads spin waiting for each other, and with every core
    // busy a read takes ten times as long (20 s against 2 s at a load average of 30).
    std::string text = RunCommand("OMP_THREAD_LIMIT=1 tesseract " + ShellQuote(path) + " - 2>/dev/null").Output;
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Reads text that nothing but the screen shows: the words tesseract reads in the settled
// picture of area of w, read again at other enlargements and on a fresh settled picture until
// want() holds of them or the deadline passes; the last words read.
inline std::string ReadSettledText(const Program& program, const Window& w, const QRect& area, const std::string& name,
                                   const std::function<bool(const std::string&)>& want)
{
    std::string text;
    WaitFor([&] {
        const QImage picture = program.SettledShot(w, area);
        if (picture.isNull())
            return false;
        for (int scale : {1, 2, 3}) {
            text = ReadText(picture, name, scale);
            if (want(text))
                return true;
        }
        return false;
    });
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
