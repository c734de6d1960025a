#pragma once
// The engine classes the mesh code implements. The player entry (and the
// tools that write game data) file them before the class system starts;
// filing them also hands the graphics device the mesh code's batching and
// skinning services.

void ProvideMeshClassImplementations();
