// A full detail patch (8 x 8 samples, 255 instances wanted in every cell,
// so the 50000-vertex cap bites) built by DetailDatabase::BuildPatchMesh, in
// billboard and waving-mesh mode, beside the same placement written the way
// a game would without the engine's builder: libnoise's Perlin module (one
// octave, best quality: the same improved noise) for the size and colour,
// growing arrays filled per instance, then handed to a mesh through its
// setters. Both sides make and delete the mesh inside the timed loop.

#include <benchmark/benchmark.h>

#include <libnoise/noise.h>
#include <algorithm>
#include <cmath>
#include <vector>
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Math/Vector4.h"
#include "Tests/Support/TerrainClassSystem.h"

namespace
{
// Indexed by the low three bits of a cell's y and x; PeerPatchMesh turns an entry into a fraction
// below one that is added to the cell's instance count before truncation.
constexpr uint8_t kPeerDither[8][8] = {
  {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
  {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
  {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};

// The terrain shared by all runs of both benchmarks. Each benchmark fetches it before its timed
// loop, so building it is not measured.
TerrainData& BenchmarkTerrain()
{
  // The static initialiser runs the lambda on the first call only; later calls return the same
  // terrain, so neither side may change it.
  static TerrainData* terrain = [] {
    TerrainData* data = StartTerrainClassSystemWithData();
    Heightmap& heightmap = data->GetHeightmap();
    heightmap.SetResolution(129);
    heightmap.SetSize(Vector3f(500.0f, 60.0f, 500.0f));
    // One height per sample of the 129 x 129 map, row by row: i % 129 is the column and i / 129
    // the row. The waves keep values between 0.2 and 0.8, so the ground slopes and the height and
    // normal lookups have real interpolation to do.
    std::vector<float> heights(129 * 129);
    for (size_t i = 0; i < heights.size(); ++i)
      heights[i] = 0.5f + 0.3f * std::sin(0.07f * float(i % 129)) * std::cos(0.05f * float(i / 129));
    heightmap.SetHeights(0, 0, 129, 129, heights.data(), false);
    DetailDatabase& details = data->GetDetailDatabase();
    // Prototype 0 is the billboard and prototype 1 the waving mesh. They share one quad, so the
    // two modes differ in how an instance is placed and not in its vertex count.
    details.m_DetailPrototypes.resize(2);
    for (int32_t i = 0; i < 2; ++i)
    {
      DetailPrototype& p = details.m_DetailPrototypes[size_t(i)];
      p.renderMode = i == 0 ? kDetailBillboard : kDetailMeshGrass;
      p.vertices = {Vector3f(-0.5f, 0, 0), Vector3f(-0.5f, 1, 0), Vector3f(0.5f, 1, 0), Vector3f(0.5f, 0, 0)};
      p.uvs = {Vector2f(0, 0), Vector2f(0, 1), Vector2f(1, 1), Vector2f(1, 0)};
      p.colors = {ColorRGBA32(160, 160, 160, 0), ColorRGBA32(255, 255, 255, 255), ColorRGBA32(255, 255, 255, 255),
                  ColorRGBA32(160, 160, 160, 0)};
      p.triangles = {0, 1, 2, 2, 3, 0};
    }
    // 64 samples a side in patches of 8 gives 8 x 8 patches. The layers are filled afterwards
    // because their 64 x 64 blocks must fit this resolution.
    details.SetDetailResolution(64, 8);
    const std::vector<int32_t> full(64 * 64, 255);
    details.SetLayers(0, 0, 64, 64, 0, full.data());
    details.SetLayers(0, 0, 64, 64, 1, full.data());
    return data;
  }();
  return *terrain;
}

// The peer: the same placement, noise from libnoise, arrays that grow.
Mesh* PeerPatchMesh(const DetailDatabase& details, const Heightmap& heightmap, noise::module::Perlin& perlin, int32_t px,
                    int32_t py, int32_t mode)
{
  // n is the number of patches along one side and s the samples along one side of a patch: 8 and 8
  // here, so patch (3, 5) is entry 5 * 8 + 3 = 43.
  const int32_t n = details.GetPatchCount(), s = details.GetPatchSamples();
  const DetailPatch& patch = details.GetPatches()[size_t(py) * n + px];
  const Vector3f size = heightmap.GetSize();
  std::vector<Vector3f> positions, normals;
  std::vector<ColorRGBA32> colors;
  std::vector<Vector2f> uv0, uv1;
  std::vector<Vector4f> tangents;
  std::vector<uint16_t> indices;
  Xorshift128 random;
  for (size_t slot = 0; slot < patch.layerIndices.size(); ++slot)
  {
    const DetailPrototype& p = details.GetDetailPrototypes()[patch.layerIndices[slot]];
    // Skipping a prototype of the other mode leaves slot counting on, which matters because slot
    // also selects the block of s * s counts and enters the seed.
    if (p.renderMode != mode)
      continue;
    const int32_t pv = int32_t(p.vertices.size());
    for (int32_t y = 0; y < s; ++y)
      for (int32_t x = 0; x < s; ++x)
      {
        const uint8_t c = patch.numberOfObjects[slot * size_t(s) * s + size_t(y) * s + x];
        const float d = (float(kPeerDither[y & 7][x & 7]) + 0.5f) / 64.0f;
        // The dither fraction is below one, so a whole count survives truncation: 255 + 0.99 gives
        // 255. The second term allows whole instances only. At four vertices each, a full cell
        // takes 1020, so 49 cells use 49980 and the 50th gets (50000 - 49980) / 4 = 5 instances;
        // the remaining cells get none.
        const int32_t k = std::min(int32_t(d + float(c)), (50000 - int32_t(positions.size())) / pv);
        if (c == 0 || k <= 0)
          continue;
        // Seeding again for each cell makes its scatter independent of how many numbers earlier
        // cells drew. For patch (3, 5), slot 0, cell x = 2, y = 1 the seed is 29 * 1013 + 10 =
        // 29387.
        random.SetSeed(uint32_t(n * px + py) * 1013u + uint32_t(slot * s * s + size_t(y) * s + size_t(x)));
        for (int32_t i = 0; i < k; ++i)
        {
          // u and v are fractions of the whole terrain: cell offset, patch offset and a random
          // shift within the cell. For x = 2 in patch column 3, u starts at 2/64 + 3/8 = 0.40625
          // and stays within 1/64 of that. The draws run u, v, then the mesh angle; reordering
          // them changes the placement.
          const float u = float(x) / float(n * s) + float(px) / float(n) + random.NextUnitFloat() / float(n * s);
          const float v = float(y) / float(n * s) + float(py) / float(n) + random.NextUnitFloat() / float(n * s);
          const Vector3f base(size.x * u, heightmap.GetInterpolatedHeight(u, v), size.z * v);
          // Shifts and scales the noise so that -0.69 maps to 0 and 0.793 to 1. The result is not
          // clamped. The same t drives colour and size, so a larger t means both nearer the
          // healthy colour and nearer the maximum size.
          const float t = (float(perlin.GetValue(std::fabs(base.x * p.noiseSpread), std::fabs(base.z * p.noiseSpread), 0.0)) + 0.69f) / 1.483f;
          const ColorRGBA32 tint(p.healthyColor * t + p.dryColor * (1.0f - t));
          const Vector3f terrainNormal = heightmap.GetInterpolatedNormal(u, v);
          // Taken before this instance's vertices are appended, since its indices are offset by
          // it. The 50000 cap keeps it within 16 bits.
          const uint16_t first = uint16_t(positions.size());
          if (mode == kDetailBillboard)
          {
            // Half the width, because the corners run from -w to w, while h is the full height
            // above the base.
            const float w = t * (p.maxWidth - p.minWidth) * 0.5f + p.minWidth * 0.5f;
            const float h = t * (p.maxHeight - p.minHeight) + p.minHeight;
            const Vector4f corners[4] = {Vector4f(-w, 0, 0, 0), Vector4f(-w, h, 0, 0), Vector4f(w, h, 0, 0), Vector4f(w, 0, 0, 0)};
            for (int32_t j = 0; j < pv; ++j)
            {
              // All vertices of a billboard sit on the base point; the corner offset travels in
              // the tangent, so the positions alone span no area.
              positions.push_back(base);
              tangents.push_back(corners[j & 3]);
            }
          }
          else
          {
            // A random turn about the vertical axis, written straight as a quaternion from the
            // half angle: a quarter turn gives (0, 0.707, 0, 0.707).
            const float angle = random.NextUnitFloat() * 6.2831855f;
            const float ws = p.minWidth * (1.0f - t) + p.maxWidth * t, hs = p.minHeight * (1.0f - t) + p.maxHeight * t;
            Matrix4x4f matrix;
            matrix.SetTRS(base, Quaternionf(0.0f, std::sin(angle / 2.0f), 0.0f, std::cos(angle / 2.0f)), Vector3f(ws, hs, ws));
            for (const Vector3f& vertex : p.vertices)
              positions.push_back(matrix.MultiplyPoint3(vertex));
          }
          // Runs for both modes and adds one entry per vertex to each array, keeping them as long
          // as positions, whose size is the count passed to the setters below.
          for (int32_t j = 0; j < pv; ++j)
          {
            normals.push_back(terrainNormal);
            colors.push_back(MultiplyColorRGBA32(p.colors[size_t(j)], tint));
            uv0.push_back(p.uvs[size_t(j)]);
            uv1.push_back(Vector2f(u, v));
          }
          for (uint16_t index : p.triangles)
            indices.push_back(uint16_t(first + index));
        }
      }
  }
  // The new object gets its id, reset and post-load step before any data is set. The caller owns
  // the mesh and must delete it.
  Mesh* mesh = static_cast<Mesh*>(ProduceObject<Mesh>(kMemBaseObject, kCreateObjectDefault));
  AssignInstanceId(mesh);
  mesh->Reset();
  mesh->PostLoad(kPostLoadCreated);
  const int32_t count = int32_t(positions.size());
  mesh->SetVertices(positions.data(), count);
  mesh->SetNormals(normals.data(), count);
  mesh->SetColors32(colors.data(), count);
  mesh->SetUv(0, uv0.data(), count);
  mesh->SetUv(1, uv1.data(), count);
  // Tangents are filled in billboard mode only; in mesh mode the array is empty and count would
  // read past it.
  if (mode == kDetailBillboard)
    mesh->SetTangents(tangents.data(), count);
  mesh->SetTriangles(indices.data(), int32_t(indices.size()), 0, false);
  mesh->RecalculateBounds();
  return mesh;
}

void BM_DetailPatchMesh_Brimo(benchmark::State& state)
{
  TerrainData& terrain = BenchmarkTerrain();
  DetailDatabase& details = terrain.GetDetailDatabase();
  const Vector3f size = terrain.GetHeightmap().GetSize();
  const int32_t mode = int32_t(state.range(0));
  uint32_t vertices = 0;
  for (auto _ : state)
  {
    // Patch (3, 5) and the mode must match the call in the peer's loop, or the two would time
    // different work.
    Mesh* mesh = details.BuildPatchMesh(3, 5, size, -1, mode, 1.0f);
    vertices = mesh->GetVertexCount();
    DeleteObject(mesh);
  }
  state.counters["vertices"] = vertices;
}

void BM_DetailPatchMesh_LibnoisePeer(benchmark::State& state)
{
  TerrainData& terrain = BenchmarkTerrain();
  noise::module::Perlin perlin;
  // With a single octave at frequency 1 the module returns one layer of noise at unscaled
  // coordinates. It is set up once, outside the timing.
  perlin.SetOctaveCount(1);
  perlin.SetFrequency(1.0);
  perlin.SetNoiseQuality(noise::QUALITY_BEST);
  const int32_t mode = int32_t(state.range(0));
  uint32_t vertices = 0;
  for (auto _ : state)
  {
    Mesh* mesh = PeerPatchMesh(terrain.GetDetailDatabase(), terrain.GetHeightmap(), perlin, 3, 5, mode);
    vertices = mesh->GetVertexCount();
    DeleteObject(mesh);
  }
  state.counters["vertices"] = vertices;
}
}  // namespace

// Argument: the render mode (0 billboard, 2 waving mesh).
BENCHMARK(BM_DetailPatchMesh_Brimo)->Arg(kDetailBillboard)->Arg(kDetailMeshGrass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DetailPatchMesh_LibnoisePeer)->Arg(kDetailBillboard)->Arg(kDetailMeshGrass)->Unit(benchmark::kMicrosecond);
