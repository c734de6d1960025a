// The threaded device's command stream and worker: commands written with the
// shared encoders into a real ring replay on the worker thread to the same
// device calls as direct calls, through rings small enough to force every
// wrap; the stored layout of a few commands is pinned byte for byte.
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/threaded/GfxCommands.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Runtime/GfxDevice/threaded/ThreadedDisplayList.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/TestWatchdog.h"

namespace
{
// Records what the recording device leaves out: resolved program values and
// a screenshot that succeeds.
class StreamTestDevice : public RecordingGfxDevice
{
public:
  // The device call hands over bare pointers without sizes, so Hex prints this fixed number of
  // bytes from a block that is not null.
  static constexpr int32_t kShownValueBytes = 12;

  void SetGpuProgramsResolved(GlazeKit::SubProgram*, GlazeKit::SubProgram*, const uint8_t* vertexValues,
                              const uint8_t* fragmentValues) override
  {
    Note("SetGpuProgramsResolved " + Hex(vertexValues) + " " + Hex(fragmentValues));
  }
  // Logs through the base class, whose result is dropped, then fills the whole image at four bytes
  // a pixel and reports success. A 2 by 2 capture gives 16 bytes of 0x5A, so byte 15 is the last
  // one written.
  bool CaptureScreenshot(int32_t left, int32_t bottom, int32_t width, int32_t height, uint8_t* rgba32) override
  {
    RecordingGfxDevice::CaptureScreenshot(left, bottom, width, height, rgba32);
    std::memset(rgba32, 0x5A, size_t(width) * size_t(height) * 4);
    return true;
  }

private:
  static std::string Hex(const uint8_t* values)
  {
    // A missing block has its own word in the log, so a size of 0 that replayed as a pointer to
    // other bytes would show as a difference.
    if (values == nullptr)
      return "null";
    std::ostringstream out;
    out << std::hex;
    // The cast to int prints each byte as a number instead of a character; kFragmentValues comes
    // out as "1.2.3.4.5.6.7.8.9.a.b.c.".
    for (int32_t i = 0; i < kShownValueBytes; ++i)
      out << int(values[i]) << ".";
    return out.str();
  }
};

StreamTestDevice* gCreated = nullptr;
// Makes TestFactory return null. The flag is shared by the tests in this file, so a test that sets
// it must clear it again.
bool gRefuseDevice = false;

GfxDevice* TestFactory(int32_t, bool)
{
  if (gRefuseDevice)
    return nullptr;
  gCreated = BRIMO_NEW(StreamTestDevice, kMemRenderer);
  return gCreated;
}

// A worker on its own thread over a ring of the given size.
class ThreadedWorker
{
public:
  // The factory has to be in place before CreateRealDevice asks for a device, and the ring is
  // created before the worker gets its address. A refusing factory leaves device null, which the
  // caller has to check.
  explicit ThreadedWorker(size_t ringSize)
  {
    SetGfxDeviceFactoryForTests(&TestFactory);
    ring.Create(ThreadedStreamBuffer::kModeThreaded, ringSize);
    worker = std::make_unique<GfxDeviceWorker>(GfxDeviceWorker::kReplayCapacity, &ring);
    device = static_cast<StreamTestDevice*>(worker->CreateRealDevice(kGfxRendererNull, true, kGfxCreateThreaded));
  }
  // Quit talks to the worker through the stream, so it runs only while there is a device and the
  // stream is still being replayed. After an explicit Quit both pointers are null and this branch
  // is skipped.
  ~ThreadedWorker()
  {
    if (worker != nullptr && device != nullptr && !worker->IsStreamCorrupt())
      Quit();
    worker.reset();
    SetGfxDeviceFactoryForTests(nullptr);
  }

  // Publishes, then waits for the reply of a W command written before.
  void PublishAndWait()
  {
    // Publishing comes first because the worker cannot answer a command it has not been shown;
    // waiting on unpublished work would hang.
    ring.WriteSubmitData();
    worker->WaitForSignal();
  }
  // Everything written so far has run once this returns.
  void Sync()
  {
    // FinishRendering serves as the W command here and leaves a line of its own in the device's
    // log. Callers that compare logs have to account for one such line per Sync.
    WriteGfxCommand(ring, kGfxCmd_FinishRendering);
    PublishAndWait();
  }
  // The device's calls; then the worker leaves its loop, destroying the device.
  std::vector<std::string> Quit()
  {
    // The sync leaves the worker with nothing to run, so the log can be read from this thread. It
    // must be taken before the quit command, after which the device no longer exists.
    Sync();
    std::vector<std::string> calls = device->TakeCalls();
    calls.pop_back();  // the synchronising FinishRendering
    WriteGfxCommand(ring, kGfxCmd_Quit);
    PublishAndWait();
    EXPECT_TRUE(worker->IsQuitting());
    EXPECT_EQ(nullptr, worker->GetRealDevice());
    worker.reset();
    // The device went with the worker's loop, so the pointer would dangle; null also keeps the
    // destructor from quitting a second time.
    device = nullptr;
    return calls;
  }

  // Declared before the worker so that it is destroyed after it: the worker holds a pointer to
  // this ring.
  ThreadedStreamBuffer ring;
  std::unique_ptr<GfxDeviceWorker> worker;
  // Borrowed from the worker, not owned. Null when the factory refused and again after Quit.
  StreamTestDevice* device = nullptr;
};

// One payload shape: the same work as direct calls and as commands.
struct Row
{
  const char* name;
  std::function<void(GfxDevice&)> direct;
  // May leave its last commands unpublished, because the test syncs right after it.
  std::function<void(ThreadedWorker&)> encode;
  // Runs on both devices once their work is done, for results the call log does not show. Null
  // where comparing the logs is enough.
  std::function<void(StreamTestDevice&)> check;
};

const float kColor[4] = {0.25f, 0.5f, 0.75f, 1.0f};

Row StateRow()
{
  // Static because the lambdas use it without capturing it, and they run after this function has
  // returned.
  static GfxBlendState blend;
  blend.srcBlend = kBlendSrcAlpha;
  blend.dstBlend = kBlendOneMinusSrcAlpha;
  return Row{"state commands and a state record",
             [](GfxDevice& d) {
               d.Clear(kGfxClearAll, kColor, 0.5f, 3);
               d.SetColor(kColor);
               d.SetViewport(1, 2, 300, 400);
               d.SetTexture(2, TextureID(9), kTexDim2D);
               d.SetFFLighting(true, false, 3);
               d.SetNormalizationBackface(2, true);
               d.SetBlendState(d.CreateBlendState(blend), 0.5f);
             },
             [](ThreadedWorker& w) {
               GfxCmdClear clear{int32_t(kGfxClearAll), {kColor[0], kColor[1], kColor[2], kColor[3]}, 0.5f, 3};
               WriteGfxCommand(w.ring, kGfxCmd_Clear, clear);
               GfxCmdBlock<Vector4f> color{Vector4f(kColor[0], kColor[1], kColor[2], kColor[3])};
               WriteGfxCommand(w.ring, kGfxCmd_SetColor, color);
               GfxCmdBlock<GfxRect> viewport{GfxRect{1, 2, 300, 400}};
               WriteGfxCommand(w.ring, kGfxCmd_SetViewport, viewport);
               GfxCmdSetTexture texture{2, TextureID(9), kTexDim2D};
               WriteGfxCommand(w.ring, kGfxCmd_SetTexture, texture);
               // The values 1, 0 and 3 are the true, false and 3 of the direct call. The empty
               // braces zero the member between them, which that call has no argument for.
               GfxCmdSetFFLighting lighting{1, 0, {}, 3};
               WriteGfxCommand(w.ring, kGfxCmd_SetFFLighting, lighting);
               GfxCmdSetNormalizationBackface normalization{2, 1};
               WriteGfxCommand(w.ring, kGfxCmd_SetNormalizationBackface, normalization);
               // The stream carries only the record's address and the worker reads it after this
               // lambda has returned, so the record cannot live on the stack.
               static ClientDeviceBlendState record;
               record.sourceState = blend;
               GfxCmdBlock<ClientDeviceBlendState*> create{&record};
               WriteGfxCommand(w.ring, kGfxCmd_CreateBlendState, create);
               // Naming the same record as the create command does the job of passing on
               // CreateBlendState's return value in the direct call, so the create command has to
               // be written first.
               GfxCmdRecordAnd<ClientDeviceBlendState, float> set{&record, 0.5f};
               WriteGfxCommand(w.ring, kGfxCmd_SetBlendState, set);
             },
             [](StreamTestDevice& d) { EXPECT_NE(nullptr, d.GetBlendState()); }};
}

Row ResultSlotRow()
{
  return Row{"a W command with a result slot",
             [](GfxDevice& d) {
               uint8_t pixels[2 * 2 * 4];
               d.CaptureScreenshot(0, 0, 2, 2, pixels);
             },
             [](ThreadedWorker& w) {
               uint8_t pixels[2 * 2 * 4] = {};
               bool result = false;
               // The command carries the addresses of two locals that the worker writes to. The
               // wait below must therefore come before either is read and before this scope ends.
               GfxCmdCaptureScreenshot capture{0, 0, 2, 2, pixels, &result};
               WriteGfxCommand(w.ring, kGfxCmd_CaptureScreenshot, capture);
               w.PublishAndWait();
               EXPECT_TRUE(result);
               EXPECT_EQ(0x5A, pixels[15]);
             },
             nullptr};
}

// Writes the command, then its bytes, then publishes. The block belongs directly behind its
// command, so nothing else may be written to the ring between WriteGfxCommand and TransferData.
void EncodeUpload(ThreadedWorker& w, TextureID texture, const std::vector<uint8_t>& bytes)
{
  GfxCmdUpload<GfxUpload2DArgs> upload;
  upload.args = GfxUpload2DArgs{texture, kTexDim2D, int32_t(bytes.size()), 4, 4, 4, 1, 0, 0, 0, 0};
  // An empty vector becomes a null source with size 0, the same arguments the direct side passes
  // for the empty upload.
  upload.data.source = bytes.empty() ? nullptr : bytes.data();
  upload.data.size = uint32_t(bytes.size());
  WriteGfxCommand(w.ring, kGfxCmd_UploadTexture2D, upload);
  GfxCommandWriter writer(w.ring);
  upload.TransferData(writer);
  w.ring.WriteSubmitData();
}

const std::vector<uint8_t>& LargeTexture()
{
  // Larger than the live ring: the block must pass in chunks.
  static const std::vector<uint8_t> bytes = [] {
    // The 3 bytes over 16 MiB make the size no multiple of 4, so the end of the block needs
    // padding as well as chunking.
    std::vector<uint8_t> b(16 * 1024 * 1024 + 3);
    // The first term alone repeats every 256 bytes; the second adds one for each 4096 bytes. Byte
    // 0 is 0 and byte 4096 is 1, so a chunk replayed one page off does not compare equal.
    for (size_t i = 0; i < b.size(); ++i)
      b[i] = uint8_t(i * 131 + (i >> 12));
    return b;
  }();
  return bytes;
}

Row LargeUploadRow()
{
  return Row{"a streamed block larger than the ring",
             [](GfxDevice& d) {
               const std::vector<uint8_t>& bytes = LargeTexture();
               d.UploadTexture2D(TextureID(7), kTexDim2D, bytes.data(), int32_t(bytes.size()), 4, 4, 4, 1, 0, 0, 0,
                                 0);
             },
             [](ThreadedWorker& w) { EncodeUpload(w, TextureID(7), LargeTexture()); },
             [](StreamTestDevice& d) { EXPECT_TRUE(d.GetUploadedBytes(TextureID(7)) == LargeTexture()); }};
}

Row EmptyUploadRow()
{
  // The colour behind the empty block is the real probe: a reader that took a byte too many or too
  // few would look for the next id in the wrong place.
  return Row{"a size-0 block, then the next command",
             [](GfxDevice& d) {
               d.UploadTexture2D(TextureID(8), kTexDim2D, nullptr, 0, 4, 4, 4, 1, 0, 0, 0, 0);
               d.SetColor(kColor);
             },
             [](ThreadedWorker& w) {
               EncodeUpload(w, TextureID(8), {});
               GfxCmdBlock<Vector4f> color{Vector4f(kColor[0], kColor[1], kColor[2], kColor[3])};
               WriteGfxCommand(w.ring, kGfxCmd_SetColor, color);
             },
             nullptr};
}

const uint8_t kFragmentValues[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

Row ProgramValuesRow()
{
  return Row{"program values of 0 and 12 bytes, then the next command",
             [](GfxDevice& d) {
               d.SetGpuProgramsResolved(nullptr, nullptr, nullptr, kFragmentValues);
               d.SetColor(kColor);
             },
             [](ThreadedWorker& w) {
               // The vertex size stays at its default of 0, and the worker must then hand the
               // device a null pointer, as the direct call does. The expected line is "null"
               // followed by the twelve fragment bytes.
               GfxCmdSetGpuProgramsResolved programs;
               programs.header.fragmentSize = 12;
               programs.fragmentValues = kFragmentValues;
               WriteGfxCommand(w.ring, kGfxCmd_SetGpuProgramsResolved, programs);
               GfxCmdBlock<Vector4f> color{Vector4f(kColor[0], kColor[1], kColor[2], kColor[3])};
               WriteGfxCommand(w.ring, kGfxCmd_SetColor, color);
             },
             nullptr};
}

// Position and range depend on i, so a lost, repeated or reordered light changes the log. Both
// sides build their lights here and cannot drift apart.
GfxVertexLight MakeLight(int32_t i)
{
  GfxVertexLight light;
  light.position = Vector4f(float(i), 1, 2, 1);
  light.spotDirection = Vector4f(0, 0, 1, 0);
  light.color = Vector4f(1, 0.5f, 0.25f, 1);
  light.range = float(i);
  return light;
}

Row RingEndRow()
{
  // Matrices and lights of several sizes, more of them than a small ring
  // holds, so some land across its end and move to the start.
  return Row{"commands crossing the ring's end",
             [](GfxDevice& d) {
               // A matrix command alone takes a 4-byte id and 64 bytes of floats, so 300 of them
               // are 20400 bytes, nearly five times a 4096-byte ring before lights and programs
               // are counted.
               for (int32_t i = 0; i < 300; ++i)
               {
                 Matrix4x4f m;
                 m.SetIdentity();
                 m.m_Data[12] = float(i);
                 d.SetWorldMatrix(m.m_Data);
                 d.SetLight(i % 8, MakeLight(i));
                 d.SetGpuProgramsResolved(nullptr, nullptr, nullptr, kFragmentValues);
               }
             },
             [](ThreadedWorker& w) {
               for (int32_t i = 0; i < 300; ++i)
               {
                 GfxCmdBlock<GfxMatrixBlock> world;
                 Matrix4x4f m;
                 m.SetIdentity();
                 m.m_Data[12] = float(i);
                 std::memcpy(world.value.m, m.m_Data, sizeof(world.value.m));
                 WriteGfxCommand(w.ring, kGfxCmd_SetWorldMatrix, world);
                 GfxCmdSetLight light;
                 light.light = i % 8;
                 light.data = MakeLight(i);
                 WriteGfxCommand(w.ring, kGfxCmd_SetLight, light);
                 GfxCmdSetGpuProgramsResolved programs;
                 // Cycles through 12, 11 and 10 bytes. Two of the three end off a 4-byte step, so
                 // the id that follows has to be rounded up to the next one.
                 programs.header.fragmentSize = 12 - i % 3;
                 programs.fragmentValues = kFragmentValues;
                 WriteGfxCommand(w.ring, kGfxCmd_SetGpuProgramsResolved, programs);
                 // Publishing in batches lets the worker free space while later commands are still
                 // being written. The last batch goes out at i = 287; the remaining 12 rounds are
                 // published by the test's Sync.
                 if (i % 16 == 15)
                   w.ring.WriteSubmitData();
               }
             },
             nullptr};
}

// Four vertices of position and colour, interleaved with a 16-byte stride.
struct ColoredVertex
{
  float position[3];
  uint8_t color[4];
};
const ColoredVertex kVertices[4] = {
  {{0, 0, 0}, {255, 0, 0, 255}}, {{1, 0, 0}, {0, 255, 0, 255}}, {{1, 1, 0}, {0, 0, 255, 255}}, {{0, 1, 0}, {9, 9, 9, 9}}};
// Two triangles sharing the edge from vertex 0 to vertex 2.
const uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};

// Both channels point into the first vertex, position at byte 0 and colour at byte 12, and the
// stride of 16 leads to the next one. The pointers refer to constant data, so the returned value
// stays usable.
VertexBufferData InterleavedVertices()
{
  VertexBufferData data;
  data.channel[kShaderChannelVertex] = const_cast<float*>(kVertices[0].position);
  data.channel[kShaderChannelColor] = const_cast<uint8_t*>(kVertices[0].color);
  data.channelFormat[kShaderChannelColor] = kChannelFormatColor;
  data.stride = sizeof(ColoredVertex);
  data.vertexCount = 4;
  return data;
}

Row BufferRow()
{
  return Row{"a vertex buffer through its holder, and a dynamic chunk",
             [](GfxDevice& d) {
               VBO* vbo = d.CreateVBO();
               vbo->UpdateVertexData(InterleavedVertices());
               vbo->UpdateIndexData(IndexBufferData{kIndices, 6, 2});
               vbo->DrawVBO(ChannelAssigns(), 0, 6, 0, 2, 0, 4, 5, 0);
               d.FinishRendering();  // the encoded side syncs here to look at the buffer
               d.DeleteVBO(vbo);
               void* vertices = nullptr;
               void* indices = nullptr;
               // Asks for room for 4 vertices and 6 indices. The memory is filled between this
               // call and ReleaseChunk, which names the same counts.
               d.GetDynamicVBO().GetChunk(5, 4, 6, 0, &vertices, &indices);
               std::memcpy(vertices, kVertices, sizeof(kVertices));
               std::memcpy(indices, kIndices, sizeof(kIndices));
               d.GetDynamicVBO().ReleaseChunk(4, 6);
               d.GetDynamicVBO().DrawChunk(ChannelAssigns(), 2);
             },
             [](ThreadedWorker& w) {
               // The holder links the commands: the client knows the buffer only by this address,
               // and the worker stores the device's own buffer in internalVBO when it replays the
               // create command.
               ClientDeviceVBO* holder = new ClientDeviceVBO;
               GfxCmdBlock<ClientDeviceVBO*> create{holder};
               WriteGfxCommand(w.ring, kGfxCmd_CreateVBO, create);
               GfxCmdUpdateVertexData vertices;
               vertices.holder = holder;
               vertices.SetFrom(InterleavedVertices());
               WriteGfxCommand(w.ring, kGfxCmd_VBO_UpdateVertexData, vertices);
               GfxCommandWriter writer(w.ring);
               // The vertex bytes must follow their command at once, before the index command is
               // written.
               vertices.TransferData(writer);
               GfxCmdUpdateIndexData indices;
               indices.holder = holder;
               indices.count = 6;
               indices.elementSize = 2;
               indices.data = GfxStreamedBlock{kIndices, nullptr, sizeof(kIndices)};
               WriteGfxCommand(w.ring, kGfxCmd_VBO_UpdateIndexData, indices);
               indices.TransferData(writer);
               GfxCmdDrawVBO draw;
               draw.holder = holder;
               draw.args = GfxDrawArgs{{0, 6, 0, 2, 0, 4, 5, 0}};
               WriteGfxCommand(w.ring, kGfxCmd_VBO_Draw, draw);
               // internalVBO is filled on the worker thread, so it may be read only after this
               // wait. The sync also logs the FinishRendering that the direct side calls at the
               // same point.
               w.Sync();
               // The worker's buffer holds the bytes the client sent.
               const auto* real = static_cast<const RecordingVBO*>(holder->internalVBO);
               ASSERT_NE(nullptr, real);
               EXPECT_EQ(0, std::memcmp(real->GetVertexBytes().data(), kVertices, sizeof(kVertices)));
               EXPECT_EQ(std::vector<uint16_t>(kIndices, kIndices + 6), real->GetIndices());
               // The delete command takes the same payload as the create command, the holder's
               // address, so the block is reused.
               WriteGfxCommand(w.ring, kGfxCmd_DeleteVBO, create);

               // One command and its two blocks cover what the direct side does with GetChunk, two
               // copies and ReleaseChunk.
               GfxCmdReleaseChunk chunk{5, sizeof(ColoredVertex), 4, 6, 0};
               WriteGfxCommand(w.ring, kGfxCmd_DynamicVBO_ReleaseChunk, chunk);
               // The blocks give no sizes of their own, yet the check expects all 64 vertex bytes
               // to arrive, so the lengths have to come from chunk: 4 vertices of 16 bytes each.
               GfxStreamedBlock vertexBlock{kVertices, nullptr, 0};
               GfxStreamedBlock indexBlock{kIndices, nullptr, 0};
               chunk.TransferData(writer, vertexBlock, indexBlock);
               GfxCmdDrawChunk drawChunk{ChannelAssigns(), 2};
               WriteGfxCommand(w.ring, kGfxCmd_DynamicVBO_DrawChunk, drawChunk);
             },
             [](StreamTestDevice& d) {
               EXPECT_EQ(0, std::memcmp(d.GetRecordingDynamicVBO().GetReleasedVertexBytes().data(), kVertices,
                                        sizeof(kVertices)));
             }};
}

// The parameter is the ring size in bytes.
class WorkerReplay : public ::testing::TestWithParam<size_t>
{
};

TEST_P(WorkerReplay, EveryPayloadShapeReplaysToTheSameCallsAsDirectCalls)
{
  TestWatchdog watchdog;
  const Row rows[] = {StateRow(),        ResultSlotRow(), LargeUploadRow(), EmptyUploadRow(),
                      ProgramValuesRow(), RingEndRow(),    BufferRow()};
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    StreamTestDevice direct;
    row.direct(direct);
    // Matches the line that the Sync after encoding leaves in the other log. The one inside Quit
    // is removed there.
    direct.FinishRendering();
    if (row.check)
      row.check(direct);

    // Each row gets a new ring and worker, so a row that goes wrong leaves no position or state
    // behind for the next.
    ThreadedWorker threaded(GetParam());
    ASSERT_NE(nullptr, threaded.device);
    row.encode(threaded);
    threaded.Sync();
    // Has to run before Quit, which destroys the device being examined.
    if (row.check)
      row.check(*threaded.device);
    std::vector<std::string> expected = direct.TakeCalls();
    std::vector<std::string> replayed = threaded.Quit();
    if (std::string(row.name) == "commands crossing the ring's end")
    {
      // The programs row sends 12, 11 or 10 bytes; the device shows 12 of
      // what it was handed, so compare every line but those.
      std::erase_if(expected, [](const std::string& s) { return s.rfind("SetGpuProgramsResolved", 0) == 0; });
      // Searching backwards from position 0 can match only at the start of the string, so this is
      // a prefix test.
      std::erase_if(replayed, [](const std::string& s) { return s.rfind("SetGpuProgramsResolved", 0) == 0; });
    }
    EXPECT_EQ(expected, replayed);
  }
}

// At 4096 bytes the large upload alone has to pass through the ring more than 4096 times over.
INSTANTIATE_TEST_SUITE_P(Rings, WorkerReplay, ::testing::Values(4096, 65536, kGfxLiveRingSize));

// The stored layout: ids at 4-byte steps, blocks whole, program values
// unaligned and exactly their size, streamed chunks padded and marked.
TEST(GfxCommandLayout, CommandsLieWhereTheLayoutRulesPutThem)
{
  struct Case
  {
    const char* name;
    std::function<void(ThreadedStreamBuffer&)> write;
    // Where the id of whatever is written next must start, counted in bytes from the beginning of
    // the stream.
    size_t nextIdOffset;
  };
  const size_t header = sizeof(GfxCmdSetGpuProgramsResolved::Header);
  const uint8_t data[5] = {9, 8, 7, 6, 5};
  const Case cases[] = {
    {"clear: id and one 28-byte block",
     [](ThreadedStreamBuffer& s) {
       GfxCmdClear clear;
       WriteGfxCommand(s, kGfxCmd_Clear, clear);
     },
     32},
    {"program values of 0 and 12 bytes",
     [](ThreadedStreamBuffer& s) {
       GfxCmdSetGpuProgramsResolved p;
       p.header.fragmentSize = 12;
       p.fragmentValues = kFragmentValues;
       WriteGfxCommand(s, kGfxCmd_SetGpuProgramsResolved, p);
     },
     4 + header + 12},
    {"program values of 3 and 2 bytes: the next id rounds up",
     [](ThreadedStreamBuffer& s) {
       GfxCmdSetGpuProgramsResolved p;
       // The two blocks are packed without a gap, 3 + 2 = 5 bytes, and only the next id is
       // aligned, which brings the 5 up to 8.
       p.header.vertexSize = 3;
       p.header.fragmentSize = 2;
       p.vertexValues = kFragmentValues;
       p.fragmentValues = kFragmentValues + 3;
       WriteGfxCommand(s, kGfxCmd_SetGpuProgramsResolved, p);
     },
     4 + header + 8},
    {"a 5-byte streamed block: size word, padded chunk, marker",
     [&data](ThreadedStreamBuffer& s) {
       // Behind the arguments come 4 bytes of size, 5 bytes of data padded to 8, and a 4-byte
       // marker, 16 in all.
       GfxCmdUpload<GfxUpload2DArgs> upload;
       upload.args.dataSize = 5;
       upload.data = GfxStreamedBlock{data, nullptr, 5};
       WriteGfxCommand(s, kGfxCmd_UploadTexture2D, upload);
       GfxCommandWriter writer(s);
       upload.TransferData(writer);
     },
     4 + sizeof(GfxUpload2DArgs) + 4 + 8 + 4},
    {"render targets: id and the targets block (five pointer-sized handles, count, face)",
     [](ThreadedStreamBuffer& s) { WriteGfxCommand(s, kGfxCmd_SetRenderTargets, GfxCmdBlock<GfxCmdSetRenderTargets>{}); },
     4 + 5 * sizeof(void*) + 8},
    {"render targets with flags: the same block, then the flags word",
     [](ThreadedStreamBuffer& s) { WriteGfxCommand(s, kGfxCmd_SetRenderTargetsWithFlags, GfxCmdSetRenderTargetsWithFlags{}); },
     4 + 5 * sizeof(void*) + 8 + 4},
    {"a size-0 streamed block is the size word alone",
     [](ThreadedStreamBuffer& s) {
       GfxCmdUpload<GfxUpload2DArgs> upload;
       WriteGfxCommand(s, kGfxCmd_UploadTexture2D, upload);
       GfxCommandWriter writer(s);
       upload.TransferData(writer);
     },
     4 + sizeof(GfxUpload2DArgs) + 4},
  };
  // Ties the sizes to the fields: a clear is 4 bytes of flags, 16 of colour, 4 of depth and 4 of
  // stencil. A changed struct fails here at compile time instead of as a puzzling offset.
  static_assert(sizeof(GfxCmdClear) == 28);
  static_assert(sizeof(GfxUpload2DArgs) == 44);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ThreadedStreamBuffer stream;
    // A growable stream keeps its bytes in one buffer from offset 0 with no worker reading them,
    // so the layout can be examined directly.
    stream.Create(ThreadedStreamBuffer::kModeGrowable, 0);
    c.write(stream);
    // This command is an id without a payload, which makes it a probe: it must sit at nextIdOffset
    // and add exactly 4 bytes. After a clear the stream is 36 bytes long.
    WriteGfxCommand(stream, kGfxCmd_DisableFog);
    ASSERT_EQ(c.nextIdOffset + 4, stream.GetAllocatedSize());
    uint32_t next = 0;
    std::memcpy(&next, stream.GetBuffer() + c.nextIdOffset, 4);
    EXPECT_EQ(uint32_t(kGfxCmd_DisableFog), next);
  }
  // The chunk's bytes and the marker of the 5-byte block, by hand.
  ThreadedStreamBuffer stream;
  stream.Create(ThreadedStreamBuffer::kModeGrowable, 0);
  // Picks the 5-byte case by its position in the array, as cases[1] is picked further down, so
  // inserting or moving a case means changing these indices.
  cases[3].write(stream);
  const char* bytes = stream.GetBuffer() + 4 + sizeof(GfxUpload2DArgs);
  uint32_t word = 0;
  std::memcpy(&word, bytes, 4);
  EXPECT_EQ(5u, word);
  EXPECT_EQ(0, std::memcmp(bytes + 4, data, 5));
  // The marker starts at 12: 4 bytes of size word plus the 8 that the padded chunk takes.
  std::memcpy(&word, bytes + 12, 4);
  EXPECT_EQ(1234u, word);
  // Program values: the 12 bytes sit right after the 4 + header bytes.
  ThreadedStreamBuffer programs;
  programs.Create(ThreadedStreamBuffer::kModeGrowable, 0);
  cases[1].write(programs);
  EXPECT_EQ(0, std::memcmp(programs.GetBuffer() + 4 + header, kFragmentValues, 12));
}

TEST(GfxDeviceWorker, ANullDeviceFromTheFactoryMakesCreationReturnNull)
{
  TestWatchdog watchdog;
  gRefuseDevice = true;
  {
    ThreadedWorker threaded(4096);
    EXPECT_EQ(nullptr, threaded.device);
  }
  {
    // The ThreadedWorker above cleared the factory when its scope ended, so it is installed again
    // for the worker without a ring.
    SetGfxDeviceFactoryForTests(&TestFactory);
    GfxDeviceWorker unthreaded(GfxDeviceWorker::kReplayCapacity, nullptr);
    EXPECT_EQ(nullptr, unthreaded.CreateRealDevice(kGfxRendererNull, false, 0));
    SetGfxDeviceFactoryForTests(nullptr);
  }
  gRefuseDevice = false;
}

TEST(GfxDeviceWorker, FramesFencesAndQuit)
{
  TestWatchdog watchdog;
  ThreadedWorker threaded(4096);
  ASSERT_NE(nullptr, threaded.device);
  // The one frame the client may run ahead.
  ASSERT_TRUE(threaded.worker->TryWaitForFrame());

  WriteGfxCommand(threaded.ring, kGfxCmd_BeginFrame);
  // The value tells whether this end of frame releases a frame to the client: 0 does not, 1 does.
  GfxCmdBlock<int32_t> explicitEnd{0};
  WriteGfxCommand(threaded.ring, kGfxCmd_EndFrame, explicitEnd);
  WriteGfxCommand(threaded.ring, kGfxCmd_InsertCPUFence);
  // Without the sync the next expectation could pass merely because the worker had not reached the
  // end of frame yet.
  threaded.Sync();
  EXPECT_FALSE(threaded.worker->TryWaitForFrame()) << "an explicit end of frame releases no frame";
  EXPECT_EQ(1, threaded.worker->GetPassedFenceCount());
  threaded.worker->WaitForFence(1);

  WriteGfxCommand(threaded.ring, kGfxCmd_BeginFrame);
  GfxCmdBlock<int32_t> releasingEnd{1};
  WriteGfxCommand(threaded.ring, kGfxCmd_EndFrame, releasingEnd);
  // Publishing is enough here, since WaitForFrame itself blocks until the worker has replayed the
  // releasing end of frame.
  threaded.ring.WriteSubmitData();
  threaded.worker->WaitForFrame();

  // The quit command ends the thread: the worker's destructor joins it.
  const std::vector<std::string> calls = threaded.Quit();
  // The FinishRendering in the middle comes from the Sync between the frames. The fence adds no
  // line, as it is no device call.
  const std::vector<std::string> expected = {"BeginFrame", "EndFrame", "FinishRendering", "BeginFrame", "EndFrame"};
  EXPECT_EQ(expected, calls);
}

TEST(GfxDeviceWorker, AnUnknownIdLogsOnceStopsTheWorkerAndReleasesAWaitingCall)
{
  TestWatchdog watchdog;
  LogCapture log;
  ThreadedWorker threaded(4096);
  ASSERT_NE(nullptr, threaded.device);
  GfxCmdBlock<Vector4f> color{Vector4f(kColor[0], kColor[1], kColor[2], kColor[3])};
  WriteGfxCommand(threaded.ring, kGfxCmd_SetColor, color);
  // A bare id that no command has, written without a payload.
  threaded.ring.WriteValueType<uint32_t>(10002);
  WriteGfxCommand(threaded.ring, kGfxCmd_SetColor, color);
  // A waiting command after the corruption returns instead of hanging.
  threaded.Sync();
  // No command was written for this second wait, so it can return only because a stopped worker
  // holds no caller back.
  threaded.worker->WaitForSignal();
  threaded.worker->WaitForFrame();
  EXPECT_TRUE(threaded.worker->IsStreamCorrupt());
  const std::vector<std::string> messages = log.Take();
  EXPECT_EQ(1u, CountMessagesContaining(messages, "Gfx command not handled:10002"));
  threaded.worker.reset();
}

// A list whose bytes are the given commands, then the end of the list.
ThreadedDisplayList* MakeList(GfxDeviceWorker* worker, const std::function<void(ThreadedStreamBuffer&)>& body)
{
  ThreadedStreamBuffer bytes;
  bytes.Create(ThreadedStreamBuffer::kModeGrowable, 0);
  body(bytes);
  WriteGfxCommand(bytes, kGfxCmd_DisplayListEnd);
  return new ThreadedDisplayList(bytes.GetBuffer(), bytes.GetAllocatedSize(), worker);
}

void WriteCall(ThreadedStreamBuffer& stream, ThreadedDisplayList* list)
{
  // The address in the stream counts as a reference of its own, which replaying the call gives
  // back. Each written call is therefore good for one replay.
  list->AddRef();
  GfxCmdBlock<ThreadedDisplayList*> call{list};
  WriteGfxCommand(stream, kGfxCmd_DisplayList, call);
}

TEST(GfxDeviceWorker, AListCalledFromTheLiveStreamTakesItsPatchesAndReturnsAfterThem)
{
  TestWatchdog watchdog;
  ThreadedWorker threaded(4096);
  ASSERT_NE(nullptr, threaded.device);
  ThreadedDisplayList* list = MakeList(nullptr, [](ThreadedStreamBuffer& s) {
    GfxCmdBlock<Vector4f> color{Vector4f(0, 0, 0, 0)};
    WriteGfxCommand(s, kGfxCmd_SetColor, color);
  });
  // Offset 4 skips the id and 16 bytes cover the four floats, so the patch replaces the whole
  // colour.
  ASSERT_TRUE(list->AddPatch(4, 16));

  WriteCall(threaded.ring, list);
  // Patch bytes are read from the calling stream right behind the call. The DisableLights after
  // them shows that reading resumes at the correct place.
  threaded.ring.WriteValueType(Vector4f(0.5f, 0.25f, 1.0f, 1.0f));
  GfxCmdBlock<int32_t> lights{3};
  WriteGfxCommand(threaded.ring, kGfxCmd_DisableLights, lights);
  threaded.Sync();
  EXPECT_EQ(0, threaded.worker->GetReplayDepth());
  // Only the creating reference is left; the one WriteCall added went with the replay.
  EXPECT_EQ(1, list->GetRefCount());
  list->Release();

  const std::vector<std::string> calls = threaded.Quit();
  // The third line is the FinishRendering of the Sync above.
  ASSERT_EQ(3u, calls.size());
  EXPECT_EQ("SetColor [0.5 0.25 1 1]", calls[0]);
  EXPECT_EQ("DisableLights 3", calls[1]);
}

TEST(GfxDeviceWorker, AFifthNestedListIsRefused)
{
  TestWatchdog watchdog;
  LogCapture log;
  SetGfxDeviceFactoryForTests(&TestFactory);
  // Without a ring there is no second thread: Call replays before it returns, so the device can be
  // inspected straight away.
  GfxDeviceWorker worker(GfxDeviceWorker::kReplayCapacity, nullptr);
  StreamTestDevice* device = static_cast<StreamTestDevice*>(worker.CreateRealDevice(kGfxRendererNull, false, 0));
  ASSERT_NE(nullptr, device);

  // Five lists, each calling the next; the innermost sets a colour.
  ThreadedDisplayList* lists[5] = {};
  lists[4] = MakeList(&worker, [](ThreadedStreamBuffer& s) {
    GfxCmdBlock<Vector4f> color{Vector4f(1, 0, 0, 1)};
    WriteGfxCommand(s, kGfxCmd_SetColor, color);
  });
  // Built from the inside out, because each list stores the address of the next one.
  for (int32_t i = 3; i >= 0; --i)
    lists[i] = MakeList(&worker, [&](ThreadedStreamBuffer& s) { WriteCall(s, lists[i + 1]); });
  lists[0]->Call();
  EXPECT_EQ(0, worker.GetReplayDepth());
  EXPECT_EQ(0u, device->CountCalls("SetColor"));
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "nested too deeply"));

  // Four levels are within the stack. Each replay used up the references
  // the inner calls held, so the inner lists get theirs again.
  for (int32_t i = 2; i < 5; ++i)
    lists[i]->AddRef();
  // Starting at the second list gives the levels 1, 2, 3 and 4, just within the limit. Called
  // directly, lists[1] needs no stream reference, so the loop above begins at 2.
  lists[1]->Call();
  EXPECT_EQ(1u, device->CountCalls("SetColor"));
  for (ThreadedDisplayList* list : lists)
    list->Release();
  SetGfxDeviceFactoryForTests(nullptr);
}
}
