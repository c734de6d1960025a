// The mesh code's services to the graphics device: the strided vertex
// transform of dynamic batches writes the very bytes of the device's own
// loop, and filing the mesh classes hands it to the device.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "Runtime/Filters/Mesh/MeshSkinning.h"
#include "Runtime/GfxDevice/GfxDeviceBatching.h"
#include "Tests/Support/MeshServiceDoubles.h"

TEST(MeshBatchServices, FilingTheMeshClassesInstallsTheStridedTransform)
{
  EXPECT_EQ(&TransformVerticesStrided, GetGfxDeviceMeshServices().transformVerticesStrided);
}

TEST(MeshBatchServices, StridedTransformWritesTheBytesOfThePlainPathForEveryChannelSet)
{
  // Interleaved sources with every channel, and padding so the stride is not
  // the packed one. Awkward values on purpose: negative zero (which a sum
  // with +0 would lose) and fractions whose sums round differently in
  // another order.
  constexpr uint32_t kStride = 64;
  constexpr uint32_t kVertices = 5;
  const int32_t offsets[kShaderChannelCount] = {0, 12, 24, 28, 36, 44};
  std::vector<uint8_t> source(kStride * (kVertices + 2));
  for (size_t i = 0; i < source.size() / 4; ++i)
  {
    const float values[] = {-0.0f, 1.0f / 3.0f, -7.25f, 1e-3f, 3.0e7f, -0.0f, 0.1f, -2.5e-7f, 0.0f};
    std::memcpy(&source[i * 4], &values[i % std::size(values)], 4);
  }
  Matrix4x4f matrix;
  const float elements[16] = {0.9f, 0.1f, -0.3f, 0, 0.2f, 1.7f, 0.4f, 0, -0.6f, 0.3f, 1.1f, 0, 12.5f, -3.25f, 0.7f, 1};
  std::memcpy(matrix.m_Data, elements, sizeof(elements));
  ASSERT_NE(nullptr, GetGfxDeviceMeshServices().transformVerticesStrided);

  for (uint32_t mask = 1; mask < (1u << kShaderChannelCount); ++mask)
  {
    for (uint32_t count : {1u, kVertices})
    {
      VertexBufferData data;
      for (int32_t c = 0; c < kShaderChannelCount; ++c)
        if ((mask & (1u << c)) != 0)
          data.channel[c] = source.data() + offsets[c];
      data.stride = kStride;
      data.vertexCount = int32_t(kVertices + 2);
      // Outputs of exactly the packed size: a store past the last vertex shows
      // under the address sanitizer.
      const size_t outSize = size_t(GetVertexStrideForChannelMask(mask)) * count;
      std::vector<uint8_t> strided(outSize), plain(outSize);
      TransformBatchVertices(matrix, strided.data(), data, 1, count);
      {
        ScopedMeshServices withoutMeshCode(GfxDeviceMeshServices{});
        TransformBatchVertices(matrix, plain.data(), data, 1, count);
      }
      EXPECT_EQ(plain, strided) << "channels " << mask << ", " << count << " vertices";
    }
  }
}

TEST(MeshBatchServices, TransformVerticesPacksThePresentChannelsInChannelOrder)
{
  // One interleaved vertex of every channel, at offsets other than the
  // packed ones, and a matrix that scales by (2, 3, 4) and moves by
  // (10, 20, 30): each channel's expected bytes are worked out by hand.
  constexpr uint32_t kStride = 80;
  const int32_t offsets[kShaderChannelCount] = {4, 20, 36, 40, 52, 64};
  const float position[3] = {1, 2, 3}, normal[3] = {0, 1, -1}, uv0[2] = {0.5f, 0.25f}, uv1[2] = {0.75f, 8};
  const float tangent[4] = {1, 1, 0, -1};
  const uint8_t color[4] = {1, 2, 3, 4};
  std::vector<uint8_t> source(kStride * 2, 0xEE);
  for (uint32_t v = 0; v < 2; ++v)
  {
    uint8_t* vertex = source.data() + v * kStride;
    std::memcpy(vertex + offsets[kShaderChannelVertex], position, sizeof(position));
    std::memcpy(vertex + offsets[kShaderChannelNormal], normal, sizeof(normal));
    std::memcpy(vertex + offsets[kShaderChannelColor], color, sizeof(color));
    std::memcpy(vertex + offsets[kShaderChannelTexCoord0], uv0, sizeof(uv0));
    std::memcpy(vertex + offsets[kShaderChannelTexCoord1], uv1, sizeof(uv1));
    std::memcpy(vertex + offsets[kShaderChannelTangent], tangent, sizeof(tangent));
  }
  const float expectedPosition[3] = {12, 26, 42}, expectedNormal[3] = {0, 3, -4};
  const float expectedTangent[4] = {2, 3, 0, -1};
  const void* expectedBytes[kShaderChannelCount] = {expectedPosition, expectedNormal, color, uv0, uv1, expectedTangent};
  const size_t sizes[kShaderChannelCount] = {12, 12, 4, 8, 8, 16};
  Matrix4x4f matrix = Matrix4x4f::identity;
  matrix.m_Data[0] = 2;
  matrix.m_Data[5] = 3;
  matrix.m_Data[10] = 4;
  matrix.m_Data[12] = 10;
  matrix.m_Data[13] = 20;
  matrix.m_Data[14] = 30;

  for (uint32_t mask = 0; mask < (1u << kShaderChannelCount); ++mask)
  {
    const void* channels[kShaderChannelCount] = {};
    std::vector<uint8_t> vertexBytes;
    for (int32_t c = 0; c < kShaderChannelCount; ++c)
    {
      if ((mask & (1u << c)) == 0)
        continue;
      channels[c] = source.data() + offsets[c];
      const uint8_t* bytes = static_cast<const uint8_t*>(expectedBytes[c]);
      vertexBytes.insert(vertexBytes.end(), bytes, bytes + sizes[c]);
    }
    std::vector<uint8_t> expected(vertexBytes);
    expected.insert(expected.end(), vertexBytes.begin(), vertexBytes.end());
    // Exactly the packed size: a store past the last vertex shows under ASan.
    std::vector<uint8_t> out(expected.size());
    TransformVertices(channels, out.data(), matrix, 2, kStride);
    EXPECT_EQ(expected, out) << "channels " << mask;
  }
}
