// What an error box says: the engine's routine names and the dataset layer's prefix are left
// to the program's log, a path that holds brackets is kept whole, a full disk says what to do.
#include "app/startup/ErrorWords.h"

#include "engine/storage/Tzcommon.h"
#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/core/RuntimeHooks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ErrorWords, TheBoxLeavesOutRoutineNamesAndTheLogKeepsThem)
{
    struct Case {
        std::string engine, shown;
    };
    const std::string crlf = "\r\n";
    const Case cases[] = {
        {"Dataset error: Error # 5 (File access denied)" + crlf + "Cannot lock /d/sighting.dbf [Replace/Append/PutDbfRecord]",
         "Error # 5 (File access denied)" + crlf + "Cannot lock /d/sighting.dbf"},
        {"Unable to open index: /d/fishdata.mdx [OpenIndex/Set_Index_To]", "Unable to open index: /d/fishdata.mdx"},
        {"Problem opening memo file [USE(/d/a.dbf,<@Buffer>,12)]", "Problem opening memo file"},
        {"Record #3 in /d/a.dbf [REPLACE]." + crlf + "then more", "Record #3 in /d/a.dbf" + crlf + "then more"},
        {"Invalid field number. [Peek(9)]", "Invalid field number."},
        // Brackets of a user's own: in a path, mid-line, or not a routine's name.
        {"Cannot open /home/a[1]/x.dbf: file not found", "Cannot open /home/a[1]/x.dbf: file not found"},
        {"Cannot open /home/[old]", "Cannot open /home/[old]"},
        {"The place [2 m deep]", "The place [2 m deep]"},
        {"The place [reef]", "The place [reef]"},
        {"An open bracket [ at the end", "An open bracket [ at the end"},
        // The engine's own phrases, and a stop that another sentence closed again.
        {"Lock failed [Post]",
         "The change could not be stored: another user or program holds a lock on the table. Try again later."},
        {"Cannot re-open database sharable. /d/sighting.dbf [Zap]",
         "The table could not be opened again for sharing with other programs: /d/sighting.dbf"},
        {"/d/sighting.dbf cannot be written: Disk write error (probable cause: Disk Full)..",
         "/d/sighting.dbf cannot be written: Disk write error (probable cause: Disk Full)."},
        {"Loading database...", "Loading database..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorWords::ForUser(c.engine), c.shown) << c.engine;

    const std::string full = "Dataset error: " + Tzcommon::ErrorCodeText(101) + crlf + "File:  /d/sighting.dbf [Replace/Append/PutDbfRecord]";
    RuntimeHooks::ScriptedMessageBoxes boxes;
    testing::internal::CaptureStderr();
    ErrorWords::Show(Exceptions::Exception(full));
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(boxes.Log().size(), 1u);
    const std::string& shown = boxes.Log()[0].text;
    EXPECT_EQ(shown.find("Replace/Append"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Dataset error"), std::string::npos) << shown;
    for (const char* part : {"Disk Full", "/d/sighting.dbf", "Free some space on that disk and try again."})
        EXPECT_NE(shown.find(part), std::string::npos) << part << " in " << shown;
    EXPECT_NE(log.find(full), std::string::npos) << log;
}

}  // namespace
