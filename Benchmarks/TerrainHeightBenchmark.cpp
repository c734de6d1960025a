// Terrain height queries beside vertical rays through Bullet's own
// btHeightfieldTerrainShape of the same heights (the way a game would ask
// a physics library for the ground under a point), 10^6 of each per
// iteration at the same points; and the patch-error recompute of a whole
// 1025 x 1025 heightmap.

#include <benchmark/benchmark.h>

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <btBulletCollisionCommon.h>
#include <cmath>
#include <memory>
#include <vector>
#include "Runtime/Graphics/Heightmap/Heightmap.h"
#include "Runtime/Math/Random.h"

namespace
{
constexpr int32_t kQueries = 1000000;
const Vector3f kSize(1000.0f, 200.0f, 1000.0f);

std::unique_ptr<Heightmap> SineHeightmap(int32_t resolution)
{
  auto heightmap = std::make_unique<Heightmap>(nullptr);
  heightmap->SetResolution(resolution);
  heightmap->SetSize(kSize);
  std::vector<float> values(size_t(resolution) * resolution);
  // Heights stay between 0.1 and 0.9, inside the 0 to 1 range, and are laid out with x running
  // fastest: the sample (x, y) is at y * resolution + x.
  for (int32_t y = 0; y < resolution; ++y)
    for (int32_t x = 0; x < resolution; ++x)
      values[size_t(y) * resolution + x] = 0.5f + 0.4f * std::sin(0.05f * float(x)) * std::cos(0.03f * float(y));
  heightmap->SetHeights(0, 0, resolution, resolution, values.data(), true);
  return heightmap;
}

// The fixed seed gives both query benchmarks the same points. Keeping u and v within 0.001 to
// 0.999 holds them off the border, so every ray comes down inside the field.
std::vector<std::pair<float, float>> QueryPoints()
{
  Xorshift128 random;
  random.SetSeed(1234);
  std::vector<std::pair<float, float>> points(kQueries);
  for (auto& p : points)
    p = {random.RangedFloat(0.001f, 0.999f), random.RangedFloat(0.001f, 0.999f)};
  return points;
}

void BM_HeightmapInterpolatedHeight(benchmark::State& state)
{
  const std::unique_ptr<Heightmap> heightmap = SineHeightmap(513);
  const std::vector<std::pair<float, float>> points = QueryPoints();
  for (auto _ : state)
  {
    float sum = 0.0f;
    for (const auto& [u, v] : points)
      sum += heightmap->GetInterpolatedHeight(u, v);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_HeightmapInterpolatedHeight)->Unit(benchmark::kMillisecond);

void BM_BulletHeightfieldVerticalRays(benchmark::State& state)
{
  const std::unique_ptr<Heightmap> heightmap = SineHeightmap(513);
  const int32_t side = heightmap->GetWidth();
  // Bullet reads x fastest: the heightmap's x-major grid, transposed.
  std::vector<int16_t> heights(size_t(side) * side);
  // The heightmap sample (2, 1) goes to index side + 2, where Bullet looks for column 2 of row 1.
  for (int32_t x = 0; x < side; ++x)
    for (int32_t y = 0; y < side; ++y)
      heights[size_t(y) * side + x] = heightmap->GetRawHeight(x, y);
  const Vector3f& scale = heightmap->GetScale();
  // A raw height of 32766 becomes scale.y and 16383 half of it; the range is 0 to scale.y and axis
  // 1 makes y the up direction. The shape keeps a pointer to the heights instead of copying them,
  // so the vector must outlive it.
  btHeightfieldTerrainShape shape(side, side, heights.data(), scale.y / 32766.0f, 0.0f, scale.y, 1, true);
  // Bullet spaces samples one unit apart, so x and z are stretched to the terrain's spacing. y
  // stays at 1 because the height scale above already includes it.
  shape.setLocalScaling(btVector3(scale.x, 1.0f, scale.z));
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher(&configuration);
  btDbvtBroadphase broadphase;
  btCollisionWorld world(&dispatcher, &broadphase, &configuration);
  btCollisionObject object;
  object.setCollisionShape(&shape);
  world.addCollisionObject(&object);
  world.updateAabbs();
  const std::vector<std::pair<float, float>> points = QueryPoints();
  // Bullet centres the field on its origin, so the 0 to 1000 terrain range becomes -500 to 500: u
  // = 0.25 gives x = 250 - 500 = -250.
  const float halfX = 0.5f * kSize.x, halfZ = 0.5f * kSize.z;
  for (auto _ : state)
  {
    float sum = 0.0f;
    for (const auto& [u, v] : points)
    {
      const btVector3 from(u * kSize.x - halfX, 1000.0f, v * kSize.z - halfZ), to(from.x(), -1000.0f, from.z());
      btCollisionWorld::ClosestRayResultCallback hit(from, to);
      world.rayTest(from, to, hit);
      // The hit height is also relative to the middle of the height range, half of scale.y below
      // the heightmap's own answer. The sum therefore differs from the other benchmark's and
      // serves only to keep the work alive.
      sum += hit.m_hitPointWorld.y();
    }
    benchmark::DoNotOptimize(sum);
  }
  // object is declared after world and so destroyed before it. The world's destructor still visits
  // the objects it holds, so this one has to be taken out first.
  world.removeCollisionObject(&object);
  state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_BulletHeightfieldVerticalRays)->Unit(benchmark::kMillisecond);

void BM_HeightmapErrorRecompute1025(benchmark::State& state)
{
  const std::unique_ptr<Heightmap> heightmap = SineHeightmap(1025);
  for (auto _ : state)
  {
    // Covers the whole map, and the heights do not change between iterations, so each one repeats
    // the same work.
    heightmap->RecomputeRegion(0, 0, heightmap->GetWidth(), heightmap->GetHeight(), false);
    benchmark::DoNotOptimize(heightmap->GetPrecomputedError().data());
  }
}
BENCHMARK(BM_HeightmapErrorRecompute1025)->Unit(benchmark::kMillisecond);
}  // namespace
