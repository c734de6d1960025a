// Shader assembly text to tokens. One instruction a line; "//" and ";" start
// comments. The first statement names the version; everything after it is
// checked against that version's instructions and register file.
#include "Platform/Direct3D9/D3DXShader.h"
#include "Platform/Direct3D9/ShaderTokens.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace d3d9ref::shader
{
namespace
{

std::string_view Trim(std::string_view s)
{
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
    s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
    s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s)
{
  std::string out(s);
  for (char& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A run of 1 to 4 decimal digits that is the whole of `s`.
bool ParseIndex(std::string_view s, uint32_t& value)
{
  // Four digits cap the value at 9999, so the sum below cannot overflow. On failure `value` may be
  // untouched or half built, so callers use it only after true.
  if (s.empty() || s.size() > 4)
    return false;
  value = 0;
  for (char c : s)
  {
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return true;
}

// Position and color letters share the indices 0 to 3. The -1 for other characters lets callers
// refuse them with a simple comparison.
int ComponentIndex(char c)
{
  switch (c)
  {
  case 'x':
  case 'r': return 0;
  case 'y':
  case 'g': return 1;
  case 'z':
  case 'b': return 2;
  case 'w':
  case 'a': return 3;
  default: return -1;
  }
}

// The version is major times ten plus minor, so pixel version 20 gives "ps_2_0".
std::string VersionName(bool pixel, int version)
{
  return std::string(pixel ? "ps_" : "vs_") + char('0' + version / 10) + "_" + char('0' + version % 10);
}

// Values for the modifier field that Source shifts to bit 24 of a source token. The negated forms
// of bias and sign are one above the plain forms, and Source relies on that when it adds 1.
enum SourceModifier : uint32_t
{
  kModNone = 0,
  kModNegate = 1,
  kModBias = 2,
  kModBiasNegate = 3,
  kModSign = 4,
  kModSignNegate = 5,
  kModComplement = 6,
  kModAbs = 11,
  kModAbsNegate = 12,
};

// Assembles one text, once: the version statement picks the register file, and later statements
// append their tokens to m_Tokens. The first error ends the run. The text is only viewed, not
// copied, so it must outlive the object.
class Assembler
{
public:
  Assembler(const char* text, size_t length) : m_Text(text, length)
  {
    // A NUL within the given length ends the text, as it ends a C string.
    const size_t nul = m_Text.find('\0');
    if (nul != std::string_view::npos)
      m_Text = m_Text.substr(0, nul);
  }

  // Returns false at the first bad statement and leaves `tokens` as it was; the caller's vector is
  // filled only after the whole text has passed.
  bool Assemble(std::vector<DWORD>& tokens)
  {
    size_t start = 0;
    while (start <= m_Text.size())
    {
      size_t end = m_Text.find('\n', start);
      if (end == std::string_view::npos)
        end = m_Text.size();
      ++m_Line;
      std::string_view line = m_Text.substr(start, end - start);
      // npos is the largest size_t, so the minimum is the nearer of the two comment marks, or npos
      // when the line has neither.
      const size_t comment = std::min(line.find("//"), line.find(';'));
      if (comment != std::string_view::npos)
        line = line.substr(0, comment);
      // Trimming also drops the '\r' that a CRLF line end leaves behind.
      line = Trim(line);
      if (!line.empty() && !Statement(line))
        return false;
      start = end + 1;
    }
    // These end-of-text checks report the last line number, since m_Line stays there after the
    // loop.
    if (m_File == nullptr)
      return Fail("no shader version");
    if (!m_Flow.empty())
      return Fail(std::string("'") + FlowName(m_Flow.back()) + "' is never closed");
    m_Tokens.push_back(kEndToken);
    tokens.swap(m_Tokens);
    return true;
  }

  const std::string& Error() const { return m_Error; }

private:
  // Always returns false, so a check can report and leave in one statement. The line is the one
  // Assemble is on.
  bool Fail(const std::string& message)
  {
    m_Error = "(line " + std::to_string(m_Line) + "): error: " + message + "\n";
    return false;
  }

  // Both 'i' (an open if) and 'e' (an if past its else) map to "if", the word the shader text
  // used.
  static const char* FlowName(char kind)
  {
    switch (kind)
    {
    case 'r': return "rep";
    case 'l': return "loop";
    default: return "if";
    }
  }

  std::string Name() const { return VersionName(m_Pixel, m_Version); }

  // Splits a trimmed, comment-free line into mnemonic and operands and hands it on. While m_File
  // is null the line must be the version statement, because the later checks all need the register
  // file.
  bool Statement(std::string_view line)
  {
    if (m_File == nullptr)
      return VersionStatement(line);
    bool coIssue = false;
    if (line.front() == '+')
    {
      coIssue = true;
      line = Trim(line.substr(1));
    }
    size_t space = 0;
    while (space < line.size() && !std::isspace(static_cast<unsigned char>(line[space])))
      ++space;
    const std::string mnemonic = Lower(line.substr(0, space));
    std::vector<std::string_view> operands;
    std::string_view rest = Trim(line.substr(space));
    while (!rest.empty())
    {
      const size_t comma = rest.find(',');
      operands.push_back(Trim(rest.substr(0, comma)));
      if (operands.back().empty())
        return Fail("empty operand");
      if (comma == std::string_view::npos)
        break;
      rest = rest.substr(comma + 1);
      // Catches a trailing comma. Without it "mov r0, c0," would leave an empty rest, end the loop
      // and pass as two operands.
      if (Trim(rest).empty())
        return Fail("empty operand");
    }
    // Only pixel versions below 2.0 pass, and Instruction relies on this when it sets the co-issue
    // bit.
    if (coIssue && (!m_Pixel || m_Version >= 20))
      return Fail("co-issue '+' exists only in ps_1_1");
    if (mnemonic == "dcl" || mnemonic.rfind("dcl_", 0) == 0)
      return !coIssue ? Declaration(mnemonic, operands) : Fail("a declaration cannot be co-issued");
    if (mnemonic == "def" || mnemonic == "defi" || mnemonic == "defb")
      return !coIssue ? Definition(mnemonic, operands) : Fail("a definition cannot be co-issued");
    return Instruction(mnemonic, operands, coIssue);
  }

  // Accepts exactly six characters such as "ps_2_0", in either case: '2' and '0' make version 20.
  // A well-formed name that has no register file falls through to the same error as a malformed
  // one.
  bool VersionStatement(std::string_view line)
  {
    const std::string word = Lower(line);
    if (word.size() == 6 && (word[0] == 'v' || word[0] == 'p') && word[1] == 's' && word[2] == '_' &&
        word[4] == '_' && std::isdigit(static_cast<unsigned char>(word[3])) &&
        std::isdigit(static_cast<unsigned char>(word[5])))
    {
      m_Pixel = word[0] == 'p';
      m_Version = (word[3] - '0') * 10 + (word[5] - '0');
      m_File = GetRegisterFile(m_Pixel, m_Version);
      if (m_File != nullptr)
      {
        // The high half tells pixel from vertex, the low half holds major and minor in a byte
        // each: vs_1_1 gives 0xFFFE0101 and ps_3_0 gives 0xFFFF0300.
        m_Tokens.push_back((m_Pixel ? 0xFFFF0000u : 0xFFFE0000u) | DWORD(m_Version / 10) << 8 |
                           DWORD(m_Version % 10));
        return true;
      }
    }
    return Fail("unknown shader version '" + std::string(line) + "' (expected vs_1_1 … vs_3_0 or ps_1_1 … ps_3_0)");
  }

  // Parses a register name and checks it against the register file.
  bool Register(std::string_view text, uint32_t& type, uint32_t& number)
  {
    const std::string name = Lower(text);
    auto fixed = [&](const char* n, uint32_t t, uint32_t index) {
      if (name != n)
        return false;
      type = t;
      number = index;
      return true;
    };
    // `count` is how many registers of the matched kind this version has, and 0 means none. It is
    // kept apart from `known` so that a misspelled name, a missing kind and too high an index get
    // different errors.
    int count = 0;
    bool known = true;
    uint32_t index = 0;
    // The rest after the prefix must be all digits, so "oc0" cannot match the prefix "o" and "al"
    // cannot match "a". `index` may hold leftovers from a failed try; it is copied out only on a
    // match.
    auto numbered = [&](const char* prefix, uint32_t t, int available) {
      const size_t length = std::char_traits<char>::length(prefix);
      if (name.compare(0, length, prefix) != 0 || !ParseIndex(std::string_view(name).substr(length), index))
        return false;
      type = t;
      number = index;
      count = available;
      return true;
    };
    // The three names are indices 0 to 2 of one register type, hence the count of 3 that lets each
    // of them pass the range check below.
    if (fixed("opos", kRegRasterOut, 0) || fixed("ofog", kRegRasterOut, 1) || fixed("opts", kRegRasterOut, 2))
      count = m_File->position ? 3 : 0;
    else if (fixed("odepth", kRegDepthOut, 0))
      count = m_File->depth ? 1 : 0;
    else if (fixed("al", kRegLoop, 0))
      count = m_File->loop ? 1 : 0;
    else if (numbered("od", kRegAttributeOut, m_File->colorOuts) ||
             numbered("ot", kRegTexCoordOrOutput, m_File->texCoordOuts) ||
             numbered("oc", kRegColorOut, m_File->colorTargets) ||
             numbered("o", kRegTexCoordOrOutput, m_File->outputs) ||
             numbered("a", kRegAddressOrTexture, !m_Pixel && m_File->address ? 1 : 0) ||
             numbered("r", kRegTemp, m_File->temps) || numbered("v", kRegInput, m_File->inputs) ||
             numbered("c", kRegConst, m_File->constants) || numbered("i", kRegConstInt, m_File->intConstants) ||
             numbered("b", kRegConstBool, m_File->boolConstants) ||
             numbered("t", kRegAddressOrTexture, m_Pixel ? m_File->textures : 0) ||
             numbered("s", kRegSampler, m_File->samplers))
    {
    }
    else
      known = false;
    if (!known)
      return Fail("unknown register '" + std::string(text) + "'");
    // In a vertex shader "t0" is a known name with count 0 and stops here, while "a1" has count 1
    // and fails the range check that follows.
    if (count == 0)
      return Fail("register '" + std::string(text) + "' is not available in " + Name());
    if (number >= static_cast<uint32_t>(count))
      return Fail("register '" + std::string(text) + "' is outside " + Name() + "'s register file");
    return true;
  }

  // Destination lets these types be written and Source refuses to read them, so a type added here
  // changes both.
  static bool IsOutput(uint32_t type)
  {
    return type == kRegRasterOut || type == kRegAttributeOut || type == kRegColorOut || type == kRegDepthOut ||
           type == kRegTexCoordOrOutput;
  }

  // Builds one bit per component: "xz" gives 1 | 4 = 0x5. An empty mask is an error, not a full
  // mask; a missing dot is handled by Destination, which keeps 0xF.
  bool WriteMask(std::string_view text, uint32_t& mask)
  {
    mask = 0;
    int last = -1;
    for (char c : text)
    {
      const int component = ComponentIndex(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      // Components must rise, so "yx" and "xx" fail. An unknown letter gives -1, which is never
      // above `last`, so the same test refuses it before it reaches the shift.
      if (component <= last)
        return Fail("bad write mask '." + std::string(text) + "'");
      mask |= 1u << component;
      last = component;
    }
    if (text.empty())
      return Fail("empty write mask");
    // Below 2.0 a pixel shader may write the three color components (0x7), alpha (0x8) or all four
    // (0xF).
    if (m_Pixel && m_Version < 20 && mask != 0x7 && mask != 0x8 && mask != 0xF)
      return Fail("write mask '." + std::string(text) + "' is not available in " + Name());
    return true;
  }

  // "reg[.mask]" as a destination, or as the register a declaration declares.
  bool Destination(std::string_view text, DWORD& token, bool declaration)
  {
    const size_t dot = text.find('.');
    uint32_t type, number, mask = 0xF;
    if (!Register(text.substr(0, dot), type, number))
      return false;
    if (dot != std::string_view::npos && !WriteMask(text.substr(dot + 1), mask))
      return false;
    // With `declaration` set the register need not be writable, which lets inputs and samplers be
    // declared. The name, range and mask are checked either way.
    if (!declaration)
    {
      // The shared address/texture type means a0 in a vertex shader, writable here in each
      // version, and a t register in a pixel shader, writable below 2.0 only.
      const bool writable = type == kRegTemp || IsOutput(type) ||
                            (type == kRegAddressOrTexture && (m_Pixel ? m_Version < 20 : true));
      if (!writable)
        return Fail("register '" + std::string(text.substr(0, dot)) + "' cannot be written");
    }
    token = MakeParameter(type, number) | mask << 16;
    return true;
  }

  // Packs four 2-bit selectors, x lowest: "xyzw" is 0 | 1<<2 | 2<<4 | 3<<6 = 0xE4. A short swizzle
  // repeats its last letter, so "xy" reads as "xyyy" and gives 0x54.
  bool Swizzle(std::string_view text, uint32_t& swizzle)
  {
    if (text.empty() || text.size() > 4)
      return Fail("bad swizzle '." + std::string(text) + "'");
    int components[4];
    for (size_t k = 0; k < 4; ++k)
    {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[std::min(k, text.size() - 1)])));
      components[k] = ComponentIndex(c);
      if (components[k] < 0)
        return Fail("bad swizzle '." + std::string(text) + "'");
    }
    swizzle = components[0] | components[1] << 2 | components[2] << 4 | components[3] << 6;
    // Shader model 1 pixel shaders select the whole register, its alpha or its blue only.
    if (m_Pixel && m_Version < 20 && swizzle != 0xE4 && swizzle != 0xFF && swizzle != 0xAA)
      return Fail("a write mask or swizzle '." + std::string(text) + "' cannot stand on a source in " + Name());
    return true;
  }

  // "[a0.x]", "[aL]", "[a0.x + 12]" or "[12 + a0.x]": the address register
  // token (or none before 2.0) and the offset.
  bool RelativeAddress(std::string_view inside, DWORD& addressToken, uint32_t& offset)
  {
    offset = 0;
    bool haveAddress = false;
    // Takes the terms between '+' signs in either order. One address register at most is accepted,
    // and a stray '+' leaves an empty term that fails.
    while (true)
    {
      const size_t plus = inside.find('+');
      const std::string term = Lower(Trim(inside.substr(0, plus)));
      uint32_t value;
      if (term == "al" && m_File->loop && !haveAddress)
      {
        addressToken = MakeParameter(kRegLoop, 0);
        haveAddress = true;
      }
      else if (term.size() == 4 && term.compare(0, 3, "a0.") == 0 && !m_Pixel && !haveAddress &&
               ComponentIndex(term[3]) >= 0 && (m_Version >= 20 || term[3] == 'x'))
      {
        // The chosen component is copied to all four swizzle fields: a0.y has index 1 and gives
        // 0x55, placed at bit 16.
        const uint32_t c = static_cast<uint32_t>(ComponentIndex(term[3]));
        addressToken = MakeParameter(kRegAddressOrTexture, 0) | (c | c << 2 | c << 4 | c << 6) << 16;
        haveAddress = true;
      }
      else if (ParseIndex(term, value) && offset == 0)
        offset = value;
      else
        return Fail("bad relative address '[" + std::string(inside) + "]'");
      if (plus == std::string_view::npos)
        break;
      inside = inside.substr(plus + 1);
    }
    // A plain number such as "c[12]" ends here, since brackets must hold an address register.
    if (!haveAddress)
      return Fail("relative address without an address register");
    return true;
  }

  // Reads an optional '-' or "1-", the register, an optional bracket, then swizzle and modifier
  // suffixes. Appends one token to `out`, or two for relative addressing from 2.0 on. Nothing is
  // appended on failure.
  bool Source(std::string_view text, std::vector<DWORD>& out)
  {
    bool negate = false, complement = false;
    // "1-" is tested first because it starts with a digit, which would otherwise be read as part
    // of the register name.
    if (text.substr(0, 2) == "1-")
    {
      complement = true;
      text = Trim(text.substr(2));
    }
    else if (!text.empty() && text.front() == '-')
    {
      negate = true;
      text = Trim(text.substr(1));
    }
    size_t end = 0;
    while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end])))
      ++end;
    std::string_view registerText = text.substr(0, end);
    text = text.substr(end);
    bool relative = false;
    DWORD addressToken = 0;
    uint32_t offset = 0;
    if (!text.empty() && text.front() == '[')
    {
      const size_t close = text.find(']');
      if (close == std::string_view::npos)
        return Fail("missing ']'");
      if (!RelativeAddress(text.substr(1, close - 1), addressToken, offset))
        return false;
      relative = true;
      text = text.substr(close + 1);
    }
    uint32_t type, number;
    // "c[a0.x + 12]": the register letter alone names register 0 plus the offset.
    const std::string lowered = Lower(registerText);
    // Register would refuse a bare "c", as it needs digits after the prefix, so this form is
    // handled before calling it.
    if (relative && lowered == "c")
    {
      type = kRegConst;
      number = 0;
    }
    else if (!Register(registerText, type, number))
      return false;
    if (relative)
    {
      if (type != kRegConst)
        return Fail("relative addressing applies to constants only");
      // The number before the bracket and the offset inside add up: c10[a0.x + 12] has base 22.
      // The range check covers this base only, as the address register's value is not known until
      // the shader runs.
      number += offset;
      if (number >= static_cast<uint32_t>(m_File->constants))
        return Fail("register 'c" + std::to_string(number) + "' is outside " + Name() + "'s register file");
      // aL may index constants in vertex shaders from 2.0 on and in pixel shaders from 3.0 on.
      if (ParameterType(addressToken) == kRegLoop && m_Version < 30 && !(!m_Pixel && m_Version >= 20))
        return Fail("aL addressing is not available in " + Name());
    }
    if (IsOutput(type))
      return Fail("output register '" + std::string(registerText) + "' cannot be read");
    uint32_t swizzle = 0xE4;
    std::string suffix;
    // Swizzle and modifier may come in either order, so "r0.x_abs" and "r0_abs.x" read alike. Both
    // branches consume at least the '.' or '_', so the loop ends.
    while (!text.empty())
    {
      if (text.front() == '.')
      {
        size_t n = 1;
        while (n < text.size() && std::isalpha(static_cast<unsigned char>(text[n])))
          ++n;
        if (!Swizzle(text.substr(1, n - 1), swizzle))
          return false;
        text = text.substr(n);
      }
      else if (text.front() == '_' && suffix.empty())
      {
        size_t n = 1;
        while (n < text.size() && std::isalnum(static_cast<unsigned char>(text[n])))
          ++n;
        suffix = Lower(text.substr(1, n - 1));
        text = text.substr(n);
      }
      else
        return Fail("unexpected '" + std::string(text) + "' after a source register");
    }
    uint32_t modifier = negate ? kModNegate : kModNone;
    const bool shaderModel1Pixel = m_Pixel && m_Version < 20;
    // The modifier field holds a single value, so "1-" cannot be combined with a suffix.
    if (complement)
    {
      if (!shaderModel1Pixel || !suffix.empty())
        return Fail("'1-' is not available here");
      modifier = kModComplement;
    }
    if (suffix == "bias" || suffix == "bx2")
    {
      if (!shaderModel1Pixel)
        return Fail("'_" + suffix + "' is not available in " + Name());
      // Adding 1 picks the negated form: "-r0_bx2" goes from kModSign (4) to kModSignNegate (5).
      modifier = (suffix == "bias" ? kModBias : kModSign) + (negate ? 1 : 0);
    }
    else if (suffix == "abs")
    {
      if (m_Version < 30)
        return Fail("'_abs' is not available in " + Name());
      modifier = negate ? kModAbsNegate : kModAbs;
    }
    else if (!suffix.empty())
      return Fail("unknown source modifier '_" + suffix + "'");
    // Swizzle sits at bit 16 and the modifier at bit 24. Without a suffix the swizzle stays 0xE4,
    // the identity.
    out.push_back(MakeParameter(type, number) | swizzle << 16 | modifier << 24 | (relative ? kRelativeBit : 0));
    // The address token must directly follow its source token. Below 2.0 the relative bit stands
    // alone and the address token is dropped.
    if (relative && m_Version >= 20)
      out.push_back(addressToken);
    return true;
  }

  // From 2.0 on, the instruction token carries the number of parameter tokens at bit 24. It counts
  // tokens, not operands: with a destination and three sources, one of them relative, it is 5, not
  // 4.
  void Emit(DWORD instruction, const std::vector<DWORD>& parameters)
  {
    if (m_Version >= 20)
      instruction |= static_cast<DWORD>(parameters.size()) << 24;
    m_Tokens.push_back(instruction);
    m_Tokens.insert(m_Tokens.end(), parameters.begin(), parameters.end());
  }

  // Builds the usage or texture type token and the register token. The register is parsed first
  // and then matched against the form of the declaration, since which pairs are legal depends on
  // stage and version.
  bool Declaration(const std::string& mnemonic, const std::vector<std::string_view>& operands)
  {
    if (m_Pixel && m_Version < 20)
      return Fail("declarations are not available in " + Name());
    if (operands.size() != 1)
      return Fail("'" + mnemonic + "' takes 1 operand");
    DWORD usageToken = kParameterBit;
    const std::string kind = mnemonic.size() > 4 ? mnemonic.substr(4) : std::string();
    enum
    {
      kPlain,
      kUsage,
      kSampler
    } form = kPlain;
    if (kind == "2d" || kind == "cube" || kind == "volume")
    {
      form = kSampler;
      // The texture type goes to bit 27: 2 for 2d, 3 for cube and 4 for volume, so "dcl_2d" adds
      // 0x10000000.
      usageToken |= DWORD(kind == "2d" ? 2 : kind == "cube" ? 3 : 4) << 27;
    }
    else if (!kind.empty())
    {
      // Splits trailing digits off the usage name: "texcoord3" becomes "texcoord" and index 3.
      // Without digits the index stays 0.
      size_t digits = kind.size();
      while (digits > 0 && std::isdigit(static_cast<unsigned char>(kind[digits - 1])))
        --digits;
      uint32_t usage = kUsageCount, index = 0;
      for (uint32_t u = 0; u < kUsageCount; ++u)
        if (kind.compare(0, digits, GetUsageName(u)) == 0 && std::string_view(GetUsageName(u)).size() == digits)
          usage = u;
      // kUsageCount still standing means that no usage name matched. The index may not go above
      // 15.
      if (usage == kUsageCount || (digits < kind.size() && (!ParseIndex(kind.substr(digits), index) || index > 15)))
        return Fail("unknown declaration '" + mnemonic + "'");
      form = kUsage;
      usageToken |= usage | index << 16;
    }
    DWORD registerToken;
    if (!Destination(operands[0], registerToken, true))
      return false;
    const uint32_t type = ParameterType(registerToken);
    // Samplers take a texture type. A usage fits vertex inputs, pixel inputs from 3.0 on and
    // vertex outputs from 3.0 on. A bare "dcl" fits only v and t registers in ps_2_0.
    const bool fits = form == kSampler ? type == kRegSampler
                      : form == kUsage
                          ? (type == kRegInput && (!m_Pixel || m_Version >= 30)) ||
                                (type == kRegTexCoordOrOutput && !m_Pixel && m_Version >= 30)
                          : m_Pixel && m_Version == 20 && (type == kRegInput || type == kRegAddressOrTexture);
    if (!fits)
      return Fail("'" + mnemonic + " " + std::string(operands[0]) + "' is not a declaration of " + Name());
    Emit(kOpDcl, {usageToken, registerToken});
    return true;
  }

  // Handles constants given in the shader text: a register followed by four numbers, or by one
  // true/false for defb. Definitions do not pass through Count, so they use up none of the
  // instruction limit.
  bool Definition(const std::string& mnemonic, const std::vector<std::string_view>& operands)
  {
    const bool isFloat = mnemonic == "def", isBool = mnemonic == "defb";
    const size_t values = isBool ? 1 : 4;
    if (operands.size() != values + 1)
      return Fail("'" + mnemonic + "' takes " + std::to_string(values + 1) + " operands");
    uint32_t type, number;
    if (!Register(operands[0], type, number))
      return false;
    const uint32_t wanted = isFloat ? kRegConst : isBool ? kRegConstBool : kRegConstInt;
    if (type != wanted)
      return Fail("'" + mnemonic + "' defines " + (isFloat ? "c" : isBool ? "b" : "i") + " registers only");
    // The destination has the full write mask 0xF; the operand goes straight to Register, which
    // knows no mask, so "c0.x" is refused.
    std::vector<DWORD> parameters = {MakeParameter(type, number) | 0xFu << 16};
    for (size_t k = 1; k < operands.size(); ++k)
    {
      // The operand is a view into the middle of the text, while strtof and strtoll need a
      // NUL-terminated string, hence the copy.
      const std::string value(operands[k]);
      char* end = nullptr;
      // The conversions set errno on a range error but do not clear it, so it is reset before each
      // value.
      errno = 0;
      if (isBool)
      {
        const std::string lowered = Lower(value);
        if (lowered != "true" && lowered != "false")
          return Fail("'defb' takes true or false, not '" + value + "'");
        parameters.push_back(lowered == "true" ? 1 : 0);
        continue;
      }
      if (isFloat)
      {
        const float f = std::strtof(value.c_str(), &end);
        DWORD bits;
        // The token holds the float's bit pattern, not a converted integer: 1.0 is stored as
        // 0x3F800000.
        std::memcpy(&bits, &f, 4);
        parameters.push_back(bits);
      }
      else
      {
        const long long v = std::strtoll(value.c_str(), &end, 10);
        // long long is wider than the 32-bit token, so a value such as 3000000000 parses well.
        // Setting ERANGE here sends it to the shared check below.
        if (v < INT32_MIN || v > INT32_MAX)
          errno = ERANGE;
        parameters.push_back(static_cast<DWORD>(static_cast<int32_t>(v)));
      }
      // Refuses text with no number in it, characters left over after one (as in "1.0f") and
      // values out of range. Nothing has been emitted yet at this point.
      if (end == value.c_str() || *end != '\0' || errno == ERANGE)
        return Fail("bad number '" + value + "'");
    }
    Emit(mnemonic == "def" ? kOpDef : isBool ? kOpDefB : kOpDefI, parameters);
    return true;
  }

  // Splits the mnemonic, finds the table row for this version, then checks modifiers, operands,
  // flow and limits. The tokens are emitted last, once all of these have passed.
  bool Instruction(const std::string& mnemonic, const std::vector<std::string_view>& operands, bool coIssue)
  {
    std::vector<std::string> parts;
    for (size_t start = 0;;)
    {
      const size_t underscore = mnemonic.find('_', start);
      parts.push_back(mnemonic.substr(start, underscore - start));
      if (underscore == std::string::npos)
        break;
      start = underscore + 1;
    }
    // A comparison name can only be the second part of the mnemonic. When present it is not a
    // modifier, so the modifier loop starts one part later.
    uint32_t comparison = 0;
    size_t modifiersFrom = 1;
    if (parts.size() > 1)
      for (uint32_t c = 1; c <= 6; ++c)
        if (parts[1] == GetComparisonName(c))
        {
          comparison = c;
          modifiersFrom = 2;
        }
    int count = 0;
    const OpcodeInfo* table = GetOpcodes(count);
    const OpcodeInfo* info = nullptr;
    bool named = false;
    // Rows that share a name are tried in turn until one is available in this version. A row
    // matches only if it takes a comparison exactly when the text has one. `named` separates an
    // unknown instruction from an unavailable one.
    for (int k = 0; k < count; ++k)
    {
      if (parts[0] != table[k].name || ((table[k].flags & kOpComparison) != 0) != (comparison != 0))
        continue;
      named = true;
      if (IsAvailable(table[k], m_Pixel, m_Version))
      {
        info = &table[k];
        break;
      }
    }
    if (!named)
      return Fail("unknown instruction '" + mnemonic + "'");
    if (info == nullptr)
      return Fail("instruction '" + mnemonic + "' is not available in " + Name());

    uint32_t resultModifier = 0, shift = 0;
    for (size_t k = modifiersFrom; k < parts.size(); ++k)
    {
      const std::string& m = parts[k];
      const bool scale = m == "x2" || m == "x4" || m == "x8" || m == "d2" || m == "d4" || m == "d8";
      if (m == "sat")
        resultModifier |= 1;
      else if (m == "pp" && m_Pixel && m_Version >= 20)
        resultModifier |= 2;
      else if (m == "centroid" && m_Pixel && m_Version >= 20)
        resultModifier |= 4;
      else if (scale && m_Pixel && m_Version < 20 && shift == 0)
        shift = m == "x2" ? 1 : m == "x4" ? 2 : m == "x8" ? 3 : m == "d2" ? 15 : m == "d4" ? 14 : 13;
      else
        return Fail("modifier '_" + m + "' is not available on '" + parts[0] + "' in " + Name());
    }
    const bool hasDest = (info->flags & kOpNoDest) == 0;
    // Modifiers are stored in the destination token, so an instruction without a destination has
    // no place for them.
    if ((resultModifier != 0 || shift != 0) && !hasDest)
      return Fail("'" + parts[0] + "' takes no modifiers");
    // The source count depends on the version, so the same text can have the right number of
    // operands in one version and not in another.
    const int sources = GetSourceCount(*info, m_Version);
    const size_t wanted = static_cast<size_t>(sources) + (hasDest ? 1 : 0);
    if (operands.size() != wanted)
      return Fail("'" + mnemonic + "' takes " + std::to_string(wanted) + " operands, not " +
                  std::to_string(operands.size()));

    std::vector<DWORD> parameters;
    if (hasDest)
    {
      DWORD dest;
      // texkill's operand is read, not written: any register it may test passes.
      if (!Destination(operands[0], dest, info->opcode == 65))
        return false;
      const uint32_t type = ParameterType(dest);
      // In a pixel shader the same type number is a t register, so the a0 rules below must not
      // apply there.
      const bool address = type == kRegAddressOrTexture && !m_Pixel;
      // Opcode 46 is 'mova' and opcode 1 is 'mov'. The two checks together tie a0 to 'mova', with
      // 'mov' also allowed below 2.0.
      if (info->opcode == 46 && !address)
        return Fail("'mova' writes a0 only");
      if (address && info->opcode != 46 && !(info->opcode == 1 && m_Version < 20))
        return Fail("only 'mova' (or 'mov' in vs_1_1) writes a0");
      if (info->opcode == 66 && m_Version < 20 && type != kRegAddressOrTexture)
        return Fail("'tex' writes a t register");
      // Adds to the register and mask: result modifiers at bit 20 and scale at bit 24. For "_sat"
      // with a full mask, bits 16 to 23 read 0x1F.
      parameters.push_back(dest | resultModifier << 20 | shift << 24);
    }
    for (size_t k = hasDest ? 1 : 0; k < operands.size(); ++k)
      if (!Source(operands[k], parameters))
        return false;
    if (!Flow(*info))
      return false;
    if (!Count(*info, coIssue))
      return false;
    // Bit 16 takes the comparison when the mnemonic has one, otherwise the control value from the
    // table row.
    Emit(info->opcode | DWORD(comparison != 0 ? comparison : info->control) << 16 | (coIssue ? kCoIssueBit : 0),
         parameters);
    // Tells the next statement whether it may start with '+'. A co-issued instruction clears it,
    // so no third one can join a pair.
    m_LastWasArithmetic = !coIssue && (info->flags & (kOpTexture | kOpNoDest)) == 0;
    return true;
  }

  // Keeps m_Flow as a stack of open blocks, innermost last. Assemble expects it to be empty at the
  // end of the text.
  bool Flow(const OpcodeInfo& info)
  {
    const std::string name = info.name;
    if (info.flags & kOpFlowOpen)
    {
      // The limit covers the blocks of all kinds together, and a limit of 0 refuses even the first
      // one.
      if (static_cast<int>(m_Flow.size()) >= m_File->nesting)
        return Fail("'" + name + "' nests deeper than " + Name() + " allows");
      m_Flow.push_back(name == "rep" ? 'r' : name == "loop" ? 'l' : 'i');
    }
    else if (info.flags & kOpElse)
    {
      if (m_Flow.empty() || m_Flow.back() != 'i')
        return Fail("'else' without a matching 'if'");
      // Marking the block 'e' makes a second 'else' fail, as that needs 'i', while the closing
      // instruction accepts both.
      m_Flow.back() = 'e';
    }
    else if (info.flags & kOpFlowClose)
    {
      const char opened = name == "endrep" ? 'r' : name == "endloop" ? 'l' : 'i';
      const bool matches = !m_Flow.empty() && (m_Flow.back() == opened || (opened == 'i' && m_Flow.back() == 'e'));
      if (!matches)
        return Fail("'" + name + "' without a matching '" + FlowName(opened) + "'");
      m_Flow.pop_back();
    }
    else if (info.flags & kOpBreak)
    {
      // The whole stack is searched, not just its top, because a break may stand in an 'if' inside
      // the loop.
      bool inLoop = false;
      for (char kind : m_Flow)
        inLoop |= kind == 'r' || kind == 'l';
      if (!inLoop)
        return Fail("'break' outside a loop");
    }
    return true;
  }

  bool Count(const OpcodeInfo& info, bool coIssue)
  {
    // A paired instruction shares its partner's slot, so it is checked but not counted.
    if (coIssue)
    {
      if (!m_LastWasArithmetic)
        return Fail("'+' pairs with an arithmetic instruction that is not paired already");
      return true;
    }
    // Texture instructions have a budget of their own only when the register file gives one;
    // otherwise they use up the common limit.
    const bool texture = (info.flags & kOpTexture) != 0 && m_File->textureInstructions > 0;
    int& used = texture ? m_TextureInstructions : m_Instructions;
    const int limit = texture ? m_File->textureInstructions : m_File->instructions;
    // Counts first and compares after: with a limit of 8, the eighth instruction passes and the
    // ninth fails.
    if (++used > limit)
      return Fail(std::string("more than ") + std::to_string(limit) + (texture ? " texture" : "") +
                  " instructions for " + Name());
    return true;
  }

  std::string_view m_Text;
  // Raised before each line is read, so the first line is 1.
  int m_Line = 0;
  bool m_Pixel = false;
  // Major times ten plus minor, so 20 stands for 2.0 and versions compare as plain integers.
  int m_Version = 0;
  // Null until the version statement has been accepted; Statement and Assemble use that as the
  // sign that no version was given yet.
  const RegisterFile* m_File = nullptr;
  std::vector<DWORD> m_Tokens;
  // One letter for each open block: 'r' for rep, 'l' for loop, 'i' for if and 'e' for an if past
  // its else.
  std::vector<char> m_Flow;
  int m_Instructions = 0, m_TextureInstructions = 0;
  bool m_LastWasArithmetic = false;
  std::string m_Error;
};

} // namespace
} // namespace d3d9ref::shader

// Runs an Assembler over the text and wraps its tokens or its error line in a buffer. The include
// handler and the flags are ignored, so no flag turns the checks off.
extern "C" __attribute__((visibility("default"))) HRESULT D3DXAssembleShader(const char* text, UINT length,
                                                                             const D3DXMACRO* defines,
                                                                             ID3DXInclude*, DWORD,
                                                                             LPD3DXBUFFER* shader,
                                                                             LPD3DXBUFFER* errors)
{
  using namespace d3d9ref::shader;
  // Cleared before the first return, so the caller never finds an old pointer there, even when
  // `shader` is null. `errors` itself may be null.
  if (errors)
    *errors = nullptr;
  if (shader == nullptr)
    return D3DERR_INVALIDCALL;
  *shader = nullptr;
  std::string message;
  std::vector<DWORD> tokens;
  // A macro list whose first name is null counts as empty and is accepted.
  if (defines != nullptr && defines->Name != nullptr)
    message = "(line 1): error: macro definitions are not supported\n";
  else
  {
    // Null text is treated as empty whatever the length says, and so fails with "no shader
    // version".
    Assembler assembler(text ? text : "", text ? length : 0);
    if (!assembler.Assemble(tokens))
      message = assembler.Error();
  }
  // An empty message means success, which holds because Fail never produces an empty one.
  if (!message.empty())
  {
    if (errors)
      *errors = CreateShaderBuffer(message.c_str(), message.size() + 1);
    return D3DXERR_INVALIDDATA;
  }
  *shader = CreateShaderBuffer(tokens.data(), tokens.size() * sizeof(DWORD));
  // When no buffer could be made for the tokens, `*errors` stays null and only the result tells of
  // the failure.
  return *shader ? D3D_OK : E_OUTOFMEMORY;
}
