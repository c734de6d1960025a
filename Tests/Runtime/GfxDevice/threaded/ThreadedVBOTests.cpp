// The client's vertex buffers: the bytes a vertex upload encodes (pinned by
// hand from the command's layout), the mapped stream of a skinned-output
// buffer, refused uploads and chunks, buffer calls made while a display list
// records, the size read while the worker updates, and a device lost while a
// mapped stream is in flight.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "External/glazekit/Library/TextureStage.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/ThreadedDisplayList.h"
#include "Runtime/GfxDevice/threaded/ThreadedVBO.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/TestWatchdog.h"
#include "Tests/Support/ThreadedReferenceDevice.h"

namespace
{
RecordingGfxDevice* gReal = nullptr;

GfxDevice* VBORecordingFactory(int32_t, bool)
{
  gReal = BRIMO_NEW(RecordingGfxDevice, kMemRenderer)(kGfxRendererD3D9);
  return gReal;
}

// A client over a recording device, current as the process's device.
class VBOClient
{
public:
  explicit VBOClient(bool threaded)
  {
    SetGfxDeviceFactoryForTests(&VBORecordingFactory);
    testing::internal::CaptureStdout();
    device = static_cast<GfxDeviceClient*>(CreateGfxDevice(kGfxRendererD3D9, threaded ? kGfxCreateThreaded : 0));
    testing::internal::GetCapturedStdout();
    SetGfxDevice(device);
  }
  ~VBOClient()
  {
    DestroyGfxDevice();
    SetGfxDeviceFactoryForTests(nullptr);
    SetGfxThreadingMode(kGfxDeviceDirect);
  }
  std::vector<std::string> Calls()
  {
    device->FinishRendering();
    return gReal->TakeCalls();
  }

  GfxDeviceClient* device = nullptr;
};

// Position, colour and uv0, no normal: 24 bytes a vertex.
struct Vertex
{
  float position[3];
  uint8_t color[4];
  float uv[2];
};
static_assert(sizeof(Vertex) == 24);
const Vertex kInterleaved[2] = {{{1, 2, 3}, {10, 20, 30, 40}, {0.5f, 0.25f}},
                                {{4, 5, 6}, {50, 60, 70, 80}, {0.75f, 1.0f}}};
const float kPositions[2][3] = {{1, 2, 3}, {4, 5, 6}};
const uint8_t kColors[2][4] = {{10, 20, 30, 40}, {50, 60, 70, 80}};
const float kUVs[2][2] = {{0.5f, 0.25f}, {0.75f, 1.0f}};

VertexBufferData Interleaved()
{
  VertexBufferData data;
  data.channel[kShaderChannelVertex] = const_cast<float*>(kInterleaved[0].position);
  data.channel[kShaderChannelColor] = const_cast<uint8_t*>(kInterleaved[0].color);
  data.channel[kShaderChannelTexCoord0] = const_cast<float*>(kInterleaved[0].uv);
  data.channelFormat[kShaderChannelColor] = kChannelFormatColor;
  data.stride = sizeof(Vertex);
  data.vertexCount = 2;
  return data;
}

VertexBufferData Separate()
{
  VertexBufferData data;
  data.channel[kShaderChannelVertex] = const_cast<float*>(&kPositions[0][0]);
  data.channel[kShaderChannelColor] = const_cast<uint8_t*>(&kColors[0][0]);
  data.channel[kShaderChannelTexCoord0] = const_cast<float*>(&kUVs[0][0]);
  data.channelFormat[kShaderChannelColor] = kChannelFormatColor;
  data.vertexCount = 2;
  return data;
}

int32_t WordAt(const uint8_t* bytes, size_t offset)
{
  int32_t word;
  std::memcpy(&word, bytes + offset, 4);
  return word;
}

// What one upload puts into the stream: the encoder the client writes with,
// into a stream of its own.
std::vector<uint8_t> EncodeUpload(const VertexBufferData& data)
{
  ThreadedStreamBuffer stream;
  stream.Create(ThreadedStreamBuffer::kModeGrowable, 0);
  ClientDeviceVBO holder;
  WriteVertexUpload(stream, &holder, data);
  return std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.GetAllocatedSize());
}

TEST(ThreadedVBO, AVertexUploadEncodesItsLayoutAndBlocksAsTheCommandLaysThemOut)
{
  // id 10097 at 0, the holder at 4, then stride 12, count 16, four 16-byte
  // stream descriptions at 20, six formats at 84, six offsets or presence
  // words at 108; each block is a size word, the bytes and the marker 1234.
  struct Row
  {
    const char* name;
    VertexBufferData data;
    int32_t stride;
    int32_t layout[6];
    std::vector<std::vector<uint8_t>> blocks;
  };
  const auto bytesOf = [](const void* p, size_t n) {
    return std::vector<uint8_t>(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
  };
  const Row rows[] = {
    {"interleaved, stride 24, no normal", Interleaved(), 24, {0, -1, 12, 16, -1, -1},
     {bytesOf(kInterleaved, sizeof(kInterleaved))}},
    {"separate arrays", Separate(), 0, {1, 0, 1, 1, 0, 0},
     {bytesOf(kPositions, 24), bytesOf(kColors, 8), bytesOf(kUVs, 16)}},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> bytes = EncodeUpload(row.data);
    ASSERT_GT(bytes.size(), 132u);
    const uint8_t* b = bytes.data();
    EXPECT_EQ(10097, WordAt(b, 0));
    EXPECT_EQ(row.stride, WordAt(b, 12));
    EXPECT_EQ(2, WordAt(b, 16));
    EXPECT_EQ(kChannelFormatColor, WordAt(b, 84 + 4 * kShaderChannelColor));
    for (int32_t channel = 0; channel < 6; ++channel)
      EXPECT_EQ(row.layout[channel], WordAt(b, 108 + 4 * size_t(channel))) << "channel " << channel;
    size_t at = 132;
    for (const std::vector<uint8_t>& block : row.blocks)
    {
      ASSERT_LE(at + 8 + block.size(), bytes.size());
      EXPECT_EQ(int32_t(block.size()), WordAt(b, at));
      EXPECT_EQ(block, std::vector<uint8_t>(b + at + 4, b + at + 4 + block.size()));
      EXPECT_EQ(1234, WordAt(b, at + 4 + block.size()));
      at += 8 + block.size();
    }
    // And nothing more.
    EXPECT_EQ(at, bytes.size());
  }
}

TEST(ThreadedVBO, AnUploadWhoseChannelsOverrunTheStrideIsRefusedBeforeItIsEncoded)
{
  TestWatchdog watchdog;
  VBOClient client(true);
  VBO* vbo = client.device->CreateVBO();
  VertexBufferData bad = Interleaved();
  bad.stride = 16;  // uv0 at 16 + 8 passes it
  LogCapture log;
  vbo->UpdateVertexData(bad);
  VertexBufferData negative = Separate();
  negative.vertexCount = -1;
  vbo->UpdateVertexData(negative);
  EXPECT_EQ(2u, CountMessagesContaining(log.Take(), "upload refused"));
  const std::vector<std::string> calls = client.Calls();
  for (const std::string& call : calls)
    EXPECT_NE(0u, call.rfind("UpdateVertexData", 0)) << call;
  client.device->DeleteVBO(vbo);
}

TEST(ThreadedVBO, MappingASkinnedOutputBufferHandsOutItsLastUploadInterleaved)
{
  TestWatchdog watchdog;
  VBOClient client(true);
  VBO* vbo = client.device->CreateVBO();
  vbo->MarkAsSkinnedOutput();
  vbo->UpdateVertexData(Separate());
  VertexBufferData mapped;
  ASSERT_TRUE(vbo->MapVertexStream(mapped, 0));
  EXPECT_TRUE(vbo->IsVertexStreamMapped());
  EXPECT_EQ(24, mapped.stride);
  EXPECT_EQ(2, mapped.vertexCount);
  EXPECT_EQ(nullptr, mapped.channel[kShaderChannelNormal]);
  EXPECT_EQ(kChannelFormatColor, mapped.channelFormat[kShaderChannelColor]);
  const uint8_t* start = static_cast<const uint8_t*>(mapped.channel[kShaderChannelVertex]);
  ASSERT_NE(nullptr, start);
  EXPECT_EQ(start + 12, mapped.channel[kShaderChannelColor]);
  EXPECT_EQ(start + 16, mapped.channel[kShaderChannelTexCoord0]);
  EXPECT_EQ(0, std::memcmp(start, kInterleaved, sizeof(kInterleaved)));
  vbo->UnmapVertexStream(0);
  EXPECT_FALSE(vbo->IsVertexStreamMapped());
  client.device->DeleteVBO(vbo);

  // A buffer that keeps no copy has nothing to hand out: one never marked
  // as skinned output, and a marked one before its first upload.
  VBO* unmarked = client.device->CreateVBO();
  unmarked->UpdateVertexData(Separate());
  VBO* empty = client.device->CreateVBO();
  empty->MarkAsSkinnedOutput();
  for (VBO* refused : {unmarked, empty})
  {
    EXPECT_FALSE(refused->MapVertexStream(mapped, 0));
    EXPECT_FALSE(refused->IsVertexStreamMapped());
    client.device->DeleteVBO(refused);
  }
}

// The worker rebuilds an upload's layout from a header that came through
// the stream: a channel whose bytes pass 32 bits (12 x 2^30 is 0 in 32-bit
// arithmetic) is refused, not received into an empty buffer.
TEST(ThreadedVBO, AnUploadHeaderWhoseChannelBytesPass32BitsIsRefusedByTheWorker)
{
  GfxCmdUpdateVertexData c;
  c.header.vertexCount = 1 << 30;
  c.header.layout[kShaderChannelVertex] = 1;
  std::vector<uint8_t> storage;
  VertexBufferData out;
  EXPECT_FALSE(c.PrepareReceive(storage, out));
  EXPECT_TRUE(storage.empty());
}

// The size is asked on the main thread while the worker updates the buffer;
// once the worker has caught up it is the real buffer's.
TEST(ThreadedVBO, TheSizeIsReadWhileTheWorkerUploadsAndEndsAsTheRealBuffers)
{
  TestWatchdog watchdog;
  VBOClient client(true);
  VBO* vbo = client.device->CreateVBO();
  for (int32_t i = 0; i < 200; ++i)
  {
    vbo->UpdateVertexData(i % 2 == 0 ? Interleaved() : Separate());
    EXPECT_GE(vbo->GetRuntimeMemorySize(), 0);
  }
  client.Calls();
  EXPECT_EQ(int32_t(sizeof(kInterleaved)), vbo->GetRuntimeMemorySize());
  client.device->DeleteVBO(vbo);
}

size_t CountStarting(const std::vector<std::string>& calls, const std::string& head)
{
  size_t n = 0;
  for (const std::string& call : calls)
    n += call.rfind(head, 0) == 0 ? 1 : 0;
  return n;
}

// A display list holds state, not resources: an upload made while a list
// records happens once, at once, however often the list is called; a
// combiner delete does too, and spoils the list (it may name the combiner),
// whose state still takes effect once with call-after.
TEST(ThreadedVBO, AnUploadOrACombinerDeleteMadeWhileAListRecordsHappensOnceAtOnce)
{
  TestWatchdog watchdog;
  const float red[4] = {1, 0, 0, 1};
  for (bool threaded : {false, true})
  {
    SCOPED_TRACE(threaded ? "threaded client" : "client without worker");
    VBOClient client(threaded);
    GfxDeviceClient& device = *client.device;
    VBO* vbo = device.CreateVBO();
    client.Calls();

    ASSERT_TRUE(device.BeginRecording(false));
    device.SetColor(red);
    vbo->UpdateVertexData(Interleaved());
    GfxDisplayList* list = nullptr;
    EXPECT_TRUE(device.EndRecording(&list));
    ASSERT_NE(nullptr, list);
    const std::vector<std::string> atOnce = client.Calls();
    EXPECT_EQ(1u, CountStarting(atOnce, "UpdateVertexData")) << testing::PrintToString(atOnce);
    EXPECT_EQ(0u, CountStarting(atOnce, "SetColor")) << testing::PrintToString(atOnce);
    list->Call();
    list->Call();
    list->Release();
    const std::vector<std::string> called = client.Calls();
    EXPECT_EQ(0u, CountStarting(called, "UpdateVertexData")) << testing::PrintToString(called);
    EXPECT_EQ(2u, CountStarting(called, "SetColor")) << testing::PrintToString(called);

    GlazeKit::TextureStage stage;
    TextureCombiners* combiners = device.CreateTextureCombiners(1, &stage, nullptr, false, false);
    ASSERT_NE(nullptr, combiners);
    client.Calls();
    ASSERT_TRUE(device.BeginRecording(true));
    device.SetColor(red);
    device.DeleteTextureCombiners(combiners);
    EXPECT_EQ(nullptr, combiners);
    EXPECT_FALSE(device.EndRecording(&list));
    EXPECT_EQ(nullptr, list);
    const std::vector<std::string> spoilt = client.Calls();
    EXPECT_EQ(1u, CountStarting(spoilt, "DeleteTextureCombiners")) << testing::PrintToString(spoilt);
    EXPECT_EQ(1u, CountStarting(spoilt, "SetColor")) << testing::PrintToString(spoilt);
    device.DeleteVBO(vbo);
  }
}

// A chunk no real device could hold is refused as the direct device refuses
// it, in every mode, and the next chunk goes through.
TEST(ThreadedVBO, AnImpossibleChunkIsRefusedAsOnTheDirectDeviceAndTheNextOneIsDrawn)
{
  TestWatchdog watchdog;
  struct Row
  {
    const char* name;
    uint32_t mask, vertices, indices;
  };
  const Row rows[] = {
    {"all channels, 2^32 - 1 vertices and indices", 0x3F, 0xFFFFFFFFu, 0xFFFFFFFFu},
    {"positions past the Direct3D 9 buffer limit", 1, 50000000u, 0},
  };
  for (ReferenceDeviceMode mode :
       {ReferenceDeviceMode::kDirect, ReferenceDeviceMode::kClient, ReferenceDeviceMode::kThreaded})
  {
    SCOPED_TRACE(int(mode));
    ReferenceDevice device(mode);
    ASSERT_TRUE(device.Made()) << device.Output();
    DynamicVBO& dynamic = GetGfxDevice().GetDynamicVBO();
    GetGfxDevice().BeginFrame();
    for (const Row& row : rows)
    {
      SCOPED_TRACE(row.name);
      void* vertices = reinterpret_cast<void*>(1);
      void* indices = reinterpret_cast<void*>(1);
      EXPECT_FALSE(dynamic.GetChunk(row.mask, row.vertices, row.indices, 0, &vertices, &indices));
      EXPECT_EQ(nullptr, vertices);
    }
    void* vertices = nullptr;
    void* indices = nullptr;
    ASSERT_TRUE(dynamic.GetChunk(1, 3, 3, 0, &vertices, &indices));
    std::memset(vertices, 0, 3 * 12);
    const uint16_t triangle[3] = {0, 1, 2};
    std::memcpy(indices, triangle, sizeof(triangle));
    dynamic.ReleaseChunk(3, 3);
    dynamic.DrawChunk(ChannelAssigns(), 1);
    GetGfxDevice().EndFrame();
    EXPECT_EQ(1u, CountStarting(device.Calls(), "DrawIndexedPrimitive")) << int(mode);
  }
}

TEST(ThreadedVBO, AChunkReleasedEmptySendsNothingAndItsDrawIsSkipped)
{
  TestWatchdog watchdog;
  VBOClient client(true);
  client.Calls();
  DynamicVBO& dynamic = client.device->GetDynamicVBO();
  // Without indices and with none of the indices it was taken with.
  for (bool withIndices : {false, true})
  {
    void* vertices = nullptr;
    void* indices = nullptr;
    ASSERT_TRUE(dynamic.GetChunk(5, 4, 6, 0, &vertices, withIndices ? &indices : nullptr));
    dynamic.ReleaseChunk(withIndices ? 4 : 0, 0);
    dynamic.DrawChunk(ChannelAssigns(), 2);
  }
  for (const std::string& call : client.Calls())
    EXPECT_EQ(std::string::npos, call.find("Chunk")) << call;
}

// The sky and the line and trail strips take their chunk with an index
// pointer but draw quads or a plain strip without indices: that chunk is
// drawn, as the devices draw it, not dropped as an empty indexed one.
TEST(ThreadedVBO, ANonIndexedChunkTakenWithAnIndexPointerIsDrawn)
{
  TestWatchdog watchdog;
  VBOClient client(true);
  client.Calls();
  DynamicVBO& dynamic = client.device->GetDynamicVBO();
  for (const int32_t mode : {int32_t(DynamicVBO::kDrawQuads), int32_t(DynamicVBO::kDrawTriangleStrip)})
  {
    SCOPED_TRACE(mode);
    void* vertices = nullptr;
    void* indices = nullptr;
    ASSERT_TRUE(dynamic.GetChunk(5, 4, 0, mode, &vertices, &indices));
    std::memset(vertices, 0, 4 * size_t(GetVertexStrideForChannelMask(5)));
    dynamic.ReleaseChunk(4, 0);
    dynamic.DrawChunk(ChannelAssigns(), 2);
    const std::vector<std::string> calls = client.Calls();
    ASSERT_LE(3u, calls.size()) << testing::PrintToString(calls);
    EXPECT_EQ("ReleaseChunk 4 0", calls[1]);
    EXPECT_EQ(0u, calls[2].rfind("DrawChunk 2", 0)) << calls[2];
  }
}

TEST(ThreadedVBO, AChunkReleasedWithMoreThanItWasTakenWithIsRefusedAndItsExactSizeIsSent)
{
  TestWatchdog watchdog;
  VBOClient client(true);
  client.Calls();
  DynamicVBO& dynamic = client.device->GetDynamicVBO();
  const uint32_t mask = 5;  // position and colour
  const size_t stride = size_t(GetVertexStrideForChannelMask(mask));
  // Each chunk is taken for 4 vertices and, when with indices, 6 indices.
  struct Row
  {
    const char* name;
    bool withIndices;
    uint32_t vertices;
    uint32_t indices;
  };
  const Row rows[] = {
    {"one vertex more", true, 5, 6},
    {"one index more", true, 4, 7},
    {"indices on a chunk taken without them", false, 4, 1},
  };
  const auto take = [&](bool withIndices) {
    void* vertices = nullptr;
    void* indices = nullptr;
    EXPECT_TRUE(dynamic.GetChunk(mask, 4, 6, 0, &vertices, withIndices ? &indices : nullptr));
    std::vector<uint8_t> written(4 * stride);
    for (size_t i = 0; i < written.size(); ++i)
      written[i] = uint8_t(i + 1);
    std::memcpy(vertices, written.data(), written.size());
    if (indices != nullptr)
      for (uint16_t i = 0; i < 6; ++i)
        static_cast<uint16_t*>(indices)[i] = uint16_t(3 - i % 4);
    return written;
  };
  RecordingDynamicVBO& real = gReal->GetRecordingDynamicVBO();
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    LogCapture log;
    take(row.withIndices);
    dynamic.ReleaseChunk(row.vertices, row.indices);
    dynamic.DrawChunk(ChannelAssigns(), 2);
    EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "more vertices or indices than it was taken with"));
    for (const std::string& call : client.Calls())
      EXPECT_EQ(std::string::npos, call.find("Chunk")) << call;

    // All of what was taken is the most that goes, and it all goes.
    const std::vector<uint8_t> written = take(row.withIndices);
    dynamic.ReleaseChunk(4, row.withIndices ? 6 : 0);
    dynamic.DrawChunk(ChannelAssigns(), 2);
    const std::vector<std::string> calls = client.Calls();
    ASSERT_LE(3u, calls.size()) << testing::PrintToString(calls);
    EXPECT_EQ(row.withIndices ? "ReleaseChunk 4 6" : "ReleaseChunk 4 0", calls[1]);
    EXPECT_EQ(0u, calls[2].rfind("DrawChunk 2", 0)) << calls[2];
    EXPECT_EQ(written, real.GetReleasedVertexBytes());
    const std::vector<uint16_t> indices = {3, 2, 1, 0, 3, 2};
    EXPECT_EQ(row.withIndices ? indices : std::vector<uint16_t>(), real.GetReleasedIndices());
    EXPECT_EQ(std::vector<std::string>{}, log.Take());
  }
}

TEST(ThreadedVBO, ADeviceLossDropsAnInFlightUnmapAndTheNextUploadRecreatesTheBuffer)
{
  TestWatchdog watchdog;
  ReferenceDevice device(ReferenceDeviceMode::kThreaded);
  ASSERT_TRUE(device.Made()) << device.Output();
  GfxDevice& client = GetGfxDevice();
  VBO* vbo = client.CreateVBO();
  vbo->SetVertexStreamMode(1);
  vbo->MarkAsSkinnedOutput();
  vbo->UpdateVertexData(Interleaved());
  device.Calls();

  ASSERT_TRUE(SetD3D9FaultScript("lose Present 1\n", nullptr));
  client.BeginFrame();
  client.EndFrame();
  client.PresentFrame();
  client.BeginFrame();
  VertexBufferData mapped;
  ASSERT_TRUE(vbo->MapVertexStream(mapped, 0));
  vbo->UnmapVertexStream(0);
  device.Calls();
  EXPECT_FALSE(client.IsValidState());

  testing::internal::CaptureStdout();
  EXPECT_TRUE(client.HandleInvalidState());
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(vbo->IsVertexBufferLost());
  vbo->UpdateVertexData(Interleaved());
  EXPECT_FALSE(vbo->IsVertexBufferLost());
  const std::vector<std::string> calls = device.Calls();
  size_t creates = 0;
  for (const std::string& call : calls)
    creates += call.rfind("CreateVertexBuffer", 0) == 0 ? 1 : 0;
  EXPECT_EQ(1u, creates) << testing::PrintToString(calls);
  client.EndFrame();
  client.DeleteVBO(vbo);
}
}
