#include "Runtime/GfxDevice/NullGfxDevice.h"
#include <cstring>
#include "External/glazekit/Library/SubProgram.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Misc/NativePlugins.h"

namespace
{
// One placeholder of each state kind, shared by every null device; nothing
// reads through them, they only need to be distinct and non-null.
const GfxBlendState kNullBlendState{};
const GfxDepthState kNullDepthState{};
const GfxStencilState kNullStencilState{};
const GfxRasterState kNullRasterState{};
const float kZeroMatrix[16] = {};

// Keeps the last description it was given; a skinned-output buffer also keeps
// the vertices, interleaved, so the skinning code can map and rewrite them.
class NullVBO final : public VBO
{
public:
  ~NullVBO() override { FreeVertices(); }

  void UpdateVertexData(const VertexBufferData& data) override
  {
    m_Data = data;
    if (!m_IsSkinnedOutput)
      return;
    const size_t size = GetInterleavedVertexDataSize(data);
    if (size != m_VertexSize)
    {
      FreeVertices();
      m_Vertices = size != 0 ? static_cast<uint8_t*>(BRIMO_MALLOC(kMemVertexData, size)) : nullptr;
      m_VertexSize = size;
    }
    m_VertexStride = m_Vertices != nullptr ? CopyVertexDataInterleaved(data, m_Vertices) : 0;
    // The stored description now points into the copy.
    int32_t offset = 0;
    for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
    {
      if (data.channel[channel] == nullptr || m_Vertices == nullptr)
      {
        m_Data.channel[channel] = nullptr;
        continue;
      }
      m_Data.channel[channel] = m_Vertices + offset;
      offset += GetVertexChannelSize(channel);
    }
    m_Data.stride = m_VertexStride;
    // Every channel of the copy steps by the interleaved stride.
    for (int32_t& channelStride : m_Data.channelStride)
      channelStride = 0;
  }
  void UpdateIndexData(const IndexBufferData&) override {}
  void DrawVBO(const ChannelAssigns&, uint32_t, uint32_t, int32_t, uint32_t, uint32_t, uint32_t, uint32_t,
               int32_t) override
  {
  }
  void DrawCustomIndexed(const ChannelAssigns&, const uint16_t*, uint32_t, bool, uint32_t, uint32_t, uint32_t,
                         uint32_t, uint32_t, int32_t) override
  {
  }
  bool MapVertexStream(VertexBufferData& outData, uint32_t) override
  {
    m_IsStreamMapped = true;
    outData = m_Data;
    return true;
  }
  void UnmapVertexStream(uint32_t) override { m_IsStreamMapped = false; }
  bool IsVertexBufferLost() const override { return false; }
  int32_t GetRuntimeMemorySize() const override { return 0; }

private:
  void FreeVertices()
  {
    if (m_Vertices != nullptr)
      BRIMO_FREE(kMemVertexData, m_Vertices);
    m_Vertices = nullptr;
    m_VertexSize = 0;
  }

  VertexBufferData m_Data;
  uint8_t* m_Vertices = nullptr;
  size_t m_VertexSize = 0;
  int32_t m_VertexStride = 0;
};

// Memory to write a chunk into; nothing is ever drawn from it.
class NullDynamicVBO final : public DynamicVBO
{
public:
  ~NullDynamicVBO() override
  {
    Free(m_Vertices);
    Free(m_Indices);
  }

  bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, int32_t renderMode,
                void** outVertices, void** outIndices) override
  {
    m_LastChunkShaderChannelMask = channelMask;
    m_LastRenderMode = renderMode;
    m_LastChunkStride = uint32_t(GetVertexStrideForChannelMask(channelMask));
    // Callers that do not know their count yet still get room for a few.
    const size_t vertices = maxVertices != 0 ? maxVertices : 8;
    *outVertices = Grow(m_Vertices, size_t(m_LastChunkStride) * vertices);
    if (maxIndices != 0 && (renderMode == kDrawIndexedTriangles || renderMode == kDrawIndexedTriangleStrip))
      *outIndices = Grow(m_Indices, size_t(maxIndices) * sizeof(uint16_t));
    return true;
  }
  void ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices) override
  {
    m_LastChunkVertices = actualVertices;
    m_LastChunkIndices = actualIndices;
  }
  void DrawChunk(const ChannelAssigns&, uint32_t) override {}

private:
  struct Block
  {
    void* memory = nullptr;
    size_t capacity = 0;
  };

  static void* Grow(Block& block, size_t size)
  {
    if (block.capacity < size || block.memory == nullptr)
    {
      Free(block);
      block.memory = BRIMO_MALLOC(kMemVertexData, size != 0 ? size : 1);
      block.capacity = size;
    }
    return block.memory;
  }
  static void Free(Block& block)
  {
    if (block.memory != nullptr)
      BRIMO_FREE(kMemVertexData, block.memory);
    block = Block();
  }

  Block m_Vertices;
  Block m_Indices;
};

class NullGfxDevice final : public GfxDevice
{
public:
  NullGfxDevice()
  {
    ResetFrameStats();
    m_Renderer = kGfxRendererNull;
    m_UsesOpenGLTextureCoords = false;
    m_UsesHalfTexelOffset = false;
    m_MaxBufferedFrames = -1;
    InitCommonState();
  }
  ~NullGfxDevice() override
  {
    // Plug-ins hear that the device goes away, as from every back end.
    NotifyPluginsGraphicsDeviceEvent(GetNativeDevicePointer(), m_Renderer, kPluginDeviceShutdown);
    if (m_DynamicVBO != nullptr)
      BRIMO_DELETE(m_DynamicVBO, kMemRenderer);
  }

  void InvalidateState() override {}
  void InvalidateCombinerCache() override {}
  void Clear(uint32_t, const float*, float, int32_t) override {}
  void SetInvertProjectionMatrix(bool) override {}
  bool GetInvertProjectionMatrix() const override { return false; }
  const DeviceBlendState* CreateBlendState(const GfxBlendState&) override
  {
    return reinterpret_cast<const DeviceBlendState*>(&kNullBlendState);
  }
  const DeviceDepthState* CreateDepthState(const GfxDepthState&) override
  {
    return reinterpret_cast<const DeviceDepthState*>(&kNullDepthState);
  }
  const DeviceStencilState* CreateStencilState(const GfxStencilState&) override
  {
    return reinterpret_cast<const DeviceStencilState*>(&kNullStencilState);
  }
  const DeviceRasterState* CreateRasterState(const GfxRasterState&) override
  {
    return reinterpret_cast<const DeviceRasterState*>(&kNullRasterState);
  }
  void SetBlendState(const DeviceBlendState*, float) override {}
  void SetRasterState(const DeviceRasterState*) override {}
  void SetDepthState(const DeviceDepthState*) override {}
  void SetStencilState(const DeviceStencilState*, int32_t) override {}
  void SetSRGBWrite(bool) override {}
  bool GetSRGBWrite() override { return false; }
  void SetRevertBackfacing(bool) override {}
  void SetWorldMatrix(const float*) override {}
  void SetViewMatrix(const float*) override {}
  void SetProjectionMatrix(const float*, bool) override {}
  void GetWorldViewMatrix(float out[16]) const override { std::memcpy(out, kZeroMatrix, sizeof(kZeroMatrix)); }
  const float* GetWorldMatrix() const override { return kZeroMatrix; }
  const float* GetViewMatrix() const override { return kZeroMatrix; }
  const float* GetProjectionMatrix() const override { return kZeroMatrix; }
  const float* GetDeviceProjectionMatrix() const override { return GetProjectionMatrix(); }
  void SetNormalizationBackface(int32_t, bool) override {}
  void SetFFLighting(bool, bool, int32_t) override {}
  void SetMaterial(const float*, const float*, const float*, const float*, float) override {}
  void SetColor(const float*) override {}
  void SetViewport(int32_t, int32_t, int32_t, int32_t) override {}
  void GetViewport(int32_t out[4]) const override { UnitRect(out); }
  void SetScissorRect(int32_t, int32_t, int32_t, int32_t) override {}
  void DisableScissor() override {}
  bool IsScissorEnabled() const override { return false; }
  void GetScissorRect(int32_t out[4]) const override { UnitRect(out); }
  TextureCombiners* CreateTextureCombiners(int32_t, const GlazeKit::TextureStage*, const GlazeKit::PropertySheet*,
                                           bool, bool) override
  {
    // Any non-null handle does: nothing reads it.
    return reinterpret_cast<TextureCombiners*>(this);
  }
  void DeleteTextureCombiners(TextureCombiners*& combiners) override { combiners = nullptr; }
  void SetTextureCombiners(TextureCombiners*, const GlazeKit::PropertySheet*) override {}
  void SetTexture(int32_t, TextureID, TextureDimension) override {}
  void SetTextureParams(TextureID, TextureDimension, int32_t, int32_t, int32_t, bool, int32_t) override {}
  void SetTextureBias(int32_t, float) override {}
  void SetTextureTransform(int32_t, TextureDimension, TexGenMode, bool, const float*) override {}
  void SetMaterialPropertyBlock(const MaterialPropertyBlock&) override {}
  void SetGpuPrograms(GlazeKit::SubProgram*, GlazeKit::SubProgram*, const GlazeKit::PropertySheet*) override {}
  bool IsShaderActive(int32_t) const override { return false; }
  // Nothing is bound here, so destroying is deleting.
  void DestroySubProgram(GlazeKit::SubProgram* subProgram) override { delete subProgram; }
  void DisableLights(int32_t) override {}
  void SetLight(int32_t, const GfxVertexLight&) override {}
  void SetAmbient(const float*) override {}
  void EnableFog(const GfxFogParams&) override {}
  void DisableFog() override {}
  VBO* CreateVBO() override
  {
    VBO* vbo = CreateNullVBO();
    AddVBOToList(vbo);
    return vbo;
  }
  DynamicVBO& GetDynamicVBO() override
  {
    if (m_DynamicVBO == nullptr)
      m_DynamicVBO = CreateNullDynamicVBO();
    return *m_DynamicVBO;
  }
  RenderSurfaceHandle CreateRenderColorSurface(TextureID, int32_t, int32_t, int32_t, uint32_t) override { return nullptr; }
  RenderSurfaceHandle CreateRenderDepthSurface(TextureID, int32_t, int32_t, int32_t, uint32_t) override { return nullptr; }
  void DestroyRenderSurface(RenderSurfaceHandle& surface) override { surface = nullptr; }
  bool SetRenderTargets(int32_t, RenderSurfaceHandle*, RenderSurfaceHandle, int32_t) override { return false; }
  RenderSurfaceHandle GetActiveRenderColorSurface(int32_t) override { return nullptr; }
  RenderSurfaceHandle GetActiveRenderDepthSurface() override { return nullptr; }
  void UploadTexture2D(TextureID, TextureDimension, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t,
                       uint32_t, int32_t, int32_t, int32_t) override
  {
  }
  void UploadTextureSubData2D(TextureID, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                              int32_t, int32_t) override
  {
  }
  void UploadTextureCube(TextureID, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t,
                         int32_t) override
  {
  }
  void UploadTexture3D(TextureID, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                       uint32_t) override
  {
  }
  void DeleteTexture(TextureID) override {}
  void BeginFrame() override { m_InsideFrame = true; }
  void EndFrame() override { m_InsideFrame = false; }
  bool IsOutsideFrame() const override { return !m_InsideFrame; }
  void PresentFrame() override {}
  bool IsValidState() override { return true; }
  void FinishRendering() override {}
  void ImmediateVertex(float, float, float) override {}
  void ImmediateNormal(float, float, float) override {}
  void ImmediateColor(float, float, float, float) override {}
  void ImmediateTexCoordAll(float, float, float) override {}
  void ImmediateTexCoord(int32_t, float, float, float) override {}
  void ImmediateBegin(GfxPrimitiveType) override {}
  void ImmediateEnd() override {}
  bool CaptureScreenshot(int32_t, int32_t, int32_t, int32_t, uint8_t*) override { return true; }
  bool ReadbackImage(ImageReference&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return true; }
  void GrabIntoRenderTexture(RenderSurfaceHandle, RenderSurfaceHandle, int32_t, int32_t, int32_t, int32_t) override {}
  void BeforeDrawCall(bool) override {}
  bool AnyUnitUsesNormalTexGen() const override { return false; }
  bool UnitUsesNormalTexGen(int32_t) const override { return false; }
  bool AnyUnitUsesPositionTexGen() const override { return false; }
  bool UnitUsesPositionTexGen(int32_t) const override { return false; }

private:
  static void UnitRect(int32_t out[4])
  {
    out[0] = 0;
    out[1] = 0;
    out[2] = 1;
    out[3] = 1;
  }

  DynamicVBO* m_DynamicVBO = nullptr;
  bool m_InsideFrame = false;
};
}

VBO* CreateNullVBO()
{
  return BRIMO_NEW(NullVBO, kMemRenderer)();
}

DynamicVBO* CreateNullDynamicVBO()
{
  return BRIMO_NEW(NullDynamicVBO, kMemRenderer)();
}

GfxDevice* CreateNullGfxDevice()
{
  GetGraphicsCaps().InitNullDeviceCaps();
  GetGraphicsCaps().LogNullDeviceCaps();
  return BRIMO_NEW(NullGfxDevice, kMemRenderer)();
}
