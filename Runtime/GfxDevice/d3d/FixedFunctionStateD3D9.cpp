/*
 * Turns the engine's condensed vertex state into Direct3D 9 fixed-pipeline calls: transforms,
 * lights, material, render states and texture stage states. ApplyFixedFunctionStateD3D9 first
 * performs a pending reset, which also replaces the cache, then compares the new key with the
 * cached one and stores it at the end, so later draws send only the differences. The helpers above
 * it translate single values or matrices into Direct3D's terms. View-space z is flipped by the
 * view matrix and flipped back by the projection, so ResetFixedPipelineD3D9 and SendProjectionD3D9
 * must agree on that sign.
 */
#include "Runtime/GfxDevice/d3d/FixedFunctionStateD3D9.h"

#include <cmath>
#include <cstring>
#include "Runtime/GfxDevice/d3d/D3D9Utils.h"

namespace
{
D3DMATRIX ToD3DMatrix(const Matrix4x4f& matrix)
{
  // The engine's column-major, column-vector floats are Direct3D's row-major,
  // row-vector matrix as they stand.
  D3DMATRIX result;
  std::memcpy(&result.m[0][0], matrix.GetPtr(), sizeof(result.m));
  return result;
}

void SetTransform(IDirect3DDevice9* device, D3DTRANSFORMSTATETYPE type, const Matrix4x4f& matrix)
{
  const D3DMATRIX d3d = ToD3DMatrix(matrix);
  device->SetTransform(type, &d3d);
}

DWORD LightType(int32_t type)
{
  switch (type)
  {
    case 0:
      return D3DLIGHT_SPOT;
    case 2:
      return D3DLIGHT_POINT;
    default:
      return D3DLIGHT_DIRECTIONAL;
  }
}

// The D3DTSS_TCI flags sit in the high word of the stage state and the low word picks a vertex
// coordinate set, so one return value can carry either. A source outside the enum, such as 7 in
// the key's three bits, falls back to the set numbered like the unit.
DWORD TexCoordIndex(uint32_t source, int32_t unit)
{
  switch (source)
  {
    case kTexSourceUV0:
      return 0;
    case kTexSourceUV1:
      return 1;
    case kTexSourceSphereMap:
      return D3DTSS_TCI_SPHEREMAP;
    case kTexSourceObject:
    case kTexSourceEye:
      return D3DTSS_TCI_CAMERASPACEPOSITION;
    case kTexSourceCubeReflect:
      return D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR;
    case kTexSourceCubeNormal:
      return D3DTSS_TCI_CAMERASPACENORMAL;
    default:
      return DWORD(unit);
  }
}

const DWORD kTransformFlags[4] = {D3DTTFF_DISABLE, D3DTTFF_COUNT2, D3DTTFF_COUNT3, D3DTTFF_COUNT4};

D3DLIGHT9 ToD3DLight(const FixedFunctionLightD3D9& light)
{
  constexpr float kDegreesToRadians = 3.14159265358979323846f / 180.0f;
  D3DLIGHT9 d3d{};
  d3d.Type = D3DLIGHTTYPE(LightType(light.type));
  d3d.Diffuse = d3d.Specular = {light.color[0], light.color[1], light.color[2], light.color[3]};
  d3d.Ambient = {0, 0, 0, 0};
  d3d.Position = {light.position[0], light.position[1], light.position[2]};
  d3d.Direction = {light.direction[0], light.direction[1], light.direction[2]};
  d3d.Range = light.range;
  d3d.Falloff = 1.0f;
  d3d.Attenuation0 = 1.0f;
  d3d.Attenuation1 = 0.0f;
  d3d.Attenuation2 = light.quadAtten;
  // Direct3D takes whole cone angles in radians, the inner in Theta and the outer in Phi. A
  // spotAngle of 60 gives Theta 0.524 and Phi 1.047, an inner cone half as wide as the outer.
  d3d.Theta = light.spotAngle * 0.5f * kDegreesToRadians;
  d3d.Phi = light.spotAngle * kDegreesToRadians;
  return d3d;
}

void SetColorMaterial(IDirect3DDevice9* device, uint32_t mode)
{
  if (mode == 0)
  {
    // With vertex colours off, Direct3D takes all material colours from the material, so the four
    // source states can keep their old values.
    device->SetRenderState(D3DRS_COLORVERTEX, FALSE);
    return;
  }
  // Mode 1: the vertex colour is the emission; mode 2: ambient and diffuse.
  const DWORD fromColor = mode == 2 ? D3DMCS_COLOR1 : D3DMCS_MATERIAL;
  device->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, fromColor);
  device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, fromColor);
  device->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
  device->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, mode == 1 ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);
  device->SetRenderState(D3DRS_COLORVERTEX, TRUE);
}

// Direct3D generates camera-space positions in its own (z-flipped) camera
// space; object-space coordinates come back through the inverse model-view.
Matrix4x4f ObjectSpaceTextureMatrix(const Matrix4x4f& texture, const Matrix4x4f& modelView)
{
  Matrix4x4f inverse;
  InvertMatrix4x4Full(modelView, inverse);
  // A generated position is F * modelView * p, where F is the z flip. Getting p back needs inverse
  // * F, and multiplying by F on the right negates column 2 of the inverse.
  for (int32_t row = 0; row < 4; ++row)
    inverse.Get(row, 2) = -inverse.Get(row, 2);
  Matrix4x4f result;
  MultiplyMatrices4x4(texture, inverse, result);
  return result;
}

void SetRenderBit(IDirect3DDevice9* device, D3DRENDERSTATETYPE state, bool wanted, bool cached)
{
  if (wanted != cached)
    device->SetRenderState(state, wanted ? TRUE : FALSE);
}
}

void SendProjectionD3D9(IDirect3DDevice9* device, const Matrix4x4f& deviceProjection)
{
  if (device == nullptr)
    return;
  // Negating column 2 cancels the -1 that the view matrix puts on z: a view-space z of -5 arrives
  // here as 5, and 5 times the negated column equals -5 times the original.
  Matrix4x4f projection = deviceProjection;
  for (int32_t row = 0; row < 4; ++row)
    projection.Get(row, 2) = -projection.Get(row, 2);
  SetTransform(device, D3DTS_PROJECTION, projection);
}

void ResetFixedPipelineD3D9(IDirect3DDevice9* device, const FixedFunctionTransformsD3D9& transforms)
{
  if (device == nullptr)
    return;
  SetTransform(device, D3DTS_WORLD, *transforms.modelView);
  Matrix4x4f view;
  view.SetIdentity();
  view.Get(2, 2) = -1.0f;
  SetTransform(device, D3DTS_VIEW, view);
  SendProjectionD3D9(device, *transforms.deviceProjection);
  device->SetRenderState(D3DRS_COLORVERTEX, FALSE);
  for (DWORD light = 0; light < DWORD(kFixedFunctionLightCount); ++light)
    device->LightEnable(light, FALSE);
  device->SetRenderState(D3DRS_AMBIENT, 0);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  for (DWORD stage = 0; stage < DWORD(kFixedFunctionUnitCount); ++stage)
  {
    device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
    device->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  }
}

void ApplyFixedFunctionStateD3D9(IDirect3DDevice9* device, const FixedFunctionTransformsD3D9& transforms,
                                 const FixedFunctionStateKey& key, FixedFunctionStateD3D9& state,
                                 FixedFunctionCacheD3D9& cache, bool vertexProgramBound, bool immediate)
{
  if (device == nullptr)
    return;
  // This has to run before the comparisons below, because it replaces the cache they read. The
  // fresh cache holds an ambient of -1, so even a black ambient colour is sent again.
  if (state.pendingReset)
  {
    state.pendingReset = false;
    ResetFixedPipelineD3D9(device, transforms);
    cache = FixedFunctionCacheD3D9();
  }
  if (!vertexProgramBound)
    SetTransform(device, D3DTS_WORLD, *transforms.modelView);

  const uint32_t colorMaterial = key.GetColorMaterial();
  if (colorMaterial > 2)
    return;  // a mode the fixed pipeline does not know
  if (colorMaterial != cache.key.GetColorMaterial())
    SetColorMaterial(device, colorMaterial);

  if (!vertexProgramBound && key.IsLightingOn())
    device->SetMaterial(&state.material);

  for (int32_t light = 0; light < kFixedFunctionLightCount; ++light)
  {
    // Lights fill the slots from 0 without gaps, so the old and new counts are enough to tell what
    // to switch: going from 3 lights to 1 sends light 0 again and disables 1 and 2.
    const bool wanted = light < state.lightCount;
    const bool enabled = light < cache.lightCount;
    if (wanted)
    {
      const D3DLIGHT9 d3d = ToD3DLight(state.lights[light]);
      device->SetLight(DWORD(light), &d3d);
      if (!enabled)
        device->LightEnable(DWORD(light), TRUE);
    }
    else if (enabled)
      device->LightEnable(DWORD(light), FALSE);
  }
  cache.lightCount = state.lightCount;

  if (std::memcmp(state.ambientClamped, cache.ambient, sizeof(cache.ambient)) != 0)
  {
    device->SetRenderState(D3DRS_AMBIENT, ColorToD3D(state.ambientClamped));
    std::memcpy(cache.ambient, state.ambientClamped, sizeof(cache.ambient));
  }

  SetRenderBit(device, D3DRS_LIGHTING, key.IsLightingOn(), cache.key.IsLightingOn());
  SetRenderBit(device, D3DRS_SPECULARENABLE, key.IsSeparateSpecularOn(), cache.key.IsSeparateSpecularOn());
  SetRenderBit(device, D3DRS_NORMALIZENORMALS, key.IsNormalizeOn(), cache.key.IsNormalizeOn());

  // The key's four bits can count to 15, but it has source and transform fields for eight units
  // only, as many as there are texture matrices.
  const int32_t units = std::min<int32_t>(int32_t(key.GetTexUnitCount()), kFixedFunctionUnitCount);
  for (int32_t unit = 0; unit < units; ++unit)
  {
    const uint32_t source = key.GetTexSource(unit);
    DWORD index = DWORD(unit);
    DWORD flags = D3DTTFF_DISABLE;
    if (!vertexProgramBound)
    {
      // In an immediate draw both UV sources read the set numbered like the unit, so unit 3 with
      // UV0 reads set 3 and not set 0. Generated sources still go through TexCoordIndex.
      index = immediate && source <= kTexSourceUV1 ? DWORD(unit) : TexCoordIndex(source, unit);
      flags = kTransformFlags[key.GetTexTransformKind(unit)];
      if ((state.projectiveMask & (1 << unit)) != 0)
        flags |= D3DTTFF_PROJECTED;
    }
    device->SetTextureStageState(DWORD(unit), D3DTSS_TEXCOORDINDEX, index);
    device->SetTextureStageState(DWORD(unit), D3DTSS_TEXTURETRANSFORMFLAGS, flags);
    if (vertexProgramBound)
      continue;
    const Matrix4x4f& matrix = transforms.textureMatrices[unit];
    if (source == kTexSourceObject)
      SetTransform(device, D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + unit),
                   ObjectSpaceTextureMatrix(matrix, *transforms.modelView));
    else
      SetTransform(device, D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + unit), matrix);
  }
  // Stages past the last used one need clearing only when the count changes: from 4 units to 2,
  // stages 2 to 7 go back to their own set without a transform.
  if (key.GetTexUnitCount() != cache.key.GetTexUnitCount())
    for (int32_t unit = units; unit < kFixedFunctionUnitCount; ++unit)
    {
      device->SetTextureStageState(DWORD(unit), D3DTSS_TEXCOORDINDEX, DWORD(unit));
      device->SetTextureStageState(DWORD(unit), D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }

  if (!vertexProgramBound)
    device->SetVertexShader(nullptr);
  // Forgetting the generated shader makes SetupFixedFunctionShader bind it again when drawing
  // returns to that path.
  cache.shader = nullptr;
  cache.key = key;
}
