// Reads a terrain asset's detail and tree blocks through every reader
// (seeded with a stored asset of 2 x 2 detail patches, three prototypes and
// a few trees, edited by the input), runs the load checks, builds every
// patch mesh of every render mode and validates the trees. Whatever the
// stored sizes say, the checked block holds to itself, every mesh stays
// under the vertex cap with its indices in range, and every tree sits
// inside the terrain on an existing prototype.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Tests/Support/FuzzReaders.h"
#include "Tests/Support/FuzzSeedEdits.h"
#include "Tests/Support/StreamBytes.h"
#include "Tests/Support/TerrainClassSystem.h"

namespace
{
TerrainData& DetailTerrain()
{
  static TerrainData* terrain = StartTerrainClassSystemWithData();
  return *terrain;
}

const std::vector<std::vector<uint8_t>>& DetailTerrainSeeds()
{
  static const std::vector<std::vector<uint8_t>> seeds = [] {
    TerrainData& terrain = DetailTerrain();
    terrain.GetHeightmap().SetResolution(33);
    terrain.GetHeightmap().SetSize(Vector3f(64, 20, 64));
    DetailDatabase& details = terrain.GetDetailDatabase();
    details.m_DetailPrototypes.resize(3);
    for (int32_t mode = 0; mode < 3; ++mode)
      details.m_DetailPrototypes[size_t(mode)].renderMode = mode;
    details.SetDetailResolution(16, 8);
    std::vector<int32_t> values(16 * 16);
    for (size_t i = 0; i < values.size(); ++i)
      values[i] = int32_t((i * 37) % 5);
    for (int32_t layer = 0; layer < 3; ++layer)
      details.SetLayers(layer, 0, 16 - layer, 16, layer, values.data());
    std::vector<TreeInstance>& trees = terrain.GetTreeDatabase().GetInstances();
    trees.resize(3);
    for (size_t i = 0; i < trees.size(); ++i)
    {
      trees[i].position = Vector3f(0.25f * float(i), 0.5f, 0.3f);
      trees[i].index = int32_t(i);
    }
    terrain.GetTreeDatabase().GetTreePrototypes().resize(2);
    return std::vector<std::vector<uint8_t>>{WriteStreamBytes(terrain)};
  }();
  return seeds;
}

// Templates are not stored: every prototype gets a quad, as a refresh with
// a texture gives it.
void GiveDetailTemplates(DetailDatabase& details)
{
  for (DetailPrototype& prototype : details.m_DetailPrototypes)
  {
    prototype.vertices = {Vector3f(-0.5f, 0, 0), Vector3f(-0.5f, 1, 0), Vector3f(0.5f, 1, 0), Vector3f(0.5f, 0, 0)};
    prototype.uvs = {Vector2f(0, 0), Vector2f(0, 1), Vector2f(1, 1), Vector2f(1, 0)};
    prototype.colors.assign(4, ColorRGBA32(255, 255, 255, 255));
    prototype.triangles = {0, 1, 2, 2, 3, 0};
  }
}

void RequireDetail(bool condition)
{
  if (!condition)
    std::abort();
}
}  // namespace

// Byte 0: the reader; byte 1: the density; byte 2 on: the seeded input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 3)
    return 0;
  const std::vector<uint8_t> bytes = SeededFuzzInput(DetailTerrainSeeds(), data + 2, size - 2);
  TerrainData& terrain = DetailTerrain();
  ReadObjectForFuzzing(terrain, data[0], bytes.data(), bytes.size());

  DetailDatabase& details = terrain.GetDetailDatabase();
  details.CheckLoadedPatches("fuzzed");
  const int32_t n = details.GetPatchCount(), s = details.GetPatchSamples();
  RequireDetail(n >= 0 && s >= 1 && details.GetPatches().size() == size_t(n) * size_t(n));
  for (const DetailPatch& patch : details.GetPatches())
    RequireDetail(patch.numberOfObjects.size() == patch.layerIndices.size() * size_t(s) * size_t(s));

  GiveDetailTemplates(details);
  const float density = float(data[1]) / 255.0f;
  const Vector3f terrainSize = terrain.GetHeightmap().GetSize();
  for (int32_t y = 0; y < n; ++y)
    for (int32_t x = 0; x < n; ++x)
      for (int32_t mode = 0; mode < 3; ++mode)
      {
        Mesh* mesh = details.BuildPatchMesh(x, y, terrainSize, -1, mode, density);
        if (mesh == nullptr)
          continue;
        RequireDetail(mesh->GetVertexCount() <= uint32_t(DetailDatabase::kMaxPatchVertices));
        RequireDetail(mesh->CheckIndicesInRange(mesh->GetVertexCount()));
        DeleteObject(mesh);
      }

  TreeDatabase& trees = terrain.GetTreeDatabase();
  trees.ValidateTrees();
  const int32_t prototypes = int32_t(trees.GetTreePrototypes().size());
  for (const TreeInstance& tree : trees.GetInstances())
  {
    RequireDetail(tree.position.x >= 0.0f && tree.position.x <= 1.0f);
    RequireDetail(tree.position.y >= 0.0f && tree.position.y <= 1.0f);
    RequireDetail(tree.position.z >= 0.0f && tree.position.z <= 1.0f);
    RequireDetail(prototypes == 0 ? tree.index == -1 : tree.index >= 0 && tree.index < prototypes);
  }
  return 0;
}
