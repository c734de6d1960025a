/*
 * Turns shader assembly text into Direct3D 9 shader objects, and feeds them constants and textures
 * when they are applied. The constructor assembles the plain shader into slot 0 and keeps the
 * source of 3.0 programs, from which fog variants are patched the first time a fog mode asks for
 * them. For pixel shaders that same step picks the two constant registers for fog, so the variant
 * has to be requested before ApplyGpuProgram can fill them. Parameter values arrive as one packed
 * byte stream, value parameters first and texture records after, read in the order of the
 * parameter lists.
 */
#include "Runtime/GfxDevice/d3d/GpuProgramsD3D9.h"
#include <climits>
#include <cmath>
#include <cstring>
#include "External/glazekit/Library/ShaderParser.h"
#include "External/glazekit/Library/TexEnv.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GpuProgramValueSizes.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/D3D9FogPatch.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9Internal.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

namespace
{
// Vertex texture samplers follow the 16 pixel samplers in the unit numbering.
constexpr int32_t kVertexSamplerUnit = 16;
constexpr int32_t kVertexSamplerCount = 4;
constexpr int32_t kPixelSamplerCount = 16;

// The two overloads differ in the type of out, which lets CreateFromCode pick the right device
// call from its template argument.
HRESULT CreateShaderObject(IDirect3DDevice9* device, const DWORD* code, IDirect3DVertexShader9** out)
{
  return device->CreateVertexShader(code, out);
}

HRESULT CreateShaderObject(IDirect3DDevice9* device, const DWORD* code, IDirect3DPixelShader9** out)
{
  return device->CreatePixelShader(code, out);
}

constexpr const char* Model3Header(GpuProgramType type)
{
  return type == kShaderVertex ? "vs_3_0" : "ps_3_0";
}

constexpr const char* StageName(GpuProgramType type)
{
  return type == kShaderVertex ? "vertex" : "pixel";
}

// The Direct3D object for assembled code; null when the device refuses it.
template<class Shader>
Shader* CreateFromCode(ID3DXBuffer* code)
{
  IDirect3DDevice9* device = GetD3DDevice();
  Shader* shader = nullptr;
  if (device == nullptr ||
      CreateShaderObject(device, static_cast<const DWORD*>(code->GetBufferPointer()), &shader) != D3D_OK)
    shader = nullptr;
  // The code buffer is consumed on success and failure alike, so the caller must not use or
  // release it afterwards.
  code->Release();
  return shader;
}

// Writes the value parameters into cache (vectors one register, matrices
// four, transposed: Direct3D reads rows) and returns where the texture
// records start.
const uint8_t* WriteValueParams(const GpuProgramParameters& params, const uint8_t* values,
                                ShaderConstantCacheD3D9& cache)
{
  const uint8_t* at = values;
  for (const GpuProgramParameters::ValueParameter& param : params.GetValueParams())
  {
    // Any row count other than 1 is read as a full matrix. The stream carries no sizes, so it must
    // have been packed from the same parameter list or all later reads shift.
    if (param.rowCount == 1)
    {
      float vector[4];
      std::memcpy(vector, at, kGpuVectorValueBytes);
      cache.SetConstants(param.index, vector, 1);
      at += kGpuVectorValueBytes;
      continue;
    }
    Matrix4x4f matrix, transposed;
    std::memcpy(matrix.GetPtr(), at, kGpuMatrixValueBytes);
    TransposeMatrix4x4(matrix, transposed);
    // A matrix at index 8 fills registers 8 to 11.
    cache.SetConstants(param.index, transposed.GetPtr(), 4);
    at += kGpuMatrixValueBytes;
  }
  return at;
}

GlazeKit::TexEnvData ReadTexEnv(const uint8_t* at)
{
  GlazeKit::TexEnvData data;
  // Copied out byte by byte because a record in the packed stream need not be aligned for its
  // type.
  std::memcpy(&data, at, sizeof(data));
  return data;
}

// The fog modes a patched variant exists for.
int32_t DeviceFogMode(const GfxDevice& device)
{
  const int32_t mode = device.GetFogParams().mode;
  // The result indexes the per-mode arrays, so a mode outside the known range is treated as no
  // fog.
  return mode >= kFogDisabled && mode <= kFogExp2 ? mode : kFogDisabled;
}
}

// Returns a buffer the caller must release, or null after logging the reason together with the
// program text. A missing assembler and oversized text are reported the same way as assembly
// errors.
ID3DXBuffer* AssembleD3DShader(const std::string& text)
{
  D3DXAssembleShaderFunc assemble = GetD3DXAssembleShader();
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  std::string message;
  if (assemble == nullptr)
    message = "the Direct3D library has no shader assembler";
  else if (text.size() > UINT_MAX)
    message = "the program text is too long";
  else if (assemble(text.data(), UINT(text.size()), nullptr, nullptr, D3DXSHADER_SKIPVALIDATION, &code, &errors) ==
             D3D_OK &&
           code != nullptr)
  {
    // A successful assembly can still return a message buffer with warnings, which has to be
    // released too.
    if (errors != nullptr)
      errors->Release();
    return code;
  }
  if (errors != nullptr)
  {
    // The length is bounded by the buffer size, so the text is read correctly even without a
    // terminator.
    const char* bytes = static_cast<const char*>(errors->GetBufferPointer());
    if (bytes != nullptr)
      message.assign(bytes, strnlen(bytes, errors->GetBufferSize()));
    errors->Release();
  }
  if (code != nullptr)
    code->Release();
  // Built by joining, not formatting: the text can be longer than any format buffer.
  if (!message.empty())
    ErrorString(("Shader error in '" + GlazeKit::GetCurrentShaderName() + "': D3D shader assembly failed with: " +
                 message + "\nShader Assembly: " + text)
                  .c_str());
  return nullptr;
}

// Builds the plain shader. On any failure the object still exists with m_NotSupported set and slot
// 0 not filled. The source is kept for 3.0 programs alone, and an empty m_Source is what later
// turns fog patching off.
template<class Shader, GpuProgramType kType>
D3D9ShaderProgram<Shader, kType>::D3D9ShaderProgram(const std::string& text) : GpuProgram(kType)
{
  const GraphicsCaps& caps = GetGraphicsCaps();
  const bool hasKind = kType == kShaderVertex ? caps.hasVertexPrograms : caps.hasFragmentPrograms;
  const bool model3 = BeginsWith(text, Model3Header(kType));
  // A 3.0 program below shader level 30 is simply not for this device.
  if (!hasKind || (model3 && caps.shaderCaps < 30))
  {
    m_NotSupported = true;
    return;
  }
  ID3DXBuffer* code = AssembleD3DShader(text);
  Shader* shader = code != nullptr ? CreateFromCode<Shader>(code) : nullptr;
  if (shader == nullptr)
  {
    // Assembly errors are reported by AssembleD3DShader, so this covers code that the device
    // refused. The buffer is already released here; its pointer is just compared with null.
    if (code != nullptr)
      LogPrintf("D3D shader create error for shader %s\n", text.c_str());
    m_NotSupported = true;
    return;
  }
  m_Shaders[0] = shader;
  if (model3)
    m_Source = text;
}

// Each filled slot owns one reference: created shaders hand theirs over, and SetShader adds one of
// its own.
template<class Shader, GpuProgramType kType>
D3D9ShaderProgram<Shader, kType>::~D3D9ShaderProgram()
{
  for (Shader* shader : m_Shaders)
    if (shader != nullptr)
      shader->Release();
}

template<class Shader, GpuProgramType kType>
void D3D9ShaderProgram<Shader, kType>::SetShader(int32_t fogMode, Shader* shader)
{
  if (fogMode < 0 || fogMode >= kFogModeCount)
    return;
  // The new reference is taken before the old one is dropped, so storing the shader a slot already
  // holds cannot destroy it.
  if (shader != nullptr)
    shader->AddRef();
  if (m_Shaders[fogMode] != nullptr)
    m_Shaders[fogMode]->Release();
  m_Shaders[fogMode] = shader;
}

// Returns the variant for a fog mode, making it on first use, or the plain shader when there is no
// fog, no source or no working variant. The pointer is borrowed; the slot keeps the reference.
template<class Shader, GpuProgramType kType>
template<class Patch>
Shader* D3D9ShaderProgram<Shader, kType>::GetShaderForFogPatched(int32_t fogMode, Patch patch)
{
  if (fogMode <= 0 || fogMode >= kFogModeCount || m_Source.empty())
    return m_Shaders[0];
  if (m_Shaders[fogMode] != nullptr)
    return m_Shaders[fogMode];
  // An earlier failure is remembered, so a shader that cannot be patched is not assembled and
  // logged again on each request.
  if (m_FogFallback[fogMode])
    return m_Shaders[0];

  // The patch edits a copy, because the other fog modes must start from the unpatched text.
  std::string patched = m_Source;
  Shader* shader = nullptr;
  if (!patch(patched))
    LogPrintf("D3D %s shader cannot be patched for fog mode %d; it is drawn without fog\n", StageName(kType),
              fogMode);
  else if (ID3DXBuffer* code = AssembleD3DShader(patched))
  {
    shader = CreateFromCode<Shader>(code);
    if (shader == nullptr)
      LogPrintf("D3D %s shader create error for patched fog mode %d shader %s\n", StageName(kType), fogMode,
                patched.c_str());
  }
  if (shader == nullptr)
  {
    m_FogFallback[fogMode] = true;
    return m_Shaders[0];
  }
  m_Shaders[fogMode] = shader;
  return shader;
}

// The member bodies are in this source file, so both instantiations are emitted here for other
// files to link against.
template class D3D9ShaderProgram<IDirect3DVertexShader9, kShaderVertex>;
template class D3D9ShaderProgram<IDirect3DPixelShader9, kShaderFragment>;

IDirect3DVertexShader9* D3D9VertexShader::GetShaderForFog(int32_t fogMode)
{
  return GetShaderForFogPatched(fogMode, [](std::string& text) { return PatchVertexShaderFog(text); });
}

IDirect3DPixelShader9* D3D9PixelShader::GetShaderForFog(int32_t fogMode, const GpuProgramParameters& params)
{
  return GetShaderForFogPatched(fogMode, [&](std::string& text) {
    const int32_t reg = FindFreeConstantRegister(params, text);
    // Both the colour and the parameters must lie in the register file.
    if (reg + 1 >= ShaderConstantCacheD3D9::kRegisterCount)
      return false;
    // Recorded before the patch has succeeded, so a register number here does not by itself prove
    // that a variant exists.
    m_FogRegisters[fogMode] = reg;
    return PatchPixelShaderFog(text, fogMode, reg, reg + 1);
  });
}

// Writes the vertex constants and binds vertex textures. MakeReady comes before the parameter
// lists are read.
void D3D9VertexShader::ApplyGpuProgram(GpuProgramParameters& params, const uint8_t* values)
{
  GfxDeviceD3D9* device = GetRealGfxDeviceD3D9();
  if (device == nullptr || values == nullptr)
    return;
  params.MakeReady();
  const uint8_t* at = WriteValueParams(params, values, device->GetVertexConstants());
  if (!GetGraphicsCaps().hasVertexTextures)
    return;
  for (const GpuProgramParameters::TextureParameter& texture : params.GetTextureParams())
  {
    const GlazeKit::TexEnvData data = ReadTexEnv(at);
    // The position moves on even when the sampler index is out of range and skipped, so the next
    // record is still read from its own place.
    at += sizeof(data);
    // Vertex sampler 2, for example, is bound as unit 18.
    if (texture.index >= 0 && texture.index < kVertexSamplerCount)
      device->SetTexture(kVertexSamplerUnit + texture.index, data.textureID, texture.dim);
  }
}

void D3D9PixelShader::ApplyGpuProgram(GpuProgramParameters& params, const uint8_t* values)
{
  GfxDeviceD3D9* device = GetRealGfxDeviceD3D9();
  if (device == nullptr)
    return;
  // Null values skip the parameters but not the fog constants below, which come from the device
  // and not from the stream.
  if (values != nullptr)
  {
    params.MakeReady();
    const uint8_t* at = WriteValueParams(params, values, device->GetPixelConstants());
    for (const GpuProgramParameters::TextureParameter& texture : params.GetTextureParams())
    {
      const GlazeKit::TexEnvData data = ReadTexEnv(at);
      at += sizeof(data);
      if (texture.index >= 0 && texture.index < kPixelSamplerCount)
        ApplyTexEnvData(texture.index, data);
    }
  }
  // Only a variant that was made reads the fog registers.
  const int32_t mode = DeviceFogMode(*device);
  if (m_Source.empty() || mode == kFogDisabled || m_FogRegisters[mode] < 0 || GetShader(mode) == GetShader(0))
    return;
  const GfxFogParams& fog = device->GetFogParams();
  float fogParams[4] = {fog.density * 1.2011224f, fog.density * 1.442695f, 0.0f, 0.0f};
  if (mode == kFogLinear)
  {
    const float range = fog.end - fog.start;
    // A start and end that nearly coincide give scale 0 instead of a division by zero.
    const float scale = std::abs(range) > 0.0001f ? 1.0f / range : 0.0f;
    // These two form a line that is 1 at fog start and 0 at fog end. With start 10 and end 60,
    // scale is 0.02 and the pair is -0.02 and 1.2: distance 10 gives 1, and 60 gives 0.
    fogParams[2] = -scale;
    fogParams[3] = scale * fog.end;
  }
  ShaderConstantCacheD3D9& constants = device->GetPixelConstants();
  // Colour goes to the chosen register and the parameters to the next, the same order in which
  // GetShaderForFog passed them to the patch.
  constants.SetConstants(m_FogRegisters[mode], fog.color, 1);
  constants.SetConstants(m_FogRegisters[mode] + 1, fogParams, 1);
}

namespace
{
// A program that fails to build is still returned, marked as not supported, rather than as null.
// The text must not be null, since it goes straight into a std::string.
GpuProgram* MakeVertexShader(GlazeKit::SubProgram*, const char* text, int32_t, GlazeKit::ShaderErrors&)
{
  return new D3D9VertexShader(std::string(text));
}

GpuProgram* MakePixelShader(GlazeKit::SubProgram*, const char* text, int32_t, GlazeKit::ShaderErrors&)
{
  return new D3D9PixelShader(std::string(text));
}
}

// Installs the makers for both Direct3D 9 program kinds, or clears both entries when disabled.
void RegisterD3D9GpuProgramMakers(bool enable)
{
  SetGpuProgramMaker(kGpuProgramD3D9Vertex, enable ? &MakeVertexShader : nullptr);
  SetGpuProgramMaker(kGpuProgramD3D9Fragment, enable ? &MakePixelShader : nullptr);
}
