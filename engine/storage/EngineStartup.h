// Explicit start-up and shut-down of the table engine.  The engine's state is global (the error
// word, the settings, the routine registry); StartEngine resets it and initialises the units in
// their order, leaving out the ones named absent, so that a test can run the engine without,
// say, its index or memo unit and see the "not linked in" errors.  ShutDownEngine runs the
// units' finalizations in reverse.  User-interface thread only.
//
// Decisions: docs/engine.md, section "The engine's base".
#pragma once

#include <initializer_list>

namespace EngineStartup {

// The optional units that a caller may leave out.
enum class TEngineUnit { Table, Index, Parser, Memo };

// One unit's life-cycle entry; units add themselves to the list in EngineStartup.cpp.
struct TUnitLifeCycle {
    TEngineUnit unit;
    void (*initialization)();
    void (*finalization)();
};

// Resets the engine and initialises every unit but the absent ones (shutting down first when
// the engine is running).  REQUIRES: not called during static initialisation.
void StartEngine(std::initializer_list<TEngineUnit> absent = {});
// Finalises the units in reverse order; the engine can then be started again.
void ShutDownEngine();
bool EngineRunning();
// REQUIRES: the engine is running.  Whether a unit was started.
bool UnitStarted(TEngineUnit unit);

}  // namespace EngineStartup
