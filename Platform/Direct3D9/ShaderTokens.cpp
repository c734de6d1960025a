// Tables of the shader token format shared by the assembler and the disassembler.
#include "Platform/Direct3D9/ShaderTokens.h"

#include "Platform/Direct3D9/D3D9ReferenceInternal.h"

#include <cstring>
#include <iterator>
#include <new>
#include <vector>

namespace d3d9ref::shader
{
namespace
{

// name, opcode, control, sources, first vertex version, first and last pixel version, flags
constexpr OpcodeInfo kOpcodes[] = {
    {"nop", 0, 0, 0, 11, 11, 30, kOpNoDest},
    {"mov", 1, 0, 1, 11, 11, 30, 0},
    {"add", 2, 0, 2, 11, 11, 30, 0},
    {"sub", 3, 0, 2, 11, 11, 30, 0},
    {"mad", 4, 0, 3, 11, 11, 30, 0},
    {"mul", 5, 0, 2, 11, 11, 30, 0},
    {"rcp", 6, 0, 1, 11, 20, 30, 0},
    {"rsq", 7, 0, 1, 11, 20, 30, 0},
    {"dp3", 8, 0, 2, 11, 11, 30, 0},
    {"dp4", 9, 0, 2, 11, 20, 30, 0},
    {"min", 10, 0, 2, 11, 20, 30, 0},
    {"max", 11, 0, 2, 11, 20, 30, 0},
    {"slt", 12, 0, 2, 11, 0, 0, 0},
    {"sge", 13, 0, 2, 11, 0, 0, 0},
    {"exp", 14, 0, 1, 11, 20, 30, 0},
    {"log", 15, 0, 1, 11, 20, 30, 0},
    {"lit", 16, 0, 1, 11, 0, 0, 0},
    {"dst", 17, 0, 2, 11, 0, 0, 0},
    {"lrp", 18, 0, 3, 20, 11, 30, 0},
    {"frc", 19, 0, 1, 11, 20, 30, 0},
    {"m4x4", 20, 0, 2, 11, 20, 30, 0},
    {"m4x3", 21, 0, 2, 11, 20, 30, 0},
    {"m3x4", 22, 0, 2, 11, 20, 30, 0},
    {"m3x3", 23, 0, 2, 11, 20, 30, 0},
    {"m3x2", 24, 0, 2, 11, 20, 30, 0},
    {"loop", 27, 0, 2, 20, 30, 30, kOpNoDest | kOpFlowOpen},
    {"endloop", 29, 0, 0, 20, 30, 30, kOpNoDest | kOpFlowClose},
    {"pow", 32, 0, 2, 20, 20, 30, 0},
    {"crs", 33, 0, 2, 20, 20, 30, 0},
    {"abs", 35, 0, 1, 20, 20, 30, 0},
    {"nrm", 36, 0, 1, 20, 20, 30, 0},
    {"sincos", kOpSinCos, 0, 1, 20, 20, 30, 0},
    {"rep", 38, 0, 1, 20, 30, 30, kOpNoDest | kOpFlowOpen},
    {"endrep", 39, 0, 0, 20, 30, 30, kOpNoDest | kOpFlowClose},
    {"if", 40, 0, 1, 20, 30, 30, kOpNoDest | kOpFlowOpen},
    {"if", 41, 0, 2, 30, 30, 30, kOpNoDest | kOpFlowOpen | kOpComparison},
    {"else", 42, 0, 0, 20, 30, 30, kOpNoDest | kOpElse},
    {"endif", 43, 0, 0, 20, 30, 30, kOpNoDest | kOpFlowClose},
    {"break", 44, 0, 0, 30, 30, 30, kOpNoDest | kOpBreak},
    {"break", 45, 0, 2, 30, 30, 30, kOpNoDest | kOpBreak | kOpComparison},
    {"mova", 46, 0, 1, 20, 0, 0, 0},
    {"texkill", 65, 0, 0, 0, 11, 30, kOpTexture},
    {"tex", 66, 0, 0, 0, 11, 13, kOpTexture},
    {"texld", 66, 0, 2, 0, 20, 30, kOpTexture},
    {"texldp", 66, 1, 2, 0, 20, 30, kOpTexture},
    {"texldb", 66, 2, 2, 0, 20, 30, kOpTexture},
    {"cmp", 88, 0, 3, 0, 20, 30, 0},
    {"dp2add", 90, 0, 3, 0, 20, 30, 0},
    {"dsx", 91, 0, 1, 0, 30, 30, 0},
    {"dsy", 92, 0, 1, 0, 30, 30, 0},
    {"texldd", 93, 0, 4, 0, 30, 30, kOpTexture},
    {"texldl", 95, 0, 2, 30, 30, 30, kOpTexture},
};

// temps, inputs, constants, int constants, bool constants, textures, samplers, oD, oT, o#, oC,
// a0, aL, oPos/oFog/oPts, oDepth, instructions, texture instructions, nesting
constexpr RegisterFile kVS11 = {12, 16, 256, 0, 0, 0, 0, 2, 8, 0, 0, true, false, true, false, 128, 0, 0};
// The initialisers are positional and must follow the field order of RegisterFile. Compared with
// 1.1, this adds 16 integer and 16 boolean constants, the loop register, 256 instruction slots and
// four levels of nesting.
constexpr RegisterFile kVS20 = {12, 16, 256, 16, 16, 0, 0, 2, 8, 0, 0, true, true, true, false, 256, 0, 4};
// The separate oD, oT and position outputs give way to 12 general o registers, hence the zeros and
// the false for position. Four samplers appear as well.
constexpr RegisterFile kVS30 = {32, 16, 256, 16, 16, 0, 4, 0, 0, 12, 0, true, true, false, false, 512, 0, 24};
// Instructions are counted in two groups here: 8 arithmetic and 4 texture.
constexpr RegisterFile kPS11 = {2, 2, 8, 0, 0, 4, 0, 0, 0, 0, 0, false, false, false, false, 8, 4, 0};
// Has both t registers and samplers, 8 and 16, and still counts 64 arithmetic and 32 texture
// instructions apart.
constexpr RegisterFile kPS20 = {12, 2, 32, 0, 0, 8, 16, 0, 0, 0, 4, false, false, false, true, 64, 32, 0};
// The t registers are gone and inputs rise to 10. The texture instruction count is 0 although
// texture instructions exist in 3.0; 512 is the only instruction figure.
constexpr RegisterFile kPS30 = {32, 10, 224, 16, 16, 0, 16, 0, 0, 0, 4, false, true, false, true, 512, 0, 24};

// The position in the array is the usage number in the token, so the order is part of the format:
// 5 is "texcoord" and 10 is "color".
constexpr const char* kUsageNames[kUsageCount] = {"position", "blendweight", "blendindices", "normal", "psize",
                                                   "texcoord", "tangent",     "binormal",     "tessfactor",
                                                   "positiont", "color",      "fog",          "depth",
                                                   "sample"};
// The empty first entry lets control values index the table directly, so 3 gives "ge".
constexpr const char* kComparisonNames[] = {"", "gt", "eq", "ge", "lt", "ne", "le"};

// Keeps its own copy of the bytes, so the caller's data, such as the disassembler's local string,
// may go away afterwards. The pointer it hands out belongs to the buffer and lasts only as long as
// it does.
class ShaderBuffer : public RefCounted<ID3DXBuffer>
{
public:
  ShaderBuffer(const void* data, size_t size)
    : RefCounted<ID3DXBuffer>(nullptr), m_Bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size)
  {
  }
  void* GetBufferPointer() override { return m_Bytes.data(); }
  // Counts every byte copied. For text that includes the terminating zero: "ps_2_0" and its line
  // break take 8 bytes.
  DWORD GetBufferSize() override { return static_cast<DWORD>(m_Bytes.size()); }

private:
  std::vector<uint8_t> m_Bytes;
};

} // namespace

ID3DXBuffer* CreateShaderBuffer(const void* data, size_t size)
{
  return new (std::nothrow) ShaderBuffer(data, size);
}

// The table is static, so the caller must not free it. Several entries may share an opcode, as
// tex, texld, texldp and texldb do with 66, so an opcode is not an index into it.
const OpcodeInfo* GetOpcodes(int& count)
{
  count = static_cast<int>(std::size(kOpcodes));
  return kOpcodes;
}

bool IsAvailable(const OpcodeInfo& info, bool pixel, int version)
{
  // Pixel instructions can disappear again, so they have an upper bound: tex runs from 11 to 13,
  // and texld takes over its opcode from 20.
  if (pixel)
    return info.pixelMin != 0 && version >= info.pixelMin && version <= info.pixelMax;
  // The test against 0 is needed: texld has vertexMin 0, and 30 >= 0 alone would let it into
  // vertex shaders.
  return info.vertexMin != 0 && version >= info.vertexMin;
}

// Availability is tested along with the opcode because versions reuse numbers. Opcode 66 with
// control 0 is tex in pixel 1.1 but texld in 2.0, where control 1 selects texldp.
const OpcodeInfo* FindOpcode(uint16_t opcode, uint32_t control, bool pixel, int version)
{
  for (const OpcodeInfo& info : kOpcodes)
  {
    if (info.opcode != opcode || !IsAvailable(info, pixel, version))
      continue;
    // For comparison entries the table's control is only a placeholder; the token must hold one of
    // the six comparisons, so "if" with opcode 41 and control 0 finds nothing.
    if ((info.flags & kOpComparison) ? (control >= 1 && control <= 6) : info.control == control)
      return &info;
  }
  return nullptr;
}

int GetSourceCount(const OpcodeInfo& info, int version)
{
  // The table holds the 3.0 count of 1 for sincos. With its destination, a 2.0 sincos therefore
  // has four operands, and a 3.0 one has two.
  return info.opcode == kOpSinCos && version < 30 ? 3 : info.sources;
}

const char* GetComparisonName(uint32_t control)
{
  return control < std::size(kComparisonNames) ? kComparisonNames[control] : nullptr;
}

const char* GetUsageName(uint32_t usage)
{
  return usage < kUsageCount ? kUsageNames[usage] : nullptr;
}

const char* GetSamplerTypeName(uint32_t type)
{
  // Other values give null, on which the disassembler refuses the declaration.
  switch (type)
  {
  case 2: return "2d";
  case 3: return "cube";
  case 4: return "volume";
  default: return nullptr;
  }
}

const RegisterFile* GetRegisterFile(bool pixel, int version)
{
  // Only exact matches count: 2.1 would be 21 and gives null. The disassembler relies on this to
  // turn away versions it can't decode. The results are static and never freed.
  switch (version)
  {
  case 11: return pixel ? &kPS11 : &kVS11;
  case 20: return pixel ? &kPS20 : &kVS20;
  case 30: return pixel ? &kPS30 : &kVS30;
  default: return nullptr;
  }
}

} // namespace d3d9ref::shader
