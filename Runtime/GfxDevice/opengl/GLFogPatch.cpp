/*
 * Adds fog to shader source by searching for known tokens and inserting text, without parsing the
 * language. Fog modes 1, 2 and 3 are linear, exponential and squared exponential. The ARB assembly
 * patchers leave the text untouched when they return false. The GLSL patchers insert their
 * declarations first, so after false their strings hold part of the patch. The small scanning
 * helpers return npos when no text follows, which the patchers treat as failure.
 */
#include "Runtime/GfxDevice/opengl/GLFogPatch.h"

namespace
{
constexpr size_t npos = std::string::npos;

bool IsLineBreak(char c)
{
  return c == '\r' || c == '\n';
}

size_t SkipLineBreaks(const std::string& text, size_t pos)
{
  while (pos < text.size() && IsLineBreak(text[pos]))
    ++pos;
  return pos;
}

// The start of the line after the one at `from`; npos when there is none.
size_t NextLine(const std::string& text, size_t from)
{
  size_t pos = from;
  while (pos < text.size() && !IsLineBreak(text[pos]))
    ++pos;
  pos = SkipLineBreaks(text, pos);
  return pos < text.size() ? pos : npos;
}

// Just past the statement at `from` and its line breaks; npos at the end.
size_t PastStatement(const std::string& text, size_t from)
{
  const size_t semicolon = text.find(';', from);
  if (semicolon == npos)
    return npos;
  const size_t pos = SkipLineBreaks(text, semicolon + 1);
  return pos < text.size() ? pos : npos;
}

// The search resumes after the inserted text, so a replacement that contains the searched text
// cannot loop. The searched text must not be empty.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to, size_t start = 0)
{
  for (size_t pos = text.find(from, start); pos != npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

// Past white space, line breaks and comments from `from`: what may come
// before "#version". An unclosed block comment runs to the end.
size_t SkipBlanksAndComments(const std::string& text, size_t from)
{
  size_t pos = from;
  while (pos < text.size())
  {
    if (text[pos] == ' ' || text[pos] == '\t' || IsLineBreak(text[pos]))
      ++pos;
    else if (text.compare(pos, 2, "//") == 0)
    {
      while (pos < text.size() && !IsLineBreak(text[pos]))
        ++pos;
    }
    else if (text.compare(pos, 2, "/*") == 0)
    {
      const size_t end = text.find("*/", pos + 2);
      pos = end == npos ? text.size() : end + 2;
    }
    else
      break;
  }
  return pos;
}

// The factor is 1 for the plain colour and 0 for full fog. In mode 2, y = 0.5 at depth 2 gives
// exp2(-1) = 0.5, an even mix. Other modes give an empty string.
std::string FogMixLines(int32_t fogMode, const std::string& target)
{
  std::string lines;
  if (fogMode == 3)
    lines = "  float _patchFog = _brimo_FogParams.x * _brimo_FogVar;\n  _patchFog = _patchFog * _patchFog;\n"
            "  _patchFog = clamp (exp2(-_patchFog), 0.0, 1.0);\n  ";
  else if (fogMode == 2)
    lines = "  float _patchFog = _brimo_FogParams.y * _brimo_FogVar;\n  _patchFog = clamp (exp2(-_patchFog), 0.0, 1.0);\n  ";
  else if (fogMode == 1)
    lines = "  float _patchFog = clamp (_brimo_FogParams.z * _brimo_FogVar + _brimo_FogParams.w, 0.0, 1.0);\n  ";
  else
    return lines;
  return lines + target + ".rgb = mix (_brimo_FogColor.rgb, " + target + ".rgb, _patchFog);\n";
}
}

// GLSL allows just blanks and comments before "#version", so declarations have to go after it.
// "#version 120\nvoid" gives 13; without a version line the result is 0, even when comments lead
// the text.
size_t GLSLPreambleEnd(const std::string& text)
{
  size_t pos = SkipBlanksAndComments(text, 0);
  if (text.compare(pos, 8, "#version") != 0)
    return 0;
  while (pos < text.size() && !IsLineBreak(text[pos]))
    ++pos;
  if (pos < text.size() && text[pos] == '\r')
    ++pos;
  if (pos < text.size() && text[pos] == '\n')
    ++pos;
  return pos;
}

bool PatchARBFragmentFog(std::string& text, int32_t fogMode)
{
  static const char* const kOptions[4] = {nullptr, "OPTION ARB_fog_linear;\n", "OPTION ARB_fog_exp;\n",
                                          "OPTION ARB_fog_exp2;\n"};
  // Also keeps the index into kOptions within 1 to 3. A program that already has a fog option is
  // left alone.
  if (fogMode < 1 || fogMode > 3 || text.find("OPTION ARB_fog_") != npos)
    return false;
  const size_t header = text.find("!!ARBfp1.0");
  if (header == npos)
    return false;
  // The 10 is the length of "!!ARBfp1.0"; options must precede the program's other statements.
  const size_t line = NextLine(text, header + 10);
  if (line == npos)
    return false;
  text.insert(line, kOptions[fogMode]);
  return true;
}

// Duplicates the first line that mentions the position output, with the fog coordinate as its
// target. "MOV result.position, R0;" gains a second line "MOV result.fogcoord, R0.z;".
bool PatchARBVertexFog(std::string& text)
{
  if (text.find("result.fogcoord") != npos)
    return false;
  // The longer name is tried first, since "result.position" would match it as well and lead to a
  // second ".z".
  std::string what = "result.position.z";
  size_t found = text.find(what);
  const bool whole = found == npos;
  if (whole)
  {
    what = "result.position";
    found = text.find(what);
    if (found == npos)
      return false;
  }
  size_t begin = found;
  while (begin > 0 && !IsLineBreak(text[begin - 1]))
    --begin;
  size_t end = found;
  while (end < text.size() && !IsLineBreak(text[end]))
    ++end;
  std::string line = text.substr(begin, end - begin);
  ReplaceAll(line, what, "result.fogcoord");
  if (whole)
  {
    line.pop_back();  // the line holds "result.position": never empty
    line += ".z;";
  }
  line += '\n';
  // Right after the copied line's own line break (CR LF counts as one).
  size_t at = end;
  if (at < text.size() && text[at] == '\r')
    ++at;
  if (at < text.size() && text[at] == '\n')
    ++at;
  if (at == end)
  {
    // The last line had no break: give it one before the new line.
    text.insert(at, "\n");
    ++at;
  }
  text.insert(at, line);
  return true;
}

bool PatchGLSLFog(std::string& text, int32_t fogMode)
{
  // Goes in before any offset is taken, so the positions found below stay valid. Both sections of
  // the text see these declarations.
  text.insert(GLSLPreambleEnd(text),
              "uniform vec4 _brimo_FogColor; uniform vec4 _brimo_FogParams;\nvarying float _brimo_FogVar;\n");
  const size_t vertex = text.find("#ifdef VERTEX");
  if (vertex == npos)
    return false;
  const size_t vertexBody = NextLine(text, vertex);
  if (vertexBody == npos)
    return false;
  const size_t position = text.find("gl_Position", vertexBody);
  if (position == npos)
    return false;
  const size_t afterPosition = PastStatement(text, position);
  if (afterPosition == npos)
    return false;
  // Passes on raw depth; the factor is worked out per fragment by FogMixLines.
  text.insert(afterPosition, "_brimo_FogVar = gl_Position.z;\n");

  // Searched after the vertex insertion, so the offset already includes the added line.
  const size_t fragment = text.find("#ifdef FRAGMENT");
  if (fragment == npos)
    return false;
  const size_t fragmentBody = NextLine(text, fragment);
  if (fragmentBody == npos)
    return false;
  std::string target = "gl_FragData[0]";
  size_t output = text.find(target, fragmentBody);
  if (output == npos)
  {
    target = "gl_FragColor";
    output = text.find(target, fragmentBody);
    if (output == npos)
      return false;
  }
  const size_t afterOutput = PastStatement(text, output);
  if (afterOutput == npos)
    return false;
  text.insert(afterOutput, FogMixLines(fogMode, target));
  return true;
}

// Takes the stages as separate strings and computes the factor per vertex. It is clamped to 0 to
// 1, which fits the lowp varying.
bool PatchGLSLESFog(std::string& vertex, std::string& fragment, int32_t fogMode)
{
  vertex.insert(GLSLPreambleEnd(vertex), "uniform highp vec4 _brimo_FogParams;\nvarying lowp float _brimo_FogVar;\n");
  fragment.insert(GLSLPreambleEnd(fragment), "uniform lowp vec4 _brimo_FogColor;\nvarying lowp float _brimo_FogVar;\n");
  const size_t position = vertex.find("gl_Position");
  if (position == npos)
    return false;
  const size_t afterPosition = PastStatement(vertex, position);
  if (afterPosition == npos)
    return false;
  if (fogMode == 1)
    vertex.insert(afterPosition,
                  "  _brimo_FogVar = clamp (_brimo_FogParams.z * gl_Position.z + _brimo_FogParams.w, 0.0, 1.0);\n");
  else if (fogMode == 2)
    vertex.insert(afterPosition, "  float _patchFog = _brimo_FogParams.y * gl_Position.z;\n"
                                 "  _brimo_FogVar = clamp (exp2(-_patchFog), 0.0, 1.0);\n");
  else if (fogMode == 3)
    vertex.insert(afterPosition, "  float _patchFog = _brimo_FogParams.x * gl_Position.z;\n"
                                 "  _patchFog = _patchFog * _patchFog;\n"
                                 "  _brimo_FogVar = clamp (exp2(-_patchFog), 0.0, 1.0);\n");

  std::string target = "gl_FragData[0]";
  size_t first = fragment.find(target);
  if (first == npos)
  {
    target = "gl_FragColor";
    first = fragment.find(target);
    if (first == npos)
      return false;
  }
  const std::string patched = "_patchFragColor";
  // The replacement begins at first, so first still marks the start of the output name afterwards,
  // and end is measured on the changed text.
  ReplaceAll(fragment, target, patched, first);
  const size_t end = PastStatement(fragment, first);
  if (end == npos)
    return false;
  // Walks back to the start of the statement, so the declaration lands before it and not inside
  // it.
  size_t start = first;
  while (start > 0 && fragment[start] != ';' && fragment[start] != '{')
    --start;
  if (fragment[start] == ';' || fragment[start] == '{')
    ++start;
  while (start < fragment.size() && (fragment[start] == ' ' || fragment[start] == '\t' || fragment[start] == '\n' ||
                                     fragment[start] == '\v' || fragment[start] == '\f' || fragment[start] == '\r'))
    ++start;
  const std::string declaration = "lowp vec4 _patchFragColor;\n";
  fragment.insert(start, declaration);
  // The declaration went in ahead of end and moved it by its 27 characters. The mix reads the
  // temporary and then writes the real output.
  fragment.insert(end + declaration.size(),
                  "  _patchFragColor.rgb = mix (_brimo_FogColor.rgb, _patchFragColor.rgb, _brimo_FogVar); " + target +
                    " = _patchFragColor;\n");
  return true;
}

std::string WithGLSLPreambleLine(const std::string& text, const char* line)
{
  std::string result = text;
  size_t at = GLSLPreambleEnd(result);
  // True when "#version" is the last line and has no break; the added line would otherwise join
  // it. "#version 100" with "#define A\n" becomes "#version 100\n#define A\n".
  if (at > 0 && result[at - 1] != '\n' && result[at - 1] != '\r')
  {
    result.insert(at, "\n");
    ++at;
  }
  result.insert(at, line);
  return result;
}
