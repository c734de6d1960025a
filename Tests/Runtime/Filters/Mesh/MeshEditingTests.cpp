/*
 * Edits single meshes through their setters, resizing, clearing, optimising and copying, and
 * checks what is stored, what is logged and which messages the users of a mesh hear. Most tests
 * start from LineOfTen or Quad, whose positions make a misplaced vertex easy to see. LogCapture
 * and MeshListener are created after the setup, so they record only the calls under test, and Take
 * empties them, so each expectation covers what happened since the last one. Refused calls are
 * expected to log once and leave the mesh as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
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
  // firstByte counts bytes while indexCount counts two-byte indices. A range of 3 indices at byte
  // 12 covers bytes 12 to 17.
  memcpy(out.data(), mesh.GetIndexBuffer().begin() + s.firstByte, out.size() * 2);
  return out;
}
}

TEST(MeshEditing, SetIndicesRefusesBadArgumentsAndLeavesTheMeshUnchanged)
{
  const uint16_t seven[7] = {0, 1, 2, 3, 4, 5, 6};
  const uint32_t wide[3] = {0, 1, 70000};
  // With ten vertices the last valid index is 9, so 10 is the first one to be refused.
  const uint16_t pastEnd[3] = {0, 1, 10};
  struct Case
  {
    const char* name;
    const void* indices;
    uint32_t count, submesh, flags;
    const char* message;
  };
  // A fresh mesh has one submesh, so submesh 1 is already out of range. Flags of 0 mean a list
  // given as 32-bit indices. The multiple-of-3 rule is for lists only: a strip of 7 indices is
  // accepted further down.
  const Case cases[] = {
    {"no array", nullptr, 3, 0, kMeshIndices16Bit, "triangles is NULL"},
    {"submesh out of range", seven, 3, 1, kMeshIndices16Bit, "Submesh index is out of bounds"},
    {"7 list indices", seven, 7, 0, kMeshIndices16Bit, "multiple of 3"},
    {"a 32-bit index of 70000", wide, 3, 0, 0, "out of bounds vertices"},
    {"an index at the vertex count", pastEnd, 3, 0, kMeshIndices16Bit, "out of bounds vertices"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    MeshPtr mesh = LineOfTen();
    LogCapture log;
    EXPECT_FALSE(mesh->SetIndices(c.indices, c.count, c.submesh, c.flags));
    const std::vector<std::string> messages = log.Take();
    // Stops the test here if nothing was logged, since the next line reads the first message.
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
  ASSERT_TRUE(mesh->SetIndices(six, 6, 0, kMeshIndices16Bit));
  ASSERT_TRUE(mesh->SetIndices(three, 3, 1, kMeshIndices16Bit));
  EXPECT_EQ(12u, mesh->GetSubMesh(1).firstByte);
  // Growing the first range from 6 to 9 indices must push the second from byte 12 to byte 18 and
  // carry its contents along. The buffer then holds 18 + 6 = 24 bytes.
  ASSERT_TRUE(mesh->SetIndices(nine, 9, 0, kMeshIndices16Bit));
  EXPECT_EQ(18u, mesh->GetSubMesh(1).firstByte);
  EXPECT_EQ(24u, mesh->GetIndexBuffer().size());
  EXPECT_EQ(std::vector<uint16_t>(three, three + 3), IndicesOf(*mesh, 1));
  EXPECT_EQ(std::vector<uint16_t>(nine, nine + 9), IndicesOf(*mesh, 0));
  const SubMesh& first = mesh->GetSubMesh(0);
  EXPECT_EQ(3u, first.triangleCount);
  EXPECT_EQ(0u, first.firstVertex);
  // The vertex range spans the lowest to the highest index used: 0 to 6 makes 7 vertices, whatever
  // order they appear in.
  EXPECT_EQ(7u, first.vertexCount);
  // An AABB is given as centre and extent, half the size: x from 0 to 6 has centre 3 and extent 3.
  EXPECT_EQ(AABB(Vector3f(3, 0, 0), Vector3f(3, 0, 0)), first.localAABB);

  // Shrinking the first range to nothing keeps the second's indices.
  ASSERT_TRUE(mesh->SetIndices(nullptr, 0, 0, kMeshIndices16Bit));
  // A null array is accepted when the count is 0, unlike the null array with a count of 3 refused
  // above.
  EXPECT_EQ(0u, mesh->GetSubMesh(1).firstByte);
  EXPECT_EQ(std::vector<uint16_t>(three, three + 3), IndicesOf(*mesh, 1));
  // An emptied range goes back to default values instead of keeping the vertex range and bounds of
  // its old indices.
  EXPECT_EQ(0u, mesh->GetSubMesh(0).firstVertex);
  EXPECT_EQ(0u, mesh->GetSubMesh(0).vertexCount);
  EXPECT_EQ(AABB(), mesh->GetSubMesh(0).localAABB);
}

TEST(MeshEditing, AStripCountsItsNonDegenerateTriangles)
{
  MeshPtr mesh = LineOfTen();
  const uint16_t strip[7] = {0, 1, 2, 3, 4, 5, 6};
  // Of the four windows, 1 2 2 and 2 2 3 repeat an index, so only 0 1 2 and 2 3 4 count.
  const uint16_t degenerate[6] = {0, 1, 2, 2, 3, 4};
  ASSERT_TRUE(mesh->SetIndices(strip, 7, 0, kMeshIndices16Bit | kMeshIndicesStrip));
  EXPECT_EQ(5u, mesh->GetSubMesh(0).triangleCount);
  // Test this field for nonzero, not for 1: SetIndices stores 2 for a strip, while CombineMeshes
  // stores 1.
  EXPECT_EQ(2u, mesh->GetSubMesh(0).isTriStrip);
  ASSERT_TRUE(mesh->SetIndices(degenerate, 6, 0, kMeshIndices16Bit | kMeshIndicesStrip));
  EXPECT_EQ(2u, mesh->GetSubMesh(0).triangleCount);
}

TEST(MeshEditing, SetSubMeshCountAppendsEmptyRangesAndCutsTheIndexBuffer)
{
  MeshPtr mesh = LineOfTen();
  const uint16_t six[6] = {0, 1, 2, 2, 1, 3};
  ASSERT_TRUE(mesh->SetIndices(six, 6, 0, kMeshIndices16Bit));
  mesh->SetSubMeshCount(3);
  ASSERT_EQ(3u, mesh->GetSubMeshCount());
  for (uint32_t i = 1; i < 3; ++i)
  {
    // Added ranges start at the end of the index buffer, here 6 indices of two bytes, so later
    // ranges never start before earlier ones.
    EXPECT_EQ(12u, mesh->GetSubMesh(i).firstByte);
    EXPECT_EQ(0u, mesh->GetSubMesh(i).indexCount);
  }
  mesh->SetSubMeshCount(1);
  EXPECT_EQ(1u, mesh->GetSubMeshCount());
  EXPECT_EQ(12u, mesh->GetIndexBuffer().size());
  // Zero submeshes is allowed and drops the remaining indices with them.
  mesh->SetSubMeshCount(0);
  EXPECT_EQ(0u, mesh->GetSubMeshCount());
  EXPECT_TRUE(mesh->GetIndexBuffer().empty());
}

TEST(MeshEditing, ResizeVerticesKeepsTheSkinOnePerVertexAndReportsTheAddedChannels)
{
  MeshPtr mesh = LineOfTen();
  BoneInfluence skin[10] = {};
  // Only the last old vertex gets a weight, so the check below notices a skin that is shifted or
  // cut when it grows.
  skin[9].weight[0] = 1;
  skin[9].boneIndex[0] = 3;
  mesh->SetSkinUnchecked(skin, 10);
  // The result is the mask of channels that were added, not of all that were asked for: the mesh
  // already has positions, bit 1, so only 2 and 8 are returned. Repeating the call adds nothing
  // and returns 0.
  EXPECT_EQ(2u | 8u, mesh->ResizeVertices(12, 1 | 2 | 8));
  ASSERT_EQ(12u, mesh->GetSkin().size());
  EXPECT_EQ(3, mesh->GetSkin()[9].boneIndex[0]);
  // Vertices added by the resize get an influence with no weight.
  EXPECT_EQ(0.0f, mesh->GetSkin()[11].weight[0]);
  EXPECT_EQ(Vector3f(9, 0, 0), ReadMeshChannel<Vector3f>(*mesh, kShaderChannelVertex, 9));
  EXPECT_EQ(0u, mesh->ResizeVertices(12, 1 | 2 | 8));
}

namespace
{
// Reads all submeshes in order as one triangle list, with strips already split into triangles.
std::vector<uint32_t> Triangles(const Mesh& mesh)
{
  dynamic_array<uint32_t> out;
  mesh.GetTriangles(out);
  return std::vector<uint32_t>(out.begin(), out.end());
}

// A unit quad in the z = 0 plane: four vertices, two triangles facing +z.
MeshContents Quad()
{
  MeshContents c;
  c.positions = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 1, 0)};
  // The triangles share the edge between 1 and 2 and run along it in opposite directions, so their
  // windings agree. That is what lets Optimize join them into a single strip of four indices.
  c.indices = {0, 2, 1, 2, 3, 1};
  return c;
}

void ExpectOneMessageWith(LogCapture& log, const char* text)
{
  const std::vector<std::string> messages = log.Take();
  // A fatal assertion leaves only this helper, not the calling test, but it does keep messages[0]
  // from being read when the log is empty.
  ASSERT_EQ(1u, messages.size());
  EXPECT_NE(std::string::npos, messages[0].find(text)) << messages[0];
}
}

TEST(MeshEditing, ChannelSettersRefuseAnArrayOfAnotherLengthOrANegativeCount)
{
  const Vector3f three[3] = {};
  const Vector4f tangents[4] = {};
  const Vector2f five[5] = {};
  const ColorRGBAf colors[3] = {};
  const ColorRGBA32 colors32[4] = {};
  struct Case
  {
    const char* name;
    // A plain function pointer suffices because the lambdas capture nothing. Each one casts the
    // untyped array back to the type its setter takes.
    void (*set)(Mesh&, const void*);
    const void* values;
    const char* message;
  };
  // The length must equal the vertex count of 4, so both 3 and 5 are refused. A negative count is
  // refused even without an array. Both colour setters report under the same name.
  const Case cases[] = {
    {"3 normals on 4 vertices", [](Mesh& m, const void* v) { m.SetNormals(static_cast<const Vector3f*>(v), 3); }, three,
     "Mesh.normals is out of bounds"},
    {"negative tangents", [](Mesh& m, const void* v) { m.SetTangents(static_cast<const Vector4f*>(v), -4); }, tangents,
     "Mesh.tangents is out of bounds"},
    {"5 uv", [](Mesh& m, const void* v) { m.SetUv(0, static_cast<const Vector2f*>(v), 5); }, five, "Mesh.uv is out of bounds"},
    {"negative uv2 without an array", [](Mesh& m, const void*) { m.SetUv(1, nullptr, -1); }, nullptr,
     "Mesh.uv2 is out of bounds"},
    {"3 colors", [](Mesh& m, const void* v) { m.SetColors(static_cast<const ColorRGBAf*>(v), 3); }, colors,
     "Mesh.colors is out of bounds"},
    {"negative colors32", [](Mesh& m, const void* v) { m.SetColors32(static_cast<const ColorRGBA32*>(v), -4); }, colors32,
     "Mesh.colors is out of bounds"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    MeshPtr mesh = NewMesh();
    FillMesh(*mesh, Quad());
    MeshListener listener(*mesh);
    LogCapture log;
    c.set(*mesh, c.values);
    ExpectOneMessageWith(log, c.message);
    // The refusal has to come before the channel is added, otherwise the mesh would keep a new
    // channel with default values.
    EXPECT_EQ(kMeshChannelPosition, mesh->GetAvailableChannels());
    EXPECT_TRUE(listener.Take().empty());
  }
}

TEST(MeshEditing, ChannelSettersFillAddedChannelsAndKeepAChannelGivenNoArray)
{
  MeshPtr mesh = NewMesh();
  FillMesh(*mesh, Quad());
  const Vector3f normals[4] = {Vector3f(0, 0, 1), Vector3f(0, 1, 0), Vector3f(1, 0, 0), Vector3f(0, 0, -1)};
  mesh->SetNormals(normals, 4);
  EXPECT_EQ(Vector3f(1, 0, 0), ReadMeshChannel<Vector3f>(*mesh, kShaderChannelNormal, 2));
  MeshListener listener(*mesh);
  // No array with a count of 0 is not an error: the stored normals stay, but the mesh is still
  // marked dirty and its users are told.
  mesh->SetNormals(nullptr, 0);
  EXPECT_EQ(Vector3f(1, 0, 0), ReadMeshChannel<Vector3f>(*mesh, kShaderChannelNormal, 2));
  EXPECT_EQ(std::vector<std::string>{"OnDidModifyMesh"}, listener.Take());
  EXPECT_TRUE(mesh->AreVerticesDirty());

  // Colours go in swizzled while the device has them swizzled, and read back as given.
  const ColorRGBAf colors[4] = {ColorRGBAf(1, 0, 0, 1), ColorRGBAf(0, 1, 0, 1), ColorRGBAf(0, 0, 1, 1), ColorRGBAf(0, 0, 0, 0)};
  mesh->SetColors(colors, 4);
  mesh->SwizzleVertexColors(true);
  const ColorRGBA32 colors32[4] = {ColorRGBA32(10, 20, 30, 40), ColorRGBA32(), ColorRGBA32(), ColorRGBA32()};
  mesh->SetColors32(colors32, 4);
  // Read directly, the stored value has red and blue exchanged: 10, 20, 30, 40 is kept as 30, 20,
  // 10, 40. GetColors32 exchanges them back.
  EXPECT_EQ(ColorRGBA32(30, 20, 10, 40), ReadMeshChannel<ColorRGBA32>(*mesh, kShaderChannelColor, 0));
  ColorRGBA32 back[4];
  mesh->GetColors32(back);
  EXPECT_EQ(colors32[0], back[0]);
}

TEST(MeshEditing, SetVerticesChecksTheCountAgainstTheLimitAndTheIndices)
{
  struct Case
  {
    const char* name;
    int32_t count;
    const char* message;  // null: accepted
  };
  // Vertex 7 being used means at least 8 vertices must remain, so 8 is accepted and 5 is not.
  // 65535 is the most a mesh takes. A negative count gets the same message as one above the limit.
  const Case cases[] = {
    {"65535 positions", 65535, nullptr},
    {"65536 positions", 65536, "Mesh.vertices is too large"},
    {"a negative count", -1, "Mesh.vertices is too large"},
    {"5 while vertex 7 is used", 5, "Mesh.vertices is too small"},
    {"8 while vertex 7 is used", 8, nullptr},
  };
  // Long enough for the largest count tried, so no case can read past the end of the array.
  const std::vector<Vector3f> positions(65536, Vector3f(1, 2, 3));
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    MeshPtr mesh = LineOfTen();
    // The highest index sits in the middle, so a check that looked only at the first or last index
    // would miss it.
    const uint16_t triangle[3] = {0, 7, 3};
    ASSERT_TRUE(mesh->SetIndices(triangle, 3, 0, kMeshIndices16Bit));
    LogCapture log;
    mesh->SetVertices(positions.data(), c.count);
    if (c.message != nullptr)
    {
      ExpectOneMessageWith(log, c.message);
      EXPECT_EQ(10u, mesh->GetVertexCount());
      EXPECT_EQ(Vector3f(9, 0, 0), ReadMeshChannel<Vector3f>(*mesh, kShaderChannelVertex, 9));
    }
    else
    {
      EXPECT_TRUE(log.Take().empty());
      EXPECT_EQ(uint32_t(c.count), mesh->GetVertexCount());
      // Looks at the last vertex, which shows that the whole array was copied and not just the
      // first ten.
      EXPECT_EQ(Vector3f(1, 2, 3), ReadMeshChannel<Vector3f>(*mesh, kShaderChannelVertex, uint32_t(c.count) - 1));
    }
  }
}

TEST(MeshEditing, SetVerticesDefaultsGrownChannelsAndRecalculatesBoundsOnlyOnACountChange)
{
  MeshContents contents;
  contents.positions = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
  contents.colors = {ColorRGBA32(1, 2, 3, 4), ColorRGBA32(1, 2, 3, 4), ColorRGBA32(1, 2, 3, 4)};
  contents.uv = {Vector2f(0.5f, 0.25f), Vector2f(0.5f, 0.25f), Vector2f(0.5f, 0.25f)};
  contents.uv2 = {Vector2f(9, 9), Vector2f(9, 9), Vector2f(9, 9)};
  MeshPtr mesh = NewMesh();
  FillMesh(*mesh, contents);
  const AABB before = mesh->GetBounds();
  MeshListener listener(*mesh);

  const Vector3f moved[3] = {Vector3f(5, 5, 5), Vector3f(6, 5, 5), Vector3f(5, 6, 5)};
  // With an unchanged count only the positions are replaced. The old bounds stay although the
  // vertices have moved, so code that moves vertices this way has to update the bounds itself.
  mesh->SetVertices(moved, 3);
  EXPECT_EQ(before, mesh->GetBounds());
  EXPECT_EQ(std::vector<std::string>{"OnDidModifyMesh"}, listener.Take());

  const Vector3f grown[5] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 4), Vector3f(0, 0, 2)};
  mesh->SetVertices(grown, 5);
  EXPECT_EQ((std::vector<std::string>{"OnDidModifyMesh", "OnDidModifyMeshBounds"}), listener.Take());
  // A changed count does recalculate the bounds: the five points span (0, 0, 0) to (1, 1, 4),
  // given here as centre and extent.
  EXPECT_EQ(AABB(Vector3f(0.5f, 0.5f, 2), Vector3f(0.5f, 0.5f, 2)), mesh->GetBounds());
  // Vertices 3 and 4 are new. Their colour starts as white and their coordinates as zero, while
  // the first three keep their values, as checked below.
  for (uint32_t v : {3u, 4u})
  {
    EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), ReadMeshChannel<ColorRGBA32>(*mesh, kShaderChannelColor, v));
    EXPECT_EQ(Vector2f(0, 0), ReadMeshChannel<Vector2f>(*mesh, kShaderChannelTexCoord0, v));
    EXPECT_EQ(Vector2f(0, 0), ReadMeshChannel<Vector2f>(*mesh, kShaderChannelTexCoord1, v));
  }
  EXPECT_EQ(ColorRGBA32(1, 2, 3, 4), ReadMeshChannel<ColorRGBA32>(*mesh, kShaderChannelColor, 2));
  EXPECT_EQ(Vector2f(9, 9), ReadMeshChannel<Vector2f>(*mesh, kShaderChannelTexCoord1, 2));

  // Same count on vertex data without positions: the channel is added first.
  MeshPtr bare = NewMesh();
  bare->ResizeVertices(3, 1u << kShaderChannelNormal);
  bare->SetVertices(moved, 3);
  EXPECT_EQ(Vector3f(5, 6, 5), ReadMeshChannel<Vector3f>(*bare, kShaderChannelVertex, 2));
}

TEST(MeshEditing, TheWholeMeshFlagFillsTheSubmeshBeingSetWithoutABoundsMessage)
{
  MeshPtr mesh = LineOfTen();
  mesh->SetSubMeshCount(2);
  // These bounds do not fit the ten vertices, so finding them in the submesh proves that they were
  // copied and not calculated.
  mesh->SetBounds(AABB(Vector3f(1, 1, 1), Vector3f(2, 2, 2)));
  MeshListener listener(*mesh);
  const uint16_t triangle[3] = {4, 5, 6};
  // With this flag the vertex range is the whole mesh, 0 and 10, where the indices 4, 5, 6 alone
  // would give 4 and 3. The mesh bounds are not touched, hence no bounds message. Submesh 0 keeps
  // its empty bounds despite the flag's name.
  ASSERT_TRUE(mesh->SetIndices(triangle, 3, 1, kMeshIndices16Bit | kMeshIndicesWholeMeshBounds));
  EXPECT_EQ(std::vector<std::string>{"OnDidModifyMesh"}, listener.Take());
  EXPECT_EQ(0u, mesh->GetSubMesh(1).firstVertex);
  EXPECT_EQ(10u, mesh->GetSubMesh(1).vertexCount);
  EXPECT_EQ(AABB(Vector3f(1, 1, 1), Vector3f(2, 2, 2)), mesh->GetSubMesh(1).localAABB);
  EXPECT_EQ(AABB(), mesh->GetSubMesh(0).localAABB);

  // A negative count from a script is refused before anything changes.
  LogCapture log;
  const uint32_t wide[3] = {0, 1, 2};
  EXPECT_FALSE(mesh->SetTriangles(wide, -3, 0, false));
  ExpectOneMessageWith(log, "out of bounds vertices");
  EXPECT_TRUE(mesh->SetTriangles(wide, 3, 0, false));
  // Triangles come in submesh order, not in the order they were set: submesh 0 was filled last and
  // is read first.
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 4, 5, 6}), Triangles(*mesh));
}

TEST(MeshEditing, StripsReadBackAsTrianglesWithoutTheirDegenerateWindows)
{
  struct Case
  {
    const char* name;
    std::vector<uint16_t> indices;
    bool strip;
    std::vector<uint32_t> triangles, stripOut;
  };
  // 0 1 2 3 has the windows 0 1 2 and 1 2 3, the second written as 2 1 3 to keep its winding. In 0
  // 1 1 2 both windows repeat an index, so no triangle is left, yet GetTriangleStrip still returns
  // the indices as stored. For a list it returns nothing.
  const Case cases[] = {
    {"strip 0 1 2 3", {0, 1, 2, 3}, true, {0, 1, 2, 2, 1, 3}, {0, 1, 2, 3}},
    {"strip 0 1 1 2", {0, 1, 1, 2}, true, {}, {0, 1, 1, 2}},
    {"a list", {0, 1, 2}, false, {0, 1, 2}, {}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    MeshPtr mesh = LineOfTen();
    ASSERT_TRUE(mesh->SetTriangles(c.indices.data(), int32_t(c.indices.size()), 0, c.strip));
    EXPECT_EQ(c.triangles, Triangles(*mesh));
    // Starting with content shows that GetTriangleStrip replaces what the caller's array held,
    // also when it has nothing to return.
    dynamic_array<uint32_t> strip{7};
    mesh->GetTriangleStrip(strip, 0);
    EXPECT_EQ(c.stripOut, std::vector<uint32_t>(strip.begin(), strip.end()));
  }
  MeshPtr mesh = LineOfTen();
  LogCapture log;
  dynamic_array<uint32_t> out{7};
  // A submesh out of range logs an error and also empties the array, so a caller cannot mistake
  // old contents for a result.
  mesh->GetTriangles(out, 1);
  ExpectOneMessageWith(log, "Failed getting triangles. Submesh index is out of bounds.");
  EXPECT_TRUE(out.empty());
  uint32_t triangle[3];
  // The mesh has no indices yet, so even triangle 0 does not exist and the call reports that by
  // returning false.
  EXPECT_FALSE(mesh->GetTriangle(0, triangle));
}

TEST(MeshEditing, ClearKeepsOrDropsTheChannelsAndLeavesOneEmptySubmesh)
{
  for (bool keep : {true, false})
  {
    SCOPED_TRACE(keep);
    MeshContents contents = Quad();
    contents.normals.assign(4, Vector3f(0, 0, 1));
    MeshPtr mesh = NewMesh();
    FillMesh(*mesh, contents);
    // A second submesh, a skin and normals are there so that each reset below has something to
    // remove.
    mesh->SetSubMeshCount(2);
    const BoneInfluence skin[4] = {};
    mesh->SetSkinUnchecked(skin, 4);
    const AABB bounds = mesh->GetBounds();
    MeshListener listener(*mesh);
    mesh->Clear(keep);
    EXPECT_EQ(std::vector<std::string>{"OnDidModifyMesh"}, listener.Take());
    EXPECT_EQ(0u, mesh->GetVertexCount());
    // 3 is positions and normals, bits 1 and 2. When kept, the channels stay declared although no
    // vertex is left, so a later resize has the same layout.
    EXPECT_EQ(keep ? 3u : 0u, mesh->GetAvailableChannels());
    EXPECT_EQ(1u, mesh->GetSubMeshCount());
    EXPECT_EQ(0u, mesh->GetSubMesh(0).indexCount);
    EXPECT_TRUE(mesh->GetIndexBuffer().empty());
    EXPECT_TRUE(mesh->GetSkin().empty());
    // Clear leaves the bounds alone, so an emptied mesh still reports those of its former
    // vertices.
    EXPECT_EQ(bounds, mesh->GetBounds());
  }
}

TEST(MeshEditing, RecalculateNormalsGivesUnitFaceNormalsAndZeroForUnusedVertices)
{
  MeshContents contents;
  // The edges from vertex 0 are (0, 2, 0) and (0, 0, 3); their cross product (6, 0, 0) has to be
  // brought to unit length, (1, 0, 0). No triangle uses vertex 3, so its sum stays zero and must
  // not be divided by its length.
  contents.positions = {Vector3f(0, 0, 0), Vector3f(0, 2, 0), Vector3f(0, 0, 3), Vector3f(5, 5, 5)};
  contents.indices = {0, 1, 2};
  MeshPtr mesh = NewMesh();
  FillMesh(*mesh, contents);
  MeshListener listener(*mesh);
  mesh->RecalculateNormals();
  for (uint32_t v = 0; v < 3; ++v)
    EXPECT_EQ(Vector3f(1, 0, 0), ReadMeshChannel<Vector3f>(*mesh, kShaderChannelNormal, v));
  EXPECT_EQ(Vector3f(0, 0, 0), ReadMeshChannel<Vector3f>(*mesh, kShaderChannelNormal, 3));
  const std::vector<std::string> heard = listener.Take();
  ASSERT_FALSE(heard.empty());
  // Only the last message is fixed, so other messages may come before it.
  EXPECT_EQ("OnDidModifyMesh", heard.back());

  // Triangles but no positions: nothing to take normals from.
  MeshPtr bare = NewMesh();
  bare->ResizeVertices(3, 1u << kShaderChannelColor);
  const uint16_t triangle[3] = {0, 1, 2};
  ASSERT_TRUE(bare->SetIndices(triangle, 3, 0, kMeshIndices16Bit));
  bare->RecalculateNormals();
  // The call returns without adding a normal channel, so the mesh keeps only its colours.
  EXPECT_EQ(1u << kShaderChannelColor, bare->GetAvailableChannels());
}

TEST(MeshEditing, OptimizeTurnsAQuadListIntoOneStripAndTellsTheUsers)
{
  MeshPtr mesh = NewMesh();
  FillMesh(*mesh, Quad());
  // The second submesh is empty and must pass through Optimize without becoming a strip.
  mesh->SetSubMeshCount(2);
  MeshListener listener(*mesh);
  mesh->Optimize();
  // The exact order and number of messages are part of the expectation, so a change in the steps
  // Optimize goes through fails here.
  EXPECT_EQ((std::vector<std::string>{"OnDidModifyMeshBounds", "OnDidModifyMeshBounds", "OnDidModifyMesh", "OnDidModifyMesh"}),
            listener.Take());
  const SubMesh& s = mesh->GetSubMesh(0);
  EXPECT_EQ(2u, s.isTriStrip);
  EXPECT_EQ(2u, s.triangleCount);
  // Four strip indices replace the six of the list, and no triangle is lost.
  EXPECT_EQ(4u, s.indexCount);
  EXPECT_EQ(0u, mesh->GetSubMesh(1).isTriStrip);
  std::vector<uint32_t> triangles = Triangles(*mesh);
  // The same two triangles, each with its winding.
  ASSERT_EQ(6u, triangles.size());
  // Starts a triangle at its smallest index without changing its winding: 2, 3, 1 becomes 1, 2, 3.
  // The strip is free to begin at any corner, and the sort below removes the order of the
  // triangles as well.
  const auto rotated = [](uint32_t a, uint32_t b, uint32_t c) {
    return std::min({a, b, c}) == a ? std::vector<uint32_t>{a, b, c} : std::min(b, c) == b ? std::vector<uint32_t>{b, c, a}
                                                                                              : std::vector<uint32_t>{c, a, b};
  };
  std::vector<std::vector<uint32_t>> got = {rotated(triangles[0], triangles[1], triangles[2]),
                                            rotated(triangles[3], triangles[4], triangles[5])};
  std::sort(got.begin(), got.end());
  EXPECT_EQ((std::vector<std::vector<uint32_t>>{{0, 2, 1}, {1, 2, 3}}), got);
}

TEST(MeshEditing, SetSubMeshCountTellsOnlyOfGrowth)
{
  MeshPtr mesh = LineOfTen();
  MeshListener listener(*mesh);
  mesh->SetSubMeshCount(3);
  EXPECT_EQ(std::vector<std::string>{"OnDidModifyMeshBounds"}, listener.Take());
  mesh->SetSubMeshCount(1);
  // Shrinking sends no message at all, so users of the mesh learn only of added submeshes.
  EXPECT_TRUE(listener.Take().empty());
  const uint16_t six[6] = {0, 1, 2, 2, 1, 3};
  ASSERT_TRUE(mesh->SetIndices(six, 6, 0, kMeshIndices16Bit));
  // Without the whole-mesh flag SetIndices sends the bounds message too, ahead of the general one.
  EXPECT_EQ((std::vector<std::string>{"OnDidModifyMeshBounds", "OnDidModifyMesh"}), listener.Take());
  EXPECT_TRUE(mesh->AreIndicesDirty());
  uint32_t triangle[3];
  // Triangle 1 is the second triple of the list, 2 1 3. GetTriangle fills all three places and
  // returns whether the triangle exists.
  ASSERT_TRUE(mesh->GetTriangle(1, triangle));
  EXPECT_EQ(2u, triangle[0]);
  EXPECT_EQ(3u, triangle[2]);
}

TEST(MeshEditing, CopyTransformedGivesUnitNormalsPerpendicularToTheTransformedFaces)
{
  // A slanted triangle with its face normal at every vertex, and a tangent.
  MeshContents contents;
  contents.positions = {Vector3f(0, 0, 0), Vector3f(1, 0, 1), Vector3f(0, 1, 1)};
  contents.indices = {0, 1, 2};
  contents.uv = {Vector2f(1, 2), Vector2f(3, 4), Vector2f(5, 6)};
  contents.tangents.assign(3, Vector4f(1, 0, 0, -1));
  MeshPtr source = NewMesh();
  FillMesh(*source, contents);
  source->RecalculateNormals();
  // Makes sure the source really has normals, so the checks on the copy test transformed values.
  const uint8_t* normalBefore = source->GetVertexData().GetChannelPointer(kShaderChannelNormal);
  ASSERT_NE(nullptr, normalBefore);

  Matrix4x4f scale;
  // The face normal points along (-1, -1, 1). Scaled like a position it would become (-3, -1,
  // 0.5), which is no longer perpendicular to the edge (3, 0, 0.5). Dividing by the scale gives
  // (-1/3, -1, 2), whose dot product with that edge is -1 + 1 = 0.
  scale.SetScale(Vector3f(3, 1, 0.5f));
  MeshPtr copy = NewMesh();
  MeshListener listener(*copy);
  copy->CopyTransformed(*source, scale);
  EXPECT_EQ(std::vector<std::string>{"OnDidModifyMesh"}, listener.Take());
  ASSERT_EQ(3u, copy->GetVertexCount());
  const Vector3f p0 = ReadMeshChannel<Vector3f>(*copy, kShaderChannelVertex, 0);
  const Vector3f p1 = ReadMeshChannel<Vector3f>(*copy, kShaderChannelVertex, 1);
  const Vector3f p2 = ReadMeshChannel<Vector3f>(*copy, kShaderChannelVertex, 2);
  EXPECT_EQ(Vector3f(3, 0, 0.5f), p1);
  for (uint32_t v = 0; v < 3; ++v)
  {
    const Vector3f n = ReadMeshChannel<Vector3f>(*copy, kShaderChannelNormal, v);
    // Length and angles come from rounded float arithmetic, hence the small tolerance instead of
    // equality.
    EXPECT_NEAR(1.0f, Magnitude(n), 1e-5f);
    EXPECT_NEAR(0.0f, Dot(n, p1 - p0), 1e-5f);
    EXPECT_NEAR(0.0f, Dot(n, p2 - p0), 1e-5f);
    // The tangent lies along x, where the scale is 3, and still comes out with unit length; its w
    // of -1 is passed through.
    EXPECT_EQ(Vector4f(1, 0, 0, -1), ReadMeshChannel<Vector4f>(*copy, kShaderChannelTangent, v));
    EXPECT_EQ(contents.uv[v], ReadMeshChannel<Vector2f>(*copy, kShaderChannelTexCoord0, v));
  }
  // The copy takes over the source's bounds as they are. They are not recalculated for the
  // transformed positions.
  EXPECT_EQ(source->GetBounds(), copy->GetBounds());
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), Triangles(*copy));
}

TEST(MeshEditing, GetInstanceForOwnerCopiesOnceAndNamesTheCopy)
{
  MeshPtr mesh = NewMesh("rock");
  FillMesh(*mesh, Quad());
  MeshPtr owner = NewMesh("holder");
  MeshPtr copy(Mesh::GetInstanceForOwner(mesh.get(), owner.get()));
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(mesh.get(), copy.get());
  EXPECT_STREQ("rock Instance", copy->GetName());
  // The copy records its owner by instance ID. Asked again with the copy and the same owner, the
  // function returns that copy itself, so repeated calls do not pile up copies.
  EXPECT_EQ(owner->GetInstanceID(), copy->GetOwner());
  EXPECT_EQ(Triangles(*mesh), Triangles(*copy));
  EXPECT_EQ(Vector3f(1, 1, 0), ReadMeshChannel<Vector3f>(*copy, kShaderChannelVertex, 3));
  EXPECT_EQ(copy.get(), Mesh::GetInstanceForOwner(copy.get(), owner.get()));

  // Without a source mesh the owner gets a new empty mesh that carries the owner's name, with no
  // suffix. With neither mesh nor owner there is nothing to create, and the result is null.
  MeshPtr fresh(Mesh::GetInstanceForOwner(nullptr, owner.get()));
  ASSERT_NE(nullptr, fresh);
  EXPECT_STREQ("holder", fresh->GetName());
  EXPECT_EQ(0u, fresh->GetVertexCount());
  EXPECT_EQ(nullptr, Mesh::GetInstanceForOwner(nullptr, nullptr));
}
