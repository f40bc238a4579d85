// For the tests that play through the real Qt Multimedia backend (their names hold
// "RealSound").  CTest runs them twice: in the test program's own entry, against the private
// sound server that tools/build test starts (tools/private-sound; FG_TEST_SOUND_MONITOR names
// the monitor of its null sink), and in an entry "<program>_without_sound_server" whose
// PULSE_SERVER points at nothing (FG_TEST_NO_SOUND_SERVER=1).  With the server, what is played
// must reach it: a recording of the sink's monitor (parec) holds samples that are not silence.
// Without one, the program must go on: sounds end on their clock, pictures advance.
// Header only; user-interface thread.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/visual/media/MediaBackend.h"
#include "tests/common/TestCommands.h"
#include "tests/common/TestPaths.h"

namespace SoundCheck {

enum class TMode { Server, NoServer, Unset };

inline std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

inline TMode Mode()
{
    if (Env("FG_TEST_NO_SOUND_SERVER") == "1")
        return TMode::NoServer;
    if (!Env("FG_TEST_SOUND_MONITOR").empty())
        return TMode::Server;
    return TMode::Unset;
}

// Skips a real-sound test where no run of CTest set up its sound (a test program started by
// hand), saying why; tools/build test fails a run whose server could not start.
#define FG_REQUIRE_SOUND_MODE()                                                                          \
    do {                                                                                                 \
        if (!SoundCheck::Env("FG_TEST_SOUND_UNAVAILABLE").empty() &&                                     \
            SoundCheck::Mode() != SoundCheck::TMode::NoServer)                                           \
            GTEST_SKIP() << "no private sound server: " << SoundCheck::Env("FG_TEST_SOUND_UNAVAILABLE"); \
        if (SoundCheck::Mode() == SoundCheck::TMode::Unset)                                              \
            GTEST_SKIP() << "runs under CTest, with tools/private-sound's server or with none";        \
    } while (0)

// Turns the event loop until done() holds or the (generous) deadline passes; whether it held.
inline bool WaitFor(const std::function<bool()>& done, int deadlineMs = 60000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > deadlineMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Makes clip: a moving test picture over a 440 Hz tone, seconds long (MPEG-1 with MPEG audio,
// as the guide's videos), by ffmpeg.  Whether it was made; a failure is reported.
inline bool MakeToneClip(const std::string& clip, const char* seconds)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-f", "lavfi", "-i",
                  "sine=frequency=440:sample_rate=44100", "-t", seconds, "-c:v", "mpeg1video", "-c:a", "mp2",
                  QString::fromStdString(clip)});
    const bool made = ffmpeg.waitForFinished(120000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
    EXPECT_TRUE(made) << "ffmpeg could not make the clip: " << ffmpeg.readAllStandardError().toStdString();
    return made;
}

// Whatever the program plays while it lives, as the private server's null sink heard it:
// 16-bit mono samples recorded from the sink's monitor into a file of the test output.
class MonitorRecording {
public:
    explicit MonitorRecording(const std::string& name)
        : file_(TestPaths::OutputDir() / ("sound-" + name + ".raw"))
    {
        if (Mode() != TMode::Server)
            return;
        std::filesystem::remove(file_);
        parec_.setStandardOutputFile(QString::fromStdString(file_.string()));
        parec_.start(QStringLiteral("parec"),
                     {QStringLiteral("--device=") + QString::fromStdString(Env("FG_TEST_SOUND_MONITOR")),
                      QStringLiteral("--raw"), QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                      QStringLiteral("--rate=16000"), QStringLiteral("--latency-msec=50")});
        EXPECT_TRUE(parec_.waitForStarted(10000)) << "parec (pulseaudio-utils) did not start";
    }
    ~MonitorRecording() { Stop(); }

    // The loudest sample recorded so far (0 to 32768).
    int Peak()
    {
        QFile f(QString::fromStdString(file_.string()));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray bytes = f.readAll();
        int peak = 0;
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
            int16_t sample;
            std::memcpy(&sample, bytes.constData() + i, sizeof sample);
            peak = std::max(peak, std::abs(static_cast<int>(sample)));
        }
        return peak;
    }
    // Waits until the sink has heard something louder than a whisper.
    bool HeardSomething(int deadlineMs = 60000)
    {
        return WaitFor([this] { return Peak() > kAudible; }, deadlineMs);
    }
    void Stop()
    {
        if (parec_.state() == QProcess::NotRunning)
            return;
        parec_.terminate();
        if (!parec_.waitForFinished(10000))
            parec_.kill();
        parec_.waitForFinished(10000);
    }

    static constexpr int kAudible = 1000;  // of 32768: far above the null sink's silence (0)

private:
    std::filesystem::path file_;
    QProcess parec_;
};

// The sound streams (the server's sink inputs) that one process opens on the private server
// while this lives: `pactl subscribe` reports each stream's coming and going as it happens, and
// each new one is looked up at once (`pactl list sink-inputs`) for the process that owns it.
// What is played once opens one stream at a time: a second stream open beside the first means
// the sound is played twice.  Only with a server (Mode() == TMode::Server); a stream shorter
// than the look-up (a few milliseconds) is counted in Unowned().
class SoundStreams {
public:
    explicit SoundStreams(long long pid) : pid_(pid)
    {
        if (Mode() != TMode::Server)
            return;
        int out[2];
        // Not inherited by the program under test, so that the reader sees the end.
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // Line by line: each event as it comes.
        char* argv[] = {const_cast<char*>("stdbuf"), const_cast<char*>("-oL"), const_cast<char*>("pactl"),
                        const_cast<char*>("subscribe"), nullptr};
        const bool started = ::posix_spawnp(&watcher_, "stdbuf", &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (!started) {
            watcher_ = -1;
            ::close(out[0]);
            ADD_FAILURE() << "pactl subscribe (pulseaudio-utils) did not start";
            return;
        }
        events_ = ::fdopen(out[0], "r");
        reader_ = std::thread([this] { Read(); });
        // Listening once it reports a client of its own making coming and going.
        QElapsedTimer waited;
        waited.start();
        while (!Listening() && waited.elapsed() < kStartMs)
            TestCommands::RunCommand("pactl info >/dev/null 2>&1");
        EXPECT_TRUE(Listening()) << "pactl subscribe (pulseaudio-utils) reported nothing from the sound server";
    }
    ~SoundStreams()
    {
        if (watcher_ > 0) {
            ::kill(watcher_, SIGTERM);
            ::waitpid(watcher_, nullptr, 0);
        }
        if (reader_.joinable())
            reader_.join();
        if (events_)
            std::fclose(events_);
    }
    SoundStreams(const SoundStreams&) = delete;
    SoundStreams& operator=(const SoundStreams&) = delete;

    // The process's streams opened so far, open now, and the most that were open at once.
    int Opened() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return opened_;
    }
    int OpenNow() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(open_.size());
    }
    int MostAtOnce() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return mostAtOnce_;
    }
    // Streams that were gone before their owner could be looked up.
    int Unowned() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return unowned_;
    }
    // A line for a failure message.
    std::string Summary() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::to_string(opened_) + " stream(s) opened, " + std::to_string(mostAtOnce_) + " at once, " +
               std::to_string(open_.size()) + " open now, " + std::to_string(unowned_) + " of unknown owner";
    }

private:
    static constexpr int kStartMs = 30000;

    bool Listening() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return listening_;
    }

    // "Event 'new' on sink-input #12": the event and the stream's number, for sink inputs.
    static bool SinkInputEvent(const std::string& line, std::string& event, int& index)
    {
        const std::string on = "' on sink-input #";
        const auto at = line.find(on), open = line.find('\'');
        if (at == std::string::npos || open == std::string::npos || open >= at)
            return false;
        event = line.substr(open + 1, at - open - 1);
        index = std::atoi(line.c_str() + at + on.size());
        return true;
    }

    // The owning process of each stream open now.
    static std::map<int, long long> Owners()
    {
        std::map<int, long long> owners;
        std::istringstream list(TestCommands::RunCommand("pactl list sink-inputs 2>/dev/null").Output);
        int index = -1;
        for (std::string line; std::getline(list, line);) {
            line.erase(0, line.find_first_not_of(" \t"));
            if (line.rfind("Sink Input #", 0) == 0)
                index = std::atoi(line.c_str() + std::strlen("Sink Input #"));
            else if (line.rfind("application.process.id = \"", 0) == 0 && index >= 0)
                owners[index] = std::atoll(line.c_str() + std::strlen("application.process.id = \""));
        }
        return owners;
    }

    void Read()
    {
        char* buffer = nullptr;
        size_t size = 0;
        while (::getline(&buffer, &size, events_) > 0) {
            const std::string line = buffer;
            std::string event;
            int index = 0;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                listening_ = true;
            }
            if (!SinkInputEvent(line, event, index))
                continue;
            if (event == "new") {
                const auto owners = Owners();
                const auto owner = owners.find(index);
                std::lock_guard<std::mutex> lock(mutex_);
                if (owner == owners.end()) {
                    ++unowned_;
                } else if (owner->second == pid_) {
                    ++opened_;
                    open_.insert(index);
                    mostAtOnce_ = std::max(mostAtOnce_, static_cast<int>(open_.size()));
                }
            } else if (event == "remove") {
                std::lock_guard<std::mutex> lock(mutex_);
                open_.erase(index);
            }
        }
        std::free(buffer);
    }

    long long pid_;
    pid_t watcher_ = -1;
    FILE* events_ = nullptr;
    std::thread reader_;
    mutable std::mutex mutex_;
    bool listening_ = false;
    int opened_ = 0, mostAtOnce_ = 0, unowned_ = 0;
    std::set<int> open_;
};

// The real backends for a test's scope, whatever factory the fixture installed (restored after).
class RealBackends {
public:
    RealBackends() : saved_(MediaBackend::SetBackendFactory({})) {}
    ~RealBackends() { MediaBackend::SetBackendFactory(saved_); }
    RealBackends(const RealBackends&) = delete;
    RealBackends& operator=(const RealBackends&) = delete;

private:
    MediaBackend::TBackendFactory saved_;
};

}  // namespace SoundCheck
