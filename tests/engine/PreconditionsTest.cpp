// The engine's callers' mistakes that would lose or corrupt data, or read outside a table,
// stop at the call in the checking builds: a table opened over its open file, a shared table
// rewritten under its readers, a tag entry past the tag table, a day number past the calendar.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/index/Mdxformat.h"
#include "engine/storage/EngineStartup.h"
#include "engine/storage/Timedate.h"
#include "engine/storage/Tzdbflow.h"
#include "framework/runtime/files/FileModel.h"
#include "tests/common/BrokenCalls.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/WorkAreaFixture.h"

namespace {

#ifdef FG_CHECKS

using BrokenCalls::BrokenCall;

class EnginePreconditionsDeathTest : public EngineTest::EngineFixture {
protected:
    // The table at path opened straight through the table routines in the given file mode.
    static void OpenTable(Tzdbflow::dbfRecord& table, const std::string& path, uint8_t mode)
    {
        table.Clear();
        table.FileName = path;
        table.OemText = true;
        FileModel::FileMode = mode;
        Tzdbflow::OpenDbf(table);
        ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
        ASSERT_TRUE(table.DFile.IsOpen());
    }

    TestPaths::ScratchDir dir{"require"};
};

TEST_F(EnginePreconditionsDeathTest, BrokenCallsStopAtTheCall)
{
    const std::string path = dir / "fish.dbf";
    WorkAreaFixture::WriteTable(path, WorkAreaFixture::NavigationRecords());
    const std::vector<BrokenCall> cases = {
        {"a table opened again over its open file (its unwritten header would be lost)",
         [&] {
             Tzdbflow::dbfRecord table;
             OpenTable(table, path, FileModel::fmReadWriteExclusive);
             Tzdbflow::OpenDbf(table);
         },
         "!Table.DFile.IsOpen\\(\\)"},
        {"an open table cleared as a fresh one",
         [&] {
             Tzdbflow::dbfRecord table;
             OpenTable(table, path, FileModel::fmReadWriteExclusive);
             table.Clear();
         },
         "!DFile.IsOpen\\(\\)"},
        {"a shared table rewritten under the programs that read it",
         [&] {
             Tzdbflow::dbfRecord table;
             OpenTable(table, path, FileModel::fmReadWriteShared);
             int32_t kept = 0;
             (void)Tzdbflow::RewriteKeeping(table, [](const uint8_t*) { return true; }, kept);
         },
         "fmShareDenyNone"},
        {"a tag entry past the tag table",
         [] {
             Mdxformat::HeaderArea area{};
             (void)Mdxformat::TagName(area, Mdxformat::MaxTags + 1);
         },
         "k <= MaxTags"},
        {"a tag entry without a name",
         [] {
             Mdxformat::HeaderArea area{};
             (void)Mdxformat::AddTagEntry(area, "", 4, 'C');
         },
         "!name.empty\\(\\)"},
        {"a day number before the calendar", [] { (void)Timedate::YMDFromJulian(-1); }, "j >= 0"},
        {"a day number past the calendar",
         [] { (void)Timedate::YMDFromJulian(Timedate::LastJulianDay + 1); }, "j <= LastJulianDay"},
        {"a unit asked after the engine stopped",
         [] {
             EngineStartup::ShutDownEngine();
             (void)EngineStartup::UnitStarted(EngineStartup::TEngineUnit::Index);
         },
         "EngineRunning\\(\\)"},
    };
    BrokenCalls::ExpectEachStops(cases);
}

#endif

}  // namespace
