#pragma once
// The engine classes the player shell implements. The player entry (and the
// shell's tests) file them before the class system starts.

void ProvideShellClassImplementations();
