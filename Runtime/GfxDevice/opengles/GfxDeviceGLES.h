#pragma once
// The OpenGL ES 1.x device (-force-gles11). ES 1.x keeps the fixed-function
// pipeline, so the engine's state maps onto the API directly: matrices,
// lights, material, fog, alpha test and the texture stages (GL_COMBINE)
// become ES 1.x calls, each sent only when the cached value differs. Texgen
// is emulated with texture matrices before every draw (ES 1.x has none),
// and there are no GPU programs, cube maps or 3D textures. Buffers keep
// every index in client memory (VBOGLES.h); textures and render textures
// through the OES framebuffer entry points are TexturesGLES.cpp.
//
// What it shares with the ES 2.0 device: the extension query, the renderer
// strings, the upload-format table and decision, the texgen matrices, the
// quad index list, read-back and the surface records.

#include <cstdint>
#include <map>
#include <vector>
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/opengles/StateCacheGLES.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"

class ChannelAssigns;
class DynamicGLESVBO;
struct RenderColorSurfaceGLES;
struct RenderDepthSurfaceGLES;

inline constexpr int32_t kMaxLightsGLES = 8;
inline constexpr int32_t kMaxTextureUnitsGLES = 8;
// Immediate-mode vertex: position, normal, RGBA bytes, 8 two-float texture coordinates.
inline constexpr int32_t kImmediateVertexSizeGLES = 92;
inline constexpr int32_t kImmediateQuadCountGLES = 256;

// The capability record of an ES 1.x context.
void InitGLES11Capabilities(GraphicsCaps& caps);
// Whether the format triple renders into an 8 × 8 texture with a 16-bit
// depth renderbuffer, through the OES framebuffer entry points.
bool RenderTextureFormatTestGLES(int32_t internalFormat, int32_t format, int32_t type);

// Per texture unit: what is bound, how its coordinates are made, and the
// combine words last sent. -1 never matches a real value.
struct TextureUnitStateGLES
{
  int32_t texture = -1;
  int32_t enabled = -1;
  int32_t texGen = 0;
  Matrix4x4f matrix = Matrix4x4f::identity;
  bool identityMatrix = true;
  bool identityLoaded = false;
  float bias = 1000000.0f;
  int64_t colorCombiner = -1;
  int64_t alphaCombiner = -1;
};

// The combine words as GL_COMBINE calls on the active unit.
void ApplyCombinerRGBGLES(uint32_t word);
void ApplyCombinerAlphaGLES(uint32_t word);

// Client-array bits of SetupClientArrays: position, colour, normal, then units.
enum ClientArrayBitGLES : uint32_t
{
  kClientArrayVertexGLES = 1u << 0,
  kClientArrayColorGLES = 1u << 1,
  kClientArrayNormalGLES = 1u << 2,
  kClientArrayTexCoord0GLES = 1u << 3
};

class GfxDeviceGLES : public GfxDevice
{
public:
  GfxDeviceGLES();
  ~GfxDeviceGLES() override;

  void InvalidateState() override;
  void InvalidateCombinerCache() override;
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
  void SetSRGBWrite(bool) override {}
  bool GetSRGBWrite() override { return false; }
  void SetRevertBackfacing(bool revert) override;

  void SetWorldMatrix(const float matrix[16]) override;
  void SetViewMatrix(const float matrix[16]) override;
  void SetProjectionMatrix(const float matrix[16], bool unused) override;
  void GetWorldViewMatrix(float outMatrix[16]) const override;
  const float* GetWorldMatrix() const override { return m_World.GetPtr(); }
  const float* GetViewMatrix() const override { return m_View.GetPtr(); }
  const float* GetProjectionMatrix() const override { return m_Projection.GetPtr(); }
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
  void SetTextureCombinersResolved(TextureCombiners* combiners, const GlazeKit::TexEnvData* texEnvs,
                                   const Vector4f* colors) override;
  void SetTexture(int32_t unit, TextureID texture, TextureDimension dim) override;
  void SetTextureParams(TextureID texture, TextureDimension dim, int32_t filter, int32_t wrap, int32_t anisoLevel,
                        bool hasMipMap, int32_t colorSpace) override;
  void SetTextureBias(int32_t unit, float bias) override;
  void SetTextureTransform(int32_t unit, TextureDimension dim, TexGenMode texGen, bool identity,
                           const float matrix[16]) override;
  void SetMaterialPropertyBlock(const MaterialPropertyBlock&) override {}

  void SetGpuPrograms(GlazeKit::SubProgram* vertex, GlazeKit::SubProgram* fragment,
                      const GlazeKit::PropertySheet* props) override;
  bool IsShaderActive(int32_t) const override { return false; }
  void DestroySubProgram(GlazeKit::SubProgram* subProgram) override;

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
  void AcquireThreadOwnership() override {}
  void ReleaseThreadOwnership() override {}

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

  bool AnyUnitUsesNormalTexGen() const override;
  bool UnitUsesNormalTexGen(int32_t unit) const override;
  bool AnyUnitUsesPositionTexGen() const override;
  bool UnitUsesPositionTexGen(int32_t unit) const override;

  void SetActiveContext(void*) override {}
  void SyncFrameStats() override {}
  int32_t GetCurrentTargetHeight() const override { return 0; }
  void SetCurrentTargetHeight(int32_t) override {}
  void SetBackBufferHeight(int32_t) override {}
  int32_t GetDefaultRenderTextureFormat() const override;
  int32_t GetDefaultHDRRenderTextureFormat() const override;
  void* GetNativeDevicePointer() override { return nullptr; }
  void MakeMainContextCurrent() override;

  // --- The draw operations of the vertex buffers ------------------------------
  // Enables the client arrays channels asks for whose source channel the
  // vertices have (presentMask; toggling only arrays whose bit changed),
  // points them at layout (offsets while a buffer is bound, so a null
  // pointer is no sign of absence), then feeds texgen units the position or
  // normal stream.
  void SetupClientArrays(const ChannelAssigns& channels, const ChannelLayoutGLES20& layout, uint32_t presentMask);
  void DisableClientArrays();
  // Binds arrayBuffer (0: client memory), sets up the arrays, prepares the
  // draw and draws indexCount 16-bit indices from client memory.
  void DrawIndexed(uint32_t arrayBuffer, const ChannelAssigns& channels, const ChannelLayoutGLES20& layout,
                   uint32_t presentMask, const uint16_t* indices, uint32_t indexCount, bool strip, uint32_t vertexCount,
                   int32_t triangleCount);
  void AddDrawStats(int32_t triangles, int32_t vertices) { m_Stats.AddDrawCall(triangles, vertices); }

  // The unit's combine words: colour when it changed; alpha when it changed,
  // unless a dot3 colour word was just sent (it fills alpha too).
  void ApplyTexUnitCombiners(int32_t unit, uint32_t colorWord, uint32_t alphaWord);

  // --- Read by tests and the texture code ----------------------------------------
  const TextureUnitStateGLES& GetUnit(int32_t unit) const { return m_Units[unit]; }
  uint32_t GetClientArrayMask() const { return m_ClientArrays; }
  uint32_t GetPositionTexGenMask() const { return m_PositionTexGenMask; }
  uint32_t GetNormalTexGenMask() const { return m_NormalTexGenMask; }
  RenderColorSurfaceGLES* GetCurrentColorSurface() const { return m_CurrentColor; }
  RenderDepthSurfaceGLES* GetCurrentDepthSurface() const { return m_CurrentDepthSurface; }
  bool HasDynamicVBO() const { return m_DynamicVBO != nullptr; }
  void GetTargetSize(int32_t& width, int32_t& height) const;

  struct BlendStateGLES;
  struct DepthStateGLES;
  struct StencilStateGLES;
  struct RasterStateGLES;

private:
  void ActivateUnit(int32_t unit);
  void ActivateClientUnit(int32_t unit);
  void DisableUnit(int32_t unit);
  void ResetUnit(int32_t unit);
  void UpdateTexGenMasks(int32_t unit);
  void LoadModelView();
  void ApplyTextureMatrices();
  uint32_t EnsureFramebuffer();
  bool SetRenderTargetsGLES(RenderColorSurfaceGLES* color, RenderDepthSurfaceGLES* depth, int32_t face);

  // Cached API state.
  const BlendStateGLES* m_CurrentBlend = nullptr;
  const DepthStateGLES* m_CurrentDepth = nullptr;
  const StencilStateGLES* m_CurrentStencil = nullptr;
  const RasterStateGLES* m_CurrentRaster = nullptr;
  float m_CurrentAlphaRef = -1.0f;
  int32_t m_BlendFactors[2] = {-1, -1};
  int32_t m_Blending = -1;
  StateCacheGLES m_Cache;
  int32_t m_AlphaFunc = -1;
  float m_AlphaRef = -1.0f;
  int32_t m_StencilRef = -1;
  int32_t m_ActiveUnit = -1;
  int32_t m_ClientUnit = -1;
  uint32_t m_ClientArrays = 0;
  int32_t m_Lighting = -1;
  int32_t m_ColorMaterial = -1;
  Vector4f m_MatAmbient, m_MatDiffuse, m_MatSpecular, m_MatEmission;
  float m_MatShininess = -1.0f;
  Vector4f m_Color;
  Vector4f m_LightModelAmbient;
  int32_t m_LightEnabled[kMaxLightsGLES] = {};
  float m_LightQuadAtten[kMaxLightsGLES] = {};
  float m_LightSpotAngle[kMaxLightsGLES] = {};
  int32_t m_FogMode = -1;
  Vector4f m_FogColor;
  float m_FogStart = -1.0f, m_FogEnd = -1.0f, m_FogDensity = -1.0f;

  TextureUnitStateGLES m_Units[kMaxTextureUnitsGLES];
  uint32_t m_PositionTexGenMask = 0;  // modes 2, 3
  uint32_t m_NormalTexGenMask = 0;    // mode 1

  Matrix4x4f m_World, m_View, m_Projection;
  int32_t m_Normalization = -1;
  bool m_UserBackface = false;
  bool m_OddNegativeScale = false;

  const TextureCombiners* m_CachedCombiners = nullptr;
  const GlazeKit::PropertySheet* m_CachedProps = nullptr;

  std::map<GfxBlendState, BlendStateGLES*, GfxStateByteOrder> m_BlendStates;
  std::map<GfxDepthState, DepthStateGLES*, GfxStateByteOrder> m_DepthStates;
  std::map<GfxStencilState, StencilStateGLES*, GfxStateByteOrder> m_StencilStates;
  std::map<GfxRasterState, RasterStateGLES*, GfxStateByteOrder> m_RasterStates;

  // Immediate mode: two-float texture coordinates.
  ImmediateVerticesGLES m_Immediate{2, 256};
  std::vector<uint16_t> m_ImmediateQuadIndices;

  bool m_AlphaTestQuirk = false;
  uint32_t m_Framebuffer = 0;
  DynamicGLESVBO* m_DynamicVBO = nullptr;

  // Render targets (TexturesGLES.cpp).
  int64_t m_BackBufferFramebuffer = -1;
  RenderColorSurfaceGLES* m_CurrentColor = nullptr;
  RenderDepthSurfaceGLES* m_CurrentDepthSurface = nullptr;
  int32_t m_CurrentFace = 0;
};

// The real device when it is the ES 1.x device, else null.
GfxDeviceGLES* GetRealGfxDeviceGLES();

// The device factory's entry for kind 7: null when no ES 1.x context could
// be made current (the factory then falls back).
GfxDevice* CreateGfxDeviceGLES();
