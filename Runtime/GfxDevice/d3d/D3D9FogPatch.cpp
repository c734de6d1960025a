/*
 * Rewrites Shader Model 3 assembly text so that the shaders compute fog themselves. The vertex
 * patch copies the depth written to o0 into an extra output, and the pixel patch declares the
 * matching input, turns it into a fog factor and blends the colour. Both edit the string in place,
 * pass other profiles through untouched with true, and can return false after the declaration has
 * already been inserted. The pixel patch takes its constant registers from the caller;
 * FindFreeConstantRegister finds the first one above those in use.
 */
#include "Runtime/GfxDevice/d3d/D3D9FogPatch.h"
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Utilities/StringUtility.h"

namespace
{
// Register numbers past this say nothing more: the register files end far
// below it, and the saturation keeps "def c99999999999" from overflowing.
constexpr int32_t kNumberCap = 1 << 20;

bool IsLineBreak(char c)
{
  return c == '\n' || c == '\r';
}

bool IsBlank(char c)
{
  return c == ' ' || c == '\t' || IsLineBreak(c);
}

// The decimal number at pos (0 without digits), saturated at kNumberCap.
int32_t ReadNumber(const std::string& text, size_t pos)
{
  int32_t value = 0;
  // The cap applies after each digit, so the largest intermediate is 1048576 * 10 + 9, well inside
  // int32_t.
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
    value = std::min(kNumberCap, value * 10 + (text[pos] - '0'));
  return value;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
  // The search resumes behind the inserted text, so a replacement that contains the pattern is not
  // matched again.
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

__attribute__((format(printf, 2, 3))) void AppendLine(std::string& text, const char* format, ...)
{
  char line[96];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  text += line;
}
}

int32_t FindMaxDeclaredRegister(const std::string& text, char letter)
{
  int32_t found = -1;
  for (size_t pos = text.find("dcl_"); pos != std::string::npos; pos = text.find("dcl_", pos + 1))
  {
    size_t at = pos + 4;
    while (at < text.size() && !IsBlank(text[at]))
      ++at;
    while (at < text.size() && IsBlank(text[at]))
      ++at;
    // For "dcl_texcoord0 o1.xy" and letter 'o' this reads 1; operands of another register file are
    // skipped, and -1 remains when none match.
    if (at < text.size() && text[at] == letter)
      found = std::max(found, ReadNumber(text, at + 1));
  }
  return found;
}

bool InsertFogDeclaration(const char* name, std::string& text)
{
  if (text.size() <= 6)
    return false;
  // Six is the length of "vs_3_0" or "ps_3_0". The declaration goes in front of the first
  // non-empty line after the version line, and text without such a line is refused.
  size_t at = 6;
  while (at < text.size() && !IsLineBreak(text[at]))
    ++at;
  if (at == text.size())
    return false;
  while (at < text.size() && IsLineBreak(text[at]))
    ++at;
  if (at == text.size())
    return false;
  text.insert(at, std::string("dcl_fog ") + name + "\n");
  return true;
}

// Returns one past the highest constant in use, or 0 when there is none. A value parameter at 8
// with 4 rows reaches 11, a built-in matrix at 12 reaches 15 and "def c20" reaches 20, giving 21.
int32_t FindFreeConstantRegister(const GpuProgramParameters& params, const std::string& text)
{
  int32_t last = -1;
  for (const GpuProgramParameters::ValueParameter& param : params.GetValueParams())
    last = std::max(last, param.index + int32_t(param.rowCount) - 1);
  for (const BuiltinMatrixParamSlot& slot : params.GetBuiltinParams())
    if (slot.gpuIndex >= 0)
      last = std::max(last, slot.gpuIndex + 3);
  for (size_t pos = text.find("def c"); pos != std::string::npos; pos = text.find("def c", pos + 1))
    last = std::max(last, ReadNumber(text, pos + 5));
  return std::min(last, kNumberCap) + 1;
}

bool PatchVertexShaderFog(std::string& text)
{
  if (!BeginsWith(text, "vs_3_0"))
    return true;
  if (FindMaxDeclaredRegister(text, 'o') >= kD3D9FogRegister)
    return false;
  char fogName[8];
  std::snprintf(fogName, sizeof(fogName), "o%d", kD3D9FogRegister);
  if (!InsertFogDeclaration(fogName, text))
    return false;

  // The depth is o0's z: a line that writes it alone gains a twin into o9,
  // a line that writes all of o0 gains a twin that takes the source's z.
  bool wholeRegister = false;
  // Searched only after the declaration is in, because that insertion shifts offsets.
  // "dcl_position o0" has no comma after the register, so neither pattern picks it.
  size_t match = text.find("o0.z,");
  if (match == std::string::npos)
  {
    match = text.find("o0,");
    wholeRegister = true;
  }
  if (match == std::string::npos)
    return false;
  size_t lineStart = match;
  while (lineStart > 0 && !IsLineBreak(text[lineStart - 1]))
    --lineStart;
  size_t lineEnd = match;
  while (lineEnd < text.size() && !IsLineBreak(text[lineEnd]))
    ++lineEnd;

  std::string twin = text.substr(lineStart, lineEnd - lineStart);
  // "dp4 o0.z, r0, c2" becomes "dp4 o9, r0, c2", while "mov o0, r0" becomes "mov o9, r0.z".
  ReplaceAll(twin, wholeRegister ? "o0" : "o0.z", fogName);
  if (wholeRegister)
    twin += ".z";
  twin += '\n';
  // After the line's break ("\r\n" counts as one); the last line gets one.
  size_t insertAt = lineEnd;
  if (insertAt < text.size() && text[insertAt] == '\r')
    ++insertAt;
  if (insertAt < text.size() && text[insertAt] == '\n')
    ++insertAt;
  if (insertAt == text.size() && !IsLineBreak(text.back()))
  {
    text += '\n';
    ++insertAt;
  }
  text.insert(insertAt, twin);
  return true;
}

bool PatchPixelShaderFog(std::string& text, int32_t fogMode, int32_t colorRegister, int32_t paramsRegister)
{
  if (!BeginsWith(text, "ps_3_0"))
    return true;
  if (FindMaxDeclaredRegister(text, 'v') >= kD3D9FogRegister)
    return false;
  char fogName[8];
  std::snprintf(fogName, sizeof(fogName), "v%d.x", kD3D9FogRegister);
  if (!InsertFogDeclaration(fogName, text))
    return false;
  // The colour goes to a temporary that the fog blend reads.
  constexpr int32_t kColor = 30, kFactor = 31, kFog = kD3D9FogRegister;
  // r30 and r31 are the last two ps_3_0 temporaries, so the shader itself must leave them free.
  ReplaceAll(text, "oC0", "r30");
  if (!IsLineBreak(text.back()))
    text += '\n';
  const int32_t c = colorRegister, p = paramsRegister;
  // The factor is the share of the shader's colour that lrp keeps: 1 means no fog, 0 only the fog
  // colour. exp is base 2, so in mode 2 a c.y of 0.5 at depth 2 gives 2^-1, an even mix. Mode 3
  // squares the product first, and mode 1 is linear, depth * z + w. Only rgb is blended, so alpha
  // survives.
  switch (fogMode)
  {
  case 3:
    AppendLine(text, "mul r%d.x, c%d.x, v%d.x\n", kFactor, p, kFog);
    AppendLine(text, "mul r%d.x, r%d.x, r%d.x\n", kFactor, kFactor, kFactor);
    AppendLine(text, "exp_sat r%d.x, -r%d.x\n", kFactor, kFactor);
    AppendLine(text, "lrp r%d.rgb, r%d.x, r%d, c%d\n", kColor, kFactor, kColor, c);
    break;
  case 2:
    AppendLine(text, "mul r%d.x, c%d.y, v%d.x\n", kFactor, p, kFog);
    AppendLine(text, "exp_sat r%d.x, -r%d.x\n", kFactor, kFactor);
    AppendLine(text, "lrp r%d.rgb, r%d.x, r%d, c%d\n", kColor, kFactor, kColor, c);
    break;
  case 1:
    AppendLine(text, "mad_sat r%d.x, c%d.z, v%d.x, c%d.w\n", kFactor, p, kFog, p);
    AppendLine(text, "lrp r%d.rgb, r%d.x, r%d, c%d\n", kColor, kFactor, kColor, c);
    break;
  default: break;
  }
  // Needed in every mode, since the renaming left no other write to oC0.
  AppendLine(text, "mov oC0, r%d\n", kColor);
  return true;
}
