// Shared main of every test executable.  Visual test executables (FG_TEST_WITH_QT) get a
// QApplication on the offscreen platform first, so that widgets can be built and rendered
// without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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

// A report asked for in a folder ("xml:DIR/") is named after the CTest entry that runs this
// program (FG_TEST_ENTRY), not after the program: entries that run one program with different
// filters would otherwise write over each other's report.
void NameTheReportAfterTheEntry()
{
    const char* entry = std::getenv("FG_TEST_ENTRY");
    const std::string output = GTEST_FLAG_GET(output);
    if (!entry || !*entry || output.empty() || output.back() != '/')
        return;
    const auto colon = output.find(':');
    if (colon == std::string::npos)
        return;
    GTEST_FLAG_SET(output, output + entry + "." + output.substr(0, colon));
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    NameTheReportAfterTheEntry();
    // Death tests fork; "threadsafe" re-runs the binary, which also works once Qt has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (const char* out = std::getenv("FG_TEST_OUTPUT")) {
        std::error_code ec;
        std::filesystem::create_directories(out, ec);
    }
#ifdef FG_TEST_WITH_QT
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    gQtHandler = qInstallMessageHandler(DropOffscreenNoise);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
#else
    return RUN_ALL_TESTS();
#endif
}
