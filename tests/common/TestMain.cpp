// Shared main of every test executable.  Visual test executables (FG_TEST_WITH_QT) get a
// QApplication on the offscreen platform first, so that widgets can be built and rendered
// without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#ifdef FG_TEST_WITH_QT
#include <QApplication>
#endif

int main(int argc, char** argv)
{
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
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
#else
    return RUN_ALL_TESTS();
#endif
}
