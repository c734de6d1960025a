// Writes the player's built-in shaders: every standard, particle, GUI, font,
// terrain and sky shader of the built-in resources and the render loops'
// hidden ones, made from the GLSL templates beside this file (Surface.glsl,
// Effects.glsl, Internal.glsl). Each shader is
// our own text in the engine's shader language: its sub-shaders, passes,
// state and tags come from the table below, its programs from a template
// with the pass, the shader's features and the variant's keywords switched
// on. The switches are resolved here, so each shipped sub-program holds
// only its own code (VERTEX and FRAGMENT stay for the device).
//
// Usage: makebuiltinshaders TEMPLATE_FOLDER OUTPUT_FOLDER
// Writes OUTPUT_FOLDER/<resource name> for each shader and
// OUTPUT_FOLDER/index.txt with one line per shader: local id, a tab, the
// resource name, a tab, the shader's name. Every text is parsed as the
// player parses it for OpenGL; any error fails the run, so the build never
// ships a shader that would fall back.

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "External/glazekit/Library/ShaderParser.h"
#include "Tools/BuiltinResources/BuiltinShaderTable.h"

namespace
{
using Names = std::set<std::string>;

// --- Resolving the template's switches ------------------------------------------------------

// Evaluates a condition of #if/#elif over the known names: defined(X),
// defined X, !, &&, || and parentheses. Sets unknown when the condition
// names VERTEX or FRAGMENT, which stay for the device to resolve.
class Condition
{
public:
  // Both arguments are kept by reference, so they must outlive the object; Resolve builds it as a
  // temporary and calls Evaluate in the same expression. One object serves one Evaluate, since the
  // reading position, the unknown flag and the error are not reset.
  Condition(const std::string& text, const Names& defined) : m_Text(text), m_Defined(defined) {}
  // Or calls And, And calls Unary, and Unary calls Or again inside parentheses, so || binds
  // loosest and ! tightest. For "defined(A) || defined(B) && !defined(C)" with only A known, the
  // first And gives true, the second gives false for B && !C, and the result is true. When error
  // comes back filled the returned value means nothing, so look at error first.
  bool Evaluate(bool& unknown, std::string& error)
  {
    const bool value = Or();
    Skip();
    // Text left over after a whole expression is a mistake: "defined(A) defined(B)" stops in front
    // of the second "defined". An earlier message is kept, since the leftover may be just its
    // consequence.
    if (m_At != m_Text.size() && m_Error.empty())
      m_Error = "unexpected '" + m_Text.substr(m_At) + "'";
    unknown = m_Unknown;
    error = m_Error;
    return value;
  }

private:
  void Skip()
  {
    // The cast matters: isspace and isalnum are undefined for negative char values, which bytes
    // above 127 are where char is signed.
    while (m_At < m_Text.size() && std::isspace(static_cast<unsigned char>(m_Text[m_At])))
      ++m_At;
  }
  // A failed match moves past white space only, so callers can try one token after another. At the
  // end of the text compare sees an empty piece and does not match, so m_At stays within the
  // string. The token is matched as a bare prefix with no word boundary, which is why names are
  // read with Word instead.
  bool Take(const char* token)
  {
    Skip();
    const size_t n = std::char_traits<char>::length(token);
    if (m_Text.compare(m_At, n, token) != 0)
      return false;
    m_At += n;
    return true;
  }
  // Gives an empty string, having passed only white space, when the next character cannot belong
  // to a name; Unary turns that into an error.
  std::string Word()
  {
    Skip();
    const size_t start = m_At;
    while (m_At < m_Text.size() && (std::isalnum(static_cast<unsigned char>(m_Text[m_At])) || m_Text[m_At] == '_'))
      ++m_At;
    return m_Text.substr(start, m_At - start);
  }
  bool Or()
  {
    bool value = And();
    // The right side is called before the value so far is looked at. Written as "value || And()",
    // a true left side would skip the call, leave the right operand unread and end in the
    // "unexpected" error. And() keeps the same order for &&.
    while (Take("||"))
      value = And() || value;
    return value;
  }
  bool And()
  {
    bool value = Unary();
    while (Take("&&"))
      value = Unary() && value;
    return value;
  }
  bool Unary()
  {
    // Negates one Unary and not a whole And, so "!defined(A) && defined(B)" is (not A) and B, and
    // a doubled ! works too.
    if (Take("!"))
      return !Unary();
    if (Take("("))
    {
      const bool value = Or();
      if (!Take(")") && m_Error.empty())
        m_Error = "missing ')'";
      return value;
    }
    // Conditions such as "#if 1" or "#if X > 2" are refused rather than taken as false, so a
    // numeric test meant for GLSL cannot silently drop its block.
    if (Word() != "defined")
    {
      if (m_Error.empty())
        m_Error = "only defined() conditions are allowed";
      return false;
    }
    // The parentheses are optional, but an opening one must be closed.
    const bool parenthesised = Take("(");
    const std::string name = Word();
    if (parenthesised && !Take(")") && m_Error.empty())
      m_Error = "missing ')'";
    if (name.empty() && m_Error.empty())
      m_Error = "defined() of nothing";
    // The flag is raised wherever the name occurs, even if it cannot change the result:
    // "defined(A) || defined(VERTEX)" is unknown also when A is known.
    if (name == "VERTEX" || name == "FRAGMENT")
      m_Unknown = true;
    return m_Defined.count(name) != 0;
  }

  const std::string& m_Text;
  const Names& m_Defined;
  size_t m_At = 0;
  bool m_Unknown = false;
  std::string m_Error;
};

std::string Trim(const std::string& line)
{
  size_t start = 0, end = line.size();
  while (start < end && std::isspace(static_cast<unsigned char>(line[start])))
    ++start;
  while (end > start && std::isspace(static_cast<unsigned char>(line[end - 1])))
    --end;
  return line.substr(start, end - start);
}

// One open #if: whether its lines are kept, whether a branch was taken
// already, and whether it stays in the output (VERTEX, FRAGMENT).
struct OpenBlock
{
  // Whether the text around the #if is in use. An #elif or #else may switch its lines on only if
  // this is true, so nothing inside a dropped block comes back.
  bool parentActive;
  bool active;
  bool taken;
  bool kept;
};

// The template with its switches resolved for the given names; comments and
// blank lines dropped. False with the reason on a malformed directive.
bool Resolve(const std::string& source, Names defined, std::string& out, std::string& error)
{
  // The set of names is this call's own copy, so what the template defines for itself ends here
  // and does not reach the next variant. The result is appended to out, which Programs hands over
  // empty; on failure it holds the part written so far.
  std::istringstream lines(source);
  std::string line;
  std::vector<OpenBlock> open;
  int32_t number = 0;
  // A block's active flag already takes in its parent's, so the innermost block answers for the
  // whole stack.
  auto active = [&] { return open.empty() || open.back().active; };
  auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(lines, line))
  {
    ++number;
    const std::string text = Trim(line);
    // Only a line that begins with // goes; a comment behind code and a block comment stay in the
    // output. The number was raised before this test, so errors give the line of the template file
    // and not of the output.
    if (text.empty() || text.rfind("//", 0) == 0)
      continue;
    if (text[0] != '#')
    {
      if (active())
        out += line + "\n";
      continue;
    }
    // Reading the word from a stream allows blanks after the #, as in "#  ifdef X". What follows
    // is kept as one string because a condition may hold blanks. A comment behind a condition is
    // read as part of it: "#if defined(A) // x" fails with "unexpected '// x'".
    std::istringstream words(text.substr(1));
    std::string directive;
    words >> directive;
    std::string rest;
    std::getline(words, rest);
    rest = Trim(rest);
    if (directive == "if" || directive == "ifdef" || directive == "ifndef")
    {
      // The short forms are rewritten so that one evaluator serves all three: "#ifndef A" becomes
      // "!defined(A)".
      const std::string condition = directive == "if"      ? rest
                                    : directive == "ifdef" ? "defined(" + rest + ")"
                                                           : "!defined(" + rest + ")";
      bool unknown = false;
      std::string why;
      // Conditions are evaluated inside dropped blocks as well, so a malformed one fails the run
      // whichever names are set.
      const bool value = Condition(condition, defined).Evaluate(unknown, why);
      if (!why.empty())
        return fail(why);
      if (unknown)
      {
        // A condition that mixes the device's names with the template's cannot be resolved by
        // half, so only the single-name forms may hold them.
        if (directive == "if")
          return fail("VERTEX and FRAGMENT only stand alone in #ifdef");
        // Both halves of a kept block go to the output and the device picks one later. So active
        // simply follows the parent and the #else below leaves it alone, while the #ifdef, #else
        // and #endif lines are copied whenever the parent is in use. Switches nested inside are
        // still resolved here.
        open.push_back({active(), active(), true, true});
        if (active())
          out += line + "\n";
      }
      else
        open.push_back({active(), active() && value, value, false});
      continue;
    }
    if (directive == "elif" || directive == "else")
    {
      if (open.empty())
        return fail("#" + directive + " without #if");
      OpenBlock& block = open.back();
      if (block.kept)
      {
        if (directive == "elif")
          return fail("#elif after a VERTEX or FRAGMENT switch");
        if (block.parentActive)
          out += line + "\n";
        continue;
      }
      bool value = true;
      if (directive == "elif")
      {
        // Evaluated even after a branch was taken, so a bad #elif is found in any variant.
        bool unknown = false;
        std::string why;
        value = Condition(rest, defined).Evaluate(unknown, why);
        if (!why.empty() || unknown)
          return fail(why.empty() ? "VERTEX and FRAGMENT only stand alone in #ifdef" : why);
      }
      // With A and B both known, "#if A, #elif B, #else" keeps only the first part: taken is
      // already true when B is tested. With only B known, the #elif becomes active and sets taken,
      // which then shuts the #else. The order of these two lines matters, as active needs taken
      // from before this branch.
      block.active = block.parentActive && !block.taken && value;
      block.taken = block.taken || value;
      continue;
    }
    if (directive == "endif")
    {
      if (open.empty())
        return fail("#endif without #if");
      // Asks the parent's state, since the line belongs to the text around the block; it has to be
      // read before the block is popped.
      if (open.back().kept && open.back().parentActive)
        out += line + "\n";
      open.pop_back();
      continue;
    }
    // From here on only lines in use are left, so a #define in a dropped branch adds no name.
    if (!active())
      continue;
    if (directive == "define")
    {
      // A name set by "#define X" or "#define X 1" counts from here to the end of the template,
      // also past the end of a VERTEX or FRAGMENT block. Its line leaves the output, so code
      // cannot use X as a macro, only test it in a directive. "#define STEPS 4" goes on to GLSL
      // unchanged.
      std::istringstream name(rest);
      std::string word;
      name >> word;
      std::string value;
      std::getline(name, value);
      // Switch names are resolved here; a define with a value is GLSL's.
      if (Trim(value) == "1" || Trim(value).empty())
      {
        defined.insert(word);
        continue;
      }
    }
    // Directives not handled above, such as #extension, pass through to the device as they stand.
    out += line + "\n";
  }
  if (!open.empty())
    return fail("#if without #endif");
  return true;
}

// --- Writing shader text ------------------------------------------------------------------

bool ReadFile(const std::filesystem::path& path, std::string& text)
{
  // Binary mode keeps the bytes as they are, so WriteIfChanged compares the exact contents.
  std::ifstream file(path, std::ios::binary);
  if (!file)
    return false;
  text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

// Turns one table entry into the text of one shader. The builders below return pieces of text and
// report failure only through m_Error, so callers inside the class join what they get without
// checking; Write looks at m_Error once at the end.
class ShaderWriter
{
public:
  // The templates are kept by reference, so the strings in main must live as long as the writer.
  ShaderWriter(const std::string& surface, const std::string& effects, const std::string& internal)
    : m_Surface(surface), m_Effects(effects), m_Internal(internal)
  {
  }

  bool Write(const BuiltinShaderEntry& entry, std::string& text, std::string& error)
  {
    // The error of the entry before is cleared, and m_Entry is set before Body runs, because
    // Programs and InternalBody take the shader's name for their messages from it.
    m_Error.clear();
    m_Entry = &entry;
    std::ostringstream out;
    out << "Shader \"" << entry.shaderName << "\" {\n";
    out << "Properties {\n" << Properties(entry) << "}\n";
    out << Body(entry);
    out << "}\n";
    // The text is handed out on failure too, with pieces missing; only the return value tells
    // whether it can be used.
    text = out.str();
    error = m_Error;
    return m_Error.empty();
  }

private:
  static bool Has(const BuiltinShaderEntry& e, uint32_t feature) { return (e.features & feature) != 0; }

  // A feature's property is listed under the same bit that switches the feature on in
  // SurfaceFeatures and VertexPasses. The kSpecular bit, for example, lists _SpecColor and
  // _Shininess here and adds both to the Material block there.
  static std::string Properties(const BuiltinShaderEntry& e)
  {
    std::string p;
    auto add = [&](const char* line) { p += "  " + std::string(line) + "\n"; };
    switch (e.family)
    {
      case kFamilySurface:
      case kFamilyVertexLit:
        // Splat entries leave the switch at the end of this block, so the lines below for
        // specular, normal map and the like do not apply to them, whatever other bits are set.
        if (Has(e, kSplat))
        {
          add("_Control (\"Control (RGBA)\", 2D) = \"red\" {}");
          for (int32_t i = 3; i >= 0; --i)
            p += "  _Splat" + std::to_string(i) + " (\"Layer " + std::to_string(i) + "\", 2D) = \"white\" {}\n";
          add("_MainTex (\"Base (RGB)\", 2D) = \"white\" {}");
          add("_Color (\"Main Color\", Color) = (1,1,1,1)");
          break;
        }
        add("_Color (\"Main Color\", Color) = (1,1,1,1)");
        if (Has(e, kSpecular))
        {
          add("_SpecColor (\"Specular Color\", Color) = (0.5,0.5,0.5,1)");
          add("_Shininess (\"Shininess\", Range (0.01, 1)) = 0.078125");
        }
        if (e.family == kFamilyVertexLit)
          add("_Emission (\"Emissive Color\", Color) = (0,0,0,0)");
        if (Has(e, kReflection))
          add("_ReflectColor (\"Reflection Color\", Color) = (1,1,1,0.5)");
        if (Has(e, kParallax))
          add("_Parallax (\"Height\", Range (0.005, 0.08)) = 0.02");
        add(Has(e, kReflection) ? "_MainTex (\"Base (RGB) Reflection strength (A)\", 2D) = \"white\" {}"
                                : "_MainTex (\"Base (RGB) Gloss or alpha (A)\", 2D) = \"white\" {}");
        if (Has(e, kDecal))
          add("_DecalTex (\"Decal (RGBA)\", 2D) = \"black\" {}");
        if (Has(e, kDetail))
          add("_Detail (\"Detail (RGB)\", 2D) = \"gray\" {}");
        if (Has(e, kEmission))
          add("_Illum (\"Illumination (A)\", 2D) = \"white\" {}");
        if (Has(e, kNormalMap))
          add("_BumpMap (\"Normal map\", 2D) = \"bump\" {}");
        if (Has(e, kParallax))
          add("_ParallaxMap (\"Height map (A)\", 2D) = \"black\" {}");
        if (Has(e, kReflection))
          add("_Cube (\"Reflection Cubemap\", Cube) = \"black\" { TexGen CubeReflect }");
        if (Has(e, kAlphaTest))
          add("_Cutoff (\"Alpha cutoff\", Range (0,1)) = 0.5");
        break;
      case kFamilyParticle:
        if (Has(e, kParticleTint))
          add("_TintColor (\"Tint Color\", Color) = (0.5,0.5,0.5,0.5)");
        // Variant 7 is the one particle shader that EffectBody writes as a fixed-function pass.
        // Its Material block reads _EmisColor, and it has no SOFTPARTICLES_ON program, so _InvFade
        // is left out for it.
        if (e.variant == 7)
          add("_EmisColor (\"Emissive Color\", Color) = (0.2,0.2,0.2,0)");
        add("_MainTex (\"Particle Texture\", 2D) = \"white\" {}");
        if (e.variant != 7)
          add("_InvFade (\"Soft Particles Factor\", Range (0.01, 3)) = 1");
        break;
      case kFamilyGUI:
        add("_MainTex (\"Texture\", 2D) = \"white\" {}");
        if (e.variant == kGuiText)
          add("_Color (\"Text Color\", Color) = (1,1,1,1)");
        break;
      case kFamilyFont:
        add("_MainTex (\"Font Texture\", 2D) = \"white\" {}");
        add("_Color (\"Text Color\", Color) = (1,1,1,1)");
        break;
      case kFamilyFlare:
        add("_MainTex (\"Particle Texture\", 2D) = \"black\" {}");
        break;
      case kFamilySkyFaces:
        add("_Tint (\"Tint Color\", Color) = (0.5,0.5,0.5,0.5)");
        // The label is the name without its underscore: "_FrontTex" is shown as "FrontTex". The
        // six names have to match those EffectBody puts in place of SKY_FACE, or a face's sampler
        // has no property to take its texture from.
        for (const char* face : {"_FrontTex", "_BackTex", "_LeftTex", "_RightTex", "_UpTex", "_DownTex"})
          p += "  " + std::string(face) + " (\"" + std::string(face + 1) + "\", 2D) = \"white\" {}\n";
        break;
      case kFamilySkyCube:
        add("_Tint (\"Tint Color\", Color) = (0.5,0.5,0.5,0.5)");
        add("_Tex (\"Cubemap\", Cube) = \"white\" {}");
        break;
      case kFamilySoftEdge:
        add("_Color (\"Main Color\", Color) = (1,1,1,1)");
        add("_MainTex (\"Base (RGB) Alpha (A)\", 2D) = \"white\" {}");
        add("_Cutoff (\"Base Alpha cutoff\", Range (0,0.9)) = 0.5");
        break;
      case kFamilyInternal:
        // Only what a material of the loops sets: the globals they read
        // (_CameraDepthTexture, _FlareTexture, _HaloFalloff ...) stay
        // unlisted, so that no material default hides them.
        switch (e.variant)
        {
          case kInternalBlur:
          case kInternalBlurRotated:
          case kInternalBlitCopy:
            add("_MainTex (\"Source\", Any) = \"white\" {}");
            break;
          case kInternalDepth:
          case kInternalDepthNormals:
            add("_MainTex (\"Base (RGB) Alpha (A)\", 2D) = \"white\" {}");
            add("_Cutoff (\"Alpha cutoff\", Range (0,1)) = 0.5");
            add("_Color (\"Main Color\", Color) = (1,1,1,1)");
            break;
          case kInternalPrePassLighting:
            add("_LightTexture0 (\"Cookie\", Any) = \"\" {}");
            add("_LightTextureB0 (\"Falloff\", 2D) = \"\" {}");
            add("_ShadowMapTexture (\"Shadows\", Any) = \"\" {}");
            break;
          case kInternalCollectShadows:
            add("_ShadowMapTexture (\"Shadow map\", Any) = \"\" {}");
            break;
          // The flare, halo and depth-normals combining entries end here with an empty Properties
          // block.
          default:
            break;
        }
        break;
      case kFamilyGrass:
      case kFamilyDetailLit:
      case kFamilyTreeBillboard:
        add("_MainTex (\"Base (RGB) Alpha (A)\", 2D) = \"white\" {}");
        add("_Cutoff (\"Alpha cutoff\", Range (0,1)) = 0.5");
        if (e.family != kFamilyTreeBillboard)
          add("_WavingTint (\"Fade Color\", Color) = (0.7,0.6,0.5,0)");
        break;
    }
    return p;
  }

  // Tags of the shader's sub-shader, by how it blends.
  static std::string SubShaderTags(const BuiltinShaderEntry& e)
  {
    // The first match wins, so the order of the tests is a priority: the family decides for
    // effects and skies, kSplatAdd comes before kSplat so that an entry with both bits gets the
    // later queue, and blending comes before alpha test.
    if (e.family == kFamilyGUI || e.family == kFamilyFont || e.family == kFamilyFlare || e.family == kFamilyParticle)
      return "Tags { \"Queue\" = \"Transparent\" \"IgnoreProjector\" = \"True\" \"RenderType\" = \"Transparent\" }";
    if (e.family == kFamilySkyFaces || e.family == kFamilySkyCube)
      return "Tags { \"Queue\" = \"Background\" \"RenderType\" = \"Background\" }";
    // Geometry-99 is drawn right after the Geometry-100 of the first splat pass, so the added
    // layers find its colour and depth already there.
    if (Has(e, kSplatAdd))
      return "Tags { \"SplatCount\" = \"4\" \"Queue\" = \"Geometry-99\" \"IgnoreProjector\" = \"True\" \"RenderType\" = \"Opaque\" }";
    if (Has(e, kSplat))
      return "Tags { \"SplatCount\" = \"4\" \"Queue\" = \"Geometry-100\" \"RenderType\" = \"Opaque\" }";
    if (Has(e, kAlphaBlend))
      return "Tags { \"Queue\" = \"Transparent\" \"IgnoreProjector\" = \"True\" \"RenderType\" = \"Transparent\" }";
    // "Opaque" and "TransparentCutout" are the two RenderType values the hidden depth shaders in
    // InternalBody have sub-shaders for. A shader tagged "Transparent" or "Background" matches
    // neither and stays out of those depth textures.
    if (Has(e, kAlphaTest) || e.family == kFamilySoftEdge || e.family == kFamilyGrass ||
        e.family == kFamilyDetailLit || e.family == kFamilyTreeBillboard)
      return "Tags { \"Queue\" = \"AlphaTest\" \"IgnoreProjector\" = \"True\" \"RenderType\" = \"TransparentCutout\" }";
    return "Tags { \"RenderType\" = \"Opaque\" }";
  }

  // A Program block of one kind of sub-program per variant, each the
  // template resolved for the pass, the features and the variant's keywords.
  std::string Programs(const std::string& source, const Names& base, const std::vector<std::vector<std::string>>& variants,
                       const char* binds)
  {
    // One sub-program is written per entry of variants. Callers that need no keywords pass {{}}, a
    // list of one empty variant; an empty list would give a block without any sub-program.
    std::string vp = "    Program \"vp\" {\n";
    for (const std::vector<std::string>& keywords : variants)
    {
      // A fresh copy for each variant, so the keywords of one do not switch on code in the next.
      Names names = base;
      names.insert(keywords.begin(), keywords.end());
      std::string code, error;
      if (!Resolve(source, names, code, error))
      {
        // Callers go on to further passes after a failure, so the first message is kept here and
        // not replaced by that of a later pass.
        if (m_Error.empty())
          m_Error = m_Entry->resourceName + std::string(": ") + error;
        return std::string();
      }
      // The code is set between double quotes in the shader text, so a quote in it would end the
      // string early. The test comes after Resolve, so a quote in a dropped comment line or branch
      // does no harm.
      if (code.find('"') != std::string::npos || code.find('\\') != std::string::npos)
      {
        m_Error = m_Entry->resourceName + std::string(": a template may hold no quote or backslash");
        return std::string();
      }
      vp += "      SubProgram \"opengl \" {";
      if (!keywords.empty())
      {
        vp += " Keywords {";
        for (const std::string& keyword : keywords)
          vp += " \"" + keyword + "\"";
        vp += " }";
      }
      vp += std::string(" ") + binds + "\n\"!!GLSL\n" + code + "\"\n      }\n";
    }
    vp += "    }\n";
    // The "vp" text above carries both stages, under their VERTEX and FRAGMENT switches, so the
    // "fp" block holds nothing but the "!!GLSL" mark.
    vp += "    Program \"fp\" { SubProgram \"opengl \" { \"!!GLSL\" } }\n";
    return vp;
  }

  static Names SurfaceFeatures(const BuiltinShaderEntry& e)
  {
    Names names;
    // Features that change the template's code. kUnlit and kSplatAdd are not among them: they
    // choose the passes and blend states in SurfaceBody instead.
    const std::pair<uint32_t, const char*> switches[] = {
      {kNormalMap, "NORMALMAP"}, {kSpecular, "SPECULAR"}, {kEmission, "EMISSION"}, {kReflection, "REFLECTION"},
      {kAlphaBlend, "ALPHA_BLEND"}, {kAlphaTest, "ALPHA_TEST"}, {kParallax, "PARALLAX"}, {kDetail, "DETAIL"},
      {kDecal, "DECAL"}, {kSplat, "SPLAT"}};
    for (const auto& [bit, name] : switches)
      if (Has(e, bit))
        names.insert(name);
    return names;
  }

  // The names for the template are built up in three steps: the entry's features, the pass switch
  // such as PASS_FORWARD_ADD, and in Programs the keywords of each variant. The light mode serves
  // both as the pass's name and as the tag the render loop looks for.
  std::string SurfacePass(const BuiltinShaderEntry& e, const char* pass, const char* lightMode, const char* state,
                          const std::vector<std::vector<std::string>>& variants)
  {
    Names names = SurfaceFeatures(e);
    names.insert(pass);
    // Tangents are bound only for the two features that need a tangent space. They travel in
    // TexCoord2, as the first two sets hold the texture and lightmap coordinates, so the template
    // has to read them there.
    const bool tangents = Has(e, kNormalMap) || Has(e, kParallax);
    const std::string binds = std::string("Bind \"vertex\" Vertex Bind \"normal\" Normal Bind \"texcoord\" TexCoord0 "
                                          "Bind \"texcoord1\" TexCoord1") +
                              (tangents ? " Bind \"tangent\" TexCoord2" : "");
    std::string text = "  Pass {\n    Name \"" + std::string(lightMode) + "\"\n    Tags { \"LightMode\" = \"" + lightMode +
                       "\" }\n";
    if (state[0] != '\0')
      text += "    " + std::string(state) + "\n";
    text += Programs(m_Surface, names, variants, binds.c_str());
    text += "  }\n";
    return text;
  }

  // The fixed-function passes of the vertex-lit loop: lit per vertex, and
  // with a lightmap (kept as 2x or as RGBM, 8x its alpha).
  static std::string VertexPasses(const BuiltinShaderEntry& e, const char* blendState)
  {
    const bool specular = Has(e, kSpecular);
    // The bracketed names are properties that Properties lists under the same tests, _Emission
    // only for the vertex-lit family.
    std::string material = "Material { Diffuse [_Color] Ambient [_Color]";
    if (specular)
      material += " Shininess [_Shininess] Specular [_SpecColor]";
    if (e.family == kFamilyVertexLit)
      material += " Emission [_Emission]";
    material += " }";
    std::string lit = "  Pass {\n    Name \"BASE\"\n    Tags { \"LightMode\" = \"Vertex\" }\n    " + std::string(blendState) +
                      "\n    " + material + " Lighting On" + (specular ? " SeparateSpecular On" : "") + "\n";
    if (Has(e, kAlphaTest))
      lit += "    AlphaTest Greater [_Cutoff]\n";
    // With emission the _Illum stage runs first, so the base texture multiplies its result
    // (previous); without it the base texture multiplies the lit vertex colour (primary) directly.
    if (Has(e, kEmission))
      lit += "    SetTexture [_Illum] { constantColor [_Color] combine constant lerp(texture) primary }\n"
             "    SetTexture [_MainTex] { constantColor [_Color] combine texture * previous DOUBLE, texture * constant }\n";
    else
      lit += "    SetTexture [_MainTex] { constantColor [_Color] combine texture * primary DOUBLE, texture * constant }\n";
    // Comes last so that the reflection is added on top of the finished colour and is not darkened
    // by the base texture; alpha is passed on from the stage before.
    if (Has(e, kReflection))
      lit += "    SetTexture [_Cube] { constantColor [_ReflectColor] combine texture * constant + previous, previous }\n";
    lit += "  }\n";
    std::string lightmapped;
    for (const char* mode : {"VertexLM", "VertexLMRGBM"})
    {
      const bool rgbm = std::string(mode) == "VertexLMRGBM";
      lightmapped += "  Pass {\n    Name \"" + std::string(mode) + "\"\n    Tags { \"LightMode\" = \"" + mode + "\" }\n    " +
                     blendState + "\n";
      if (Has(e, kAlphaTest))
        lightmapped += "    AlphaTest Greater [_Cutoff]\n";
      // The coordinate sets are crossed on purpose: the first stage samples the lightmap, which is
      // laid out in the mesh's second set, and the second stage samples _MainTex with the first
      // set.
      lightmapped += "    BindChannels { Bind \"vertex\", vertex Bind \"normal\", normal Bind \"texcoord1\", texcoord0 "
                     "Bind \"texcoord\", texcoord1 }\n";
      // The factor of 8 is split over two stages, 2 here and 4 below. A texel of colour 0.5 and
      // alpha 0.5 gives 0.5 * 0.5 * 2 = 0.5, then base * 0.5 * 4 = 2 * base, the same as 8 * 0.5 *
      // 0.5. A plain lightmap of 0.5 gives base * 0.5 * 2 = base.
      lightmapped += rgbm ? "    SetTexture [brimo_Lightmap] { matrix [brimo_LightmapMatrix] combine texture * texture alpha DOUBLE }\n"
                          : "    SetTexture [brimo_Lightmap] { matrix [brimo_LightmapMatrix] combine texture }\n";
      lightmapped += std::string("    SetTexture [_MainTex] { constantColor [_Color] combine texture * previous ") +
                     (rgbm ? "QUAD" : "DOUBLE") + ", texture * constant }\n  }\n";
    }
    return lit + lightmapped;
  }

  // The short list is for the splat shaders. Combinations are written out and not multiplied
  // together, so a keyword works with another only where a row names both: ENABLE_LOD_FADE is
  // paired with SHADOWS_SCREEN but not with lightmaps or vertex lights.
  static std::vector<std::vector<std::string>> ForwardBaseVariants(bool full)
  {
    if (!full)
      return {{}, {"LIGHTMAP_ON"}};
    return {{},
            {"SHADOWS_SCREEN"},
            {"VERTEXLIGHT_ON"},
            {"VERTEXLIGHT_ON", "SHADOWS_SCREEN"},
            {"LIGHTMAP_ON"},
            {"LIGHTMAP_ON", "SHADOWS_SCREEN"},
            {"LIGHTMAP_ON", "DIRLIGHTMAP_ON"},
            {"LIGHTMAP_ON", "DIRLIGHTMAP_ON", "SHADOWS_SCREEN"},
            {"ENABLE_LOD_FADE"},
            {"ENABLE_LOD_FADE", "SHADOWS_SCREEN"}};
  }

  // Every row names a light type, as the pass adds one kind of light. The shadow keyword follows
  // the type: SHADOWS_CUBE for point lights, SHADOWS_DEPTH for spots and SHADOWS_SCREEN for
  // directional ones. The short list has the types without shadows.
  static std::vector<std::vector<std::string>> ForwardAddVariants(bool full)
  {
    if (!full)
      return {{"POINT"}, {"SPOT"}, {"DIRECTIONAL"}, {"POINT_COOKIE"}, {"DIRECTIONAL_COOKIE"}};
    return {{"POINT"},
            {"POINT", "SHADOWS_CUBE"},
            {"POINT", "SHADOWS_CUBE", "SHADOWS_SOFT"},
            {"POINT_COOKIE"},
            {"POINT_COOKIE", "SHADOWS_CUBE"},
            {"POINT_COOKIE", "SHADOWS_CUBE", "SHADOWS_SOFT"},
            {"SPOT"},
            {"SPOT", "SHADOWS_DEPTH"},
            {"SPOT", "SHADOWS_DEPTH", "SHADOWS_SOFT"},
            {"SPOT", "SHADOWS_DEPTH", "SHADOWS_NATIVE"},
            {"SPOT", "SHADOWS_DEPTH", "SHADOWS_NATIVE", "SHADOWS_SOFT"},
            {"DIRECTIONAL"},
            {"DIRECTIONAL", "SHADOWS_SCREEN"},
            {"DIRECTIONAL_COOKIE"},
            {"DIRECTIONAL_COOKIE", "SHADOWS_SCREEN"}};
  }

  std::string ShadowPasses(const BuiltinShaderEntry& e)
  {
    // The offset pushes the caster's depth a little away from the light, so that a surface does
    // not shadow itself. Both passes go through SurfacePass and so get the entry's feature
    // switches; ALPHA_TEST thus reaches them and cut-out surfaces can have cut-out shadows.
    return SurfacePass(e, "PASS_SHADOW_CASTER", "ShadowCaster", "Fog { Mode Off } ZWrite On ZTest LEqual Cull Off Offset 1, 1",
                       {{}, {"SHADOWS_CUBE"}}) +
           SurfacePass(e, "PASS_SHADOW_COLLECTOR", "ShadowCollector", "Fog { Mode Off } ZWrite On ZTest LEqual",
                       {{}, {"SHADOWS_SPLIT_SPHERES"}});
  }

  std::string SurfaceBody(const BuiltinShaderEntry& e)
  {
    std::string text = "SubShader {\n  " + SubShaderTags(e) + "\n  LOD " + std::to_string(e.lod) + "\n";
    const bool blended = Has(e, kAlphaBlend);
    // Tested first, so an unlit entry gets one "Always" pass and the shadow passes, whatever else
    // its bits say, and none of the lit passes below.
    if (Has(e, kUnlit))
    {
      text += SurfacePass(e, "PASS_UNLIT", "Always", "", {{}});
      text += ShadowPasses(e);
      return text + "}\n";
    }
    // Returns before the pre-pass, shadow and vertex-lit passes, so an adding shader takes part in
    // forward rendering only.
    if (Has(e, kSplatAdd))
    {
      // Each further four layers add onto the first pass's colour.
      text += SurfacePass(e, "PASS_FORWARD_BASE", "ForwardBase", "Blend One One ZWrite Off Fog { Color (0,0,0,0) }",
                          ForwardBaseVariants(false));
      text += SurfacePass(e, "PASS_FORWARD_ADD", "ForwardAdd", "Blend One One ZWrite Off Fog { Color (0,0,0,0) }",
                          ForwardAddVariants(false));
      return text + "}\n";
    }
    text += SurfacePass(e, "PASS_FORWARD_BASE", "ForwardBase",
                        blended ? "Blend SrcAlpha OneMinusSrcAlpha ZWrite Off" : "", ForwardBaseVariants(!Has(e, kSplat)));
    // Runs once more for further lights and adds to the picture. Fog is black here, so distant
    // surfaces fade the added light to nothing; the scene's fog colour would be added again with
    // each light. A blended surface also scales the light by its alpha.
    text += SurfacePass(e, "PASS_FORWARD_ADD", "ForwardAdd",
                        blended ? "Blend SrcAlpha One ZWrite Off Fog { Color (0,0,0,0) }"
                                : "Blend One One ZWrite Off Fog { Color (0,0,0,0) }",
                        ForwardAddVariants(!Has(e, kSplat)));
    // Blended surfaces write no depth, which the pre-pass and the shadow collector depend on, so
    // they are drawn by the forward and vertex-lit passes only.
    if (!blended)
    {
      text += SurfacePass(e, "PASS_PREPASS_BASE", "PrePassBase", "Fog { Mode Off }", {{}, {"ENABLE_LOD_FADE"}});
      // Depth was already laid down by the PrePassBase pass, so this one leaves it alone and only
      // adds colour from the gathered light.
      text += SurfacePass(e, "PASS_PREPASS_FINAL", "PrePassFinal", "ZWrite Off",
                          {{},
                           {"HDR_LIGHT_PREPASS_ON"},
                           {"LIGHTMAP_ON"},
                           {"LIGHTMAP_ON", "HDR_LIGHT_PREPASS_ON"},
                           {"LIGHTMAP_ON", "DIRLIGHTMAP_ON"},
                           {"LIGHTMAP_ON", "DIRLIGHTMAP_ON", "HDR_LIGHT_PREPASS_ON"}});
      text += ShadowPasses(e);
    }
    // The splat shaders stop here: mixing four layers by _Control is done in the GLSL template and
    // has no counterpart in VertexPasses.
    if (Has(e, kSplat))
      return text + "}\n";
    // The vertex-lit loop's passes, and the same again as a sub-shader of
    // their own for renderers that take no GLSL.
    const std::string vertexPasses = VertexPasses(e, blended ? "Blend SrcAlpha OneMinusSrcAlpha ZWrite Off" : "");
    return text + vertexPasses + "}\nSubShader {\n  " + SubShaderTags(e) + "\n  LOD " + std::to_string(e.lod) + "\n" +
           vertexPasses + "}\n";
  }

  std::string VertexLitBody(const BuiltinShaderEntry& e)
  {
    const bool blended = Has(e, kAlphaBlend);
    std::string text = "SubShader {\n  " + SubShaderTags(e) + "\n  LOD " + std::to_string(e.lod) + "\n";
    text += VertexPasses(e, blended ? "Blend SrcAlpha OneMinusSrcAlpha ZWrite Off" : "");
    // The lit passes are fixed-function, but the shadow passes still come from the surface
    // template, resolved with this entry's features.
    if (!blended)
      text += ShadowPasses(e);
    return text + "}\n";
  }

  // Shared by the effect and the internal shaders. A null light mode writes no LightMode tag, and
  // unlike SurfacePass the pass gets no name.
  std::string TemplatePass(const std::string& source, const Names& names, const char* state,
                           const std::vector<std::vector<std::string>>& variants, const char* binds,
                           const char* lightMode = nullptr)
  {
    std::string text = "  Pass {\n";
    if (lightMode != nullptr)
      text += "    Tags { \"LightMode\" = \"" + std::string(lightMode) + "\" }\n";
    if (state[0] != '\0')
      text += "    " + std::string(state) + "\n";
    text += Programs(source, names, variants, binds);
    return text + "  }\n";
  }

  std::string EffectPass(const Names& names, const char* state, const std::vector<std::vector<std::string>>& variants,
                         const char* binds, const char* lightMode = nullptr)
  {
    return TemplatePass(m_Effects, names, state, variants, binds, lightMode);
  }

  // The pre-pass lighting's variants: each light type with the shadows the
  // loop can give it (a directional light's collected to the screen).
  static std::vector<std::vector<std::string>> PrePassLightVariants()
  {
    // Builds the same fifteen sets as ForwardAddVariants(true): 2 * 3 for point lights, 5 for
    // spots and 2 * 2 for directional ones. The two lists are kept apart, so a shadow keyword
    // added to one does not appear in the other.
    std::vector<std::vector<std::string>> variants;
    // The first element of the inner list spells out its type because the others are bare braces,
    // from which no element type can be deduced. Each element is copied, as those of an
    // initializer list are const and the light type has to be put in front.
    for (const char* type : {"POINT", "POINT_COOKIE"})
      for (std::vector<std::string> shadows : {std::vector<std::string>{}, {"SHADOWS_CUBE"}, {"SHADOWS_CUBE", "SHADOWS_SOFT"}})
      {
        shadows.insert(shadows.begin(), type);
        variants.push_back(shadows);
      }
    for (std::vector<std::string> shadows :
         {std::vector<std::string>{}, {"SHADOWS_DEPTH"}, {"SHADOWS_DEPTH", "SHADOWS_SOFT"}, {"SHADOWS_DEPTH", "SHADOWS_NATIVE"},
          {"SHADOWS_DEPTH", "SHADOWS_NATIVE", "SHADOWS_SOFT"}})
    {
      shadows.insert(shadows.begin(), "SPOT");
      variants.push_back(shadows);
    }
    for (const char* type : {"DIRECTIONAL", "DIRECTIONAL_COOKIE"})
    {
      variants.push_back({type});
      variants.push_back({type, "SHADOWS_SCREEN"});
    }
    return variants;
  }

  std::string InternalBody(const BuiltinShaderEntry& e)
  {
    // For quads that cover the whole target: they must reach every pixel whatever the depth buffer
    // holds, and leave depth unchanged.
    static const char* const kScreenState = "ZTest Always Cull Off ZWrite Off Fog { Mode Off }";
    static const char* const kQuadBinds = "Bind \"vertex\" Vertex Bind \"texcoord\" TexCoord0";
    static const char* const kSpriteBinds = "Bind \"vertex\" Vertex Bind \"color\" Color Bind \"texcoord\" TexCoord0";
    auto pass = [&](const Names& names, const char* state, const std::vector<std::vector<std::string>>& variants,
                    const char* binds) { return TemplatePass(m_Internal, names, state, variants, binds); };
    switch (e.variant)
    {
      case kInternalBlur:
        return "SubShader {\n" + pass({"INTERNAL_BLUR"}, kScreenState, {{}}, kQuadBinds) + "}\n";
      case kInternalBlurRotated:
        return "SubShader {\n" + pass({"INTERNAL_BLUR", "BLUR_ROTATED"}, kScreenState, {{}}, kQuadBinds) + "}\n";
      case kInternalDepth:
      case kInternalDepthNormals:
      {
        // Drawn as a replacement: one sub-shader for each kind of surface
        // that writes depth, chosen by the replaced shader's RenderType.
        Names names = {"INTERNAL_DEPTH"};
        if (e.variant == kInternalDepthNormals)
          names.insert("DEPTH_NORMALS");
        const char* const binds = "Bind \"vertex\" Vertex Bind \"normal\" Normal Bind \"texcoord\" TexCoord0";
        std::string text = "SubShader {\n  Tags { \"RenderType\" = \"Opaque\" }\n" + pass(names, "Fog { Mode Off }", {{}}, binds) + "}\n";
        // Added only after the opaque sub-shader's text has been made, so the alpha test goes into
        // the second sub-shader alone.
        names.insert("DEPTH_CUTOUT");
        return text + "SubShader {\n  Tags { \"RenderType\" = \"TransparentCutout\" }\n" +
               pass(names, "Fog { Mode Off }", {{}}, binds) + "}\n";
      }
      case kInternalPrePassLighting:
      {
        // Pass 0 multiplies exp2 of minus the light into the white LDR
        // buffer, pass 1 adds the light into the black HDR one. Both test
        // depth against the scene: a light's volume lights only what lies
        // behind its front faces; its screen quad sits on the near plane.
        const char* const binds = "Bind \"vertex\" Vertex Bind \"normal\" Normal";
        const std::vector<std::vector<std::string>> variants = PrePassLightVariants();
        // Multiplying the exponentials adds the lights: lights of 1 and 2 leave 0.5 * 0.25 = 0.125
        // in the white buffer, and minus log2 of that is 3. "Blend DstColor Zero" is that product.
        // The loop picks a pass by its number, so the two must keep this order.
        return "SubShader {\n" +
               pass({"INTERNAL_PREPASS_LIGHT"}, "ZWrite Off Cull Off Fog { Mode Off } Blend DstColor Zero", variants, binds) +
               pass({"INTERNAL_PREPASS_LIGHT", "PREPASS_HDR"}, "ZWrite Off Cull Off Fog { Mode Off } Blend One One", variants,
                    binds) +
               "}\n";
      }
      case kInternalCollectShadows:
        return "SubShader {\n" +
               pass({"INTERNAL_COLLECT_SHADOWS"}, kScreenState,
                    {{}, {"SHADOWS_SPLIT_SPHERES"}, {"SHADOWS_NATIVE"}, {"SHADOWS_NATIVE", "SHADOWS_SPLIT_SPHERES"}},
                    "Bind \"vertex\" Vertex Bind \"normal\" Normal Bind \"texcoord\" TexCoord0") +
               "}\n";
      case kInternalCombineDepthNormals:
        return "SubShader {\n" + pass({"INTERNAL_COMBINE_DEPTH_NORMALS"}, kScreenState, {{}}, kQuadBinds) + "}\n";
      case kInternalBlitCopy:
        return "SubShader {\n" + pass({"INTERNAL_BLIT"}, kScreenState, {{}}, kQuadBinds) + "}\n";
      case kInternalFlare:
        return "SubShader {\n" + pass({"INTERNAL_FLARE"}, "ZTest Always Cull Off ZWrite Off Fog { Mode Off } Blend One One", {{}}, kSpriteBinds) + "}\n";
      case kInternalHalo:
        // Unlike the flare, the halo sets no "ZTest Always", so the scene in front of it can hide
        // it.
        return "SubShader {\n" + pass({"INTERNAL_HALO"}, "Cull Off ZWrite Off Fog { Mode Off } Blend One One", {{}}, kSpriteBinds) + "}\n";
      default:
        // Setting m_Error is what makes Write fail; the empty string alone would pass as a shader
        // without sub-shaders.
        m_Error = m_Entry->resourceName + std::string(": no such hidden shader");
        return std::string();
    }
  }

  std::string EffectBody(const BuiltinShaderEntry& e)
  {
    static const char* const kColourBinds = "Bind \"vertex\" Vertex Bind \"color\" Color Bind \"texcoord\" TexCoord0";
    std::string text = "SubShader {\n  " + SubShaderTags(e) + "\n";
    switch (e.family)
    {
      case kFamilyParticle:
      {
        // Both tables are indexed by the variant and have to stay in step: variant 4 takes
        // PARTICLE_MULTIPLY from this one and "Blend Zero SrcColor" from the next.
        static const char* const kModes[] = {"PARTICLE_ADD", "PARTICLE_ADD_MULTIPLY", "PARTICLE_ADD_SMOOTH",
                                             "PARTICLE_ALPHA_BLEND", "PARTICLE_MULTIPLY", "PARTICLE_MULTIPLY_DOUBLE",
                                             "PARTICLE_PREMULTIPLY"};
        static const char* const kBlends[] = {"Blend SrcAlpha One", "Blend One OneMinusSrcAlpha", "Blend One OneMinusSrcColor",
                                              "Blend SrcAlpha OneMinusSrcAlpha", "Blend Zero SrcColor",
                                              "Blend DstColor SrcColor", "Blend One OneMinusSrcAlpha"};
        const std::string common = " Cull Off Lighting Off ZWrite Off Fog { Color (0,0,0,0) }";
        // Has to come before the tables are read, as they hold seven entries, 0 to 6.
        if (e.variant == 7)
        {
          // Lit per vertex by the vertex-lit lights; emission for the unlit side.
          text += "  Pass {\n    Tags { \"LightMode\" = \"Vertex\" }\n    Blend SrcAlpha OneMinusSrcAlpha Cull Off ZWrite Off\n"
                  "    Lighting On Material { Emission [_EmisColor] } ColorMaterial AmbientAndDiffuse\n"
                  "    SetTexture [_MainTex] { combine texture * primary }\n  }\n";
          break;
        }
        // The joined state string is a temporary that lives until the end of this statement, long
        // enough because the pass copies it into its text.
        text += EffectPass({"EFFECT_PARTICLE", kModes[e.variant]}, (kBlends[e.variant] + common).c_str(),
                           {{}, {"SOFTPARTICLES_ON"}}, kColourBinds);
        break;
      }
      case kFamilyGUI:
      {
        // Indexed by the variant, so the order must follow the table's GUI variants, with GUI_TEXT
        // at the place of kGuiText.
        static const char* const kModes[] = {"GUI_CLIP", "GUI_TEXT", "GUI_TEXTURE", "GUI_BLIT"};
        text += EffectPass({"EFFECT_GUI", kModes[e.variant]},
                           "Lighting Off Cull Off ZTest Always ZWrite Off Fog { Mode Off } Blend SrcAlpha OneMinusSrcAlpha",
                           {{}}, kColourBinds);
        break;
      }
      case kFamilyFont:
        // No "ZTest Always" here, unlike the GUI family, so text placed in the scene can be hidden
        // by what stands before it.
        text += EffectPass({"EFFECT_FONT"}, "Lighting Off Cull Off ZWrite Off Fog { Mode Off } Blend SrcAlpha OneMinusSrcAlpha",
                           {{}}, kColourBinds);
        break;
      case kFamilyFlare:
        text += EffectPass({"EFFECT_FLARE"}, "Lighting Off Cull Off ZTest Always ZWrite Off Fog { Mode Off } Blend One One",
                           {{}}, kColourBinds);
        break;
      case kFamilySkyFaces:
        // One pass per face, in the order the sky draws them: +z, -z, +x, -x, +y, -y.
        for (const char* face : {"_FrontTex", "_BackTex", "_LeftTex", "_RightTex", "_UpTex", "_DownTex"})
        {
          Names names = {"EFFECT_SKY_FACE"};
          std::string state = "Cull Off ZWrite Off Fog { Mode Off } Lighting Off";
          // The template is resolved first and the face's name put in afterwards. The replacement
          // below hits SKY_FACE also inside longer words, and searches again from the same place,
          // which ends only because no face name contains SKY_FACE itself.
          std::string pass = EffectPass(names, state.c_str(), {{}}, "Bind \"vertex\" Vertex Bind \"texcoord\" TexCoord0");
          // The face's texture takes the template's sampler name.
          for (size_t at = pass.find("SKY_FACE"); at != std::string::npos; at = pass.find("SKY_FACE", at))
            pass.replace(at, 8, face);
          text += pass;
        }
        break;
      case kFamilySkyCube:
        text += EffectPass({"EFFECT_SKY_CUBE"}, "Cull Off ZWrite Off Fog { Mode Off } Lighting Off", {{}},
                           "Bind \"vertex\" Vertex");
        break;
      case kFamilySoftEdge:
        // Opaque where alpha reaches the cutoff, then the soft rim blended over it.
        text += EffectPass({"EFFECT_SOFT_EDGE", "SOFT_EDGE_OPAQUE"}, "Cull Off Lighting Off", {{}},
                           "Bind \"vertex\" Vertex Bind \"texcoord\" TexCoord0");
        // The rim leaves depth alone, so its half-transparent pixels do not cut off what is drawn
        // behind them later.
        text += EffectPass({"EFFECT_SOFT_EDGE"}, "Cull Off Lighting Off ZWrite Off Blend SrcAlpha OneMinusSrcAlpha", {{}},
                           "Bind \"vertex\" Vertex Bind \"texcoord\" TexCoord0");
        break;
      case kFamilyGrass:
        // Variant 1 is the billboard form and needs one more vertex input, the tangent channel in
        // TexCoord2. Names is spelled out in both arms because bare braces cannot stand in a
        // conditional expression.
        text += EffectPass(e.variant == 1 ? Names{"EFFECT_GRASS", "GRASS_BILLBOARD"} : Names{"EFFECT_GRASS"}, "Cull Off",
                           {{}},
                           e.variant == 1 ? "Bind \"vertex\" Vertex Bind \"normal\" Normal Bind \"color\" Color Bind "
                                            "\"texcoord\" TexCoord0 Bind \"tangent\" TexCoord2"
                                          : "Bind \"vertex\" Vertex Bind \"normal\" Normal Bind \"color\" Color Bind "
                                            "\"texcoord\" TexCoord0",
                           "ForwardBase");
        break;
      case kFamilyDetailLit:
        // The first pass is lit per vertex; the second takes its light from the lightmap, with the
        // two coordinate sets crossed as in VertexPasses.
        text += "  Pass {\n    Tags { \"LightMode\" = \"Vertex\" }\n    AlphaTest Greater [_Cutoff] Cull Off\n"
                "    Lighting On ColorMaterial AmbientAndDiffuse\n"
                "    SetTexture [_MainTex] { combine texture * primary DOUBLE, texture }\n  }\n"
                "  Pass {\n    Tags { \"LightMode\" = \"VertexLM\" }\n    AlphaTest Greater [_Cutoff] Cull Off\n"
                "    BindChannels { Bind \"vertex\", vertex Bind \"color\", color Bind \"texcoord1\", texcoord0 "
                "Bind \"texcoord\", texcoord1 }\n"
                "    SetTexture [brimo_Lightmap] { matrix [brimo_LightmapMatrix] combine texture * primary }\n"
                "    SetTexture [_MainTex] { combine texture * previous DOUBLE, texture }\n  }\n";
        break;
      case kFamilyTreeBillboard:
        text += EffectPass({"EFFECT_TREE_BILLBOARD"}, "Cull Off ZWrite On", {{}},
                           "Bind \"vertex\" Vertex Bind \"color\" Color Bind \"texcoord\" TexCoord0 Bind \"texcoord1\" TexCoord1",
                           "ForwardBase");
        break;
      default:
        break;
    }
    return text + "}\n";
  }

  std::string Body(const BuiltinShaderEntry& e)
  {
    std::string body;
    if (e.family == kFamilySurface)
      body = SurfaceBody(e);
    else if (e.family == kFamilyVertexLit)
      body = VertexLitBody(e);
    else if (e.family == kFamilyInternal)
      body = InternalBody(e);
    else
      body = EffectBody(e);
    // Nothing falls back: a shader that cannot run here should be seen to fail.
    return body + "Fallback Off\n";
  }

  const std::string& m_Surface;
  const std::string& m_Effects;
  const std::string& m_Internal;
  const BuiltinShaderEntry* m_Entry = nullptr;
  std::string m_Error;
};

// Leaves the file and its modification time alone when the text is the same, so a run that changes
// nothing does not make the shader look new to the build.
bool WriteIfChanged(const std::filesystem::path& path, const std::string& text)
{
  std::string old;
  if (ReadFile(path, old) && old == text)
    return true;
  // Needed in case the resource name holds a folder of its own.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  return bool(file);
}
}

int main(int argc, char** argv)
{
  if (argc != 3)
  {
    std::fprintf(stderr, "usage: makebuiltinshaders TEMPLATE_FOLDER OUTPUT_FOLDER\n");
    return 2;
  }
  const std::filesystem::path templates = argv[1];
  const std::filesystem::path output = argv[2];
  std::string surface, effects, internal;
  if (!ReadFile(templates / "Surface.glsl", surface) || !ReadFile(templates / "Effects.glsl", effects) ||
      !ReadFile(templates / "Internal.glsl", internal))
  {
    std::fprintf(stderr, "makebuiltinshaders: cannot read the templates in %s\n", argv[1]);
    return 1;
  }
  std::filesystem::create_directories(output);
  // Keeps references to the three strings above, which therefore must not go out of scope or
  // change before the loop ends.
  ShaderWriter writer(surface, effects, internal);
  std::string index;
  int32_t failures = 0;
  // A shader that cannot be made or parsed is counted and the loop goes on, so one run reports
  // them all. A file that cannot be written ends the run at once.
  for (const BuiltinShaderEntry& entry : kBuiltinShaders)
  {
    std::string text, error;
    if (!writer.Write(entry, text, error))
    {
      std::fprintf(stderr, "makebuiltinshaders: %s\n", error.c_str());
      ++failures;
      continue;
    }
    GlazeKit::ShaderErrors errors;
    // Parsed before anything is written, so a faulty text does not replace the last good file.
    std::unique_ptr<GlazeKit::ParserShader> parsed =
      GlazeKit::ParseShaderText(text.data(), text.size(), GlazeKit::kShaderRendererOpenGL, errors);
    bool failed = parsed == nullptr || errors.HasErrors();
    // Warnings are printed along with the errors but do not fail the shader; only HasErrors or a
    // missing result does.
    for (const GlazeKit::ShaderError& message : errors)
      std::fprintf(stderr, "%s:%d: %s: %s\n", entry.resourceName, message.line, message.warning ? "warning" : "error",
                   message.message.c_str());
    // The index lists the table's name, so the name inside the text has to be the same one.
    if (parsed != nullptr && parsed->name != entry.shaderName)
    {
      std::fprintf(stderr, "%s: parsed as \"%s\"\n", entry.resourceName, parsed->name.c_str());
      failed = true;
    }
    if (failed)
    {
      ++failures;
      continue;
    }
    if (!WriteIfChanged(output / entry.resourceName, text))
    {
      std::fprintf(stderr, "makebuiltinshaders: cannot write %s\n", (output / entry.resourceName).c_str());
      return 1;
    }
    // Fields are split by tabs and entries by line ends, so neither name may hold one.
    index += std::to_string(entry.localId) + "\t" + entry.resourceName + "\t" + entry.shaderName + "\n";
  }
  // Returns before the index is touched: after a failed run index.txt keeps its old contents and
  // time, although shaders that passed have already been written.
  if (failures != 0)
  {
    std::fprintf(stderr, "makebuiltinshaders: %d shaders failed\n", failures);
    return 1;
  }
  // Rewritten every run: the build compares its time with the templates'.
  std::ofstream indexFile(output / "index.txt", std::ios::binary | std::ios::trunc);
  indexFile << index;
  // A failed open or write of the index counts as a failed run, as the resource tool finds the
  // shaders through it.
  if (!indexFile)
    return 1;
  return 0;
}
