#pragma once
// Hand-made navigation mesh sets shared by the runtime's tests and its fuzz
// target: one quad; two tiles sharing part of an edge; off-mesh connections
// inside a tile and across a border; a strip of areas; a step above and one
// below twice the climb; and a 2x2 grid. Tiles are 10 x 10 from the origin.

#include <string>
#include <vector>
#include "Tests/Support/NavTileBuilder.h"

struct NavFixture
{
  std::string name;
  NavMeshSetBuilder set;
};

// A quad spanning [x0, x1] x [z0, z1] at height y.
std::vector<NavVec3> NavQuad(float x0, float z0, float x1, float z1, float y = 0);

// A quad filling cell (0, 0) and the given polygon in cell (1, 0).
NavMeshSetBuilder NavNextToFullQuad(const std::vector<NavVec3>& right);

NavFixture NavOneQuad();
// The right tile's quad starts at z0 along the shared border x = 10.
NavFixture NavTwoTilesPartialEdge(float z0 = 4);
NavFixture NavOffMeshInsideTile();
NavFixture NavOffMeshAcrossBorder();
NavFixture NavAreaStrip();
// Two tiles side by side whose border edges differ in height by step.
NavFixture NavStep(float step);
NavFixture NavTwoByTwo();

std::vector<NavFixture> AllNavFixtures();
