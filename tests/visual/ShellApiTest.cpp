// Handing documents to the desktop: what reaches it (the file as spelled on disk), what the
// result codes say, and the error box when a document cannot be opened.
#include "framework/visual/forms/ShellApi.h"

#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/visual/forms/Dialogs.h"
#include "tests/common/EventWait.h"
#include "tests/common/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace ShellApiTestSource {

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
    // Titled as the program's other boxes, with the error's icon.
    EXPECT_EQ(boxes.Log()[0].caption, Dialogs::DefaultCaption());
    EXPECT_EQ(boxes.Log()[0].flags & RuntimeHooks::MB_ICON_MASK, RuntimeHooks::MB_ICONERROR);
    EXPECT_EQ(boxes.Log()[1].text, "Cannot open the document " + Path("Key/Triplefins.pdf") + ": " + kNoViewer);
}

TEST_F(Documents, ARecorderGivesTheDesktopBackWhenItGoes)
{
    std::vector<std::string> outer;
    TDocumentOpener before = SetDocumentOpener([&](const std::string& path, const TOpenDone& done) {
        outer.push_back(path);
        done({true, {}});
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

// The desktop's opener is a real program: what it reports when it ends is what the user is
// told, in a box that comes from the event loop, while the call that opened the document has
// long returned (an opener that runs a viewer runs until the viewer is closed).  An opener
// that ends with 0 brings no box; one that cannot be started is told at once.
class DesktopOpener : public Documents {
protected:
    void SetUp() override
    {
        Documents::SetUp();
        // Waits for the gate, notes the document it was given, ends with the status asked for.
        std::ofstream(dir_.path() / "opener") << "#!/bin/sh\n"
                                                 "while [ ! -e \"$0.gate\" ]; do sleep 0.05; done\n"
                                                 "printf '%s' \"$1\" > \"$0.given\"\n"
                                                 "exit $(cat \"$0.status\")\n";
        std::filesystem::permissions(dir_.path() / "opener", std::filesystem::perms::owner_all);
        previous_ = SetDesktopOpenerProgram((dir_.path() / "opener").string());
    }
    void TearDown() override { SetDesktopOpenerProgram(previous_); }
    void Answer(int status, bool open) const
    {
        std::filesystem::remove(dir_.path() / "opener.given");
        std::ofstream(dir_.path() / "opener.status") << status;
        if (open)
            std::ofstream(dir_.path() / "opener.gate") << "";
        else
            std::filesystem::remove(dir_.path() / "opener.gate");
    }
    bool Given() const { return std::filesystem::exists(dir_.path() / "opener.given"); }

    std::string previous_;
};

TEST_F(DesktopOpener, WhatTheOpenerReportsWhenItEndsIsToldAndTheProgramNeverWaitsForIt)
{
    struct Case {
        int status;
        std::string said;  // after "Cannot open the document PATH: "; empty: no box
    };
    const std::vector<Case> cases = {
        {0, ""},
        {3, kNoViewer},
        {4, "the program set up to show documents of this kind could not show it."},
        {2, "the file does not exist."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        RuntimeHooks::ScriptedMessageBoxes boxes;
        Answer(c.status, false);
        EXPECT_TRUE(OpenDocument(Path("Key/Triplefins.pdf")));
        // The call is back while the opener still waits at its gate: nothing is told yet.
        EXPECT_FALSE(Given());
        EXPECT_TRUE(boxes.Log().empty());
        Answer(c.status, true);
        if (c.said.empty()) {
            ASSERT_TRUE(EventWait::RunEventsUntil([&] { return Given(); }, 30000));
            // Its end is heard, and brings nothing: a later event would have shown a box by now.
            const bool shown = EventWait::RunEventsUntil([&] { return !boxes.Log().empty(); }, 1000);
            EXPECT_FALSE(shown) << boxes.Log().front().text;
        } else {
            ASSERT_TRUE(EventWait::RunEventsUntil([&] { return !boxes.Log().empty(); }, 30000));
            ASSERT_EQ(boxes.Log().size(), 1u);
            EXPECT_EQ(boxes.Log()[0].text, "Cannot open the document " + Path("Key/Triplefins.pdf") + ": " + c.said);
        }
        std::ifstream given(dir_.path() / "opener.given");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(given), {}), Path("Key/Triplefins.pdf"));
    }

    RuntimeHooks::ScriptedMessageBoxes boxes;
    SetDesktopOpenerProgram((dir_.path() / "no-such-opener").string());
    EXPECT_FALSE(OpenDocument(Path("Key/Triplefins.pdf")));
    ASSERT_EQ(boxes.Log().size(), 1u);
    EXPECT_NE(boxes.Log()[0].text.find("no-such-opener cannot be started"), std::string::npos) << boxes.Log()[0].text;
}

}  // namespace

}  // namespace ShellApiTestSource
