#include "engine/storage/EngineStartup.h"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/index/Tzndx.h"
#include "engine/index/Tzparser.h"
#include "engine/storage/Dbf4.h"
#include "engine/storage/Memo.h"
#include "engine/storage/Tzcommon.h"
#include "engine/storage/Tzdbflow.h"
#include "framework/runtime/core/Preconditions.h"

namespace EngineStartup {

namespace {

// The optional units in their start-up order (table, index, expression, memo), each filling
// its routine record.  Each unit adds its line here when it lands.
// The index unit starts after the expression unit so that it closes its tags (freeing their
// compiled keys) before the expression unit frees what is left.
constexpr std::array<TUnitLifeCycle, 4> OptionalUnits{{
    {TEngineUnit::Table, &Dbf4::Initialization, &Dbf4::Finalization},
    {TEngineUnit::Parser, &Tzparser::Initialization, &Tzparser::Finalization},
    {TEngineUnit::Index, &Tzndx::Initialization, &Tzndx::Finalization},
    {TEngineUnit::Memo, &Memo::Initialization, &Memo::Finalization},
}};

bool Running = false;
std::vector<TEngineUnit> Started;

}  // namespace

void StartEngine(std::initializer_list<TEngineUnit> absent)
{
    if (Running)
        ShutDownEngine();
    Tzcommon::Initialization();
    Tzdbflow::Initialization();
    Started.clear();
    for (const TUnitLifeCycle& u : OptionalUnits) {
        if (std::find(absent.begin(), absent.end(), u.unit) != absent.end())
            continue;
        if (u.initialization)
            u.initialization();
        Started.push_back(u.unit);
    }
    Running = true;
}

void ShutDownEngine()
{
    if (!Running)
        return;
    for (auto it = OptionalUnits.rbegin(); it != OptionalUnits.rend(); ++it)
        if (it->finalization && std::find(Started.begin(), Started.end(), it->unit) != Started.end())
            it->finalization();
    Started.clear();
    Tzcommon::Finalization();
    Running = false;
}

bool EngineRunning() { return Running; }

bool UnitStarted(TEngineUnit unit)
{
    FG_REQUIRE(EngineRunning());
    return std::find(Started.begin(), Started.end(), unit) != Started.end();
}

}  // namespace EngineStartup
