#pragma once
// Small value types shared by the graphics device, the shader library and the
// texture classes. Header-only so that every layer can name them without
// linking the device.

#include <cstdint>
#include <cstring>
#include <type_traits>

// What kind of texture a property expects or a texture is. kTexDimAny accepts
// every kind; it is never the dimension of a real texture.
enum TextureDimension : int32_t
{
  kTexDimNone = 0,
  kTexDim1D = 1,
  kTexDim2D = 2,
  kTexDim3D = 3,
  kTexDimCUBE = 4,
  kTexDimAny = 5,
  kTexDimCount = 6
};

inline bool IsValidTextureDimension(int32_t dimension)
{
  return dimension >= kTexDimNone && dimension < kTexDimCount;
}

// How texture coordinates are generated; the values of the shader text's
// texgen words.
enum TexGenMode : int32_t
{
  kTexGenNone = 0,          // the mesh's own coordinates
  kTexGenSphereMap = 1,
  kTexGenObject = 2,
  kTexGenEyeLinear = 3,
  kTexGenCubeReflect = 4,
  kTexGenCubeNormal = 5,
  kTexGenModeCount = 6
};

// A texture as the device knows it; 0 is no texture.
struct TextureID
{
  int32_t m_ID = 0;

  constexpr TextureID() = default;
  constexpr explicit TextureID(int32_t id) : m_ID(id) {}
  constexpr bool IsValid() const { return m_ID != 0; }
  constexpr bool operator==(const TextureID& other) const { return m_ID == other.m_ID; }
};

// Render-state enumerations as the shader library writes them; each device
// maps them to its API's values.
enum CompareFunction : int32_t
{
  kFuncDisabled = 0,  // treated as always
  kFuncNever = 1,
  kFuncLess = 2,
  kFuncEqual = 3,
  kFuncLEqual = 4,
  kFuncGreater = 5,
  kFuncNotEqual = 6,
  kFuncGEqual = 7,
  kFuncAlways = 8,
  kFuncCount = 9
};

enum BlendMode : int32_t
{
  kBlendZero = 0,
  kBlendOne = 1,
  kBlendDstColor = 2,
  kBlendSrcColor = 3,
  kBlendOneMinusDstColor = 4,
  kBlendSrcAlpha = 5,
  kBlendOneMinusSrcColor = 6,
  kBlendDstAlpha = 7,
  kBlendOneMinusDstAlpha = 8,
  kBlendSrcAlphaSaturate = 9,
  kBlendOneMinusSrcAlpha = 10,
  kBlendCount = 11
};

enum BlendOp : int32_t
{
  kBlendOpAdd = 0,
  kBlendOpSub = 1,
  kBlendOpRevSub = 2,
  kBlendOpMin = 3,
  kBlendOpMax = 4,
  kBlendOpCount = 5
};

enum StencilOp : int32_t
{
  kStencilOpKeep = 0,
  kStencilOpZero = 1,
  kStencilOpReplace = 2,
  kStencilOpIncrSat = 3,
  kStencilOpDecrSat = 4,
  kStencilOpInvert = 5,
  kStencilOpIncrWrap = 6,
  kStencilOpDecrWrap = 7,
  kStencilOpCount = 8
};

enum CullMode : int32_t
{
  kCullOff = 0,
  kCullFront = 1,
  kCullBack = 2
};

enum GfxPrimitiveType : int32_t
{
  kPrimitiveTriangles = 0,
  kPrimitiveTriangleStripDeprecated = 1,
  kPrimitiveQuads = 2,
  kPrimitiveLines = 3,
  kPrimitiveLineStrip = 4,
  kPrimitivePoints = 5
};

enum FogMode : int32_t
{
  kFogUnknown = -1,  // a device's copy that was never applied
  kFogDisabled = 0,
  kFogLinear = 1,
  kFogExp = 2,
  kFogExp2 = 3
};

// The descriptions devices make cached state objects from. Each is plain
// data with no padding left unset (the constructors zero every byte), so
// devices compare and copy them whole.
struct GfxBlendState
{
  int32_t srcBlend = kBlendOne;
  int32_t dstBlend = kBlendZero;
  int32_t srcBlendAlpha = kBlendOne;
  int32_t dstBlendAlpha = kBlendZero;
  int32_t blendOp = kBlendOpAdd;
  int32_t blendOpAlpha = kBlendOpAdd;
  uint8_t renderTargetWriteMask = 15;  // bit 3 red, 2 green, 1 blue, 0 alpha
  uint8_t padding[3] = {0, 0, 0};
  int32_t alphaTest = kFuncDisabled;
  // Carried along with the rest; no device reads it.
  int32_t reserved = 0;

  // One and zero for colour and alpha: blending off.
  bool IsBlendingDisabled() const
  {
    return srcBlend == kBlendOne && dstBlend == kBlendZero && srcBlendAlpha == kBlendOne && dstBlendAlpha == kBlendZero;
  }
};
static_assert(sizeof(GfxBlendState) == 36, "the blend description is compared as 36 bytes");

struct GfxDepthState
{
  bool depthWrite = true;
  uint8_t padding[3] = {0, 0, 0};
  int32_t depthFunc = kFuncLEqual;  // 0 turns the depth test off

  bool IsDepthTestEnabled() const { return depthFunc != kFuncDisabled; }
};
static_assert(sizeof(GfxDepthState) == 8, "the depth description is compared as 8 bytes");

struct GfxStencilState
{
  bool stencilEnable = false;
  uint8_t readMask = 0xFF;
  uint8_t writeMask = 0xFF;
  uint8_t padding = 0;
  int32_t stencilFuncFront = kFuncAlways;
  int32_t stencilFailOpFront = kStencilOpKeep;
  int32_t depthFailOpFront = kStencilOpKeep;
  int32_t stencilPassOpFront = kStencilOpKeep;
  int32_t stencilFuncBack = kFuncAlways;
  int32_t stencilFailOpBack = kStencilOpKeep;
  int32_t depthFailOpBack = kStencilOpKeep;
  int32_t stencilPassOpBack = kStencilOpKeep;
};
static_assert(sizeof(GfxStencilState) == 36, "the stencil description is compared as 36 bytes");

struct GfxRasterState
{
  int32_t cullMode = kCullBack;
  int32_t depthBias = 0;
  float slopeScaledDepthBias = 0.0f;
};
static_assert(sizeof(GfxRasterState) == 12, "the raster description is compared as 12 bytes");

struct GfxFogParams
{
  int32_t mode = kFogDisabled;
  float color[4] = {0, 0, 0, 0};
  float start = 0.0f;
  float end = 0.0f;
  float density = 0.0f;
};
static_assert(sizeof(GfxFogParams) == 32, "the fog record is copied as 32 bytes");

// Whole-record comparison: every byte of these records is set, padding included.
template<class State>
inline bool StatesEqual(const State& a, const State& b)
{
  static_assert(std::is_trivially_copyable_v<State>, "state records are plain data");
  return std::memcmp(&a, &b, sizeof(State)) == 0;
}

inline bool operator==(const GfxBlendState& a, const GfxBlendState& b) { return StatesEqual(a, b); }
inline bool operator==(const GfxDepthState& a, const GfxDepthState& b) { return StatesEqual(a, b); }
inline bool operator==(const GfxStencilState& a, const GfxStencilState& b) { return StatesEqual(a, b); }
inline bool operator==(const GfxRasterState& a, const GfxRasterState& b) { return StatesEqual(a, b); }
inline bool operator==(const GfxFogParams& a, const GfxFogParams& b) { return StatesEqual(a, b); }

// Descriptions ordered by their bytes, unsigned, from the first: the key
// order of every device's state-object maps.
struct GfxStateByteOrder
{
  template<class State>
  bool operator()(const State& a, const State& b) const
  {
    return std::memcmp(&a, &b, sizeof(State)) < 0;
  }
};

// Depth buffer formats of render surfaces.
enum DepthBufferFormat : int32_t
{
  kDepthFormatNone = 0,
  kDepthFormat16 = 1,
  kDepthFormat24 = 2
};

// 0 for no depth buffer (bits <= 0), 16-bit up to 16 bits, 24-bit above.
inline DepthBufferFormat DepthBitsToDepthFormat(int32_t bits)
{
  return bits <= 0 ? kDepthFormatNone : bits <= 16 ? kDepthFormat16 : kDepthFormat24;
}

// What a RenderSurfaceHandle points at: each device derives its own record.
struct RenderSurfaceBase
{
};
