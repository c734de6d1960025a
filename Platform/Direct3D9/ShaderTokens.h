#pragma once
// The shader token format the assembler writes and the disassembler reads:
// register types, parameter token fields, the instructions we know with the
// shader versions that have them, and each version's register file.

#include "Platform/Direct3D9/D3DXShader.h"

#include <cstddef>
#include <cstdint>

namespace d3d9ref::shader
{

inline constexpr DWORD kEndToken = 0x0000FFFF;
inline constexpr DWORD kCommentOpcode = 0xFFFE;
inline constexpr DWORD kParameterBit = 0x80000000u;
inline constexpr DWORD kRelativeBit = 0x2000;
inline constexpr DWORD kCoIssueBit = 0x40000000u;
inline constexpr int kMaxShaderTokens = 1 << 16;

enum RegisterType : uint32_t
{
  kRegTemp = 0,
  kRegInput = 1,
  kRegConst = 2,
  // a0 in vertex shaders, t# in pixel shaders.
  kRegAddressOrTexture = 3,
  kRegRasterOut = 4,
  kRegAttributeOut = 5,
  // oT# before vs_3_0, o# in vs_3_0.
  kRegTexCoordOrOutput = 6,
  kRegConstInt = 7,
  kRegColorOut = 8,
  kRegDepthOut = 9,
  kRegSampler = 10,
  kRegConstBool = 14,
  kRegLoop = 15,
};

inline constexpr DWORD MakeParameter(uint32_t type, uint32_t number)
{
  return kParameterBit | ((type & 0x7) << 28) | ((type & 0x18) << 8) | (number & 0x7FF);
}
inline constexpr uint32_t ParameterType(DWORD token)
{
  return ((token >> 28) & 0x7) | ((token >> 8) & 0x18);
}

enum OpcodeFlags : uint8_t
{
  kOpNoDest = 0x1,
  kOpFlowOpen = 0x2,
  kOpFlowClose = 0x4,
  kOpTexture = 0x8,
  // The mnemonic takes a comparison suffix (_gt, _eq, ...) kept in the control bits.
  kOpComparison = 0x10,
  kOpElse = 0x20,
  kOpBreak = 0x40,
};

// Versions are written major × 10 + minor; 0 means "no such version has it".
struct OpcodeInfo
{
  const char* name;
  uint16_t opcode;
  uint8_t control;
  int8_t sources;
  uint8_t vertexMin;
  uint8_t pixelMin;
  uint8_t pixelMax;
  uint8_t flags;
};

inline constexpr uint16_t kOpDcl = 31, kOpDef = 81, kOpDefI = 48, kOpDefB = 47, kOpSinCos = 37;

const OpcodeInfo* GetOpcodes(int& count);
bool IsAvailable(const OpcodeInfo& info, bool pixel, int version);
// The entry for a token's opcode and control bits in this version, or null.
const OpcodeInfo* FindOpcode(uint16_t opcode, uint32_t control, bool pixel, int version);
// Sources the instruction takes in this version (sincos has three below 3.0).
int GetSourceCount(const OpcodeInfo& info, int version);

// "", "gt", "eq", "ge", "lt", "ne", "le" for control values 0 to 6.
const char* GetComparisonName(uint32_t control);

// Declaration usages 0 to 13 ("position" … "sample").
inline constexpr int kUsageCount = 14;
const char* GetUsageName(uint32_t usage);
// Sampler texture types 2 ("2d"), 3 ("cube"), 4 ("volume"); null otherwise.
const char* GetSamplerTypeName(uint32_t type);

struct RegisterFile
{
  int temps, inputs, constants, intConstants, boolConstants, textures, samplers, colorOuts, texCoordOuts, outputs,
      colorTargets;
  bool address, loop, position, depth;
  int instructions, textureInstructions, nesting;
};
// Null for a version we do not assemble.
const RegisterFile* GetRegisterFile(bool pixel, int version);

// A D3DX buffer holding a copy of the bytes; null when memory runs out.
ID3DXBuffer* CreateShaderBuffer(const void* data, size_t size);

} // namespace d3d9ref::shader
