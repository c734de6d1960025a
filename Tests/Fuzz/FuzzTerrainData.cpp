// Reads a terrain asset through every reader (seeded with a stored 33 x 33
// and a 65 x 65 asset, edited by the input), then queries and edits its
// heightmap at points drawn from the input, in and out of range: whatever
// the stored sizes and tables say, every query stays inside the grid and
// every answer is finite.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Dynamics/DynamicsClasses.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Terrain/TerrainClasses.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Tests/Support/FuzzReaders.h"
#include "Tests/Support/FuzzSeedEdits.h"
#include "Tests/Support/StreamBytes.h"

namespace
{
TerrainData& Terrain()
{
  static TerrainData* terrain = [] {
    ProvideDynamicsClassImplementations();
    ProvideTerrainClassImplementations();
    RegisterAllClasses();
    StartClassSystem();
    return static_cast<TerrainData*>(CreateObjectOfClass(TerrainData::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  }();
  return *terrain;
}

const std::vector<std::vector<uint8_t>>& TerrainSeeds()
{
  static const std::vector<std::vector<uint8_t>> seeds = [] {
    std::vector<std::vector<uint8_t>> out;
    TerrainData& terrain = Terrain();
    terrain.GetSplatDatabase().m_Splats.resize(1);
    terrain.GetDetailDatabase().m_Patches.resize(1);
    terrain.GetDetailDatabase().m_Patches[0].layerIndices.assign(3, 1);
    terrain.GetDetailDatabase().m_DetailPrototypes.resize(1);
    terrain.GetTreeDatabase().GetInstances().resize(2);
    terrain.GetTreeDatabase().GetTreePrototypes().resize(1);
    for (int32_t resolution : {33, 65})
    {
      Heightmap& heightmap = terrain.GetHeightmap();
      heightmap.SetResolution(resolution);
      heightmap.SetSize(Vector3f(100, 20, 80));
      std::vector<float> values(size_t(resolution) * resolution);
      for (size_t i = 0; i < values.size(); ++i)
        values[i] = 0.5f + 0.5f * std::sin(0.1f * float(i));
      heightmap.SetHeights(0, 0, resolution, resolution, values.data(), resolution == 65);
      out.push_back(WriteStreamBytes(terrain));
    }
    return out;
  }();
  return seeds;
}

void RequireFinite(float value)
{
  if (!std::isfinite(value))
    std::abort();
}
}  // namespace

// Byte 0: the reader; byte 1 on: the seeded input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 2)
    return 0;
  const std::vector<uint8_t> bytes = SeededFuzzInput(TerrainSeeds(), data + 1, size - 1);
  TerrainData& terrain = Terrain();
  ReadObjectForFuzzing(terrain, data[0], bytes.data(), bytes.size());
  Heightmap& heightmap = terrain.GetHeightmap();
  // A grid the reader kept is whole: its sides match its levels and heights.
  const int32_t side = 16 * (1 << heightmap.GetLevels()) + 1;
  if (heightmap.GetWidth() != side || heightmap.GetHeight() != side ||
      heightmap.GetRawHeights().size() != size_t(side) * side ||
      heightmap.GetPrecomputedError().size() != size_t(heightmap.GetPatchCount()))
    std::abort();

  uint32_t seed = 0;
  for (size_t i = 0; i < size; ++i)
    seed = seed * 31 + data[i];
  Xorshift128 random;
  random.SetSeed(seed);
  for (int i = 0; i < 16; ++i)
  {
    const float u = random.RangedFloat(-0.5f, 1.5f), v = random.RangedFloat(-0.5f, 1.5f);
    RequireFinite(heightmap.GetInterpolatedHeight(u, v));
    RequireFinite(heightmap.GetSteepness(u, v));
    const int32_t x = random.RangedInt(-4, side + 4), y = random.RangedInt(-4, side + 4);
    RequireFinite(heightmap.GetHeight(x, y));
    const Vector3f normal = heightmap.GetNormal(x, y);
    RequireFinite(normal.x + normal.y + normal.z);
  }
  const int32_t level = random.RangedInt(0, heightmap.GetLevels() + 1);
  const int32_t patches = 1 << (heightmap.GetLevels() - level);
  float patch[Heightmap::kPatchSize * Heightmap::kPatchSize];
  heightmap.GetPatchHeights(patches - 1, 0, level, patch);
  heightmap.GetPatchBounds(0, patches - 1, level);

  // A small block anywhere, inside or not; the deferred patches then.
  const float block[4] = {random.RangedFloat(-1, 2), 0.5f, 1.0f, 0.0f};
  heightmap.SetHeights(random.RangedInt(-2, side), random.RangedInt(-2, side), 2, 2, block, (data[0] & 1) != 0);
  std::vector<int32_t> computed;
  heightmap.ComputeDelayedLod(computed);
  for (float error : heightmap.GetPrecomputedError())
    if (std::isinf(error))
      std::abort();
  return 0;
}
