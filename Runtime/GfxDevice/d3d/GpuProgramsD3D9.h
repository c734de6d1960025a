#pragma once
// The Direct3D 9 program classes: a vertex or pixel shader program holds one
// Direct3D shader per fog mode (0 none, 1 linear, 2 exp, 3 exp2); entry 0 is
// the program as written. The device binds the shader of the current fog
// mode, or entry 0 where no variant was made. Assembling program text into
// shaders and patching fog variants fill the entries; the device only reads
// them.

#include <cstdint>
#include "Platform/Direct3D9/D3D9Api.h"
#include "Runtime/GfxDevice/GpuProgram.h"

template<class Shader, GpuProgramType kType>
class D3D9ShaderProgram : public GpuProgram
{
public:
  static constexpr int32_t kFogModeCount = 4;

  D3D9ShaderProgram() : GpuProgram(kType) {}
  ~D3D9ShaderProgram() override
  {
    for (Shader* shader : m_Shaders)
      if (shader != nullptr)
        shader->Release();
  }
  D3D9ShaderProgram(const D3D9ShaderProgram&) = delete;
  D3D9ShaderProgram& operator=(const D3D9ShaderProgram&) = delete;

  Shader* GetShader(int32_t fogMode) const
  {
    const bool known = fogMode >= 0 && fogMode < kFogModeCount && m_Shaders[fogMode] != nullptr;
    return known ? m_Shaders[fogMode] : m_Shaders[0];
  }
  // Takes a reference of shader for the fog mode (outside 0..3: ignored).
  void SetShader(int32_t fogMode, Shader* shader)
  {
    if (fogMode < 0 || fogMode >= kFogModeCount)
      return;
    if (shader != nullptr)
      shader->AddRef();
    if (m_Shaders[fogMode] != nullptr)
      m_Shaders[fogMode]->Release();
    m_Shaders[fogMode] = shader;
  }
  bool HoldsShader(const void* shader) const
  {
    for (Shader* held : m_Shaders)
      if (held != nullptr && held == shader)
        return true;
    return false;
  }

private:
  Shader* m_Shaders[kFogModeCount] = {};
};

class D3D9VertexShader final : public D3D9ShaderProgram<IDirect3DVertexShader9, kShaderVertex>
{
};

class D3D9PixelShader final : public D3D9ShaderProgram<IDirect3DPixelShader9, kShaderFragment>
{
};
