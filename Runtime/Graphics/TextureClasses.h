#pragma once
// The engine classes the textures code implements. The player entry (and the
// tools that write game data) file them before the class system starts.

void ProvideTextureClassImplementations();
