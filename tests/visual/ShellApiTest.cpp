// Handing documents to the desktop: what reaches it (the file as spelled on disk), what the
// result codes say, and the error box when a document cannot be opened.
#include "framework/visual/forms/ShellApi.h"

#include "framework/runtime/core/RuntimeHooks.h"
#include "tests/common/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace ShellApi;

namespace {

class Documents : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(dir_.path() / "Key");
        std::ofstream(dir_.path() / "Key" / "Triplefins.pdf") << "%PDF-1.4\n";
    }
    std::string Path(const std::string& relative) const { return (dir_.path() / relative).string(); }
    TestPaths::ScratchDir dir_{"shell"};
};

TEST_F(Documents, ShellExecuteHandsTheFileAsSpelledOnDiskToTheDesktop)
{
    TRecordedDocuments desktop;
    struct Case {
        std::string operation, file;
        int result;
        size_t opened;
    };
    const std::vector<Case> cases = {
        {"open", Path("Key/Triplefins.pdf"), kShellHandedOver, 1},
        {"open", dir_.path().string() + "/key\\triplefins.pdf", kShellHandedOver, 2},
        {"open", Path("Key/missing.pdf"), SE_ERR_FNF, 2},
        {"open", "", SE_ERR_FNF, 2},
        {"open", Path("Key"), SE_ERR_FNF, 2},  // a folder is no document
        {"print", Path("Key/Triplefins.pdf"), SE_ERR_NOASSOC, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShellExecute(c.operation, c.file), c.result) << c.operation << " " << c.file;
        EXPECT_EQ(desktop.Opened().size(), c.opened) << c.file;
    }
    EXPECT_EQ(desktop.Opened()[1], Path("Key/Triplefins.pdf"));
    desktop.Accept = false;
    EXPECT_EQ(ShellExecute("open", Path("Key/Triplefins.pdf")), SE_ERR_NOASSOC);
}

TEST_F(Documents, OpenDocumentTellsTheUserWhyADocumentDidNotOpen)
{
    RuntimeHooks::ScriptedMessageBoxes boxes;
    {
        TRecordedDocuments desktop;
        EXPECT_TRUE(OpenDocument(Path("Key/Triplefins.pdf")));
        EXPECT_TRUE(boxes.Log().empty());
        EXPECT_FALSE(OpenDocument(Path("Key/acanthemblemaria.pdf")));
        desktop.Accept = false;
        EXPECT_FALSE(OpenDocument(Path("Key/Triplefins.pdf")));
        EXPECT_EQ(desktop.Opened().size(), 2u);
    }
    ASSERT_EQ(boxes.Log().size(), 2u);
    EXPECT_EQ(boxes.Log()[0].text,
              "Cannot open the document " + Path("Key/acanthemblemaria.pdf") + ": the file does not exist.");
    EXPECT_EQ(boxes.Log()[0].caption, "Error");
    EXPECT_EQ(boxes.Log()[1].text, "Cannot open the document " + Path("Key/Triplefins.pdf") +
                                       ": no program is set up to show documents of this kind.");
}

TEST_F(Documents, ARecorderGivesTheDesktopBackWhenItGoes)
{
    std::vector<std::string> outer;
    TDocumentOpener before = SetDocumentOpener([&](const std::string& path) {
        outer.push_back(path);
        return true;
    });
    {
        TRecordedDocuments inner;
        EXPECT_EQ(ShellExecute("open", Path("Key/Triplefins.pdf")), kShellHandedOver);
        EXPECT_EQ(inner.Opened().size(), 1u);
    }
    EXPECT_EQ(ShellExecute("open", Path("Key/Triplefins.pdf")), kShellHandedOver);
    EXPECT_EQ(outer.size(), 1u);
    SetDocumentOpener(before);
}

}  // namespace
