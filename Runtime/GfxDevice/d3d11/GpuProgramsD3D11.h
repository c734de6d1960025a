#pragma once
// The Direct3D 11 program classes. Shader assets carry compiled shaders as
// text: after the 7-character header ("vs_dx11", "ps_dx11") each byte is a
// pair of letters 'a'..'p' (high nibble first); characters with codes of 96
// or less (line breaks, digits, capitals) may stand between pairs and are
// skipped. The decoder reads only inside the text it is given and drops a
// last letter that has no partner.
//
// A program whose byte code the device refuses logs "D3D shader create
// error for shader <text>" and is marked unsupported; it binds as no shader.

#include <cstddef>
#include <cstdint>
#include <vector>
#include "Platform/Direct3D11/D3D11Api.h"
#include "Runtime/GfxDevice/GpuProgram.h"

// The byte code of program text: the first headerLength characters (at most
// the whole text) are skipped, then letter pairs are decoded.
std::vector<uint8_t> DecodeD3D11ProgramText(const char* text, size_t length, size_t headerLength = 7);

class D3D11VertexProgram final : public GpuProgram
{
public:
  // Decodes text (header included) and creates the shader on the current
  // Direct3D 11 device.
  D3D11VertexProgram(const char* text, size_t headerLength);
  ~D3D11VertexProgram() override;
  D3D11VertexProgram(const D3D11VertexProgram&) = delete;
  D3D11VertexProgram& operator=(const D3D11VertexProgram&) = delete;

  ID3D11VertexShader* GetShader() const { return m_Shader; }
  // Kept for the input layouts made against this shader.
  const std::vector<uint8_t>& GetByteCode() const { return m_ByteCode; }
  // Records this program's byte code as the vertex shader applied last.
  void ApplyGpuProgram(GpuProgramParameters& params, const uint8_t* values) override;

private:
  ID3D11VertexShader* m_Shader = nullptr;
  std::vector<uint8_t> m_ByteCode;
};

class D3D11FragmentProgram final : public GpuProgram
{
public:
  D3D11FragmentProgram(const char* text, size_t headerLength);
  ~D3D11FragmentProgram() override;
  D3D11FragmentProgram(const D3D11FragmentProgram&) = delete;
  D3D11FragmentProgram& operator=(const D3D11FragmentProgram&) = delete;

  ID3D11PixelShader* GetShader() const { return m_Shader; }

private:
  ID3D11PixelShader* m_Shader = nullptr;
};

// Registers (or, with false, removes) the makers of both program classes.
void RegisterD3D11GpuProgramMakers(bool enable);
