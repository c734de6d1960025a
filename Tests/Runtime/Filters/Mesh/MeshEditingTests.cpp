#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "Tests/Runtime/Filters/Mesh/MeshTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/MeshBuilder.h"

namespace
{
// Ten vertices along x, no indices.
MeshPtr LineOfTen()
{
  MeshPtr mesh = NewMesh();
  MeshContents contents;
  for (int i = 0; i < 10; ++i)
    contents.positions.push_back(Vector3f(float(i), 0, 0));
  FillMesh(*mesh, contents);
  return mesh;
}

std::vector<uint16_t> IndicesOf(const Mesh& mesh, uint32_t submesh)
{
  const SubMesh& s = mesh.GetSubMesh(submesh);
  std::vector<uint16_t> out(s.indexCount);
  memcpy(out.data(), mesh.GetIndexBuffer().begin() + s.firstByte, out.size() * 2);
  return out;
}
}

TEST(MeshEditing, SetIndicesRefusesBadArgumentsAndLeavesTheMeshUnchanged)
{
  const uint16_t seven[7] = {0, 1, 2, 3, 4, 5, 6};
  const uint32_t wide[3] = {0, 1, 70000};
  const uint16_t pastEnd[3] = {0, 1, 10};
  struct Case
  {
    const char* name;
    const void* indices;
    uint32_t count, submesh, flags;
    const char* message;
  };
  const Case cases[] = {
    {"no array", nullptr, 3, 0, 0, "triangles is NULL"},
    {"submesh out of range", seven, 3, 1, 0, "Submesh index is out of bounds"},
    {"7 list indices", seven, 7, 0, 0, "multiple of 3"},
    {"a 32-bit index of 70000", wide, 3, 0, kMeshIndices32Bit, "out of bounds vertices"},
    {"an index at the vertex count", pastEnd, 3, 0, 0, "out of bounds vertices"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    MeshPtr mesh = LineOfTen();
    LogCapture log;
    EXPECT_FALSE(mesh->SetIndices(c.indices, c.count, c.submesh, c.flags));
    const std::vector<std::string> messages = log.Take();
    ASSERT_EQ(1u, messages.size());
    EXPECT_NE(std::string::npos, messages[0].find(c.message)) << messages[0];
    EXPECT_TRUE(mesh->GetIndexBuffer().empty());
    EXPECT_EQ(0u, mesh->GetSubMesh(0).indexCount);
  }
}

TEST(MeshEditing, SetIndicesResizesTheRangeAndMovesTheLaterSubmeshes)
{
  MeshPtr mesh = LineOfTen();
  mesh->SetSubMeshCount(2);
  const uint16_t six[6] = {0, 1, 2, 2, 1, 3};
  const uint16_t three[3] = {7, 8, 9};
  const uint16_t nine[9] = {4, 5, 6, 0, 1, 2, 2, 1, 3};
  ASSERT_TRUE(mesh->SetIndices(six, 6, 0, 0));
  ASSERT_TRUE(mesh->SetIndices(three, 3, 1, 0));
  EXPECT_EQ(12u, mesh->GetSubMesh(1).firstByte);
  ASSERT_TRUE(mesh->SetIndices(nine, 9, 0, 0));
  EXPECT_EQ(18u, mesh->GetSubMesh(1).firstByte);
  EXPECT_EQ(24u, mesh->GetIndexBuffer().size());
  EXPECT_EQ(std::vector<uint16_t>(three, three + 3), IndicesOf(*mesh, 1));
  EXPECT_EQ(std::vector<uint16_t>(nine, nine + 9), IndicesOf(*mesh, 0));
  const SubMesh& first = mesh->GetSubMesh(0);
  EXPECT_EQ(3u, first.triangleCount);
  EXPECT_EQ(0u, first.firstVertex);
  EXPECT_EQ(7u, first.vertexCount);
  EXPECT_EQ(AABB(Vector3f(3, 0, 0), Vector3f(3, 0, 0)), first.localAABB);

  // Shrinking the first range to nothing keeps the second's indices.
  ASSERT_TRUE(mesh->SetIndices(nullptr, 0, 0, 0));
  EXPECT_EQ(0u, mesh->GetSubMesh(1).firstByte);
  EXPECT_EQ(std::vector<uint16_t>(three, three + 3), IndicesOf(*mesh, 1));
  EXPECT_EQ(0u, mesh->GetSubMesh(0).firstVertex);
  EXPECT_EQ(0u, mesh->GetSubMesh(0).vertexCount);
  EXPECT_EQ(AABB(), mesh->GetSubMesh(0).localAABB);
}

TEST(MeshEditing, AStripCountsItsNonDegenerateTriangles)
{
  MeshPtr mesh = LineOfTen();
  const uint16_t strip[7] = {0, 1, 2, 3, 4, 5, 6};
  const uint16_t degenerate[6] = {0, 1, 2, 2, 3, 4};
  ASSERT_TRUE(mesh->SetIndices(strip, 7, 0, kMeshIndicesStrip));
  EXPECT_EQ(5u, mesh->GetSubMesh(0).triangleCount);
  EXPECT_EQ(2u, mesh->GetSubMesh(0).isTriStrip);
  ASSERT_TRUE(mesh->SetIndices(degenerate, 6, 0, kMeshIndicesStrip));
  EXPECT_EQ(2u, mesh->GetSubMesh(0).triangleCount);
}

TEST(MeshEditing, SetSubMeshCountAppendsEmptyRangesAndCutsTheIndexBuffer)
{
  MeshPtr mesh = LineOfTen();
  const uint16_t six[6] = {0, 1, 2, 2, 1, 3};
  ASSERT_TRUE(mesh->SetIndices(six, 6, 0, 0));
  mesh->SetSubMeshCount(3);
  ASSERT_EQ(3u, mesh->GetSubMeshCount());
  for (uint32_t i = 1; i < 3; ++i)
  {
    EXPECT_EQ(12u, mesh->GetSubMesh(i).firstByte);
    EXPECT_EQ(0u, mesh->GetSubMesh(i).indexCount);
  }
  mesh->SetSubMeshCount(1);
  EXPECT_EQ(1u, mesh->GetSubMeshCount());
  EXPECT_EQ(12u, mesh->GetIndexBuffer().size());
  mesh->SetSubMeshCount(0);
  EXPECT_EQ(0u, mesh->GetSubMeshCount());
  EXPECT_TRUE(mesh->GetIndexBuffer().empty());
}

TEST(MeshEditing, ResizeVerticesKeepsTheSkinOnePerVertexAndReportsTheAddedChannels)
{
  MeshPtr mesh = LineOfTen();
  BoneInfluence skin[10] = {};
  skin[9].weight[0] = 1;
  skin[9].boneIndex[0] = 3;
  mesh->SetSkinUnchecked(skin, 10);
  EXPECT_EQ(2u | 8u, mesh->ResizeVertices(12, 1 | 2 | 8));
  ASSERT_EQ(12u, mesh->GetSkin().size());
  EXPECT_EQ(3, mesh->GetSkin()[9].boneIndex[0]);
  EXPECT_EQ(0.0f, mesh->GetSkin()[11].weight[0]);
  EXPECT_EQ(Vector3f(9, 0, 0), ReadMeshChannel<Vector3f>(*mesh, kShaderChannelVertex, 9));
  EXPECT_EQ(0u, mesh->ResizeVertices(12, 1 | 2 | 8));
}
