/*
 * Builds ARB and GLSL programs from source text, finds their parameters and uploads values to them
 * before drawing. The registered makers create program objects whose constructors compile the base
 * program into slot 0. GetFogVariant later patches the kept source for a fog mode, compiles it on
 * first request and falls back to the base program if that fails. ApplyGpuProgram then walks a
 * packed value buffer in the order of the parameter lists, so the buffer must have been written in
 * that same order. The program or variant receiving the values must already be bound.
 */
#include "Runtime/GfxDevice/opengl/GpuProgramsGL.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "External/glazekit/Library/ShaderErrors.h"
#include "External/glazekit/Library/SubProgram.h"
#include "External/glazekit/Library/TexEnv.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GpuProgramValueSizes.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GLFogPatch.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Utilities/LabeledString.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

namespace
{
// Bounds the loop that drains glGetError, which could otherwise spin forever if the driver keeps
// returning an error, as it can without a current context.
constexpr int32_t kMaxGetErrorCalls = 10;

GLenum ArbTarget(GpuProgramType kind)
{
  return kind == kShaderVertex ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB;
}

// The device stage an ARB program of kind binds to: 1 vertex, 2 fragment.
int32_t ArbStage(GpuProgramType kind)
{
  return kind == kShaderVertex ? 1 : 2;
}

// Making a program binds it, behind the device's back.
void ForgetDeviceStage(int32_t stage)
{
  if (GfxDeviceGL* device = GetRealGfxDeviceGL())
    device->ForgetGpuProgramStage(stage);
}

bool HasArbEntryPoints()
{
  return gGLExt.glGenProgramsARB != nullptr && gGLExt.glBindProgramARB != nullptr &&
         gGLExt.glProgramStringARB != nullptr && gGLExt.glDeleteProgramsARB != nullptr;
}

// Covers the calls MakeVariant and its helpers make, from creating objects to reading attributes,
// so that one test up front is enough before anything is created.
bool HasGlslEntryPoints()
{
  return gGLExt.glCreateProgramObjectARB != nullptr && gGLExt.glCreateShaderObjectARB != nullptr &&
         gGLExt.glShaderSourceARB != nullptr && gGLExt.glCompileShaderARB != nullptr &&
         gGLExt.glAttachObjectARB != nullptr && gGLExt.glLinkProgramARB != nullptr &&
         gGLExt.glGetObjectParameterivARB != nullptr && gGLExt.glGetInfoLogARB != nullptr &&
         gGLExt.glDeleteObjectARB != nullptr && gGLExt.glGetActiveUniformARB != nullptr &&
         gGLExt.glGetUniformLocationARB != nullptr && gGLExt.glGetActiveAttribARB != nullptr &&
         gGLExt.glGetAttribLocationARB != nullptr;
}

// Loads text into a new program name bound to the kind's target; 0 (and the
// name deleted) when the driver reports an error position.
GLuint LoadArbProgram(GpuProgramType kind, const std::string& text, bool logErrors)
{
  const GLenum target = ArbTarget(kind);
  GLuint name = 0;
  gGLExt.glGenProgramsARB(1, &name);
  gGLExt.glBindProgramARB(target, name);
  ForgetDeviceStage(ArbStage(kind));
  gGLExt.glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()), text.data());
  GLint errorPosition = -1;
  // GL reports -1 here when the last program string loaded without error; any other value is the
  // offset of the error in the text.
  gGL.glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &errorPosition);
  if (errorPosition == -1)
    return name;
  if (logErrors)
  {
    const GLubyte* message = gGL.glGetString(GL_PROGRAM_ERROR_STRING_ARB);
    LogPrintf("ARB shader compile error: %s for %s\n", message != nullptr ? reinterpret_cast<const char*>(message) : "",
              text.c_str());
    // A rejected string also raises a GL error. It is drained here so that a later, unrelated
    // error check does not pick it up.
    for (int32_t i = 0; i < kMaxGetErrorCalls && gGL.glGetError() != GL_NO_ERROR; ++i)
    {
    }
  }
  gGLExt.glDeleteProgramsARB(1, &name);
  return 0;
}

// An object's info log, as long as the driver says it is.
std::string ReadInfoLog(GLhandleARB object)
{
  GLint length = 0;
  gGLExt.glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
  if (length <= 0)
    return std::string();
  std::string log(size_t(length), '\0');
  GLsizei written = 0;
  gGLExt.glGetInfoLogARB(object, length, &written, log.data());
  // The driver's count leaves out the terminating zero that the reported length includes, so this
  // trims it. The clamp guards against a count outside the buffer.
  log.resize(size_t(std::clamp<GLsizei>(written, 0, length)));
  return log;
}

// Returns 0 on failure, with the shader object already deleted. A null errors keeps the failure
// silent, which fog variants rely on. The stage, 0 for vertex and 1 for fragment, only selects the
// prefix of the message.
GLhandleARB CompileShader(GLenum type, const std::string& text, int32_t stage, GlazeKit::ShaderErrors* errors)
{
  GLhandleARB shader = gGLExt.glCreateShaderObjectARB(type);
  const GLcharARB* source = text.c_str();
  const GLint length = GLint(text.size());
  gGLExt.glShaderSourceARB(shader, 1, &source, &length);
  gGLExt.glCompileShaderARB(shader);
  GLint compiled = 0;
  gGLExt.glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &compiled);
  if (compiled != 0)
    return shader;
  if (errors != nullptr)
    ReportGLSLError(ReadInfoLog(shader).c_str(), stage, *errors);
  gGLExt.glDeleteObjectARB(shader);
  return 0;
}

// An active name of a program, read with the driver's maximum length.
struct ActiveName
{
  std::string buffer;
  std::string name;
  GLint size = 0;
  GLenum type = 0;
};

template<class Query>
void ReadActiveName(ActiveName& out, Query query)
{
  // Clearing the outputs first means a query that writes nothing yields an empty name with type 0,
  // not the details of the previous one.
  GLsizei length = 0;
  out.size = 0;
  out.type = 0;
  query(GLsizei(out.buffer.size()), &length, &out.size, &out.type, out.buffer.data());
  out.name.assign(out.buffer.data(), size_t(std::clamp<GLsizei>(length, 0, GLsizei(out.buffer.size()) - 1)));
}

std::string NameBuffer(GLhandleARB program, GLenum maxLengthQuery)
{
  GLint maxLength = 0;
  gGLExt.glGetObjectParameterivARB(program, maxLengthQuery, &maxLength);
  // At least two bytes, even if the driver reports 0, so ReadActiveName can pass a usable size and
  // subtract one for the terminator.
  return std::string(size_t(std::max(maxLength, 1)) + 1, '\0');
}

// Returns 0 for types other than float scalars and vectors. ReadUniforms skips those unless they
// are 4x4 matrices, so integer and boolean uniforms get no parameter.
int32_t VectorDimension(GLenum type)
{
  switch (type)
  {
  case GL_FLOAT: return 1;
  case GL_FLOAT_VEC2_ARB: return 2;
  case GL_FLOAT_VEC3_ARB: return 3;
  case GL_FLOAT_VEC4_ARB: return 4;
  default: return 0;
  }
}

TextureDimension SamplerDimension(GLenum type)
{
  switch (type)
  {
  case GL_SAMPLER_2D_ARB:
  case GL_SAMPLER_2D_SHADOW_ARB:
  case GL_SAMPLER_2D_RECT_ARB: return kTexDim2D;
  case GL_SAMPLER_3D_ARB: return kTexDim3D;
  case GL_SAMPLER_CUBE_ARB: return kTexDimCUBE;
  // Other sampler types end up skipped by ReadUniforms and are not counted as textures.
  default: return kTexDimNone;
  }
}

// The program's uniforms into params; returns how many textures it samples.
int32_t ReadUniforms(GLhandleARB program, GpuProgramParameters& params)
{
  GLint count = 0;
  gGLExt.glGetObjectParameterivARB(program, GL_OBJECT_ACTIVE_UNIFORMS_ARB, &count);
  ActiveName active;
  active.buffer = NameBuffer(program, GL_OBJECT_ACTIVE_UNIFORM_MAX_LENGTH_ARB);
  int32_t textures = 0;
  for (GLint i = 0; i < count; ++i)
  {
    ReadActiveName(active, [&](GLsizei size, GLsizei* length, GLint* arraySize, GLenum* type, GLcharARB* name) {
      gGLExt.glGetActiveUniformARB(program, GLuint(i), size, length, arraySize, type, name);
    });
    const std::string& name = active.name;
    // Built-in gl_ uniforms are filled by GL itself and have no location to set. The two fog
    // uniforms are left out because GlslGpuProgram::ApplyGpuProgram sends them separately.
    if (BeginsWith(name, "gl_") || name == kFogParamsName || name == kFogColorName)
      continue;
    const GLint location = gGLExt.glGetUniformLocationARB(program, name.c_str());
    const TextureDimension sampler = SamplerDimension(active.type);
    if (sampler != kTexDimNone)
    {
      // The parameter's index is the sampler's uniform location, not a texture unit. Units are
      // handed out later, in list order, when the program is applied.
      params.AddTextureParam(location, name.c_str(), sampler);
      ++textures;
      continue;
    }
    const int32_t dimension = VectorDimension(active.type);
    const bool matrix = active.type == GL_FLOAT_MAT4_ARB;
    if (dimension == 0 && !matrix)
      continue;
    auto add = [&](GLint at, const char* paramName) {
      if (matrix)
        params.AddMatrixParam(at, paramName, 4, 4);
      else
        params.AddVectorParam(at, dimension, paramName);
    };
    bool hasSuffix = false;
    if (!IsGLSLArrayUniform(name.c_str(), int32_t(name.size()), active.size, hasSuffix))
    {
      add(location, name.c_str());
      continue;
    }
    int32_t elements = std::max(active.size, 1);
    if (elements > kMaxUniformArraySize)
    {
      LogMessage("GLSL: array sizes larger than 99 not supported", 0, __FILE__, __LINE__, kLogModeError);
      elements = kMaxUniformArraySize;
    }
    // Array elements become separate parameters with the index appended. A uniform reported as
    // "_Foo[0]" with size 3 turns into _Foo0, _Foo1 and _Foo2.
    const std::string base = hasSuffix ? name.substr(0, name.size() - 3) : name;
    for (int32_t e = 0; e < elements; ++e)
      add(location + e, (base + std::to_string(e)).c_str());
  }
  return textures;
}

// The built-in attributes in vertex-component order (position i binds
// component i + 1) and the mesh channel each stands for.
struct BuiltinAttribute
{
  const char* name;
  const char* channel;
};
// The order matters, because the position decides the component. The unused entry keeps
// gl_MultiTexCoord0 at position 4, and so at component 5.
const BuiltinAttribute kBuiltinAttributes[] = {
  {"gl_Vertex", "Vertex"},
  {"gl_Color", "Color"},
  {"gl_Normal", "Normal"},
  {"gl__unused__", nullptr},
  {"gl_MultiTexCoord0", "TexCoord"},
  {"gl_MultiTexCoord1", "TexCoord1"},
  {"gl_MultiTexCoord2", "TexCoord2"},
  {"gl_MultiTexCoord3", "TexCoord3"},
  {"gl_MultiTexCoord4", "TexCoord4"},
  {"gl_MultiTexCoord5", "TexCoord5"},
  {"gl_MultiTexCoord6", "TexCoord6"},
  {"gl_MultiTexCoord7", "TexCoord7"},
};
// Follows the twelve table entries, which take components 1 to 12. A generic attribute at location
// 2 becomes component 15.
constexpr int32_t kFirstGenericComponent = 13;

// Tells the channel assignments which mesh channel feeds each active attribute. User attributes
// are matched by their own name, built-in ones through the table. An attribute whose name matches
// no channel is left unbound.
void BindAttributes(GLhandleARB program, ChannelAssigns& channels)
{
  GLint count = 0;
  gGLExt.glGetObjectParameterivARB(program, GL_OBJECT_ACTIVE_ATTRIBUTES_ARB, &count);
  ActiveName active;
  active.buffer = NameBuffer(program, GL_OBJECT_ACTIVE_ATTRIBUTE_MAX_LENGTH_ARB);
  for (GLint i = 0; i < count; ++i)
  {
    ReadActiveName(active, [&](GLsizei size, GLsizei* length, GLint* arraySize, GLenum* type, GLcharARB* name) {
      gGLExt.glGetActiveAttribARB(program, GLuint(i), size, length, arraySize, type, name);
    });
    const std::string& name = active.name;
    int32_t component = -1;
    int32_t channel = -1;
    if (!BeginsWith(name, "gl_"))
    {
      const GLint location = gGLExt.glGetAttribLocationARB(program, name.c_str());
      // An attribute without a generic location cannot be fed, so it is passed over.
      if (location < 0)
        continue;
      component = kFirstGenericComponent + location;
      channel = GetShaderChannelFromName(name.c_str());
    }
    else
    {
      for (size_t b = 0; b < std::size(kBuiltinAttributes) && component == -1; ++b)
      {
        if (!BeginsWith(name, kBuiltinAttributes[b].name))
          continue;
        component = int32_t(b) + 1;
        channel = GetShaderChannelFromName(kBuiltinAttributes[b].channel);
      }
      if (component == -1)
      {
        LogMessageString(MakeLabeledString("Unrecognized vertex attribute: " + name, kMemTempAlloc), 0, __FILE__,
                         __LINE__, kLogModeError);
        continue;
      }
    }
    if (channel != -1)
      channels.Bind(channel, component);
  }
}

void ApplyTexture(int32_t unit, const uint8_t* record)
{
  // The record sits at an arbitrary offset in a byte buffer, so it is copied into an aligned local
  // before use.
  GlazeKit::TexEnvData data;
  std::memcpy(&data, record, sizeof(data));
  ApplyTexEnvData(unit, data);
}
}

// --- ARB programs ----------------------------------------------------------------

ArbGpuProgram::ArbGpuProgram(const std::string& text, GpuProgramType kind) : GpuProgramGL(kind)
{
  std::string body = text;
  // The prefix marks a program that needs shader level 30. Erasing four characters removes "3.0-"
  // and leaves the text starting with "!!", as ARB program strings must.
  if (BeginsWith(text, "3.0-!!"))
  {
    if (GetGraphicsCaps().shaderCaps < 30)
    {
      SetNotSupported(true);
      return;
    }
    body.erase(0, 4);
  }
  const bool capable = (kind == kShaderVertex && GetGraphicsCaps().hasVertexPrograms) ||
                       (kind == kShaderFragment && GetGraphicsCaps().hasFragmentPrograms);
  if (!capable || !HasArbEntryPoints())
  {
    SetNotSupported(true);
    return;
  }
  m_Programs[0] = LoadArbProgram(kind, body, true);
  if (m_Programs[0] == 0)
  {
    SetNotSupported(true);
    return;
  }
  // The source is kept only after a successful load. An empty m_Source is what tells GetFogVariant
  // that there is nothing to patch.
  m_Source = std::move(body);
}

ArbGpuProgram::~ArbGpuProgram()
{
  if (gGLExt.glDeleteProgramsARB == nullptr)
    return;
  for (GLuint& name : m_Programs)
    if (name != 0)
      gGLExt.glDeleteProgramsARB(1, &name);
}

// A mode outside the variant range, or one that failed before, gets the base program. Other
// variants are compiled on first request and kept in m_Programs. Compiling binds the new program
// as a side effect, so the caller must bind what it gets back.
uint32_t ArbGpuProgram::GetFogVariant(int32_t fogMode)
{
  if (fogMode <= 0 || fogMode >= kGLFogModeCount || m_Source.empty() || m_VariantFailed[fogMode])
    return m_Programs[0];
  if (m_Programs[fogMode] != 0)
    return m_Programs[fogMode];
  std::string text = m_Source;
  // The fragment patch depends on the fog mode. The vertex patch does not, yet its result is still
  // stored separately per mode.
  const bool patched = m_Type == kShaderFragment ? PatchARBFragmentFog(text, fogMode)
                       : m_Type == kShaderVertex ? PatchARBVertexFog(text)
                                                 : false;
  const GLuint name = patched ? LoadArbProgram(m_Type, text, false) : 0;
  if (name == 0)
  {
    // Remembering the failure avoids patching and compiling the same text again on later requests.
    m_VariantFailed[fogMode] = true;
    return m_Programs[0];
  }
  m_Programs[fogMode] = name;
  return name;
}

// Local parameters go to whichever program is bound to the target. The buffer holds the value
// parameters in list order, followed by texture records for fragment programs. A null buffer
// leaves the program's parameters unchanged.
void ArbGpuProgram::ApplyGpuProgram(GpuProgramParameters& params, const uint8_t* values)
{
  if (values == nullptr)
    return;
  params.MakeReady();
  const GLenum target = ArbTarget(m_Type);
  const uint8_t* at = values;
  for (const GpuProgramParameters::ValueParameter& param : params.GetValueParams())
  {
    float value[16];
    // A single row means a vector, and it takes up a full vector record whatever its column count.
    // Anything else is read as a 4x4 matrix.
    if (param.rowCount == 1)
    {
      std::memcpy(value, at, kGpuVectorValueBytes);
      gGLExt.glProgramLocalParameter4fvARB(target, GLuint(param.index), value);
      at += kGpuVectorValueBytes;
      continue;
    }
    std::memcpy(value, at, kGpuMatrixValueBytes);
    SetARBMatrix(target, param.index, value);
    at += kGpuMatrixValueBytes;
  }
  if (m_Type != kShaderFragment)
    return;
  for (const GpuProgramParameters::TextureParameter& texture : params.GetTextureParams())
  {
    // For ARB programs the texture index is the unit itself, unlike in the GLSL path.
    ApplyTexture(texture.index, at);
    at += sizeof(GlazeKit::TexEnvData);
  }
}

// --- GLSL programs ---------------------------------------------------------------

GlslGpuProgram::GlslGpuProgram(GlazeKit::SubProgram* owner, const std::string& text, GlazeKit::ShaderErrors& errors)
  : GpuProgramGL(kShaderThirdKind)
  , m_Owner(owner)
{
  if (owner != nullptr)
    owner->SetFogVariants(true);
  // Nothing to compile: the program binds program 0.
  if (text.empty())
    return;
  // Errors are passed on only for the base program, so the user sees problems in the shader as
  // written and not in a patched copy.
  if (!MakeVariant(0, text, &errors))
  {
    SetNotSupported(true);
    return;
  }
  m_Source = text;
}

GlslGpuProgram::~GlslGpuProgram()
{
  if (gGLExt.glDeleteObjectARB == nullptr)
    return;
  for (int32_t mode = 0; mode < kGLFogModeCount; ++mode)
    for (uint32_t object : {m_Programs[mode], m_VertexShaders[mode], m_FragmentShaders[mode]})
      if (object != 0)
        gGLExt.glDeleteObjectARB(object);
}

// Compiles the same text twice, once with VERTEX defined and once with FRAGMENT, links the two and
// records the result under fogMode. On failure the objects are deleted and the slots keep their
// old values. The parameters go to the owner's set for this mode, because uniform locations can
// differ between linked programs.
bool GlslGpuProgram::MakeVariant(int32_t fogMode, const std::string& text, GlazeKit::ShaderErrors* errors)
{
  if (!GetGraphicsCaps().gl.hasGLSL || !HasGlslEntryPoints())
    return false;
  const GLhandleARB program = gGLExt.glCreateProgramObjectARB();
  const GLhandleARB vertex = CompileShader(GL_VERTEX_SHADER_ARB, WithGLSLPreambleLine(text, "#define VERTEX\n"), 0, errors);
  // A failed vertex shader skips the fragment compile, so only the first failing stage is
  // reported. The zero handle then leads to the shared cleanup below.
  const GLhandleARB fragment =
    vertex != 0 ? CompileShader(GL_FRAGMENT_SHADER_ARB, WithGLSLPreambleLine(text, "#define FRAGMENT\n"), 1, errors) : 0;
  GLint linked = 0;
  if (fragment != 0)
  {
    gGLExt.glAttachObjectARB(program, vertex);
    gGLExt.glAttachObjectARB(program, fragment);
    gGLExt.glLinkProgramARB(program);
    gGLExt.glGetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &linked);
    if (linked == 0 && errors != nullptr)
      ReportGLSLError(ReadInfoLog(program).c_str(), 2, *errors);
  }
  if (linked == 0)
  {
    for (GLhandleARB object : {fragment, vertex, program})
      if (object != 0)
        gGLExt.glDeleteObjectARB(object);
    return false;
  }
  m_Programs[fogMode] = program;
  m_VertexShaders[fogMode] = vertex;
  m_FragmentShaders[fogMode] = fragment;
  // Without an owner the uniforms are still read, into a throwaway set, because the texture count
  // is needed.
  GpuProgramParameters scratch;
  GpuProgramParameters& params = m_Owner != nullptr ? m_Owner->GetParams(fogMode) : scratch;
  const int32_t textures = ReadUniforms(program, params);
  if (fogMode == 0)
  {
    // The owner has one set of channels for all fog modes, so only the base program fills it.
    if (m_Owner != nullptr)
      BindAttributes(program, m_Owner->GetChannels());
    // More samplers than image units cannot draw right: refused silently.
    if (textures > GetGraphicsCaps().maxTexImageUnits)
      SetNotSupported(true);
  }
  else
  {
    // A fog uniform the linker removed gives location -1, which GL silently ignores when it is
    // set.
    m_FogColorLocation[fogMode] = gGLExt.glGetUniformLocationARB(program, kFogColorName);
    m_FogParamsLocation[fogMode] = gGLExt.glGetUniformLocationARB(program, kFogParamsName);
  }
  return true;
}

uint32_t GlslGpuProgram::GetFogVariant(int32_t fogMode)
{
  if (fogMode <= 0 || fogMode >= kGLFogModeCount || m_Source.empty() || m_VariantFailed[fogMode])
    return m_Programs[0];
  if (m_Programs[fogMode] != 0)
    return m_Programs[fogMode];
  std::string text = m_Source;
  // Variants fail silently: the program as written still draws.
  if (!PatchGLSLFog(text, fogMode) || !MakeVariant(fogMode, text, nullptr))
  {
    m_VariantFailed[fogMode] = true;
    return m_Programs[0];
  }
  return m_Programs[fogMode];
}

void GlslGpuProgram::ApplyGpuProgram(GpuProgramParameters& params, const uint8_t* values)
{
  GfxDeviceGL* device = GetRealGfxDeviceGL();
  const GfxFogParams* fog = device != nullptr ? &device->GetFogParams() : nullptr;
  // Fog values are sent before the null check on values, so they reach the variant even when there
  // are no other parameters. A slot of 0 means the variant was not built and the base program is
  // in use, which has no fog uniforms to fill.
  if (fog != nullptr && fog->mode > 0 && fog->mode < kGLFogModeCount && m_Programs[fog->mode] != 0)
  {
    float fogParams[4];
    CalculateGLSLFogParams(*fog, fogParams);
    gGLExt.glUniform4fvARB(m_FogColorLocation[fog->mode], 1, fog->color);
    gGLExt.glUniform4fvARB(m_FogParamsLocation[fog->mode], 1, fogParams);
  }
  if (values == nullptr)
    return;
  params.MakeReady();
  const uint8_t* at = values;
  for (const GpuProgramParameters::ValueParameter& param : params.GetValueParams())
  {
    float value[16];
    if (param.rowCount == 1)
    {
      std::memcpy(value, at, kGpuVectorValueBytes);
      SetGLSLVector(param.index, param.colCount, value);
      at += kGpuVectorValueBytes;
      continue;
    }
    std::memcpy(value, at, kGpuMatrixValueBytes);
    // GL_FALSE passes the matrix as column-major, the layout GL uses itself.
    gGLExt.glUniformMatrix4fvARB(param.index, 1, GL_FALSE, value);
    at += kGpuMatrixValueBytes;
  }
  GLint unit = 0;
  for (const GpuProgramParameters::TextureParameter& texture : params.GetTextureParams())
  {
    // Samplers receive consecutive units from 0 in list order, and the matching texture record is
    // applied to the same unit.
    gGLExt.glUniform1ivARB(texture.index, 1, &unit);
    ApplyTexture(unit, at);
    at += sizeof(GlazeKit::TexEnvData);
    ++unit;
  }
}

// --- Shared ---------------------------------------------------------------------

void SetGLSLVector(int32_t location, int32_t components, const float* value)
{
  // GL rejects a setter whose component count differs from the declared type, so a vec3 has to go
  // through the three-component call.
  switch (components)
  {
  case 1: gGLExt.glUniform1fvARB(location, 1, value); break;
  case 2: gGLExt.glUniform2fvARB(location, 1, value); break;
  case 3: gGLExt.glUniform3fvARB(location, 1, value); break;
  default: gGLExt.glUniform4fvARB(location, 1, value); break;
  }
}

// Takes a column-major matrix and stores one row in each of four consecutive parameters. Row 0 is
// elements 0, 4, 8 and 12, so a program can transform a vector with four dot products.
void SetARBMatrix(uint32_t target, int32_t index, const float* matrix)
{
  for (int32_t row = 0; row < 4; ++row)
    gGLExt.glProgramLocalParameter4fARB(target, GLuint(index + row), matrix[row], matrix[4 + row], matrix[8 + row],
                                        matrix[12 + row]);
}

// Packs the fog settings so that a shader needs no division. The first two values fold the change
// from base e to base 2 into the density; the last two stay 0 unless the fog is linear.
void CalculateGLSLFogParams(const GfxFogParams& fog, float out[4])
{
  // exp2(-(x z)^2) = exp(-(d z)^2) and exp2(-y z) = exp(-d z).
  out[0] = fog.density * 1.2011224f;
  out[1] = fog.density * 1.442695f;
  out[2] = 0.0f;
  out[3] = 0.0f;
  const float range = fog.end - fog.start;
  // A start and end that nearly coincide would divide by almost zero, so the linear terms stay 0.
  if (fog.mode == kFogLinear && std::abs(range) > 0.0001f)
  {
    // z * out[2] + out[3] equals (end - z) / range. With start 10 and end 30 the terms are -0.05
    // and 1.5, giving 1 at z 10 and 0 at z 30.
    out[2] = -1.0f / range;
    out[3] = fog.end / range;
  }
}

void ReportGLSLError(const char* log, int32_t stage, GlazeKit::ShaderErrors& errors)
{
  static const char* const kPrefixes[3] = {"GLSL Error in Vertex Shader: ", "GLSL Error in Fragment Shader: ",
                                           "GLSL Error while linking: "};
  const int32_t index = std::clamp(stage, 0, 2);
  const std::string message = std::string(kPrefixes[index]) + (log != nullptr ? log : "");
  if (index == 2)
  {
    // Link errors belong to no source line, so -1 is passed in place of a line number.
    errors.AddError(message.c_str(), -1, false);
    return;
  }
  int32_t line = 0;
  const size_t open = message.find('(');
  const size_t close = message.find(')');
  if (open != std::string::npos && close != std::string::npos && open < close)
    line = std::atoi(message.substr(open + 1, close - open - 1).c_str());
  errors.AddError(message.c_str(), line, false);
}

// Drivers may report an array with or without a trailing "[0]", so either the suffix or a size
// above 1 counts. An array of one element is recognised by its suffix alone. The length test
// requires at least one character before the suffix.
bool IsGLSLArrayUniform(const char* name, int32_t length, int32_t size, bool& hasSuffix)
{
  hasSuffix = name != nullptr && length >= 4 && std::strncmp(name + length - 3, "[0]", 3) == 0;
  return size > 1 || hasSuffix;
}

namespace
{
GpuProgram* MakeArbVertex(GlazeKit::SubProgram*, const char* text, int32_t, GlazeKit::ShaderErrors&)
{
  return new ArbGpuProgram(text, kShaderVertex);
}

GpuProgram* MakeArbFragment(GlazeKit::SubProgram*, const char* text, int32_t, GlazeKit::ShaderErrors&)
{
  return new ArbGpuProgram(text, kShaderFragment);
}

GpuProgram* MakeGlsl(GlazeKit::SubProgram* owner, const char* text, int32_t headerLength,
                     GlazeKit::ShaderErrors& errors)
{
  // The header at the start of the text is skipped here, so the constructor sees only GLSL source.
  // The ARB makers take their text from the beginning.
  return new GlslGpuProgram(owner, text + headerLength, errors);
}
}

void RegisterGLGpuProgramMakers(bool enable)
{
  SetGpuProgramMaker(kGpuProgramARBVertex, enable ? &MakeArbVertex : nullptr);
  SetGpuProgramMaker(kGpuProgramARBFragment, enable ? &MakeArbFragment : nullptr);
  SetGpuProgramMaker(kGpuProgramGLSL, enable ? &MakeGlsl : nullptr);
}
