#pragma once
// The Direct3D 9 program classes: a vertex or pixel shader program holds one
// Direct3D shader per fog mode (0 none, 1 linear, 2 exp, 3 exp2); entry 0 is
// the program as written, assembled when the program is made. Direct3D fogs
// after model 2.x pixel shaders itself but not after model 3.0 ones, so a 3.0
// program keeps its text and makes a fog-patched variant the first time it
// is bound with each fog mode (D3D9FogPatch.h).
//
// Program text comes from shader assets. Text that does not assemble marks
// the program unsupported; a fog variant that cannot be patched, assembled
// or created falls back to entry 0 and that choice is kept, so a broken
// program costs one attempt and one message per fog mode, not one per bind.

#include <cstdint>
#include <string>
#include "Platform/Direct3D9/D3DXShader.h"
#include "Runtime/GfxDevice/GpuProgram.h"

// Assembles program text with the Direct3D library's assembler (no macros,
// no include handler, validation skipped); null, with the assembler's message
// logged against the shader being loaded, when it fails.
ID3DXBuffer* AssembleD3DShader(const std::string& text);

template<class Shader, GpuProgramType kType>
class D3D9ShaderProgram : public GpuProgram
{
public:
  static constexpr int32_t kFogModeCount = 4;

  // An empty program (no shader yet): for callers that fill it themselves.
  D3D9ShaderProgram() : GpuProgram(kType) {}
  // Assembles text into the mode-0 shader; the program is unsupported when
  // that fails or the device lacks the program kind or shader model.
  explicit D3D9ShaderProgram(const std::string& text);
  ~D3D9ShaderProgram() override;
  D3D9ShaderProgram(const D3D9ShaderProgram&) = delete;
  D3D9ShaderProgram& operator=(const D3D9ShaderProgram&) = delete;

  Shader* GetShader(int32_t fogMode) const
  {
    const bool known = fogMode >= 0 && fogMode < kFogModeCount && m_Shaders[fogMode] != nullptr;
    return known ? m_Shaders[fogMode] : m_Shaders[0];
  }
  // Takes a reference of shader for the fog mode (outside 0..3: ignored).
  void SetShader(int32_t fogMode, Shader* shader);
  bool HoldsShader(const void* shader) const
  {
    for (Shader* held : m_Shaders)
      if (held != nullptr && held == shader)
        return true;
    return false;
  }
  // The text of a model 3.0 program (empty for other programs).
  const std::string& GetSource() const { return m_Source; }
  // Whether the fog mode's variant failed once and now stands for mode 0.
  bool IsFogVariantFallback(int32_t fogMode) const
  {
    return fogMode > 0 && fogMode < kFogModeCount && m_FogFallback[fogMode];
  }

protected:
  // The shader for a fog mode, patching it from the kept text on first use
  // with patch(copy) (false: the text cannot be patched).
  template<class Patch>
  Shader* GetShaderForFogPatched(int32_t fogMode, Patch patch);

  std::string m_Source;

private:
  Shader* m_Shaders[kFogModeCount] = {};
  bool m_FogFallback[kFogModeCount] = {};
};

class GpuProgramParameters;

class D3D9VertexShader final : public D3D9ShaderProgram<IDirect3DVertexShader9, kShaderVertex>
{
public:
  using D3D9ShaderProgram::D3D9ShaderProgram;
  IDirect3DVertexShader9* GetShaderForFog(int32_t fogMode);
  // Value parameters through the vertex constant cache; textures on the
  // vertex samplers when the device has them.
  void ApplyGpuProgram(GpuProgramParameters& params, const uint8_t* values) override;
};

class D3D9PixelShader final : public D3D9ShaderProgram<IDirect3DPixelShader9, kShaderFragment>
{
public:
  using D3D9ShaderProgram::D3D9ShaderProgram;
  // params: the parameters the program reads in that fog mode (the fog
  // registers go past them).
  IDirect3DPixelShader9* GetShaderForFog(int32_t fogMode, const GpuProgramParameters& params);
  // Value parameters through the pixel constant cache, textures on their
  // samplers, and for a patched 3.0 program the fog colour and parameters.
  void ApplyGpuProgram(GpuProgramParameters& params, const uint8_t* values) override;
  // The register of the fog mode's fog colour (-1 before the variant was
  // made); its parameters are in the next one.
  int32_t GetFogRegister(int32_t fogMode) const
  {
    return fogMode >= 0 && fogMode < kFogModeCount ? m_FogRegisters[fogMode] : -1;
  }

private:
  int32_t m_FogRegisters[kFogModeCount] = {-1, -1, -1, -1};
};

// Registers (or, with false, removes) the makers of both program classes.
void RegisterD3D9GpuProgramMakers(bool enable);
