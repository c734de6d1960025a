/*
 * Checks a device that draws nothing yet answers its callers with usable placeholders. The fixture
 * creates one for each test, captures what it prints and puts the default capabilities back
 * afterwards. The buffer tests follow vertex data from UpdateVertexData to MapVertexStream: a
 * buffer marked as skinned output keeps its own interleaved copy, while an ordinary one returns
 * the caller's pointers. Dynamic chunks must be real memory, because callers write to them. The
 * last test follows the device through plug-in loading and shutdown.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Misc/NativePlugins.h"
#include "Tests/Support/FakeModuleLoader.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
// Lets a unique_ptr free the device through BRIMO_DELETE with the renderer memory label instead of
// a plain delete.
struct DeviceDeleter
{
  void operator()(GfxDevice* device) const { BRIMO_DELETE(device, kMemRenderer); }
};
typedef std::unique_ptr<GfxDevice, DeviceDeleter> DevicePtr;

class NullGfxDeviceTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The capture has to start before the device is created, because the description is printed
    // during creation.
    testing::internal::CaptureStdout();
    m_Device.reset(CreateNullGfxDevice());
    m_Log = testing::internal::GetCapturedStdout();
  }
  // Creating the device changes the global capability record, for example to 64 MB of video
  // memory, so the default profile is applied again for the tests that follow.
  void TearDown() override { ApplyGraphicsCapsProfile("default"); }

  GfxDevice& Device() { return *m_Device; }

  DevicePtr m_Device;
  std::string m_Log;
};

// Mirrors the interleaved layout of a buffer that holds positions and normals: 12 bytes each, 24
// per vertex.
struct Vertex
{
  float position[3];
  float normal[3];
};
}

TEST_F(NullGfxDeviceTest, CapabilitiesRefuseRenderTexturesAndAreLogged)
{
  EXPECT_EQ(kGfxRendererNull, Device().GetRenderer());
  EXPECT_EQ(-1, Device().GetMaxBufferedFrames());
  EXPECT_FALSE(Device().UsesOpenGLTextureCoords());
  EXPECT_EQ("NullGfxDevice:\n    Version:  NULL 1.0 [1.0]\n    Renderer: Null Device\n    Vendor:   Brimo Technologies\n",
            m_Log);
  const GraphicsCaps& caps = GetGraphicsCaps();
  EXPECT_EQ("1.0", caps.driverVersionString);
  EXPECT_EQ("(null)", caps.driverLibraryString);
  EXPECT_EQ(64.0f, caps.videoMemoryMB);
  EXPECT_EQ(1024, caps.maxTextureSize);
  EXPECT_EQ(2, caps.maxTexUnits);
  EXPECT_TRUE(caps.hasMultiTexture);
  EXPECT_FALSE(caps.hasS3TCCompression);
  EXPECT_FALSE(caps.decodesRGBMInFixedFunction);
  EXPECT_TRUE(caps.hasFixedFunction);
  for (bool supported : caps.supportsRenderTextureFormat)
    EXPECT_FALSE(supported);
  // Render textures of any positive size are refused, so every user falls back.
  for (int32_t size : {1, 16, 256, 1024})
    EXPECT_FALSE(Device().IsSizeWithinTextureLimit(size, size, 0, 0)) << size;
  EXPECT_FALSE(Device().IsSizeWithinTextureLimit(-1, 1, 0, 0));
}

TEST_F(NullGfxDeviceTest, AnswersWithPlaceholdersZeroMatricesAndAUnitViewport)
{
  GfxBlendState blend;
  const DeviceBlendState* first = Device().CreateBlendState(blend);
  EXPECT_NE(nullptr, first);
  // Shared by every null device.
  DevicePtr other(CreateNullGfxDevice());
  // A state pointer does not identify the device it came from, since two devices return the same
  // placeholder.
  EXPECT_EQ(first, other->CreateBlendState(blend));
  EXPECT_NE(nullptr, Device().CreateDepthState(GfxDepthState()));
  EXPECT_NE(nullptr, Device().CreateStencilState(GfxStencilState()));
  EXPECT_NE(nullptr, Device().CreateRasterState(GfxRasterState()));

  float worldView[16];
  // The array starts with non-zero bytes, so the zeros found below must have been written by
  // GetWorldViewMatrix.
  std::memset(worldView, 0x7f, sizeof(worldView));
  Device().GetWorldViewMatrix(worldView);
  for (int32_t i = 0; i < 16; ++i)
  {
    EXPECT_EQ(0.0f, worldView[i]);
    EXPECT_EQ(0.0f, Device().GetWorldMatrix()[i]);
    EXPECT_EQ(0.0f, Device().GetProjectionMatrix()[i]);
  }
  EXPECT_EQ(Device().GetProjectionMatrix(), Device().GetDeviceProjectionMatrix());
  int32_t viewport[4];
  int32_t scissor[4];
  Device().GetViewport(viewport);
  Device().GetScissorRect(scissor);
  EXPECT_EQ((std::vector<int32_t>{0, 0, 1, 1}), std::vector<int32_t>(viewport, viewport + 4));
  EXPECT_EQ((std::vector<int32_t>{0, 0, 1, 1}), std::vector<int32_t>(scissor, scissor + 4));

  TextureCombiners* combiners = Device().CreateTextureCombiners(1, nullptr, nullptr, false, false);
  EXPECT_NE(nullptr, combiners);
  // The call also sets the caller's pointer to null, which the next check relies on.
  Device().DeleteTextureCombiners(combiners);
  EXPECT_EQ(nullptr, combiners);
  // Surface creation returns null even for an ordinary 64 by 64 request, so code running on this
  // device has to cope with a missing surface.
  EXPECT_EQ(nullptr, Device().CreateRenderColorSurface(TextureID(1), 64, 64, 0, 0));
  EXPECT_EQ(nullptr, Device().CreateRenderDepthSurface(TextureID(1), 64, 64, 1, 0));
  EXPECT_EQ(nullptr, Device().GetActiveRenderColorSurface(0));
  EXPECT_TRUE(Device().IsValidState());
  EXPECT_TRUE(Device().HandleInvalidState());
  EXPECT_EQ(nullptr, Device().GetNativeDevicePointer());
}

TEST_F(NullGfxDeviceTest, ScreenshotsReportSuccessAndLeaveTheImageAlone)
{
  // The buffer holds 4 by 4 pixels of 4 bytes. Success here does not mean that an image was
  // written, so the old contents have to survive.
  std::vector<uint8_t> pixels(4 * 4 * 4, 0xAB);
  EXPECT_TRUE(Device().CaptureScreenshot(0, 0, 4, 4, pixels.data()));
  EXPECT_EQ(std::vector<uint8_t>(4 * 4 * 4, 0xAB), pixels);
}

TEST_F(NullGfxDeviceTest, BuffersJoinTheDeviceListAndLeaveItWhenDeleted)
{
  VBO* first = Device().CreateVBO();
  VBO* second = Device().CreateVBO();
  EXPECT_EQ(2u, Device().GetVBOList().size());
  // Newest first.
  EXPECT_EQ(second, Device().GetVBOList().begin()->GetData());
  EXPECT_FALSE(first->IsVertexBufferLost());
  EXPECT_EQ(0, first->GetRuntimeMemorySize());
  // Both calls are made while two buffers are linked, and the list must still be intact for the
  // deletion below.
  Device().RecreateVBOs();
  Device().ReleaseDynamicVBOBuffers();
  Device().DeleteVBO(first);
  EXPECT_EQ(1u, Device().GetVBOList().size());
  // A buffer that outlives its device is only unlinked by it.
  m_Device.reset();
  // The buffer's list node must no longer point into the destroyed device, or deleting the buffer
  // afterwards would touch a dead list.
  EXPECT_FALSE(second->GetListNode().IsInList());
  // The device did not free this buffer, so the test has to.
  BRIMO_DELETE(second, kMemRenderer);
}

TEST_F(NullGfxDeviceTest, ASkinnedOutputBufferMapsAndKeepsWrittenVertices)
{
  VBO* vbo = Device().CreateVBO();
  // The mark is set before any data arrives, so that the update copies the vertices into the
  // buffer's own block.
  vbo->MarkAsSkinnedOutput();
  vbo->SetVertexStreamMode(1);
  EXPECT_EQ(1, vbo->GetVertexStreamMode());
  // Positions and normals from two separate arrays.
  float positions[2][3] = {{1, 2, 3}, {4, 5, 6}};
  float normals[2][3] = {{0, 1, 0}, {0, 0, 1}};
  VertexBufferData data;
  data.channel[kShaderChannelVertex] = positions;
  data.channel[kShaderChannelNormal] = normals;
  data.vertexCount = 2;
  vbo->UpdateVertexData(data);

  VertexBufferData mapped;
  ASSERT_TRUE(vbo->MapVertexStream(mapped, 0));
  EXPECT_TRUE(vbo->IsVertexStreamMapped());
  // Two channels of three floats take 12 bytes each, so one interleaved vertex is 24 bytes.
  EXPECT_EQ(24, mapped.stride);
  // A channel that was not supplied maps to null, so a reader has to check before using it.
  EXPECT_EQ(nullptr, mapped.channel[kShaderChannelColor]);
  ASSERT_NE(nullptr, mapped.channel[kShaderChannelVertex]);
  // The mapping must point to the buffer's own copy and not back to the source array.
  EXPECT_NE(static_cast<void*>(positions), mapped.channel[kShaderChannelVertex]);
  Vertex* vertices = static_cast<Vertex*>(mapped.channel[kShaderChannelVertex]);
  // Normals start 12 bytes into the first vertex and share the stride with the positions.
  EXPECT_EQ(static_cast<void*>(vertices[0].normal), mapped.channel[kShaderChannelNormal]);
  EXPECT_EQ(4.0f, vertices[1].position[0]);
  EXPECT_EQ(1.0f, vertices[1].normal[2]);
  // The skinning writes its output through the mapping.
  vertices[1].position[1] = 50.0f;
  vbo->UnmapVertexStream(0);
  EXPECT_FALSE(vbo->IsVertexStreamMapped());

  // Mapping again without an update in between shows that the write went to storage that outlasts
  // the first mapping.
  VertexBufferData again;
  ASSERT_TRUE(vbo->MapVertexStream(again, 0));
  EXPECT_EQ(50.0f, static_cast<Vertex*>(again.channel[kShaderChannelVertex])[1].position[1]);
  vbo->UnmapVertexStream(0);

  // A different vertex count takes a block of the new size.
  data.vertexCount = 1;
  vbo->UpdateVertexData(data);
  ASSERT_TRUE(vbo->MapVertexStream(again, 0));
  EXPECT_EQ(1, again.vertexCount);
  // The update read the source arrays again, so the first vertex still ends its position with 3.
  EXPECT_EQ(3.0f, static_cast<Vertex*>(again.channel[kShaderChannelVertex])[0].position[2]);
  Device().DeleteVBO(vbo);
}

TEST_F(NullGfxDeviceTest, AnOrdinaryBufferHandsBackTheDescriptionItWasGiven)
{
  VBO* vbo = Device().CreateVBO();
  float positions[3] = {1, 2, 3};
  VertexBufferData data;
  data.channel[kShaderChannelVertex] = positions;
  data.vertexCount = 1;
  vbo->UpdateVertexData(data);
  VertexBufferData mapped;
  ASSERT_TRUE(vbo->MapVertexStream(mapped, 0));
  // Nothing is copied here: the mapping is the caller's own array, which must stay alive for as
  // long as the mapping is used.
  EXPECT_EQ(static_cast<void*>(positions), mapped.channel[kShaderChannelVertex]);
  Device().DeleteVBO(vbo);
}

TEST_F(NullGfxDeviceTest, DynamicChunksGiveWritableMemory)
{
  DynamicVBO& dynamic = Device().GetDynamicVBO();
  EXPECT_EQ(&dynamic, &Device().GetDynamicVBO());
  // Each channel is requested by the bit at its index.
  const uint32_t positionsAndColors = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor);

  // A request for no vertices still gets room for eight.
  void* vertices = nullptr;
  void* indices = nullptr;
  ASSERT_TRUE(dynamic.GetChunk(positionsAndColors, 0, 0, DynamicVBO::kDrawQuads, &vertices, &indices));
  ASSERT_NE(nullptr, vertices);
  // A position of 12 bytes and a colour of 4 make 16 per vertex, so this fills the whole minimum
  // of eight vertices.
  std::memset(vertices, 1, 8 * 16);
  EXPECT_EQ(nullptr, indices);
  // Each chunk is released before the next one is requested.
  dynamic.ReleaseChunk(0, 0);

  // Quads take no indices: the index pointer is left as it was.
  void* untouched = &indices;
  ASSERT_TRUE(dynamic.GetChunk(positionsAndColors, 4, 6, DynamicVBO::kDrawQuads, &vertices, &untouched));
  EXPECT_EQ(static_cast<void*>(&indices), untouched);
  dynamic.ReleaseChunk(4, 0);

  // Indexed triangles (and indexed strips) get an index block; growing keeps working.
  for (int32_t mode : {DynamicVBO::kDrawIndexedTriangles, DynamicVBO::kDrawIndexedTriangleStrip})
  {
    // The mask 0x3F asks for the six lowest channels, 60 bytes per vertex. With 1000 vertices that
    // is 60000 bytes, far more than the chunks before it, so the memory has to grow. The 3000
    // indices are 16 bits each.
    ASSERT_TRUE(dynamic.GetChunk(0x3F, 1000, 3000, mode, &vertices, &indices));
    ASSERT_NE(nullptr, indices);
    std::memset(vertices, 2, 1000 * 60);
    std::memset(indices, 3, 3000 * sizeof(uint16_t));
    dynamic.ReleaseChunk(1000, 3000);
  }
}

namespace
{
// The plug-in entry point is a plain function without a context argument, so the events are
// collected in a global.
std::vector<std::string> gDeviceEvents;
// Records one call as text: whether the device pointer was null, then the renderer, then the
// event.
void RecordDeviceAndEvent(void* device, int32_t renderer, int32_t event)
{
  gDeviceEvents.push_back((device == nullptr ? "null " : "ptr ") + std::to_string(renderer) + " " +
                          std::to_string(event));
}
}

// The null device is a back end like any other: a plug-in hears of it when
// loaded while it exists, and hears it go away.
TEST_F(NullGfxDeviceTest, PluginsHearTheDeviceAtLoadAndAtShutdown)
{
  gDeviceEvents.clear();
  FakeModuleLoader loader;
  loader.AddEntry("plugin", "BrimoSetGraphicsDevice", reinterpret_cast<void*>(&RecordDeviceAndEvent));
  // The device has to be current before the plug-in is registered, because registering is what
  // reports an already existing device to it.
  SetGfxDevice(m_Device.get());
  RegisterPlugin(loader.Handle("plugin"));
  SetGfxDevice(nullptr);
  m_Device.reset();
  // The list of plug-ins is global. Without this, devices in later tests would still call the
  // recording function.
  ForgetRegisteredPluginsForTests();
  // Event 0 comes from loading and event 1 from shutdown. Both carry a null pointer, as this
  // device has no native one.
  const std::vector<std::string> expected = {"null 4 0", "null 4 1"};
  EXPECT_EQ(expected, gDeviceEvents);
}
