/*
 * Turns program text into Direct3D 11 vertex and pixel shaders and registers the makers that
 * construct them. Both constructors decode the text and pass the bytes to the device. The vertex
 * program also keeps its byte code, because input layouts are made against it: applying the
 * program records the code's address for later draws, and destruction withdraws that record and
 * the layouts keyed by it.
 */
#include "Runtime/GfxDevice/d3d11/GpuProgramsD3D11.h"
#include <algorithm>
#include <cstring>
#include "Runtime/GfxDevice/d3d11/D3D11Context.h"
#include "Runtime/GfxDevice/d3d11/GfxDeviceD3D11.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Codes of 96 or less ('`' and below) separate pairs and are skipped.
constexpr unsigned char kLastSkippedCode = 96;
// 'a' * 16 + 'a' is 0 modulo 256 after this bias.
constexpr unsigned kPairBias = 113;

void LogCreateError(const char* text)
{
  LogPrintf("D3D shader create error for shader %s\n", text);
}
}

// Each pair gives one byte: "ba" is 98 * 16 + 97 - 113 = 1552, whose low eight bits are 0x10. Null
// text gives an empty result.
std::vector<uint8_t> DecodeD3D11ProgramText(const char* text, size_t length, size_t headerLength)
{
  std::vector<uint8_t> code;
  if (text == nullptr)
    return code;
  // The clamp keeps the start inside the text when the header length exceeds it; nothing is
  // decoded then.
  const unsigned char* at = reinterpret_cast<const unsigned char*>(text) + std::min(headerLength, length);
  const unsigned char* end = reinterpret_cast<const unsigned char*>(text) + length;
  code.reserve(size_t(end - at) / 2);
  while (at < end)
  {
    const unsigned first = *at++;
    if (first <= kLastSkippedCode)
      continue;
    if (at == end)
      break;  // a letter without its partner
    // The second character is taken without the separator test, so a line break may stand between
    // pairs but not inside one.
    const unsigned second = *at++;
    code.push_back(uint8_t((first * 16u + second - kPairBias) & 0xFFu));
  }
  return code;
}

D3D11VertexProgram::D3D11VertexProgram(const char* text, size_t headerLength) : GpuProgram(kShaderVertex)
{
  m_ByteCode = DecodeD3D11ProgramText(text, std::strlen(text), headerLength);
  ID3D11Device* device = GetD3D11Device();
  if (device == nullptr ||
      FAILED(device->CreateVertexShader(m_ByteCode.data(), m_ByteCode.size(), nullptr, &m_Shader)) ||
      m_Shader == nullptr)
  {
    m_Shader = nullptr;
    LogCreateError(text);
    SetNotSupported(true);
  }
}

D3D11VertexProgram::~D3D11VertexProgram()
{
  // The record holds the address of this vector's storage, so it must be cleared before the vector
  // is freed. Another program's record is left alone.
  const void* code = m_ByteCode.data();
  if (code != nullptr && GetD3D11LastVertexShaderCode() == code)
    SetD3D11LastVertexShaderCode(nullptr, 0);
  // Layouts made against this code would otherwise outlive it under its address.
  if (GfxDeviceD3D11* device = GetCurrentGfxDeviceD3D11(); device != nullptr && code != nullptr)
    device->ForgetInputLayouts(code);
  if (m_Shader != nullptr)
    m_Shader->Release();
}

void D3D11VertexProgram::ApplyGpuProgram(GpuProgramParameters&, const uint8_t*)
{
  SetD3D11LastVertexShaderCode(m_ByteCode.data(), m_ByteCode.size());
}

D3D11FragmentProgram::D3D11FragmentProgram(const char* text, size_t headerLength) : GpuProgram(kShaderFragment)
{
  // A local is enough here: input layouts are made against vertex shader code only.
  const std::vector<uint8_t> code = DecodeD3D11ProgramText(text, std::strlen(text), headerLength);
  ID3D11Device* device = GetD3D11Device();
  if (device == nullptr || FAILED(device->CreatePixelShader(code.data(), code.size(), nullptr, &m_Shader)) ||
      m_Shader == nullptr)
  {
    m_Shader = nullptr;
    LogCreateError(text);
    SetNotSupported(true);
  }
}

D3D11FragmentProgram::~D3D11FragmentProgram()
{
  if (m_Shader != nullptr)
    m_Shader->Release();
}

namespace
{
GpuProgram* MakeVertexProgram(GlazeKit::SubProgram*, const char* text, int32_t headerLength, GlazeKit::ShaderErrors&)
{
  // A negative length would turn into a huge size_t and skip the whole text, so -1 counts as 0.
  return new D3D11VertexProgram(text, size_t(std::max(headerLength, 0)));
}

GpuProgram* MakeFragmentProgram(GlazeKit::SubProgram*, const char* text, int32_t headerLength,
                                GlazeKit::ShaderErrors&)
{
  return new D3D11FragmentProgram(text, size_t(std::max(headerLength, 0)));
}
}

void RegisterD3D11GpuProgramMakers(bool enable)
{
  SetGpuProgramMaker(kGpuProgramD3D11Vertex, enable ? &MakeVertexProgram : nullptr);
  SetGpuProgramMaker(kGpuProgramD3D11Fragment, enable ? &MakeFragmentProgram : nullptr);
}
