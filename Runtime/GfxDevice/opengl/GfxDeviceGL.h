#pragma once
// The desktop OpenGL device: the player's fallback device when Direct3D 9
// cannot start, and the one -force-opengl asks for. Creation makes the master
// context, binds the entry points and reads what the driver can do into the
// capability record, corrected for known driver defects (which the
// environment variable BRIMO_DISABLE_GRAPHICS_DRIVER_WORKAROUNDS=yes turns
// off). Blend, depth, stencil and raster state, matrices, fixed-function
// lighting, fog, viewport and scissor, immediate mode and read-back go to
// OpenGL 1.x through caches that skip calls which change nothing. ARB and
// GLSL programs are bound per stage through the same kind of cache, in the
// fog variant of the current fog mode. Texture units (binding, sampling,
// bias, texture matrices and generation) and the combiners of fixed-function
// stages are cached per unit. Vertex buffers are buffer objects where the
// driver has them and client memory elsewhere; per-frame geometry goes
// through one dynamic buffer in client memory. Textures go up through the
// upload steps shared with Direct3D 9 (TexturesGL.cpp). Render textures are
// colour and depth surfaces (textures or renderbuffers) attached to the
// device's one framebuffer object, which lives in the main context
// (RenderTextureGL.cpp).

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "Platform/WGL/WGL.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Runtime/Utilities/LabeledString.h"

struct GraphicsCaps;
struct RenderSurfaceGL;

class GfxDeviceGL : public GfxDevice
{
public:
  GfxDeviceGL();
  ~GfxDeviceGL() override;

  // Texture units, programs and buffer bindings are tied to the current
  // context; released before a context switch.
  void ReleaseContextBoundState();
  // A context is about to be deleted (it is current): the framebuffer object
  // made in it goes with it, and the next render-target change binds afresh.
  void ReleaseContextFramebuffer(HGLRC dying);

  void InvalidateState() override;
  void InvalidateCombinerCache() override {}
  bool IsCombineModeSupported(uint32_t combiner) override;
  void SetTextureCombinersResolved(TextureCombiners* combiners, const GlazeKit::TexEnvData* texEnvs,
                                   const Vector4f* colors) override;
  void Clear(uint32_t clearFlags, const float color[4], float depth, int32_t stencil) override;
  void SetInvertProjectionMatrix(bool) override {}
  bool GetInvertProjectionMatrix() const override { return false; }

  const DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
  const DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
  const DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
  const DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
  void SetBlendState(const DeviceBlendState* state, float alphaRef) override;
  void SetRasterState(const DeviceRasterState* state) override;
  void SetDepthState(const DeviceDepthState* state) override;
  void SetStencilState(const DeviceStencilState* state, int32_t stencilRef) override;
  void SetSRGBWrite(bool enable) override;
  bool GetSRGBWrite() override;
  void SetRevertBackfacing(bool revert) override;

  void SetWorldMatrix(const float matrix[16]) override;
  void SetViewMatrix(const float matrix[16]) override;
  void SetProjectionMatrix(const float matrix[16], bool unused) override;
  void GetWorldViewMatrix(float outMatrix[16]) const override;
  const float* GetWorldMatrix() const override { return m_WorldMatrix; }
  const float* GetViewMatrix() const override { return m_ViewMatrix; }
  const float* GetProjectionMatrix() const override;
  const float* GetDeviceProjectionMatrix() const override { return GetProjectionMatrix(); }
  void SetNormalizationBackface(int32_t normalization, bool backface) override;

  void SetFFLighting(bool on, bool separateSpecular, int32_t colorMaterial) override;
  void SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4], const float emissive[4],
                   float shininess) override;
  void SetColor(const float color[4]) override;
  void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void GetViewport(int32_t outPort[4]) const override;
  void SetScissorRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void DisableScissor() override;
  bool IsScissorEnabled() const override { return m_Cache.scissor == 1; }
  void GetScissorRect(int32_t outScissor[4]) const override;

  TextureCombiners* CreateTextureCombiners(int32_t count, const GlazeKit::TextureStage* stages,
                                           const GlazeKit::PropertySheet* props, bool hasVertexColorOrLighting,
                                           bool usesAddSpecular) override;
  void DeleteTextureCombiners(TextureCombiners*& combiners) override;
  void SetTextureCombiners(TextureCombiners* combiners, const GlazeKit::PropertySheet* props) override;
  void SetTexture(int32_t unit, TextureID texture, TextureDimension dim) override;
  void SetTextureParams(TextureID texture, TextureDimension dim, int32_t filter, int32_t wrap, int32_t anisoLevel,
                        bool hasMipMap, int32_t colorSpace) override;
  void SetTextureBias(int32_t unit, float bias) override;
  void SetTextureTransform(int32_t unit, TextureDimension dim, TexGenMode texGen, bool identity,
                           const float matrix[16]) override;
  void SetMaterialPropertyBlock(const MaterialPropertyBlock& block) override;

  void SetGpuPrograms(GlazeKit::SubProgram* vertex, GlazeKit::SubProgram* fragment,
                      const GlazeKit::PropertySheet* props) override;
  void SetGpuProgramsResolved(GlazeKit::SubProgram* vertex, GlazeKit::SubProgram* fragment,
                              const uint8_t* vertexValues, const uint8_t* fragmentValues) override;
  void PrepareProgramFogVariant(GlazeKit::SubProgram* subProgram, int32_t fogMode) override;
  bool IsShaderActive(int32_t type) const override;
  void DestroySubProgram(GlazeKit::SubProgram* subProgram) override;
  // Turns a texture unit off (as a context switch needs).
  void DisableTextureUnit(int32_t unit);
  // A program was bound behind the cache (stage 1 vertex, 2 fragment): the
  // next bind of that stage sends everything.
  void ForgetGpuProgramStage(int32_t stage);

  void DisableLights(int32_t startLight) override;
  void SetLight(int32_t light, const GfxVertexLight& data) override;
  void SetAmbient(const float ambient[4]) override;
  void EnableFog(const GfxFogParams& fog) override;
  void DisableFog() override;

  VBO* CreateVBO() override;
  DynamicVBO& GetDynamicVBO() override;

  RenderSurfaceHandle CreateRenderColorSurface(TextureID texture, int32_t width, int32_t height, int32_t format,
                                               uint32_t createFlags) override;
  RenderSurfaceHandle CreateRenderDepthSurface(TextureID texture, int32_t width, int32_t height, int32_t depthFormat,
                                               uint32_t createFlags) override;
  void DestroyRenderSurface(RenderSurfaceHandle& surface) override;
  bool SetRenderTargets(int32_t count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth, int32_t face) override;
  RenderSurfaceHandle GetActiveRenderColorSurface(int32_t index) override;
  RenderSurfaceHandle GetActiveRenderDepthSurface() override;

  void FreeTextureID(TextureID) override {}
  void UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int32_t dataSize, int32_t width,
                       int32_t height, int32_t format, int32_t mipCount, uint32_t uploadFlags, int32_t skipMipLevels,
                       int32_t usageMode, int32_t colorSpace) override;
  void UploadTextureSubData2D(TextureID texture, const uint8_t* data, int32_t dataSize, int32_t mipLevel, int32_t x,
                              int32_t y, int32_t width, int32_t height, int32_t format, int32_t colorSpace) override;
  void UploadTextureCube(TextureID texture, const uint8_t* data, int32_t dataSize, int32_t faceDataSize, int32_t size,
                         int32_t format, int32_t mipCount, uint32_t uploadFlags, int32_t colorSpace) override;
  void UploadTexture3D(TextureID texture, const uint8_t* data, int32_t dataSize, int32_t width, int32_t height,
                       int32_t depth, int32_t format, int32_t mipCount, uint32_t uploadFlags) override;
  void DeleteTexture(TextureID texture) override;

  void BeginFrame() override {}
  void EndFrame() override {}
  bool IsOutsideFrame() const override { return false; }
  void PresentFrame() override;
  bool IsValidState() override { return true; }
  bool HandleInvalidState() override { return true; }
  void ResetDynamicResources() override {}
  void FinishRendering() override;

  uint32_t InsertCPUFence() override { return 0; }
  uint32_t GetNextCPUFence() override { return 0; }
  void WaitOnCPUFence(uint32_t) override {}
  // Behind the threaded client the context moves with the device: current on
  // the thread that takes ownership, released by the one that lets go.
  void AcquireThreadOwnership() override;
  void ReleaseThreadOwnership() override;

  void ImmediateVertex(float x, float y, float z) override;
  void ImmediateNormal(float x, float y, float z) override;
  void ImmediateColor(float r, float g, float b, float a) override;
  void ImmediateTexCoordAll(float x, float y, float z) override;
  void ImmediateTexCoord(int32_t unit, float x, float y, float z) override;
  void ImmediateBegin(GfxPrimitiveType type) override;
  void ImmediateEnd() override;

  bool BeginRecording(bool) override { return false; }
  bool EndRecording(GfxDisplayList**) override { return false; }

  bool CaptureScreenshot(int32_t left, int32_t bottom, int32_t width, int32_t height, uint8_t* rgba32) override;
  bool ReadbackImage(ImageReference& image, int32_t left, int32_t bottom, int32_t width, int32_t height,
                     int32_t destX, int32_t destY) override;
  void GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int32_t x, int32_t y, int32_t width,
                             int32_t height) override;
  void BeforeDrawCall(bool immediateMode) override;
  void ReservedHook() override {}

  bool AnyUnitUsesNormalTexGen() const override { return false; }
  // The texture generation cached on a unit (-1 unset or outside the units).
  int32_t GetUnitTexGen(int32_t unit) const { return unit >= 0 && unit < kMaxTextureUnits ? m_Units[unit].texGen : -1; }
  bool UnitUsesNormalTexGen(int32_t) const override { return false; }
  bool AnyUnitUsesPositionTexGen() const override { return false; }
  bool UnitUsesPositionTexGen(int32_t) const override { return false; }

  void SetActiveContext(void* context) override;
  void SyncFrameStats() override {}
  int32_t GetCurrentTargetHeight() const override { return 0; }
  void SetCurrentTargetHeight(int32_t) override {}
  void SetBackBufferHeight(int32_t) override {}
  int32_t GetDefaultRenderTextureFormat() const override { return 0; }
  int32_t GetDefaultHDRRenderTextureFormat() const override { return 2; }
  void* GetNativeDevicePointer() override { return nullptr; }
  void MakeMainContextCurrent() override;

  // Set while the bound colour surface has a depth format: colour writes and
  // colour clears are dropped then.
  void SetActiveColorSurfaceIsDepth(bool isDepth) { m_ActiveColorIsDepth = isDepth; }
  // Primitives drawn by the last ImmediateEnd.
  int32_t GetLastImmediatePrimitiveCount() const { return m_ImmediatePrimitives; }

  using ByteOrder = GfxStateByteOrder;
  struct BlendStateGL
  {
    GfxBlendState source;
    int32_t glAlphaFunc = 0;
  };
  struct StencilStateGL
  {
    GfxStencilState source;
    uint32_t glFuncFront = 0, glFailFront = 0, glDepthFailFront = 0, glPassFront = 0;
    uint32_t glFuncBack = 0, glFailBack = 0, glDepthFailBack = 0, glPassBack = 0;
  };

private:
  // The last values sent to OpenGL; -1 (and the other unset values) until
  // sent, so the first setter after InvalidateState always reaches OpenGL.
  struct StateCache
  {
    const void* blend = nullptr;
    const void* depth = nullptr;
    const void* stencil = nullptr;
    const void* raster = nullptr;
    int32_t stencilRef = -1;
    int32_t blending = -1;
    int32_t srcBlend = -1, dstBlend = -1, srcBlendAlpha = -1, dstBlendAlpha = -1;
    int32_t blendOp = -1, blendOpAlpha = -1;
    int32_t alphaFunc = -1;
    float alphaRef = -1.0f;
    int32_t colorMask = -1;
    int32_t cullMode = -1;
    float polygonOffsetFactor = -1000.0f, polygonOffsetUnits = -1000.0f;
    int32_t depthFunc = -1, depthWrite = -1;
    int32_t lighting = -1, separateSpecular = -1, colorMaterial = -1;
    float ambient[4] = {-1, -1, -1, -1}, diffuse[4] = {-1, -1, -1, -1};
    float specular[4] = {-1, -1, -1, -1}, emission[4] = {-1, -1, -1, -1};
    float shininess = -1.0f;
    float sceneAmbient[4] = {-1, -1, -1, -1};
    int32_t fogMode = -1;
    float fogColor[4] = {-1, -1, -1, -1};
    float fogStart = -1.0f, fogEnd = -1.0f, fogDensity = -1.0f;
    int32_t normalization = -1;
    int32_t scissor = -1;
    int32_t lightEnabled[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    float lightQuadAtten[8] = {-1000, -1000, -1000, -1000, -1000, -1000, -1000, -1000};
    float lightSpotAngle[8] = {-1000, -1000, -1000, -1000, -1000, -1000, -1000, -1000};
  };

  // The program bound to a stage: the kind is -1 (unset) or the
  // GpuProgramType; the program is an API name, unset or none.
  // What a texture unit was last sent: target -1 unset, 0 none, else the
  // texture dimension enabled; combiner words -1 unset.
  struct TextureUnitState
  {
    int32_t texture = -1;
    int32_t target = -1;
    int64_t colorCombiner = -1;
    int64_t alphaCombiner = -1;
    int32_t texGen = -1;
    float bias = 1000000.0f;
  };
  static constexpr int32_t kMaxTextureUnits = 16;
  static constexpr int32_t kMaxColorSurfaces = 4;

  // What SetRenderTargets bound last. A count of -1 matches no request, so
  // the next one binds whatever it asks for.
  struct RenderTargetState
  {
    RenderSurfaceGL* colors[kMaxColorSurfaces] = {};
    int32_t count = 0;
    RenderSurfaceGL* depth = nullptr;
    int32_t face = 0;
  };

  struct ProgramStage
  {
    GlazeKit::SubProgram* subProgram = nullptr;
    int32_t kind = -1;
    int64_t program = -1;
  };

  void ApplyFrontFace();
  void LeaveMasterContext();
  bool EnsureFramebuffer();
  void BindFramebufferTargets(int32_t count, RenderSurfaceGL* const* colors, RenderSurfaceGL* depth, int32_t face);
  bool IsBoundTarget(const RenderSurfaceGL* surface) const;
  void ResendRasterState();
  void WriteBuiltinVector(int32_t firstParam, int32_t index, const float value[4]);
  int32_t CurrentFogMode() const;
  void BindProgramStage(int32_t stage, GlazeKit::SubProgram* subProgram, int32_t fogMode);
  void UnbindProgramKind(int32_t stage, int32_t kind);
  void SetProgramVector(int32_t stage, int32_t index, int32_t components, const float value[4]);
  void SetProgramMatrix(int32_t stage, int32_t index, const float matrix[16]);
  static int32_t TextureUnitCount();
  void SelectTextureUnit(int32_t unit);
  void ApplyCombinerWords(int32_t unit, uint32_t color, uint32_t alpha);
  bool IsAlphaCombineModeSupported(const GlazeKit::TextureStage& stage);

  StateCache m_Cache;
  std::map<GfxBlendState, BlendStateGL, ByteOrder> m_BlendStates;
  std::map<GfxDepthState, GfxDepthState, ByteOrder> m_DepthStates;
  std::map<GfxStencilState, StencilStateGL, ByteOrder> m_StencilStates;
  std::map<GfxRasterState, GfxRasterState, ByteOrder> m_RasterStates;
  bool m_ActiveColorIsDepth = false;
  bool m_UserBackfaceMode = false;
  bool m_OddNegativeScale = false;
  GfxPrimitiveType m_ImmediatePrimitive = kPrimitiveTriangles;
  int32_t m_ImmediateVertices = 0;
  int32_t m_ImmediatePrimitives = 0;
  mutable float m_ReadProjectionMatrix[16];
  float m_WorldMatrix[16];
  float m_ViewMatrix[16];
  float m_ProjectionMatrix[16];
  int32_t m_Viewport[4] = {};
  int32_t m_Scissor[4] = {};
  uint32_t m_Framebuffer = 0;
  HGLRC m_FramebufferContext = nullptr;
  // Colour attachments the framebuffer object holds from earlier binds.
  int32_t m_AttachedColors = 0;
  RenderTargetState m_Targets;
  DynamicVBO* m_DynamicVBO = nullptr;
  ProgramStage m_ProgramStages[3];  // 1 vertex, 2 fragment
  TextureUnitState m_Units[kMaxTextureUnits];
  int32_t m_ActiveUnit = -1;
  // One white texel per texture dimension, made when a fixed-function unit
  // first runs without a texture (see BindFallbackTexture).
  uint32_t m_FallbackTextures[kTexDimCUBE + 1] = {};
  void BindFallbackTexture(int32_t dim);
  // The parameter sets of the bound vertex and fragment programs; the empty
  // set for a stage without one.
  GpuProgramParameters* m_StageParams[2];
  GpuProgramParameters m_EmptyParams;
  // Values for the next draw only (SetMaterialPropertyBlock), kept as a copy.
  std::vector<MaterialPropertyBlock::Property> m_BlockProperties;
  std::vector<float> m_BlockValues;
};

// The real device when it is the OpenGL device, else null.
GfxDeviceGL* GetRealGfxDeviceGL();

// Null when the master context cannot be made or the driver is known broken.
GfxDevice* CreateGfxDeviceGL();

// Capabilities, in the order the factory runs them.
void InitGLCapabilities(GraphicsCaps& caps);
void CorrectReportedGLVersion(const std::string& renderer, const std::string& vendor, int32_t& version,
                              int32_t& major, int32_t& minor);
void ApplyGLDriverWorkarounds(GraphicsCaps& caps, int32_t version);
// Whole-word test in the WGL extension string (read and logged once).
bool HasWGLExtension(const char* name);
// Whether the driver lists every compressed format of the list (ending with -1).
bool HasS3TCFormats(const int32_t* formats);
// The GL_EXTENSIONS and WGL extension strings are read once per process;
// tests that script several drivers forget them.
void ResetGLCapabilityCachesForTests();
// Test seam: where the display driver's name and version come from (null
// restores the system's).
typedef bool (*DisplayDriverInfoSource)(LabeledString& key, LabeledString& driverName, uint32_t version[2]);
void SetDisplayDriverInfoSourceForTests(DisplayDriverInfoSource source);
