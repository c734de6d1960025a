#pragma once
// The OpenGL ES 2.0 device (-force-gles20). ES 2.0 has no fixed-function
// pipeline, so the device keeps lights, material, fog, texture stages and
// alpha test as values, writes them into the engine's built-in shader values
// before each draw, and draws either with the draw's own "!!GLES" program or
// with one the generator makes for the state (ShaderGeneratorGLES20.h).
// Blend, depth, stencil and raster state go to the API through caches that
// skip calls which change nothing; InvalidateState makes every cached value
// unset. Buffers are VBOGLES20.h, textures and render textures
// TexturesGLES20.h.

#include <cstdint>
#include <map>
#include <vector>
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/TransformState.h"
#include "Runtime/GfxDevice/opengles/StateCacheGLES.h"
#include "Runtime/GfxDevice/opengles20/ShaderGeneratorGLES20.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"

struct GraphicsCaps;
class DynamicVBOGLES20;
class GpuProgramGLES20;
struct RenderColorSurfaceGLES;
struct RenderDepthSurfaceGLES;

inline constexpr int32_t kMaxLightsGLES20 = 4;
inline constexpr int32_t kMaxTextureUnitsGLES20 = 8;
// Immediate-mode vertex: position, normal, RGBA bytes, 8 three-float texture coordinates.
inline constexpr int32_t kImmediateVertexSizeGLES20 = 124;
inline constexpr int32_t kImmediateQuadCountGLES20 = 2048;

// Whether name is one whole word of the context's GL_EXTENSIONS string, read
// once for the process (ForgetGLESExtensionsForTests reads it again).
bool QueryGLESExtension(const char* name);
void ForgetGLESExtensionsForTests();

// Renderer-string quirks, read from the capability record.
bool IsAdrenoRendererGLES20();
bool IsPowerVRRendererGLES20();

void LogGLESRendererStrings(GraphicsCaps& caps);
void InitGLES20Capabilities(GraphicsCaps& caps);

// Per texture unit: what is bound and how its coordinates are made.
struct TextureUnitStateGLES20
{
  int32_t texture = 0;
  int32_t dimension = kTexDim2D;
  int32_t texGen = 0;
  Matrix4x4f matrix = Matrix4x4f::identity;
  bool identityMatrix = true;
  uint32_t colorCombiner = 0;
  uint32_t alphaCombiner = 0;
  Vector4f constantColor;
  float bias = 1000000.0f;
};

// The unit's texture matrix for its texgen mode; false means identity.
// Mode 6 and above log "Unknown TexGen mode %d".
bool ComputeTexGenMatrixGLES20(const Matrix4x4f& worldView, const Matrix4x4f& world,
                               const TextureUnitStateGLES20& unit, Matrix4x4f& outMatrix);

// The interleaved layout a draw reads: per mesh channel the pointer (an
// offset when a buffer is bound) and the stride shared by every channel.
struct ChannelLayoutGLES20
{
  const uint8_t* channel[kShaderChannelCount] = {};
  int32_t stride = 0;
};

// A pointer that is a byte offset when a buffer is bound (GL reads it as
// one); computed as an integer so a null base is not pointer arithmetic.
inline const uint8_t* OffsetPointer(const uint8_t* base, size_t offset)
{
  return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(base) + offset);
}

// The layout of the channels of channelMask interleaved from base (null:
// offsets into the bound buffer) at offsets, one stride apart.
inline ChannelLayoutGLES20 MakeInterleavedLayoutGLES(const uint8_t* base, uint32_t channelMask,
                                                     const uint32_t offsets[], int32_t stride)
{
  ChannelLayoutGLES20 layout;
  layout.stride = stride;
  for (int32_t c = 0; c < kShaderChannelCount; ++c)
    layout.channel[c] = (channelMask & (1u << c)) != 0 ? OffsetPointer(base, offsets[c]) : nullptr;
  return layout;
}

class GfxDeviceGLES20 : public GfxDevice
{
public:
  GfxDeviceGLES20();
  ~GfxDeviceGLES20() override;

  void InvalidateState() override;
  void InvalidateCombinerCache() override {}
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
  const float* GetWorldMatrix() const override { return m_Transform.worldMatrix.GetPtr(); }
  const float* GetViewMatrix() const override { return m_Transform.viewMatrix.GetPtr(); }
  const float* GetProjectionMatrix() const override { return m_Transform.projectionMatrix.GetPtr(); }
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
  bool IsShaderActive(int32_t type) const override;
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
  bool IsOutsideFrame() const override { return true; }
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

  // --- The draw helpers of the vertex buffers ---------------------------------
  void SetHasVertexColor(bool hasColor) { m_FF.meshHasColor = hasColor; }
  // Points the attributes of the channels in channelMask at layout (toggling
  // only arrays whose bit changed), then feeds texgen units positions or normals.
  void SetupVertexAttributes(const ChannelLayoutGLES20& layout, uint32_t channelMask);
  void DisableVertexAttributes();
  // Binds both buffers, sets up the attributes, prepares the draw and draws
  // 16-bit indices at indexOffset (a byte offset, or a pointer without buffer).
  void DrawIndexed(bool strip, const ChannelLayoutGLES20& layout, uint32_t channelMask, uint32_t vertexBuffer,
                   uint32_t indexBuffer, const void* indexOffset, uint32_t indexCount, uint32_t vertexCount,
                   int32_t triangleCount);
  // Statistics of one draw (counted while statistics are on).
  void AddDrawStats(int32_t triangles, int32_t vertices);
  // The quad index list (quad q: 4q+1, 4q+2, 4q and 4q+2, 4q+3, 4q).
  static void FillQuadIndices(uint16_t* indices, int32_t quadCount);

  // --- Read by tests and the render-texture code ------------------------------
  const FixedFunctionDeviceStateGLES20& GetFixedFunctionState() const { return m_FF; }
  int32_t GetLightCount() const { return m_FF.lightCount; }
  int32_t GetAlphaTestFunction() const { return m_FF.alphaTestFunction; }
  const GfxFogParams& GetFog() const { return m_Fog; }
  const TextureUnitStateGLES20& GetUnit(int32_t unit) const { return m_Units[unit]; }
  int32_t GetUnitsInUse() const { return m_UnitsInUse; }
  RenderColorSurfaceGLES* GetCurrentColorSurface() const { return m_CurrentColor; }
  RenderDepthSurfaceGLES* GetCurrentDepthSurface() const { return m_CurrentDepthSurface; }
  uint32_t GetFramebuffer();
  // The size of what draws go to: the colour surface, else the window surface.
  void GetTargetSize(int32_t& width, int32_t& height) const;
  // Forgets the current blend object (a render-target change may change the colour mask).
  void ForgetBlendState() { m_CurrentBlend = nullptr; }
  void BindTextureOnUnit0(int32_t texture, int32_t dimension);
  // For the texture and render-texture code: what the cache thinks is bound.
  void ForgetTextureOnUnit(int32_t unit);

  struct BlendStateGLES20;
  struct DepthStateGLES20;
  struct StencilStateGLES20;
  struct RasterStateGLES20;

private:
  void ActivateUnit(int32_t unit);
  void WriteVector(int32_t index, const Vector4f& value);
  void ResetUnit(int32_t unit);
  void UpdateTexGenMasks(int32_t unit);
  void UploadBuiltinMatrices(const GpuProgramParameters& params);
  void ApplyPropertyBlock(GpuProgramGLES20& program, int32_t variant);
  void FlushImmediate();
  void CreateImmediateQuadBuffer();

  // Cached API state; -1 is "unset" and never matches.
  const BlendStateGLES20* m_CurrentBlend = nullptr;
  const DepthStateGLES20* m_CurrentDepth = nullptr;
  const StencilStateGLES20* m_CurrentStencil = nullptr;
  const RasterStateGLES20* m_CurrentRaster = nullptr;
  float m_CurrentAlphaRef = -1.0f;
  int32_t m_Blending = -1;
  int32_t m_BlendFactors[4] = {-1, -1, -1, -1};
  int32_t m_BlendOps[2] = {-1, -1};
  StateCacheGLES m_Cache;
  int32_t m_StencilRef = -1;
  int32_t m_ActiveUnit = -1;
  uint32_t m_AttributeMask = 0;

  // Fixed-function values.
  FixedFunctionDeviceStateGLES20 m_FF;
  int32_t m_ColorMaterial = 0;
  Vector4f m_MatAmbient, m_MatDiffuse, m_MatSpecular, m_MatEmission;
  float m_MatShininess = 0.0f;
  Vector4f m_ConstantColor;
  float m_AlphaRef = 0.0f;
  GfxFogParams m_Fog;
  int32_t m_Normalization = 0;
  bool m_UserBackface = false;
  bool m_OddNegativeScale = false;

  TextureUnitStateGLES20 m_Units[kMaxTextureUnitsGLES20];
  uint32_t m_PositionTexGenMask = 0;  // modes 2, 3
  uint32_t m_NormalTexGenMask = 0;    // modes 1, 4, 5
  int32_t m_UnitsBound = 0;

  mutable TransformState m_Transform;
  int32_t m_UnitsInUse = 0;
  GpuProgramGLES20* m_UserProgram = nullptr;
  const GlazeKit::PropertySheet* m_UserProps = nullptr;
  std::vector<MaterialPropertyBlock::Property> m_BlockProperties;
  std::vector<float> m_BlockValues;

  std::map<GfxBlendState, BlendStateGLES20*, GfxStateByteOrder> m_BlendStates;
  std::map<GfxDepthState, DepthStateGLES20*, GfxStateByteOrder> m_DepthStates;
  std::map<GfxStencilState, StencilStateGLES20*, GfxStateByteOrder> m_StencilStates;
  std::map<GfxRasterState, RasterStateGLES20*, GfxStateByteOrder> m_RasterStates;

  // Immediate mode: three-float texture coordinates.
  ImmediateVerticesGLES m_Immediate{3, 2048};
  uint32_t m_ImmediateQuadBuffer = 0;

  DynamicVBOGLES20* m_DynamicVBO = nullptr;
  bool m_AlphaTestQuirk = false;

  // Render targets (TexturesGLES20.cpp).
  uint32_t m_Framebuffer = 0;
  int64_t m_BackBufferFramebuffer = -1;
  RenderColorSurfaceGLES* m_CurrentColor = nullptr;
  RenderDepthSurfaceGLES* m_CurrentDepthSurface = nullptr;
  int32_t m_CurrentFace = 0;
};

// The real device when it is the ES 2.0 device, else null.
GfxDeviceGLES20* GetRealGfxDeviceGLES20();

// The device factory's entry for kind 8: null when no ES 2.0 context could
// be made current (the factory then falls back).
GfxDevice* CreateGfxDeviceGLES20();
