#pragma once
// The engine classes the navigation code implements. The player entry (and the
// tools that write game data) file them before the class system starts.

void ProvideNavMeshClassImplementations();
