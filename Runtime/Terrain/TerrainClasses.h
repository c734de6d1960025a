#pragma once
// The engine classes the terrain code implements: the terrain asset, its
// collider and the wind zone. The player entry files them before the class
// system starts.

void ProvideTerrainClassImplementations();
