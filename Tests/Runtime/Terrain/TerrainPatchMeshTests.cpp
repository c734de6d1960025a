// Terrain patch meshes: the shared index sets of the 16 edge masks cover the
// patch once, face up and stitch only through even edge vertices; vertices
// sample the heightmap at the patch's stride; normals at a terrain's border
// read the neighbouring terrain's heights.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Geometry/TriangleStrips.h"
#include "Runtime/Graphics/Heightmap/Heightmap.h"
#include "Runtime/Terrain/TerrainRenderer.h"
#include "Tests/Runtime/Terrain/TerrainTestSupport.h"

namespace
{
struct PatchCorner
{
  int32_t r, c;
};

std::vector<uint16_t> PatchTriangleListOf(uint32_t mask)
{
  const PatchIndexStrip& entry = Heightmap::GetPatchIndexStrip(mask);
  if (!entry.strip)
    return std::vector<uint16_t>(entry.indices, entry.indices + entry.count);
  std::vector<uint16_t> list(size_t(CountTrianglesInStrip(entry.indices, int32_t(entry.count))) * 3);
  Destripify(entry.indices, int32_t(entry.count), list.data());
  return list;
}

PatchCorner CornerOf(uint16_t index) { return {index / Heightmap::kPatchSize, index % Heightmap::kPatchSize}; }

// Twice the signed area seen from above (+Y), x along r and z along c:
// positive when (B - A) x (C - A) points up.
int32_t UpwardArea2(PatchCorner a, PatchCorner b, PatchCorner c)
{
  return (b.c - a.c) * (c.r - a.r) - (b.r - a.r) * (c.c - a.c);
}

bool Inside(PatchCorner a, PatchCorner b, PatchCorner c, float r, float cc)
{
  const auto side = [&](PatchCorner p, PatchCorner q) {
    return (float(q.c) - float(p.c)) * (r - float(p.r)) - (float(q.r) - float(p.r)) * (cc - float(p.c));
  };
  return side(a, b) > 0.0f && side(b, c) > 0.0f && side(c, a) > 0.0f;
}
}  // namespace

TEST(TerrainPatchMesh, EveryMaskCoversThePatchOnceFacingUpAndStitchesThroughEvenVertices)
{
  // Points in general position inside each cell: on no grid line, diagonal
  // or stitch edge, so each lies inside exactly one covering triangle.
  const float samples[][2] = {{0.31f, 0.73f}, {0.77f, 0.19f}, {0.53f, 0.41f}};
  for (uint32_t mask = 0; mask < 16; ++mask)
  {
    SCOPED_TRACE(testing::Message() << "mask " << mask);
    const std::vector<uint16_t> list = PatchTriangleListOf(mask);
    ASSERT_EQ(0u, list.size() % 3);
    int32_t area2 = 0;
    std::vector<int32_t> cover(16 * 16 * 3, 0);
    for (size_t t = 0; t < list.size(); t += 3)
    {
      const PatchCorner a = CornerOf(list[t]), b = CornerOf(list[t + 1]), c = CornerOf(list[t + 2]);
      const int32_t up = UpwardArea2(a, b, c);
      ASSERT_GT(up, 0) << "triangle " << t / 3 << " faces down or is degenerate";
      area2 += up;
      for (int32_t r = 0; r < 16; ++r)
        for (int32_t cc = 0; cc < 16; ++cc)
          for (int32_t s = 0; s < 3; ++s)
            if (Inside(a, b, c, float(r) + samples[s][0], float(cc) + samples[s][1]))
              ++cover[size_t((r * 16 + cc) * 3 + s)];
      // Stitched edges (bit clear) use only their even vertices.
      for (const PatchCorner& p : {a, b, c})
      {
        if ((mask & 1) == 0 && p.r == 0)
        {
          EXPECT_EQ(0, p.c % 2) << "edge r = 0";
        }
        if ((mask & 2) == 0 && p.r == 16)
        {
          EXPECT_EQ(0, p.c % 2) << "edge r = 16";
        }
        if ((mask & 4) == 0 && p.c == 16)
        {
          EXPECT_EQ(0, p.r % 2) << "edge c = 16";
        }
        if ((mask & 8) == 0 && p.c == 0)
        {
          EXPECT_EQ(0, p.r % 2) << "edge c = 0";
        }
      }
    }
    EXPECT_EQ(2 * 256, area2) << "the triangles' area is the patch's";
    for (size_t i = 0; i < cover.size(); ++i)
      ASSERT_EQ(1, cover[i]) << "cell " << i / 3 / 16 << ", " << i / 3 % 16;
  }
  EXPECT_EQ(512u * 3, PatchTriangleListOf(15).size()) << "no stitched edge: the 16 x 16 cells as 512 triangles";
}

TEST(TerrainPatchMesh, VerticesSampleTheHeightmapAtThePatchStride)
{
  TerrainTestObject<TerrainData> data(NewTerrainData(65, Vector3f(128.0f, 20.0f, 64.0f)));
  FillHeights(*data, [](int32_t x, int32_t y) { return float((x * 7 + y * 3) % 11) / 10.0f; });
  const Heightmap& heightmap = data->GetHeightmap();
  TerrainTestObject<Mesh> mesh(NewTerrainTestObject<Mesh>());
  // Patch (1, 0) of level 1: stride 2, heightmap x from 32 to 64.
  heightmap.UpdatePatchMesh(*mesh, 1, 0, 1, nullptr);
  ASSERT_EQ(289u, mesh->GetVertexCount());
  std::vector<Vector3f> positions(289);
  std::vector<Vector2f> uv(289);
  mesh->GetVertices(positions.data());
  mesh->GetUv(0, uv.data());
  for (const auto& [r, c] : {std::pair{0, 0}, {16, 16}, {5, 9}})
  {
    const int32_t sx = 2 * (16 + r), sy = 2 * c;
    const Vector3f& p = positions[size_t(r * 17 + c)];
    EXPECT_FLOAT_EQ(float(sx) * 2.0f, p.x);
    EXPECT_FLOAT_EQ(heightmap.GetHeight(sx, sy), p.y);
    EXPECT_FLOAT_EQ(float(sy), p.z);
    EXPECT_FLOAT_EQ(float(sx) / 64.0f, uv[size_t(r * 17 + c)].x);
    EXPECT_FLOAT_EQ(float(sy) / 64.0f, uv[size_t(r * 17 + c)].y);
  }
}

TEST(TerrainPatchMesh, BorderNormalsReadTheNeighbourColumnBeforeTheSharedEdge)
{
  const Vector3f size(32.0f, 10.0f, 32.0f);
  TerrainTestObject<TerrainData> left(NewTerrainData(33, size));
  TerrainTestObject<TerrainData> right(NewTerrainData(33, size));
  // The left terrain rises steeply towards its last columns; the right one is flat.
  FillHeights(*left, [](int32_t x, int32_t) { return x >= 31 ? 0.0f : float(x) / 40.0f; });
  FillHeights(*right, [](int32_t, int32_t) { return 0.5f; });
  TerrainRenderer leftRenderer(PPtr<TerrainData>(left.get()), Vector3f(-32.0f, 0.0f, 0.0f), -1);
  TerrainRenderer rightRenderer(PPtr<TerrainData>(right.get()), Vector3f::zero, -1);
  rightRenderer.SetNeighbors(&leftRenderer, nullptr, nullptr, nullptr);

  const Heightmap& heightmap = right->GetHeightmap();
  const Heightmap& neighbour = left->GetHeightmap();
  // Samples at x - 1 come from the neighbour's column m_Width - 2 (31 here).
  EXPECT_FLOAT_EQ(neighbour.GetHeight(31, 4), heightmap.GetHeightRespectingNeighbors(-1, 4, &rightRenderer));
  const auto at = [&](int32_t x, int32_t y) { return x < 0 ? neighbour.GetHeight(31, y) : heightmap.GetHeight(x, y); };
  const float gx = (at(1, 3) + 2.0f * at(1, 4) + at(1, 5)) - (at(-1, 3) + 2.0f * at(-1, 4) + at(-1, 5));
  const float gz = (at(-1, 5) + 2.0f * at(0, 5) + at(1, 5)) - (at(-1, 3) + 2.0f * at(0, 3) + at(1, 3));
  const Vector3f expected = Normalize(Vector3f(-gx / heightmap.GetScale().x, 5.0f, -gz / heightmap.GetScale().z));
  const Vector3f normal = heightmap.GetNormalRespectingNeighbors(0, 4, &rightRenderer);
  EXPECT_FLOAT_EQ(expected.x, normal.x);
  EXPECT_FLOAT_EQ(expected.y, normal.y);
  EXPECT_FLOAT_EQ(expected.z, normal.z);
  EXPECT_LT(normal.x, -0.5f) << "the seam leans: the neighbour's column is lower";

  // Without a neighbour the samples clamp to column 0: the flat terrain's own normal.
  rightRenderer.SetNeighbors(nullptr, nullptr, nullptr, nullptr);
  const Vector3f clamped = heightmap.GetNormalRespectingNeighbors(0, 4, &rightRenderer);
  EXPECT_FLOAT_EQ(heightmap.GetNormal(0, 4).x, clamped.x);
  EXPECT_FLOAT_EQ(1.0f, clamped.y);
}
