/*
 * Generates GLSL ES vertex and fragment shaders that reproduce fixed-function lighting, texture
 * combiners, fog and alpha test, then links and caches them as programs. Device state is first
 * reduced to a FixedFunctionStateGLES20, and the key made from that state selects a cached
 * program. On a miss, the shaders not yet cached are built as text and compiled before the link.
 * Shaders are cached under smaller keys than programs, so several programs can share one. The
 * caches are one static object without a lock, and both a miss and the clearing call use GL, so
 * they need the thread whose context is current.
 */
#include "Runtime/GfxDevice/opengles20/ShaderGeneratorGLES20.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLESCalls.h"
#include "Runtime/GfxDevice/opengles20/GpuProgramsGLES20.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char kGeneratorFile[] = "Runtime/GfxDevice/opengles20/ShaderGeneratorGLES20";
// Two limits apply to lights: this one caps the count taken from the device when the state is
// filled, and kShaderLights caps the lights written into the shader text.
constexpr int32_t kMaxLights = 8;
constexpr int32_t kShaderLights = 4;
constexpr int32_t kCubeDimension = 4;

std::string Number(int32_t value)
{
  return std::to_string(value);
}

std::string TextureMatrixName(int32_t unit)
{
  return "glstate_matrix_texture" + Number(unit);
}

// The four built-in vectors of light i, in declaration order.
struct LightNames
{
  std::string color, position, spotDirection, atten;
};
// Declarations and the body of main both take their names from here, so they always agree. Light
// 2, for instance, gives brimo_LightColor2 and glstate_light2_spotDirection.
LightNames LightNamesOf(int32_t light)
{
  return {"brimo_LightColor" + Number(light), "brimo_LightPosition" + Number(light),
          "glstate_light" + Number(light) + "_spotDirection", "brimo_LightAtten" + Number(light)};
}

// True when some generated statement may read eyePosition: spot lighting, fog distance or cube
// reflection. The vertex builder declares the modelview uniform and the eyePosition local on this
// answer alone, so a new use of eyePosition must be added here or the shader will not compile.
bool NeedsEyePosition(const FixedFunctionStateGLES20& s)
{
  if (s.lightingEnabled && s.lightCount > 0 && !s.onlyDirectionalLights)
    return true;
  if (s.fogMode > 0)
    return true;
  for (int32_t i = 0; i < s.texUnitCount; ++i)
    if (s.texUnitTexGen[i] == kTexGenCubeReflect)
      return true;
  return false;
}

// Writes the light struct, its uniforms and the helper functions ahead of main. The text refers to
// _glesFrontMaterial, so the caller has to declare that uniform first; GLSL requires declaration
// before use.
void AppendLightingFunctions(std::string& out, const FixedFunctionStateGLES20& s)
{
  const char* diffuse = s.colorMaterialAmbientDiffuse ? "vertexColor" : "_glesFrontMaterial.diffuse";
  out += "struct LightSourceParameters {\n    vec4 diffuse;\n    vec4 position;\n    vec3 spotDirection;\n"
         "    vec4 atten;\n};\n";
  out += "uniform vec4 glstate_lightmodel_ambient;\n";
  for (int32_t light = 0; light < kShaderLights; ++light)
  {
    const LightNames names = LightNamesOf(light);
    // All four lights are declared whatever lightCount says. The spot direction is a vec4 here
    // like the others, and main takes its .xyz when filling the struct.
    for (const std::string* name : {&names.color, &names.position, &names.spotDirection, &names.atten})
      out += "uniform vec4 " + *name + ";\n";
  }
  out += "uniform mat3 _glesNormalMatrix;\n";
  out += "\nvec3 direction (vec4 from, vec4 to)\n{\n    return (to.xyz * from.w - from.xyz * to.w);\n}\n";
  out += "\nvec3 computeLighting(LightSourceParameters light, vec3 dirToLight, vec3 eyeNormal, vec4 vertexColor)\n{\n"
         "    float NdotL = max(dot(eyeNormal, dirToLight), 0.0);\n";
  out += std::string("    vec3 color = NdotL * ") + diffuse + ".rgb * light.diffuse.rgb;\n";
  // The half vector uses a constant view direction of (0, 0, 1) in eye space, so highlights don't
  // depend on the vertex position and directional lights need no eyePosition. The NdotL test keeps
  // highlights off surfaces facing away from the light.
  if (s.specularEnabled)
    out += "    if (NdotL > 0.0)\n    {\n        vec3 h = normalize(dirToLight + vec3(0.0, 0.0, 1.0));\n"
           "\t\tfloat HdotN = max(dot(eyeNormal, h), 0.0);\n"
           "        color += pow(HdotN, _glesFrontMaterial.shininess) * _glesFrontMaterial.specular.rgb * "
           "light.diffuse.rgb;\n    }\n";
  out += "    return color;\n}\n";
  out += "\nvec3 computeDirLight(LightSourceParameters light, vec3 eyeNormal, vec4 vertexColor)\n{\n"
         "    vec3 dirToLight = light.position.xyz;\n"
         "    return clamp(computeLighting(light, dirToLight, eyeNormal, vertexColor), 0.0, 1.0);\n}\n";
  // direction() scales by both w values, so a light position with w = 0 yields its xyz times the
  // vertex w, a pure direction. That lets directional lights share this path when the set is
  // mixed. Cone falloff is (rho - atten.x) * atten.y clamped to 0..1: with x = 0.5 and y = 4, a
  // rho of 0.625 gives 0.5. With x = -1 and y = 1 the result is 1 for every rho, which means no
  // cone.
  out += "\nvec3 computeSpotLight(LightSourceParameters light, vec4 eyePosition, vec3 eyeNormal, vec4 vertexColor)\n"
         "{\n    vec3 dirToLight = direction(eyePosition, light.position);\n"
         "    float distSqr = dot(dirToLight, dirToLight);\n"
         "    float att = 1.0 / (1.0 + light.atten.z * distSqr);\n"
         "    dirToLight *= inversesqrt(distSqr);\n"
         "    float rho = max(dot(dirToLight, light.spotDirection), 0.0);\n"
         "    float spotAtt = (rho - light.atten.x) * light.atten.y;\n"
         "    spotAtt = clamp(spotAtt, 0.0, 1.0);\n"
         "    return clamp(att * spotAtt * computeLighting(light, dirToLight, eyeNormal, vertexColor), 0.0, 1.0);\n}\n";
}

// Writes the part of main that computes v_color. Emission and ambient come first, so a lit state
// with no lights still gets a colour. Where color material is on, vertexColor replaces the
// matching material terms.
void AppendLightingMain(std::string& out, const FixedFunctionStateGLES20& s)
{
  const char* emission = s.colorMaterialEmission ? "vertexColor" : "_glesFrontMaterial.emission";
  const char* ambient = s.colorMaterialAmbientDiffuse ? "vertexColor" : "_glesFrontMaterial.ambient";
  const char* diffuse = s.colorMaterialAmbientDiffuse ? "vertexColor" : "_glesFrontMaterial.diffuse";
  out += std::string("    vec3 color        = ") + emission + ".rgb + " + ambient + ".rgb * _glesLightModel.ambient.rgb;\n";
  if (s.lightCount > 0)
  {
    out += "    vec3 eyeNormal    = normalize(_glesNormalMatrix * _glesNormal);\n";
    // lightCount can be as high as 8, while uniforms are declared for kShaderLights lights; the
    // second bound keeps the body from naming undeclared ones.
    for (int32_t i = 0; i < s.lightCount && i < kShaderLights; ++i)
    {
      const std::string light = "light" + Number(i);
      const LightNames names = LightNamesOf(i);
      out += "    LightSourceParameters " + light + ";\n";
      out += "    " + light + ".diffuse = " + names.color + ";\n";
      out += "    " + light + ".position = " + names.position + ";\n";
      out += "    " + light + ".spotDirection = " + names.spotDirection + ".xyz;\n";
      out += "    " + light + ".atten = " + names.atten + ";\n";
      if (s.onlyDirectionalLights)
        out += "    color += computeDirLight(" + light + ", eyeNormal, vertexColor);\n";
      else
        out += "    color += computeSpotLight(" + light + ", eyePosition, eyeNormal, vertexColor);\n";
    }
  }
  // Alpha comes straight from the diffuse source; lights change only the rgb part.
  out += std::string("    float alpha = ") + diffuse + ".a;\n";
  out += "    v_color = vec4(color, alpha);\n";
}

// --- Combiners --------------------------------------------------------------------

struct CombinerWord
{
  // Index 2 is decoded for every word, but only operations 5, 8 and 9 read it.
  int32_t source[3];
  int32_t modifier[3];
  int32_t operation;
  int32_t scale;
};

// Unpacks one combiner word: source and modifier 1 in the low byte, operation in bits 8-15, source
// and modifier 0 in bits 16-23, scale in the top byte. For example 0x01010100 gives scale 1,
// source 0 = 1 (texture), source 1 = 0 (prev) and operation 1, which is written as texture times
// prev.
CombinerWord DecodeCombinerWord(int32_t packed)
{
  const uint32_t word = uint32_t(packed);
  CombinerWord c{};
  c.source[0] = int32_t((word >> 16) & 3);
  c.modifier[0] = int32_t((word >> 18) & 0x3f);
  c.source[1] = int32_t(word & 3);
  c.modifier[1] = int32_t((word >> 2) & 0x3f);
  c.source[2] = int32_t((word >> 8) & 3);
  // Yields 1 for a field of 0 and 3 for a field of 1, which CombinerArgument reads as alpha and
  // one minus alpha. The third argument thus never uses the colour modifiers 0 and 2.
  c.modifier[2] = int32_t(((word >> 11) & 3) * 2 + 1);
  c.scale = int32_t((word >> 24) & 0xff);
  const int32_t operation = int32_t((word >> 8) & 0xff);
  // Bit 15 separates the two layouts. When it is clear, the whole byte is the operation; when set,
  // bits 13-14 pick a three-argument operation and the lower bits describe the third argument.
  // Sharing bits this way is why source[2] means nothing in the first layout.
  if ((operation & 0x80) == 0)
  {
    c.operation = operation;
    return c;
  }
  switch ((word >> 13) & 3)
  {
  case 0: c.operation = 5; break;
  case 1: c.operation = 8; break;
  case 3: c.operation = 9; break;
  default:
    LogMessage("Combiner function not supported by OpenGLES, defaulting to LERP!", 0, kGeneratorFile, 444,
               kLogModeError);
    c.operation = 5;
    break;
  }
  return c;
}

// Builds one operand as a parenthesised vec4 followed by a swizzle, so that the swizzle also
// covers a "1 - x" form. part sets the width: 0 for vec4, 1 for vec3, 2 for float. Modifier 3 on
// source 0 with part 1 gives "(vec4(1.0) - prev).aaa".
std::string CombinerArgument(int32_t modifier, int32_t source, int32_t part, int32_t unit)
{
  std::string out = "(";
  if (modifier == 2 || modifier == 3)
    out += "vec4(1.0) - ";
  switch (source)
  {
  case 0: out += "prev"; break;
  case 1: out += "texture"; break;
  case 2: out += "_glesTextureEnvColor" + Number(unit); break;
  case 3: out += "v_color"; break;
  default:
    LogPrintf("Error: Unsupported combiner source %d\n", source);
    out += "vec4(1.0)";
    break;
  }
  out += ")";
  if (modifier <= 3)
  {
    const bool alpha = modifier == 1 || modifier == 3;
    static const char* const kSwizzles[3][2] = {{".rgba", ".aaaa"}, {".rgb", ".aaa"}, {".a", ".a"}};
    out += kSwizzles[part][alpha ? 1 : 0];
  }
  return out;
}

// Writes one assignment to color, where part selects the whole vector, rgb or alpha. Each operand
// and constant has to match the target's width, because GLSL ES does not convert between vector
// sizes.
void AppendCombinerLine(std::string& out, int32_t part, const CombinerWord& c, int32_t unit)
{
  const bool dot3 = c.operation == 6 || c.operation == 7;
  // A dot product fills all four components from the colour word, so a dot3 alpha word writes
  // nothing and a dot3 colour word is widened to the full vector. If the alpha word is not dot3,
  // its line follows and overwrites the alpha.
  if (dot3 && part == 2)
    return;
  if (dot3 && part == 1)
    part = 0;
  static const char* const kTargets[3] = {"", ".rgb", ".a"};
  static const char* const kTypes[3] = {"vec4", "vec3", "float"};
  auto arg = [&](int32_t index, int32_t argPart) {
    return CombinerArgument(c.modifier[index], c.source[index], argPart, unit);
  };
  const std::string type = kTypes[part];
  out += std::string("        color") + kTargets[part] + " = ";
  switch (c.operation)
  {
  case 0: out += arg(0, part); break;
  case 1: out += arg(0, part) + " * " + arg(1, part); break;
  case 2: out += "(" + arg(0, part) + " + " + arg(1, part) + ")"; break;
  case 3: out += "(" + arg(0, part) + " + " + arg(1, part) + " - " + type + "(0.5))"; break;
  case 4: out += "(" + arg(0, part) + " - " + arg(1, part) + ")"; break;
  // Argument 0 is the result at weight 1 and argument 1 at weight 0, hence the swapped order. The
  // weight is requested as part 2, a single float, which mix accepts for every target width.
  case 5: out += "mix(" + arg(1, part) + ", " + arg(0, part) + ", " + arg(2, 2) + ")"; break;
  case 6:
    // Arguments hold directions packed into 0..1, so 0.5 is subtracted from each and the result is
    // multiplied by 4. Two inputs of (1, 0.5, 0.5) give 4 * 0.25 = 1. Operation 6 takes alpha from
    // argument 0, while 7 repeats the dot product there.
    out += "vec4(vec3(4.0 * dot(" + arg(0, 1) + " - vec3(0.5), " + arg(1, 1) + " - vec3(0.5))), " + arg(0, 2) + ")";
    break;
  case 7: out += "vec4(4.0 * dot(" + arg(0, 1) + " - vec3(0.5), " + arg(1, 1) + " - vec3(0.5)))"; break;
  case 8: out += "(" + arg(0, part) + " * " + arg(2, part) + " + " + arg(1, part) + ")"; break;
  case 9: out += "(" + arg(0, part) + " * " + arg(2, part) + " - " + arg(1, part) + ")"; break;
  default:
  {
    const std::string message = "Error: Unsupported combiner operation " + Number(c.operation) + "\n";
    LogMessage(message.c_str(), 0, kGeneratorFile, 664, kLogModeError);
    out += type + "(1.0)";
    break;
  }
  }
  // The factor is appended to the finished expression, so operations that end in a sum or
  // difference must stay wrapped in parentheses; otherwise only the last term would be scaled.
  if (c.scale != 1)
    out += " * float(" + Number(c.scale) + ".0)";
  out += ";\n";
}

// Writes a unit's block in its own braces, so that the locals texture and prev can be declared
// again for the next unit.
void AppendTexUnitCombinerCode(std::string& out, const FixedFunctionStateGLES20& s, int32_t unit)
{
  const std::string i = Number(unit);
  out += "    {\n        /* Combiner " + i + " */\n";
  out += std::string("        lowp vec4 texture = ") + (s.texUnitCube[unit] ? "textureCube" : "texture2D") +
         "(u_sampler" + i + ", v_texCoord" + i + ");\n";
  // prev is a copy because the colour line may overwrite color, including its alpha for dot3,
  // before the alpha line reads the previous stage. Unit 0 starts from the interpolated vertex
  // colour.
  out += std::string("        lowp vec4 prev = ") + (unit == 0 ? "v_color" : "color") + ";\n";
  const int32_t colorWord = s.texUnitColorCombiner[unit];
  const int32_t alphaWord = s.texUnitAlphaCombiner[unit];
  // Equal words need only one vec4 assignment. Different words are written colour first, since a
  // dot3 colour line sets alpha too and the alpha line has to come after it.
  if (colorWord == alphaWord)
    AppendCombinerLine(out, 0, DecodeCombinerWord(colorWord), unit);
  else
  {
    AppendCombinerLine(out, 1, DecodeCombinerWord(colorWord), unit);
    AppendCombinerLine(out, 2, DecodeCombinerWord(alphaWord), unit);
  }
  out += "    }\n";
}

// --- Caches -----------------------------------------------------------------------

void PushVertexFields(FixedFunctionKeyGLES20& key, const FixedFunctionStateGLES20& s)
{
  // Every state field the vertex builder reads, apart from the per-unit ones, must be in this
  // list. With a field missing, two states that need different text would get the same cached
  // shader.
  const int32_t fields[] = {s.lightingEnabled,   s.specularEnabled,   s.onlyDirectionalLights,
                            s.lightCount,        s.useUniformColor,   s.colorMaterialAmbientDiffuse,
                            s.colorMaterialEmission, s.fogMode,      s.texUnitCount};
  for (int32_t field : fields)
    key.words[key.count++] = field;
}

// The builders and key makers accept a state from any caller, so the count is clamped again here
// before it indexes the per-unit arrays.
int32_t UnitCount(const FixedFunctionStateGLES20& s)
{
  return std::clamp(s.texUnitCount, 0, kFixedFunctionUnitsGLES20);
}

// Combiner words go in only for fragment and program keys. The vertex text does not depend on
// them, so states that differ only in combiners share a vertex shader.
void PushUnitFields(FixedFunctionKeyGLES20& key, const FixedFunctionStateGLES20& s, bool combiners)
{
  for (int32_t i = 0; i < UnitCount(s); ++i)
  {
    key.words[key.count++] = s.texUnitCube[i];
    key.words[key.count++] = s.texUnitTexGen[i];
    if (!combiners)
      continue;
    key.words[key.count++] = s.texUnitColorCombiner[i];
    key.words[key.count++] = s.texUnitAlphaCombiner[i];
  }
}

// Shaders belong to the two shader maps and are shared: two states that differ only in alpha test
// use one vertex shader, and two that differ only in lighting use one fragment shader.
struct Caches
{
  std::map<FixedFunctionKeyGLES20, GLuint> vertexShaders;
  std::map<FixedFunctionKeyGLES20, GLuint> fragmentShaders;
  std::map<FixedFunctionKeyGLES20, std::unique_ptr<FixedFunctionProgramGLES20>> programs;
  // Draws mostly repeat the last state: one key compare instead of a tree walk.
  FixedFunctionKeyGLES20 lastKey;
  // Points into programs, so it must be reset whenever that map is emptied. lastKey has meaning
  // only while this is not null.
  FixedFunctionProgramGLES20* lastProgram = nullptr;
};

Caches& GetCaches()
{
  static Caches caches;
  return caches;
}

// Returns the shader for key, compiling it on first use. The build callback runs only on a miss,
// so repeated states cost no string work.
GLuint CachedShader(std::map<FixedFunctionKeyGLES20, GLuint>& cache, const FixedFunctionKeyGLES20& key, GLenum type,
                    const std::string& (*build)(const FixedFunctionStateGLES20&, std::string&),
                    const FixedFunctionStateGLES20& state)
{
  auto found = cache.find(key);
  if (found != cache.end())
    return found->second;
  const GLuint shader = GLES_CALL(glCreateShader)(type);
  std::string text;
  // A shader that fails to compile is cached all the same: keys that share
  // it fail at link without compiling again.
  CompileGLSLShaderGLES20(shader, build(state, text));
  cache.emplace(key, shader);
  return shader;
}

// The caller's string holds the text and the returned reference refers to it, so it is valid only
// as long as that string.
const std::string& BuildVertex(const FixedFunctionStateGLES20& state, std::string& text)
{
  text = BuildVertexShaderSourceGLES20(state);
  return text;
}

const std::string& BuildFragment(const FixedFunctionStateGLES20& state, std::string& text)
{
  text = BuildFragmentShaderSourceGLES20(state);
  return text;
}
}

FixedFunctionStateGLES20::FixedFunctionStateGLES20()
  : texUnitCube{}
  , texUnitTexGen{}
  , texUnitCount(0)
  , lightingEnabled(false)
  , specularEnabled(true)
  , onlyDirectionalLights(false)
  , lightCount(0)
  , fogMode(0)
  , alphaTest(0)
  , useUniformColor(false)
  , colorMaterialAmbientDiffuse(false)
  , colorMaterialEmission(false)
{
  // Units from texUnitCount upwards keep -1; neither the keys nor the shader text read them.
  std::fill(std::begin(texUnitColorCombiner), std::end(texUnitColorCombiner), -1);
  std::fill(std::begin(texUnitAlphaCombiner), std::end(texUnitAlphaCombiner), -1);
}

// Reduces device state to what affects the shader text. Fields that don't apply stay at their
// defaults, so equivalent states give equal keys: with lighting off, for example, light count and
// specular are not copied, and all such draws can share a program.
FixedFunctionStateGLES20 FillFixedFunctionStateGLES20(const FixedFunctionDeviceStateGLES20& device, int32_t fogMode)
{
  FixedFunctionStateGLES20 state;
  if (device.lightingEnabled)
  {
    const int32_t lights = std::clamp(device.lightCount, 0, kMaxLights);
    state.lightingEnabled = true;
    state.onlyDirectionalLights =
      std::all_of(device.lightDirectional, device.lightDirectional + lights, [](bool directional) { return directional; });
    // Mixed sets are rounded up to a multiple of 4, so 1 to 4 lights share one shader. The added
    // slots are evaluated like real lights and contribute whatever their uniforms hold; a black
    // colour adds nothing. With no lights, all_of is true on the empty range and the count stays
    // 0.
    state.lightCount = int8_t(state.onlyDirectionalLights ? lights : (lights + 3) / 4 * 4);
    state.specularEnabled = device.separateSpecular;
    // An unknown mode is logged and then treated like 0, with all colours taken from the material.
    if (device.colorMaterialMode == 1)
      state.colorMaterialEmission = true;
    else if (device.colorMaterialMode == 2)
      state.colorMaterialAmbientDiffuse = true;
    else if (device.colorMaterialMode != 0)
      LogMessage("Unsupported color material mode", 0, kGLES20DeviceFile, 400, kLogModeError);
  }
  // Without a colour stream the shader reads the _glesFFColor uniform instead of the _glesColor
  // attribute.
  state.useUniformColor = !device.meshHasColor;
  state.texUnitCount = std::clamp(device.texUnitCount, 0, kFixedFunctionUnitsGLES20);
  for (int32_t i = 0; i < state.texUnitCount; ++i)
  {
    state.texUnitCube[i] = device.texUnitDimension[i] == kCubeDimension ? 1 : 0;
    state.texUnitColorCombiner[i] = device.texUnitColorCombiner[i];
    state.texUnitAlphaCombiner[i] = device.texUnitAlphaCombiner[i];
    state.texUnitTexGen[i] = std::clamp(device.texUnitTexGen[i], 0, kTexGenModeCount - 1);
  }
  state.fogMode = int8_t(fogMode >= 1 && fogMode <= 3 ? fogMode : 0);
  // Functions outside 2..7 become 0, which generates no test at all. The fragment builder's table
  // covers exactly these six values.
  state.alphaTest = int8_t(device.alphaTestFunction >= 2 && device.alphaTestFunction <= 7 ? device.alphaTestFunction : 0);
  return state;
}

// Assembles the vertex shader: declarations first, then main. The varyings must match
// BuildFragmentShaderSourceGLES20 in name and type, or the link fails, so a change to them has to
// be made in both builders.
std::string BuildVertexShaderSourceGLES20(const FixedFunctionStateGLES20& s)
{
  const bool eye = NeedsEyePosition(s);
  const int32_t units = UnitCount(s);
  std::string out = "uniform highp mat4 glstate_matrix_mvp;\n";
  if (eye)
    out += "uniform highp mat4 glstate_matrix_modelview0;\n";
  out += "attribute highp vec4 _glesVertex;\nattribute mediump vec3 _glesNormal;\n";
  out += s.useUniformColor ? "uniform lowp vec4 _glesFFColor;\n" : "attribute lowp vec4 _glesColor;\n";
  out += "varying lowp vec4 v_color;\n";
  if (s.fogMode > 0)
    out += "uniform highp vec4 _glesFogParams;\nvarying lowp float _glesFogFactor;\n";
  for (int32_t unit = 0; unit < units; ++unit)
  {
    const std::string i = Number(unit);
    out += "attribute highp vec4 _glesMultiTexCoord" + i + ";\n";
    // Cube maps need a three-component direction. Object texgen passes all four components so that
    // the division by w happens per fragment. Other units divide in the vertex shader and pass
    // two.
    if (s.texUnitCube[unit])
      out += "varying highp vec3 v_texCoord" + i + ";\n";
    else if (s.texUnitTexGen[unit] == kTexGenObject)
      out += "varying highp vec4 v_texGenObjCoord" + i + ";\n";
    else
      out += "varying highp vec2 v_texCoord" + i + ";\n";
    out += "uniform highp mat4 " + TextureMatrixName(unit) + ";\n";
  }
  if (s.lightingEnabled)
  {
    out += "struct LightModelParameters {\n    vec4 ambient;\n};\n";
    out += "struct MaterialParameters {\n    vec4 emission;\n    vec4 ambient;\n    vec4 diffuse;\n    vec4 specular;\n"
           "    float shininess;\n};\n";
    out += "uniform LightModelParameters _glesLightModel;\nuniform MaterialParameters _glesFrontMaterial;\n";
    if (s.lightCount > 0)
      AppendLightingFunctions(out, s);
  }
  out += "\nvoid main()\n{\n    gl_Position = glstate_matrix_mvp * _glesVertex;\n";
  out += s.useUniformColor ? "    vec4 vertexColor = _glesFFColor;\n" : "    vec4 vertexColor = _glesColor;\n";
  if (eye)
    out += "    highp vec4 eyePosition  = glstate_matrix_modelview0 * _glesVertex;\n";
  for (int32_t unit = 0; unit < units; ++unit)
  {
    const std::string i = Number(unit);
    const std::string product = TextureMatrixName(unit) + " * _glesMultiTexCoord" + i;
    if (s.texUnitCube[unit])
    {
      out += "    v_texCoord" + i + " = vec3(" + product + ");\n";
      // The extra braces give n its own scope, since several reflecting units may each declare it
      // in the same main.
      if (s.texUnitTexGen[unit] == kTexGenCubeReflect)
        out += "{\n    vec3 n = v_texCoord" + i + ".xyz;\n    v_texCoord" + i +
               " = reflect(eyePosition.xyz * eyePosition.w, n);\n}\n";
    }
    else if (s.texUnitTexGen[unit] == kTexGenObject)
      out += "    v_texGenObjCoord" + i + " = (" + product + ").xyzw;\n";
    else
    {
      // Projective divide per vertex: a transformed coordinate of (2, 4, 0, 2) becomes (1, 2).
      out += "    vec4 tmpTexCoord" + i + " = (" + product + ").xyzw;\n";
      out += "    v_texCoord" + i + " = tmpTexCoord" + i + ".xy / tmpTexCoord" + i + ".w;\n";
    }
  }
  // The factor is the share of the surface colour that remains: 1 is no fog, 0 is full fog. In
  // mode 1, z = -0.1 and w = 2 give 0.5 at distance 15. In mode 2, y = 0.1 gives exp2(-1) = 0.5 at
  // distance 10. In mode 3, x = 0.2 at distance 10 gives an argument of 2 and exp2(-4) = 0.0625.
  if (s.fogMode > 0)
  {
    out += "\tfloat fogFragCoord = length(eyePosition.xyz);\n";
    if (s.fogMode == 1)
      out += "\t_glesFogFactor = clamp(_glesFogParams.z * fogFragCoord + _glesFogParams.w, 0.0, 1.0);\n";
    else if (s.fogMode == 2)
      out += "\tfloat _fogArg = _glesFogParams.y * fogFragCoord;\n\t_glesFogFactor = clamp(exp2(-_fogArg), 0.0, 1.0);\n";
    else
      out += "\tfloat _fogArg = _glesFogParams.x * fogFragCoord;\n"
             "\t_glesFogFactor = clamp(exp2(-_fogArg*_fogArg), 0.0, 1.0);\n";
  }
  if (s.lightingEnabled)
    AppendLightingMain(out, s);
  else
    out += "    v_color = vertexColor;\n";
  out += "}\n";
  return out;
}

// Assembles the fragment shader. color starts as the vertex colour, passes through the combiner of
// each unit in order, and is then fogged and alpha tested. With no units the vertex colour goes
// straight to the fog step.
std::string BuildFragmentShaderSourceGLES20(const FixedFunctionStateGLES20& s)
{
  const int32_t units = UnitCount(s);
  std::string out = "varying lowp vec4 v_color;\n";
  if (s.alphaTest != 0)
    out += "uniform lowp float _glesAlphaTestReference;\n";
  if (s.fogMode > 0)
    out += "uniform lowp vec4 _glesFogColor;\nvarying lowp float _glesFogFactor;\n";
  for (int32_t unit = 0; unit < units; ++unit)
  {
    const std::string i = Number(unit);
    if (s.texUnitCube[unit])
      out += "varying highp vec3 v_texCoord" + i + ";\nuniform samplerCube u_sampler" + i + ";\n";
    else
    {
      if (s.texUnitTexGen[unit] == kTexGenObject)
        out += "varying highp vec4 v_texGenObjCoord" + i + ";\n";
      else
        out += "varying highp vec2 v_texCoord" + i + ";\n";
      out += "uniform sampler2D u_sampler" + i + ";\n";
    }
    out += "uniform mediump vec4 _glesTextureEnvColor" + i + ";\n";
  }
  out += "\nvoid main()\n{\n    lowp vec4 color = v_color;\n";
  for (int32_t unit = 0; unit < units; ++unit)
  {
    const std::string i = Number(unit);
    // Declares a local under the name other units use for their varying, so the combiner code can
    // sample v_texCoord without knowing which kind of unit it has.
    if (!s.texUnitCube[unit] && s.texUnitTexGen[unit] == kTexGenObject)
      out += "\thighp vec2 v_texCoord" + i + " = v_texGenObjCoord" + i + ".xy / v_texGenObjCoord" + i + ".w;\n";
  }
  for (int32_t unit = 0; unit < units; ++unit)
    AppendTexUnitCombinerCode(out, s, unit);
  if (s.fogMode > 0)
    out += "    gl_FragColor = vec4 (mix(_glesFogColor.rgb, color.rgb, _glesFogFactor), color.a);\n";
  else
    out += "    gl_FragColor = color;\n";
  if (s.alphaTest >= 2 && s.alphaTest <= 7)
  {
    // The table holds the comparison that rejects, the opposite of the one that passes: function 2
    // keeps alpha below the reference, so it discards on ">=". Fog leaves color.a alone and does
    // not affect the test.
    static const char* const kRejecting[6] = {">=", "!=", ">", "<=", "==", "<"};
    out += std::string("    if (color.a ") + kRejecting[s.alphaTest - 2] + "_glesAlphaTestReference)\n";
    out += "        discard;\n";
  }
  out += "}\n";
  return out;
}

// --- Keys, programs and caches ----------------------------------------------------

bool FixedFunctionKeyGLES20::operator<(const FixedFunctionKeyGLES20& other) const
{
  // Only the first count words take part, and a key that is a prefix of another sorts before it.
  // This agrees with operator==, so the maps and the last-key shortcut treat the same keys as
  // equal.
  return std::lexicographical_compare(words, words + count, other.words, other.words + other.count);
}

bool FixedFunctionKeyGLES20::operator==(const FixedFunctionKeyGLES20& other) const
{
  return count == other.count && std::equal(words, words + count, other.words);
}

FixedFunctionKeyGLES20 MakeVertexKeyGLES20(const FixedFunctionStateGLES20& state)
{
  FixedFunctionKeyGLES20 key;
  PushVertexFields(key, state);
  PushUnitFields(key, state, false);
  return key;
}

// Leaves out lighting and vertex colour, which reach the fragment shader only through v_color.
// Anything new that the fragment builder reads from the state has to be added here and to the
// program key.
FixedFunctionKeyGLES20 MakeFragmentKeyGLES20(const FixedFunctionStateGLES20& state)
{
  FixedFunctionKeyGLES20 key;
  key.words[key.count++] = state.fogMode;
  key.words[key.count++] = state.texUnitCount;
  PushUnitFields(key, state, true);
  key.words[key.count++] = state.alphaTest;
  return key;
}

// Contains every field of the vertex and fragment keys, so equal program keys always imply the
// same pair of shaders.
FixedFunctionKeyGLES20 MakeProgramKeyGLES20(const FixedFunctionStateGLES20& state)
{
  FixedFunctionKeyGLES20 key;
  PushVertexFields(key, state);
  PushUnitFields(key, state, true);
  key.words[key.count++] = state.alphaTest;
  return key;
}

// Links at once; on failure m_Program stays 0 and the object is still usable. The shaders are
// borrowed from the caches, and the destructor does not delete them.
FixedFunctionProgramGLES20::FixedFunctionProgramGLES20(uint32_t vertexShader, uint32_t fragmentShader)
  : m_Program(0)
  , m_VertexShader(vertexShader)
  , m_FragmentShader(fragmentShader)
{
  m_Program = LinkFixedFunctionProgramGLES20(vertexShader, fragmentShader, m_Params);
}

// Programs left in the static caches are destroyed at exit, so the entry point is checked before
// any GL call is made.
FixedFunctionProgramGLES20::~FixedFunctionProgramGLES20()
{
  if (m_Program == 0 || gGLES.functions[kGLES_glDeleteProgram] == nullptr)
    return;
  // GL keeps a program that is in use alive until it stops being current. Switching away first
  // also clears the remembered name; otherwise a new program given the same number could be taken
  // for the current one and never bound.
  if (GetCurrentProgramGLES20() == m_Program)
    UseProgramGLES20(0);
  GLES_CALL(glDeleteProgram)(m_Program);
}

// A program that failed to link makes program 0 current and uploads nothing. The prepared values
// are uploaded immediately because their buffer is reused by the next preparation.
void FixedFunctionProgramGLES20::Apply(const GlazeKit::PropertySheet* sheet)
{
  UseProgramGLES20(m_Program);
  if (m_Program == 0)
    return;
  if (const uint8_t* values = PrepareValuesGLES20(m_Params, sheet))
    UploadValuesGLES20(m_Params, values);
}

// Returns the linked program, or 0 when GLSL is unavailable or the link fails, in which case the
// log is printed and the program deleted. On success the new program is left current.
uint32_t LinkFixedFunctionProgramGLES20(uint32_t vertexShader, uint32_t fragmentShader, GpuProgramParameters& params)
{
  if (!GetGraphicsCaps().gl.hasGLSL)
    return 0;
  const GLuint program = GLES_CALL(glCreateProgram)();
  const uint32_t maxAttributes = uint32_t(GetGraphicsCaps().gl.maxVertexAttribs);
  // Locations take effect only at link time, so they are bound before glLinkProgram. Binding a
  // name the shader does not use is harmless, which allows the whole table to be tried; locations
  // the device lacks are skipped because GL rejects them.
  for (const GLESVertexAttribute& attribute : GLESVertexAttributeTable)
    if (attribute.location >= 0 && uint32_t(attribute.location) < maxAttributes)
      GLES_CALL(glBindAttribLocation)(program, GLuint(attribute.location), attribute.name);
  GLES_CALL(glAttachShader)(program, vertexShader);
  GLES_CALL(glAttachShader)(program, fragmentShader);
  GLES_CALL(glLinkProgram)(program);
  GLint linked = 0;
  GLES_CALL(glGetProgramiv)(program, GL_LINK_STATUS, &linked);
  if (linked == 0)
  {
    const std::string log = GetProgramInfoLogGLES20(program);
    if (!log.empty())
      LogPrintf("-------- GLSL error: %s\n\n", log.c_str());
    GLES_CALL(glDeleteProgram)(program);
    return 0;
  }
  // glUniform1i writes to the current program, so this has to come before the sampler loop.
  UseProgramGLES20(program);
  for (int32_t unit = 0; unit < kFixedFunctionUnitsGLES20; ++unit)
  {
    const std::string sampler = "u_sampler" + Number(unit);
    const GLint location = GLES_CALL(glGetUniformLocation)(program, sampler.c_str());
    // Sampler N reads texture unit N. A location of -1 means the shader has no active sampler of
    // that name. As samplers are fixed here, they are kept out of params below.
    if (location != -1)
      GLES_CALL(glUniform1i)(location, unit);
  }
  RegisterUniformsGLES20(program, params, false);
  return program;
}

// Looks up the program for a state, trying the last one used, then the map, then building it. A
// program whose link failed is cached as well, so it is not linked again on every draw. The
// reference stays valid until ClearFixedFunctionCachesGLES20.
FixedFunctionProgramGLES20& GetFixedFunctionProgramGLES20(const FixedFunctionStateGLES20& key)
{
  Caches& caches = GetCaches();
  const FixedFunctionKeyGLES20 programKey = MakeProgramKeyGLES20(key);
  if (caches.lastProgram != nullptr && caches.lastKey == programKey)
    return *caches.lastProgram;
  auto found = caches.programs.find(programKey);
  if (found != caches.programs.end())
  {
    caches.lastKey = programKey;
    return *(caches.lastProgram = found->second.get());
  }
  const GLuint vertex =
    CachedShader(caches.vertexShaders, MakeVertexKeyGLES20(key), GL_VERTEX_SHADER, &BuildVertex, key);
  const GLuint fragment =
    CachedShader(caches.fragmentShaders, MakeFragmentKeyGLES20(key), GL_FRAGMENT_SHADER, &BuildFragment, key);
  auto program = std::make_unique<FixedFunctionProgramGLES20>(vertex, fragment);
  caches.lastProgram = caches.programs.emplace(programKey, std::move(program)).first->second.get();
  caches.lastKey = programKey;
  return *caches.lastProgram;
}

// Deletes all cached shaders and programs, so references handed out earlier become dangling.
// Shaders still attached to a program are only marked by glDeleteShader; GL frees them once the
// programs are deleted below.
void ClearFixedFunctionCachesGLES20()
{
  Caches& caches = GetCaches();
  for (auto* cache : {&caches.vertexShaders, &caches.fragmentShaders})
  {
    for (const auto& entry : *cache)
      GLES_CALL(glDeleteShader)(entry.second);
    cache->clear();
  }
  // Cleared along with the map it points into; the next lookup would otherwise compare keys and
  // could return a destroyed program.
  caches.lastProgram = nullptr;
  caches.programs.clear();
}
