#pragma once
// The engine classes the mesh and renderer code implements (the renderer
// base, its placeholder Pipeline, the line, trail and skinned mesh renderers). The player entry (and the
// tools that write game data) file them before the class system starts;
// filing them also hands the graphics device the mesh code's batching and
// skinning services.

void ProvideMeshClassImplementations();
