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
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "framework/visual/media/MediaBackend.h"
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
