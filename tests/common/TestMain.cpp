// Shared main of every test executable.  Visual test executables (FG_TEST_WITH_QT) get a
// QApplication on the offscreen platform first, so that widgets can be built and rendered
// without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifdef FG_TEST_WITH_QT
#include <QApplication>
#include <QString>

namespace {

QtMessageHandler gQtHandler = nullptr;

// The offscreen platform says so for every raise and size hint of every window: thousands of
// lines that push a failure's own message out of the part of the output CTest keeps.
void DropOffscreenNoise(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support ")))
        return;
    gQtHandler(type, context, message);
}

}  // namespace
#endif

namespace {

// A report asked for in a folder (GTEST_OUTPUT="xml:DIR/") is named after the CTest entry that
// runs this program (FG_TEST_ENTRY), not after the program: entries that run one program with
// different filters would otherwise race for its name.  Told as a command-line flag, which
// GoogleTest reads as it starts (the variable it has read already); empty where there is
// nothing to change.
std::string ReportNamedAfterTheEntry(int argc, char** argv)
{
    const char* entry = std::getenv("FG_TEST_ENTRY");
    const char* output = std::getenv("GTEST_OUTPUT");
    if (!entry || !*entry || !output || !*output || std::string(output).back() != '/')
        return {};
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).starts_with("--gtest_output"))
            return {};
    const std::string folder = output;
    const auto colon = folder.find(':');
    if (colon == std::string::npos)
        return {};
    return "--gtest_output=" + folder + entry + "." + folder.substr(0, colon);
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<char*> args(argv, argv + argc);
    std::string report = ReportNamedAfterTheEntry(argc, argv);
    if (!report.empty())
        args.push_back(report.data());
    args.push_back(nullptr);
    argc = static_cast<int>(args.size()) - 1;
    argv = args.data();
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests fork; "threadsafe" re-runs the binary, which also works once Qt has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (const char* out = std::getenv("FG_TEST_OUTPUT")) {
        std::error_code ec;
        std::filesystem::create_directories(out, ec);
    }
#ifdef FG_TEST_WITH_QT
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The tests compare pixels at one device pixel per pixel, whatever the tester's scale.
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    setenv("QT_SCALE_FACTOR", "1", 1);
    gQtHandler = qInstallMessageHandler(DropOffscreenNoise);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
#else
    return RUN_ALL_TESTS();
#endif
}
