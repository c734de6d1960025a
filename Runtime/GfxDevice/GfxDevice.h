#pragma once
// GfxDevice: the one interface through which renderers, the GUI, textures,
// meshes and the managed GL calls reach the graphics hardware. Each back end
// derives from it, and so does the threaded client. The base owns the state
// every device shares (built-in shader values, statistics, the vertex-buffer
// list, fog and render-target bookkeeping) and gives bodies to what is the
// same everywhere: resolving material properties before a state call,
// texture ids, statistics and the plug-in render event.
//
// Matrices are 16 floats in column order, colours four floats.

#include <atomic>
#include <cstdint>
#include "External/glazekit/Library/PropertySheet.h"
#include "Runtime/GfxDevice/BuiltinShaderParamValues.h"
#include "Runtime/GfxDevice/GfxDeviceStats.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Threads/Thread.h"

enum GfxDeviceRenderer : int32_t
{
  kGfxRendererNone = -1,
  kGfxRendererOpenGL = 0,
  kGfxRendererD3D9 = 1,
  kGfxRendererD3D11 = 2,
  kGfxRendererNull = 4,
  kGfxRendererOpenGLES11Emulation = 7,
  kGfxRendererOpenGLES20Emulation = 8
};

// What the command line asks of the device's threading.
enum GfxThreadingRequest : int32_t
{
  kGfxThreadingRequestDirect = 0,        // -force-gfx-direct: no client
  kGfxThreadingRequestThreaded = 1,      // -force-gfx-mt: client with a worker thread
  kGfxThreadingRequestClientNoWorker = 2,  // -force-gfx-st: client on the calling thread
  kGfxThreadingRequestAuto = 3
};

// Flags of CreateGfxDevice.
enum GfxDeviceCreationFlags : int32_t
{
  kGfxCreateThreaded = 1,
  kGfxCreateReferenceRasterizer = 2,
  kGfxCreateDirect = 4
};

// How the running device is threaded (written once by device creation).
enum GfxDeviceThreading : int32_t
{
  kGfxDeviceDirect = 0,
  kGfxDeviceThreadedClient = 1,
  kGfxDeviceClientWithoutWorker = 2
};

enum ClearFlags : uint32_t
{
  kGfxClearColor = 1,
  kGfxClearDepth = 2,
  kGfxClearStencil = 4,
  kGfxClearAll = 7
};

// The scale bits of a world matrix's transform type (TransformType).
inline constexpr int32_t kTransformScaleMask = kUniformScaleTransform | kNonUniformScaleTransform;

// A fixed-function light.
struct GfxVertexLight
{
  Vector4f position;       // w 0 for a direction
  Vector4f spotDirection;
  Vector4f color;
  float range = 0.0f;
  float quadAtten = 0.0f;
  float spotAngle = -1.0f;  // -1 for no spot
  int32_t type = 0;
};

class RenderTexture;
class ImageReference;
class GfxDisplayList;
class MaterialPropertyBlock;
class TextureCombiners;
class ChannelAssigns;
struct SkinMeshInfo;
struct RenderSurfaceBase;
typedef RenderSurfaceBase* RenderSurfaceHandle;
struct DeviceBlendState;
struct DeviceDepthState;
struct DeviceStencilState;
struct DeviceRasterState;

namespace GlazeKit
{
class ShaderErrors;
class SubProgram;
struct TextureStage;
}

// The batching totals of one batch.
struct BatchTotals
{
  int32_t primitives = 0;
  int32_t vertices = 0;
};

class GfxDevice
{
public:
  GfxDevice();
  virtual ~GfxDevice();

  virtual void InvalidateState() = 0;
  virtual void SetMaxBufferedFrames(int32_t frames);
  virtual void InvalidateCombinerCache() = 0;
  virtual void Clear(uint32_t clearFlags, const float color[4], float depth, int32_t stencil) = 0;
  virtual void SetInvertProjectionMatrix(bool invert) = 0;
  virtual bool GetInvertProjectionMatrix() const = 0;

  virtual const DeviceBlendState* CreateBlendState(const GfxBlendState& state) = 0;
  virtual const DeviceDepthState* CreateDepthState(const GfxDepthState& state) = 0;
  virtual const DeviceStencilState* CreateStencilState(const GfxStencilState& state) = 0;
  virtual const DeviceRasterState* CreateRasterState(const GfxRasterState& state) = 0;
  virtual void SetBlendState(const DeviceBlendState* state, float alphaRef) = 0;
  virtual void SetBlendStateFromProperties(const DeviceBlendState* state, const GlazeKit::FloatValue& alphaRef,
                                           const GlazeKit::PropertySheet* props);
  virtual void SetRasterState(const DeviceRasterState* state) = 0;
  virtual void SetDepthState(const DeviceDepthState* state) = 0;
  virtual void SetStencilState(const DeviceStencilState* state, int32_t stencilRef) = 0;
  virtual void SetSRGBWrite(bool enable) = 0;
  virtual bool GetSRGBWrite() = 0;
  virtual void SetRevertBackfacing(bool revert) = 0;

  virtual void SetWorldMatrixAndType(const float matrix[16], int32_t transformType);
  virtual void SetWorldMatrix(const float matrix[16]) = 0;
  // Also resets the world matrix to identity.
  virtual void SetViewMatrix(const float matrix[16]) = 0;
  virtual void SetProjectionMatrix(const float matrix[16], bool unused) = 0;
  virtual void GetWorldViewMatrix(float outMatrix[16]) const = 0;
  virtual const float* GetWorldMatrix() const = 0;
  virtual const float* GetViewMatrix() const = 0;
  virtual const float* GetProjectionMatrix() const = 0;
  virtual const float* GetDeviceProjectionMatrix() const = 0;
  virtual void SetInverseScale(float invScale);
  // normalization: the scale bits of the transform type (0, 2, 4 or 6).
  virtual void SetNormalizationBackface(int32_t normalization, bool backface) = 0;

  virtual void SetFFLighting(bool on, bool separateSpecular, int32_t colorMaterial) = 0;
  virtual void SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4],
                           const float emissive[4], float shininess) = 0;
  virtual void SetMaterialFromProperties(const GlazeKit::VectorValue& ambient, const GlazeKit::VectorValue& diffuse,
                                         const GlazeKit::VectorValue& specular, const GlazeKit::VectorValue& emissive,
                                         const GlazeKit::FloatValue& shininess, const GlazeKit::PropertySheet* props);
  virtual void SetColor(const float color[4]) = 0;
  virtual void SetColorFromProperty(const GlazeKit::VectorValue& color, const GlazeKit::PropertySheet* props);
  virtual void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  virtual void GetViewport(int32_t outPort[4]) const = 0;
  virtual void SetScissorRect(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  virtual void DisableScissor() = 0;
  virtual bool IsScissorEnabled() const = 0;
  virtual void GetScissorRect(int32_t outScissor[4]) const = 0;

  virtual TextureCombiners* CreateTextureCombiners(int32_t count, const GlazeKit::TextureStage* stages,
                                                   const GlazeKit::PropertySheet* props, bool hasVertexColorOrLighting,
                                                   bool usesAddSpecular) = 0;
  virtual void DeleteTextureCombiners(TextureCombiners*& combiners) = 0;
  virtual void SetTextureCombiners(TextureCombiners* combiners, const GlazeKit::PropertySheet* props) = 0;
  virtual void SetTexture(int32_t unit, TextureID texture, TextureDimension dim) = 0;
  virtual void SetTextureParams(TextureID texture, TextureDimension dim, int32_t filter, int32_t wrap,
                                int32_t anisoLevel, bool hasMipMap, int32_t colorSpace) = 0;
  virtual void SetTextureBias(int32_t unit, float bias) = 0;
  virtual void SetTextureTransform(int32_t unit, TextureDimension dim, TexGenMode texGen, bool identity,
                                   const float matrix[16]) = 0;
  virtual void SetMaterialPropertyBlock(const MaterialPropertyBlock& block) = 0;

  // Chooses the program class by the text's header; null (and the reason
  // in errors or the log) when nothing can be made.
  virtual GpuProgram* CreateGpuProgram(GlazeKit::SubProgram* owner, const char* text, GlazeKit::ShaderErrors& errors);
  virtual void SetGpuPrograms(GlazeKit::SubProgram* vertex, GlazeKit::SubProgram* fragment,
                              const GlazeKit::PropertySheet* props) = 0;
  // type: 1 vertex, 2 fragment.
  virtual bool IsShaderActive(int32_t type) const = 0;
  virtual void DestroySubProgram(GlazeKit::SubProgram* subProgram) = 0;

  virtual void DisableLights(int32_t startLight) = 0;
  virtual void SetLight(int32_t light, const GfxVertexLight& data) = 0;
  virtual void SetAmbient(const float ambient[4]) = 0;
  virtual void EnableFog(const GfxFogParams& fog) = 0;
  virtual void EnableFogFromProperties(int32_t fogMode, const GlazeKit::FloatValue& start,
                                       const GlazeKit::FloatValue& end, const GlazeKit::FloatValue& density,
                                       const GlazeKit::VectorValue& color, const GlazeKit::PropertySheet* props);
  virtual void DisableFog() = 0;

  // Each device makes its own buffer class and links it with AddVBOToList.
  virtual VBO* CreateVBO() = 0;
  // Unlinks and deletes a buffer that CreateVBO made.
  virtual void DeleteVBO(VBO* vbo);
  virtual DynamicVBO& GetDynamicVBO() = 0;

  // Skinning jobs run on the job scheduler between BeginSkinning and
  // EndSkinning, which waits for them before it unmaps their buffers; a job
  // writes only into its own output. SkinMesh copies the job: false (its
  // pose released, nothing queued) when the buffer cannot be mapped or is
  // too small, or no skinning code is there.
  virtual void BeginSkinning(int32_t maxSkinCount);
  virtual bool SkinMesh(const SkinMeshInfo& skin, VBO* vbo);
  virtual void EndSkinning();
  // A static batch draws the index ranges of several meshes of one buffer
  // with merged indices, split into draws of at most 32000 indices. Indices
  // are read from the byte offset firstIndexByte of indices.
  virtual void BeginStaticBatching(const ChannelAssigns& channels, bool strip);
  virtual void StaticBatchMesh(uint32_t firstVertex, uint32_t vertexCount, const uint16_t* indices,
                               uint32_t firstIndexByte, uint32_t indexCount);
  // channelMask and drawFlag go to VBO::DrawCustomIndexed as to DrawVBO.
  virtual BatchTotals EndStaticBatching(VBO& vbo, const float matrix[16], int32_t transformType, int32_t triangleCount,
                                        uint32_t channelMask, int32_t drawFlag);
  // A dynamic batch transforms small meshes into one chunk of the dynamic
  // buffer and draws them with the identity world matrix. False when no
  // chunk was had; the meshes then draw nothing. A mesh that does not fit
  // the chunk's limits, lacks a channel of the mask or names vertices it
  // does not supply is refused whole (logged).
  virtual bool BeginDynamicBatching(const ChannelAssigns& channels, uint32_t channelMask, uint32_t maxVertices,
                                    uint32_t maxIndices, bool strip);
  virtual void DynamicBatchMesh(const float matrix[16], const VertexBufferData& vertices, uint32_t firstVertex,
                                uint32_t vertexCount, const uint16_t* indices, uint32_t firstIndexByte,
                                uint32_t indexCount);
  virtual BatchTotals EndDynamicBatching(int32_t transformType, int32_t triangleCount);

  virtual RenderSurfaceHandle CreateRenderColorSurface(TextureID texture, int32_t width, int32_t height,
                                                       int32_t format, uint32_t createFlags) = 0;
  virtual RenderSurfaceHandle CreateRenderDepthSurface(TextureID texture, int32_t width, int32_t height,
                                                       int32_t depthFormat, uint32_t createFlags) = 0;
  virtual void DestroyRenderSurface(RenderSurfaceHandle& surface) = 0;
  // The flags are ignored on every device.
  virtual bool SetRenderTargetsWithFlags(int32_t count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth,
                                         int32_t face, uint32_t flags);
  virtual bool SetRenderTargets(int32_t count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth,
                                int32_t face) = 0;
  virtual void DiscardSurfaceContents(RenderSurfaceHandle surface);
  virtual void ResolveDepthIntoTexture(RenderSurfaceHandle depth);
  virtual RenderSurfaceHandle GetActiveRenderColorSurface(int32_t index) = 0;
  virtual RenderSurfaceHandle GetActiveRenderDepthSurface() = 0;
  virtual bool IsSizeWithinTextureLimit(int32_t width, int32_t height, int32_t format, int32_t depthFormat);
  virtual void MarkSurfaceRendered(RenderSurfaceHandle surface, int32_t a, int32_t b);

  // Any thread; the first id is 1.
  virtual TextureID CreateTextureID();
  virtual void FreeTextureID(TextureID texture);
  virtual void UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int32_t dataSize,
                               int32_t width, int32_t height, int32_t format, int32_t mipCount, uint32_t uploadFlags,
                               int32_t skipMipLevels, int32_t usageMode, int32_t colorSpace) = 0;
  virtual void UploadTextureSubData2D(TextureID texture, const uint8_t* data, int32_t dataSize, int32_t mipLevel,
                                      int32_t x, int32_t y, int32_t width, int32_t height, int32_t format,
                                      int32_t colorSpace) = 0;
  virtual void UploadTextureCube(TextureID texture, const uint8_t* data, int32_t dataSize, int32_t faceDataSize,
                                 int32_t size, int32_t format, int32_t mipCount, uint32_t uploadFlags,
                                 int32_t colorSpace) = 0;
  virtual void UploadTexture3D(TextureID texture, const uint8_t* data, int32_t dataSize, int32_t width,
                               int32_t height, int32_t depth, int32_t format, int32_t mipCount,
                               uint32_t uploadFlags) = 0;
  virtual void DeleteTexture(TextureID texture) = 0;

  virtual void BeginFrameExplicit(int32_t ignored);
  virtual void BeginFrame() = 0;
  virtual void EndFrame() = 0;
  virtual bool IsOutsideFrame() const = 0;
  virtual void PresentFrame() = 0;
  // False while the device is lost.
  virtual bool IsValidState() = 0;
  // Tries to recover a lost device; true when usable again.
  virtual bool HandleInvalidState();
  virtual void ResetDynamicResources();
  virtual void FinishRendering() = 0;

  virtual uint32_t InsertCPUFence();
  virtual uint32_t GetNextCPUFence();
  virtual void WaitOnCPUFence(uint32_t fence);
  virtual void AcquireThreadOwnership();
  virtual void ReleaseThreadOwnership();

  virtual void ImmediateVertex(float x, float y, float z) = 0;
  virtual void ImmediateNormal(float x, float y, float z) = 0;
  virtual void ImmediateColor(float r, float g, float b, float a) = 0;
  virtual void ImmediateTexCoordAll(float x, float y, float z) = 0;
  virtual void ImmediateTexCoord(int32_t unit, float x, float y, float z) = 0;
  virtual void ImmediateBegin(GfxPrimitiveType type) = 0;
  virtual void ImmediateEnd() = 0;

  // callAfter: EndRecording calls the new list once, so what was recorded also takes effect now.
  virtual bool BeginRecording(bool callAfter);
  virtual bool EndRecording(GfxDisplayList** outDisplayList);

  virtual bool CaptureScreenshot(int32_t left, int32_t bottom, int32_t width, int32_t height, uint8_t* rgba32) = 0;
  virtual bool ReadbackImage(ImageReference& image, int32_t left, int32_t bottom, int32_t width, int32_t height,
                             int32_t destX, int32_t destY) = 0;
  virtual void GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int32_t x, int32_t y,
                                     int32_t width, int32_t height) = 0;
  virtual void BeforeDrawCall(bool immediateMode) = 0;
  virtual void ReservedHook();

  virtual bool AnyUnitUsesNormalTexGen() const = 0;
  virtual bool UnitUsesNormalTexGen(int32_t unit) const = 0;
  virtual bool AnyUnitUsesPositionTexGen() const = 0;
  virtual bool UnitUsesPositionTexGen(int32_t unit) const = 0;

  virtual void SetActiveContext(void* context);

  virtual void ResetFrameStats();
  virtual void BeginFrameStats();
  virtual void EndFrameStats();
  virtual void SaveFrameStats();
  virtual void RestoreFrameStats();
  virtual void SyncFrameStats();

  virtual int32_t GetCurrentTargetHeight() const;
  virtual void SetCurrentTargetHeight(int32_t height);
  virtual void SetBackBufferHeight(int32_t height);
  virtual int32_t GetDefaultRenderTextureFormat() const;
  virtual int32_t GetDefaultHDRRenderTextureFormat() const;
  virtual void* GetNativeDevicePointer();
  // Calls every native plug-in's render event with the state forgotten
  // before and after it.
  virtual void IssuePluginEvent(int32_t eventId);

  // A real device's own context current on the calling thread.
  virtual void MakeMainContextCurrent();
  // Called only by the threaded worker, on the devices that take resolved values.
  virtual bool IsCombineModeSupported(uint32_t combiner);
  virtual void SetTextureCombinersResolved(TextureCombiners* combiners, const GlazeKit::TexEnvData* texEnvs,
                                           const Vector4f* colors);
  // Each stage's values as its parameter set's PrepareValues wrote them
  // (null for a stage without a program).
  virtual void SetGpuProgramsResolved(GlazeKit::SubProgram* vertex, GlazeKit::SubProgram* fragment,
                                      const uint8_t* vertexValues, const uint8_t* fragmentValues);
  virtual void PrepareProgramFogVariant(GlazeKit::SubProgram* subProgram, int32_t fogMode);

  // The vertex-buffer list: every buffer the device created, newest first.
  void AddVBOToList(VBO* vbo);
  const VBOList& GetVBOList() const { return m_VBOList; }
  // After a context or device loss: every listed buffer, then the dynamic one.
  void RecreateVBOs();
  // Before a device reset: drops the API buffers of the dynamic-mode buffers.
  void ReleaseDynamicVBOBuffers();

  // Draws a cube (kind 0, half-extent size) or a dodecahedron (kind 1, whose
  // inscribed sphere has radius size) around (x, y, z) in immediate mode.
  void ImmediateShape(float x, float y, float z, float size, int32_t kind);

  // Shared state.
  GfxDeviceRenderer GetRenderer() const { return m_Renderer; }
  bool UsesOpenGLTextureCoords() const { return m_UsesOpenGLTextureCoords; }
  bool UsesHalfTexelOffset() const { return m_UsesHalfTexelOffset; }
  int32_t GetMaxBufferedFrames() const { return m_MaxBufferedFrames; }
  // The most one dynamic chunk's vertex or index block may hold on this device.
  uint64_t GetMaxDynamicChunkBytes() const { return m_MaxDynamicChunkBytes; }
  BuiltinShaderParamValues& GetBuiltinParamValues() { return m_BuiltinParamValues; }
  const BuiltinShaderParamValues& GetBuiltinParamValues() const { return m_BuiltinParamValues; }
  GfxDeviceStats& GetFrameStats() { return m_Stats; }
  const GfxDeviceStats& GetFrameStats() const { return m_Stats; }
  RenderTexture* GetActiveRenderTexture() const { return m_ActiveRenderTexture; }
  void SetActiveRenderTexture(RenderTexture* texture) { m_ActiveRenderTexture = texture; }
  const BuiltinMatrixParamSlot* GetBuiltinMatrixParams(int32_t stage) const;
  void SetBuiltinMatrixParams(int32_t stage, const BuiltinMatrixParamSlot* slots);
  const GfxFogParams& GetFogParams() const { return m_FogParams; }

protected:
  struct BatchingState;
  // The batching and skinning state, made on first use.
  BatchingState& GetBatchingState();

  // The state every device starts from; each device's constructor and the
  // threaded client call it again.
  void InitCommonState();

  BuiltinShaderParamValues m_BuiltinParamValues;
  GfxFogParams m_FogParams;
  GfxDeviceStats m_Stats;
  GfxDeviceStats m_SavedStats;
  GfxDeviceRenderer m_Renderer = kGfxRendererNone;
  RenderTexture* m_ActiveRenderTexture = nullptr;
  const BuiltinMatrixParamSlot* m_BuiltinMatrixParams[3] = {};
  BuiltinMatrixParamSlots m_DefaultBuiltinMatrixParams;
  bool m_UsesOpenGLTextureCoords = false;
  bool m_UsesHalfTexelOffset = false;
  int32_t m_MaxBufferedFrames = -1;
  // What a block's 32-bit size can carry, unless the device's buffers hold less.
  uint64_t m_MaxDynamicChunkBytes = UINT32_MAX;
  VBOList m_VBOList;

private:
  // Waits for skinning jobs still running and frees the batching state.
  void DestroyBatchingState();

  BatchingState* m_BatchingState = nullptr;

  GfxDevice(const GfxDevice&) = delete;
  GfxDevice& operator=(const GfxDevice&) = delete;
};

// Set by the command line (-force-...); batch mode sets the null device.
extern GfxDeviceRenderer gForcedGfxRenderer;
extern GfxThreadingRequest gGfxThreadingRequest;
// -adapter <n>: the display adapter a Direct3D device uses.
extern int32_t gAdapterIndex;

// Reads -force-gfx-direct (or else -force-gfx-st, or else -force-gfx-mt),
// -force-opengl, -force-d3d11, -force-gles11, -force-gles20 and
// -force-d3d9-ref, starting from the initial values.
void ParseGfxDeviceCommandLine();
// Whether -force-d3d9-ref asked for the reference rasterizer.
bool IsGfxReferenceRasterizerForced();

// The creation flags before a forced renderer adds the direct bit: threaded
// when more than one processor runs an interactive session with
// m_MTRendering set, unless the request says otherwise.
int32_t CalculateGfxDeviceCreationFlags(int32_t processorCount, bool interactiveSession, bool mtRendering,
                                        GfxThreadingRequest request, bool referenceRasterizer);

// Creates the device (logging "Forcing GfxDevice: %d\n" for a forced one),
// falling back to Direct3D 9 and then OpenGL; makes it current and sets the
// active colour space. False, with the reasons in the error details, when no
// device could be made.
bool InitializeGfxDevice();
// With kGfxCreateDirect the factory makes the device on the calling thread.
GfxDevice* CreateGfxDevice(int32_t renderer, int32_t flags);
// The factory: the device of one renderer id, or null.
GfxDevice* CreateRealGfxDevice(int32_t renderer, bool referenceRasterizer);

// Test seams: a factory in place of CreateRealGfxDevice (null restores it),
// and the flags of the last CreateGfxDevice call.
typedef GfxDevice* (*GfxDeviceFactory)(int32_t renderer, bool referenceRasterizer);
void SetGfxDeviceFactoryForTests(GfxDeviceFactory factory);
// The device factory in force (the test seam's, else CreateRealGfxDevice),
// with the reference bit of the creation flags: what the threaded worker
// creates its real device through.
GfxDevice* CreateRealGfxDeviceFromFactory(int32_t renderer, int32_t flags);
int32_t GetLastGfxDeviceCreationFlags();

void DestroyGfxDevice();
bool IsGfxDevice();
GfxDevice& GetGfxDevice();
// Also binds the screen manager's device entries (ScreenGfxBindings.cpp).
void SetGfxDevice(GfxDevice* device);
void BindScreenGfxHooks();
// The shader assets' reload (the shader classes register it): the screen
// manager's reload entry runs it after the textures' reload.
void SetShaderReloadPass(void (*reload)());
// The worker's real device when one is registered, else the current device.
GfxDevice& GetRealGfxDevice();
// Called by the worker thread: registers its device with itself as owner.
void SetRealGfxDevice(GfxDevice* device);
void DestroyRealGfxDevice();
void SetRealGfxDeviceThreadOwnership();
// Whether device is the real device behind a client (not the current device itself).
bool IsRealGfxDeviceBehindClient(const GfxDevice& device);
void SetGfxThreadingMode(GfxDeviceThreading mode);
GfxDeviceThreading GetGfxThreadingMode();

// Lets the calling thread use the real device for the scope's life, when a
// real device is registered and another thread owns it.
class GfxThreadOwnershipScope
{
public:
  GfxThreadOwnershipScope();
  ~GfxThreadOwnershipScope();
  GfxThreadOwnershipScope(const GfxThreadOwnershipScope&) = delete;
  GfxThreadOwnershipScope& operator=(const GfxThreadOwnershipScope&) = delete;

private:
  bool m_Acquired;
};

// The projection as the API uses it: unchanged on OpenGL-style devices;
// otherwise the second row negated when inverting, and clip depth mapped
// from -w..w to 0..w.
void CalculateDeviceProjectionMatrix(float matrix[16], bool usesOpenGLTextureCoords, bool invertY);
