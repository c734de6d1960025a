// Batches on the OpenGL device (Mesa's llvmpipe): a frame drawn through a
// static or a dynamic batch reads back the same as the meshes drawn one by
// one. The matrices only scale by powers of two and move by quarters, so the
// CPU's transform and the device's agree to the bit.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLClientArrays.h"
#include "Tests/Support/ColoredVertexBuffer.h"
#include "Tests/Support/GLDrawFixture.h"

namespace
{
using Pixels = std::vector<uint8_t>;
using GLBatchesOnLlvmpipe = GLDrawFixture;

constexpr int32_t kMeshes = 3;
// One bit per channel. It names the same two channels whose pointers the dynamic test fills in for
// each mesh.
constexpr uint32_t kPositionAndColor = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor);
// Indices into the corner order of FillSquare: 0 and 1 at the bottom, 2 and 3 at the top. Both
// triangles wind counter-clockwise and share the diagonal from 1 to 2.
const uint16_t kQuad[6] = {0, 1, 2, 2, 1, 3};
const float kClear[4] = {0.25f, 0.5f, 0.75f, 1.0f};

Matrix4x4f Placement(int32_t mesh)
{
  const float scale[kMeshes] = {1, 2, 0.5f};
  const float x[kMeshes] = {-0.5f, 0.25f, 0.5f};
  const float y[kMeshes] = {0, 0.5f, -0.5f};
  Matrix4x4f m = Matrix4x4f::identity;
  // Elements 0 and 5 scale x and y, 12 and 13 translate; z keeps its identity values.
  m.m_Data[0] = m.m_Data[5] = scale[mesh];
  m.m_Data[12] = x[mesh];
  m.m_Data[13] = y[mesh];
  return m;
}

// A square of side 0.5 around the origin in mesh m's colour, through
// placement when given.
void FillSquare(ColoredVertex* out, int32_t mesh, const Matrix4x4f* placement)
{
  const float corners[4][2] = {{-0.25f, -0.25f}, {0.25f, -0.25f}, {-0.25f, 0.25f}, {0.25f, 0.25f}};
  for (int32_t i = 0; i < 4; ++i)
  {
    Vector3f p(corners[i][0], corners[i][1], 0);
    if (placement != nullptr)
      p = placement->MultiplyPoint3(p);
    // Red rises and green falls with the mesh number: (0, 255), (80, 195), (160, 135). A mesh
    // drawn with another's vertices therefore shows up in the comparison.
    out[i] = ColoredVertex{{p.x, p.y, p.z}, {uint8_t(80 * mesh), uint8_t(255 - 60 * mesh), 40, 255}};
  }
}

Pixels Capture(GfxDevice& device)
{
  Pixels pixels(GLDrawFixture::kFrameSize * GLDrawFixture::kFrameSize * 4);
  EXPECT_TRUE(device.CaptureScreenshot(0, 0, GLDrawFixture::kFrameSize, GLDrawFixture::kFrameSize, pixels.data()));
  return pixels;
}

// Counts whole pixels, four bytes at a time, so a pixel off in several channels counts once. Both
// frames must have the same size, because other is indexed by the length of frame.
size_t PixelsDifferentFrom(const Pixels& frame, const Pixels& other)
{
  size_t differing = 0;
  for (size_t i = 0; i < frame.size(); i += 4)
    differing += std::memcmp(&frame[i], &other[i], 4) != 0 ? 1 : 0;
  return differing;
}
}

TEST_F(GLBatchesOnLlvmpipe, ADynamicBatchDrawsTheSameFrameAsItsMeshesOneByOne)
{
  GfxDevice& device = *m_Device;
  const ChannelAssigns channels = PositionAndColor();
  ColoredVertex squares[kMeshes][4];
  VBO* vbos[kMeshes];
  for (int32_t m = 0; m < kMeshes; ++m)
  {
    FillSquare(squares[m], m, nullptr);
    vbos[m] = MakeColoredVBO(device, squares[m], 4, kQuad, 6);
  }
  device.Clear(kGfxClearAll, kClear, 1.0f, 0);
  // The empty frame is the baseline that shows the meshes drew something; two blank frames would
  // also compare equal.
  const Pixels cleared = Capture(device);

  for (int32_t m = 0; m < kMeshes; ++m)
  {
    // The vertices are unplaced here, so the device applies the matrix. The batch below gets the
    // same matrix together with the mesh.
    device.SetWorldMatrixAndType(Placement(m).GetPtr(), 0);
    vbos[m]->DrawVBO(channels, 0, 6, 0, 2, 0, 4, 0, 0);
  }
  const Pixels oneByOne = Capture(device);

  device.Clear(kGfxClearAll, kClear, 1.0f, 0);
  // The limits are the totals over the meshes: 12 vertices and 18 indices. ASSERT leaves the test
  // when no batch was begun, since the calls that follow need an open one.
  ASSERT_TRUE(device.BeginDynamicBatching(channels, kPositionAndColor, 4 * kMeshes, 6 * kMeshes, false));
  for (int32_t m = 0; m < kMeshes; ++m)
  {
    VertexBufferData data;
    // Both pointers lead into the same interleaved array, and the stride of a whole ColoredVertex
    // steps from one vertex to the next.
    data.channel[kShaderChannelVertex] = squares[m][0].position;
    data.channel[kShaderChannelColor] = squares[m][0].color;
    data.stride = sizeof(ColoredVertex);
    data.vertexCount = 4;
    device.DynamicBatchMesh(Placement(m).GetPtr(), data, 0, 4, kQuad, 0, 6);
  }
  const BatchTotals totals = device.EndDynamicBatching(0, 2 * kMeshes);
  EXPECT_EQ(2 * kMeshes, totals.primitives);
  const Pixels batched = Capture(device);

  EXPECT_GT(PixelsDifferentFrom(oneByOne, cleared), 500u) << "the meshes cover part of the frame";
  EXPECT_EQ(0u, PixelsDifferentFrom(batched, oneByOne));
  for (VBO* vbo : vbos)
    device.DeleteVBO(vbo);
}

TEST_F(GLBatchesOnLlvmpipe, AStaticBatchDrawsTheSameFrameAsItsSubMeshesOneByOne)
{
  GfxDevice& device = *m_Device;
  const ChannelAssigns channels = PositionAndColor();
  // One buffer holding the three placed squares, a sub-mesh each.
  ColoredVertex vertices[4 * kMeshes];
  uint16_t indices[6 * kMeshes];
  for (int32_t m = 0; m < kMeshes; ++m)
  {
    const Matrix4x4f placement = Placement(m);
    FillSquare(vertices + 4 * m, m, &placement);
    // Indices count from the start of the shared buffer, so mesh 2 gets 8, 9, 10, 10, 9, 11.
    for (int32_t i = 0; i < 6; ++i)
      indices[6 * m + i] = uint16_t(kQuad[i] + 4 * m);
  }
  // Buffer objects and client memory (drivers without buffer objects).
  const bool hadBufferObjects = GetGraphicsCaps().gl.hasVBO;
  for (bool bufferObjects : {true, false})
  {
    // Set before the buffer is made and left alone until it is deleted, so one buffer lives under
    // one setting.
    GetGraphicsCaps().gl.hasVBO = bufferObjects;
    VBO* vbo = MakeColoredVBO(device, vertices, 4 * kMeshes, indices, 6 * kMeshes);
    // FillSquare has already placed the vertices; any other world matrix would move them twice.
    device.SetWorldMatrixAndType(Matrix4x4f::identity.GetPtr(), 0);
    device.Clear(kGfxClearAll, kClear, 1.0f, 0);
    const Pixels cleared = Capture(device);
    // The index offset is in bytes: six 16-bit indices take 12, so mesh 2 starts at byte 24 and at
    // vertex 8.
    for (int32_t m = 0; m < kMeshes; ++m)
      vbo->DrawVBO(channels, uint32_t(12 * m), 6, 0, 2, uint32_t(4 * m), 4, 0, 0);
    const Pixels oneByOne = Capture(device);

    device.Clear(kGfxClearAll, kClear, 1.0f, 0);
    device.BeginStaticBatching(channels, false);
    for (int32_t m = 0; m < kMeshes; ++m)
      device.StaticBatchMesh(uint32_t(4 * m), 4, indices, uint32_t(12 * m), 6);
    device.EndStaticBatching(*vbo, Matrix4x4f::identity.GetPtr(), 0, 2 * kMeshes, 0, 0);
    const Pixels batched = Capture(device);

    EXPECT_GT(PixelsDifferentFrom(oneByOne, cleared), 500u) << "buffer objects " << bufferObjects;
    EXPECT_EQ(0u, PixelsDifferentFrom(batched, oneByOne)) << "buffer objects " << bufferObjects;
    device.DeleteVBO(vbo);
  }
  // The capabilities are global and outlive the test, so the real value goes back.
  GetGraphicsCaps().gl.hasVBO = hadBufferObjects;
}
