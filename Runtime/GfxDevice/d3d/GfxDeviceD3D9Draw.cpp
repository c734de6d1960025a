// The Direct3D 9 device's programs and the preparation of every draw:
// binding vertex and pixel shaders, the built-in matrices, software vertex
// processing, material property blocks and the upload of queued constants.
#include <algorithm>
#include <cmath>
#include <cstring>
#include "Runtime/GfxDevice/GpuProgramValues.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "External/glazekit/Library/TexEnv.h"
#include "Runtime/GfxDevice/d3d/CombinerD3D.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/D3D9Utils.h"
#include "Runtime/GfxDevice/d3d/FixedFunctionShaderD3D9.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9Internal.h"
#include "Runtime/GfxDevice/d3d/GpuProgramsD3D9.h"
#include "Runtime/Math/FloatConversion.h"

namespace
{
// Which fixed-function path the last draw took: shared by every device of the
// process, as the fixed-function shader cache is.
bool gFixedFunctionViaShaders = false;

// Built-in matrix slots, in the order of the built-in table.
enum BuiltinMatrixSlot : int32_t
{
  kSlotMVP = 0,
  kSlotModelView = 1,
  kSlotObject2World = 2,
  kSlotProjection = 3,
  kSlotWorld2Object = 4,
  kSlotTransposeModelView = 5,
  kSlotInvTransModelView = 6,
  // The eight texture matrices follow one another from here, so unit n is slot 7 + n and unit 7 is
  // slot 14.
  kSlotTexture0 = 7
};

bool UsesSlot(const BuiltinMatrixParamSlot* slots, int32_t slot)
{
  // A negative register index marks a matrix the program does not read, and a null table means the
  // stage reads none.
  return slots != nullptr && slots[slot].gpuIndex >= 0;
}

// Four registers: the matrix's rows when transposed (Direct3D reads rows),
// its columns as stored otherwise. Per register, each is compared with what
// the cache holds, so an unchanged matrix is not sent again; as one block it
// is sent every time (a block compare costs more than it usually saves).
void WriteMatrix(ShaderConstantCacheD3D9& cache, int32_t reg, const Matrix4x4f& matrix, bool transpose,
                 bool perRegister = false)
{
  Matrix4x4f transposed;
  // Matrices are stored column by column, so after transposing the first four floats are row 0,
  // and each register then holds one row for a dot product with the vertex.
  if (transpose)
    TransposeMatrix4x4(matrix, transposed);
  const float* values = transpose ? transposed.GetPtr() : matrix.GetPtr();
  if (!perRegister)
  {
    cache.SetConstants(reg, values, 4);
    return;
  }
  for (int32_t row = 0; row < 4; ++row)
    cache.SetConstants(reg + row, values + 4 * row, 1);
}

void ScaleUpper3x3(Matrix4x4f& matrix, float scale)
{
  // The translation column and the bottom row stay as they are; only rotation and scale are
  // affected.
  for (int32_t column = 0; column < 3; ++column)
    for (int32_t row = 0; row < 3; ++row)
      matrix.Get(row, column) *= scale;
}

float WorldScale(const TransformState& transform)
{
  // The length of the first column stands for the scale of all axes only when the scaling is
  // uniform, so both callers test for kUniformScaleTransform first. A world matrix that doubles
  // every axis gives 2.
  const float* world = transform.worldMatrix.GetPtr();
  return std::sqrt(world[0] * world[0] + world[1] * world[1] + world[2] * world[2]);
}

void SetConstant(ShaderConstantCacheD3D9& cache, int32_t reg, float x, float y, float z, float w)
{
  const float value[4] = {x, y, z, w};
  cache.SetConstants(reg, value, 1);
}

void SetConstant(ShaderConstantCacheD3D9& cache, int32_t reg, const D3DCOLORVALUE& color)
{
  SetConstant(cache, reg, color.r, color.g, color.b, color.a);
}
}

bool GfxDeviceD3D9::IsFixedFunctionViaShaders()
{
  return gFixedFunctionViaShaders;
}

bool GfxDeviceD3D9::SetupFixedFunctionShader()
{
  IDirect3DDevice9* device = GetD3DDevice();
  // A bound vertex program needs no emulation. Returning true here keeps BeforeDrawCall on the
  // shader path, so the fixed pipeline is not touched either; false is kept for a shader that
  // could not be made.
  if (m_State.vertexShader != nullptr || device == nullptr)
    return true;
  const FixedFunctionStateD3D9& ff = m_FFState;
  // The clamp bounds both the lights array and the constant registers: eight lights of four
  // registers starting at 60 end at register 91.
  const int32_t lightCount = std::clamp(ff.lightCount, 0, kFixedFunctionLightCount);
  const bool lighting = m_FFKey.IsLightingOn();
  const Matrix4x4f& modelView = m_Transform.worldViewMatrix;
  D3DMATRIX world;
  std::memcpy(&world.m[0][0], modelView.GetPtr(), sizeof(world.m));
  device->SetTransform(D3DTS_WORLD, &world);

  // One bit is set per light type present, so a spot and a point light give 1 | 4 = 5. With
  // lighting off the mask stays 0. It must be in the key before the lookup below, because the key
  // selects the generated shader.
  uint32_t lightTypes = 0;
  for (int32_t light = 0; light < lightCount && lighting; ++light)
    if (ff.lights[light].type >= 0 && ff.lights[light].type <= 2)
      lightTypes |= 1u << ff.lights[light].type;
  m_FFKey.SetLightTypes(lightTypes);

  const FixedFunctionShaderEntryD3D9& entry = FixedFunctionShadersD3D9().Get(m_FFKey, device);
  // The caller falls back to the fixed pipeline on false. The cached key has not been updated at
  // this point, so it still describes the previous draw.
  if (entry.shader == nullptr)
    return false;
  if (entry.shader != m_FFCache.shader)
  {
    device->SetVertexShader(entry.shader);
    m_FFCache.shader = entry.shader;
  }

  ShaderConstantCacheD3D9& constants = m_VertexConstants;
  Matrix4x4f mvp;
  MultiplyMatrices4x4(m_DeviceProjection, modelView, mvp);
  // Registers 0-3 take the rows of the combined matrix and 4-7 the columns of the model-view as
  // stored, so the two blocks are read differently by the shader. Swapping a transpose flag here
  // would need a matching change in the generated code.
  WriteMatrix(constants, 0, mvp, true, true);
  WriteMatrix(constants, 4, modelView, false, true);
  if ((entry.constantMask & 4u) != 0)
  {
    Matrix4x4f inverse;
    InvertMatrix4x4Full(modelView, inverse);
    // For a uniform scale of 2 the inverse holds the rotation times 0.5; multiplying by 2 leaves a
    // pure rotation, so unit normals keep their length without being normalised per vertex.
    if (ff.normalization == kUniformScaleTransform)
      ScaleUpper3x3(inverse, WorldScale(m_Transform));
    WriteMatrix(constants, 8, inverse, true, true);
  }
  SetConstant(constants, 45, 0.0f, 4.0f, 1.0f, 0.5f);

  if (lighting)
  {
    const D3DMATERIAL9& material = ff.material;
    const float* ambient = ff.ambientClamped;
    const uint32_t colorMaterial = m_FFKey.GetColorMaterial();
    // In mode 2 the ambient reflectance comes from the vertex, so the product with the ambient
    // light cannot be worked out here: the light's ambient goes to register 57 and register 44
    // carries the emission alone.
    if (colorMaterial == 2)
    {
      SetConstant(constants, 57, ambient[0], ambient[1], ambient[2], ambient[3]);
      SetConstant(constants, 44, material.Emissive);
    }
    else
    {
      // Here the ambient term is the same for every vertex and is folded into one constant.
      // Ambient 0.2 times material 0.5 plus emission 0.1 gives 0.2; in mode 1 the emission comes
      // from the vertex colour, so the constant holds 0.1.
      const float emission = colorMaterial == 1 ? 0.0f : 1.0f;
      SetConstant(constants, 44, ambient[0] * material.Ambient.r + emission * material.Emissive.r,
                  ambient[1] * material.Ambient.g + emission * material.Emissive.g,
                  ambient[2] * material.Ambient.b + emission * material.Emissive.b,
                  ambient[3] * material.Ambient.a + emission * material.Emissive.a);
    }
    std::copy(std::begin(ff.ambient), std::end(ff.ambient), std::begin(m_FFCache.ambient));
    SetConstant(constants, 46, material.Diffuse);
    device->SetVertexShaderConstantF(46, &material.Diffuse.r, 1);
    if ((entry.constantMask & 0x100u) != 0)
      SetConstant(constants, 47, material.Specular.r, material.Specular.g, material.Specular.b, material.Power);

    // Packed by type (spot, directional, point, then type 3), four registers each.
    int32_t counts[4] = {};
    // Grouping by type lets the shader run one loop per type. Lights given as directional, spot,
    // directional end up as the spot at register 60 and the directionals at 64 and 68, in their
    // original order. A light with a type outside 0 to 3 gets no registers.
    int32_t packed = 0;
    for (int32_t type = 0; type < 4; ++type)
      for (int32_t index = 0; index < lightCount; ++index)
      {
        const FixedFunctionLightD3D9& light = ff.lights[index];
        if (light.type != type)
          continue;
        const int32_t reg = 60 + 4 * packed++;
        ++counts[type];
        SetConstant(constants, reg, light.position[0], light.position[1], light.position[2], 1.0f);
        // The negated direction points from the surface towards the light, ready for a dot product
        // with the normal.
        SetConstant(constants, reg + 1, -light.direction[0], -light.direction[1], -light.direction[2], 0.0f);
        SetConstant(constants, reg + 2, light.color[0], light.color[1], light.color[2], 1.0f);
        float falloff = 0.0f, cosHalf = 0.0f;
        if (type == 0)
        {
          const float angle = light.spotAngle * kPI / 180.0f;
          // The spot factor rises from 0 at the outer cone's edge to 1 at the inner cone, which is
          // half as wide. For 60 degrees, cos 30 is 0.866 and cos 15 is 0.966, so falloff is about
          // 10. An angle of 0 makes both cosines 1, and the test below avoids dividing by zero.
          cosHalf = std::cos(angle * 0.5f);
          const float difference = std::cos(angle * 0.25f) - cosHalf;
          falloff = difference != 0.0f ? 1.0f / difference : 0.0f;
        }
        SetConstant(constants, reg + 3, falloff, cosHalf, light.range * light.range, light.quadAtten);
      }
    // Each group of four is one integer register, whose first component is the repeat count of a
    // shader loop. This bypasses the float constant cache, so it is sent on every lit draw.
    const int32_t loops[16] = {counts[0], 0, 0, 0, counts[1], 0, 0, 0, counts[2], 0, 0, 0, counts[3], 0, 0, 0};
    device->SetVertexShaderConstantI(0, loops, 4);
    // The second and third components are register offsets from 60 to the first directional and
    // the first point light. One spot and two directionals give 4 and 12, so the point lights
    // start at register 72.
    SetConstant(constants, 48, 0.0f, float(4 * counts[0]), float(4 * (counts[0] + counts[1])), 0.0f);
  }

  const int32_t units = std::min<int32_t>(int32_t(m_FFKey.GetTexUnitCount()), kFixedFunctionUnitCount);
  for (int32_t unit = 0; unit < units; ++unit)
  {
    // Four registers per unit starting at 12 bring unit 7 to registers 40-43, just below the
    // lighting constants at 44. A unit without a transform leaves its registers alone.
    if (m_FFKey.GetTexTransformKind(unit) != 0)
      WriteMatrix(constants, 12 + 4 * unit, m_TextureMatrices[unit], false, true);
    device->SetTextureStageState(DWORD(unit), D3DTSS_TEXCOORDINDEX, DWORD(unit));
    device->SetTextureStageState(DWORD(unit), D3DTSS_TEXTURETRANSFORMFLAGS,
                                 (ff.projectiveMask & (1 << unit)) != 0 ? D3DTTFF_PROJECTED : 0);
  }
  // The unused stages are put back only when the count differs from the last draw's. The
  // comparison needs the old key, so the cached key may be replaced only after this loop.
  if (m_FFKey.GetTexUnitCount() != m_FFCache.key.GetTexUnitCount())
    for (int32_t unit = units; unit < kFixedFunctionUnitCount; ++unit)
    {
      device->SetTextureStageState(DWORD(unit), D3DTSS_TEXCOORDINDEX, DWORD(unit));
      device->SetTextureStageState(DWORD(unit), D3DTSS_TEXTURETRANSFORMFLAGS, 0);
    }
  m_FFCache.key = m_FFKey;
  return true;
}

int32_t GfxDeviceD3D9::CurrentFogMode() const
{
  const int32_t mode = m_FogParams.mode;
  // The mode selects shader variants and parameter sets, so a value outside the known range is
  // treated as no fog before it gets that far.
  return mode >= kFogDisabled && mode <= kFogExp2 ? mode : kFogDisabled;
}

void GfxDeviceD3D9::SetMaterialPropertyBlock(const MaterialPropertyBlock& block)
{
  // The values are kept until the next draw, where ApplyPropertyBlock writes them and clears both
  // containers, so a block affects a single draw.
  CopyPropertyBlock(block, m_BlockProperties, m_BlockValues);
}

void GfxDeviceD3D9::SetGpuPrograms(GlazeKit::SubProgram* vertex, GlazeKit::SubProgram* fragment,
                                   const GlazeKit::PropertySheet* props)
{
  // The mode is read once and captured, so both stages resolve their values against parameters of
  // the same fog mode, each made ready before use.
  const int32_t fogMode = CurrentFogMode();
  ResolveAndSetGpuPrograms(*this, vertex, fragment, props, [fogMode](GlazeKit::SubProgram& stage) -> GpuProgramParameters& {
    GpuProgramParameters& params = stage.GetParams(fogMode);
    params.MakeReady();
    return params;
  });
}

void GfxDeviceD3D9::SetGpuProgramsResolved(GlazeKit::SubProgram* vertex, GlazeKit::SubProgram* fragment,
                                           const uint8_t* vertexValues, const uint8_t* fragmentValues)
{
  IDirect3DDevice9* device = GetD3DDevice();
  const int32_t fogMode = CurrentFogMode();
  const bool mixed = IsD3DMixedVertexProcessing();
  DeviceStateD3D9& s = m_State;

  GpuProgram* vertexProgram = vertex != nullptr ? vertex->GetGpuProgram() : nullptr;
  // A null program and one of another kind both come out null here, and both select fixed-function
  // vertex processing below.
  D3D9VertexShader* vertexShader = dynamic_cast<D3D9VertexShader*>(vertexProgram);
  if (vertexShader == nullptr)
  {
    if (s.vertexShader != nullptr)
    {
      if (device != nullptr)
        device->SetVertexShader(nullptr);
      s.vertexShader = nullptr;
    }
    // Bit 0 records that a vertex program asks for software processing. Only the flag changes
    // here; BeforeDrawCall compares it with the device's mode and switches just before drawing.
    if (mixed)
      s.needsSoftwareVertexProcessing &= ~1;
    SetBuiltinMatrixParams(0, m_DefaultBuiltinMatrixParams);
    m_StageParams[0] = nullptr;
  }
  else
  {
    IDirect3DVertexShader9* shader = vertexShader->GetShaderForFog(fogMode);
    if (shader != s.vertexShader)
    {
      if (device != nullptr)
      {
        device->SetVertexShader(shader);
        // The fixed pipeline may have left generated coordinates or texture
        // transforms on the stages; a program reads its coordinates as given.
        if (s.vertexShader == nullptr)
          for (DWORD stage = 0; stage < 8; ++stage)
          {
            device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
            device->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
          }
      }
      s.vertexShader = shader;
      // Fixed-function state is sent again when the program goes away.
      m_FFCache.shader = nullptr;
      // This is the marker a new cache starts with. It makes the ambient comparison in
      // ApplyFixedFunctionStateD3D9 fail, so the colour is sent again.
      for (float& channel : m_FFCache.ambient)
        channel = -1.0f;
    }
    if (mixed)
      s.needsSoftwareVertexProcessing |= 1;
    m_StageParams[0] = &vertex->GetParams(fogMode);
    SetBuiltinMatrixParams(0, m_StageParams[0]->GetBuiltinParams());
  }

  GpuProgram* fragmentProgram = fragment != nullptr ? fragment->GetGpuProgram() : nullptr;
  D3D9PixelShader* pixelShader = dynamic_cast<D3D9PixelShader*>(fragmentProgram);
  if (pixelShader != nullptr)
  {
    IDirect3DPixelShader9* shader = pixelShader->GetShaderForFog(fogMode, fragment->GetParams(fogMode));
    if (shader != s.pixelShader)
    {
      if (device != nullptr)
        device->SetPixelShader(shader);
      s.pixelShader = shader;
      // The program's shader has replaced any combiner shader on the device. Without clearing
      // this, SetTextureCombinersResolved would take its shader as still bound and skip the call.
      s.combinerPixelShader = nullptr;
    }
    m_StageParams[1] = &fragment->GetParams(fogMode);
    SetBuiltinMatrixParams(1, m_StageParams[1]->GetBuiltinParams());
  }
  else
  {
    if (s.pixelShader != nullptr)
    {
      if (device != nullptr)
        device->SetPixelShader(nullptr);
      s.pixelShader = nullptr;
      s.combinerPixelShader = nullptr;
    }
    SetBuiltinMatrixParams(1, m_DefaultBuiltinMatrixParams);
    m_StageParams[1] = nullptr;
  }

  s.activeProgram[0] = vertexShader;
  s.activeProgram[1] = pixelShader;
  // Values go in last, once the stage's parameters and shader are those of the same fog mode. The
  // cast having succeeded also guarantees that the subprogram pointer is not null.
  if (vertexShader != nullptr && vertexValues != nullptr)
    vertex->ApplyPreparedValues(fogMode, vertexValues);
  if (pixelShader != nullptr && fragmentValues != nullptr)
    fragment->ApplyPreparedValues(fogMode, fragmentValues);
}

TextureCombiners* GfxDeviceD3D9::CreateTextureCombiners(int32_t count, const GlazeKit::TextureStage* stages,
                                                         const GlazeKit::PropertySheet* props,
                                                         bool hasVertexColorOrLighting, bool usesAddSpecular)
{
  return reinterpret_cast<TextureCombiners*>(
    CreateTextureCombinersD3D(count, stages, props, hasVertexColorOrLighting, usesAddSpecular));
}

void GfxDeviceD3D9::DeleteTextureCombiners(TextureCombiners*& combiners)
{
  // The handle is an opaque pointer made by CreateTextureCombiners, so it must be cast back for
  // the right destructor to run. The caller's pointer is cleared through the reference.
  delete reinterpret_cast<TextureCombinersD3D*>(combiners);
  combiners = nullptr;
}

void GfxDeviceD3D9::SetTextureCombiners(TextureCombiners* handle, const GlazeKit::PropertySheet* props)
{
  if (handle == nullptr)
    return;
  const TextureCombinersD3D& combiners = *reinterpret_cast<const TextureCombinersD3D*>(handle);
  ResolveAndSetTextureCombiners(*this, handle, combiners.textureCount, combiners.stages.data(), props);
}

void GfxDeviceD3D9::SetTextureCombinersResolved(TextureCombiners* handle, const GlazeKit::TexEnvData* texEnvs,
                                                const Vector4f* colors)
{
  typedef TextureCombinersD3D TC;
  const TC* combiners = reinterpret_cast<const TC*>(handle);
  if (combiners == nullptr || texEnvs == nullptr || colors == nullptr)
    return;
  IDirect3DDevice9* device = GetD3DDevice();
  DeviceStateD3D9& s = m_State;
  const int32_t units = std::min(GetGraphicsCaps().maxTexUnits, kD3D9TextureUnitCount);
  for (int32_t unit = 0; unit < units; ++unit)
  {
    if (unit < combiners->textureCount)
    {
      ApplyTexEnvData(unit, texEnvs[unit]);
      continue;
    }
    // The first unit without a texture lowers the count and later ones no longer pass the test:
    // with 2 textures and a count of 4, unit 2 sets it to 2 and unit 3 changes nothing. The count
    // is only ever lowered here.
    if (unit < kFixedFunctionUnitCount && uint32_t(unit) < m_FFKey.GetTexUnitCount())
      m_FFKey.SetTexUnitCount(uint32_t(unit));
    if (s.texUnits[unit].texture != 0)
    {
      if (device != nullptr)
        device->SetTexture(GetD3D9SamplerOfUnit(unit), nullptr);
      s.texUnits[unit].texture = 0;
    }
  }
  if (device == nullptr)
    return;

  if (combiners->pixelShader == nullptr)
  {
    // The fixed pipeline has a single texture factor shared by all stages, so just one stage's
    // colour can be supplied; a negative index means no stage needs one.
    if (combiners->constantColorStage >= 0)
      device->SetRenderState(D3DRS_TEXTUREFACTOR, ColorToD3D(colors[combiners->constantColorStage].GetPtr()));
    static const D3DTEXTURESTAGESTATETYPE kStates[TC::kStageValueCount] = {
      D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_COLORARG0,
      D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2, D3DTSS_ALPHAARG0};
    for (int32_t stage = 0; stage < combiners->stageCount; ++stage)
      for (int32_t value = 0; value < TC::kStageValueCount; ++value)
        device->SetTextureStageState(DWORD(stage), kStates[value], combiners->stageStates[stage][value]);
    const DWORD* after = combiners->stageStates[combiners->stageCount];
    // The stage after the last one gets just its two operations, from the entry that follows the
    // used ones, so that leftovers of a longer setup are overwritten. When all stages are used
    // there is none to write.
    if (combiners->stageCount < TC::kMaxStages)
    {
      device->SetTextureStageState(DWORD(combiners->stageCount), D3DTSS_COLOROP, after[TC::kColorOp]);
      device->SetTextureStageState(DWORD(combiners->stageCount), D3DTSS_ALPHAOP, after[TC::kAlphaOp]);
    }
    // Direct3D ignores the stage operations while a pixel shader is bound, whether it came from a
    // program or from combiners, so either kind has to be unbound.
    if (s.pixelShader != nullptr || s.combinerPixelShader != nullptr)
      device->SetPixelShader(nullptr);
    s.pixelShader = nullptr;
    s.combinerPixelShader = nullptr;
    return;
  }
  // Stage n's colour goes to pixel constant n. It only reaches the constant cache here and is sent
  // by the commit in BeforeDrawCall.
  for (int32_t stage = 0; stage < combiners->textureCount; ++stage)
    m_PixelConstants.SetConstants(stage, colors[stage].GetPtr(), 1);
  if (combiners->pixelShader != s.combinerPixelShader)
  {
    device->SetPixelShader(combiners->pixelShader);
    s.combinerPixelShader = combiners->pixelShader;
    // A program's pixel shader is no longer bound: binding it again must reach Direct3D.
    s.pixelShader = nullptr;
  }
}

bool GfxDeviceD3D9::IsShaderActive(int32_t type) const
{
  if (type == 1)
    return m_State.vertexShader != nullptr;
  // A shader made for texture combiners does not count, since it is tracked in
  // combinerPixelShader.
  if (type == 2)
    return m_State.pixelShader != nullptr;
  return false;
}

void GfxDeviceD3D9::DestroySubProgram(GlazeKit::SubProgram* subProgram)
{
  GpuProgram* program = subProgram != nullptr ? subProgram->GetGpuProgram() : nullptr;
  // The device must not keep a shader that goes away with its program.
  if (const D3D9VertexShader* vertex = dynamic_cast<const D3D9VertexShader*>(program))
  {
    if (vertex->HoldsShader(m_State.vertexShader))
      m_State.vertexShader = nullptr;
  }
  else if (const D3D9PixelShader* pixel = dynamic_cast<const D3D9PixelShader*>(program))
  {
    if (pixel->HoldsShader(m_State.pixelShader))
      m_State.pixelShader = nullptr;
  }
  for (GpuProgram*& active : m_State.activeProgram)
    if (active != nullptr && active == program)
      active = nullptr;
  // Parameters exist per fog mode and the stage may point at any of them, so each one is compared.
  // A pointer left behind would be read by ApplyPropertyBlock at the next draw.
  for (int32_t i = 0; i < 2; ++i)
    if (program != nullptr && m_StageParams[i] != nullptr && subProgram != nullptr)
      for (int32_t fog = 0; fog < GlazeKit::SubProgram::kFogModeCount; ++fog)
        if (m_StageParams[i] == &subProgram->GetParams(fog))
        {
          m_StageParams[i] = nullptr;
          SetBuiltinMatrixParams(i, m_DefaultBuiltinMatrixParams);
        }
  // The base class comes last because the checks above still read the subprogram and its program.
  NullGfxDevice::DestroySubProgram(subProgram);
}

void GfxDeviceD3D9::WriteBuiltinMatrices()
{
  const BuiltinMatrixParamSlot* vs = GetBuiltinMatrixParams(0);
  const BuiltinMatrixParamSlot* ps = GetBuiltinMatrixParams(1);
  // Products and inverses are worked out only if at least one stage reads them, and then once for
  // both, although each stage can keep the matrix in a different register.
  auto uses = [&](int32_t slot) { return UsesSlot(vs, slot) || UsesSlot(ps, slot); };
  auto write = [&](int32_t slot, const Matrix4x4f& matrix, bool transpose) {
    if (UsesSlot(vs, slot))
      WriteMatrix(m_VertexConstants, vs[slot].gpuIndex, matrix, transpose);
    if (UsesSlot(ps, slot))
      WriteMatrix(m_PixelConstants, ps[slot].gpuIndex, matrix, transpose);
  };
  const Matrix4x4f& modelView = m_Transform.worldViewMatrix;
  if (uses(kSlotMVP))
  {
    Matrix4x4f mvp;
    MultiplyMatrices4x4(m_DeviceProjection, modelView, mvp);
    write(kSlotMVP, mvp, true);
  }
  if (uses(kSlotModelView))
    write(kSlotModelView, modelView, true);
  if (uses(kSlotProjection))
    write(kSlotProjection, m_DeviceProjection, true);
  // Sending the stored columns unchanged already gives the rows of the transpose, so no
  // transposing is needed. The inverse transpose below uses the same shortcut with the inverse.
  if (uses(kSlotTransposeModelView))
    write(kSlotTransposeModelView, modelView, false);
  const bool uniformScale = m_FFState.normalization == kUniformScaleTransform;
  if (uses(kSlotInvTransModelView))
  {
    Matrix4x4f inverse;
    InvertMatrix4x4Full(modelView, inverse);
    if (uniformScale)
      ScaleUpper3x3(inverse, WorldScale(m_Transform));
    write(kSlotInvTransModelView, inverse, false);
  }
  if (uses(kSlotObject2World))
    write(kSlotObject2World, m_Transform.worldMatrix, true);
  if (uses(kSlotWorld2Object))
  {
    Matrix4x4f world = m_Transform.worldMatrix;
    const Vector4f* scale = m_BuiltinParamValues.GetVectorParam(kShaderVecScale);
    // The factor is applied before inverting, so it appears as its reciprocal in the result: a w
    // of 0.5 doubles the upper 3x3 of the inverse. The matrix is a copy, so the device's world
    // matrix keeps its scale.
    if (uniformScale && scale != nullptr)
      ScaleUpper3x3(world, scale->w);
    Matrix4x4f inverse;
    InvertMatrix4x4Full(world, inverse);
    write(kSlotWorld2Object, inverse, true);
  }
  // Texture matrices go to the vertex stage alone; a pixel program's slots for them are not looked
  // at.
  for (int32_t unit = 0; unit < 8; ++unit)
    if (UsesSlot(vs, kSlotTexture0 + unit))
      WriteMatrix(m_VertexConstants, vs[kSlotTexture0 + unit].gpuIndex, m_TextureMatrices[unit], true);
}

void GfxDeviceD3D9::ApplyPropertyBlock()
{
  ShaderConstantCacheD3D9* const caches[2] = {&m_VertexConstants, &m_PixelConstants};
  for (const MaterialPropertyBlock::Property& property : m_BlockProperties)
  {
    const size_t count = size_t(property.rows) * property.cols;
    // A property whose values do not lie wholly inside the block is skipped and the others still
    // apply. An offset of 12 with a 4x4 matrix needs at least 28 values.
    if (property.offset < 0 || count == 0 || size_t(property.offset) + count > m_BlockValues.size())
      continue;
    const float* data = m_BlockValues.data() + property.offset;
    const FastPropertyName name(property.nameIndex);
    for (int32_t i = 0; i < 2; ++i)
    {
      GpuProgramParameters* params = m_StageParams[i];
      // A stage without a program has no named parameters to receive a value.
      if (params == nullptr)
        continue;
      if (property.rows == 1)
      {
        const GpuProgramParameters::ValueParameter* param = params->FindVectorParam(name);
        if (param == nullptr)
          continue;
        // A single float of 0.5 is sent as (0.5, 0, 0, 0), because a register always takes four
        // components; reading four floats from the block could run past its end.
        float value[4] = {data[0], 0.0f, 0.0f, 0.0f};
        if (property.cols == 4)
          std::memcpy(value, data, sizeof(value));
        caches[i]->SetConstants(param->index, value, 1);
      }
      else
      {
        const GpuProgramParameters::ValueParameter* param = params->FindMatrixParam(name);
        if (param == nullptr)
          continue;
        Matrix4x4f matrix;
        // Zeroing first gives the missing elements a defined value: a property of 12 floats leaves
        // the last stored column at 0. Larger ones are cut off at 16.
        std::memset(matrix.GetPtr(), 0, sizeof(float) * 16);
        std::memcpy(matrix.GetPtr(), data, std::min<size_t>(count, 16) * sizeof(float));
        WriteMatrix(*caches[i], param->index, matrix, true);
      }
    }
  }
  m_BlockProperties.clear();
  m_BlockValues.clear();
}

void GfxDeviceD3D9::BeforeDrawCall(bool immediateMode)
{
  // This has to come first: the shader setup and the built-in matrices both read the combined
  // matrix it refreshes.
  m_Transform.UpdateWorldViewMatrix();
  // Immediate geometry has no vertex declaration the emulating shaders read;
  // a state whose shader could not be made draws through the fixed pipeline.
  bool viaShaders = GetGraphicsCaps().d3d.fixedFunctionViaVertexShaders && !immediateMode;
  if (viaShaders && !SetupFixedFunctionShader())
    viaShaders = false;
  if (viaShaders != gFixedFunctionViaShaders)
  {
    gFixedFunctionViaShaders = viaShaders;
    // The cache no longer says what the fixed pipeline holds: reset the
    // pipeline at the next fixed-function draw, which also empties the
    // cache, so a forgotten render state cannot stay on behind it.
    m_FFState.pendingReset = true;
  }
  if (!viaShaders)
    ApplyFixedFunctionState(immediateMode);
  WriteBuiltinMatrices();

  IDirect3DDevice9* device = GetD3DDevice();
  if (IsD3DMixedVertexProcessing() && device != nullptr)
  {
    const bool needed = m_State.needsSoftwareVertexProcessing != 0;
    // Switching the processing mode is filtered like other state, so a run of draws with the same
    // need makes no call.
    if (needed != m_State.softwareVertexProcessing)
    {
      device->SetSoftwareVertexProcessing(needed ? TRUE : FALSE);
      m_State.softwareVertexProcessing = needed;
    }
  }
  // The block writes to the same constant caches as the program values and the built-in matrices.
  // Running after them lets its values win, and running before the two commits gets them into this
  // draw.
  ApplyPropertyBlock();
  m_VertexConstants.CommitVertexConstants(device);
  m_PixelConstants.CommitPixelConstants(device);
}
