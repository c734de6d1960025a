#pragma once
// Points the navigation runtime's allocation hooks at the memory manager:
// kept blocks under the label "Navigation", scratch under "NavigationTemp",
// 16-byte aligned. A failed allocation (a size taken from a baked tile, say)
// returns null to the runtime, which refuses the data, instead of ending the
// player with an out-of-memory report.

void InstallNavigationAllocator();
