#pragma once
// The engine's process-wide values, set up in one explicit, ordered step that
// main runs first, before any other thread exists: nothing depends on the
// order in which the run time constructs globals across files. Each owner
// keeps its globals and its own init function; this calls them in order.

#include "Runtime/Math/ProcessorFeatures.h"

// cpuid is injectable so a test can pose as another processor.
void InitializeEngineGlobals(CpuidFunction cpuid = &NativeCpuid);
