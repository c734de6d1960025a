/*
 * Merges several small meshes into one and checks the resulting index stream, vertex channels,
 * submesh records, skin and logged errors. Inputs are built by MakeMesh, or from a MeshContents
 * where single channels matter, and go through CombineMeshes or through CombineVertices followed
 * by CombineIndices. Results are read back as raw 16-bit indices or channel values, or reduced by
 * Triangles to a sorted form in which strips and lists of the same geometry compare equal. For
 * static batches the vertices must come first, because CombineIndices checks its offsets against
 * the vertices the output already holds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>
#include "Runtime/Filters/Mesh/MeshCombiner.h"
#include "Runtime/Geometry/TriangleStrips.h"
#include "Tests/Runtime/Filters/Mesh/MeshTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/MeshBuilder.h"

namespace
{
// count positions along x, the given indices as one submesh.
MeshPtr MakeMesh(uint32_t count, std::vector<uint16_t> indices, bool strip, const char* name = "in")
{
  MeshContents contents;
  // x differs for each vertex, so a position read back identifies the vertex it came from. y
  // repeats 0, 1, 2 and z stays 0: vertex 4 is (4, 1, 0).
  for (uint32_t i = 0; i < count; ++i)
    contents.positions.push_back(Vector3f(float(i), float(i % 3), 0));
  contents.indices = std::move(indices);
  contents.strip = strip;
  MeshPtr mesh = NewMesh(name);
  FillMesh(*mesh, contents);
  return mesh;
}

std::vector<uint16_t> Indices(const Mesh& mesh)
{
  // The buffer is counted in bytes, so half its size is the number of 16-bit indices. The result
  // is a copy, which lets a test keep the old indices while the mesh is changed.
  const uint16_t* begin = reinterpret_cast<const uint16_t*>(mesh.GetIndexBuffer().data());
  return std::vector<uint16_t>(begin, begin + mesh.GetIndexBuffer().size() / 2);
}

// The triangles of a list as (a, b, c) rotated to start at the smallest
// index, so equal triangles of equal winding compare equal.
std::vector<std::array<Vector3f, 3>> Triangles(const std::vector<Vector3f>& positions, const std::vector<uint32_t>& list)
{
  std::vector<std::array<Vector3f, 3>> out;
  // Adding to t instead of subtracting from the unsigned size keeps an empty list from wrapping
  // round, and leaves out an incomplete last triple.
  for (size_t t = 0; t + 2 < list.size(); t += 3)
  {
    std::array<Vector3f, 3> tri{positions[list[t]], positions[list[t + 1]], positions[list[t + 2]]};
    // Orders corners by position, x first, then y, then z, so the result does not depend on how a
    // mesh numbers its vertices.
    auto less = [](const Vector3f& a, const Vector3f& b) {
      return a.x != b.x ? a.x < b.x : a.y != b.y ? a.y < b.y : a.z < b.z;
    };
    // Rotating keeps the cyclic order, which sorting the corners would lose: (c, a, b) becomes (a,
    // b, c), while the opposite winding (a, c, b) stays different.
    std::rotate(tri.begin(), std::min_element(tri.begin(), tri.end(), less), tri.end());
    out.push_back(tri);
  }
  // Makes the order in which triangles were emitted irrelevant. Duplicates are kept, so a triangle
  // written twice still fails the comparison.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    for (int k = 0; k < 3; ++k)
    {
      if (a[k].x != b[k].x)
        return a[k].x < b[k].x;
      if (a[k].y != b[k].y)
        return a[k].y < b[k].y;
      if (a[k].z != b[k].z)
        return a[k].z < b[k].z;
    }
    // Equal triangles must not count as less than each other, or std::sort has undefined
    // behaviour.
    return false;
  });
  return out;
}

std::vector<Vector3f> Positions(const Mesh& mesh)
{
  std::vector<Vector3f> positions(mesh.GetVertexCount());
  mesh.GetVertices(positions.data());
  return positions;
}
}

// Strips are joined by repeating the last index written and the first index of the next strip;
// windows that hold a repeated index have no area. The winding of a window alternates with its
// position, so each strip has to start at an even position. After an odd number of indices the
// next strip's first index is therefore repeated once more.
TEST(MeshCombiner, StripsJoinWithTwoOrThreeDegenerateIndicesAndKeepTheirSubmeshes)
{
  MeshPtr a = MakeMesh(4, {0, 1, 2, 3}, true);
  MeshPtr b = MakeMesh(5, {0, 1, 2, 3, 4}, true);
  MeshPtr c = MakeMesh(3, {0, 1, 2}, true);
  const std::vector<CombineInstance> two{{a.get(), 0, Matrix4x4f::identity}, {b.get(), 0, Matrix4x4f::identity}};

  MeshPtr merged = NewMesh("out");
  CombineMeshes(two, *merged, true, false);
  // 4 + 2 + 5: the last index and the next strip's first.
  EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 8}), Indices(*merged));
  ASSERT_EQ(1u, merged->GetSubMeshCount());
  EXPECT_EQ(1u, merged->GetSubMesh(0).isTriStrip);
  EXPECT_EQ(9u, merged->GetSubMesh(0).vertexCount);
  // 11 indices have 9 windows, but the four that touch the joint (2 3 3, 3 3 4, 3 4 4, 4 4 5) are
  // degenerate and not counted, which leaves 2 + 3.
  EXPECT_EQ(5u, merged->GetSubMesh(0).triangleCount);

  // 11 is odd: the third strip starts after three joining indices.
  std::vector<CombineInstance> three = two;
  three.push_back({c.get(), 0, Matrix4x4f::identity});
  MeshPtr separate = NewMesh("out");
  CombineMeshes(three, *separate, false, false);
  EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 8, 8, 9, 9, 9, 10, 11}), Indices(*separate));
  ASSERT_EQ(3u, separate->GetSubMeshCount());
  // The joining indices belong to no submesh. The second strip starts at index 4 + 2 = 6, byte 12,
  // and the third at 11 + 3 = 14, byte 28. First vertices are running sums of the vertex counts:
  // 0, 4, 4 + 5.
  const uint32_t firstBytes[] = {0, 12, 28}, counts[] = {4, 5, 3}, firstVertices[] = {0, 4, 9};
  for (uint32_t i = 0; i < 3; ++i)
  {
    const SubMesh& s = separate->GetSubMesh(i);
    EXPECT_EQ(firstBytes[i], s.firstByte) << i;
    EXPECT_EQ(counts[i], s.indexCount) << i;
    EXPECT_EQ(firstVertices[i], s.firstVertex) << i;
    EXPECT_EQ(counts[i], s.vertexCount) << i;
    EXPECT_EQ(counts[i] - 2, s.triangleCount) << i;
  }
}

TEST(MeshCombiner, AListSubmeshAnywhereTurnsEveryStripIntoAList)
{
  MeshPtr strip = MakeMesh(4, {0, 1, 2, 3}, true);
  // The order 0, 2, 1 shows that a list is only offset, not reordered: after the strip's four
  // vertices it becomes 4, 6, 5.
  MeshPtr list = MakeMesh(3, {0, 2, 1}, false);
  MeshPtr output = NewMesh("out");
  CombineMeshes(std::vector<CombineInstance>{{strip.get(), 0, Matrix4x4f::identity}, {list.get(), 0, Matrix4x4f::identity}},
                *output, false, false);
  // The strip's second window flips to keep its winding.
  EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 4, 6, 5}), Indices(*output));
  ASSERT_EQ(2u, output->GetSubMeshCount());
  EXPECT_EQ(0u, output->GetSubMesh(0).isTriStrip);
  EXPECT_EQ(2u, output->GetSubMesh(0).triangleCount);
  // The offset follows the converted size: the strip's 4 indices became 6 list indices of two
  // bytes each. Lists need no joining indices between them.
  EXPECT_EQ(12u, output->GetSubMesh(1).firstByte);
  EXPECT_EQ(4u, output->GetSubMesh(1).firstVertex);
}

// The expected geometry is built without the combiner, by reading each input's triangles and
// moving its positions by hand. The comparison is then by position, so it holds whether the output
// is a strip or a list, merged or separate.
TEST(MeshCombiner, CombinedMeshHoldsEveryInputTriangleMovedAndWithItsWinding)
{
  // The repeated 3 makes the windows 2 3 3 and 3 3 4 degenerate, which leaves three triangles.
  // With 7 indices the strip is also of odd length, so joining it to another strip takes the
  // three-index form.
  MeshPtr strip = MakeMesh(6, {0, 1, 2, 3, 3, 4, 5}, true);
  MeshPtr list = MakeMesh(4, {0, 1, 2, 2, 1, 3}, false);
  // Two different translations, so a matrix applied to the wrong input shows up in the positions.
  const Matrix4x4f moveA = Translation(10, 0, 0), moveB = Translation(0, -5, 2);
  for (const bool merge : {true, false})
  {
    SCOPED_TRACE(merge);
    // The first round combines two strips and the second a strip with a list, which forces the
    // output into a list.
    for (Mesh* second : {strip.get(), list.get()})
    {
      MeshPtr output = NewMesh("out");
      CombineMeshes(std::vector<CombineInstance>{{strip.get(), 0, moveA}, {second, 0, moveB}}, *output, merge, true);

      std::vector<Vector3f> expectedPositions;
      std::vector<uint32_t> expectedList;
      for (const auto& [mesh, matrix] : {std::pair{strip.get(), moveA}, std::pair{second, moveB}})
      {
        dynamic_array<uint32_t> triangles(kMemTempAlloc);
        mesh->GetTriangles(triangles, 0);
        // The offset is the number of positions gathered so far, so this loop has to run before
        // the mesh's own positions are appended. The second mesh's indices are then offset by 6,
        // the vertex count of the first.
        for (uint32_t index : triangles)
          expectedList.push_back(uint32_t(expectedPositions.size()) + index);
        for (const Vector3f& p : Positions(*mesh))
          expectedPositions.push_back(matrix.MultiplyPoint3(p));
      }
      dynamic_array<uint32_t> combined(kMemTempAlloc);
      // Without a submesh index GetTriangles gathers from all submeshes, so the same check serves
      // merged and separate outputs.
      output->GetTriangles(combined);
      EXPECT_EQ(Triangles(expectedPositions, expectedList),
                Triangles(Positions(*output), std::vector<uint32_t>(combined.begin(), combined.end())));

      // Through Destripify itself, for the merged strips.
      if (merge && second == strip.get())
      {
        const std::vector<uint16_t> indices = Indices(*output);
        // n strip indices give at most n - 2 triangles, so three times the index count is always
        // enough room.
        std::vector<uint16_t> list16(indices.size() * 3);
        // Destripify returns the end of what it wrote. Only that part is compared, since
        // degenerate windows leave the rest of the array unused.
        const uint16_t* end = Destripify(indices.data(), int32_t(indices.size()), list16.data());
        EXPECT_EQ(Triangles(expectedPositions, expectedList),
                  Triangles(Positions(*output), std::vector<uint32_t>(list16.cbegin(), list16.cbegin() + (end - list16.data()))));
      }
    }
  }
}

// The first input has each channel checked here on a single vertex, the second only positions. The
// output gets the union of the channels, and its vertices 1 to 3 must hold defaults.
TEST(MeshCombiner, MissingChannelsGetDefaultsAndMatricesTurnNormalsWithoutScaling)
{
  MeshContents withEverything;
  withEverything.positions = {{1, 0, 0}};
  withEverything.normals = {{1, 0, 0}};
  withEverything.tangents = {{0, 1, 0, -1}};
  withEverything.colors = {{10, 20, 30, 40}};
  withEverything.uv = {{0.5f, 0.25f}};
  withEverything.indices = {0, 0, 0};
  MeshPtr full = NewMesh("full");
  FillMesh(*full, withEverything);
  // Swizzled storage exchanges red and blue. The output is expected in plain order with its flag
  // off, so the combiner has to undo the exchange while copying.
  full->SwizzleVertexColors(true);
  MeshPtr bare = MakeMesh(3, {0, 1, 2}, false);

  // An uneven scale tells the two paths apart: the position (1, 0, 0) moves to (2, 0, 0), but the
  // normal (1, 0, 0) must come out with unit length. The tangent along y likewise ignores the
  // factor 3 and keeps its w of -1.
  Matrix4x4f scale = Matrix4x4f::identity;
  scale.Get(0, 0) = 2;
  scale.Get(1, 1) = 3;
  scale.Get(2, 2) = 4;
  MeshPtr output = NewMesh("out");
  CombineMeshes(std::vector<CombineInstance>{{full.get(), 0, scale}, {bare.get(), 0, scale}}, *output, true, true);
  ASSERT_EQ(4u, output->GetVertexCount());
  EXPECT_EQ(Vector3f(2, 0, 0), ReadMeshChannel<Vector3f>(*output, kShaderChannelVertex, 0));
  EXPECT_EQ(Vector3f(1, 0, 0), ReadMeshChannel<Vector3f>(*output, kShaderChannelNormal, 0));
  EXPECT_EQ(Vector4f(0, 1, 0, -1), ReadMeshChannel<Vector4f>(*output, kShaderChannelTangent, 0));
  EXPECT_EQ(ColorRGBA32(10, 20, 30, 40), ReadMeshChannel<ColorRGBA32>(*output, kShaderChannelColor, 0));
  EXPECT_FALSE(output->GetVertexColorsSwizzled());
  for (uint32_t v = 1; v < 4; ++v)
  {
    EXPECT_EQ(Vector3f(0, 1, 0), ReadMeshChannel<Vector3f>(*output, kShaderChannelNormal, v)) << v;
    EXPECT_EQ(Vector4f(1, 0, 0, 1), ReadMeshChannel<Vector4f>(*output, kShaderChannelTangent, v)) << v;
    EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), ReadMeshChannel<ColorRGBA32>(*output, kShaderChannelColor, v)) << v;
    EXPECT_EQ(Vector2f(0, 0), ReadMeshChannel<Vector2f>(*output, kShaderChannelTexCoord0, v)) << v;
  }
  // The largest corner comes from the bare mesh's last vertex, (2, 2, 0) scaled by 2 and 3 to (4,
  // 6, 0).
  EXPECT_EQ(AABB(MinMaxAABB(Vector3f(0, 0, 0), Vector3f(4, 6, 0))), output->GetBounds());
}

TEST(MeshCombiner, SkinnedInputsOffsetTheirBonesByTheBindPosesBeforeThem)
{
  MeshPtr first = MakeMesh(3, {0, 1, 2}, false);
  MeshPtr plain = MakeMesh(3, {0, 1, 2}, false);
  MeshPtr second = MakeMesh(3, {0, 1, 2}, false);
  // The plain mesh has bind poses but no skin: they are appended and counted.
  Matrix4x4f poses[3] = {Translation(1, 0, 0), Translation(2, 0, 0), Translation(3, 0, 0)};
  // Two, one and one bind poses: the second skinned mesh has three poses before it, so its bone 1
  // becomes 4 and its bone 0 becomes 3.
  first->SetBindPose(poses, 2);
  plain->SetBindPose(poses + 2, 1);
  second->SetBindPose(poses, 1);
  BoneInfluence influence;
  influence.weight[0] = 1;
  influence.boneIndex[0] = 1;
  influence.boneIndex[1] = 0;
  const std::vector<BoneInfluence> skin(3, influence);
  first->SetSkinUnchecked(skin.data(), skin.size());
  second->SetSkinUnchecked(skin.data(), skin.size());

  MeshPtr output = NewMesh("out");
  CombineMeshes(std::vector<CombineInstance>{{first.get(), 0, Matrix4x4f::identity},
                                             {plain.get(), 0, Matrix4x4f::identity},
                                             {second.get(), 0, Matrix4x4f::identity}},
                *output, true, false);
  ASSERT_EQ(9u, output->GetSkin().size());
  ASSERT_EQ(4u, output->GetBindPose().size());
  // Vertices 3 to 5 come from the mesh without a skin. They still need an entry, because the
  // output skin has one influence per vertex, and get bone 0 with weight 0.
  const int32_t expectedBone0[] = {1, 1, 1, 0, 0, 0, 4, 4, 4}, expectedBone1[] = {0, 0, 0, 0, 0, 0, 3, 3, 3};
  for (size_t v = 0; v < 9; ++v)
  {
    EXPECT_EQ(expectedBone0[v], output->GetSkin()[v].boneIndex[0]) << v;
    EXPECT_EQ(expectedBone1[v], output->GetSkin()[v].boneIndex[1]) << v;
    EXPECT_EQ(v < 3 || v >= 6 ? 1.0f : 0.0f, output->GetSkin()[v].weight[0]) << v;
  }
  // Bind poses are appended in input order without sharing equal ones: the last pose equals the
  // first and is stored again. Get(0, 3) is the x translation.
  const float expectedX[] = {1, 2, 3, 1};
  for (size_t p = 0; p < 4; ++p)
    EXPECT_EQ(expectedX[p], output->GetBindPose()[p].Get(0, 3)) << p;
}

TEST(MeshCombiner, RefusalsLogTheirErrorAndLeaveTheOutputAsItWas)
{
  MeshPtr strip = MakeMesh(4, {0, 1, 2, 3}, true);
  MeshPtr list = MakeMesh(3, {0, 1, 2}, false);
  // 65535 vertices is the limit itself, so this mesh needs a second input to go over it.
  MeshPtr big = MakeMesh(65535, {0, 1, 2}, false);
  MeshPtr one = MakeMesh(3, {0, 1, 2}, false);
  // The reversed indices and the name differ from what a combine would write, so even a partly
  // written output is noticed.
  MeshPtr output = MakeMesh(3, {2, 1, 0}, false, "before");
  const std::vector<uint16_t> before = Indices(*output);
  const Matrix4x4f id = Matrix4x4f::identity;

  struct Case
  {
    const char* what;
    std::function<void()> call;
    const char* message;
  };
  // The totals in the messages are 65535 + 4, where the null entry adds nothing, 65535 + 3, and
  // 65534 + 3. In a SubMeshInstance the second value is the vertex offset and the third the
  // submesh. The case that reaches vertex 3 has a valid first entry, so the entries must be
  // checked before any index is written. With only strips so far a bad submesh is reported with
  // its number, after a list without it.
  const std::vector<Case> cases{
    {"output among the inputs", [&] { CombineMeshes(std::vector<CombineInstance>{{strip.get(), 0, id}, {output.get(), 0, id}}, *output, true, true); },
     "Output mesh can't be the same as one of the input meshes!"},
    {"bad index among strips", [&] { CombineMeshes(std::vector<CombineInstance>{{strip.get(), 0, id}, {strip.get(), 3, id}}, *output, true, true); },
     "Submesh index out of range: 3!"},
    {"negative index among strips", [&] { CombineMeshes(std::vector<CombineInstance>{{strip.get(), -1, id}}, *output, true, true); },
     "Submesh index out of range: -1!"},
    {"bad index after a list", [&] { CombineMeshes(std::vector<CombineInstance>{{list.get(), 0, id}, {strip.get(), 1, id}}, *output, false, true); },
     "Submesh index out of range!"},
    {"65536 vertices", [&] { CombineMeshes(std::vector<CombineInstance>{{big.get(), 0, id}, {nullptr, 0, id}, {strip.get(), 0, id}}, *output, true, true); },
     "Combined mesh needs 65539 vertices, but 16-bit indices address at most 65535!"},
    {"65536 vertices to batch", [&] { CombineVertices(std::vector<MeshInstance>{{big.get()}, {one.get()}}, "batch", *output); },
     "Combined mesh needs 65538 vertices, but 16-bit indices address at most 65535!"},
    {"indices past 65535", [&] { CombineIndices(std::vector<SubMeshInstance>{{one.get(), 65534, 0, false}}, false, *output); },
     "Combined mesh needs 65537 vertices, but 16-bit indices address at most 65535!"},
    {"indices past the output", [&] { CombineIndices(std::vector<SubMeshInstance>{{one.get(), 0, 0, false}, {one.get(), 1, 0, false}}, false, *output); },
     "Combined indices reach vertex 3, but the output has 3 vertices!"},
    {"bad index to batch", [&] { CombineIndices(std::vector<SubMeshInstance>{{one.get(), 0, 1, false}}, false, *output); },
     "Submesh index out of range!"},
  };
  // The cases share one output. As each must leave it untouched, every case starts from the same
  // state.
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    LogCapture log;
    c.call();
    // Comparing the whole vector also proves that nothing else was logged.
    EXPECT_EQ(std::vector<std::string>{c.message}, log.Take());
    EXPECT_STREQ("before", output->GetName());
    EXPECT_EQ(3u, output->GetVertexCount());
    EXPECT_EQ(before, Indices(*output));
    EXPECT_EQ(1u, output->GetSubMeshCount());
  }
}

TEST(MeshCombiner, StaticBatchVerticesMoveIntoWorldSpaceWithLightmapPlacement)
{
  MeshContents lit;
  lit.positions = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // The zero normal checks that normalising does not divide by a length of zero: it must come out
  // as zero.
  lit.normals = {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
  lit.uv = {{0.25f, 0.25f}, {0.5f, 0.5f}, {1, 1}};
  lit.indices = {0, 1, 2};
  MeshPtr a = NewMesh("a");
  FillMesh(*a, lit);
  MeshPtr b = MakeMesh(3, {0, 1, 2}, false);

  Matrix4x4f stretch = Translation(0, 0, 5);
  stretch.Get(0, 0) = 2;
  MeshPtr output = NewMesh("old");
  // x and y scale the coordinates, z and w move them: 0.25 * 2 + 0.5 gives the 1 expected for the
  // first vertex.
  const Vector4f placed(2, 2, 0.5f, 0.5f);
  CombineVertices(std::vector<MeshInstance>{{a.get(), stretch, placed}, {b.get(), Matrix4x4f::identity, Vector4f(1, 1, 0, 0)},
                                            {b.get(), Matrix4x4f::identity, placed}},
                  "Combined Mesh", *output);
  EXPECT_STREQ("Combined Mesh", output->GetName());
  ASSERT_EQ(9u, output->GetVertexCount());
  // None of the inputs has a second coordinate set; CombineVertices makes it from the first set
  // and the placement. The first set is passed on unchanged.
  const uint32_t channels = (1u << kShaderChannelVertex) | (1u << kShaderChannelNormal) |
                            (1u << kShaderChannelTexCoord0) | (1u << kShaderChannelTexCoord1);
  EXPECT_EQ(channels, output->GetAvailableChannels());
  EXPECT_EQ(Vector3f(2, 0, 5), ReadMeshChannel<Vector3f>(*output, kShaderChannelVertex, 0));
  // The inverse transpose keeps normals at right angles to the stretched surface.
  EXPECT_EQ(Vector3f(1, 0, 0), ReadMeshChannel<Vector3f>(*output, kShaderChannelNormal, 0));
  EXPECT_EQ(Vector3f(0, 0, 0), ReadMeshChannel<Vector3f>(*output, kShaderChannelNormal, 2));
  // Vertex 4 belongs to the mesh without normals and gets the default, pointing along y.
  EXPECT_EQ(Vector3f(0, 1, 0), ReadMeshChannel<Vector3f>(*output, kShaderChannelNormal, 4));
  EXPECT_EQ(Vector2f(1, 1), ReadMeshChannel<Vector2f>(*output, kShaderChannelTexCoord1, 0));
  EXPECT_EQ(Vector2f(0.25f, 0.25f), ReadMeshChannel<Vector2f>(*output, kShaderChannelTexCoord0, 0));
  EXPECT_EQ(Vector2f(0, 0), ReadMeshChannel<Vector2f>(*output, kShaderChannelTexCoord1, 3));
  // Without coordinates of its own a placed mesh sits at its rectangle's corner.
  EXPECT_EQ(Vector2f(0.5f, 0.5f), ReadMeshChannel<Vector2f>(*output, kShaderChannelTexCoord1, 6));
  // CombineVertices leaves the output without indices; CombineIndices supplies them in a separate
  // call.
  EXPECT_TRUE(output->GetIndexBuffer().empty());
  EXPECT_EQ(AABB(MinMaxAABB(Vector3f(0, 0, 0), Vector3f(2, 2, 6))), output->GetBounds());
}

TEST(MeshCombiner, StaticBatchIndicesAreOffsetAndFlippedPerEntry)
{
  MeshPtr strip = MakeMesh(4, {0, 1, 2, 3}, true);
  MeshPtr list = MakeMesh(3, {0, 1, 2}, false);
  MeshPtr output = NewMesh("batch");
  // The three inputs start at vertices 0, 4 and 7. The entries below have to use these offsets,
  // because CombineIndices takes them from the caller.
  CombineVertices(std::vector<MeshInstance>{{strip.get()}, {list.get()}, {strip.get()}}, "batch", *output);

  // Strips throughout: a flipped strip of n gets n + 1 indices.
  CombineIndices(std::vector<SubMeshInstance>{{strip.get(), 0, 0, false}, {strip.get(), 7, 0, true}}, true, *output);
  ASSERT_EQ(2u, output->GetSubMeshCount());
  // The first index of the flipped strip is written twice. That shifts each window by one position
  // and so reverses its winding, at the cost of one degenerate window. Separate submeshes get no
  // joining indices.
  EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 3, 7, 7, 8, 9, 10}), Indices(*output));
  EXPECT_NE(0u, output->GetSubMesh(1).isTriStrip);
  EXPECT_EQ(5u, output->GetSubMesh(1).indexCount);

  // A list among them: lists throughout, a flipped one written backwards.
  CombineIndices(std::vector<SubMeshInstance>{{strip.get(), 0, 0, false}, {list.get(), 4, 0, true}, {nullptr, 0, 0, false}},
                 true, *output);
  ASSERT_EQ(3u, output->GetSubMeshCount());
  // The new call replaces the earlier indices and submeshes. Strips were asked for, but the list
  // entry turns the first strip into triangles too, and the null entry keeps its place as an empty
  // submesh, so submesh numbers still match the entries.
  EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 6, 5, 4}), Indices(*output));
  EXPECT_EQ(0u, output->GetSubMesh(0).isTriStrip);
  EXPECT_EQ(0u, output->GetSubMesh(2).indexCount);
}
