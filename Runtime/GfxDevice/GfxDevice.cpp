#include "Runtime/GfxDevice/GfxDevice.h"
#include <cstdio>
#include <cstring>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/EmptyGfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "External/glazekit/Library/ShaderErrors.h"

GfxDeviceRenderer gForcedGfxRenderer = kGfxRendererNone;
GfxThreadingMode gGfxThreadingMode = kGfxThreadingModeDefault;
int32_t gAdapterIndex = 0;

namespace
{
GfxDevice* gDevice = nullptr;
GfxDevice* gRealDevice = nullptr;
ThreadId gRealDeviceOwner;
GfxDeviceThreading gDeviceThreading = kGfxDeviceDirect;
bool gReferenceRasterizer = false;
std::atomic<int32_t> gTextureIdCounter{0};

struct GraphicsPlugin
{
  PluginSetGraphicsDeviceFunc setDevice;
  PluginRenderEventFunc renderEvent;
};
dynamic_array<GraphicsPlugin>& GraphicsPlugins()
{
  static dynamic_array<GraphicsPlugin> plugins(kMemRenderer);
  return plugins;
}

constexpr int32_t kShaderVecScale = 40;  // brimo_Scale
constexpr int32_t kBuiltinMatrixStages = 3;
constexpr int32_t kUnrecognizedShownChars = 10;
}

GfxDevice::GfxDevice()
{
  InitCommonState();
}

GfxDevice::~GfxDevice() = default;

void GfxDevice::InitCommonState()
{
  for (const BuiltinMatrixParamSlot*& slots : m_BuiltinMatrixParams)
    slots = m_DefaultBuiltinMatrixParams;
  m_Stats.ResetDrawCounters();
  m_SavedStats.ResetDrawCounters();
  m_ActiveRenderTexture = nullptr;
}

const BuiltinMatrixParamSlot* GfxDevice::GetBuiltinMatrixParams(int32_t stage) const
{
  return stage >= 0 && stage < kBuiltinMatrixStages ? m_BuiltinMatrixParams[stage] : nullptr;
}

void GfxDevice::SetBuiltinMatrixParams(int32_t stage, const BuiltinMatrixParamSlot* slots)
{
  if (stage >= 0 && stage < kBuiltinMatrixStages)
    m_BuiltinMatrixParams[stage] = slots != nullptr ? slots : m_DefaultBuiltinMatrixParams;
}

void GfxDevice::SetMaxBufferedFrames(int32_t frames)
{
  m_MaxBufferedFrames = frames;
}

void GfxDevice::SetBlendStateFromProperties(const DeviceBlendState* state, const GlazeKit::FloatValue& alphaRef,
                                            const GlazeKit::PropertySheet* props)
{
  SetBlendState(state, alphaRef.Resolve(props));
}

void GfxDevice::SetWorldMatrixAndType(const float matrix[16], int32_t transformType)
{
  SetWorldMatrix(matrix);
  SetNormalizationBackface(transformType & kTransformScaleMask, (transformType & kNegativeScaleTransform) != 0);
}

void GfxDevice::SetInverseScale(float invScale)
{
  m_BuiltinParamValues.SetVectorParam(kShaderVecScale, Vector4f(0.0f, 0.0f, 0.0f, invScale));
}

void GfxDevice::SetMaterialFromProperties(const GlazeKit::VectorValue& ambient, const GlazeKit::VectorValue& diffuse,
                                          const GlazeKit::VectorValue& specular, const GlazeKit::VectorValue& emissive,
                                          const GlazeKit::FloatValue& shininess, const GlazeKit::PropertySheet* props)
{
  const Vector4f a = ambient.Resolve(props);
  const Vector4f d = diffuse.Resolve(props);
  const Vector4f s = specular.Resolve(props);
  const Vector4f e = emissive.Resolve(props);
  SetMaterial(a.GetPtr(), d.GetPtr(), s.GetPtr(), e.GetPtr(), shininess.Resolve(props));
}

void GfxDevice::SetColorFromProperty(const GlazeKit::VectorValue& color, const GlazeKit::PropertySheet* props)
{
  const Vector4f c = color.Resolve(props);
  SetColor(c.GetPtr());
}

void GfxDevice::EnableFogFromProperties(int32_t fogMode, const GlazeKit::FloatValue& start,
                                        const GlazeKit::FloatValue& end, const GlazeKit::FloatValue& density,
                                        const GlazeKit::VectorValue& color, const GlazeKit::PropertySheet* props)
{
  GfxFogParams fog;
  fog.mode = fogMode;
  const Vector4f c = color.Resolve(props);
  std::memcpy(fog.color, c.GetPtr(), sizeof(fog.color));
  fog.start = start.Resolve(props);
  fog.end = end.Resolve(props);
  fog.density = density.Resolve(props);
  EnableFog(fog);
}

GpuProgram* GfxDevice::CreateGpuProgram(GlazeKit::SubProgram* owner, const char* text, GlazeKit::ShaderErrors& errors)
{
  const GpuProgramChoice choice = ChooseGpuProgramClass(text, GetRealGfxDevice().GetRenderer());
  if (choice.atiFragmentShader)
  {
    LogGpuProgramATIHeader();
    return nullptr;
  }
  if (choice.programClass == kGpuProgramUnrecognized)
  {
    if (text != nullptr && std::strstr(text, "!!error") != nullptr)
      LogString("Shader had programs with errors, disabling subshader");
    else if (text == nullptr || text[0] == '\0')
      errors.AddError("Empty program string", -1, false);
    else
    {
      // At most ten characters, never past the end of a shorter text.
      char message[64];
      std::snprintf(message, sizeof(message), "Unrecognized program string: %.*s ...", kUnrecognizedShownChars, text);
      errors.AddError(message, -1, false);
    }
    return nullptr;
  }
  GpuProgramMaker maker = GetGpuProgramMaker(choice.programClass);
  return maker != nullptr ? maker(owner, text + choice.headerLength) : nullptr;
}

void GfxDevice::BeginSkinning(int32_t)
{
}

bool GfxDevice::SkinMesh(const SkinMeshInfo&, VBO*)
{
  return false;
}

void GfxDevice::EndSkinning()
{
}

void GfxDevice::BeginStaticBatching(const ChannelAssigns&, bool)
{
}

void GfxDevice::StaticBatchMesh(uint32_t, uint32_t, const uint16_t*, uint32_t, uint32_t)
{
}

BatchTotals GfxDevice::EndStaticBatching(VBO&, const float*, int32_t, int32_t, uint32_t, bool)
{
  return BatchTotals();
}

bool GfxDevice::BeginDynamicBatching(const ChannelAssigns&, uint32_t, uint32_t, uint32_t, bool)
{
  return false;
}

void GfxDevice::DynamicBatchMesh(const float*, const void*, uint32_t, uint32_t, const uint16_t*, uint32_t, uint32_t)
{
}

BatchTotals GfxDevice::EndDynamicBatching(int32_t, int32_t)
{
  return BatchTotals();
}

bool GfxDevice::SetRenderTargetsWithFlags(int32_t count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth,
                                          int32_t face, uint32_t)
{
  return SetRenderTargets(count, colors, depth, face);
}

void GfxDevice::DiscardSurfaceContents(RenderSurfaceHandle)
{
}

void GfxDevice::ResolveDepthIntoTexture(RenderSurfaceHandle)
{
}

bool GfxDevice::IsSizeWithinTextureLimit(int32_t width, int32_t height, int32_t, int32_t)
{
  // Unsigned, so a negative size is over every limit.
  const uint32_t limit = uint32_t(gGraphicsCaps.maxRenderTextureSize);
  return uint32_t(width) <= limit && uint32_t(height) <= limit;
}

void GfxDevice::MarkSurfaceRendered(RenderSurfaceHandle, int32_t, int32_t)
{
}

TextureID GfxDevice::CreateTextureID()
{
  return TextureID(gTextureIdCounter.fetch_add(1, std::memory_order_relaxed) + 1);
}

void GfxDevice::FreeTextureID(TextureID)
{
}

void GfxDevice::BeginFrameExplicit(int32_t)
{
  BeginFrame();
}

bool GfxDevice::HandleInvalidState()
{
  return true;
}

void GfxDevice::ResetDynamicResources()
{
}

uint32_t GfxDevice::InsertCPUFence()
{
  return 0;
}

uint32_t GfxDevice::GetNextCPUFence()
{
  return 0;
}

void GfxDevice::WaitOnCPUFence(uint32_t)
{
}

void GfxDevice::AcquireThreadOwnership()
{
}

void GfxDevice::ReleaseThreadOwnership()
{
}

bool GfxDevice::BeginRecording()
{
  return false;
}

bool GfxDevice::EndRecording(GfxDisplayList**)
{
  return false;
}

void GfxDevice::ReservedHook()
{
}

void GfxDevice::SetActiveContext(void*)
{
}

void GfxDevice::ResetFrameStats()
{
  m_Stats.ResetDrawCounters();
}

void GfxDevice::BeginFrameStats()
{
  m_Stats.BeginTiming();
}

void GfxDevice::EndFrameStats()
{
  m_Stats.EndTiming();
}

void GfxDevice::SaveFrameStats()
{
  m_SavedStats.CopyDrawStats(m_Stats);
  m_SavedStats.CopyClientStats(m_Stats);
}

void GfxDevice::RestoreFrameStats()
{
  m_Stats.CopyDrawStats(m_SavedStats);
  m_Stats.CopyClientStats(m_SavedStats);
}

void GfxDevice::SyncFrameStats()
{
}

int32_t GfxDevice::GetCurrentTargetHeight() const
{
  return 0;
}

void GfxDevice::SetCurrentTargetHeight(int32_t)
{
}

void GfxDevice::SetBackBufferHeight(int32_t)
{
}

int32_t GfxDevice::GetDefaultRenderTextureFormat() const
{
  return 0;
}

int32_t GfxDevice::GetDefaultHDRRenderTextureFormat() const
{
  return 2;
}

void* GfxDevice::GetNativeDevicePointer()
{
  return nullptr;
}

void GfxDevice::IssuePluginEvent(int32_t eventId)
{
  if (!IsGfxDevice())
    return;
  for (const GraphicsPlugin& plugin : GraphicsPlugins())
  {
    if (plugin.renderEvent == nullptr)
      continue;
    GfxDevice& real = GetRealGfxDevice();
    real.InvalidateState();
    plugin.renderEvent(eventId);
    real.InvalidateState();
  }
}

void GfxDevice::MakeMainContextCurrent()
{
}

bool GfxDevice::IsCombineModeSupported(uint32_t)
{
  return true;
}

void GfxDevice::SetTextureCombinersResolved(TextureCombiners*, const GlazeKit::TexEnvData*, const Vector4f*)
{
}

void GfxDevice::SetGpuProgramsResolved(GlazeKit::SubProgram*, GlazeKit::SubProgram*, const uint8_t*, size_t)
{
}

void GfxDevice::PrepareProgramFogVariant(GlazeKit::SubProgram*, int32_t)
{
}

// --- The current device ------------------------------------------------------

void ParseGfxDeviceCommandLine()
{
  if (HasCommandLineArgument("force-gfx-direct"))
    gGfxThreadingMode = kGfxThreadingModeDirect;
  if (HasCommandLineArgument("force-gfx-st"))
    gGfxThreadingMode = kGfxThreadingModeSingleThreaded;
  if (HasCommandLineArgument("force-gfx-mt"))
    gGfxThreadingMode = kGfxThreadingModeMultiThreaded;
  if (HasCommandLineArgument("force-opengl"))
    gForcedGfxRenderer = kGfxRendererOpenGL;
  if (HasCommandLineArgument("force-d3d11"))
    gForcedGfxRenderer = kGfxRendererD3D11;
  if (HasCommandLineArgument("force-gles11"))
    gForcedGfxRenderer = kGfxRendererOpenGLES11Emulation;
  if (HasCommandLineArgument("force-gles20"))
    gForcedGfxRenderer = kGfxRendererOpenGLES20Emulation;
  if (HasCommandLineArgument("force-d3d9-ref"))
    gReferenceRasterizer = true;
}

bool IsGfxReferenceRasterizerForced()
{
  return gReferenceRasterizer;
}

bool InitializeGfxDevice()
{
  if (gForcedGfxRenderer != kGfxRendererNone)
    LogPrintf("Forcing GfxDevice: %d\n", static_cast<int>(gForcedGfxRenderer));
  // A device that accepts every frame and draws nothing is the one device
  // this build can make; it stands in for every renderer until the real
  // back ends exist.
  SetGfxDevice(CreateEmptyGfxDevice());
  SetGfxThreadingMode(kGfxDeviceDirect);
  return gDevice != nullptr;
}

void DestroyGfxDevice()
{
  BRIMO_DELETE(gDevice, kMemRenderer);
  gDevice = nullptr;
}

bool IsGfxDevice()
{
  return gDevice != nullptr;
}

GfxDevice& GetGfxDevice()
{
  return *gDevice;
}

void SetGfxDevice(GfxDevice* device)
{
  gDevice = device;
}

GfxDevice& GetRealGfxDevice()
{
  return gRealDevice != nullptr ? *gRealDevice : *gDevice;
}

void SetRealGfxDevice(GfxDevice* device)
{
  gRealDevice = device;
  gRealDeviceOwner = Thread::GetCurrentThreadID();
}

void DestroyRealGfxDevice()
{
  BRIMO_DELETE(gRealDevice, kMemRenderer);
  gRealDevice = nullptr;
}

void SetRealGfxDeviceThreadOwnership()
{
  gRealDeviceOwner = Thread::GetCurrentThreadID();
}

void SetGfxThreadingMode(GfxDeviceThreading mode)
{
  gDeviceThreading = mode;
}

GfxDeviceThreading GetGfxThreadingMode()
{
  return gDeviceThreading;
}

GfxThreadOwnershipScope::GfxThreadOwnershipScope() : m_Acquired(false)
{
  if (gRealDevice != nullptr && !Thread::EqualsCurrentThreadID(gRealDeviceOwner))
  {
    GetGfxDevice().AcquireThreadOwnership();
    m_Acquired = true;
  }
}

GfxThreadOwnershipScope::~GfxThreadOwnershipScope()
{
  if (m_Acquired)
    GetGfxDevice().ReleaseThreadOwnership();
}

void CalculateDeviceProjectionMatrix(float matrix[16], bool usesOpenGLTextureCoords, bool invertY)
{
  if (usesOpenGLTextureCoords)
    return;
  if (invertY)
    for (int32_t column = 0; column < 4; ++column)
      matrix[column * 4 + 1] = -matrix[column * 4 + 1];
  for (int32_t column = 0; column < 4; ++column)
    matrix[column * 4 + 2] = 0.5f * matrix[column * 4 + 3] + 0.5f * matrix[column * 4 + 2];
}

void AddGraphicsPlugin(PluginSetGraphicsDeviceFunc setDevice, PluginRenderEventFunc renderEvent)
{
  GraphicsPlugins().push_back(GraphicsPlugin{setDevice, renderEvent});
  if (setDevice != nullptr && IsGfxDevice())
    setDevice(GetGfxDevice().GetNativeDevicePointer(), GetGfxDevice().GetRenderer(), 0);
}

void RemoveAllGraphicsPlugins()
{
  GraphicsPlugins().clear();
}

bool LoadGLES11Emulation()
{
  return false;
}

bool LoadGLES20Emulation()
{
  return false;
}
