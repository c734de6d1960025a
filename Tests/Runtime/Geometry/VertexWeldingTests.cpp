/*
 * Checks vertex welding, which merges equal vertices in place, rewrites the indices and fills a
 * remap from old vertex to new. Positions alone are tested first, then positions with bone
 * influences, then input that must be refused. A false result covers both no duplicates and a
 * refusal; the remap and the log tell them apart. The SmoothStep curve is checked at the end.
 */
#include "Runtime/Geometry/VertexWelding.h"
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "Runtime/Math/FloatConversion.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

namespace
{
// A unit cube as meshes store it: 4 vertices per face (corners repeated for
// their own normals), 2 triangles per face.
void MakeFaceCube(dynamic_array<Vector3f>& vertices, dynamic_array<uint16_t>& indices)
{
  // Bits 0, 1 and 2 of a corner number are its x, y and z, so corner 5 is (1, 0, 1).
  const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  for (const auto& face : faces)
  {
    const uint16_t base = uint16_t(vertices.size());
    for (int corner : face)
      vertices.push_back(Vector3f(float(corner & 1), float((corner >> 1) & 1), float((corner >> 2) & 1)));
    // Both triangles share the diagonal from the face's vertex 0 to its vertex 2.
    for (uint16_t i : {0, 1, 2, 0, 2, 3})
      indices.push_back(uint16_t(base + i));
  }
}

BoneInfluence Influence(float w0, int32_t bone2)
{
  // The weights need not add up to one here: these cases depend on whether two influences match,
  // not on valid skinning.
  return BoneInfluence{{w0, 0.25f, 0.125f, 0.125f}, {3, 1, bone2, 0}};
}
}

TEST(VertexWelding, FaceCubeWeldsToItsEightCorners)
{
  dynamic_array<Vector3f> vertices;
  dynamic_array<uint16_t> indices, remap;
  MakeFaceCube(vertices, indices);
  // Welding overwrites both arrays, so copies are needed to check that each index and each remap
  // entry still leads to the old position.
  std::vector<Vector3f> before(vertices.begin(), vertices.end());
  std::vector<uint16_t> indicesBefore(indices.begin(), indices.end());

  ASSERT_TRUE(WeldVertexPositions(vertices, indices, remap));
  EXPECT_EQ(vertices.size(), 8u);
  ASSERT_EQ(remap.size(), 24u);
  for (size_t i = 0; i < indices.size(); ++i)
    EXPECT_EQ(vertices[indices[i]], before[indicesBefore[i]]);
  for (size_t i = 0; i < 24; ++i)
    EXPECT_EQ(vertices[remap[i]], before[i]);
}

TEST(VertexWelding, SkinKeepsVerticesApartOnlyForDifferentBonesOrWeights)
{
  struct Case
  {
    const char* name;
    BoneInfluence second;
    bool merges;
  };
  // The first two vertices share a position, so the influence alone decides. Adding 1e-7 to 0.5
  // does change the float, so the second case tests the tolerance and not plain equality.
  const Case cases[] = {
    {"same influence", Influence(0.5f, 2), true},
    {"weights 1e-7 apart", Influence(0.5f + 1e-7f, 2), true},
    {"third bone differs", Influence(0.5f, 7), false},
    {"weights 1e-3 apart", Influence(0.501f, 2), false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    dynamic_array<Vector3f> vertices{Vector3f(1, 2, 3), Vector3f(1, 2, 3), Vector3f(4, 5, 6)};
    dynamic_array<BoneInfluence> skin{Influence(0.5f, 2), c.second, Influence(1, 0)};
    dynamic_array<uint16_t> indices{0, 1, 2}, remap;
    EXPECT_EQ(WeldVertices(vertices, skin, indices, remap), c.merges);
    EXPECT_EQ(vertices.size(), c.merges ? 2u : 3u);
    EXPECT_EQ(skin.size(), vertices.size());
    EXPECT_EQ(indices[1], c.merges ? 0 : 1);
    // The third vertex has a first weight of 1. Finding it through its index shows that the skin
    // was compacted together with the vertices.
    EXPECT_EQ(skin[indices[2]].weight[0], 1.0f);
  }
}

// 0 and -0 compare equal though their bits differ. The sign bit of any
// coordinate moves the hash sum by 2^31 times an odd factor, which the hash
// clears: both land on the same head and merge.
TEST(VertexWelding, SignedZeroMergesAndNaNNeverMatches)
{
  auto weldPair = [](Vector3f a, Vector3f b) {
    dynamic_array<Vector3f> vertices{a, b};
    dynamic_array<uint16_t> indices{0, 1}, remap;
    return WeldVertexPositions(vertices, indices, remap) && vertices.size() == 1;
  };
  EXPECT_TRUE(weldPair(Vector3f(0.0f, 1, 2), Vector3f(-0.0f, 1, 2)));
  EXPECT_TRUE(weldPair(Vector3f(1, 0.0f, 2), Vector3f(1, -0.0f, 2)));
  EXPECT_TRUE(weldPair(Vector3f(1, 2, 0.0f), Vector3f(1, 2, -0.0f)));
  EXPECT_TRUE(weldPair(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(-0.0f, -0.0f, -0.0f)));
  // NaN is unequal even to itself, so two vertices with the same bits stay apart.
  EXPECT_FALSE(weldPair(Vector3f(NAN, 0, 0), Vector3f(NAN, 0, 0)));
}

TEST(VertexWelding, NoDuplicatesLeavesIndicesAndFillsIdentityRemap)
{
  dynamic_array<Vector3f> vertices{Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
  dynamic_array<uint16_t> indices{2, 1, 0}, remap;
  // False means nothing merged, yet the remap is still filled, so a caller can use it either way.
  EXPECT_FALSE(WeldVertexPositions(vertices, indices, remap));
  EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.end()), (std::vector<uint16_t>{2, 1, 0}));
  EXPECT_EQ(std::vector<uint16_t>(remap.begin(), remap.end()), (std::vector<uint16_t>{0, 1, 2}));
}

TEST(VertexWelding, RefusesMeshesItCannotRemapAndChangesNothing)
{
  LogCapture log;
  {
    // 65537 vertices, all the same: a 16-bit remap cannot name the last one.
    dynamic_array<Vector3f> vertices(65537, Vector3f(1, 1, 1));
    dynamic_array<uint16_t> indices{0, 1, 2}, remap;
    EXPECT_FALSE(WeldVertexPositions(vertices, indices, remap));
    EXPECT_EQ(vertices.size(), 65537u);
    EXPECT_EQ(indices[2], 2);
    // A refusal leaves the remap empty, unlike the identity remap of a mesh without duplicates.
    EXPECT_TRUE(remap.empty());
  }
  {
    // Exactly 65536 is the most that fits.
    dynamic_array<Vector3f> vertices(65536, Vector3f(1, 1, 1));
    dynamic_array<uint16_t> indices{0, 65535}, remap;
    EXPECT_TRUE(WeldVertexPositions(vertices, indices, remap));
    EXPECT_EQ(vertices.size(), 1u);
    // The highest index, 65535, must be remapped too.
    EXPECT_EQ(indices[1], 0);
  }
  {
    dynamic_array<Vector3f> vertices{Vector3f(1, 1, 1), Vector3f(1, 1, 1)};
    // Index 5 names no vertex of the two, so the mesh is refused even though its vertices would
    // merge.
    dynamic_array<uint16_t> indices{0, 5}, remap;
    EXPECT_FALSE(WeldVertexPositions(vertices, indices, remap));
    EXPECT_EQ(vertices.size(), 2u);
    dynamic_array<BoneInfluence> shortSkin{Influence(1, 0)};
    // With the index made valid, the skin, one entry for two vertices, is the reason left to
    // refuse.
    indices[1] = 1;
    EXPECT_FALSE(WeldVertices(vertices, shortSkin, indices, remap));
    EXPECT_EQ(vertices.size(), 2u);
  }
  // One message per refusal: too many vertices, an index out of range and a short skin. The weld
  // that succeeds logs nothing.
  EXPECT_EQ(log.Take().size(), 3u);
}

TEST(SmoothStep, ClampsAndEases)
{
  EXPECT_FLOAT_EQ(SmoothStep(2.0f, 4.0f, 0.5f), 3.0f);
  EXPECT_EQ(SmoothStep(2.0f, 4.0f, -1.0f), 2.0f);
  EXPECT_EQ(SmoothStep(2.0f, 4.0f, 2.0f), 4.0f);
  // The curve is 3t² - 2t³: at t = 0.25 that is 0.1875 - 0.03125 = 0.15625. Values of t outside
  // 0..1 are clamped first, which gives the plain end values above.
  EXPECT_FLOAT_EQ(SmoothStep(0.0f, 1.0f, 0.25f), 0.15625f);
}
