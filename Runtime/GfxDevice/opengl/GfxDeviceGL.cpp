#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include <cstring>
#include "PlatformDependent/Win/GLContextWin.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/Misc/NativePlugins.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Utilities/LogAssert.h"

// An operation whose part of the back end is not there yet: one error the
// first time, then silence, so a running player's log stays readable.
#define GL_OPERATION_NOT_AVAILABLE(name)                                              \
  do                                                                                  \
  {                                                                                   \
    static bool reported = false;                                                     \
    if (!reported)                                                                    \
    {                                                                                 \
      reported = true;                                                                \
      ErrorString("OpenGL device: " name " is not available on this device yet");     \
    }                                                                                 \
  } while (0)

namespace
{
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Shared non-null placeholders for state objects until the state part
// creates real ones; nothing reads through them.
const GfxBlendState kPlaceholderBlendState{};
const GfxDepthState kPlaceholderDepthState{};
const GfxStencilState kPlaceholderStencilState{};
const GfxRasterState kPlaceholderRasterState{};

// A new player window: its context replaces the previous window's, with
// the anti-aliasing of the current quality level.
bool CreateWindowContext(HWND window, int32_t width, int32_t height)
{
  ActivateMasterGraphicsContext();
  DestroyMainGraphicsContext();
  const QualitySettings* quality = GetQualitySettingsPtr();
  const int32_t samples = quality != nullptr ? quality->GetCurrent().antiAliasing : 0;
  int32_t chosenSamples = 0;
  return CreateGraphicsContext(window, width, height, samples, &chosenSamples) != nullptr;
}
}

GfxDeviceGL::GfxDeviceGL()
{
  m_Renderer = kGfxRendererOpenGL;
  InitCommonState();
  InvalidateState();
  std::memcpy(m_WorldMatrix, kIdentity, sizeof(kIdentity));
  std::memcpy(m_ViewMatrix, kIdentity, sizeof(kIdentity));
  std::memcpy(m_ProjectionMatrix, kIdentity, sizeof(kIdentity));
  m_UsesOpenGLTextureCoords = true;
  m_UsesHalfTexelOffset = false;
  m_MaxBufferedFrames = -1;
  SetWindowContextCreator(&CreateWindowContext);
  // A player window made before the device (the ES start-up path when it
  // falls back here) gets its context now.
  const ScreenManager* screen = GetScreenManagerPtr();
  if (screen != nullptr && screen->GetWindow() != nullptr)
    CreateWindowContext(screen->GetWindow(), screen->GetWidth(), screen->GetHeight());
}

GfxDeviceGL::~GfxDeviceGL()
{
  SetWindowContextCreator(nullptr);
  NotifyPluginsGraphicsDeviceEvent(nullptr, kGfxRendererOpenGL, kPluginDeviceShutdown);
  if (m_Framebuffer != 0 && gGLExt.glDeleteFramebuffersEXT != nullptr)
    gGLExt.glDeleteFramebuffersEXT(1, &m_Framebuffer);
  if (m_DynamicVBO != nullptr)
    BRIMO_DELETE(m_DynamicVBO, kMemRenderer);
  // The window's context goes first, so no context outlives the device.
  DestroyMainGraphicsContext();
  DestroyMasterGraphicsContext();
}

void GfxDeviceGL::ReleaseContextBoundState()
{
  // This device binds no texture units, programs or buffers of its own yet,
  // so a context switch has nothing to release.
}

void GfxDeviceGL::InvalidateState()
{
  GL_OPERATION_NOT_AVAILABLE("InvalidateState");
}

void GfxDeviceGL::Clear(uint32_t, const float*, float, int32_t)
{
  GL_OPERATION_NOT_AVAILABLE("Clear");
}

const DeviceBlendState* GfxDeviceGL::CreateBlendState(const GfxBlendState&)
{
  GL_OPERATION_NOT_AVAILABLE("CreateBlendState");
  return reinterpret_cast<const DeviceBlendState*>(&kPlaceholderBlendState);
}

const DeviceDepthState* GfxDeviceGL::CreateDepthState(const GfxDepthState&)
{
  GL_OPERATION_NOT_AVAILABLE("CreateDepthState");
  return reinterpret_cast<const DeviceDepthState*>(&kPlaceholderDepthState);
}

const DeviceStencilState* GfxDeviceGL::CreateStencilState(const GfxStencilState&)
{
  GL_OPERATION_NOT_AVAILABLE("CreateStencilState");
  return reinterpret_cast<const DeviceStencilState*>(&kPlaceholderStencilState);
}

const DeviceRasterState* GfxDeviceGL::CreateRasterState(const GfxRasterState&)
{
  GL_OPERATION_NOT_AVAILABLE("CreateRasterState");
  return reinterpret_cast<const DeviceRasterState*>(&kPlaceholderRasterState);
}

void GfxDeviceGL::SetBlendState(const DeviceBlendState*, float)
{
  GL_OPERATION_NOT_AVAILABLE("SetBlendState");
}

void GfxDeviceGL::SetRasterState(const DeviceRasterState*)
{
  GL_OPERATION_NOT_AVAILABLE("SetRasterState");
}

void GfxDeviceGL::SetDepthState(const DeviceDepthState*)
{
  GL_OPERATION_NOT_AVAILABLE("SetDepthState");
}

void GfxDeviceGL::SetStencilState(const DeviceStencilState*, int32_t)
{
  GL_OPERATION_NOT_AVAILABLE("SetStencilState");
}

void GfxDeviceGL::SetSRGBWrite(bool)
{
  GL_OPERATION_NOT_AVAILABLE("SetSRGBWrite");
}

bool GfxDeviceGL::GetSRGBWrite()
{
  return false;
}

void GfxDeviceGL::SetRevertBackfacing(bool)
{
  GL_OPERATION_NOT_AVAILABLE("SetRevertBackfacing");
}

void GfxDeviceGL::SetWorldMatrix(const float*)
{
  GL_OPERATION_NOT_AVAILABLE("SetWorldMatrix");
}

void GfxDeviceGL::SetViewMatrix(const float*)
{
  GL_OPERATION_NOT_AVAILABLE("SetViewMatrix");
}

void GfxDeviceGL::SetProjectionMatrix(const float*, bool)
{
  GL_OPERATION_NOT_AVAILABLE("SetProjectionMatrix");
}

void GfxDeviceGL::GetWorldViewMatrix(float outMatrix[16]) const
{
  std::memcpy(outMatrix, kIdentity, sizeof(kIdentity));
}

void GfxDeviceGL::SetNormalizationBackface(int32_t, bool)
{
  GL_OPERATION_NOT_AVAILABLE("SetNormalizationBackface");
}

void GfxDeviceGL::SetFFLighting(bool, bool, int32_t)
{
  GL_OPERATION_NOT_AVAILABLE("SetFFLighting");
}

void GfxDeviceGL::SetMaterial(const float*, const float*, const float*, const float*, float)
{
  GL_OPERATION_NOT_AVAILABLE("SetMaterial");
}

void GfxDeviceGL::SetColor(const float*)
{
  GL_OPERATION_NOT_AVAILABLE("SetColor");
}

void GfxDeviceGL::SetViewport(int32_t, int32_t, int32_t, int32_t)
{
  GL_OPERATION_NOT_AVAILABLE("SetViewport");
}

void GfxDeviceGL::GetViewport(int32_t outPort[4]) const
{
  std::memcpy(outPort, m_Viewport, sizeof(m_Viewport));
}

void GfxDeviceGL::SetScissorRect(int32_t, int32_t, int32_t, int32_t)
{
  GL_OPERATION_NOT_AVAILABLE("SetScissorRect");
}

void GfxDeviceGL::DisableScissor()
{
  GL_OPERATION_NOT_AVAILABLE("DisableScissor");
}

void GfxDeviceGL::GetScissorRect(int32_t outScissor[4]) const
{
  std::memcpy(outScissor, m_Scissor, sizeof(m_Scissor));
}

TextureCombiners* GfxDeviceGL::CreateTextureCombiners(int32_t, const GlazeKit::TextureStage*,
                                                      const GlazeKit::PropertySheet*, bool, bool)
{
  GL_OPERATION_NOT_AVAILABLE("CreateTextureCombiners");
  return nullptr;
}

void GfxDeviceGL::DeleteTextureCombiners(TextureCombiners*& combiners)
{
  combiners = nullptr;
}

void GfxDeviceGL::SetTextureCombiners(TextureCombiners*, const GlazeKit::PropertySheet*)
{
  GL_OPERATION_NOT_AVAILABLE("SetTextureCombiners");
}

void GfxDeviceGL::SetTexture(int32_t, TextureID, TextureDimension)
{
  GL_OPERATION_NOT_AVAILABLE("SetTexture");
}

void GfxDeviceGL::SetTextureParams(TextureID, TextureDimension, int32_t, int32_t, int32_t, bool, int32_t)
{
  GL_OPERATION_NOT_AVAILABLE("SetTextureParams");
}

void GfxDeviceGL::SetTextureBias(int32_t, float)
{
  GL_OPERATION_NOT_AVAILABLE("SetTextureBias");
}

void GfxDeviceGL::SetTextureTransform(int32_t, TextureDimension, TexGenMode, bool, const float*)
{
  GL_OPERATION_NOT_AVAILABLE("SetTextureTransform");
}

void GfxDeviceGL::SetMaterialPropertyBlock(const MaterialPropertyBlock&)
{
  GL_OPERATION_NOT_AVAILABLE("SetMaterialPropertyBlock");
}

void GfxDeviceGL::SetGpuPrograms(GlazeKit::SubProgram*, GlazeKit::SubProgram*, const GlazeKit::PropertySheet*)
{
  GL_OPERATION_NOT_AVAILABLE("SetGpuPrograms");
}

bool GfxDeviceGL::IsShaderActive(int32_t) const
{
  return false;
}

void GfxDeviceGL::DestroySubProgram(GlazeKit::SubProgram*)
{
  GL_OPERATION_NOT_AVAILABLE("DestroySubProgram");
}

void GfxDeviceGL::DisableLights(int32_t)
{
  GL_OPERATION_NOT_AVAILABLE("DisableLights");
}

void GfxDeviceGL::SetLight(int32_t, const GfxVertexLight&)
{
  GL_OPERATION_NOT_AVAILABLE("SetLight");
}

void GfxDeviceGL::SetAmbient(const float*)
{
  GL_OPERATION_NOT_AVAILABLE("SetAmbient");
}

void GfxDeviceGL::EnableFog(const GfxFogParams&)
{
  GL_OPERATION_NOT_AVAILABLE("EnableFog");
}

void GfxDeviceGL::DisableFog()
{
  GL_OPERATION_NOT_AVAILABLE("DisableFog");
}

VBO* GfxDeviceGL::CreateVBO()
{
  GL_OPERATION_NOT_AVAILABLE("CreateVBO");
  // Callers hold on to the buffer they get, so they get one that keeps its
  // data and draws nothing.
  VBO* vbo = CreateNullVBO();
  AddVBOToList(vbo);
  return vbo;
}

DynamicVBO& GfxDeviceGL::GetDynamicVBO()
{
  if (m_DynamicVBO == nullptr)
  {
    GL_OPERATION_NOT_AVAILABLE("GetDynamicVBO");
    m_DynamicVBO = CreateNullDynamicVBO();
  }
  return *m_DynamicVBO;
}

RenderSurfaceHandle GfxDeviceGL::CreateRenderColorSurface(TextureID, int32_t, int32_t, int32_t, uint32_t)
{
  GL_OPERATION_NOT_AVAILABLE("CreateRenderColorSurface");
  return nullptr;
}

RenderSurfaceHandle GfxDeviceGL::CreateRenderDepthSurface(TextureID, int32_t, int32_t, int32_t, uint32_t)
{
  GL_OPERATION_NOT_AVAILABLE("CreateRenderDepthSurface");
  return nullptr;
}

void GfxDeviceGL::DestroyRenderSurface(RenderSurfaceHandle& surface)
{
  surface = nullptr;
}

bool GfxDeviceGL::SetRenderTargets(int32_t, RenderSurfaceHandle*, RenderSurfaceHandle, int32_t)
{
  GL_OPERATION_NOT_AVAILABLE("SetRenderTargets");
  return false;
}

RenderSurfaceHandle GfxDeviceGL::GetActiveRenderColorSurface(int32_t)
{
  return nullptr;
}

RenderSurfaceHandle GfxDeviceGL::GetActiveRenderDepthSurface()
{
  return nullptr;
}

void GfxDeviceGL::UploadTexture2D(TextureID, TextureDimension, const uint8_t*, int32_t, int32_t, int32_t, int32_t,
                                  int32_t, uint32_t, int32_t, int32_t, int32_t)
{
  GL_OPERATION_NOT_AVAILABLE("UploadTexture2D");
}

void GfxDeviceGL::UploadTextureSubData2D(TextureID, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t,
                                         int32_t, int32_t, int32_t)
{
  GL_OPERATION_NOT_AVAILABLE("UploadTextureSubData2D");
}

void GfxDeviceGL::UploadTextureCube(TextureID, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t,
                                    int32_t)
{
  GL_OPERATION_NOT_AVAILABLE("UploadTextureCube");
}

void GfxDeviceGL::UploadTexture3D(TextureID, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                  uint32_t)
{
  GL_OPERATION_NOT_AVAILABLE("UploadTexture3D");
}

void GfxDeviceGL::DeleteTexture(TextureID)
{
  GL_OPERATION_NOT_AVAILABLE("DeleteTexture");
}

void GfxDeviceGL::PresentFrame()
{
  PresentContext(GetMainGraphicsContext());
}

void GfxDeviceGL::FinishRendering()
{
  gGL.glFinish();
}

void GfxDeviceGL::ImmediateVertex(float, float, float)
{
  GL_OPERATION_NOT_AVAILABLE("ImmediateVertex");
}

void GfxDeviceGL::ImmediateNormal(float, float, float)
{
  GL_OPERATION_NOT_AVAILABLE("ImmediateNormal");
}

void GfxDeviceGL::ImmediateColor(float, float, float, float)
{
  GL_OPERATION_NOT_AVAILABLE("ImmediateColor");
}

void GfxDeviceGL::ImmediateTexCoordAll(float, float, float)
{
  GL_OPERATION_NOT_AVAILABLE("ImmediateTexCoordAll");
}

void GfxDeviceGL::ImmediateTexCoord(int32_t, float, float, float)
{
  GL_OPERATION_NOT_AVAILABLE("ImmediateTexCoord");
}

void GfxDeviceGL::ImmediateBegin(GfxPrimitiveType)
{
  GL_OPERATION_NOT_AVAILABLE("ImmediateBegin");
}

void GfxDeviceGL::ImmediateEnd()
{
  GL_OPERATION_NOT_AVAILABLE("ImmediateEnd");
}

bool GfxDeviceGL::CaptureScreenshot(int32_t, int32_t, int32_t, int32_t, uint8_t*)
{
  GL_OPERATION_NOT_AVAILABLE("CaptureScreenshot");
  return false;
}

bool GfxDeviceGL::ReadbackImage(ImageReference&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)
{
  GL_OPERATION_NOT_AVAILABLE("ReadbackImage");
  return false;
}

void GfxDeviceGL::GrabIntoRenderTexture(RenderSurfaceHandle, RenderSurfaceHandle, int32_t, int32_t, int32_t, int32_t)
{
  GL_OPERATION_NOT_AVAILABLE("GrabIntoRenderTexture");
}

void GfxDeviceGL::BeforeDrawCall(bool)
{
  GL_OPERATION_NOT_AVAILABLE("BeforeDrawCall");
}

void GfxDeviceGL::SetActiveContext(void* context)
{
  MakeContextCurrent(static_cast<GraphicsContextHandle>(context), 3);
}

void GfxDeviceGL::MakeMainContextCurrent()
{
  ActivateGraphicsContext(GetMainGraphicsContext(), true);
}

GfxDeviceGL* GetRealGfxDeviceGL()
{
  if (!IsGfxDevice())
    return nullptr;
  return dynamic_cast<GfxDeviceGL*>(&GetRealGfxDevice());
}

GfxDevice* CreateGfxDeviceGL()
{
  SetMasterWindowClassName(u"WindowGLClassName");
  if (!CreateMasterGraphicsContext())
    return nullptr;
  GraphicsContextHandle master = GetMasterGraphicsContext();
  if (master == nullptr)
    return nullptr;
  SetMainGraphicsContext(master);
  ActivateGraphicsContext(master, true);
  LoadGLExtensionEntryPoints();
  InitGLCapabilities(gGraphicsCaps);
  if (gGraphicsCaps.gl.totallyBroken)
  {
    LogPrintf("GL: OpenGL implementation totally broken, disable\n");
    DestroyMasterGraphicsContext();
    return nullptr;
  }
  return BRIMO_NEW(GfxDeviceGL, kMemRenderer)();
}
