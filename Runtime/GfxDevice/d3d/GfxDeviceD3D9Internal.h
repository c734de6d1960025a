#pragma once
// GfxDeviceD3D9, the Direct3D 9 device (renderer 1), as its source files and
// tests see it. It mirrors every piece of Direct3D state it sets and calls
// Direct3D only when a request differs from the mirror; the mirror is thrown
// away (set to values no request can equal) at construction, on
// InvalidateState, after a device reset and around plug-in events.
//
// Split by area: GfxDeviceD3D9.cpp (creation, frame, present, clear, lost
// device, vertex buffers), GfxDeviceD3D9State.cpp (the mirror, state objects,
// viewport, scissor, colour and texture units), GfxDeviceD3D9FixedFunction.cpp
// (transforms, lights, material, fog, texture-coordinate state and texture
// uploads), GfxDeviceD3D9Draw.cpp (programs, combiners, the constants of the
// generated fixed-function shaders and the preparation of every draw), GfxDeviceD3D9Surfaces.cpp (render surfaces and targets).
//
// GfxDeviceD3D9Immediate.cpp has immediate mode and read-back, and
// FixedFunctionShaderD3D9.cpp the vertex shaders that emulate the fixed
// pipeline where the device asks for them.

#include <deque>
#include <map>
#include <vector>
#include "Platform/Direct3D9/D3D9Api.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/TransformState.h"
#include "Runtime/GfxDevice/d3d/FixedFunctionStateD3D9.h"
#include "Runtime/GfxDevice/d3d/RenderSurfaceD3D9.h"
#include "Runtime/GfxDevice/d3d/ShaderConstantCacheD3D9.h"
#include "Runtime/GfxDevice/d3d/TexturesD3D9.h"
#include "Runtime/GfxDevice/d3d/VertexDeclarationCache.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"

// The state objects: the description they were made from and the Direct3D
// values derived from it once.
struct DeviceBlendStateD3D9
{
  GfxBlendState source;
  DWORD colorWriteMask = 0;  // Direct3D bits: R 1, G 2, B 4, A 8
  DWORD alphaFunc = 0;
};
struct DeviceDepthStateD3D9
{
  GfxDepthState source;
  DWORD depthFunc = 0;
};
struct DeviceStencilStateD3D9
{
  GfxStencilState source;
  DWORD funcFront = 0, failFront = 0, depthFailFront = 0, passFront = 0;
  DWORD funcBack = 0, failBack = 0, depthFailBack = 0, passBack = 0;
};
struct DeviceRasterStateD3D9
{
  GfxRasterState source;
};

// One texture unit as last bound: the texture id and the mip bias.
struct TextureUnitCacheD3D9
{
  int32_t texture = -1;
  float bias = 1000000.0f;
};

inline constexpr int32_t kD3D9TextureUnitCount = 20;  // 16 pixel samplers, then 4 vertex samplers
inline constexpr int32_t kD3D9MaxRenderTargets = 4;

// The render targets as last bound. After a back-buffer binding the first
// colour record and the depth record are null, and the records that stand
// for the back buffer are remembered for the next binding of nothing.
struct RenderTargetBindingD3D9
{
  int32_t count = 0;
  RenderSurfaceD3D9* colors[kD3D9MaxRenderTargets] = {};
  RenderSurfaceD3D9* depth = nullptr;
  int32_t face = -1;
  RenderSurfaceD3D9* backBufferColor = nullptr;
  RenderSurfaceD3D9* backBufferDepth = nullptr;
  bool depthSurfaceBound = false;
  D3DFORMAT depthFormat = D3DFMT_UNKNOWN;
};

// The mirror of Direct3D state. Invalid values (-1, -1.0, -1000.0,
// 2147483647, null) never equal a request, so the next set reaches Direct3D.
struct DeviceStateD3D9
{
  int32_t viewport[4] = {};
  int32_t scissorRect[4] = {};
  int32_t depthFunc = -1;
  int32_t depthWrite = -1;
  int32_t blending = -1;
  int32_t srcBlend = -1, dstBlend = -1, srcBlendAlpha = -1, dstBlendAlpha = -1;
  int32_t blendOp = -1, blendOpAlpha = -1;
  int32_t alphaFunc = -1;
  float alphaValue = -1.0f;
  int32_t culling = -1;
  int32_t d3dCulling = 2147483647;
  bool backfaceFlip = false;
  bool userBackfaceMode = false;
  bool invertProjection = false;
  int32_t scissor = -1;
  float depthBias = -1000.0f;
  float slopeDepthBias = -1000.0f;
  GpuProgram* activeProgram[2] = {};  // vertex, fragment
  IDirect3DVertexShader9* vertexShader = nullptr;
  IDirect3DPixelShader9* pixelShader = nullptr;
  int32_t colorWriteMask = -1;
  int32_t stencilRef = -1;
  TextureUnitCacheD3D9 texUnits[kD3D9TextureUnitCount];
  IDirect3DPixelShader9* combinerPixelShader = nullptr;
  bool softwareVertexProcessing = false;
  int32_t needsSoftwareVertexProcessing = 0;  // bit 0 vertex shader on a mixed device, bit 1 texture coordinates
};

// One immediate-mode vertex: every attribute, all eight coordinate sets, so
// one vertex declaration serves every immediate draw.
struct ImmediateVertexD3D9
{
  float position[3] = {};
  float normal[3] = {};
  D3DCOLOR color = 0;  // ARGB
  float texCoords[8][3] = {};
};
static_assert(sizeof(ImmediateVertexD3D9) == 124);

struct ImmediateModeD3D9
{
  // A batch is drawn once it holds more than kFlushAfter vertices and a whole
  // number of primitives, so quads never outgrow the kMaxQuads index table.
  static constexpr int32_t kFlushAfter = 8187;
  static constexpr int32_t kMaxQuads = 8192;

  std::vector<ImmediateVertexD3D9> vertices;
  ImmediateVertexD3D9 current;
  GfxPrimitiveType kind = kPrimitiveTriangles;
  IDirect3DVertexDeclaration9* declaration = nullptr;  // made on first draw
};

// The present-query queue: one event query per presented frame still in
// flight, oldest first. Adding a frame waits for the oldest ones while more
// are in flight than allowed.
class ChannelAssigns;

class PresentQueryQueue
{
public:
  ~PresentQueryQueue() { Release(); }
  // maxFrames < 0: no queries at all.
  void AddFrame(IDirect3DDevice9* device, int32_t maxFrames);
  void Release();
  size_t GetCount() const { return m_Queries.size(); }

private:
  std::deque<IDirect3DQuery9*> m_Queries;
};

class GfxDeviceD3D9 final : public NullGfxDevice
{
public:
  GfxDeviceD3D9();
  ~GfxDeviceD3D9() override;

  // State (GfxDeviceD3D9State.cpp).
  void InvalidateState() override;
  void InvalidateCombinerCache() override {}
  void SetInvertProjectionMatrix(bool invert) override;
  bool GetInvertProjectionMatrix() const override { return m_State.invertProjection; }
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
  const float* GetWorldMatrix() const override { return m_Transform.worldMatrix.GetPtr(); }
  const float* GetViewMatrix() const override { return m_Transform.viewMatrix.GetPtr(); }
  const float* GetProjectionMatrix() const override { return m_Transform.projectionMatrix.GetPtr(); }
  const float* GetDeviceProjectionMatrix() const override { return m_DeviceProjection.GetPtr(); }
  void SetNormalizationBackface(int32_t normalization, bool backface) override;
  void SetFFLighting(bool on, bool separateSpecular, int32_t colorMaterial) override;
  void SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4], const float emissive[4],
                   float shininess) override;
  void SetLight(int32_t light, const GfxVertexLight& data) override;
  void DisableLights(int32_t startLight) override;
  void SetAmbient(const float ambient[4]) override;
  void EnableFog(const GfxFogParams& fog) override;
  void DisableFog() override;
  void SetColor(const float color[4]) override;
  void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void GetViewport(int32_t outPort[4]) const override;
  void SetScissorRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void DisableScissor() override;
  bool IsScissorEnabled() const override { return m_State.scissor == 1; }
  void GetScissorRect(int32_t outScissor[4]) const override;
  void SetTexture(int32_t unit, TextureID texture, TextureDimension dim) override;
  void SetTextureParams(TextureID texture, TextureDimension dim, int32_t filter, int32_t wrap, int32_t anisoLevel,
                        bool hasMipMap, int32_t colorSpace) override;
  void SetTextureBias(int32_t unit, float bias) override;
  void SetTextureTransform(int32_t unit, TextureDimension dim, TexGenMode texGen, bool identity,
                           const float matrix[16]) override;
  void DeleteTexture(TextureID texture) override;
  void UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int32_t dataSize, int32_t width,
                       int32_t height, int32_t format, int32_t mipCount, uint32_t uploadFlags, int32_t skipMipLevels,
                       int32_t usageMode, int32_t colorSpace) override;
  void UploadTextureSubData2D(TextureID texture, const uint8_t* data, int32_t dataSize, int32_t mipLevel, int32_t x,
                              int32_t y, int32_t width, int32_t height, int32_t format, int32_t colorSpace) override;
  void UploadTextureCube(TextureID texture, const uint8_t* data, int32_t dataSize, int32_t faceDataSize, int32_t size,
                         int32_t format, int32_t mipCount, uint32_t uploadFlags, int32_t colorSpace) override;
  void UploadTexture3D(TextureID texture, const uint8_t* data, int32_t dataSize, int32_t width, int32_t height,
                       int32_t depth, int32_t format, int32_t mipCount, uint32_t uploadFlags) override;
  int32_t GetCurrentTargetHeight() const override { return m_CurrentTargetHeight; }
  void SetCurrentTargetHeight(int32_t height) override { m_CurrentTargetHeight = height; }
  void SetBackBufferHeight(int32_t height) override;

  // Frame and vertex buffers (GfxDeviceD3D9.cpp).
  void Clear(uint32_t clearFlags, const float color[4], float depth, int32_t stencil) override;
  VBO* CreateVBO() override;
  DynamicVBO& GetDynamicVBO() override;
  void BeginFrame() override;
  void EndFrame() override;
  bool IsOutsideFrame() const override { return !m_InsideFrame; }
  void PresentFrame() override;
  bool IsValidState() override;
  bool HandleInvalidState() override;
  void ResetDynamicResources() override;
  void FinishRendering() override {}
  void* GetNativeDevicePointer() override;
  void MakeMainContextCurrent() override {}

  // Render surfaces and targets (GfxDeviceD3D9Surfaces.cpp).
  RenderSurfaceHandle CreateRenderColorSurface(TextureID texture, int32_t width, int32_t height, int32_t format,
                                               uint32_t createFlags) override;
  RenderSurfaceHandle CreateRenderDepthSurface(TextureID texture, int32_t width, int32_t height, int32_t depthFormat,
                                               uint32_t createFlags) override;
  void DestroyRenderSurface(RenderSurfaceHandle& surface) override;
  bool SetRenderTargets(int32_t count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth, int32_t face) override;
  void ResolveDepthIntoTexture(RenderSurfaceHandle depth) override;
  RenderSurfaceHandle GetActiveRenderColorSurface(int32_t index) override;
  RenderSurfaceHandle GetActiveRenderDepthSurface() override { return m_Targets.depth; }
  const RenderTargetBindingD3D9& GetRenderTargetBinding() const { return m_Targets; }

  // Programs and draws (GfxDeviceD3D9Draw.cpp).
  void SetMaterialPropertyBlock(const MaterialPropertyBlock& block) override;
  void SetGpuPrograms(GlazeKit::SubProgram* vertex, GlazeKit::SubProgram* fragment,
                      const GlazeKit::PropertySheet* props) override;
  void SetGpuProgramsResolved(GlazeKit::SubProgram* vertex, GlazeKit::SubProgram* fragment,
                              const uint8_t* vertexValues, const uint8_t* fragmentValues) override;
  void PrepareProgramFogVariant(GlazeKit::SubProgram*, int32_t) override {}
  bool IsShaderActive(int32_t type) const override;
  void DestroySubProgram(GlazeKit::SubProgram* subProgram) override;
  bool IsCombineModeSupported(uint32_t) override { return true; }
  TextureCombiners* CreateTextureCombiners(int32_t count, const GlazeKit::TextureStage* stages,
                                           const GlazeKit::PropertySheet* props, bool hasVertexColorOrLighting,
                                           bool usesAddSpecular) override;
  void DeleteTextureCombiners(TextureCombiners*& combiners) override;
  void SetTextureCombiners(TextureCombiners* combiners, const GlazeKit::PropertySheet* props) override;
  void SetTextureCombinersResolved(TextureCombiners* combiners, const GlazeKit::TexEnvData* texEnvs,
                                   const Vector4f* colors) override;
  void BeforeDrawCall(bool immediateMode) override;

  // Immediate mode and read-back (GfxDeviceD3D9Immediate.cpp).
  void ImmediateVertex(float x, float y, float z) override;
  void ImmediateNormal(float x, float y, float z) override;
  void ImmediateColor(float r, float g, float b, float a) override;
  void ImmediateTexCoordAll(float x, float y, float z) override;
  void ImmediateTexCoord(int32_t unit, float x, float y, float z) override;
  void ImmediateBegin(GfxPrimitiveType type) override;
  void ImmediateEnd() override;
  bool CaptureScreenshot(int32_t left, int32_t bottom, int32_t width, int32_t height, uint8_t* rgba32) override;
  bool ReadbackImage(ImageReference& image, int32_t left, int32_t bottom, int32_t width, int32_t height,
                     int32_t destX, int32_t destY) override;
  void GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int32_t x, int32_t y,
                             int32_t width, int32_t height) override;

  // For the other parts of the back end.
  ShaderConstantCacheD3D9& GetVertexConstants() { return m_VertexConstants; }
  ShaderConstantCacheD3D9& GetPixelConstants() { return m_PixelConstants; }
  TexturesD3D9& GetTextures() { return m_Textures; }
  VertexDeclarationCache& GetVertexDeclarations() { return m_VertexDeclarations; }
  // The vertex-side fixed-function key (the combiners set its unit count).
  FixedFunctionStateKey& GetFixedFunctionKey() { return m_FFKey; }
  const FixedFunctionStateD3D9& GetFixedFunctionState() const { return m_FFState; }
  // Before a draw without a vertex program: the texture-coordinate sources
  // the buffer's channels feed (units whose source is a mesh channel) and
  // whether it has vertex colours.
  void UpdateFixedFunctionKeyFromVertexChannels(const ChannelAssigns& channels, uint32_t bufferChannelMask);
  const DeviceStateD3D9& GetState() const { return m_State; }
  // Unbinds id from every unit that holds it (before it becomes a render target).
  void UnbindTextureEverywhere(TextureID texture);
  // Re-derives the Direct3D cull value after a flip flag changed.
  void UpdateCullMode();
  // Whether the current colour target has colour storage (a depth-only
  // render texture has none).
  bool IsColorSurfaceBound() const;
  // The fixed-function path the last BeforeDrawCall took: true for vertex
  // shaders that emulate it, false for the Direct3D fixed pipeline.
  static bool IsFixedFunctionViaShaders();
  size_t GetPresentQueriesInFlight() const { return m_PresentQueries.GetCount(); }

private:
  // The fixed-function records back to neutral; with a device the fixed
  // pipeline is reset at once, else at the next draw.
  void ResetFixedFunctionState(bool withDevice);
  void ApplyFixedFunctionState(bool immediate);
  // Binds the generated vertex shader that emulates the fixed pipeline for
  // the current key and writes its constants. False when the key has no
  // shader (it failed to link or assemble): the draw uses the fixed pipeline.
  bool SetupFixedFunctionShader();
  FixedFunctionTransformsD3D9 FixedFunctionTransforms() const;

  void InvalidateMirror();
  void SetRenderStateCached(D3DRENDERSTATETYPE state, int32_t value, int32_t& cached);
  void ResetUnitsHolding(TextureID texture);
  int32_t CurrentFogMode() const;
  void WriteBuiltinMatrices();
  void ApplyPropertyBlock();

  DeviceStateD3D9 m_State;
  TransformState m_Transform;
  Matrix4x4f m_DeviceProjection;
  Matrix4x4f m_TextureMatrices[kFixedFunctionUnitCount];
  FixedFunctionStateKey m_FFKey;
  FixedFunctionStateD3D9 m_FFState;
  FixedFunctionCacheD3D9 m_FFCache;
  DWORD m_RasterCaps = 0;  // read once: the depth-bias and scissor paths ask per call
  const DeviceBlendStateD3D9* m_CurrentBlend = nullptr;
  const DeviceDepthStateD3D9* m_CurrentDepth = nullptr;
  const DeviceStencilStateD3D9* m_CurrentStencil = nullptr;
  const DeviceRasterStateD3D9* m_CurrentRaster = nullptr;
  int32_t m_CurrentTargetHeight = 0;
  int32_t m_BackBufferHeight = 0;
  bool m_InsideFrame = false;
  TexturesD3D9 m_Textures;
  VertexDeclarationCache m_VertexDeclarations;
  std::map<GfxBlendState, DeviceBlendStateD3D9, GfxStateByteOrder> m_BlendStates;
  std::map<GfxDepthState, DeviceDepthStateD3D9, GfxStateByteOrder> m_DepthStates;
  std::map<GfxStencilState, DeviceStencilStateD3D9, GfxStateByteOrder> m_StencilStates;
  std::map<GfxRasterState, DeviceRasterStateD3D9, GfxStateByteOrder> m_RasterStates;
  ShaderConstantCacheD3D9 m_VertexConstants;
  ShaderConstantCacheD3D9 m_PixelConstants;
  PresentQueryQueue m_PresentQueries;
  GpuProgramParameters* m_StageParams[2] = {};
  std::vector<MaterialPropertyBlock::Property> m_BlockProperties;
  std::vector<float> m_BlockValues;
  RenderTargetBindingD3D9 m_Targets;
  // Made on first request; deleted before a reset (it lives in the default pool).
  DynamicVBO* m_DynamicBuffer = nullptr;
  ImmediateModeD3D9 m_Immediate;
};

// The Direct3D 9 device when it is the real device, else null.
GfxDeviceD3D9* GetRealGfxDeviceD3D9();
