// Shader token streams: the checks CreateVertexShader and CreatePixelShader
// make, and the registers a shader reads (for the constants of draw records).
#include "Platform/Direct3D9/D3D9Resources.h"

namespace d3d9ref
{
namespace
{
constexpr uint32_t kMaxShaderTokens = 1u << 16;
constexpr DWORD kEndToken = 0x0000FFFF;
constexpr DWORD kCommentOpcode = 0xFFFE;
constexpr DWORD kDclOpcode = 31;
constexpr DWORD kDefOpcode = 81, kDefIOpcode = 48, kDefBOpcode = 47;

// The type is split: its low three bits sit in bits 28-30, the next two in bits 11-12. 0xA0000800
// gives 2 | 8 = 10, a sampler.
uint32_t RegisterType(DWORD token)
{
  return ((token >> 28) & 0x7) | ((token >> 8) & 0x18);
}
}

// Walks the tokens to the end marker and copies them only on success. On failure reason is set,
// while readAll, samplers and reads may already be changed.
bool ParseShaderCode(const DWORD* function, bool pixel, DWORD maxVersion, ShaderCode& code, std::string& reason)
{
  if (function == nullptr)
  {
    reason = "no byte code";
    return false;
  }
  DWORD version = function[0];
  DWORD kind = version & 0xFFFF0000u;
  if (kind != (pixel ? 0xFFFF0000u : 0xFFFE0000u))
  {
    reason = pixel ? "not a pixel shader" : "not a vertex shader";
    return false;
  }
  // Major sits above minor, so one compare orders both: 3.0 is 0x0300, above 2.0 at 0x0200.
  if ((version & 0xFFFF) > (maxVersion & 0xFFFF))
  {
    reason = "shader model " + std::to_string((version >> 8) & 0xFF) + "." + std::to_string(version & 0xFF) +
             " above the adapter's";
    return false;
  }
  uint32_t major = (version >> 8) & 0xFF;
  // Instruction tokens carry a length only from model 2 on, so older code is stepped token by
  // token and its register reads are not listed.
  code.readAll = major < 2;
  size_t i = 1;
  for (; i < kMaxShaderTokens && function[i] != kEndToken; ++i)
  {
    DWORD token = function[i];
    DWORD opcode = token & 0xFFFF;
    if (opcode == kCommentOpcode)
    {
      // The count excludes the comment token itself, which the loop's ++i passes: 0x0003FFFE moves
      // on four tokens in all.
      i += (token >> 16) & 0x7FFF;
      continue;
    }
    if (code.readAll)
      continue;
    uint32_t length = (token >> 24) & 0xF;
    if (opcode == kDclOpcode && length == 2 && i + 2 < kMaxShaderTokens && RegisterType(function[i + 2]) == 10)
      code.samplers.push_back(function[i + 2] & 0x7FF);
    // Declarations and local definitions read no constant registers.
    if (opcode != kDclOpcode && opcode != kDefOpcode && opcode != kDefIOpcode && opcode != kDefBOpcode)
    {
      // The first parameter is the destination; the rest are sources.
      for (uint32_t p = 2; p <= length && i + p < kMaxShaderTokens; ++p)
      {
        DWORD parameter = function[i + p];
        uint32_t type = RegisterType(parameter);
        uint32_t reg = parameter & 0x7FF;
        if (type == 2)
          code.reads.emplace_back('f', reg);
        else if (type == 7)
          code.reads.emplace_back('i', reg);
        else if (type == 14)
          code.reads.emplace_back('b', reg);
        if ((parameter & 0x2000) != 0)
          ++p;  // relative addressing: the address register token follows
      }
    }
    i += length;
  }
  if (i >= kMaxShaderTokens)
  {
    reason = "no end token";
    return false;
  }
  // i rests on the end token, so + 1 keeps it in the copy and the hash.
  code.tokens.assign(function, function + i + 1);
  code.hash = HashTraceBytes(code.tokens.data(), code.tokens.size() * sizeof(DWORD));
  return true;
}
}
