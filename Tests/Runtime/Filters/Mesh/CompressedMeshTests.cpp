/*
 * Checks how mesh data is packed into the bit arrays of a CompressedMesh record, unpacked again,
 * and stored in a stream. The first tests pin the packers for integers, floats and quaternions;
 * later ones send whole meshes through Compress and Decompress and compare within a quantization
 * step. Decompress returns null on success and a reason on refusal, which must leave the target
 * mesh unchanged. The last tests compare a hand-made byte layout with the written stream, then
 * read it intact and with edited bytes. They share g_TriangleIndexByte, which
 * StoredCompressedTriangle must set before it is used.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>
#include <utility>
#include "Runtime/Filters/Mesh/CompressedMesh.h"
#include "Tests/Runtime/Filters/Mesh/MeshTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/MeshBuilder.h"

namespace
{
// Copies into a standard vector so that a failed EXPECT_EQ can print both sides.
std::vector<uint8_t> Bytes(const dynamic_array<uint8_t>& data)
{
  return std::vector<uint8_t>(data.begin(), data.end());
}

// The output is sized from the item count before unpacking. A failed unpack is reported with
// EXPECT, because ASSERT cannot be used in a function that returns a value.
std::vector<uint32_t> Items(const PackedBitVectorInt& packed)
{
  std::vector<uint32_t> out(packed.m_NumItems);
  EXPECT_TRUE(packed.UnpackInts(out.data()));
  return out;
}

// One vertex with a skin of the given weights and bone indices.
MeshPtr SkinnedPoint(const BoneInfluence& influence)
{
  MeshPtr mesh = NewMesh();
  // The lists in MeshContents go in the order positions, normals, colours, first and second
  // texture coordinates, tangents, indices. One vertex is enough here, so the triangle uses index
  // 0 three times.
  FillMesh(*mesh, MeshContents{{{1, 2, 3}}, {}, {}, {}, {}, {}, {0, 0, 0}});
  mesh->SetSkinUnchecked(&influence, 1);
  return mesh;
}

// Level 1 packs positions in 20 bits and normals in 8, which the generated-mesh test checks.
CompressedMesh Compressed(const Mesh& mesh)
{
  CompressedMesh record;
  record.Compress(mesh, 1);
  return record;
}

// The smallest step of a packed float array.
float StepOf(const PackedBitVectorFloat& packed)
{
  // An n-bit item counts from 0 to 2^n - 1 across the range, so range 4 in 20 bits has a step of 4
  // / 1048575. The 64-bit shift keeps a width of 32 from overflowing; a width of 0 would divide by
  // zero, so the array must have at least one bit per item.
  return packed.m_Range / float((uint64_t(1) << packed.m_BitSize) - 1);
}
}

TEST(CompressedMesh, EdgeCases)
{
  // Each case is a function returning void, so a failed ASSERT leaves that case alone and the loop
  // goes on with the next.
  struct Case
  {
    const char* name;
    std::function<void()> check;
  };
  const Case cases[] = {
    {"empty integer input packs 0 bits and no bytes; 0-bit items unpack as zeros", [] {
       PackedBitVectorInt packed;
       packed.PackInts(static_cast<const uint32_t*>(nullptr), 0);
       EXPECT_EQ(0u, packed.m_NumItems);
       EXPECT_EQ(0, packed.m_BitSize);
       EXPECT_TRUE(packed.m_Data.empty());
       // The count is raised without adding data: three items of 0 bits need no bytes. The output
       // starts as 0xFFFF so that the zeros are seen to be written.
       packed.m_NumItems = 3;
       uint16_t out[3] = {0xFFFF, 0xFFFF, 0xFFFF};
       ASSERT_TRUE(packed.UnpackInts(out));
       EXPECT_EQ(std::vector<uint16_t>({0, 0, 0}), std::vector<uint16_t>(out, out + 3));
     }},
    {"equal floats come back exactly at the start, with and without adjustment", [] {
       for (bool adjust : {false, true})
       {
         const float values[3] = {2.53f, 2.53f, 2.53f};
         PackedBitVectorFloat packed;
         packed.PackFloats(values, 1, sizeof(float), 3, 16, adjust);
         // Every item decodes as start + fraction * range, so with a range of 0 the start alone
         // comes back, whatever the packed bits are.
         EXPECT_EQ(0.0f, packed.m_Range);
         EXPECT_EQ(16, packed.m_BitSize) << "a zero range keeps the unadjusted width";
         float out[3] = {};
         ASSERT_TRUE(packed.UnpackFloats(out, 1, sizeof(float)));
         for (float v : out)
           EXPECT_EQ(2.53f, v);
       }
     }},
    {"weights (1, 0, 0, 0) store the single weight 31 and one bone index", [] {
       BoneInfluence influence;
       influence.weight[0] = 1.0f;
       influence.boneIndex[0] = 7;
       const CompressedMesh record = Compressed(*SkinnedPoint(influence));
       // Weights are stored in 31sts. The first one already uses up the total of 31, so neither
       // further weights nor further bone indices are needed for this vertex.
       EXPECT_EQ(std::vector<uint32_t>({31}), Items(record.m_Weights));
       EXPECT_EQ(std::vector<uint32_t>({7}), Items(record.m_BoneIndices));
     }},
    {"weights (0.5, 0.3, 0.2, 0) store 15, 9, 6 and four bones; slot 3 comes back as 1/31", [] {
       BoneInfluence influence;
       const float weights[4] = {0.5f, 0.3f, 0.2f, 0.0f};
       const int32_t bones[4] = {4, 5, 6, 9};
       for (int i = 0; i < 4; ++i)
       {
         influence.weight[i] = weights[i];
         influence.boneIndex[i] = bones[i];
       }
       const CompressedMesh record = Compressed(*SkinnedPoint(influence));
       // The products 15.5, 9.3 and 6.2 are truncated to 15, 9 and 6, which add up to 30. The
       // fourth weight is not stored: it is the rest, 31 - 30 = 1.
       EXPECT_EQ(std::vector<uint32_t>({15, 9, 6}), Items(record.m_Weights));
       // The fourth bone is stored although its source weight is 0, because truncation leaves slot
       // 3 with 1/31 and that weight needs a bone.
       EXPECT_EQ(std::vector<uint32_t>({4, 5, 6, 9}), Items(record.m_BoneIndices));
       MeshPtr back = NewMesh();
       ASSERT_EQ(nullptr, record.Decompress(*back));
       ASSERT_EQ(1u, back->GetSkin().size());
       const BoneInfluence& s = back->GetSkin()[0];
       EXPECT_EQ(15.0f / 31.0f, s.weight[0]);
       EXPECT_EQ(9.0f / 31.0f, s.weight[1]);
       EXPECT_EQ(6.0f / 31.0f, s.weight[2]);
       EXPECT_EQ(1.0f / 31.0f, s.weight[3]);
       EXPECT_EQ(9, s.boneIndex[3]);
     }},
    {"a normal whose z is exactly 0 gets sign 0 and comes back with z 0 or below", [] {
       MeshPtr mesh = NewMesh();
       FillMesh(*mesh, MeshContents{{{0, 0, 0}, {1, 1, 1}}, {{0.6f, 0.8f, 0.0f}, {0, 0, 1}}, {}, {}, {}, {}, {0, 1, 1}});
       const CompressedMesh record = Compressed(*mesh);
       // The sign is 1 only for z above 0. Stored normals keep x and y, and z is rebuilt from the
       // unit length with this sign.
       EXPECT_EQ(std::vector<uint32_t>({0, 1}), Items(record.m_NormalSigns));
       MeshPtr back = NewMesh();
       ASSERT_EQ(nullptr, record.Decompress(*back));
       // Truncating 0.6 and 0.8 can leave a little length over for z, and sign 0 turns it
       // negative, so the check allows anything up to 0.
       EXPECT_LE(ReadMeshChannel<Vector3f>(*back, kShaderChannelNormal, 0).z, 0.0f);
       EXPECT_GT(ReadMeshChannel<Vector3f>(*back, kShaderChannelNormal, 1).z, 0.99f);
     }},
    {"a quaternion whose largest component is w stores x in 9 bits, y and z in 10", [] {
       const Quaternionf q(0.1f, 0.2f, 0.3f, 0.9f);
       PackedBitVectorQuat packed;
       packed.PackQuats(&q, 1);
       // Header 3 (w, positive), then x = 281 in 9 bits, y = 613 and z = 664 in 10.
       EXPECT_EQ(std::vector<uint8_t>({0xCB, 0x58, 0x26, 0xA6}), Bytes(packed.m_Data));
       Quaternionf back;
       ASSERT_TRUE(packed.UnpackQuats(&back));
       EXPECT_NEAR(0.1f, back.x, 2.0f / 511);
       EXPECT_NEAR(0.2f, back.y, 2.0f / 1023);
       EXPECT_NEAR(0.3f, back.z, 2.0f / 1023);
       // The input is not of unit length, so w does not return as 0.9 but as sqrt(0.86), about
       // 0.927.
       EXPECT_NEAR(std::sqrt(1.0f - 0.14f), back.w, 0.01f) << "w is rebuilt to unit length";
     }},
    {"of two equal largest magnitudes the earlier one is dropped", [] {
       const Quaternionf q(0.0f, -0.70710677f, 0.70710677f, 0.0f);
       PackedBitVectorQuat packed;
       packed.PackQuats(&q, 1);
       // The low two header bits hold the dropped component's index, 1 for y, and bit 2 is set
       // when that component was negative.
       EXPECT_EQ(1 | 4, packed.m_Data[0] & 7) << "y dropped, negative";
       Quaternionf back;
       ASSERT_TRUE(packed.UnpackQuats(&back));
       EXPECT_NEAR(-0.7071f, back.y, 0.003f);
       EXPECT_NEAR(0.7071f, back.z, 0.003f);
     }},
    {"every dropped index and sign comes back, four and a lone one at a time", [] {
       std::vector<Quaternionf> quats;
       for (int dropped = 0; dropped < 4; ++dropped)
       {
         for (float sign : {1.0f, -1.0f})
         {
           // 0.2, -0.3 and 0.4 around the largest, at unit length.
           const float others[3] = {0.2f, -0.3f, 0.4f};
           Quaternionf q;
           for (int i = 0, k = 0; i < 4; ++i)
             q[i] = i == dropped ? sign * 0.8426150f : others[k++];
           quats.push_back(q);
         }
       }
       // Four dropped components with two signs make eight quaternions. This ninth one leaves a
       // remainder of one after two groups of four, and its four equal magnitudes also exercise
       // the tie.
       quats.push_back(Quaternionf(0.5f, 0.5f, 0.5f, -0.5f));
       PackedBitVectorQuat packed;
       packed.PackQuats(quats.data(), uint32_t(quats.size()));
       std::vector<Quaternionf> back(quats.size());
       ASSERT_TRUE(packed.UnpackQuats(back.data()));
       for (size_t k = 0; k < quats.size(); ++k)
       {
         for (int c = 0; c < 4; ++c)
           EXPECT_NEAR(quats[k][c], back[k][c], 2.0f / 511.0f) << k << " component " << c;
       }
     }},
    {"only texture set 1 logs, drops the UVs and decompresses without them", [] {
       MeshPtr mesh = NewMesh();
       FillMesh(*mesh, MeshContents{{{0, 0, 0}, {1, 1, 1}}, {}, {}, {}, {{0.5f, 0.5f}, {1, 1}}, {}, {0, 1, 1}});
       LogCapture log;
       const CompressedMesh record = Compressed(*mesh);
       // The logged text is compared character by character, so it must stay exactly as the packer
       // writes it.
       EXPECT_EQ(std::vector<std::string>({"Mesh compression doesn't work on Meshes wich only have a UV1 channel but no "
                                           "UV0 channel. UVs will be dropped."}),
                 log.Take());
       EXPECT_EQ(0u, record.m_UV.m_NumItems);
       MeshPtr back = NewMesh();
       ASSERT_EQ(nullptr, record.Decompress(*back));
       // With the coordinates dropped the mesh returns with positions as its sole channel, not
       // with an empty texture channel.
       EXPECT_EQ(kMeshChannelPosition, back->GetAvailableChannels());
       EXPECT_EQ(2u, back->GetVertexCount());
     }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    c.check();
  }
}

TEST(CompressedMesh, PackedBitsAreLaidOutLeastSignificantBitFirst)
{
  // 5, 0, 7, 1 in 3 bits each: 101 000 111 001 from bit 0 up.
  const uint32_t ints[4] = {5, 0, 7, 1};
  PackedBitVectorInt packedInts;
  packedInts.PackInts(ints, 4);
  EXPECT_EQ(3, packedInts.m_BitSize);
  EXPECT_EQ(std::vector<uint8_t>({0xC5, 0x03}), Bytes(packedInts.m_Data));

  // 0, 1, 0.5 over range 1 in 2 bits: 0, 3 and 1 (1.5 truncated).
  const float floats[3] = {0.0f, 1.0f, 0.5f};
  PackedBitVectorFloat packedFloats;
  packedFloats.PackFloats(floats, 1, sizeof(float), 3, 2, false);
  EXPECT_EQ(0.0f, packedFloats.m_Start);
  EXPECT_EQ(1.0f, packedFloats.m_Range);
  // The items 0, 3 and 1 give (3 << 2) + (1 << 4) = 0x1C. The middle value 0.5 returns as 1/3,
  // since truncation chose step 1 of 3.
  EXPECT_EQ(std::vector<uint8_t>({0x1C}), Bytes(packedFloats.m_Data));
  float back[3];
  ASSERT_TRUE(packedFloats.UnpackFloats(back, 1, sizeof(float)));
  EXPECT_EQ(std::vector<float>({0.0f, 1.0f, 1.0f / 3.0f}), std::vector<float>(back, back + 3));

  // Adjusted: range 4 adds ceil(log2(4)) = 2 bits to 1, so -2 and 2 are 0 and 7 in 3 bits.
  const float wide[2] = {-2.0f, 2.0f};
  // The same object is packed a second time, so its earlier start, range and data have to be
  // replaced. The new items give 7 << 3 = 0x38.
  packedFloats.PackFloats(wide, 1, sizeof(float), 2, 1, true);
  EXPECT_EQ(3, packedFloats.m_BitSize);
  EXPECT_EQ(std::vector<uint8_t>({0x38}), Bytes(packedFloats.m_Data));
}

TEST(CompressedMesh, PackingNeverComputesWithUndefinedValues)
{
  const float nan = std::nanf("");
  struct Case
  {
    const char* name;
    std::vector<float> values;
    int32_t bits;
    bool adjust;
    int32_t expectedBits;
    float expectedStart, expectedRange;
    std::vector<float> expectedBack;
  };
  // In the first case 1 and 3 alone set start and range, and the other three values decode as 1.
  // The tiny range is 2^-20, so the adjusted width would be 16 - 20 = -4; the huge one is 2^40,
  // which would give 16 + 40 = 56. A width of 0 returns the start for both values.
  const Case cases[] = {
    {"values that are not finite pack as the start", {nan, 1.0f, INFINITY, 3.0f, -INFINITY}, 8, false, 8, 1.0f, 2.0f,
     {1.0f, 1.0f, 1.0f, 3.0f, 1.0f}},
    {"nothing finite packs zeros from 0", {nan, INFINITY}, 8, false, 8, 0.0f, 0.0f, {0.0f, 0.0f}},
    {"a tiny range adjusts the width to 0, not below", {1.0f, 1.0f + 1.0f / 1048576.0f}, 16, true, 0, 1.0f,
     1.0f / 1048576.0f, {1.0f, 1.0f}},
    {"a huge range adjusts the width to 32, not above", {0.0f, 1099511627776.0f}, 16, true, 32, 0.0f, 1099511627776.0f,
     {0.0f, 1099511627776.0f}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    PackedBitVectorFloat packed;
    packed.PackFloats(c.values.data(), 1, sizeof(float), uint32_t(c.values.size()), c.bits, c.adjust);
    EXPECT_EQ(c.expectedBits, packed.m_BitSize);
    EXPECT_EQ(c.expectedStart, packed.m_Start);
    EXPECT_EQ(c.expectedRange, packed.m_Range);
    std::vector<float> back(c.values.size());
    ASSERT_TRUE(packed.UnpackFloats(back.data(), 1, sizeof(float)));
    // The vectors are compared exactly. A NaN in the output would fail here, because it is not
    // equal to itself.
    EXPECT_EQ(c.expectedBack, back);
  }

  // An integer from 2^24 on needs its top bit: single precision would round
  // log2(2^24 + 1) down to 24 bits and lose it (a colour with alpha 1, say).
  const uint32_t colors[2] = {0x01000000u, 0xFFFFFFFFu};
  // The first colour alone is 2^24 and needs 25 bits; adding 0xFFFFFFFF raises the width to 32,
  // the widest allowed.
  for (uint32_t count : {1u, 2u})
  {
    PackedBitVectorInt packed;
    packed.PackInts(colors, count);
    EXPECT_EQ(count == 1 ? 25 : 32, packed.m_BitSize);
    EXPECT_EQ(std::vector<uint32_t>(colors, colors + count), Items(packed));
  }
}

TEST(CompressedMesh, GeneratedMeshesComeBackWithinEachFieldsStep)
{
  // The fixed seed keeps the number sequence repeatable. C++ leaves the evaluation order of
  // constructor arguments open, so the expectations use the generated contents and no particular
  // values.
  std::mt19937 random(90);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (uint32_t vertexCount : {1u, 7u, 500u})
  {
    SCOPED_TRACE(vertexCount);
    MeshContents contents;
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
      // The axes differ widely in spread but share one start and range, so the widest one sets the
      // step. A range near 100 in 20 bits gives steps of about 0.0001 for z as well.
      contents.positions.push_back(Vector3f(unit(random) * 50.0f, unit(random) * 3.0f, unit(random) * 0.01f));
      contents.normals.push_back(Normalize(Vector3f(unit(random), unit(random), unit(random) + 0.001f)));
      const Vector3f t = Normalize(Vector3f(unit(random), unit(random), unit(random) + 0.001f));
      contents.tangents.push_back(Vector4f(t.x, t.y, t.z, unit(random) > 0 ? 1.0f : -1.0f));
      contents.uv.push_back(Vector2f(unit(random) * 4.0f, unit(random)));
      contents.uv2.push_back(Vector2f(unit(random) * 0.5f, unit(random) * 0.5f));
      contents.colors.push_back(ColorRGBA32(uint8_t(random()), uint8_t(random()), uint8_t(random()), uint8_t(random())));
    }
    // Six indices per vertex is a multiple of three, and the remainder keeps each index below the
    // vertex count.
    for (uint32_t i = 0; i < vertexCount * 6; ++i)
      contents.indices.push_back(uint16_t(random() % vertexCount));
    MeshPtr mesh = NewMesh();
    FillMesh(*mesh, contents);
    std::vector<BoneInfluence> skin(vertexCount);
    for (BoneInfluence& s : skin)
    {
      float sum = 0;
      for (int j = 0; j < 4; ++j)
      {
        // The limit is drawn again for every slot and is at least 1, so slot 0 always gets a
        // weight and the sum cannot be 0. Later slots may be 0 between weighted ones, which the
        // packed form has to carry.
        s.weight[j] = j < int(random() % 4) + 1 ? float(random() % 100) + 1.0f : 0.0f;
        s.boneIndex[j] = int32_t(random() % 40);
        sum += s.weight[j];
      }
      for (float& w : s.weight)
        w /= sum;
    }
    mesh->SetSkinUnchecked(skin.data(), skin.size());

    const CompressedMesh record = Compressed(*mesh);
    EXPECT_EQ(20, record.m_Vertices.m_BitSize);
    EXPECT_EQ(8, record.m_Normals.m_BitSize);
    MeshPtr back = NewMesh();
    ASSERT_EQ(nullptr, record.Decompress(*back));
    ASSERT_EQ(vertexCount, back->GetVertexCount());
    EXPECT_EQ(mesh->GetAvailableChannels(), back->GetAvailableChannels());
    // Indices are packed without loss, so the buffers must match byte for byte.
    EXPECT_EQ(Bytes(mesh->GetIndexBuffer()), Bytes(back->GetIndexBuffer()));

    // One step for truncation; a float keeps 24 bits, so the two roundings of
    // packing and unpacking add at most 1/16 of a 20-bit step each.
    const float positionStep = StepOf(record.m_Vertices) * 1.125f;
    const float uvStep = StepOf(record.m_UV) * 1.125f;
    const float normalStep = StepOf(record.m_Normals) * 1.125f;
    const float tangentStep = StepOf(record.m_Tangents) * 1.125f;
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
      const Vector3f p = ReadMeshChannel<Vector3f>(*back, kShaderChannelVertex, v);
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(contents.positions[v][c], p[c], positionStep) << v;
      const Vector2f uv = ReadMeshChannel<Vector2f>(*back, kShaderChannelTexCoord0, v);
      const Vector2f uv2 = ReadMeshChannel<Vector2f>(*back, kShaderChannelTexCoord1, v);
      EXPECT_NEAR(contents.uv[v].x, uv.x, uvStep);
      EXPECT_NEAR(contents.uv[v].y, uv.y, uvStep);
      EXPECT_NEAR(contents.uv2[v].x, uv2.x, uvStep);
      EXPECT_NEAR(contents.uv2[v].y, uv2.y, uvStep);
      const Vector3f n = ReadMeshChannel<Vector3f>(*back, kShaderChannelNormal, v);
      EXPECT_NEAR(contents.normals[v].x, n.x, normalStep);
      EXPECT_NEAR(contents.normals[v].y, n.y, normalStep);
      // A z rebuilt as 0 (x and y rounded onto the unit circle) keeps its sign bit.
      EXPECT_EQ(contents.normals[v].z > 0, !std::signbit(n.z)) << v;
      const Vector4f t = ReadMeshChannel<Vector4f>(*back, kShaderChannelTangent, v);
      EXPECT_NEAR(contents.tangents[v].x, t.x, tangentStep);
      EXPECT_NEAR(contents.tangents[v].y, t.y, tangentStep);
      EXPECT_EQ(contents.tangents[v].z > 0, !std::signbit(t.z)) << v;
      // The tangent's w is 1 or -1 and is stored as a sign, so it must return exactly, unlike x
      // and y.
      EXPECT_EQ(contents.tangents[v].w, t.w) << v;
      EXPECT_EQ(contents.colors[v], ReadMeshChannel<ColorRGBA32>(*back, kShaderChannelColor, v));

      // Weights in 31sts: truncation loses under a step a weight, and the
      // last slot written takes up to 4 lost steps; the bones of weighted slots are exact.
      const BoneInfluence& s = back->GetSkin()[v];
      float sum = 0;
      for (int j = 0; j < 4; ++j)
      {
        sum += s.weight[j];
        if (s.weight[j] > 0)
        {
          EXPECT_EQ(skin[v].boneIndex[j], s.boneIndex[j]) << v;
        }
        EXPECT_NEAR(skin[v].weight[j], s.weight[j], 4.0f / 31.0f) << v;
      }
      // The last slot takes whatever is left of 31, so the decoded weights add up to one again
      // even after truncation.
      EXPECT_NEAR(1.0f, sum, 1e-5f) << v;
    }
  }
}

TEST(CompressedMesh, RecordsThatContradictThemselvesAreRefusedWithTheMeshUnchanged)
{
  MeshPtr source = NewMesh();
  FillMesh(*source, MeshContents{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                                 {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}},
                                 {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}},
                                 {{0, 0}, {1, 0}, {0, 1}},
                                 {},
                                 {{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}},
                                 {0, 1, 2}});
  // An intact record to start from. Each case damages its own copy, so the refusal comes from that
  // one change.
  const CompressedMesh good = Compressed(*source);
  struct Case
  {
    const char* name;
    std::function<void(CompressedMesh&)> damage;
    const char* reason;
  };
  // The three vertices have indices 0 to 2, so 3 is the smallest index outside.
  const uint16_t outside[3] = {0, 1, 3};
  // Several cases set the bit size to 0 or use a fresh array, so that the huge or odd item counts
  // need no bytes, pass the size check and reach the rule under test. The three tangents need two
  // signs each, six in all, so 5 is one short. Three indices of 17 bits take 51 bits, and the 8
  // bytes given cover them.
  const Case cases[] = {
    {"bit size 33", [](CompressedMesh& r) { r.m_Vertices.m_BitSize = 33; }, "wider than 32 bits"},
    {"data one byte short", [](CompressedMesh& r) { r.m_Colors.m_Data.resize_uninitialized(r.m_Colors.m_Data.size() - 1); },
     "fewer bytes"},
    {"texture coordinates past their data", [](CompressedMesh& r) { r.m_UV.m_NumItems += 8; }, "fewer bytes"},
    {"positions not whole vertices", [](CompressedMesh& r) { r.m_Vertices.m_NumItems = 8; }, "whole vertices"},
    {"65536 vertices in no bytes", [](CompressedMesh& r) { r.m_Vertices = PackedBitVectorFloat(); r.m_Vertices.m_NumItems = 3 * 65536; },
     "above 65535"},
    {"3 texture coordinates a vertex", [](CompressedMesh& r) { r.m_UV.m_NumItems = 9; r.m_UV.m_BitSize = 0; }, "2 or 4"},
    {"a normal sign missing", [](CompressedMesh& r) { r.m_NormalSigns.m_NumItems = 2; }, "normals"},
    {"a tangent sign missing", [](CompressedMesh& r) { r.m_TangentSigns.m_NumItems = 5; }, "tangents"},
    {"a colour too many", [](CompressedMesh& r) { r.m_Colors.m_NumItems = 4; r.m_Colors.m_BitSize = 0; }, "colours"},
    {"an index at the vertex count", [&](CompressedMesh& r) { r.m_Triangles.PackInts(outside, 3); }, "past the vertex count"},
    {"indices wider than 16 bits", [](CompressedMesh& r) { r.m_Triangles.m_BitSize = 17; r.m_Triangles.m_Data.resize_initialized(8, 0); },
     "past the vertex count"},
    {"2^26 + 1 indices in no bytes", [](CompressedMesh& r) { r.m_Triangles = PackedBitVectorInt(); r.m_Triangles.m_NumItems = (1u << 26) + 1; },
     "index count"},
    {"15 bind pose floats", [](CompressedMesh& r) { r.m_BindPoses.m_NumItems = 15; }, "whole matrices"},
    {"65537 bind poses in no bytes", [](CompressedMesh& r) { r.m_BindPoses.m_NumItems = 16 * 65537; }, "more than 65536"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    CompressedMesh record = good;
    c.damage(record);
    MeshPtr target = NewMesh();
    // The target differs from the record in vertex count, so a partial write would show: it must
    // still have 2 vertices and three 16-bit indices, or 6 bytes.
    FillMesh(*target, MeshContents{{{5, 5, 5}, {6, 6, 6}}, {}, {}, {}, {}, {}, {0, 1, 1}});
    const char* reason = record.Decompress(*target);
    ASSERT_NE(nullptr, reason);
    EXPECT_NE(std::string::npos, std::string(reason).find(c.reason)) << reason;
    EXPECT_EQ(2u, target->GetVertexCount());
    EXPECT_EQ(6u, target->GetIndexBuffer().size());
  }
}

TEST(CompressedMesh, TheWeightWalkStopsAtTheVertexCountAndTheLastBoneIndex)
{
  MeshPtr source = NewMesh();
  FillMesh(*source, MeshContents{{{0, 0, 0}, {1, 0, 0}}, {}, {}, {}, {}, {}, {0, 1, 1}});
  CompressedMesh record = Compressed(*source);
  // The first 31 completes vertex 0 with bone 3. Vertex 1 takes a 10 with bone 4, and then no bone
  // index remains for its further slots. The trailing weights would belong to vertices past the
  // count of 2.
  const uint32_t weights[6] = {31, 10, 10, 10, 31, 31};
  const uint32_t bones[2] = {3, 4};
  record.m_Weights.PackInts(weights, 6);
  record.m_BoneIndices.PackInts(bones, 2);
  MeshPtr back = NewMesh();
  // Surplus weights and missing bone indices do not refuse the record; the walk just ends early.
  ASSERT_EQ(nullptr, record.Decompress(*back));
  ASSERT_EQ(2u, back->GetSkin().size());
  const BoneInfluence& first = back->GetSkin()[0];
  EXPECT_EQ(1.0f, first.weight[0]);
  EXPECT_EQ(3, first.boneIndex[0]);
  const BoneInfluence& second = back->GetSkin()[1];
  EXPECT_EQ(10.0f / 31.0f, second.weight[0]);
  EXPECT_EQ(4, second.boneIndex[0]);
  for (int j = 1; j < 4; ++j)
    EXPECT_EQ(0.0f, second.weight[j]) << "no bone index is left for slot " << j;
}

namespace
{
// A triangle with colours, a one-bone skin and one bind pose, stored at
// compression level 2 as laid out by hand from the field tables: empty
// placeholders, the real bind pose, then the packed arrays.
const MeshContents kCompressedTriangle{
  {{0, 0, 0}, {2, 0, 0}, {0, 4, 0}}, {}, {{10, 20, 30, 40}, {50, 60, 70, 80}, {90, 100, 110, 120}}, {}, {}, {}, {0, 1, 2}};

// Offset of the packed index byte in the stored mesh, 0 until StoredCompressedTriangle has run.
// The 8 bytes before it are the index item count and the byte count.
size_t g_TriangleIndexByte = 0;

// Must be kept in step with CompressedTriangleSource, whose written form is compared with these
// bytes. Byte arrays are padded to a multiple of 4, and so is each bit size that follows them.
std::vector<uint8_t> StoredCompressedTriangle()
{
  ByteBuilder b(ByteBuilder::kLittleEndian);
  b.I32(1).U8('m').Zeros(3);
  b.I32(1).U32(0).U32(3).U32(0).U32(1).U32(0).U32(3);  // one submesh of 3 indices
  // The box as centre and half size: corners (0, 0, 0) and (2, 4, 0) give (1, 2, 0) for both.
  b.F32(1).F32(2).F32(0).F32(1).F32(2).F32(0);
  b.U8(2).Zeros(3);                                    // m_MeshCompression
  b.I32(0);                                            // m_IndexBuffer
  b.I32(0);                                            // m_Skin
  b.I32(1);                                            // m_BindPose: identity
  // Every fifth element of the 16 lies on the diagonal.
  for (int i = 0; i < 16; ++i)
    b.F32(i % 5 == 0 ? 1.0f : 0.0f);
  b.U32(0).U32(0);                                     // m_VertexData: empty, stream 0 of
  b.U32(63).U32(0).U32(0).U32(16);                     // every channel as a new one has
  for (int s = 1; s < 4; ++s)
    b.U32(0).U32(0).U32(0).U32(16);
  b.U32(0);
  // An empty packed float array still stores its item count, range, start, byte count and bit
  // size. The integer form below lacks range and start.
  const auto emptyFloats = [&b] { b.U32(0).F32(0).F32(0).I32(0).U8(0).Zeros(3); };
  const auto emptyInts = [&b] { b.U32(0).I32(0).U8(0).Zeros(3); };
  // m_Vertices: 0, 0, 0, 2, 0, 0, 0, 4, 0 over range 4 in 20 bits: item 3 is
  // 524287 (bit 60 on), item 7 is 1048575 (bit 140 on).
  b.U32(9).F32(4).F32(0).I32(23);
  const uint8_t vertices[23] = {0, 0, 0, 0, 0, 0, 0, 0xF0, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0, 0, 0};
  b.Bytes(vertices, 23).Zeros(1).U8(20).Zeros(3);
  emptyFloats();  // m_UV
  emptyFloats();  // m_BindPoses
  emptyFloats();  // m_Normals
  emptyFloats();  // m_Tangents
  // Three items of 5 bits fill 15 bits, so the top bit of the second byte stays 0.
  b.U32(3).I32(2).U8(0xFF).U8(0x7F).Zeros(2).U8(5).Zeros(3);  // m_Weights: 31, 31, 31
  emptyInts();    // m_NormalSigns
  emptyInts();    // m_TangentSigns
  // In 2 bits each this is (1 << 2) + (2 << 4) = 0x24, the same byte the triangle indices use.
  b.U32(3).I32(1).U8(0x24).Zeros(3).U8(2).Zeros(3);  // m_BoneIndices: 0, 1, 2
  b.U32(3).I32(1);                                   // m_Triangles: 0, 1, 2
  // Taken just before the index byte is appended, so it is that byte's offset.
  g_TriangleIndexByte = b.Size();
  b.U8(0x24).Zeros(3).U8(2).Zeros(3);
  // m_Colors: the words 0x281E140A, 0x50463C32, 0x786E645A in 31 bits at bits 0, 31 and 62.
  const uint8_t colors[12] = {0x0A, 0x14, 0x1E, 0x28, 0x19, 0x1E, 0x23, 0xA8, 0x16, 0x99, 0x1B, 0x1E};
  // The largest colour word is below 2^31, so 31 bits are enough, and three of them take 93 bits
  // or 12 bytes.
  b.U32(3).I32(12).Bytes(colors, 12).U8(31).Zeros(3);
  b.F32(1).F32(2).F32(0).F32(1).F32(2).F32(0);       // m_LocalAABB
  b.I32(0);                                          // m_MeshUsageFlags
  return b.Data();
}

MeshPtr CompressedTriangleSource()
{
  MeshPtr mesh = NewMesh();
  FillMesh(*mesh, kCompressedTriangle);
  std::vector<BoneInfluence> skin(3);
  for (int v = 0; v < 3; ++v)
  {
    // Full weight on one bone per vertex gives the packed weights 31, 31, 31 and the bone indices
    // 0, 1, 2 in the stored bytes.
    skin[v].weight[0] = 1.0f;
    skin[v].boneIndex[0] = v;
  }
  mesh->SetSkinUnchecked(skin.data(), skin.size());
  mesh->SetBindPose(&Matrix4x4f::identity, 1);
  // Setting the level leaves the vertices in place; the packing happens when the mesh is written.
  mesh->SetMeshCompression(2);
  return mesh;
}
}

TEST(CompressedMesh, AMeshStoredCompressedIsPinnedByteForByteAndReadsBackDecompressed)
{
  MeshPtr source = CompressedTriangleSource();
  const std::vector<uint8_t> stored = StoredCompressedTriangle();
  const std::vector<uint8_t> written = WriteStream<StreamWriteTransfer>(*source);
  // Sizes are compared first so that the loop below cannot read past the shorter array. Its casts
  // to int make a mismatch print as numbers, not characters.
  ASSERT_EQ(stored.size(), written.size());
  for (size_t i = 0; i < stored.size(); ++i)
    ASSERT_EQ(int(stored[i]), int(written[i])) << "byte " << i;
  EXPECT_EQ(3u, source->GetVertexCount()) << "writing leaves the mesh as it was";

  const TypeTree tree = GenerateTree(*source);
  // Both read paths must give the same mesh: the streamed one relies on the current layout, the
  // safe one follows the type tree.
  for (bool safe : {false, true})
  {
    SCOPED_TRACE(safe ? "safe read" : "streamed read");
    MeshPtr mesh = NewMesh();
    LogCapture log;
    const size_t end = safe ? SafeReadExactBlocks(stored, tree, *mesh, false) : ReadExactBlocks<StreamReadTransfer>(stored, *mesh);
    EXPECT_EQ(stored.size(), end);
    EXPECT_TRUE(log.Take().empty());
    EXPECT_EQ(2, mesh->GetMeshCompression());
    ASSERT_EQ(3u, mesh->GetVertexCount());
    // The empty normal, tangent and texture arrays must not create channels of their own.
    EXPECT_EQ(kMeshChannelPosition | (1u << kShaderChannelColor), mesh->GetAvailableChannels());
    for (uint32_t v = 0; v < 3; ++v)
    {
      const Vector3f p = ReadMeshChannel<Vector3f>(*mesh, kShaderChannelVertex, v);
      // The tolerance is one step of 20 bits over the range 4.
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(kCompressedTriangle.positions[v][c], p[c], 4.0f / 1048575.0f);
      EXPECT_EQ(kCompressedTriangle.colors[v], ReadMeshChannel<ColorRGBA32>(*mesh, kShaderChannelColor, v));
      ASSERT_EQ(3u, mesh->GetSkin().size());
      EXPECT_EQ(1.0f, mesh->GetSkin()[v].weight[0]);
      EXPECT_EQ(int32_t(v), mesh->GetSkin()[v].boneIndex[0]);
    }
    // The 2-bit indices are widened back to 16-bit ones, low byte first.
    EXPECT_EQ(std::vector<uint8_t>({0, 0, 1, 0, 2, 0}), Bytes(mesh->GetIndexBuffer()));
    ASSERT_EQ(1u, mesh->GetBindPose().size());
    for (int i = 0; i < 16; ++i)
      EXPECT_EQ(Matrix4x4f::identity[i], mesh->GetBindPose()[0][i]) << i;
  }
}

TEST(CompressedMesh, AStoredRecordThatFailsItsChecksRefusesTheMeshWithOneError)
{
  const std::vector<uint8_t> intact = StoredCompressedTriangle();  // sets g_TriangleIndexByte
  // The name takes 8 bytes with its length and padding, and the submesh count 4 more, so the
  // submesh starts at 12 with its first byte and has its index count at 16.
  const size_t firstByte = 12, indexCount = 16;                    // of the one submesh
  // Steps back over the byte count and the item count to reach the latter.
  const size_t triangleCount = g_TriangleIndexByte - 8;
  const struct
  {
    const char* name;
    // Each edit is an offset and one new byte. For the 32-bit counts it replaces the low byte,
    // which is enough for values this small.
    std::vector<std::pair<size_t, uint8_t>> edits;
    const char* reason;
  } cases[] = {
    {"third index 3", {{g_TriangleIndexByte, 0x34}}, "an index refers to a vertex past the vertex count"},
    // Four packed indices 0, 1, 2, 0 share the byte of three; from byte 1 they read 256, 512, 0.
    {"submesh at an odd byte", {{triangleCount, 4}, {firstByte, 1}}, "a submesh starts at an odd byte"},
    {"list of 2 indices", {{indexCount, 2}}, "a triangle-list submesh's index count is not a multiple of 3"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> stored = intact;
    for (auto [at, value] : c.edits)
      stored[at] = value;
    MeshPtr mesh = NewMesh();
    LogCapture log;
    // The byte 0x34 decodes as 0, 1, 3, one past the last vertex. In the odd-byte case the fourth
    // index widens the buffer to 8 bytes, so the submesh's bytes 1 to 6 still lie inside it and
    // the odd start is what gets refused.
    ReadExactBlocks<StreamReadTransfer>(stored, *mesh);
    const std::vector<std::string> messages = log.Take();
    ASSERT_EQ(1u, messages.size());
    EXPECT_NE(std::string::npos, messages[0].find(std::string("Mesh 'm' is refused: ") + c.reason)) << messages[0];
    EXPECT_EQ(0u, mesh->GetVertexCount());
    EXPECT_TRUE(mesh->GetIndexBuffer().empty());
    // The bind pose is stored uncompressed ahead of the packed arrays, yet a refused mesh must not
    // keep it either.
    EXPECT_TRUE(mesh->GetBindPose().empty());
  }
}
