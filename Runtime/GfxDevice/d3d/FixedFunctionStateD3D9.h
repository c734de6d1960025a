#pragma once
// The Direct3D 9 device's fixed-function vertex state: the 64-bit key that
// condenses it (also the cache key of the generated vertex shaders that
// emulate the fixed pipeline), the lights, material and ambient colour as the
// device keeps them, the cache of what the fixed pipeline was last given,
// and the steps that apply that state before a draw or reset it.
//
// Values reach here from shaders and scripts through the device: light and
// texture-unit indices outside their ranges are ignored, and a normalisation
// or colour-material mode the pipeline does not know changes nothing.

#include <cstdint>
#include "Platform/Direct3D9/D3D9Api.h"
#include "Runtime/Math/Matrix4x4.h"

inline constexpr int32_t kFixedFunctionUnitCount = 8;
inline constexpr int32_t kFixedFunctionLightCount = 8;

// Texture-coordinate sources of the key.
enum FixedFunctionTexSource : uint32_t
{
  kTexSourceUV0 = 0,
  kTexSourceUV1 = 1,
  kTexSourceSphereMap = 2,
  kTexSourceObject = 3,
  kTexSourceEye = 4,
  kTexSourceCubeReflect = 5,
  kTexSourceCubeNormal = 6
};

// Bit 0 is the lowest bit: 2 bits per unit of texture transform kind (bits
// 0-15), 3 bits per unit of coordinate source (16-39), colour-material mode
// (40-42), units in use (43-46), vertex colours (47), lighting (48),
// separate specular (49), light types present (50-52: spot, directional,
// point) and normalise normals (53).
class FixedFunctionStateKey
{
public:
  uint64_t bits = 0;

  uint32_t GetTexTransformKind(int32_t unit) const { return Get(unit * 2, 2); }
  void SetTexTransformKind(int32_t unit, uint32_t kind) { Set(unit * 2, 2, kind); }
  uint32_t GetTexSource(int32_t unit) const { return Get(16 + unit * 3, 3); }
  void SetTexSource(int32_t unit, uint32_t source) { Set(16 + unit * 3, 3, source); }
  uint32_t GetColorMaterial() const { return Get(40, 3); }
  void SetColorMaterial(uint32_t mode) { Set(40, 3, mode); }
  uint32_t GetTexUnitCount() const { return Get(43, 4); }
  void SetTexUnitCount(uint32_t count) { Set(43, 4, count); }
  bool HasVertexColor() const { return Get(47, 1) != 0; }
  void SetVertexColor(bool on) { Set(47, 1, on ? 1u : 0u); }
  bool IsLightingOn() const { return Get(48, 1) != 0; }
  void SetLighting(bool on) { Set(48, 1, on ? 1u : 0u); }
  bool IsSeparateSpecularOn() const { return Get(49, 1) != 0; }
  void SetSeparateSpecular(bool on) { Set(49, 1, on ? 1u : 0u); }
  uint32_t GetLightTypes() const { return Get(50, 3); }
  void SetLightTypes(uint32_t mask) { Set(50, 3, mask); }
  bool IsNormalizeOn() const { return Get(53, 1) != 0; }
  void SetNormalize(bool on) { Set(53, 1, on ? 1u : 0u); }

  friend bool operator==(const FixedFunctionStateKey& a, const FixedFunctionStateKey& b) { return a.bits == b.bits; }

private:
  uint32_t Get(int32_t shift, int32_t width) const
  {
    return uint32_t((bits >> shift) & ((uint64_t(1) << width) - 1));
  }
  void Set(int32_t shift, int32_t width, uint32_t value)
  {
    const uint64_t mask = ((uint64_t(1) << width) - 1) << shift;
    bits = (bits & ~mask) | ((uint64_t(value) << shift) & mask);
  }
};

struct FixedFunctionLightD3D9
{
  float position[4] = {0, 0, 0, 0};   // view space
  float direction[4] = {0, 0, 0, 0};  // view space
  float color[4] = {0, 0, 0, 0};
  float range = 0.0f;
  float quadAtten = 0.0f;
  float spotAngle = 0.0f;  // degrees
  int32_t type = 1;        // 0 spot, 1 directional, 2 point
};

struct FixedFunctionStateD3D9
{
  FixedFunctionLightD3D9 lights[kFixedFunctionLightCount];
  D3DMATERIAL9 material{};
  float ambient[4] = {0, 0, 0, 0};
  float ambientClamped[4] = {0, 0, 0, 0};
  int32_t lightCount = 0;
  int32_t projectiveMask = 0;  // bit per texture unit
  int32_t normalization = -1;
  bool pendingReset = false;
};

struct FixedFunctionCacheD3D9
{
  FixedFunctionStateKey key;
  float ambient[4] = {-1, -1, -1, -1};
  int32_t lightCount = 0;
  IDirect3DVertexShader9* shader = nullptr;  // the generated shader last bound
};

// What the fixed pipeline needs of the device's transforms.
struct FixedFunctionTransformsD3D9
{
  const Matrix4x4f* modelView;
  const Matrix4x4f* deviceProjection;
  const Matrix4x4f* textureMatrices;  // kFixedFunctionUnitCount of them
};

// The device projection as Direct3D takes it (column 2 negated).
void SendProjectionD3D9(IDirect3DDevice9* device, const Matrix4x4f& deviceProjection);

// The neutral fixed pipeline: world = model-view, view = identity with a z
// flip, the device projection, no vertex colours, lights or lighting, and
// every stage's coordinates as given.
void ResetFixedPipelineD3D9(IDirect3DDevice9* device, const FixedFunctionTransformsD3D9& transforms);

// Sends the key and the state through the fixed pipeline, each piece only
// when it differs from the cache (lights and the material every time).
void ApplyFixedFunctionStateD3D9(IDirect3DDevice9* device, const FixedFunctionTransformsD3D9& transforms,
                                 const FixedFunctionStateKey& key, FixedFunctionStateD3D9& state,
                                 FixedFunctionCacheD3D9& cache, bool vertexProgramBound, bool immediate);
