/*
 * Implements the graphics device interface with calls that do nothing, so code written against a
 * device can run without one. Setters drop their arguments, getters answer fixed values, and
 * creation calls hand back null, which the matching set and delete calls here accept. The only
 * thing of its own that it remembers is whether a frame is open. Requests for the dynamic vertex
 * buffer are the exception to all this, as they end the process.
 */
#include "Runtime/GfxDevice/EmptyGfxDevice.h"
#include <cstdlib>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Being static, it outlives any device, so the matrix getters can return its address. An identity
// reads the same by rows and by columns, so no layout is implied.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class EmptyGfxDevice final : public GfxDevice
{
public:
  // The base constructor has already run InitCommonState by this point; running it again stores
  // the same defaults.
  EmptyGfxDevice()
  {
    m_Renderer = kGfxRendererNull;
    InitCommonState();
  }

  void InvalidateState() override {}
  void InvalidateCombinerCache() override {}
  void Clear(uint32_t, const float*, float, int32_t) override {}
  void SetInvertProjectionMatrix(bool) override {}
  // The setter above keeps nothing, so this stays false even after
  // SetInvertProjectionMatrix(true). The same holds for the other pairs here, such as SetSRGBWrite
  // and GetSRGBWrite.
  bool GetInvertProjectionMatrix() const override { return false; }
  // Null stands for every state object on this device. Callers may pass it straight back to the
  // Set calls, which never look at it, but must not read through it.
  const DeviceBlendState* CreateBlendState(const GfxBlendState&) override { return nullptr; }
  const DeviceDepthState* CreateDepthState(const GfxDepthState&) override { return nullptr; }
  const DeviceStencilState* CreateStencilState(const GfxStencilState&) override { return nullptr; }
  const DeviceRasterState* CreateRasterState(const GfxRasterState&) override { return nullptr; }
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
  // Agrees with the world and view getters below, since the product of two identities is the
  // identity. The caller supplies room for sixteen floats.
  void GetWorldViewMatrix(float out[16]) const override
  {
    for (int32_t i = 0; i < 16; ++i)
      out[i] = kIdentity[i];
  }
  const float* GetWorldMatrix() const override { return kIdentity; }
  const float* GetViewMatrix() const override { return kIdentity; }
  const float* GetProjectionMatrix() const override { return kIdentity; }
  const float* GetDeviceProjectionMatrix() const override { return kIdentity; }
  void SetNormalizationBackface(int32_t, bool) override {}
  void SetFFLighting(bool, bool, int32_t) override {}
  void SetMaterial(const float*, const float*, const float*, const float*, float) override {}
  void SetColor(const float*) override {}
  void SetViewport(int32_t, int32_t, int32_t, int32_t) override {}
  // The size is zero whatever SetViewport was given, so a caller that divides by the width or
  // height has to check first.
  void GetViewport(int32_t out[4]) const override { out[0] = out[1] = out[2] = out[3] = 0; }
  void SetScissorRect(int32_t, int32_t, int32_t, int32_t) override {}
  void DisableScissor() override {}
  bool IsScissorEnabled() const override { return false; }
  void GetScissorRect(int32_t out[4]) const override { out[0] = out[1] = out[2] = out[3] = 0; }
  TextureCombiners* CreateTextureCombiners(int32_t, const GlazeKit::TextureStage*, const GlazeKit::PropertySheet*,
                                           bool, bool) override
  {
    return nullptr;
  }
  // The pointer is taken by reference and cleared, so the caller is not left holding a stale one.
  // There is nothing to free, as creation returned null.
  void DeleteTextureCombiners(TextureCombiners*& combiners) override { combiners = nullptr; }
  void SetTextureCombiners(TextureCombiners*, const GlazeKit::PropertySheet*) override {}
  void SetTexture(int32_t, TextureID, TextureDimension) override {}
  void SetTextureParams(TextureID, TextureDimension, int32_t, int32_t, int32_t, bool, int32_t) override {}
  void SetTextureBias(int32_t, float) override {}
  void SetTextureTransform(int32_t, TextureDimension, TexGenMode, bool, const float*) override {}
  void SetMaterialPropertyBlock(const MaterialPropertyBlock&) override {}
  void SetGpuPrograms(GlazeKit::SubProgram*, GlazeKit::SubProgram*, const GlazeKit::PropertySheet*) override {}
  bool IsShaderActive(int32_t) const override { return false; }
  void DestroySubProgram(GlazeKit::SubProgram*) override {}
  void DisableLights(int32_t) override {}
  void SetLight(int32_t, const GfxVertexLight&) override {}
  void SetAmbient(const float*) override {}
  void EnableFog(const GfxFogParams&) override {}
  void DisableFog() override {}
  // Callers must cope with a null buffer. Since none is ever made here, DeleteVBO replaces the
  // base version, which would unlink and destroy its argument, with nothing.
  VBO* CreateVBO() override { return nullptr; }
  void DeleteVBO(VBO*) override {}
  // No vertex-buffer code exists yet to ask for it; reaching here is a build fault.
  DynamicVBO& GetDynamicVBO() override
  {
    // The return type is a reference, so there is no null to answer with. The inherited
    // RecreateVBOs also asks for this buffer and so must not be called on this device.
    ErrorString("The empty graphics device has no dynamic vertex buffer");
    std::abort();
  }
  RenderSurfaceHandle CreateRenderColorSurface(TextureID, int32_t, int32_t, int32_t, uint32_t) override { return nullptr; }
  RenderSurfaceHandle CreateRenderDepthSurface(TextureID, int32_t, int32_t, int32_t, uint32_t) override { return nullptr; }
  // Clears the caller's handle just as DeleteTextureCombiners does.
  void DestroyRenderSurface(RenderSurfaceHandle& surface) override { surface = nullptr; }
  // Nothing is bound, which agrees with the two getters below that report no active surface.
  bool SetRenderTargets(int32_t, RenderSurfaceHandle*, RenderSurfaceHandle, int32_t) override { return false; }
  RenderSurfaceHandle GetActiveRenderColorSurface(int32_t) override { return nullptr; }
  RenderSurfaceHandle GetActiveRenderDepthSurface() override { return nullptr; }
  // The pixels are neither read nor kept, so the caller may release them as soon as this or any
  // other upload call returns.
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
  // A flag and not a counter: one EndFrame closes the frame however often BeginFrame was called.
  // The inherited BeginFrameExplicit arrives here too.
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
  // False is the only signal: the caller's buffer is left unwritten, so its contents must not be
  // used.
  bool CaptureScreenshot(int32_t, int32_t, int32_t, int32_t, uint8_t*) override { return false; }
  bool ReadbackImage(ImageReference&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return false; }
  void GrabIntoRenderTexture(RenderSurfaceHandle, RenderSurfaceHandle, int32_t, int32_t, int32_t, int32_t) override {}
  void BeforeDrawCall(bool) override {}
  // SetTextureTransform drops the generation mode it is given, so none of these four queries can
  // report a unit in use.
  bool AnyUnitUsesNormalTexGen() const override { return false; }
  bool UnitUsesNormalTexGen(int32_t) const override { return false; }
  bool AnyUnitUsesPositionTexGen() const override { return false; }
  bool UnitUsesPositionTexGen(int32_t) const override { return false; }

private:
  bool m_InsideFrame = false;
};
}

// The caller owns the result. It is allocated under kMemRenderer, the label DestroyGfxDevice frees
// with, so it can be handed to SetGfxDevice.
GfxDevice* CreateEmptyGfxDevice()
{
  return BRIMO_NEW(EmptyGfxDevice, kMemRenderer)();
}
