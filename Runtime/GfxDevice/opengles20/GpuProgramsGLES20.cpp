/*
 * Turns one GLSL text into linked GL programs and feeds them values at draw time. The constructor
 * splits the text into vertex and fragment parts, compiles and links them as variant 0, and
 * registers the active uniforms as engine parameters. Apply picks a variant for the fog mode,
 * building it on first use, makes it current, then uploads the prepared values followed by the
 * texture settings. Program binding goes through one cached name shared by all programs, so code
 * that calls glUseProgram elsewhere must call ForgetCurrentProgramGLES20. The GL calls need a
 * current context.
 */
#include "Runtime/GfxDevice/opengles20/GpuProgramsGLES20.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>
#include "External/glazekit/Library/SubProgram.h"
#include "External/glazekit/Library/TexEnv.h"
#include "Runtime/GfxDevice/GpuProgramValueSizes.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/opengl/GLFogPatch.h"
#include "Runtime/GfxDevice/opengl/GpuProgramsGL.h"
#include "Runtime/GfxDevice/opengles/GLESCalls.h"
#include "Runtime/GfxDevice/opengles20/GlslBuiltinUniforms.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

// Fixed places for the attribute names a vertex text may use: name, location, mesh channel name,
// target component. In the texture coordinate rows the component is the location plus 2 (set 2 has
// location 5 and component 7), which FindVertexAttributesGLES20 relies on when it places tangents.
// A location of -1 marks a row that is never bound.
const GLESVertexAttribute GLESVertexAttributeTable[kGLESVertexAttributeCount] = {
  {"_glesVertex", 0, "Vertex", 1},
  {"_glesColor", 1, "Color", 2},
  {"_glesNormal", 2, "Normal", 3},
  {"_gles_unused__", -1, nullptr, 4},
  {"_glesMultiTexCoord0", 3, "TexCoord", 5},
  {"_glesMultiTexCoord1", 4, "TexCoord1", 6},
  {"_glesMultiTexCoord2", 5, "TexCoord2", 7},
  {"_glesMultiTexCoord3", 6, "TexCoord3", 8},
  {"_glesMultiTexCoord4", 7, "TexCoord4", 9},
  {"_glesMultiTexCoord5", 8, "TexCoord5", 10},
  {"_glesMultiTexCoord6", 9, "TexCoord6", 11},
  {"_glesMultiTexCoord7", 10, "TexCoord7", 12},
};

namespace
{
const char kSourceFile[] = "Runtime/GfxDevice/opengles20/GpuProgramsGLES20";
// Tangents go to the first texture-coordinate component from set 2 on that
// the program leaves free.
constexpr int32_t kFirstTangentComponent = 7;
constexpr int32_t kLastTangentComponent = 11;

// The name last passed to glUseProgram here, compared by UseProgramGLES20 to skip repeated calls.
// The initial 0 matches a new context, where no program is in use.
GLuint gCurrentProgram = 0;

// A shader's or a program's info log, as long as the driver says it is.
template<class LengthQuery, class LogQuery>
std::string ReadInfoLog(GLuint object, LengthQuery lengthQuery, LogQuery logQuery)
{
  GLint length = 0;
  lengthQuery(object, GL_INFO_LOG_LENGTH, &length);
  if (length <= 0)
    return std::string();
  std::string log(size_t(length), '\0');
  GLsizei written = 0;
  logQuery(object, length, &written, log.data());
  // The reported length counts the terminator but written does not, so the log is cut to what was
  // written. The clamp keeps the size within the buffer whatever the driver returns.
  log.resize(size_t(std::clamp<GLsizei>(written, 0, length)));
  return log;
}

std::string ShaderLog(GLuint shader)
{
  return ReadInfoLog(shader, GLES_CALL(glGetShaderiv), GLES_CALL(glGetShaderInfoLog));
}


// What the driver holds as a shader's text (its length includes the end).
std::string ShaderSource(GLuint shader)
{
  GLint length = 0;
  GLES_CALL(glGetShaderiv)(shader, GL_SHADER_SOURCE_LENGTH, &length);
  if (length <= 0)
    return std::string();
  std::string text(size_t(length), '\0');
  GLsizei written = 0;
  GLES_CALL(glGetShaderSource)(shader, length, &written, text.data());
  text.resize(size_t(std::clamp<GLsizei>(written, 0, length)));
  return text;
}

// The debugger's output: standard error here.
void OutputDebugText(const char* label, const std::string& text)
{
  std::fprintf(stderr, "%s:\n%s\n", label, text.c_str());
}

// One active uniform or attribute, read with the driver's maximum name length.
struct ActiveNameGLES20
{
  std::string name;
  // Array elements, 1 for a plain variable; not a size in bytes.
  GLint size = 0;
  GLenum type = 0;
};

template<class Query>
ActiveNameGLES20 ReadActive(GLuint program, GLuint index, GLint maxLength, Query query)
{
  // One byte more than the driver's maximum and at least two in all, so a reported maximum of 0
  // still gives the query room for a terminator.
  std::string buffer(size_t(std::max(maxLength, 1)) + 1, '\0');
  ActiveNameGLES20 active;
  GLsizei length = 0;
  query(program, index, GLsizei(buffer.size()), &length, &active.size, &active.type, buffer.data());
  active.name.assign(buffer.data(), size_t(std::clamp<GLsizei>(length, 0, GLsizei(buffer.size()) - 1)));
  return active;
}

// Gives 0 for whatever is not a float or float vector. RegisterUniformsGLES20 skips a uniform that
// gets 0 both here and from MatrixRows, so int, bool and 2x2 matrix uniforms are not fed.
int32_t VectorComponents(GLenum type)
{
  switch (type)
  {
  case GL_FLOAT: return 1;
  case GL_FLOAT_VEC2: return 2;
  case GL_FLOAT_VEC3: return 3;
  case GL_FLOAT_VEC4: return 4;
  default: return 0;
  }
}

int32_t MatrixRows(GLenum type)
{
  return type == GL_FLOAT_MAT3 ? 3 : type == GL_FLOAT_MAT4 ? 4 : 0;
}

// The engine name the built-in table gives a GLSL name; null when it has none.
const char* BuiltinEngineName(const std::string& name)
{
  // The search is by exact name, so InitGlslBuiltinUniforms has to run before the first program is
  // made: without the table a gl_ uniform is dropped and the others keep their GLSL names.
  const GlslBuiltinUniform* table = GetGlslBuiltinUniforms();
  if (table == nullptr)
    return nullptr;
  for (int32_t i = 0; i < kGlslBuiltinUniformCount; ++i)
    if (name == table[i].glslName)
      return table[i].engineName;
  return nullptr;
}

bool IsBelowMaxVertexAttributes(int32_t location)
{
  // The unsigned comparison also rejects a negative location, which turns into a huge number.
  return uint32_t(location) < uint32_t(GetGraphicsCaps().gl.maxVertexAttribs);
}

// Counts matches that do not overlap. The word must not be empty, as the search moves on by its
// length.
size_t CountOccurrences(const std::string& text, const char* word)
{
  size_t count = 0;
  const size_t length = std::strlen(word);
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + length))
    ++count;
  return count;
}

// Attribute locations must be bound before this call, since glBindAttribLocation takes effect only
// at the next link.
bool LinkProgram(GLuint program, GLuint vertex, GLuint fragment)
{
  GLES_CALL(glAttachShader)(program, vertex);
  GLES_CALL(glAttachShader)(program, fragment);
  GLES_CALL(glLinkProgram)(program);
  GLint linked = 0;
  GLES_CALL(glGetProgramiv)(program, GL_LINK_STATUS, &linked);
  return linked != 0;
}

void UploadMatrix(GLint location, int32_t rows, const float* matrix)
{
  if (rows == 3)
  {
    // Elements 3, 7 and 11 to 15 of the column-major 4x4 are left out, which drops the fourth row
    // and the fourth column.
    const float upperLeft[9] = {matrix[0], matrix[1], matrix[2], matrix[4], matrix[5],
                                matrix[6], matrix[8], matrix[9], matrix[10]};
    GLES_CALL(glUniformMatrix3fv)(location, 1, GL_FALSE, upperLeft);
    return;
  }
  GLES_CALL(glUniformMatrix4fv)(location, 1, GL_FALSE, matrix);
}
}

std::string GetProgramInfoLogGLES20(uint32_t program)
{
  return ReadInfoLog(program, GLES_CALL(glGetProgramiv), GLES_CALL(glGetProgramInfoLog));
}

bool CompileGLSLShaderGLES20(uint32_t shader, const std::string& text)
{
  const GLchar* source = text.c_str();
  const GLint length = GLint(text.size());
  GLES_CALL(glShaderSource)(shader, 1, &source, &length);
  GLES_CALL(glCompileShader)(shader);
  GLint compiled = 0;
  GLES_CALL(glGetShaderiv)(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled != 0)
    return true;
  const std::string log = ShaderLog(shader);
  // A compile that fails without a log is reported to the caller but prints nothing here.
  if (log.empty())
    return false;
  if (!text.empty())
  {
    LogPrintf("-------- GLSL source: \n");
    LogMultilineText(text.c_str());
  }
  LogPrintf("-------- GLSL error: %s\n\n", log.c_str());
  return false;
}

// Fills bindings with a location for each known attribute name found in the text and binds the
// matching mesh channels. It is a plain text search, so a name in a comment or a disabled branch
// counts as used too. False means a location is beyond the device's limit; bindings and channels
// may then be partly filled.
bool FindVertexAttributesGLES20(const std::string& text, ChannelAssigns& channels,
                                GLESAttributeBinding (&bindings)[kMaxGLESAttributeBindings], int32_t& count)
{
  count = 0;
  // Components whose attribute the text names: a tangent there would share
  // its location, and a program with two names on one location cannot link.
  uint32_t named = 0;
  for (const GLESVertexAttribute& attribute : GLESVertexAttributeTable)
  {
    if (attribute.location < 0 || text.find(attribute.name) == std::string::npos)
      continue;
    if (!IsBelowMaxVertexAttributes(attribute.location))
    {
      LogMessage("Shader uses too many vertex attributes for this platform", 0, kSourceFile, 460, kLogModeError);
      return false;
    }
    bindings[count++] = GLESAttributeBinding{uint32_t(attribute.location), attribute.name};
    // The bits are component numbers, not locations: _glesMultiTexCoord2 sets bit 7, which keeps
    // the tangent search below off component 7.
    named |= 1u << attribute.component;
    const int32_t channel = GetShaderChannelFromName(attribute.channelName);
    if (channel != -1)
      channels.Bind(channel, attribute.component);
  }
  // A single mention, such as a declaration with no use, gets no tangent channel.
  if (CountOccurrences(text, "TANGENT") >= 2)
  {
    for (int32_t component = kFirstTangentComponent; component <= kLastTangentComponent; ++component)
    {
      // A component is taken by a channel bound to it or by a name in the text. If set 2 is named
      // and set 3 is free, 7 is passed over and the tangent goes to component 8, location 6. If
      // all five are taken, no tangent is bound.
      if (channels.GetSourceForTarget(component) != -1 || (named & (1u << component)) != 0)
        continue;
      channels.Bind(kShaderChannelTangent, component);
      bindings[count++] = GLESAttributeBinding{uint32_t(component - 2), "_glesTANGENT"};
      break;
    }
  }
  return true;
}

bool CompileVertexShaderGLES20(const std::string& text, ChannelAssigns& channels, uint32_t program,
                               uint32_t& outShader)
{
  // The shader is created before any check and handed out even on failure, so the caller owns it
  // and has to delete it.
  outShader = GLES_CALL(glCreateShader)(GL_VERTEX_SHADER);
  GLESAttributeBinding bindings[kMaxGLESAttributeBindings];
  int32_t count = 0;
  if (!FindVertexAttributesGLES20(text, channels, bindings, count))
    return false;
  for (int32_t i = 0; i < count; ++i)
    GLES_CALL(glBindAttribLocation)(program, bindings[i].location, bindings[i].name);
  if (CompileGLSLShaderGLES20(outShader, text))
    return true;
  LogPrintf("GLES20: failed to compile vertex shader:\n%s\n", text.c_str());
  return false;
}

bool CompileFragmentShaderGLES20(const std::string& text, uint32_t& outShader)
{
  outShader = GLES_CALL(glCreateShader)(GL_FRAGMENT_SHADER);
  // GLSL ES gives fragment shaders no default precision for float, so a text with unqualified
  // floats would not compile without this line.
  const std::string full = WithGLSLPreambleLine(text, "precision mediump float;\n");
  if (CompileGLSLShaderGLES20(outShader, full))
    return true;
  LogPrintf("GLES20: failed to compile fragment shader:\n%s\n", full.c_str());
  return false;
}

// Cuts out the body of the first #ifdef block for name and, when asked, puts the text around it in
// rest. With name VERTEX and the lines #ifdef VERTEX, A, #endif, B, the result is line A with its
// line breaks and rest is B. A missing or unclosed block gives an empty result and the whole text
// in rest.
std::string ExtractShaderSection(const char* name, const std::string& text, std::string* rest)
{
  const std::string directive = std::string("#ifdef ") + name;
  const size_t start = text.find(directive);
  const size_t bodyStart = start == std::string::npos ? start : start + directive.size();
  int32_t depth = 1;
  // Each step moves past what it found, so the scan ends within the text.
  for (size_t at = bodyStart; at != std::string::npos;)
  {
    const size_t endif = text.find("#endif", at);
    if (endif == std::string::npos)
      break;
    const size_t nested = text.find("#if", at);
    // This also matches #ifdef and #ifndef. When nothing is found the position is the largest
    // size_t, so the test below fails and the #endif is taken.
    if (nested < endif)
    {
      ++depth;
      at = nested + 3;
      continue;
    }
    if (--depth > 0)
    {
      at = endif + 6;
      continue;
    }
    // The 7 covers the six characters of #endif and the line break after it; min keeps substr in
    // range when the text ends there. rest must not be the string passed as text, which is read
    // again for the result.
    if (rest != nullptr)
      *rest = text.substr(0, start) + text.substr(std::min(endif + 7, text.size()));
    return text.substr(bodyStart, endif - bodyStart);
  }
  if (rest != nullptr)
    *rest = text;
  return std::string();
}

int32_t RegisterUniformsGLES20(uint32_t program, GpuProgramParameters& params, bool registerSamplers)
{
  // glUniform1i below writes to the current program, so this one has to be in use first. It stays
  // current on return.
  UseProgramGLES20(program);
  GLint count = 0;
  GLint maxLength = 0;
  GLES_CALL(glGetProgramiv)(program, GL_ACTIVE_UNIFORMS, &count);
  GLES_CALL(glGetProgramiv)(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxLength);
  int32_t textures = 0;
  for (GLint i = 0; i < count; ++i)
  {
    const ActiveNameGLES20 active = ReadActive(program, GLuint(i), maxLength, GLES_CALL(glGetActiveUniform));
    const std::string& own = active.name;
    // The fog uniforms are left out because Apply sets them itself through their stored locations.
    if (own == kFogParamsName || own == kFogColorName)
      continue;
    const char* builtin = BuiltinEngineName(own);
    if (builtin == nullptr && BeginsWith(own, "gl_"))
      continue;
    std::string name = builtin != nullptr ? builtin : own;
    const GLint location = GLES_CALL(glGetUniformLocation)(program, own.c_str());

    // Units follow the order in which the driver lists the samplers: the first gets 0, the next 1.
    // The sampler uniform is set just once, as a program keeps its uniform values until it is
    // linked again. Without registerSamplers, samplers fall through to the component test and are
    // skipped.
    if (registerSamplers && (active.type == GL_SAMPLER_2D || active.type == GL_SAMPLER_CUBE))
    {
      GLES_CALL(glUniform1i)(location, textures);
      params.AddTextureParam(textures, name.c_str(), active.type == GL_SAMPLER_2D ? kTexDim2D : kTexDimCUBE);
      ++textures;
      continue;
    }
    const int32_t components = VectorComponents(active.type);
    const int32_t rows = MatrixRows(active.type);
    if (components == 0 && rows == 0)
      continue;
    auto add = [&](GLint at, const char* paramName) {
      if (rows != 0)
        params.AddMatrixParam(at, paramName, rows, rows);
      else
        params.AddVectorParam(at, components, paramName);
    };
    bool hasSuffix = false;
    if (!IsGLSLArrayUniform(own.c_str(), int32_t(own.size()), active.size, hasSuffix))
    {
      add(location, name.c_str());
      continue;
    }
    int32_t elements = std::max(active.size, 1);
    if (elements > kMaxUniformArraySize)
    {
      LogMessage("GLSL: array sizes larger than 99 not supported", 0, kSourceFile, 386, kLogModeError);
      // Elements past the limit stay unregistered; the ones before it are still fed.
      elements = kMaxUniformArraySize;
    }
    // Arrays are registered element by element: _Weights[0] with 3 elements is looked up as
    // _Weights[0] to _Weights[2] and named _Weights0 to _Weights2. The engine name is trimmed
    // separately, since one from the built-in table need not end the way the GLSL name does.
    const std::string ownBase = hasSuffix ? own.substr(0, own.size() - 3) : own;
    if (name.size() >= 3 && name.compare(name.size() - 3, 3, "[0]") == 0)
      name.resize(name.size() - 3);
    for (int32_t e = 0; e < elements; ++e)
    {
      const std::string element = ownBase + "[" + std::to_string(e) + "]";
      add(GLES_CALL(glGetUniformLocation)(program, element.c_str()), (name + std::to_string(e)).c_str());
    }
  }
  return textures;
}

void UseProgramGLES20(uint32_t program)
{
  if (program == gCurrentProgram)
    return;
  GLES_CALL(glUseProgram)(program);
  gCurrentProgram = program;
}

void ForgetCurrentProgramGLES20()
{
  // Unknown, not 0: the next use must issue the call.
  gCurrentProgram = ~0u;
}

uint32_t GetCurrentProgramGLES20()
{
  // After ForgetCurrentProgramGLES20 this is ~0u, which is not a program name.
  return gCurrentProgram;
}

// --- GpuProgramGLES20 -------------------------------------------------------------

GpuProgramGLES20::GpuProgramGLES20(GlazeKit::SubProgram* owner, const std::string& text)
  : GpuProgram(kShaderThirdKind)
  , m_Owner(owner)
  , m_Text(text)
{
  if (owner != nullptr)
    owner->SetFogVariants(true);
  // An empty text makes no GL object, and Apply then returns 0 without a GL call.
  if (text.empty())
    return;
  if (!Create())
  {
    // The object stays alive but marked unsupported; whatever Create had made by then is deleted
    // by the destructor.
    SetNotSupported(true);
    return;
  }
  // More samplers than image units cannot draw right: refused silently.
  if (RegisterUniformsGLES20(m_Variants[0].program, GetParams(0)) > GetGraphicsCaps().maxTexImageUnits)
    SetNotSupported(true);
}

GpuProgramGLES20::~GpuProgramGLES20()
{
  for (Variant& variant : m_Variants)
    DeleteVariant(variant);
}

void GpuProgramGLES20::DeleteVariant(Variant& variant)
{
  if (gGLES.functions[kGLES_glDeleteShader] == nullptr || gGLES.functions[kGLES_glDeleteProgram] == nullptr)
    return;
  for (uint32_t* shader : {&variant.vertexShader, &variant.fragmentShader})
  {
    if (*shader != 0)
      GLES_CALL(glDeleteShader)(*shader);
    *shader = 0;
  }
  if (variant.program != 0)
  {
    // Leaving the program first clears the cached name. GL may give a deleted name to a new
    // program, and UseProgramGLES20 would then skip a call that is needed.
    if (variant.program == gCurrentProgram)
      UseProgramGLES20(0);
    GLES_CALL(glDeleteProgram)(variant.program);
  }
  // Zeroed names let the destructor pass over a variant that GetFogVariant has already deleted.
  variant.program = 0;
}

GpuProgramParameters& GpuProgramGLES20::GetParams(int32_t variant)
{
  // With an owner its parameters are used and the variant's own params stay untouched. The mask,
  // which keeps the index in 0 to 3, applies to the variant's own storage alone.
  return m_Owner != nullptr ? m_Owner->GetParams(variant) : m_Variants[variant & 3].params;
}

ChannelAssigns& GpuProgramGLES20::GetChannels()
{
  return m_Owner != nullptr ? m_Owner->GetChannels() : m_Channels;
}

bool GpuProgramGLES20::Create()
{
  if (!GetGraphicsCaps().gl.hasGLSL)
    return false;
  Variant& variant = m_Variants[0];
  // Made before the shaders because CompileVertexShaderGLES20 binds attribute locations on it.
  variant.program = GLES_CALL(glCreateProgram)();
  std::string afterVertex;
  std::string common;
  const std::string vertexSection = ExtractShaderSection("VERTEX", m_Text, &afterVertex);
  // Taking FRAGMENT out of what is left after VERTEX leaves common with the text outside both
  // blocks, which then goes in front of each part.
  const std::string fragmentSection = ExtractShaderSection("FRAGMENT", afterVertex, &common);
  const std::string vertexText = common + vertexSection;
  const std::string fragmentText = common + fragmentSection;
  if (!CompileVertexShaderGLES20(vertexText, GetChannels(), variant.program, variant.vertexShader) ||
      !CompileFragmentShaderGLES20(fragmentText, variant.fragmentShader))
    return false;
  if (LinkProgram(variant.program, variant.vertexShader, variant.fragmentShader))
  {
    // Kept only after a successful link: BuildFogVariant patches these texts, and an empty
    // m_VertexText tells GetFogVariant there is nothing to build from.
    m_VertexText = vertexText;
    m_FragmentText = fragmentText;
    return true;
  }
  const std::string log = GetProgramInfoLogGLES20(variant.program);
  if (!log.empty())
    LogPrintf("-------- GLSL error: %s\n\n", log.c_str());
  // The sources are read back from the driver, so the fragment text shows the added precision line
  // too.
  OutputDebugText("Vertex Shader", ShaderSource(variant.vertexShader));
  OutputDebugText("Fragment Shader", ShaderSource(variant.fragmentShader));
  return false;
}

bool GpuProgramGLES20::BuildFogVariant(int32_t fogMode)
{
  // Patching works on copies, so each fog mode starts from the program as written and not from
  // another mode's result. fogMode also indexes m_Variants and has to be range-checked by the
  // caller.
  std::string vertex = m_VertexText;
  std::string fragment = m_FragmentText;
  if (!PatchGLSLESFog(vertex, fragment, fogMode))
    return false;
  Variant& variant = m_Variants[fogMode];
  variant.program = GLES_CALL(glCreateProgram)();
  if (!CompileVertexShaderGLES20(vertex, GetChannels(), variant.program, variant.vertexShader) ||
      !CompileFragmentShaderGLES20(fragment, variant.fragmentShader))
    return false;
  // Attributes the program as written found elsewhere keep their places.
  const GLuint first = m_Variants[0].program;
  GLint count = 0;
  GLint maxLength = 0;
  GLES_CALL(glGetProgramiv)(first, GL_ACTIVE_ATTRIBUTES, &count);
  GLES_CALL(glGetProgramiv)(first, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &maxLength);
  // Runs after the compile has bound the known names and before the link, so these locations
  // replace earlier ones and take effect. Vertex arrays set up for variant 0 then fit this variant
  // as well.
  for (GLint i = 0; i < count; ++i)
  {
    const ActiveNameGLES20 active = ReadActive(first, GLuint(i), maxLength, GLES_CALL(glGetActiveAttrib));
    const GLint location = GLES_CALL(glGetAttribLocation)(first, active.name.c_str());
    // Built-in gl_ attributes report -1 and cannot be bound.
    if (location >= 0)
      GLES_CALL(glBindAttribLocation)(variant.program, GLuint(location), active.name.c_str());
  }
  if (!LinkProgram(variant.program, variant.vertexShader, variant.fragmentShader))
    return false;
  RegisterUniformsGLES20(variant.program, GetParams(fogMode));
  // Either location is -1 when the linked program does not use that uniform; Apply tests for this
  // before it uploads.
  variant.fogParamsLocation = GLES_CALL(glGetUniformLocation)(variant.program, kFogParamsName);
  variant.fogColorLocation = GLES_CALL(glGetUniformLocation)(variant.program, kFogColorName);
  return true;
}

int32_t GpuProgramGLES20::GetFogVariant(int32_t fogMode)
{
  // No fog, a mode outside the table and a program that never linked all fall back to variant 0.
  if (fogMode <= 0 || fogMode >= kGLES20FogVariantCount || m_VertexText.empty())
    return 0;
  Variant& variant = m_Variants[fogMode];
  // Remembering the failure means a mode that cannot be built is tried once, not at every draw.
  if (variant.failed)
    return 0;
  if (variant.program != 0)
    return fogMode;
  // Variants fail silently: the program as written still draws.
  if (!BuildFogVariant(fogMode))
  {
    // BuildFogVariant can stop with a program and shaders already made, so they are freed here.
    DeleteVariant(variant);
    variant.failed = true;
    return 0;
  }
  return fogMode;
}

int32_t GpuProgramGLES20::Apply(const GlazeKit::PropertySheet* sheet, const GfxFogParams& fog)
{
  if (m_Text.empty())
    return 0;
  // The index picks program and parameters together. Each variant is linked on its own, so its
  // uniform locations may differ and must not be used with another variant's program. Mode 2 gives
  // index 2 if that variant can be built, else 0.
  const int32_t index = GetFogVariant(fog.mode);
  const Variant& variant = m_Variants[index];
  UseProgramGLES20(variant.program);
  GpuProgramParameters& params = GetParams(index);
  ApplyGpuProgram(params, PrepareValuesGLES20(params, sheet));
  // The fog locations are looked up for patched variants alone, so variant 0 skips this step.
  if (index > 0)
  {
    if (variant.fogColorLocation != -1)
      GLES_CALL(glUniform4fv)(variant.fogColorLocation, 1, fog.color);
    if (variant.fogParamsLocation != -1)
    {
      float fogParams[4];
      CalculateGLSLFogParams(fog, fogParams);
      GLES_CALL(glUniform4fv)(variant.fogParamsLocation, 1, fogParams);
    }
  }
  return index;
}

void GpuProgramGLES20::ApplyGpuProgram(GpuProgramParameters& params, const uint8_t* values)
{
  if (values == nullptr)
    return;
  // The upload returns the first byte after the value parameters, where one TexEnvData for each
  // texture parameter begins. The loop takes the list position as the unit, so that order has to
  // agree with the units RegisterUniformsGLES20 gave the samplers.
  const uint8_t* at = UploadValuesGLES20(params, values);
  for (size_t unit = 0; unit < params.GetTextureParams().size(); ++unit)
  {
    GlazeKit::TexEnvData data;
    // Copied out because a byte buffer position need not be aligned for the struct.
    std::memcpy(&data, at, sizeof(data));
    ApplyTexEnvData(int32_t(unit), data);
    at += sizeof(GlazeKit::TexEnvData);
  }
}

const uint8_t* PrepareValuesGLES20(GpuProgramParameters& params, const GlazeKit::PropertySheet* sheet)
{
  // One buffer a thread, reused: a draw allocates nothing. Its contents live
  // until the next call on the same thread, which is past the upload.
  thread_local std::vector<uint8_t> values;
  params.MakeReady();
  const size_t size = size_t(std::max(params.GetValuesSize(), 0));
  // Null tells ApplyGpuProgram that this program has nothing to upload.
  if (size == 0)
    return nullptr;
  // The buffer grows to the largest size asked for on this thread and never shrinks, so bytes past
  // size may be left over from another program.
  if (values.size() < size)
    values.resize(size);
  params.PrepareValues(sheet, values.data(), values.data(), nullptr, nullptr);
  return values.data();
}

const uint8_t* UploadValuesGLES20(const GpuProgramParameters& params, const uint8_t* values)
{
  // The steps must match the layout PrepareValues wrote: a vector takes kGpuVectorValueBytes
  // whatever its component count, and a matrix takes kGpuMatrixValueBytes even when it is 3x3. The
  // program the locations belong to must be current, as glUniform calls name no program.
  const uint8_t* at = values;
  for (const GpuProgramParameters::ValueParameter& param : params.GetValueParams())
  {
    float value[16];
    if (param.rowCount == 1)
    {
      std::memcpy(value, at, kGpuVectorValueBytes);
      switch (param.colCount)
      {
      case 1: GLES_CALL(glUniform1fv)(param.index, 1, value); break;
      case 2: GLES_CALL(glUniform2fv)(param.index, 1, value); break;
      case 3: GLES_CALL(glUniform3fv)(param.index, 1, value); break;
      default: GLES_CALL(glUniform4fv)(param.index, 1, value); break;
      }
      at += kGpuVectorValueBytes;
      continue;
    }
    std::memcpy(value, at, kGpuMatrixValueBytes);
    UploadMatrix(param.index, param.rowCount, value);
    at += kGpuMatrixValueBytes;
  }
  return at;
}

namespace
{
GpuProgram* MakeGLES20(GlazeKit::SubProgram* owner, const char* text, int32_t headerLength, GlazeKit::ShaderErrors&)
{
  // The header is skipped so that the program gets the GLSL alone; text must hold at least
  // headerLength characters.
  return new GpuProgramGLES20(owner, text + headerLength);
}
}

void RegisterGLES20GpuProgramMaker(bool enable)
{
  // Passing false stores a null maker, which withdraws the one registered for this program kind.
  SetGpuProgramMaker(kGpuProgramGLES20, enable ? &MakeGLES20 : nullptr);
}
