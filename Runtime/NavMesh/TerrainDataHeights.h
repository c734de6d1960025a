#pragma once
// The ground-height sampler's view of terrains: NavMeshTerrainHeights over
// the TerrainData assets a navigation mesh names, installed with the
// navigation classes.

void InstallTerrainDataHeights();
