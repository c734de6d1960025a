#pragma once
// The null device (renderer 4): the whole engine runs on it without any
// graphics API, as in batch mode. Every call succeeds as far as its caller
// can tell: state objects are shared placeholders, render surfaces are null
// handles, captures report success without touching their images, vertex
// buffers keep their descriptions (and a CPU copy when they receive skinned
// vertices), and the dynamic buffer hands out memory that is never drawn.
// Render textures are refused by the capabilities (no size fits).

#include <cstring>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Misc/NativePlugins.h"

class VBO;
class DynamicVBO;

// Fills the capabilities, logs them and constructs the device.
GfxDevice* CreateNullGfxDevice();
// The null device's buffers, for a device whose own buffers are not there:
// they keep what they are given and draw nothing. The caller links the
// vertex buffer into its device's list.
VBO* CreateNullVBO();
DynamicVBO* CreateNullDynamicVBO();

namespace nullgfx
{
// One placeholder of each state kind, shared by every null device; nothing
// reads through them, they only need to be distinct and non-null.
inline const GfxBlendState kNullBlendState{};
inline const GfxDepthState kNullDepthState{};
inline const GfxStencilState kNullStencilState{};
inline const GfxRasterState kNullRasterState{};
inline const float kZeroMatrix[16] = {};
}

// The null device's class; a back end whose own operations are not all
// there yet derives from it for the rest.
class NullGfxDevice : public GfxDevice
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
    // Plug-ins hear that the device goes away, as from every back end (a
    // derived device that tells them itself clears the flag).
    if (m_NotifyPluginsOfShutdown)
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
    return reinterpret_cast<const DeviceBlendState*>(&nullgfx::kNullBlendState);
  }
  const DeviceDepthState* CreateDepthState(const GfxDepthState&) override
  {
    return reinterpret_cast<const DeviceDepthState*>(&nullgfx::kNullDepthState);
  }
  const DeviceStencilState* CreateStencilState(const GfxStencilState&) override
  {
    return reinterpret_cast<const DeviceStencilState*>(&nullgfx::kNullStencilState);
  }
  const DeviceRasterState* CreateRasterState(const GfxRasterState&) override
  {
    return reinterpret_cast<const DeviceRasterState*>(&nullgfx::kNullRasterState);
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
  void GetWorldViewMatrix(float out[16]) const override { std::memcpy(out, nullgfx::kZeroMatrix, sizeof(nullgfx::kZeroMatrix)); }
  const float* GetWorldMatrix() const override { return nullgfx::kZeroMatrix; }
  const float* GetViewMatrix() const override { return nullgfx::kZeroMatrix; }
  const float* GetProjectionMatrix() const override { return nullgfx::kZeroMatrix; }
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
  void DestroySubProgram(GlazeKit::SubProgram* subProgram) override;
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

protected:
  bool m_NotifyPluginsOfShutdown = true;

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
