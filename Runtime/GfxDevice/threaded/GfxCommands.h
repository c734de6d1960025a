#pragma once
// The threaded device's command stream: the command ids, the client records
// that stand in for objects only the worker creates, and each command's
// payload as one struct whose Transfer the writer and the reader both run.
// A field the client writes is therefore a field the worker reads, with the
// same size, alignment and order; the ring wraps on the same sizes on both
// sides, so a single mismatch would corrupt everything after it.
//
// Layout: every id and argument starts at the next multiple of 4; a block is
// one contiguous write; booleans on their own travel as 32-bit words. The
// program values of SetGpuProgramsResolved are the one unaligned exception.
// Pointers (records, result slots on the client's stack) travel as
// pointer-sized words. Bulk data is streamed in 4096-byte chunks, each
// followed by the marker 1234.
//
// What it refuses: nothing here checks ids; the worker treats an id outside
// the table as a corrupt stream (see GfxDeviceWorker).

#include <atomic>
#include <cstdint>
#include <vector>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "External/glazekit/Library/TexEnv.h"
#include "Runtime/Filters/Mesh/MeshSkinning.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Runtime/Threads/ThreadedStreamBuffer.h"

class ImageReference;

enum GfxCommand : uint32_t
{
  kGfxCmd_InvalidateState = 10001,
  kGfxCmd_SetMaxBufferedFrames = 10004,
  kGfxCmd_InvalidateCombinerCache = 10005,
  kGfxCmd_Clear = 10006,
  kGfxCmd_SetRevertBackfacing = 10007,
  kGfxCmd_SetInvertProjectionMatrix = 10008,
  kGfxCmd_CreateBlendState = 10010,
  kGfxCmd_CreateDepthState = 10011,
  kGfxCmd_CreateStencilState = 10012,
  kGfxCmd_CreateRasterState = 10013,
  kGfxCmd_SetBlendState = 10014,
  kGfxCmd_SetDepthState = 10015,
  kGfxCmd_SetStencilState = 10016,
  kGfxCmd_SetRasterState = 10017,
  kGfxCmd_SetSRGBWrite = 10018,
  kGfxCmd_SetWorldMatrix = 10019,
  kGfxCmd_SetViewMatrix = 10020,
  kGfxCmd_SetProjectionMatrix = 10021,
  kGfxCmd_SetInverseScale = 10022,
  kGfxCmd_SetNormalizationBackface = 10023,
  kGfxCmd_SetFFLighting = 10024,
  kGfxCmd_SetMaterial = 10025,
  kGfxCmd_SetColor = 10026,
  kGfxCmd_SetViewport = 10027,
  kGfxCmd_SetScissorRect = 10028,
  kGfxCmd_DisableScissor = 10029,
  kGfxCmd_CreateTextureCombiners = 10030,
  kGfxCmd_DeleteTextureCombiners = 10031,
  kGfxCmd_SetTextureCombinersResolved = 10032,
  kGfxCmd_SetTexture = 10033,
  kGfxCmd_SetTextureParams = 10034,
  kGfxCmd_SetTextureBias = 10035,
  kGfxCmd_SetTextureTransform = 10036,
  kGfxCmd_SetMaterialPropertyBlock = 10037,
  kGfxCmd_CreateGpuProgram = 10038,
  kGfxCmd_SetGpuProgramsResolved = 10039,
  kGfxCmd_PrepareProgramFogVariant = 10040,
  kGfxCmd_DestroySubProgram = 10041,
  kGfxCmd_DisableLights = 10042,
  kGfxCmd_SetLight = 10043,
  kGfxCmd_SetAmbient = 10044,
  kGfxCmd_EnableFog = 10045,
  kGfxCmd_DisableFog = 10046,
  kGfxCmd_BeginSkinning = 10047,
  kGfxCmd_SkinMesh = 10048,
  kGfxCmd_EndSkinning = 10049,
  kGfxCmd_BeginStaticBatching = 10050,
  kGfxCmd_StaticBatchMesh = 10051,
  kGfxCmd_EndStaticBatching = 10052,
  kGfxCmd_BeginDynamicBatching = 10053,
  kGfxCmd_DynamicBatchMesh = 10054,
  kGfxCmd_EndDynamicBatching = 10055,
  kGfxCmd_CreateRenderColorSurface = 10056,
  kGfxCmd_CreateRenderDepthSurface = 10057,
  kGfxCmd_DestroyRenderSurface = 10058,
  kGfxCmd_DiscardSurfaceContents = 10059,
  kGfxCmd_SetRenderTargets = 10060,
  kGfxCmd_SetRenderTargetsWithFlags = 10061,
  kGfxCmd_ResolveDepthIntoTexture = 10062,
  kGfxCmd_MarkSurfaceRendered = 10063,
  kGfxCmd_UploadTexture2D = 10064,
  kGfxCmd_UploadTextureSubData2D = 10065,
  kGfxCmd_UploadTextureCube = 10066,
  kGfxCmd_UploadTexture3D = 10067,
  kGfxCmd_DeleteTexture = 10068,
  kGfxCmd_BeginFrame = 10069,
  kGfxCmd_EndFrame = 10070,
  kGfxCmd_PresentFrame = 10071,
  kGfxCmd_FinishRendering = 10073,
  kGfxCmd_InsertCPUFence = 10074,
  kGfxCmd_ImmediateVertex = 10075,
  kGfxCmd_ImmediateNormal = 10076,
  kGfxCmd_ImmediateColor = 10077,
  kGfxCmd_ImmediateTexCoordAll = 10078,
  kGfxCmd_ImmediateTexCoord = 10079,
  kGfxCmd_ImmediateBegin = 10080,
  kGfxCmd_ImmediateEnd = 10081,
  kGfxCmd_CaptureScreenshot = 10082,
  kGfxCmd_ReadbackImage = 10083,
  kGfxCmd_GrabIntoRenderTexture = 10084,
  kGfxCmd_SetActiveContext = 10085,
  kGfxCmd_ResetFrameStats = 10086,
  kGfxCmd_BeginFrameStats = 10087,
  kGfxCmd_EndFrameStats = 10088,
  kGfxCmd_SaveFrameStats = 10089,
  kGfxCmd_RestoreFrameStats = 10090,
  kGfxCmd_SyncFrameStats = 10091,
  kGfxCmd_Quit = 10096,
  kGfxCmd_VBO_UpdateVertexData = 10097,
  kGfxCmd_VBO_UpdateIndexData = 10098,
  kGfxCmd_VBO_Draw = 10099,
  kGfxCmd_VBO_DrawCustomIndexed = 10100,
  kGfxCmd_VBO_Recreate = 10103,
  kGfxCmd_VBO_UnmapVertexStream = 10104,
  kGfxCmd_VBO_SetVertexStreamMode = 10106,
  kGfxCmd_VBO_MarkAsSkinnedOutput = 10107,
  kGfxCmd_CreateVBO = 10112,
  kGfxCmd_DeleteVBO = 10113,
  kGfxCmd_DynamicVBO_ReleaseChunk = 10114,
  kGfxCmd_DynamicVBO_DrawChunk = 10115,
  kGfxCmd_DisplayList = 10116,
  kGfxCmd_DisplayListEnd = 10117,
  kGfxCmd_AcquireThreadOwnership = 10124,
  kGfxCmd_ReleaseThreadOwnership = 10125,
  kGfxCmd_IssuePluginEvent = 10134
};

// Whether an id names a command of the table (every other id is corrupt data).
bool IsGfxCommandAssigned(uint32_t id);

// Streamed bulk data: the chunk size and alignment both sides pass.
inline constexpr size_t kGfxStreamChunkSize = 4096;
inline constexpr size_t kGfxStreamAlignment = 4;
// The live ring between the client and the worker.
inline constexpr size_t kGfxLiveRingSize = 8 * 1024 * 1024;

// Client records. The worker fills in the real object when it runs the
// creating command; every later command passes the record. The client makes
// them with new (a combiner's stage copy with new[]); the worker deletes the
// surface, combiner and buffer records at their delete commands.
struct ClientDeviceBlendState
{
  GfxBlendState sourceState;
  const DeviceBlendState* internalState = nullptr;
};
struct ClientDeviceDepthState
{
  GfxDepthState sourceState;
  const DeviceDepthState* internalState = nullptr;
};
struct ClientDeviceStencilState
{
  GfxStencilState sourceState;
  const DeviceStencilState* internalState = nullptr;
};
struct ClientDeviceRasterState
{
  GfxRasterState sourceState;
  const DeviceRasterState* internalState = nullptr;
};
// Begins with the real handle, so the record's address serves where the real
// device takes a reference to its own handle.
struct ClientDeviceRenderSurface
{
  RenderSurfaceHandle internalHandle = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};
struct ClientDeviceTextureCombiners
{
  TextureCombiners* internalCombiners = nullptr;
  GlazeKit::TextureStage* stages = nullptr;  // the client's copy, freed by the worker at 10031
  int32_t stageCount = 0;
};
// Stands in for a real VBO until 10112 has run.
struct ClientDeviceVBO
{
  VBO* internalVBO = nullptr;
  // The real buffer's size as the worker last saw it: the main thread may
  // ask for it while the worker is updating the buffer.
  std::atomic<int32_t> memorySize{0};
};

// A streamed block: the writer sends source, the reader receives into
// destination (null skips the bytes).
struct GfxStreamedBlock
{
  const void* source = nullptr;
  void* destination = nullptr;
  uint32_t size = 0;
};

// The writer half of Transfer.
class GfxCommandWriter
{
public:
  static constexpr bool kReading = false;
  explicit GfxCommandWriter(ThreadedStreamBuffer& stream) : m_Stream(stream) {}

  template<class T>
  void Value(const T& value)
  {
    m_Stream.WriteValueType(value);
  }
  // count elements in one 4-aligned block.
  template<class T>
  void Array(const T*& data, uint32_t count)
  {
    static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= 4);
    if (count == 0)
      return;
    if (void* dest = m_Stream.GetWriteDataPointer(size_t(count) * sizeof(T), kGfxStreamAlignment))
      memcpy(dest, data, size_t(count) * sizeof(T));
  }
  // Exactly size bytes at the current position, no alignment.
  void Unaligned(const uint8_t*& data, uint32_t size)
  {
    if (size == 0)
      return;
    if (void* dest = m_Stream.GetWriteDataPointer(size, 1))
      memcpy(dest, data, size);
  }
  void Streamed(GfxStreamedBlock& block)
  {
    m_Stream.WriteStreamingData(block.source, block.size, kGfxStreamAlignment, kGfxStreamChunkSize);
  }

private:
  ThreadedStreamBuffer& m_Stream;
};

// The reader half of Transfer. Arrays and unaligned values are handed out as
// pointers into the stream: valid until the worker releases read space.
class GfxCommandReader
{
public:
  static constexpr bool kReading = true;
  explicit GfxCommandReader(ThreadedStreamBuffer& stream) : m_Stream(stream) {}

  template<class T>
  void Value(T& value)
  {
    value = m_Stream.ReadValueType<T>();
  }
  template<class T>
  void Array(const T*& data, uint32_t count)
  {
    static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= 4);
    data = count == 0 ? nullptr
                      : static_cast<const T*>(m_Stream.GetReadDataPointer(size_t(count) * sizeof(T),
                                                                           kGfxStreamAlignment));
  }
  void Unaligned(const uint8_t*& data, uint32_t size)
  {
    data = size == 0 ? nullptr : static_cast<const uint8_t*>(m_Stream.GetReadDataPointer(size, 1));
  }
  void Streamed(GfxStreamedBlock& block)
  {
    m_Stream.ReadStreamingData(block.destination, block.size, kGfxStreamAlignment, kGfxStreamChunkSize);
  }

private:
  ThreadedStreamBuffer& m_Stream;
};

// Payloads. A struct with no Transfer is itself one block and transfers as
// one value; the others list their arguments in stream order. TransferData, where present,
// carries what follows the fixed part (arrays, streamed blocks) and runs
// after the reader has found the destination.

// One value or block, sent whole.
template<class T>
struct GfxCmdBlock
{
  T value{};
  template<class IO>
  void Transfer(IO& io)
  {
    io.Value(value);
  }
};

// A record (or any pointer) and one more value (10014, 10016, 10106).
template<class Record, class T>
struct GfxCmdRecordAnd
{
  Record* record = nullptr;
  T value{};
  template<class IO>
  void Transfer(IO& io)
  {
    io.Value(record);
    io.Value(value);
  }
};

struct GfxCmdClear
{
  int32_t clearFlags = 0;
  float color[4] = {};
  float depth = 0.0f;
  int32_t stencil = 0;
};

struct GfxMatrixBlock
{
  float m[16] = {};
};

struct GfxCmdSetProjectionMatrix
{
  GfxMatrixBlock matrix;
  int32_t unused = 0;
  template<class IO>
  void Transfer(IO& io)
  {
    io.Value(matrix);
    io.Value(unused);
  }
};

struct GfxCmdSetNormalizationBackface
{
  int32_t normalization = 0;
  int32_t backface = 0;
};

struct GfxCmdSetFFLighting
{
  uint8_t on = 0;
  uint8_t separateSpecular = 0;
  uint8_t padding[2] = {};
  int32_t colorMaterial = 0;
};

struct GfxCmdSetMaterial
{
  float ambient[4] = {};
  float diffuse[4] = {};
  float specular[4] = {};
  float emissive[4] = {};
  float shininess = 0.0f;
};

struct GfxRect
{
  int32_t x = 0, y = 0, width = 0, height = 0;
};

struct GfxCmdCreateTextureCombiners
{
  ClientDeviceTextureCombiners* record = nullptr;
  struct Flags
  {
    int32_t stageCount = 0;
    uint8_t hasVertexColorOrLighting = 0;
    uint8_t usesAddSpecular = 0;
    uint8_t padding[2] = {};
  } flags;
  template<class IO>
  void Transfer(IO& io)
  {
    io.Value(record);
    io.Value(flags);
  }
};

// The stage count is the record's; the worker reads it from there.
struct GfxCmdSetTextureCombinersResolved
{
  ClientDeviceTextureCombiners* record = nullptr;
  const GlazeKit::TexEnvData* texEnvs = nullptr;
  const Vector4f* colors = nullptr;
  template<class IO>
  void Transfer(IO& io)
  {
    io.Value(record);
  }
  template<class IO>
  void TransferData(IO& io, uint32_t stageCount)
  {
    io.Array(texEnvs, stageCount);
    io.Array(colors, stageCount);
  }
};

struct GfxCmdSetTexture
{
  int32_t unit = 0;
  TextureID texture;
  int32_t dimension = 0;
};

struct GfxCmdSetTextureParams
{
  TextureID texture;
  int32_t dimension = 0;
  int32_t filter = 0;
  int32_t wrap = 0;
  int32_t anisoLevel = 0;
  int32_t hasMipMap = 0;
  int32_t colorSpace = 0;
};

struct GfxCmdSetTextureBias
{
  int32_t unit = 0;
  float bias = 0.0f;
};

struct GfxCmdSetTextureTransform
{
  int32_t unit = 0;
  int32_t dimension = 0;
  int32_t texGen = 0;
  uint8_t identity = 0;
  uint8_t padding[3] = {};
  float matrix[16] = {};
};

struct GfxCmdSetMaterialPropertyBlock
{
  struct Counts
  {
    int32_t propertyCount = 0;
    int32_t floatCount = 0;
  } counts;
  const MaterialPropertyBlock::Property* properties = nullptr;
  const float* values = nullptr;
  template<class IO>
  void Transfer(IO& io)
  {
    io.Value(counts);
  }
  template<class IO>
  void TransferData(IO& io)
  {
    io.Array(properties, uint32_t(counts.propertyCount));
    io.Array(values, uint32_t(counts.floatCount));
  }
};

struct GfxCmdCreateGpuProgram
{
  GlazeKit::SubProgram* owner = nullptr;
  const char* text = nullptr;
  GlazeKit::ShaderErrors* errors = nullptr;
  GpuProgram** result = nullptr;
};

struct GfxCmdSetGpuProgramsResolved
{
  struct Header
  {
    GlazeKit::SubProgram* vertex = nullptr;
    GlazeKit::SubProgram* fragment = nullptr;
    int32_t vertexSize = 0;
    int32_t fragmentSize = 0;
  } header;
  const uint8_t* vertexValues = nullptr;
  const uint8_t* fragmentValues = nullptr;
  template<class IO>
  void Transfer(IO& io)
  {
    io.Value(header);
    io.Unaligned(vertexValues, uint32_t(header.vertexSize));
    io.Unaligned(fragmentValues, uint32_t(header.fragmentSize));
  }
};

struct GfxCmdPrepareProgramFogVariant
{
  GlazeKit::SubProgram* program = nullptr;
  int32_t fogMode = 0;
};

struct GfxCmdSetLight
{
  int32_t light = 0;
  GfxVertexLight data;
  template<class IO>
  void Transfer(IO& io)
  {
    io.Value(light);
    io.Value(data);
  }
};

struct GfxCmdSkinMesh
{
  SkinMeshInfo skin;
  ClientDeviceVBO* holder = nullptr;
  template<class IO>
  void Transfer(IO& io)
  {
    io.Value(skin);
    io.Value(holder);
  }
};

struct GfxIndexDataRecord
{
  const uint16_t* indices = nullptr;
  int32_t reserved = 0;
};

struct GfxCmdBeginStaticBatching
{
  ChannelAssigns channels;
  int32_t strip = 0;
};

struct GfxCmdStaticBatchMesh
{
  uint32_t firstVertex = 0;
  uint32_t vertexCount = 0;
  GfxIndexDataRecord indices;
  uint32_t firstIndexByte = 0;
  uint32_t indexCount = 0;
};

struct GfxCmdEndStaticBatching
{
  ClientDeviceVBO* holder = nullptr;
  float matrix[16] = {};
  int32_t transformType = 0;
  int32_t triangleCount = 0;
  uint32_t channelMask = 0;
  int32_t drawFlag = 0;
};

struct GfxCmdBeginDynamicBatching
{
  ChannelAssigns channels;
  uint32_t channelMask = 0;
  uint32_t maxVertices = 0;
  uint32_t maxIndices = 0;
  uint8_t strip = 0;
  uint8_t padding[3] = {};
};

struct GfxCmdDynamicBatchMesh
{
  float matrix[16] = {};
  VertexBufferData vertices;
  uint32_t firstVertex = 0;
  uint32_t vertexCount = 0;
  GfxIndexDataRecord indices;
  uint32_t firstIndexByte = 0;
  uint32_t indexCount = 0;
};

struct GfxCmdEndDynamicBatching
{
  int32_t transformType = 0;
  int32_t triangleCount = 0;
};

struct GfxCmdCreateRenderSurface
{
  ClientDeviceRenderSurface* record = nullptr;
  struct Args
  {
    TextureID texture;
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = 0;
    uint32_t flags = 0;
  } args;
  template<class IO>
  void Transfer(IO& io)
  {
    io.Value(record);
    io.Value(args);
  }
};

struct GfxCmdSetRenderTargets
{
  ClientDeviceRenderSurface* colors[4] = {};
  ClientDeviceRenderSurface* depth = nullptr;
  int32_t count = 0;
  int32_t face = 0;
};

struct GfxCmdSetRenderTargetsWithFlags
{
  GfxCmdSetRenderTargets targets;
  uint32_t flags = 0;
  template<class IO>
  void Transfer(IO& io)
  {
    io.Value(targets);
    io.Value(flags);
  }
};

struct GfxCmdMarkSurfaceRendered
{
  ClientDeviceRenderSurface* record = nullptr;
  int32_t a = 0;
  int32_t b = 0;
};

// The four uploads: a fixed block, then the pixels streamed.
template<class Args>
struct GfxCmdUpload
{
  Args args;
  GfxStreamedBlock data;
  template<class IO>
  void Transfer(IO& io)
  {
    io.Value(args);
    if constexpr (IO::kReading)
      data.size = uint32_t(args.dataSize);
  }
  template<class IO>
  void TransferData(IO& io)
  {
    io.Streamed(data);
  }
};

struct GfxUpload2DArgs
{
  TextureID texture;
  int32_t dimension = 0;
  int32_t dataSize = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t format = 0;
  int32_t mipCount = 0;
  uint32_t uploadFlags = 0;
  int32_t skipMipLevels = 0;
  int32_t usageMode = 0;
  int32_t colorSpace = 0;
};
struct GfxUploadSubData2DArgs
{
  TextureID texture;
  int32_t dataSize = 0;
  int32_t mipLevel = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t format = 0;
  int32_t colorSpace = 0;
};
struct GfxUploadCubeArgs
{
  TextureID texture;
  int32_t dataSize = 0;
  int32_t faceDataSize = 0;
  int32_t size = 0;
  int32_t format = 0;
  int32_t mipCount = 0;
  uint32_t uploadFlags = 0;
  int32_t colorSpace = 0;
};
struct GfxUpload3DArgs
{
  TextureID texture;
  int32_t dataSize = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0;
  int32_t format = 0;
  int32_t mipCount = 0;
  uint32_t uploadFlags = 0;
};

struct GfxCmdImmediateTexCoord
{
  int32_t unit = 0;
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct GfxCmdCaptureScreenshot
{
  int32_t left = 0, bottom = 0, width = 0, height = 0;
  uint8_t* rgba32 = nullptr;
  bool* result = nullptr;
};

struct GfxCmdReadbackImage
{
  ImageReference* image = nullptr;
  int32_t left = 0, bottom = 0, width = 0, height = 0, destX = 0, destY = 0;
  bool* result = nullptr;
};

struct GfxCmdGrabIntoRenderTexture
{
  ClientDeviceRenderSurface* color = nullptr;
  ClientDeviceRenderSurface* depth = nullptr;
  int32_t x = 0, y = 0, width = 0, height = 0;
};

struct GfxCmdUpdateIndexData
{
  ClientDeviceVBO* holder = nullptr;
  int32_t count = 0;
  int32_t elementSize = 0;
  GfxStreamedBlock data;
  template<class IO>
  void Transfer(IO& io)
  {
    io.Value(holder);
    io.Value(count);
    io.Value(elementSize);
    if constexpr (IO::kReading)
      data.size = count > 0 && elementSize > 0 ? uint32_t(count) * uint32_t(elementSize) : 0;
  }
  template<class IO>
  void TransferData(IO& io)
  {
    io.Streamed(data);
  }
};

// The eight further arguments of VBO::DrawVBO and DrawCustomIndexed (after
// the index pointer), in interface order, as words.
struct GfxDrawArgs
{
  uint32_t a[8] = {};
};

struct GfxCmdDrawVBO
{
  ClientDeviceVBO* holder = nullptr;
  ChannelAssigns channels;
  GfxDrawArgs args;
};

// DrawVBO's block, then the indices streamed (the first word is their count).
struct GfxCmdDrawCustomIndexed
{
  GfxCmdDrawVBO draw;
  GfxStreamedBlock indices;
  template<class IO>
  void Transfer(IO& io)
  {
    io.Value(draw);
    if constexpr (IO::kReading)
      indices.size = draw.args.a[0] * 2;
  }
  template<class IO>
  void TransferData(IO& io)
  {
    io.Streamed(indices);
  }
};

struct GfxCmdDrawChunk
{
  ChannelAssigns channels;
  uint32_t triangleCount = 0;
};

struct GfxCmdUnmapVertexStream
{
  ClientDeviceVBO* holder = nullptr;
  int32_t stream = 0;
  GfxStreamedBlock data;
  template<class IO>
  void Transfer(IO& io)
  {
    io.Value(holder);
    io.Value(stream);
  }
  template<class IO>
  void TransferData(IO& io)
  {
    io.Streamed(data);
  }
};

struct GfxCmdReleaseChunk
{
  uint32_t channelMask = 0;
  uint32_t stride = 0;
  uint32_t vertexCount = 0;
  uint32_t indexCount = 0;
  int32_t primitive = 0;
  template<class IO>
  void TransferData(IO& io, GfxStreamedBlock& vertices, GfxStreamedBlock& indices)
  {
    vertices.size = vertexCount * stride;
    io.Streamed(vertices);
    if (indexCount != 0)
    {
      indices.size = indexCount * 2;
      io.Streamed(indices);
    }
  }
};

// VBO::UpdateVertexData: the layout, then the vertices. Interleaved data
// (stride not 0) goes as one block with each channel's offset from the
// lowest channel address (-1 absent); separate arrays go one block per
// present channel. The per-channel strides are not sent.
struct GfxCmdUpdateVertexData
{
  ClientDeviceVBO* holder = nullptr;
  struct Header
  {
    int32_t stride = 0;
    int32_t vertexCount = 0;
    VertexStreamData streams[kMaxVertexStreams];
    int32_t formats[kShaderChannelCount] = {};
    int32_t layout[kShaderChannelCount] = {};  // offsets, or presence words
  } header;
  GfxStreamedBlock blocks[kShaderChannelCount];

  // The client's side: the header and block sources from data.
  void SetFrom(const VertexBufferData& data);
  // The worker's side: block destinations in storage (grown to fit) and the
  // description the real buffer receives. False for a layout that does not
  // fit its own stride.
  bool PrepareReceive(std::vector<uint8_t>& storage, VertexBufferData& out);

  template<class IO>
  void Transfer(IO& io)
  {
    io.Value(holder);
    io.Value(header);
  }
  template<class IO>
  void TransferData(IO& io)
  {
    if (header.stride != 0)
    {
      io.Streamed(blocks[0]);
      return;
    }
    for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
      if (header.layout[channel] != 0)
        io.Streamed(blocks[channel]);
  }
};

// A payload with no Transfer of its own is one block, sent whole.
template<class Payload, class IO>
void TransferGfxPayload(Payload& payload, IO& io)
{
  if constexpr (requires { payload.Transfer(io); })
    payload.Transfer(io);
  else
    io.Value(payload);
}

// Writes a command: its id, then its payload's fixed part. What follows
// that part (TransferData), when there is any, the caller writes next.
template<class Payload>
void WriteGfxCommand(ThreadedStreamBuffer& stream, GfxCommand id, Payload&& payload)
{
  GfxCommandWriter writer(stream);
  writer.Value(uint32_t(id));
  TransferGfxPayload(payload, writer);
}
inline void WriteGfxCommand(ThreadedStreamBuffer& stream, GfxCommand id)
{
  stream.WriteValueType(uint32_t(id));
}

template<class Payload>
Payload ReadGfxPayload(ThreadedStreamBuffer& stream)
{
  Payload payload{};
  GfxCommandReader reader(stream);
  TransferGfxPayload(payload, reader);
  return payload;
}
