// The field guide's callers' mistakes that would index past a table of slots, divide by an
// empty count, draw into nothing or work on closed tables stop at the call in the checking
// builds.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <functional>
#include <string>
#include <vector>

#include "app/browser/SpeciesBrowsing.h"
#include "app/detail/Frm_detail.h"
#include "app/printing/DibPrint.h"
#include "app/search/SpeciesSearch.h"
#include "app/sightings/SightingsLog.h"
#include "app/startup/MainTables.h"
#include "engine/dataset/Utzfds.h"
#include "engine/storage/EngineStartup.h"
#include "tests/common/BrokenCalls.h"

namespace {

#ifdef FG_CHECKS

using BrokenCalls::BrokenCall;

// Built only when FG_CHECKS is defined, since the calls below are expected to stop only where the
// checks are compiled in.
TEST(AppPreconditionsDeathTest, BrokenCallsStopAtTheCall)
{
    // Each case holds a description, the broken call and a pattern for the failed condition;
    // parentheses are escaped because the pattern is a regular expression.
    const std::vector<BrokenCall> cases = {
        {"a thumbnail rotation past the last slot",
         [] {
             SpeciesBrowsing::TThumbCodes codes;
             // Slots count from 0, so the count itself is the smallest index past the end.
             int next = SpeciesBrowsing::kThumbSlotCount;
             (void)SpeciesBrowsing::TakeThumbSlot(codes, "ACAN01", next);
         },
         "nextSlot < kThumbSlotCount"},
        {"a negative thumbnail slot",
         [] {
             SpeciesBrowsing::TThumbCodes codes;
             // -1 satisfies the upper bound, so only the separate lower-bound condition can stop
             // it.
             int next = -1;
             (void)SpeciesBrowsing::TakeThumbSlot(codes, "ACAN01", next);
         },
         "nextSlot >= 0"},
        {"the next photo of a species without photos", [] { (void)SpeciesBrowsing::NextPhoto(0, 0); }, "count > 0"},
        {"a quick search in an empty tree", [] { (void)SpeciesBrowsing::QuickSearchStart(0, 1, 0); }, "count > 0"},
        {"paging among no photos", [] { (void)Frm_detail::PagedPhoto(0, 0, 1); }, "count > 0"},
        {"a picture drawn with a painter that paints nothing",
         [] {
             // A QPainter built without a paint device stays inactive until begin() is called.
             QPainter idle;
             DibPrint::TDibDevice device(idle, DibPrint::TDeviceCaps{});
         },
         "painter.isActive\\(\\)"},
        {"the sightings page's operations on closed tables",
         [] {
             // Neither table is opened, yet the pattern names only the checklist, so this case
             // does not cover the condition on sightings.
             Utzfds::TTzDbf checklist, sightings;
             SightingsLog::TSightingsTables tables(checklist, sightings);
         },
         "checklist.Active\\(\\)"},
        {"species read from a closed table",
         [] {
             Utzfds::TTzDbf species;
             SpeciesSearch::TSpeciesFieldReader reader(species);
         },
         "table.Active\\(\\)"},
        {"the main tables made before the engine runs",
         [] {
             // An earlier test in the same process may have left the engine running, which would
             // satisfy the precondition and let the constructor pass.
             if (EngineStartup::EngineRunning())
                 EngineStartup::ShutDownEngine();
             MainTables::TDbfMainTables tables;
         },
         "EngineRunning\\(\\)"},
    };
    BrokenCalls::ExpectEachStops(cases);
}

#endif

}  // namespace
