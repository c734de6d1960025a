// The Direct3D 9 device's transforms and fixed-function vertex state: the
// matrices, lights, material, ambient colour, fog and texture-coordinate
// state, the key they condense into, and their application through the
// fixed pipeline before a draw (FixedFunctionStateD3D9.cpp has the steps).
#include <algorithm>
#include <bit>
#include <cstring>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/d3d/D3D9Caps.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/D3D9Utils.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9Internal.h"

namespace
{
// The vertex component of texture coordinate 0 in a channel map; the others follow.
constexpr int32_t kTexCoordComponent0 = 5;

// EnableFog sends modes at or below kFogDisabled or above kFogExp2 to DisableFog before this is
// called, so the default case serves the squared exponential mode.
DWORD FogModeToD3D(int32_t mode)
{
  switch (mode)
  {
    case kFogLinear:
      return D3DFOG_LINEAR;
    case kFogExp:
      return D3DFOG_EXP;
    default:
      return D3DFOG_EXP2;
  }
}

// Sends a fog parameter only when it differs from the cached one. SetRenderState takes a DWORD, so
// the float's bit pattern is passed unchanged: 1.0f goes out as 0x3F800000, not as the integer 1.
void SetFogValue(IDirect3DDevice9* device, D3DRENDERSTATETYPE state, float value, float& cached)
{
  if (value == cached)
    return;
  cached = value;
  if (device != nullptr)
    device->SetRenderState(state, std::bit_cast<DWORD>(value));
}

// These are the modes whose coordinates are generated from camera-space positions, normals or
// reflections. SetTextureTransform asks twice: once for the z flip, once to tell generated
// coordinates from those in the vertex.
bool IsEyeSpaceTexGen(TexGenMode texGen)
{
  return texGen == kTexGenEyeLinear || texGen == kTexGenCubeReflect || texGen == kTexGenCubeNormal;
}

void CopyVector(const Vector4f& from, float to[4])
{
  to[0] = from.x;
  to[1] = from.y;
  to[2] = from.z;
  to[3] = from.w;
}

void SetXYZW(float to[4], const Vector3f& v, float w)
{
  to[0] = v.x;
  to[1] = v.y;
  to[2] = v.z;
  to[3] = w;
}
}

// The world-view and projection entries are addresses of the device's own matrices, not copies.
// Nothing is multiplied here, so worldViewMatrix must already be up to date when the result is
// used.
FixedFunctionTransformsD3D9 GfxDeviceD3D9::FixedFunctionTransforms() const
{
  return {&m_Transform.worldViewMatrix, &m_DeviceProjection, m_TextureMatrices};
}

// Puts the CPU-side state back to its defaults first and only then touches Direct3D, because
// ResetFixedPipelineD3D9 is handed the matrices that were just set to identity.
void GfxDeviceD3D9::ResetFixedFunctionState(bool withDevice)
{
  m_FFKey = FixedFunctionStateKey();
  m_FFState.material = D3DMATERIAL9{};
  std::fill(std::begin(m_FFState.ambient), std::end(m_FFState.ambient), 0.0f);
  std::fill(std::begin(m_FFState.ambientClamped), std::end(m_FFState.ambientClamped), 0.0f);
  m_FFState.lightCount = 0;
  m_FFState.projectiveMask = 0;
  // No combination of scale flags is expected to equal -1, so the next SetNormalizationBackface
  // call sees a change and writes the normalise bit into the fresh key.
  m_FFState.normalization = -1;
  m_Transform.worldMatrix.SetIdentity();
  m_Transform.viewMatrix.SetIdentity();
  m_Transform.projectionMatrix.SetIdentity();
  m_Transform.worldViewMatrix.SetIdentity();
  m_DeviceProjection.SetIdentity();
  m_Transform.dirtyFlags = TransformState::kWorldDirty | TransformState::kViewDirty | TransformState::kProjectionDirty;
  m_FFCache = FixedFunctionCacheD3D9();
  // Stays set when the caller asks for no device work or there is no device, which records that
  // the Direct3D half of the reset is still owed. It is cleared below just before that half runs.
  m_FFState.pendingReset = true;
  if (!withDevice || GetD3DDevice() == nullptr)
    return;
  m_FFState.pendingReset = false;
  ResetFixedPipelineD3D9(GetD3DDevice(), FixedFunctionTransforms());
}

// The setters for lighting, material and lights in this file only record state; this call hands
// the key, the state and the cache on together. It also passes on whether a vertex shader is
// bound.
void GfxDeviceD3D9::ApplyFixedFunctionState(bool immediate)
{
  ApplyFixedFunctionStateD3D9(GetD3DDevice(), FixedFunctionTransforms(), m_FFKey, m_FFState, m_FFCache,
                              m_State.vertexShader != nullptr, immediate);
}

// The early return is essential, because the flip is a negation in place: applying it twice for
// the same flag would undo it. The flag is stored before UpdateCullMode since mirroring y reverses
// the winding of triangles on screen.
void GfxDeviceD3D9::SetInvertProjectionMatrix(bool invert)
{
  if (invert == m_State.invertProjection)
    return;
  m_State.invertProjection = invert;
  UpdateCullMode();
  // Flip the y scale and offset in place: the rest of the projection stays.
  m_DeviceProjection.Get(1, 1) = -m_DeviceProjection.Get(1, 1);
  m_DeviceProjection.Get(1, 3) = -m_DeviceProjection.Get(1, 3);
  m_Transform.dirtyFlags |= TransformState::kProjectionDirty;
  SendProjectionD3D9(GetD3DDevice(), m_DeviceProjection);
}

void GfxDeviceD3D9::SetWorldMatrix(const float matrix[16])
{
  m_Transform.SetWorldMatrix(matrix);
}

void GfxDeviceD3D9::SetViewMatrix(const float matrix[16])
{
  m_Transform.SetViewMatrix(matrix);
}

// Keeps two projections: the engine's matrix as given, and a device copy converted in place. The
// conversion reads the current invertProjection flag, so a later SetInvertProjectionMatrix call
// can start from a matrix that matches it. The unnamed bool is ignored.
void GfxDeviceD3D9::SetProjectionMatrix(const float matrix[16], bool)
{
  m_Transform.projectionMatrix = Matrix4x4f(matrix);
  m_DeviceProjection = m_Transform.projectionMatrix;
  CalculateDeviceProjectionMatrix(m_DeviceProjection.GetPtr(), m_UsesOpenGLTextureCoords, m_State.invertProjection);
  SendProjectionD3D9(GetD3DDevice(), m_DeviceProjection);
  m_Transform.dirtyFlags |= TransformState::kProjectionDirty;
}

// Multiplies view by world afresh into a local, so the result is current even if the stored
// worldViewMatrix is not. Neither that matrix nor the dirty flags change.
void GfxDeviceD3D9::GetWorldViewMatrix(float outMatrix[16]) const
{
  Matrix4x4f product;
  MultiplyMatrices4x4(m_Transform.viewMatrix, m_Transform.worldMatrix, product);
  CopyMatrix(product.GetPtr(), outMatrix);
}

// The two settings are compared separately: an unchanged normalization must not keep a changed
// backface flag from reaching UpdateCullMode.
void GfxDeviceD3D9::SetNormalizationBackface(int32_t normalization, bool backface)
{
  if (normalization != m_FFState.normalization)
  {
    m_FFState.normalization = normalization;
    // Normals need renormalising only after a non-uniform scale; a uniform
    // one (mode 2) is undone by the inverse scale.
    m_FFKey.SetNormalize((normalization & kNonUniformScaleTransform) != 0);
  }
  if (backface == m_State.backfaceFlip)
    return;
  m_State.backfaceFlip = backface;
  UpdateCullMode();
}

void GfxDeviceD3D9::SetFFLighting(bool on, bool separateSpecular, int32_t colorMaterial)
{
  m_FFKey.SetLighting(on);
  m_FFKey.SetSeparateSpecular(separateSpecular);
  // Clamping before the cast keeps a negative value from becoming a huge unsigned one: -1 gives 0,
  // and 9 gives 7.
  m_FFKey.SetColorMaterial(uint32_t(std::clamp(colorMaterial, 0, 7)));
}

void GfxDeviceD3D9::SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4],
                                const float emissive[4], float shininess)
{
  D3DMATERIAL9& material = m_FFState.material;
  material.Ambient = {ambient[0], ambient[1], ambient[2], ambient[3]};
  material.Diffuse = {diffuse[0], diffuse[1], diffuse[2], diffuse[3]};
  material.Specular = {specular[0], specular[1], specular[2], specular[3]};
  material.Emissive = {emissive[0], emissive[1], emissive[2], emissive[3]};
  // Maps a 0 to 1 shininess to a specular power of 0 to 128: 0.5 gives 64, and 2.0 is clamped and
  // gives 128.
  material.Power = std::clamp(shininess, 0.0f, 1.0f) * 128.0f;
}

// Stores a light in view space, using the view matrix in force at the time of the call, so the
// view must be set first; a later view change does not update stored lights. An index out of range
// is ignored. The number of active lights is not changed here but in DisableLights.
void GfxDeviceD3D9::SetLight(int32_t light, const GfxVertexLight& data)
{
  if (light < 0 || light >= kFixedFunctionLightCount)
    return;
  FixedFunctionLightD3D9& slot = m_FFState.lights[light];
  CopyVector(data.color, slot.color);
  slot.range = data.range;
  slot.quadAtten = data.quadAtten;
  slot.spotAngle = data.spotAngle;
  slot.type = data.type;
  const Matrix4x4f& view = m_Transform.viewMatrix;
  float builtinPosition[4];
  // For type 1 the position field holds a direction, so it is rotated without translation. The
  // shader parameter gets the opposite vector with w = 0, pointing towards the light: a view-space
  // direction of (0, -1, 0) becomes (0, 1, 0, 0).
  if (data.type == 1)
  {
    const Vector3f direction = view.MultiplyVector3(Vector3f(data.position.x, data.position.y, data.position.z));
    SetXYZW(slot.position, Vector3f(0, 0, 0), 0.0f);
    SetXYZW(slot.direction, direction, 0.0f);
    SetXYZW(builtinPosition, Vector3f(-direction.x, -direction.y, -direction.z), 0.0f);
  }
  else
  {
    // Other lights have a real position, so the view's translation applies and w is 1. The spot
    // direction is still transformed as a vector.
    const Vector3f position = view.MultiplyPoint3(Vector3f(data.position.x, data.position.y, data.position.z));
    SetXYZW(slot.position, position, 1.0f);
    SetXYZW(slot.direction,
            view.MultiplyVector3(Vector3f(data.spotDirection.x, data.spotDirection.y, data.spotDirection.z)), 0.0f);
    SetXYZW(builtinPosition, position, 1.0f);
  }
  // Only lights 0 to 3 have built-in shader vectors. Without this return a higher index would
  // write past them into other parameters.
  if (light >= 4)
    return;
  m_BuiltinParamValues.SetVectorParam(kShaderVecLight0Color + light, data.color);
  m_BuiltinParamValues.SetVectorParam(kShaderVecLight0Position + light,
                                      Vector4f(builtinPosition[0], builtinPosition[1], builtinPosition[2],
                                               builtinPosition[3]));
  m_BuiltinParamValues.SetVectorParam(kShaderVecLight0Atten + light, Vector4f(1.0f, 0.0f, data.quadAtten, 0.0f));
}

// Sets the active light count as well as switching lights off. A startLight of 2 keeps lights 0
// and 1 and blacks out the shader colours of 2 and 3; positions and attenuations keep their old
// values, as a black light adds nothing.
void GfxDeviceD3D9::DisableLights(int32_t startLight)
{
  m_FFState.lightCount = std::clamp(startLight, 0, kFixedFunctionLightCount);
  for (int32_t light = m_FFState.lightCount; light < 4; ++light)
    m_BuiltinParamValues.SetVectorParam(kShaderVecLight0Color + light, Vector4f(0, 0, 0, 0));
}

void GfxDeviceD3D9::SetAmbient(const float ambient[4])
{
  if (std::memcmp(ambient, m_FFState.ambient, sizeof(m_FFState.ambient)) == 0)
    return;
  for (int32_t i = 0; i < 4; ++i)
  {
    // Both forms are kept: a component of 1.5 stays 1.5 here and in the shader parameter, while
    // the clamped copy holds 1.0.
    m_FFState.ambient[i] = ambient[i];
    m_FFState.ambientClamped[i] = std::clamp(ambient[i], 0.0f, 1.0f);
  }
  m_BuiltinParamValues.SetVectorParam(kShaderVecLightModelAmbient,
                                      Vector4f(ambient[0], ambient[1], ambient[2], ambient[3]));
}

void GfxDeviceD3D9::EnableFog(const GfxFogParams& fog)
{
  if (fog.mode <= kFogDisabled || fog.mode > kFogExp2)
  {
    DisableFog();
    return;
  }
  IDirect3DDevice9* device = GetD3DDevice();
  // DisableFog sets the cached mode to kFogDisabled, so enabling again always passes this test and
  // turns D3DRS_FOGENABLE back on. While the mode stays the same, neither state is sent again.
  if (fog.mode != m_FogParams.mode)
  {
    if (device != nullptr)
    {
      // Table (per-pixel) fog.
      device->SetRenderState(D3DRS_FOGTABLEMODE, FogModeToD3D(fog.mode));
      device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    }
    m_FogParams.mode = fog.mode;
  }
  SetFogValue(device, D3DRS_FOGSTART, fog.start, m_FogParams.start);
  SetFogValue(device, D3DRS_FOGEND, fog.end, m_FogParams.end);
  SetFogValue(device, D3DRS_FOGDENSITY, fog.density, m_FogParams.density);
  if (std::memcmp(fog.color, m_FogParams.color, sizeof(fog.color)) != 0)
  {
    std::memcpy(m_FogParams.color, fog.color, sizeof(fog.color));
    if (device != nullptr)
      device->SetRenderState(D3DRS_FOGCOLOR, ColorToD3D(fog.color));
  }
}

// Only the enable state and the mode change. The cached start, end, density and colour still match
// what was last set, so enabling fog again with the same values resends none of them.
void GfxDeviceD3D9::DisableFog()
{
  if (m_FogParams.mode == kFogDisabled)
    return;
  if (IDirect3DDevice9* device = GetD3DDevice())
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  m_FogParams.mode = kFogDisabled;
}

// Stores the unit's matrix, adjusted to Direct3D's conventions, and condenses it into the key as a
// transform kind and a coordinate source. An invalid unit is ignored, and an unknown texGen counts
// as none.
void GfxDeviceD3D9::SetTextureTransform(int32_t unit, TextureDimension dim, TexGenMode texGen, bool identity,
                                        const float matrix[16])
{
  if (unit < 0 || unit >= kFixedFunctionUnitCount)
    return;
  if (texGen < kTexGenNone || texGen >= kTexGenModeCount)
    texGen = kTexGenNone;
  const GraphicsCaps& caps = GetGraphicsCaps();
  const bool mixed = IsD3DMixedVertexProcessing();
  m_State.needsSoftwareVertexProcessing &= ~2;
  // A null matrix counts as identity, so the pointer is never read in that case.
  identity = identity || matrix == nullptr;
  Matrix4x4f& stored = m_TextureMatrices[unit];
  if (identity)
    stored.SetIdentity();
  else
    stored = Matrix4x4f(matrix);

  // The fixed pipeline's camera space has z flipped against the engine's.
  if (!caps.d3d.fixedFunctionViaVertexShaders && IsEyeSpaceTexGen(texGen))
  {
    for (int32_t column = 0; column < 4; ++column)
      stored.Get(2, column) = -stored.Get(2, column);
    // After the sign change even an identity input holds -1 at (2, 2), so it may no longer take
    // kind 0.
    identity = false;
  }

  uint32_t kind = 0;
  bool projective = false;
  if (identity)
    kind = 0;
  else if (dim == kTexDimCUBE || dim == kTexDim3D)
    kind = 2;
  else
  {
    // A matrix is projective when its bottom row is anything but exactly (0, 0, 0, 1). Plain
    // scales, rotations and offsets are not.
    projective = stored.Get(3, 0) != 0.0f || stored.Get(3, 1) != 0.0f || stored.Get(3, 2) != 0.0f ||
                 stored.Get(3, 3) != 1.0f;
    // Sphere mapping is not in this list, so a non-identity, non-projective sphere-map matrix on a
    // 2D texture takes the two-component path and gets kind 1.
    const bool generated = (texGen == kTexGenObject || IsEyeSpaceTexGen(texGen)) &&
                           (caps.hasProjectedTextures || caps.hasCubemaps);
    if (mixed && projective && generated && caps.driverBugs[kD3D9BugProjectedTexGenNeedsSoftwareVP])
      m_State.needsSoftwareVertexProcessing |= 2;
    if (projective)
      kind = caps.hasProjectedTextures && !caps.d3d.atiFewStagesWorkaround ? 3 : 2;
    else if (!generated)
    {
      // Direct3D takes the translation of two-component coordinates from
      // its third row, which is the engine's third column.
      kind = 1;
      // The fixed pipeline extends (u, v) to (u, v, 1), so the offset has to sit in the column
      // multiplied by that 1. An offset of (0.25, 0.5) is copied from column 3 to column 2 and is
      // then added to u and v.
      for (int32_t row = 0; row < 4; ++row)
        stored.Get(row, 2) = stored.Get(row, 3);
    }
    else
      kind = 2;
  }
  m_FFKey.SetTexTransformKind(unit, kind);
  // The mask is kept apart from the kind, since a projective matrix falls back to kind 2 where
  // projected textures cannot be used, and kind 2 also serves matrices that are not projective.
  if (projective)
    m_FFState.projectiveMask |= 1 << unit;
  else
    m_FFState.projectiveMask &= ~(1 << unit);
  // UV0 is provisional for a unit without generation: UpdateFixedFunctionKeyFromVertexChannels may
  // change it to UV1 once the vertex channels are known.
  m_FFKey.SetTexSource(unit, texGen == kTexGenNone ? kTexSourceUV0 : uint32_t(texGen) + 1);

  // Sphere-map generation that the hardware lacks needs software vertex processing, but only for
  // the fixed pipeline; a bound vertex shader replaces that stage.
  if (texGen == kTexGenSphereMap && m_State.vertexShader == nullptr && mixed &&
      (GetD3D9CapsRecord().VertexProcessingCaps & D3DVTXPCAPS_TEXGEN_SPHEREMAP) == 0)
    m_State.needsSoftwareVertexProcessing |= 2;
}

// Completes the key from the vertex data of a draw. With a vertex shader bound the fixed vertex
// stage is not used, so the key is left alone.
void GfxDeviceD3D9::UpdateFixedFunctionKeyFromVertexChannels(const ChannelAssigns& channels,
                                                             uint32_t bufferChannelMask)
{
  if (m_State.vertexShader != nullptr)
    return;
  const int32_t limit = std::min(GetGraphicsCaps().maxTexCoords, kFixedFunctionUnitCount);
  for (int32_t unit = 0; unit < limit; ++unit)
  {
    // Sources above UV1 are generated ones chosen by SetTextureTransform, and vertex channels must
    // not overwrite them.
    if (m_FFKey.GetTexSource(unit) > kTexSourceUV1)
      continue;
    // A unit fed by any channel other than the two texture coordinate sets keeps the source it
    // had.
    const int32_t channel = channels.GetSourceForTarget(kTexCoordComponent0 + unit);
    if (channel == kShaderChannelTexCoord0)
      m_FFKey.SetTexSource(unit, kTexSourceUV0);
    else if (channel == kShaderChannelTexCoord1)
      m_FFKey.SetTexSource(unit, kTexSourceUV1);
  }
  m_FFKey.SetVertexColor((bufferChannelMask & (1u << kShaderChannelColor)) != 0);
}

void GfxDeviceD3D9::UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int32_t dataSize,
                                    int32_t width, int32_t height, int32_t format, int32_t mipCount, uint32_t,
                                    int32_t skipMipLevels, int32_t usageMode, int32_t colorSpace)
{
  m_Textures.Upload2D(GetD3DDevice(), texture, dim, data, dataSize, width, height, format, mipCount, skipMipLevels,
                      usageMode, colorSpace, GetFrameStats());
  // A re-created texture must be bound again.
  ResetUnitsHolding(texture);
}

// Changes a region of one mip level and, unlike the full uploads, leaves the texture units as they
// are.
void GfxDeviceD3D9::UploadTextureSubData2D(TextureID texture, const uint8_t* data, int32_t dataSize, int32_t mipLevel,
                                           int32_t x, int32_t y, int32_t width, int32_t height, int32_t format,
                                           int32_t)
{
  m_Textures.UploadSubData2D(GetD3DDevice(), texture, data, dataSize, mipLevel, x, y, width, height, format);
}

void GfxDeviceD3D9::UploadTextureCube(TextureID texture, const uint8_t* data, int32_t dataSize, int32_t faceDataSize,
                                      int32_t size, int32_t format, int32_t mipCount, uint32_t, int32_t colorSpace)
{
  m_Textures.UploadCube(GetD3DDevice(), texture, data, dataSize, faceDataSize, size, format, mipCount, colorSpace);
  // The reset follows the upload, as in UploadTexture2D, so that units holding this ID do not go
  // on using the previous texture object.
  ResetUnitsHolding(texture);
}

void GfxDeviceD3D9::UploadTexture3D(TextureID texture, const uint8_t* data, int32_t dataSize, int32_t width,
                                    int32_t height, int32_t depth, int32_t format, int32_t mipCount, uint32_t)
{
  m_Textures.Upload3D(GetD3DDevice(), texture, data, dataSize, width, height, depth, format, mipCount);
  ResetUnitsHolding(texture);
}
