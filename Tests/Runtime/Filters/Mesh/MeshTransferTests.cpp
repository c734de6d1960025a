/*
 * Checks how a mesh is written to and read from its stored form. One triangle is laid out by hand
 * as bytes in either byte order; the writer must produce exactly the little-endian ones, and the
 * plain, byte-swapped and safe readers must rebuild the mesh from them. Offsets recorded during
 * that layout let another test damage single fields and expect one logged error and an empty mesh.
 * The remaining tests cover swizzled colours, a skin of the wrong length and the conversion of
 * older stored versions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include "Tests/Runtime/Filters/Mesh/MeshTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/MeshBuilder.h"

namespace
{
// Positions, colours and indices only. The corners span 0 to 2 in x and 0 to 4 in y, which gives
// the bounds used throughout: centre (1, 2, 0) and extent (1, 2, 0).
const MeshContents kTriangle{
  {{0, 0, 0}, {2, 0, 0}, {0, 4, 0}}, {}, {{10, 20, 30, 40}, {50, 60, 70, 80}, {90, 100, 110, 120}}, {}, {}, {}, {0, 1, 2}};

// Where the fixture's fields lie, for tests that damage them.
struct StoredTriangleLayout
{
  size_t submeshFirstByte, submeshIndexCount, compression, indexBufferCount, thirdIndex;
  size_t vertexCount, stream0Mask, stream0Align, stream1Mask;
};

// The triangle above (positions and colours) as the current stored form lays
// it out, computed by hand from the field tables, in either byte order: the
// blob's floats and the indices in that order too, the colour bytes as they are.
std::vector<uint8_t> StoredTriangle(ByteBuilder::Order order, StoredTriangleLayout* layout = nullptr)
{
  // Each offset is taken from the builder's size just before the field is written, so it stays
  // right when something earlier in the layout changes.
  StoredTriangleLayout at{};
  ByteBuilder b(order);
  // The name's length, its single character and three bytes of padding up to the next multiple of
  // four.
  b.I32(1).U8('m').Zeros(3);
  b.I32(1);                                  // m_SubMeshes
  at.submeshFirstByte = b.Size();
  b.U32(0);
  at.submeshIndexCount = b.Size();
  b.U32(3).U32(0).U32(1).U32(0).U32(3);      // indexCount, list, 1 triangle, firstVertex 0, 3 vertices
  b.F32(1).F32(2).F32(0).F32(1).F32(2).F32(0);
  at.compression = b.Size();
  b.U8(0).Zeros(3);                          // m_MeshCompression
  at.indexBufferCount = b.Size();
  // The count is in bytes: three 16-bit indices make 6, and two zero bytes after the last one
  // restore the alignment.
  b.I32(6).U16(0).U16(1);
  at.thirdIndex = b.Size();
  b.U16(2).Zeros(2);
  b.I32(0).I32(0);                           // m_Skin, m_BindPose
  b.U32(5);                                  // m_VertexData: position and colour
  at.vertexCount = b.Size();
  b.U32(3);
  at.stream0Mask = b.Size();
  // Mask 5 puts both channels in the first stream: 12 bytes of position and 4 of colour make 16
  // per vertex.
  b.U32(5).U32(0).U32(16);
  at.stream0Align = b.Size();
  b.U32(16);
  at.stream1Mask = b.Size();
  // The three unused streams are stored as well, and even they carry an alignment of 16.
  for (int s = 1; s < 4; ++s)
    b.U32(0).U32(0).U32(0).U32(16);
  // The size of the vertex blob, 3 vertices of 16 bytes each.
  b.U32(48);
  for (size_t v = 0; v < 3; ++v)
  {
    b.F32(kTriangle.positions[v].x).F32(kTriangle.positions[v].y).F32(kTriangle.positions[v].z);
    b.Bytes(&kTriangle.colors[v], 4);
  }
  for (int f = 0; f < 5; ++f)                // m_CompressedMesh: five float forms, empty
    b.U32(0).F32(0).F32(0).I32(0).U8(0).Zeros(3);
  for (int f = 0; f < 6; ++f)                // then six integer forms
    b.U32(0).I32(0).U8(0).Zeros(3);
  b.F32(1).F32(2).F32(0).F32(1).F32(2).F32(0);  // m_LocalAABB
  b.I32(0);                                  // m_MeshUsageFlags
  if (layout != nullptr)
    *layout = at;
  return b.Data();
}

void ExpectTriangle(const Mesh& mesh)
{
  // Fatal, so that the loop below does not read vertices that are not there; it ends only this
  // helper, not the calling test.
  ASSERT_EQ(3u, mesh.GetVertexCount());
  EXPECT_EQ(5u, mesh.GetAvailableChannels());
  for (uint32_t v = 0; v < 3; ++v)
  {
    EXPECT_EQ(kTriangle.positions[v], ReadMeshChannel<Vector3f>(mesh, kShaderChannelVertex, v)) << v;
    EXPECT_EQ(kTriangle.colors[v], ReadMeshChannel<ColorRGBA32>(mesh, kShaderChannelColor, v)) << v;
  }
  // The indices as little-endian byte pairs. This also holds after reading big-endian data, so the
  // reader has to swap them although the buffer is stored as bytes.
  const std::vector<uint8_t> indices{0, 0, 1, 0, 2, 0};
  EXPECT_EQ(indices, std::vector<uint8_t>(mesh.GetIndexBuffer().begin(), mesh.GetIndexBuffer().end()));
  ASSERT_EQ(1u, mesh.GetSubMeshCount());
  EXPECT_EQ(3u, mesh.GetSubMesh(0).indexCount);
  EXPECT_EQ(AABB(Vector3f(1, 2, 0), Vector3f(1, 2, 0)), mesh.GetBounds());
}

// Where two byte strings first differ, for a readable failure.
std::string FirstDifference(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual)
{
  size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i])
    ++i;
  if (i == expected.size() && i == actual.size())
    return "equal";
  return "sizes " + std::to_string(expected.size()) + " and " + std::to_string(actual.size()) + ", first difference at " +
         std::to_string(i);
}

// Empty still means one submesh, with no indices. A new mesh and one whose data was refused must
// both look like this.
bool IsEmptyMesh(const Mesh& mesh)
{
  return mesh.GetVertexCount() == 0 && mesh.GetAvailableChannels() == 0 && mesh.GetIndexBuffer().empty() &&
         mesh.GetSubMeshCount() == 1 && mesh.GetSubMesh(0).indexCount == 0 && mesh.GetSkin().empty() &&
         mesh.GetBounds() == AABB();
}
}

TEST(MeshTransfer, ANewMeshHasOneEmptySubmeshAndNothingElse)
{
  MeshPtr mesh = NewMesh();
  EXPECT_TRUE(IsEmptyMesh(*mesh));
  EXPECT_EQ(SubMesh().localAABB, mesh->GetSubMesh(0).localAABB);
  EXPECT_EQ(0, mesh->GetMeshCompression());
  EXPECT_TRUE(mesh->AreVerticesDirty());
}

TEST(MeshTransfer, StoredFormIsPinnedByteForByteAndReadsBackInEveryReader)
{
  MeshPtr source = NewMesh();
  FillMesh(*source, kTriangle);
  const std::vector<uint8_t> little = StoredTriangle(ByteBuilder::kLittleEndian);
  const std::vector<uint8_t> big = StoredTriangle(ByteBuilder::kBigEndian);
  EXPECT_EQ("equal", FirstDifference(little, WriteStream<StreamWriteTransfer>(*source)));

  const TypeTree tree = GenerateTree(*source);
  EXPECT_EQ(Mesh::kStoredVersion, tree.version);
  // Joins the field names in stored order, with a star after each one flagged as plain data, so
  // that a reordered, renamed or reflagged field shows up in a single string comparison.
  std::string fields;
  for (const TypeTree& child : tree.children)
    fields += std::string(child.fieldName.c_str()) + (child.metaFlags & kMetaPlainData ? "*" : "") + " ";
  EXPECT_EQ("m_Name* m_SubMeshes* m_MeshCompression* m_IndexBuffer* m_Skin* m_BindPose* m_VertexData* "
            "m_CompressedMesh* m_LocalAABB* m_MeshUsageFlags* ", fields);

  struct Case
  {
    const char* name;
    // A reference, so the two byte vectors above must outlive the table.
    const std::vector<uint8_t>& bytes;
    bool swapped, safe;
  };
  const Case cases[] = {
    {"native", little, false, false},
    {"byte-swapped", big, true, false},
    {"safe", little, false, true},
    {"safe byte-swapped", big, true, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    MeshPtr mesh = NewMesh();
    LogCapture log;
    size_t end = 0;
    if (c.safe)
      end = SafeReadExactBlocks(c.bytes, tree, *mesh, c.swapped);
    else if (c.swapped)
      end = ReadExactBlocks<SwappedStreamReadTransfer>(c.bytes, *mesh);
    else
      end = ReadExactBlocks<StreamReadTransfer>(c.bytes, *mesh);
    // Each reader has to stop exactly at the end; a field read too short or too long would shift
    // this position even if the triangle came out right.
    EXPECT_EQ(c.bytes.size(), end);
    EXPECT_TRUE(log.Take().empty());
    ExpectTriangle(*mesh);
  }
}

TEST(MeshTransfer, SwizzledColoursAreWrittenAsRedGreenBlueAlpha)
{
  MeshPtr mesh = NewMesh();
  FillMesh(*mesh, kTriangle);
  // Swaps red and blue in memory: (10, 20, 30, 40) becomes (30, 20, 10, 40).
  mesh->SwizzleVertexColors(true);
  EXPECT_EQ(ColorRGBA32(30, 20, 10, 40), ReadMeshChannel<ColorRGBA32>(*mesh, kShaderChannelColor, 0));
  EXPECT_EQ("equal", FirstDifference(StoredTriangle(ByteBuilder::kLittleEndian), WriteStream<StreamWriteTransfer>(*mesh)));
  // Writing undoes the swizzle in the mesh itself, not in a copy: afterwards the flag is off and
  // the colours in memory are back in their first order.
  EXPECT_FALSE(mesh->GetVertexColorsSwizzled());
  EXPECT_EQ(kTriangle.colors[0], ReadMeshChannel<ColorRGBA32>(*mesh, kShaderChannelColor, 0));
}

TEST(MeshTransfer, ContradictoryDataIsRefusedWithOneErrorAndLeavesTheMeshEmpty)
{
  StoredTriangleLayout at;
  const std::vector<uint8_t> good = StoredTriangle(ByteBuilder::kLittleEndian, &at);
  struct Case
  {
    const char* name;
    size_t offset;
    uint32_t value;
    size_t width;
    const char* reason;
    // A second field changed with the first, where one alone would be refused for another reason.
    size_t alsoOffset = 0;
    uint32_t alsoValue = 0;
  };
  // Each value breaks one rule. For instance, 5 | 64 sets a bit above the mask of 63, 4 vertices
  // need 4 * 16 = 64 bytes where 48 are stored, and 4 indices take 8 bytes of an index buffer of
  // 6.
  const Case cases[] = {
    {"stream align 0", at.stream0Align, 0, 4, "alignment"},
    {"stream align 24", at.stream0Align, 24, 4, "alignment"},
    {"stream mask past 63", at.stream0Mask, 5 | 64, 4, "channels that do not exist"},
    {"colour in two streams", at.stream1Mask, 4, 4, "two streams"},
    {"data smaller than 4 vertices need", at.vertexCount, 4, 4, "smaller"},
    {"65536 vertices", at.vertexCount, 65536, 4, "above 65535"},
    {"odd index buffer", at.indexBufferCount, 5, 4, "odd"},
    {"submesh past the index buffer", at.submeshIndexCount, 4, 4, "outside the index buffer"},
    {"index at the vertex count", at.thirdIndex, 3, 2, "past the vertex count"},
    {"stored compressed with an empty record", at.compression, 1, 1, "outside the index buffer"},
    // Eight index bytes {0, 1, 2, 0} all in range; from byte 1 they read 256, 512, 0.
    {"submesh at an odd byte", at.submeshFirstByte, 1, 4, "odd byte", at.indexBufferCount, 8},
    {"list of 2 indices", at.submeshIndexCount, 2, 4, "not a multiple of 3"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = good;
    // Copies the low bytes of the value, which come first on a little-endian host; the width keeps
    // a 2-byte index or the 1-byte compression field from spilling over.
    memcpy(bytes.data() + c.offset, &c.value, c.width);
    // Zero stands for no second field, which works because offset 0 holds the name's length. The
    // odd-byte case needs one: from byte 1 three indices end at byte 7, outside a buffer of 6 but
    // inside one of 8.
    if (c.alsoOffset != 0)
      memcpy(bytes.data() + c.alsoOffset, &c.alsoValue, 4);
    for (bool safe : {false, true})
    {
      MeshPtr mesh = NewMesh();
      // The target already holds a good triangle, so the final check also shows that a refused
      // read clears the old content.
      FillMesh(*mesh, kTriangle);
      const TypeTree tree = GenerateTree(*mesh);
      LogCapture log;
      if (safe)
        SafeReadExactBlocks(bytes, tree, *mesh, false);
      else
        ReadExactBlocks<StreamReadTransfer>(bytes, *mesh);
      const std::vector<std::string> messages = log.Take();
      ASSERT_EQ(1u, messages.size()) << safe;
      // The name is read before the damaged part, and the error must carry it so the mesh can be
      // found.
      EXPECT_NE(std::string::npos, messages[0].find("Mesh 'm'")) << messages[0];
      EXPECT_NE(std::string::npos, messages[0].find(c.reason)) << messages[0];
      EXPECT_TRUE(IsEmptyMesh(*mesh)) << safe;
    }
  }
}

TEST(MeshTransfer, ASkinOfTheWrongLengthIsDroppedAndTheVerticesStay)
{
  MeshPtr source = NewMesh();
  FillMesh(*source, kTriangle);
  const BoneInfluence skin[2] = {};
  // Two entries for three vertices; the unchecked setter lets the mismatch through so that it
  // reaches the stored bytes.
  source->SetSkinUnchecked(skin, 2);
  const std::vector<uint8_t> bytes = WriteStream<StreamWriteTransfer>(*source);
  MeshPtr mesh = NewMesh();
  LogCapture log;
  ReadExactBlocks<StreamReadTransfer>(bytes, *mesh);
  const std::vector<std::string> messages = log.Take();
  ASSERT_EQ(1u, messages.size());
  EXPECT_NE(std::string::npos, messages[0].find("skin is dropped")) << messages[0];
  EXPECT_TRUE(mesh->GetSkin().empty());
  // Unlike the contradictions above, a bad skin costs only the skin; the rest of the mesh has to
  // arrive complete.
  ExpectTriangle(*mesh);
}

TEST(MeshTransfer, OlderStoredVersionsAreConverted)
{
  const std::vector<Vector3f> square{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  struct Case
  {
    const char* name;
    StoredLegacyMesh stored;
    uint32_t channels, vertexCount;
    std::vector<uint32_t> indexCounts, strips, triangleCounts, firstVertices, vertexCounts;
    std::vector<AABB> bounds;
  };
  StoredLegacyMesh v5;
  v5.vertices = square;
  v5.uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // Two colours for four vertices: the lists of this form may differ in length, and the colour
  // channel must still come out for the whole mesh.
  v5.colors = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  v5.subMeshes.resize(1);
  v5.subMeshes[0].indexCount = 3;
  v5.subMeshes[0].triangleCount = 1;
  v5.subMeshes[0].vertexCount = 3;
  // Deliberately unlike the real bounds of the square. Version 5 is expected to keep it as stored,
  // while version 4 below must replace it.
  v5.subMeshes[0].localAABB = AABB(Vector3f(9, 9, 9), Vector3f(1, 1, 1));
  v5.indexBuffer = {0, 0, 1, 0, 2, 0};

  StoredLegacyMesh v4 = v5;
  v4.version = 4;
  // Ranges and bounds as an older writer left them: recomputed from the indices.
  v4.indexBuffer = {1, 0, 2, 0, 3, 0};
  v4.subMeshes[0].firstVertex = 7;

  StoredLegacyMesh v1;
  v1.version = 1;
  v1.vertices = square;
  v1.lods.resize(1);
  v1.lods[0].m_MeshData.resize(2);
  v1.lods[0].m_MeshData[0].faces = {{0, 1, 2}};
  // The stored count is not used: one face has to give a triangle count of 1. The strip of four
  // indices in the second part gives 4 - 2 = 2 triangles.
  v1.lods[0].m_MeshData[0].triangleCount = 99;
  v1.lods[0].m_MeshData[1].strips = {0, 2, 3, 1};

  StoredLegacyMesh v1NoLODs;
  v1NoLODs.version = 1;
  v1NoLODs.vertices = square;

  StoredLegacyMesh v2;
  v2.version = 2;
  v2.vertices = {square[0], square[1], square[2]};
  // Each record holds a normal, a tangent and the sign that becomes the tangent's w.
  v2.tangentSpace = {{{0, 0, 1}, {1, 0, 0}, -1}, {{0, 1, 0}, {0, 0, 1}, 1}, {{1, 0, 0}, {0, 1, 0}, 1}};

  const AABB lower(Vector3f(0.5f, 0.5f, 0), Vector3f(0.5f, 0.5f, 0));
  const AABB right(Vector3f(1, 0.5f, 0), Vector3f(0, 0.5f, 0));
  Case cases[] = {
    {"version 5: 4 vertices, 4 texture coordinates, 2 colours", v5, 1 | 4 | 8, 4, {3}, {0}, {1}, {0}, {3}, {AABB(Vector3f(9, 9, 9), Vector3f(1, 1, 1))}},
    {"version 4: fresh submesh ranges and bounds", v4, 1 | 4 | 8, 4, {3}, {0}, {1}, {1}, {3}, {AABB(Vector3f(0.5f, 0.5f, 0), Vector3f(0.5f, 0.5f, 0))}},
    {"version 1: faces and a strip", v1, 1, 4, {3, 4}, {0, 2}, {1, 2}, {0, 0}, {3, 4}, {lower, AABB(Vector3f(0.5f, 0.5f, 0), Vector3f(0.5f, 0.5f, 0))}},
    {"version 1 without LODs", v1NoLODs, 1, 4, {}, {}, {}, {}, {}, {}},
    {"version 2: tangent space", v2, 1 | 2 | 32, 3, {}, {}, {}, {}, {}, {}},
  };
  (void)right;
  for (Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    for (bool swapped : {false, true})
    {
      LogCapture log;
      MeshPtr mesh = ReadLegacyMesh(c.stored, swapped);
      const std::vector<std::string> messages = log.Take();
      // The streamed text is evaluated only when the check fails, so front() is not called on an
      // empty list.
      EXPECT_TRUE(messages.empty()) << messages.front();
      EXPECT_EQ(c.channels, mesh->GetAvailableChannels());
      ASSERT_EQ(c.vertexCount, mesh->GetVertexCount());
      for (uint32_t v = 0; v < c.vertexCount; ++v)
        EXPECT_EQ(c.stored.vertices[v], ReadMeshChannel<Vector3f>(*mesh, kShaderChannelVertex, v));
      // Version 2 is here for its tangent records; its submeshes are not compared.
      if (c.stored.version == 2)
        continue;
      ASSERT_EQ(c.indexCounts.size(), mesh->GetSubMeshCount());
      // Submeshes must lie back to back at two bytes per index, so in the version 1 case the strip
      // after the three-index face list starts at byte 6.
      uint32_t firstByte = 0;
      for (uint32_t i = 0; i < mesh->GetSubMeshCount(); ++i)
      {
        const SubMesh& s = mesh->GetSubMesh(i);
        EXPECT_EQ(firstByte, s.firstByte) << i;
        EXPECT_EQ(c.indexCounts[i], s.indexCount) << i;
        EXPECT_EQ(c.strips[i], s.isTriStrip) << i;
        EXPECT_EQ(c.triangleCounts[i], s.triangleCount) << i;
        EXPECT_EQ(c.firstVertices[i], s.firstVertex) << i;
        EXPECT_EQ(c.vertexCounts[i], s.vertexCount) << i;
        EXPECT_EQ(c.bounds[i], s.localAABB) << i;
        firstByte += 2 * s.indexCount;
      }
    }
  }

  // Version 5's colours reach the vertices that have them; version 2's
  // tangent records fill the normal and tangent channels.
  MeshPtr colours = ReadLegacyMesh(v5);
  EXPECT_EQ(ColorRGBA32(5, 6, 7, 8), ReadMeshChannel<ColorRGBA32>(*colours, kShaderChannelColor, 1));
  EXPECT_EQ(Vector2f(1, 1), ReadMeshChannel<Vector2f>(*colours, kShaderChannelTexCoord0, 2));
  // Read byte-swapped, so the tangent records are checked in the other byte order too.
  MeshPtr tangents = ReadLegacyMesh(v2, true);
  EXPECT_EQ(Vector3f(0, 1, 0), ReadMeshChannel<Vector3f>(*tangents, kShaderChannelNormal, 1));
  EXPECT_EQ(Vector4f(1, 0, 0, -1), ReadMeshChannel<Vector4f>(*tangents, kShaderChannelTangent, 0));
}
