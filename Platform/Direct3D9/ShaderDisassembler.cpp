// Shader tokens to assembly text that assembles back to the same tokens.
#include "Platform/Direct3D9/D3DXShader.h"
#include "Platform/Direct3D9/ShaderTokens.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace d3d9ref::shader
{
namespace
{

// Turns a Direct3D 9 shader token stream into assembly text, or fails without giving any.
// D3DXDisassembleShader checks its arguments and hands the tokens to a Disassembler, whose Run
// reads the version token, finds the end token and then walks the statements one by one. Each
// statement handler appends a line to the shared text and returns the index of the next statement,
// or -1 to give up. The version and pixel flag must be set before anything else is decoded,
// because register names, operand lengths and instruction lookup depend on them.
constexpr char kComponents[] = "xyzw";

class Disassembler
{
public:
  explicit Disassembler(const DWORD* tokens) : m_Tokens(tokens) {}

  // Swaps the result into text only at the very end, so a failed run leaves the caller's string as
  // it was.
  bool Run(std::string& text)
  {
    const DWORD version = m_Tokens[0];
    // The high half tells the shader kind: 0xFFFF for pixel, 0xFFFE for vertex. 0xFFFF0200 is thus
    // a pixel shader with m_Version 2 * 10 + 0 = 20.
    m_Pixel = (version & 0xFFFF0000u) == 0xFFFF0000u;
    if (!m_Pixel && (version & 0xFFFF0000u) != 0xFFFE0000u)
      return false;
    m_Version = static_cast<int>((version >> 8) & 0xFF) * 10 + static_cast<int>(version & 0xFF);
    // Only versions with a register file pass, which also keeps major and minor to the single
    // digits the header line below writes.
    if (GetRegisterFile(m_Pixel, m_Version) == nullptr)
      return false;
    // The cap bounds the search when no end token turns up; reaching it counts as failure.
    while (m_End < kMaxShaderTokens && m_Tokens[m_End] != kEndToken)
      ++m_End;
    if (m_End == kMaxShaderTokens)
      return false;
    m_Text = std::string(m_Pixel ? "ps_" : "vs_") + char('0' + m_Version / 10) + "_" + char('0' + m_Version % 10) +
             "\n";
    for (int i = 1; i < m_End;)
    {
      const int next = Statement(i);
      // Catches the -1 of a failed statement and guarantees that the loop moves forward.
      if (next <= i)
        return false;
      i = next;
    }
    text.swap(m_Text);
    return true;
  }

private:
  // An empty name means the register doesn't exist, such as a fourth raster output; Source and
  // Statement turn it into a failure. Types 3 and 6 are shared, so the shader kind and version
  // choose between t and a, and between o and oT.
  std::string RegisterName(DWORD token) const
  {
    const uint32_t number = token & 0x7FF;
    const std::string n = std::to_string(number);
    switch (ParameterType(token))
    {
    case kRegTemp: return "r" + n;
    case kRegInput: return "v" + n;
    case kRegConst: return "c" + n;
    case kRegAddressOrTexture: return (m_Pixel ? "t" : "a") + n;
    case kRegRasterOut: return number == 0 ? "oPos" : number == 1 ? "oFog" : number == 2 ? "oPts" : "";
    case kRegAttributeOut: return "oD" + n;
    case kRegTexCoordOrOutput: return (!m_Pixel && m_Version >= 30 ? "o" : "oT") + n;
    case kRegConstInt: return "i" + n;
    case kRegColorOut: return "oC" + n;
    case kRegDepthOut: return number == 0 ? "oDepth" : "";
    case kRegSampler: return "s" + n;
    case kRegConstBool: return "b" + n;
    case kRegLoop: return number == 0 ? "aL" : "";
    default: return "";
    }
  }

  static std::string Mask(DWORD token)
  {
    const uint32_t mask = (token >> 16) & 0xF;
    // A full write mask is the default in assembly and is left out. Otherwise bit 0 is x and bit 3
    // is w, so 0x5 gives ".xz".
    if (mask == 0xF)
      return "";
    std::string out = ".";
    for (int k = 0; k < 4; ++k)
      if (mask & (1u << k))
        out += kComponents[k];
    return out;
  }

  static std::string Swizzle(uint32_t swizzle)
  {
    // Two bits per component, x lowest: 0xE4 is 11 10 01 00, which reads x, y, z, w and needs no
    // text.
    if (swizzle == 0xE4)
      return "";
    // Trailing repeats are implied: ".xyzz" reads back from ".xyz".
    int length = 4;
    // Compares the last kept component with the one before it. 0x55 selects y four times, so
    // length falls from 4 to 1 and the text is ".y".
    while (length > 1 && ((swizzle >> (2 * (length - 1))) & 3) == ((swizzle >> (2 * (length - 2))) & 3))
      --length;
    std::string out = ".";
    for (int k = 0; k < length; ++k)
      out += kComponents[(swizzle >> (2 * k)) & 3];
    return out;
  }

  // The source at m_Tokens[i]; advances i past it and its address token.
  bool Source(int& i, std::string& out) const
  {
    const DWORD token = m_Tokens[i++];
    const std::string name = RegisterName(token);
    if ((token & kParameterBit) == 0 || name.empty())
      return false;
    const uint32_t modifier = (token >> 24) & 0xF;
    // Both tables are indexed by the source modifier and must stay in step. Modifier 12 on c3 with
    // swizzle 0x55 gives "-c3_abs.y"; 7 to 10 have no spelling here and are refused.
    static const char* const kPrefix[] = {"", "-", "", "-", "", "-", "1-", "", "", "", "", "", "-"};
    static const char* const kSuffix[] = {"", "", "_bias", "_bias", "_bx2", "_bx2", "", "", "", "", "", "_abs", "_abs"};
    if (modifier >= std::size(kPrefix) || (modifier >= 7 && modifier <= 10))
      return false;
    out += kPrefix[modifier];
    out += name;
    if (token & kRelativeBit)
    {
      // Before 2.0 the relative bit alone means a0.x. From 2.0 on a further token names the
      // address register, and i must move past it or the next operand would be read from the wrong
      // place.
      if (m_Version < 20)
        out += "[a0.x]";
      else
      {
        if (i >= m_End)
          return false;
        const DWORD address = m_Tokens[i++];
        const uint32_t type = ParameterType(address);
        if (type == kRegLoop)
          out += "[aL]";
        else if (type == kRegAddressOrTexture && !m_Pixel)
          out += std::string("[a0.") + kComponents[(address >> 16) & 3] + "]";
        else
          return false;
      }
    }
    out += kSuffix[modifier];
    out += Swizzle((token >> 16) & 0xFF);
    return true;
  }

  std::string Destination(DWORD token) const { return RegisterName(token) + Mask(token); }

  int Declaration(int i, int length)
  {
    if (length != 2)
      return -1;
    const DWORD usage = m_Tokens[i + 1], reg = m_Tokens[i + 2];
    std::string mnemonic = "dcl";
    // Samplers carry a texture type in place of a usage, as in "dcl_2d s0". Pixel shaders below
    // 3.0 take neither branch and get a plain "dcl".
    if (ParameterType(reg) == kRegSampler)
    {
      const char* type = GetSamplerTypeName((usage >> 27) & 0xF);
      if (type == nullptr)
        return -1;
      mnemonic += std::string("_") + type;
    }
    else if (!(m_Pixel && m_Version < 30))
    {
      const char* name = GetUsageName(usage & 0x1F);
      if (name == nullptr)
        return -1;
      mnemonic += std::string("_") + name;
      // Usage index 0 is left out: usage 5 gives "dcl_texcoord" with index 0 and "dcl_texcoord1"
      // with index 1.
      if (((usage >> 16) & 0xF) != 0)
        mnemonic += std::to_string((usage >> 16) & 0xF);
    }
    m_Text += mnemonic + " " + Destination(reg) + "\n";
    return i + 3;
  }

  int Definition(int i, uint16_t opcode, int length)
  {
    // defb holds one value, def and defi four; the length must also count the register token.
    const int values = opcode == kOpDefB ? 1 : 4;
    if (length != values + 1)
      return -1;
    std::string line = std::string(opcode == kOpDef ? "def " : opcode == kOpDefI ? "defi " : "defb ") +
                       RegisterName(m_Tokens[i + 1]);
    for (int k = 0; k < values; ++k)
    {
      const DWORD bits = m_Tokens[i + 2 + k];
      char number[32];
      if (opcode == kOpDef)
      {
        float f;
        std::memcpy(&f, &bits, 4);
        // Nine significant digits are enough for any finite float to read back to the same bits.
        std::snprintf(number, sizeof(number), "%.9g", double(f));
      }
      else if (opcode == kOpDefI)
        std::snprintf(number, sizeof(number), "%d", static_cast<int32_t>(bits));
      else
        std::snprintf(number, sizeof(number), "%s", bits ? "true" : "false");
      line += std::string(", ") + number;
    }
    m_Text += line + "\n";
    return i + 2 + values;
  }

  // Returns the index after the statement, or -1. Comments are stepped over by their own 15-bit
  // length and leave no text.
  int Statement(int i)
  {
    const DWORD token = m_Tokens[i];
    const uint16_t opcode = token & 0xFFFF;
    if (opcode == kCommentOpcode)
      return i + 1 + static_cast<int>((token >> 16) & 0x7FFF);
    const uint32_t control = (token >> 16) & 0xFF;
    const OpcodeInfo* info = FindOpcode(opcode, control, m_Pixel, m_Version);
    const bool hasDest = info && (info->flags & kOpNoDest) == 0;
    int length;
    // From 2.0 on the token states how many operand tokens follow. Earlier versions don't, so the
    // count comes from the opcode: def is a register plus four values, 5 in all.
    if (m_Version >= 20)
      length = static_cast<int>((token >> 24) & 0xF);
    else if (opcode == kOpDcl)
      length = 2;
    else if (opcode == kOpDef)
      length = 5;
    else if (info)
      length = (hasDest ? 1 : 0) + GetSourceCount(*info, m_Version);
    else
      return -1;
    // The last operand sits at i + length and must come before the end token, so the handlers
    // below can read their operands without further checks.
    if (i + length >= m_End)
      return -1;
    // Declarations and definitions have no entry in the opcode table, so they must be handled
    // before a null info is refused.
    if (opcode == kOpDcl)
      return Declaration(i, length);
    if (opcode == kOpDef || opcode == kOpDefI || opcode == kOpDefB)
      return Definition(i, opcode, length);
    if (info == nullptr)
      return -1;

    std::string line = (token & kCoIssueBit) ? "+" : "";
    line += info->name;
    // FindOpcode accepts these entries only with control 1 to 6, so there is a suffix to append,
    // as in "if_gt".
    if (info->flags & kOpComparison)
      line += std::string("_") + GetComparisonName(control);
    int p = i + 1;
    std::string operands;
    if (hasDest)
    {
      const DWORD dest = m_Tokens[p++];
      if ((dest & kParameterBit) == 0 || RegisterName(dest).empty())
        return -1;
      // Indexed by a four-bit signed power of two: 1 is _x2, while 15 stands for -1 and gives _d2.
      static const char* const kShift[] = {"", "_x2", "_x4", "_x8", "", "", "", "", "",
                                           "", "", "", "", "_d8", "_d4", "_d2"};
      line += kShift[(dest >> 24) & 0xF];
      const uint32_t result = (dest >> 20) & 0xF;
      if (result & 1)
        line += "_sat";
      if (result & 2)
        line += "_pp";
      if (result & 4)
        line += "_centroid";
      operands = Destination(dest);
    }
    for (int s = 0; s < GetSourceCount(*info, m_Version); ++s)
    {
      if (p > i + length)
        return -1;
      if (!operands.empty())
        operands += ", ";
      if (!Source(p, operands))
        return -1;
    }
    // The operands read must fill the stated length exactly; an address token that the length
    // doesn't count, or a leftover token, fails here.
    if (p != i + 1 + length)
      return -1;
    m_Text += line + (operands.empty() ? "" : " " + operands) + "\n";
    return p;
  }

  const DWORD* m_Tokens;
  // Index of the end token once Run has found it; operand reads are checked against it.
  int m_End = 0;
  bool m_Pixel = false;
  int m_Version = 0;
  std::string m_Text;
};

} // namespace
} // namespace d3d9ref::shader

extern "C" __attribute__((visibility("default"))) HRESULT D3DXDisassembleShader(const DWORD* shader, BOOL colorCode,
                                                                                const char* comments,
                                                                                LPD3DXBUFFER* disassembly)
{
  using namespace d3d9ref::shader;
  // Checked first because the result is cleared next, so later failures leave the caller with a
  // null buffer.
  if (disassembly == nullptr)
    return D3DERR_INVALIDCALL;
  *disassembly = nullptr;
  // Coloured output and an added comment aren't supported, so asking for either is refused rather
  // than ignored.
  if (shader == nullptr || colorCode || comments != nullptr)
    return D3DERR_INVALIDCALL;
  std::string text;
  // The disassembler only borrows the tokens, and it is used for a single run since its position
  // and text aren't reset. The buffer made below includes the terminating zero, so it can be read
  // as a C string.
  if (!Disassembler(shader).Run(text))
    return D3DXERR_INVALIDDATA;
  *disassembly = CreateShaderBuffer(text.c_str(), text.size() + 1);
  return *disassembly ? D3D_OK : E_OUTOFMEMORY;
}
