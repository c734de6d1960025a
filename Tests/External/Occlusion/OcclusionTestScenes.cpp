#include "Tests/External/Occlusion/OcclusionTestScenes.h"

OcclusionScene MakeThreeTileScene()
{
  OcclusionScene scene = MakeRoomsInARow(32, 4, true);
  // Tiles 2 and 3 of the row become one compressed tile of [16,24] and one of
  // [24,32] with explicit splits: move the rooms 24..31 into tile 2.
  scene.tiles.resize(3);
  scene.tiles[0].box = {Vector3f(0, 0, 0), Vector3f(16, 1, 1)};
  scene.tiles[1].box = {Vector3f(16, 0, 0), Vector3f(24, 1, 1)};
  scene.tiles[2].box = {Vector3f(24, 0, 0), Vector3f(32, 1, 1)};
  for (uint32_t r = 0; r < scene.rooms.size(); ++r)
    scene.rooms[r].tile = r < 16 ? 0 : (r < 24 ? 1 : 2);
  OcclusionSceneTile& packed = scene.tiles[1];
  packed.compressed = true;
  packed.candidates = true;
  packed.viewCellRows = true;
  packed.groupLog2 = 2;
  packed.runUnit = 3;
  packed.gridCounts[0] = 4;
  packed.gridCounts[1] = 2;
  packed.gridCounts[2] = 3;
  packed.maxDepth = 2; // leaves two rooms wide: split leaves
  scene.tiles[2].explicitSplits = true;
  OcclusionSceneObject loose;
  loose.box = {Vector3f(1, 1, 1), Vector3f(2, 2, 2)};
  loose.sceneIndex = 999;
  scene.objects.push_back(loose);
  return scene;
}

OcclusionScene MakeLeafToTileScene()
{
  OcclusionScene scene = MakeRoomsInARow(4, 1, true);
  scene.tiles[0].box = {Vector3f(0, 0, 0), Vector3f(3, 1, 1)};
  scene.tiles[0].compressed = true;
  scene.tiles[0].maxDepth = 2;
  OcclusionSceneTile second;
  second.box = {Vector3f(3, 0, 0), Vector3f(4, 1, 1)};
  second.tag = 7;
  scene.tiles.push_back(second);
  scene.rooms[3].tile = 1;
  return scene;
}
