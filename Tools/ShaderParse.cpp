// shaderparse FILE [RENDERER]: parses a compiled shader text as the player
// would for a renderer kind (a number, default 0, OpenGL) and prints the
// parsed records and the numbered messages of the parse.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include "External/glazekit/Library/FastPropertyName.h"
#include "External/glazekit/Library/ShaderParser.h"

using namespace GlazeKit;

namespace
{
// An id of -1 stands for no property and prints as "-". An id whose name comes back null prints as
// "?", so a null pointer is not turned into a std::string.
std::string PropertyName(int32_t id)
{
  if (id == -1)
    return "-";
  const char* name = FastPropertyName(id).GetName();
  return name != nullptr ? name : "?";
}

// A value is either a literal or a reference to a property, and property -1 marks the literal.
// std::to_string writes six decimals, so 0.5 prints as 0.500000, while a reference prints as the
// property's name in square brackets.
std::string Float(const ParserFloatValue& v)
{
  return v.property == -1 ? std::to_string(v.value) : "[" + PropertyName(v.property) + "]";
}

std::string Vector(const ParserVectorValue& v)
{
  // A property set on the vector as a whole replaces all four components. Without one, each
  // component goes through Float and may itself be a property, so literals and bracketed names can
  // mix in one vector.
  if (v.property != -1)
    return "[" + PropertyName(v.property) + "]";
  return "(" + Float(v.components[0]) + ", " + Float(v.components[1]) + ", " + Float(v.components[2]) + ", " +
         Float(v.components[3]) + ")";
}

// Both halves of a tag are stored as ids, so the key and the value each need GetTagName before
// they can be printed.
void PrintTags(const char* indent, const TagMap& tags)
{
  for (const auto& tag : tags)
    std::printf("%stag \"%s\" = \"%s\"\n", indent, GetTagName(tag.first), GetTagName(tag.second));
}

void PrintProgram(const char* kind, const ParserProgram* program)
{
  // PrintPass hands over its program pointers unchecked; a pass without this kind of program
  // prints nothing here.
  if (program == nullptr)
    return;
  std::printf("      %s program: %zu sub-programs\n", kind, program->size());
  for (const ParserSubProgram& sub : *program)
  {
    // Just the size of the program text is shown, not the text itself. The cast makes the keyword
    // mask match %llx, which pads it with zeros to 16 hex digits.
    std::printf("        sub-program: %zu bytes of text, keywords 0x%016llx, %zu vectors, %zu matrices, %zu textures, "
                "%zu buffers\n",
                sub.text.size(), static_cast<unsigned long long>(sub.keywords), sub.vectorParams.size(),
                sub.matrixParams.size(), sub.textureParams.size(), sub.constantBuffers.size());
  }
}

// The pass kind decides which fields are read. Use and grab passes print their own few fields and
// return early; the render state, texture stages and programs below are read for the remaining
// kind.
void PrintPass(const ParserPass& pass)
{
  if (pass.kind == kParserPassUse)
  {
    std::printf("    UsePass \"%s\"\n", pass.useName.c_str());
    return;
  }
  if (pass.kind == kParserPassGrab)
  {
    std::printf("    GrabPass name \"%s\" target \"%s\"\n", pass.grabName.c_str(), pass.grabTarget.c_str());
    PrintTags("      ", pass.grabTags);
    return;
  }
  const ParserState& s = pass.state;
  std::printf("    Pass \"%s\"\n", s.name.c_str());
  // State values are printed as the raw numbers the parser holds. The strings made by Float and
  // Vector are temporaries that last until the whole printf call ends, so passing their c_str()
  // here is valid; storing that pointer for a later statement would not be.
  std::printf("      ztest %d zwrite %d cull %d alphatest %d %s lighting %d separatespecular %d alphatomask %d\n",
              s.depthFunc, s.depthWrite, s.cullMode, s.alphaFunc, Float(s.alphaRef).c_str(), s.lighting,
              s.separateSpecular, s.alphaToMask);
  std::printf("      blend %d %d, %d %d op %d %d colormask %d colormaterial %d offset %g %g\n", s.srcBlend, s.dstBlend,
              s.srcBlendAlpha, s.dstBlendAlpha, s.blendOp, s.blendOpAlpha, s.colorMask, s.colorMaterial,
              s.offsetFactor, s.offsetUnits);
  std::printf("      color %s diffuse %s ambient %s specular %s emission %s shininess %s\n", Vector(s.constantColor).c_str(),
              Vector(s.diffuse).c_str(), Vector(s.ambient).c_str(), Vector(s.specular).c_str(),
              Vector(s.emission).c_str(), Float(s.shininess).c_str());
  std::printf("      fog mode %d color %s density %s range %s %s\n", s.fogMode, Vector(s.fogColor).c_str(),
              Float(s.fogDensity).c_str(), Float(s.fogStart).c_str(), Float(s.fogEnd).c_str());
  // The array is indexed by target and holds the source channel, with -1 for an unbound target.
  // The source is printed first: channelOfTarget[2] == 3 gives "bind channel 3 to 2".
  for (int32_t target = 0; target < ChannelBindings::kTargetCount; ++target)
    if (s.channels.channelOfTarget[target] != -1)
      std::printf("      bind channel %d to %d\n", s.channels.channelOfTarget[target], target);
  PrintTags("      ", s.tags);
  // The constant colour is read only if hasConstantColor is set; otherwise "-" takes its place.
  for (const ParserTextureStage& stage : pass.stages)
    std::printf("      SetTexture [%s] combine 0x%08x 0x%08x matrix %s constant %s\n",
                PropertyName(stage.textureProperty).c_str(), stage.colorCombiner, stage.alphaCombiner,
                PropertyName(stage.matrixProperty).c_str(),
                stage.hasConstantColor ? Vector(stage.constantColor).c_str() : "-");
  PrintProgram("vertex", pass.vertexProgram.get());
  PrintProgram("fragment", pass.fragmentProgram.get());
}

void Print(const ParserShader& shader)
{
  // A fallback switched off is marked separately, because the name alone could not tell it from an
  // empty fallback name.
  std::printf("Shader \"%s\" fallback \"%s\"%s\n", shader.name.c_str(), shader.fallback.c_str(),
              shader.noFallback ? " (fallback off)" : "");
  for (const ParserProperty& p : shader.properties)
    std::printf("  property %s \"%s\" kind %d values %g %g %g %g texture \"%s\" dimension %d texgen %d matrix \"%s\"\n",
                p.name.c_str(), p.description.c_str(), p.kind, p.values[0], p.values[1], p.values[2], p.values[3],
                p.defaultTexture.c_str(), p.dimension, p.texGen, p.matrixName.c_str());
  for (const auto& dependency : shader.dependencies)
    std::printf("  dependency \"%s\" = \"%s\"\n", dependency.first.c_str(), dependency.second.c_str());
  for (const auto& sub : shader.subShaders)
  {
    std::printf("  SubShader LOD %d\n", sub->lod);
    PrintTags("    ", sub->tags);
    for (const auto& pass : sub->passes)
      PrintPass(*pass);
  }
}
}

int main(int argc, char** argv)
{
  // Exit status 2 means bad usage or an unreadable file. Status 1 is kept for a parse that gave no
  // shader or reported errors.
  if (argc < 2 || argc > 3)
  {
    std::fprintf(stderr, "usage: shaderparse FILE [RENDERER]\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file)
  {
    std::fprintf(stderr, "shaderparse: cannot read %s\n", argv[1]);
    return 2;
  }
  // Binary mode keeps line endings as they are in the file. The extra parentheses around the first
  // iterator stop the line from being read as a function declaration.
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // atoi gives 0 for text that does not start with a number, which selects kind 0.
  int32_t renderer = argc == 3 ? std::atoi(argv[2]) : kShaderRendererOpenGL;

  ShaderErrors errors;
  // The result and the messages are independent outputs: the messages are printed below whether or
  // not a shader came back.
  std::unique_ptr<ParserShader> shader = ParseShaderText(text.data(), text.size(), renderer, errors);
  if (shader != nullptr)
    Print(*shader);
  else
    std::printf("no parsed shader\n");
  // Warnings and errors share one numbering, in the order the parse stored them.
  int number = 1;
  for (const ShaderError& error : errors)
    std::printf("%d: line %d: %s: %s\n", number++, error.line, error.warning ? "warning" : "error",
                error.message.c_str());
  // Success needs both a shader and no errors, since a shader can be returned while errors are
  // also reported.
  return shader != nullptr && !errors.HasErrors() ? 0 : 1;
}
