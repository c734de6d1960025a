// Drawing on the Direct3D 11 device: programs decoded from their text, static
// meshes with input layouts per channel set and vertex shader, the built-in
// matrices in constant buffer 1, and the paths that refuse (dynamic chunks,
// vertex stream maps, meshes without indices or with indices past the end).

#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "External/glazekit/Library/ShaderErrors.h"
#include "External/glazekit/Library/SubProgram.h"
#include "Runtime/GfxDevice/d3d11/GpuProgramsD3D11.h"
#include "Runtime/GfxDevice/d3d11/VBOD3D11.h"
#include "Tests/Runtime/GfxDevice/d3d11/D3D11DeviceFixture.h"

namespace
{
// Byte code 0x44 0x58 0x42 0x43 0x01 in the pairs of letters shader assets carry.
const char kVertexText[] = "vs_dx11eefiecedab";
const char kPixelText[] = "ps_dx11eeficcaa";

std::vector<uint8_t> Decode(const std::string& text)
{
  return DecodeD3D11ProgramText(text.c_str(), text.size());
}

std::unique_ptr<GlazeKit::SubProgram> MakeProgram(const char* text)
{
  auto program = std::make_unique<GlazeKit::SubProgram>();
  GlazeKit::ShaderErrors errors;
  program->Create(text, errors);
  return program;
}

struct Vertices
{
  float positions[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  float normals[4][3] = {};
  uint32_t colors[4] = {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u};
  float uv0[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  float uv1[4][2] = {};
  float tangents[4][4] = {};

  // The channels of mask, each packed by itself.
  VertexBufferData Data(uint32_t mask)
  {
    VertexBufferData data;
    void* channels[kShaderChannelCount] = {positions, normals, colors, uv0, uv1, tangents};
    for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
      if (mask & (1u << channel))
        data.channel[channel] = channels[channel];
    data.channelFormat[kShaderChannelColor] = kChannelFormatColor;
    data.vertexCount = 4;
    return data;
  }
};

const uint16_t kQuadIndices[6] = {0, 1, 2, 0, 2, 3};

IndexBufferData Indices(const uint16_t* indices, int32_t count)
{
  IndexBufferData data;
  data.indices = indices;
  data.count = count;
  return data;
}

// The device with the test programs bound (they go before the device does).
struct BoundPrograms
{
  D3D11DeviceFixture fixture;
  std::unique_ptr<GlazeKit::SubProgram> vertex = MakeProgram(kVertexText);
  std::unique_ptr<GlazeKit::SubProgram> fragment = MakeProgram(kPixelText);

  BoundPrograms() { GetGfxDevice().SetGpuPrograms(vertex.get(), fragment.get(), nullptr); }
};

std::vector<float> FloatsAt(const std::vector<uint8_t>& bytes, size_t offset)
{
  std::vector<float> floats(16);
  if (offset + 64 <= bytes.size())
    std::memcpy(floats.data(), bytes.data() + offset, 64);
  return floats;
}
}

// Line breaks, digits and capitals between pairs are skipped; a last letter
// without its partner is dropped; a text no longer than its header is empty.
TEST(D3D11ProgramText, DecodesLetterPairsAndSkipsSeparators)
{
  const std::vector<uint8_t> plain = {0x00, 0x1F, 0xAF, 0xFF};
  EXPECT_EQ(plain, Decode("vs_dx11aabpkppp"));
  EXPECT_EQ(plain, Decode("vs_dx11aa\nbp\r\nXYZkp 09@`pp\n"));
  EXPECT_EQ(plain, Decode("ps_dx11AAaaBPbpkp\tpp`"));
  EXPECT_EQ(std::vector<uint8_t>{0x01}, Decode("vs_dx11abc"));
  EXPECT_TRUE(Decode("vs_dx11").empty());
  EXPECT_TRUE(Decode("vs_d").empty());
  // Letters past 'p' still give a byte (modulo 256), never a read outside.
  EXPECT_EQ(std::vector<uint8_t>{uint8_t(('z' * 16 + 'z' - 113) & 0xFF)}, Decode("vs_dx11zz"));
}

TEST(D3D11Programs, TextThatMakesNoShaderIsUnsupportedAndSaysSo)
{
  D3D11DeviceFixture fixture;
  ASSERT_TRUE(fixture.Made());
  testing::internal::CaptureStdout();
  auto vertex = MakeProgram("vs_dx11\n\n");
  auto fragment = MakeProgram("ps_dx11A");
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("D3D shader create error for shader vs_dx11\n\n\n")) << log;
  EXPECT_NE(std::string::npos, log.find("D3D shader create error for shader ps_dx11A\n")) << log;
  ASSERT_NE(nullptr, vertex->GetGpuProgram());
  EXPECT_FALSE(vertex->GetGpuProgram()->IsSupported());
  EXPECT_FALSE(fragment->GetGpuProgram()->IsSupported());
  // An unsupported program binds as no shader.
  fixture.Calls();
  GetGfxDevice().SetGpuPrograms(vertex.get(), fragment.get(), nullptr);
  EXPECT_EQ((std::vector<std::string>{"VSSetShader(null)", "PSSetShader(null)"}), fixture.Calls());
}

// The whole path of one indexed mesh: shaders, input layout, the four
// built-in matrices at the program's offsets in constant buffer 1, and one
// indexed draw.
TEST(D3D11Draw, AnIndexedMeshWithVertexAndPixelPrograms)
{
  D3D11DeviceFixture fixture;
  ASSERT_TRUE(fixture.Made());
  GfxDevice& device = GetGfxDevice();
  auto vertex = MakeProgram(kVertexText);
  auto fragment = MakeProgram(kPixelText);
  ASSERT_TRUE(vertex->GetGpuProgram()->IsSupported());
  ASSERT_TRUE(fragment->GetGpuProgram()->IsSupported());
  GpuProgramParameters& params = vertex->GetParams(0);
  params.AddMatrixParam(0, "glstate_matrix_mvp", 4, 4);
  params.AddMatrixParam(64, "glstate_matrix_modelview0", 4, 4);
  params.AddMatrixParam(128, "glstate_matrix_projection", 4, 4);
  params.AddMatrixParam(192, "glstate_matrix_transpose_modelview0", 4, 4);
  EXPECT_EQ((std::vector<std::string>{"CreateVertexShader(5) -> #", "CreatePixelShader(4) -> #"}), fixture.Calls());

  Matrix4x4f world;
  world.SetIdentity();
  world.m_Data[12] = 1.0f;
  world.m_Data[13] = 2.0f;
  world.m_Data[14] = 3.0f;
  Matrix4x4f identity;
  identity.SetIdentity();
  device.SetViewMatrix(identity.GetPtr());
  device.SetWorldMatrix(world.GetPtr());
  device.SetProjectionMatrix(identity.GetPtr(), false);

  Vertices vertices;
  VBO* vbo = device.CreateVBO();
  vbo->UpdateVertexData(vertices.Data(0x01 | 0x04 | 0x08));
  vbo->UpdateIndexData(Indices(kQuadIndices, 6));
  EXPECT_EQ((std::vector<std::string>{
              "CreateBuffer(96, 0, 1, 0) -> #",
              "CreateBuffer(96, 3, 0, 65536) -> #",
              "Map(#, 0, 2, 0)",
              "Unmap(#, 0)",
              "CopyResource(#, #)",
              "CreateBuffer(12, 0, 2, 0) -> #",
              "CreateBuffer(12, 3, 0, 65536) -> #",
              "Map(#, 0, 2, 0)",
              "Unmap(#, 0)",
              "CopyResource(#, #)",
            }),
            fixture.Calls());
  // Interleaved: position, colour, uv0 per vertex (24 bytes).
  const std::vector<uint8_t> uploaded =
    fixture.Recording().GetBufferBytes(static_cast<VBOD3D11*>(vbo)->GetVertexBuffer());
  ASSERT_EQ(96u, uploaded.size());
  float position[3];
  uint32_t color;
  float uv[2];
  std::memcpy(position, uploaded.data() + 48, 12);
  std::memcpy(&color, uploaded.data() + 60, 4);
  std::memcpy(uv, uploaded.data() + 64, 8);
  EXPECT_EQ(1.0f, position[0]);
  EXPECT_EQ(1.0f, position[1]);
  EXPECT_EQ(0x99AABBCCu, color);
  EXPECT_EQ(1.0f, uv[0]);

  device.SetGpuPrograms(vertex.get(), fragment.get(), nullptr);
  ChannelAssigns channels;
  vbo->DrawVBO(channels, 0, 6, 0, 2, 0, 4, 0x0D, 0);
  vbo->DrawVBO(channels, 6, 3, 1, 1, 0, 4, 0x0D, 0);
  EXPECT_EQ((std::vector<std::string>{
              "VSSetShader(#)",
              "PSSetShader(#)",
              "CreateInputLayout(POSITION0 6 @0, COLOR0 28 @12, TEXCOORD0 16 @16; code 5 bytes) -> #",
              "IASetVertexBuffers(0, 1, #, 24, 0)",
              "IASetInputLayout(#)",
              "CreateBuffer(1024, 2, 4, 65536) -> #",
              "Map(#, 0, 4, 0)",
              "Unmap(#, 0)",
              "VSSetConstantBuffers(0, 1, #)",
              "IASetIndexBuffer(#, 57, 0)",
              "IASetPrimitiveTopology(4)",
              "DrawIndexed(6, 0, 0)",
              // The second draw reuses the layout and the constant buffer.
              "IASetVertexBuffers(0, 1, #, 24, 0)",
              "IASetInputLayout(#)",
              "Map(#, 0, 4, 0)",
              "Unmap(#, 0)",
              "VSSetConstantBuffers(0, 1, #)",
              "IASetIndexBuffer(#, 57, 0)",
              "IASetPrimitiveTopology(5)",
              "DrawIndexed(3, 3, 0)",
            }),
            fixture.Calls());

  // Hand-computed: the device projection of identity has 0.5 at [10] and [14].
  const std::vector<uint8_t> constants = fixture.Recording().GetBufferBytes(fixture.Device().GetConstantBuffer(1));
  ASSERT_EQ(1024u, constants.size());
  EXPECT_EQ((std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0, 1, 2, 2, 1}), FloatsAt(constants, 0));
  EXPECT_EQ((std::vector<float>{1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1}), FloatsAt(constants, 64));
  EXPECT_EQ((std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0.5f, 0, 0, 0, 1}), FloatsAt(constants, 128));
  EXPECT_EQ((std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}), FloatsAt(constants, 192));
  EXPECT_EQ(0u, fixture.Recording().GetCalls().size());
  device.DeleteVBO(vbo);
}

// A layout holds only the channels the data has, at packed offsets, and is
// made once per (channel set, vertex shader).
TEST(D3D11Draw, LayoutsFollowTheChannelsOfTheData)
{
  BoundPrograms bound;
  D3D11DeviceFixture& fixture = bound.fixture;
  ASSERT_TRUE(fixture.Made());
  GfxDevice& device = GetGfxDevice();
  struct Case
  {
    uint32_t mask;
    const char* layout;
  } cases[] = {
    {0x01, "CreateInputLayout(POSITION0 6 @0; code 5 bytes) -> #"},
    {0x01 | 0x02 | 0x10, "CreateInputLayout(POSITION0 6 @0, NORMAL0 6 @12, TEXCOORD1 16 @24; code 5 bytes) -> #"},
    {0x3F, "CreateInputLayout(POSITION0 6 @0, NORMAL0 6 @12, COLOR0 28 @24, TEXCOORD0 16 @28, TEXCOORD1 16 @36, "
           "TANGENT0 2 @44; code 5 bytes) -> #"},
  };
  Vertices vertices;
  ChannelAssigns channels;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.layout);
    VBO* vbo = device.CreateVBO();
    vbo->UpdateVertexData(vertices.Data(c.mask));
    vbo->UpdateIndexData(Indices(kQuadIndices, 6));
    fixture.Calls();
    vbo->DrawVBO(channels, 0, 6, 0, 2, 0, 4, c.mask, 0);
    vbo->DrawVBO(channels, 0, 6, 0, 2, 0, 4, c.mask, 0);
    EXPECT_EQ((std::vector<std::string>{c.layout}), fixture.Calls("CreateInputLayout"));
    device.DeleteVBO(vbo);
  }
  // Another vertex shader gets its own layout for the same channels.
  auto other = MakeProgram("vs_dx11ppppaa");
  device.SetGpuPrograms(other.get(), bound.fragment.get(), nullptr);
  VBO* vbo = device.CreateVBO();
  vbo->UpdateVertexData(vertices.Data(0x01));
  vbo->UpdateIndexData(Indices(kQuadIndices, 6));
  fixture.Calls();
  vbo->DrawVBO(channels, 0, 6, 0, 2, 0, 4, 0x01, 0);
  EXPECT_EQ((std::vector<std::string>{"CreateInputLayout(POSITION0 6 @0; code 3 bytes) -> #"}),
            fixture.Calls("CreateInputLayout"));
  // Once that program is gone no layout is made against its freed code.
  other.reset();
  vbo->DrawVBO(channels, 0, 6, 0, 2, 0, 4, 0x01, 0);
  EXPECT_TRUE(fixture.Calls().empty());
  device.DeleteVBO(vbo);
}

// What the device cannot do refuses instead of pretending, and index ranges
// from mesh data never pass the uploaded indices.
TEST(D3D11Draw, RefusedPathsDrawNothing)
{
  BoundPrograms bound;
  D3D11DeviceFixture& fixture = bound.fixture;
  ASSERT_TRUE(fixture.Made());
  GfxDevice& device = GetGfxDevice();
  Vertices vertices;
  ChannelAssigns channels;

  void* chunkVertices = &vertices;
  void* chunkIndices = &vertices;
  EXPECT_FALSE(device.GetDynamicVBO().GetChunk(0x01, 4, 6, DynamicVBO::kDrawIndexedTriangles, &chunkVertices,
                                               &chunkIndices));
  EXPECT_EQ(nullptr, chunkVertices);
  EXPECT_EQ(nullptr, chunkIndices);

  VBO* vbo = device.CreateVBO();
  VertexBufferData mapped;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(vbo->MapVertexStream(mapped, 0));
  EXPECT_EQ("d3d: attempt to map null vertex buffer\n", testing::internal::GetCapturedStdout());
  EXPECT_TRUE(vbo->IsVertexBufferLost());
  vbo->UpdateVertexData(vertices.Data(0x01));
  // With a buffer the stream still hands out no memory to write into.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(vbo->MapVertexStream(mapped, 0));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_FALSE(vbo->IsVertexBufferLost());

  // No indices: nothing drawn, nothing said.
  vbo->UpdateIndexData(Indices(nullptr, 0));
  fixture.Calls();
  testing::internal::CaptureStdout();
  vbo->DrawVBO(channels, 0, 6, 0, 2, 0, 4, 0x01, 0);
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_TRUE(fixture.Calls().empty());

  vbo->UpdateIndexData(Indices(kQuadIndices, 6));
  EXPECT_EQ(12 + 48, vbo->GetRuntimeMemorySize());
  fixture.Calls();
  vbo->DrawVBO(channels, 2, 6, 0, 2, 0, 4, 0x01, 0);
  vbo->DrawVBO(channels, 0xFFFFFFFEu, 2, 0, 1, 0, 4, 0x01, 0);
  EXPECT_TRUE(fixture.Calls("DrawIndexed").empty());
  device.DeleteVBO(vbo);
}

// Stream mode 1 keeps a dynamic buffer written through a discard map.
TEST(D3D11Draw, DynamicStreamModeWritesTheBufferDirectly)
{
  D3D11DeviceFixture fixture;
  ASSERT_TRUE(fixture.Made());
  Vertices vertices;
  VBO* vbo = GetGfxDevice().CreateVBO();
  vbo->SetVertexStreamMode(1);
  vbo->UpdateVertexData(vertices.Data(0x01 | 0x04));
  EXPECT_EQ((std::vector<std::string>{"CreateBuffer(64, 2, 1, 65536) -> #", "Map(#, 0, 4, 0)", "Unmap(#, 0)"}),
            fixture.Calls());
  const std::vector<uint8_t> bytes = fixture.Recording().GetBufferBytes(static_cast<VBOD3D11*>(vbo)->GetVertexBuffer());
  ASSERT_EQ(64u, bytes.size());
  uint32_t color;
  std::memcpy(&color, bytes.data() + 16 + 12, 4);
  EXPECT_EQ(0x55667788u, color);
  // Same size again: the buffer is kept and rewritten.
  vbo->UpdateVertexData(vertices.Data(0x01 | 0x04));
  EXPECT_EQ((std::vector<std::string>{"Map(#, 0, 4, 0)", "Unmap(#, 0)"}), fixture.Calls());
  GetGfxDevice().DeleteVBO(vbo);
}
