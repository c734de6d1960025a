/*
 * Turns parsed shader records into run-time objects, from the top down. ParseShader parses the
 * text and, if that gave no errors, hands the records to BuildShader, which makes the default
 * property sheet and then the sub-shaders, with their passes, programs and sub-programs. Failure
 * travels upward in steps: sub-program text that is not supported gives null, an unsupported
 * program marks its pass as failed, a failed UsePass discards its whole sub-shader, and a shader
 * is given up only when it has no sub-shader at the end. One error list is passed down through
 * these steps; only ParseShader tests it, between parsing and building.
 */
#include "External/glazekit/Library/ShaderBuilder.h"

#include <cstdint>
#include "External/glazekit/Library/FastPropertyName.h"
#include "External/glazekit/Library/IntShader.h"
#include "External/glazekit/Library/Pass.h"
#include "External/glazekit/Library/Program.h"
#include "External/glazekit/Library/PropertySheet.h"
#include "External/glazekit/Library/SubProgram.h"
#include "External/glazekit/Library/SubShader.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

namespace GlazeKit
{
namespace
{
  // Copies both the literal and the property index without resolving them, so a value that names a
  // property is still looked up in a sheet later, through Resolve.
  FloatValue ToFloatValue(const ParserFloatValue& parsed)
  {
    FloatValue value;
    value.val = parsed.value;
    value.name = parsed.property;
    return value;
  }

  VectorValue ToVectorValue(const ParserVectorValue& parsed)
  {
    VectorValue value;
    for (int i = 0; i < 4; ++i)
      value.components[i] = ToFloatValue(parsed.components[i]);
    value.name = parsed.property;
    return value;
  }

  // A target at -1 has no channel and is skipped, which leaves whatever the destination already
  // holds for it.
  void CopyBindings(const ChannelBindings& bindings, ChannelAssigns& channels)
  {
    for (int32_t target = 0; target < ChannelBindings::kTargetCount; ++target)
      if (bindings.channelOfTarget[target] != -1)
        channels.Bind(bindings.channelOfTarget[target], target);
  }

  int32_t PropertyId(const std::string& name)
  {
    FastPropertyName id;
    id.Init(name.c_str());
    return id.index;
  }

  // Offset units truncate toward zero; text can hold any float, so the
  // value saturates (NaN counts as 0).
  int32_t ToDepthBiasUnits(float units)
  {
    if (!(units == units))
      return 0;
    // As a float, 2147483647 rounds up to 2147483648, which int32_t cannot hold, so the test must
    // include equality: converting that value would be undefined. The next smaller float,
    // 2147483520, converts normally, and -1.7 becomes -1.
    if (units >= 2147483647.0f)
      return INT32_MAX;
    if (units <= -2147483648.0f)
      return INT32_MIN;
    return int32_t(units);
  }

  enum : int32_t
  {
    kVertexChannel = 0,
    kVertexTarget = 1
  };
}

std::string CheckFallbackName(const ParserShader& parsed, ShaderErrors& errors)
{
  // The comparison is exact, so a name that differs only in case is kept. The empty test keeps a
  // nameless shader without a fallback from being reported.
  if (!parsed.fallback.empty() && parsed.fallback == parsed.name)
  {
    errors.AddError(("can't fallback to the same shader name '" + parsed.name + "'").c_str(), 0, true);
    return std::string();
  }
  return parsed.fallback;
}

IntShader* BuildShader(const ParserShader& parsed, ShaderErrors& errors)
{
  IntShader* shader = new IntShader();
  shader->SetFallbackName(CheckFallbackName(parsed, errors));
  for (const std::pair<std::string, std::string>& dependency : parsed.dependencies)
    shader->AddDependency(dependency.first, dependency.second);
  shader->SetDefaultProperties(BuildPropertySheet(parsed.properties));

  // Shared by all the sub-shaders. It can hold an id more than once, and ids from a sub-shader
  // that was later dropped, because UsePass records the id before it looks for the pass.
  std::vector<int32_t> referenced;
  for (const std::unique_ptr<ParserSubShader>& parsedSubShader : parsed.subShaders)
    shader->AddSubShader(BuildSubShader(*parsedSubShader, referenced, errors));
  for (int32_t instanceId : referenced)
    shader->AddResolvedShader(instanceId);

  // Must come before the count below, so that any sub-shader this step adds can keep the shader
  // alive.
  shader->ResolveFallback();
  shader->ResolveDependencies();
  if (shader->GetSubShaderCount() == 0)
  {
    // noFallback silences only the message; the shader is destroyed either way. The message is a
    // warning, so it does not make HasErrors true.
    if (!parsed.noFallback)
      errors.AddError("No subshaders can run on this graphics card", -1, true);
    delete shader;
    return nullptr;
  }
  return shader;
}

PropertySheet* BuildPropertySheet(const std::vector<ParserProperty>& properties)
{
  PropertySheet* sheet = new PropertySheet();
  for (const ParserProperty& property : properties)
  {
    const FastPropertyName id(PropertyId(property.name));
    const float* v = property.values;
    switch (property.kind)
    {
    case kParserPropColor:
      // A colour is stored as an ordinary vector; this mark is what sets it apart from one.
      sheet->AddColorProperty(id);
      sheet->SetVectorValues(id, v[0], v[1], v[2], v[3]);
      break;
    case kParserPropVector:
      sheet->SetVectorValues(id, v[0], v[1], v[2], v[3]);
      break;
    case kParserPropFloat:
    // A range keeps only its value, v[0], as a plain float; its limits do not reach the sheet.
    case kParserPropRange:
      sheet->SetFloat(id, v[0]);
      break;
    case kParserPropTexture:
    {
      // -1 stands for no matrix.
      const int32_t matrix = property.matrixName.empty() ? -1 : PropertyId(property.matrixName);
      const TexEnv texEnv(TextureDimension(property.dimension), TexGenMode(property.texGen),
                          PropertyId(property.defaultTexture), matrix);
      // When two texture properties share a name, the first one's environment is kept, since
      // adding never replaces a record.
      sheet->AddTexEnvProperty(id, texEnv);
      break;
    }
    }
  }
  return sheet;
}

SubShader* BuildSubShader(const ParserSubShader& parsed, std::vector<int32_t>& referencedShaders, ShaderErrors& errors)
{
  SubShader* subShader = new SubShader();
  for (const std::unique_ptr<ParserPass>& pass : parsed.passes)
  {
    switch (pass->kind)
    {
    case kParserPassNormal:
      subShader->AddPass(BuildPass(*pass, errors));
      break;
    case kParserPassUse:
      // One failed reference discards the whole sub-shader, including the passes already added to
      // it, and the passes after it are not built.
      if (!UsePass(pass->useName, *subShader, referencedShaders, errors))
      {
        delete subShader;
        return nullptr;
      }
      break;
    case kParserPassGrab:
      subShader->AddPass(BuildGrabPass(*pass));
      break;
    }
  }
  subShader->GetTags() = parsed.tags;
  subShader->SetLOD(parsed.lod);
  return subShader;
}

bool UsePass(const std::string& reference, SubShader& subShader, std::vector<int32_t>& referencedShaders,
             ShaderErrors& errors)
{
  // Shader names may contain slashes themselves, so the last one separates the pass: "A/B/BASE"
  // gives shader "A/B" and pass "BASE". A slash at position 0 would leave no shader name and is
  // refused.
  const size_t slash = reference.rfind('/');
  if (slash == std::string::npos || slash == 0)
  {
    errors.AddError(("UsePass: unable to separate shader/passname part in '" + reference + "'").c_str(), -1, false);
    return false;
  }
  const std::string shaderName = reference.substr(0, slash);
  const std::string passName = reference.substr(slash + 1);
  int32_t instanceId = 0;
  const IntShader* found = FindParsedShader(shaderName, &instanceId);
  // Fails without a message, unlike the malformed reference above, which is recorded as an error.
  if (found == nullptr)
    return false;
  referencedShaders.push_back(instanceId);
  if (found->GetSubShaderCount() == 0)
    return false;
  bool appended = false;
  // Only the first sub-shader of the other shader is searched. Every pass with the name is
  // appended, in its order there, not just the first match.
  for (Pass* pass : found->GetSubShader(0).GetPasses())
  {
    if (pass->GetName() != passName)
      continue;
    // The pass object is shared, not copied, so the sub-shader needs a reference of its own;
    // without it, the pass could be freed while the other shader still uses it.
    pass->Retain();
    subShader.AddPass(pass);
    appended = true;
  }
  return appended;
}

Pass* BuildPass(const ParserPass& parsed, ShaderErrors& errors)
{
  Pass* pass = new Pass(kPassNormal);
  BuildRenderState(parsed.state, *pass);
  CopyBindings(parsed.state.channels, pass->GetChannels());
  pass->GetChannels().RecomputeDirectlyWired();
  pass->GetTags().insert(parsed.state.tags.begin(), parsed.state.tags.end());
  pass->SetName(parsed.state.name);

  PassRenderState& state = pass->GetState();
  // Slot 0 is the vertex program and slot 1 the fragment program; the branch below relies on this
  // order.
  const ParserProgram* lists[2] = {parsed.vertexProgram.get(), parsed.fragmentProgram.get()};
  for (int slot = 0; slot < 2; ++slot)
  {
    if (lists[slot] == nullptr)
      continue;
    Program* program = BuildProgram(*lists[slot], errors);
    if (!program->IsSupported())
    {
      // The pass is still built and returned, only marked as failed and without this program. The
      // loop goes on, so the other slot can still receive its program.
      state.failed = true;
      program->Release();
      continue;
    }
    // Collects the union of the source channels of both programs, so it must add to the mask and
    // not replace it.
    pass->SetProgramChannels(pass->GetProgramChannels() | program->GetSourceChannels());
    if (slot == 0)
      state.SetVertexProgram(program);
    else
      state.SetFragmentProgram(program);
  }

  std::vector<TextureStage>& stages = pass->GetStages();
  stages.reserve(parsed.stages.size());
  for (const ParserTextureStage& parsedStage : parsed.stages)
  {
    TextureStage stage;
    stage.texture.textureName = parsedStage.textureProperty;
    stage.texture.matrixName = parsedStage.matrixProperty;
    stage.colorCombiner = parsedStage.colorCombiner;
    stage.alphaCombiner = parsedStage.alphaCombiner;
    if (parsedStage.hasConstantColor)
    {
      stage.constantColor = ToVectorValue(parsedStage.constantColor);
      stage.usesConstantColor = true;
    }
    stages.push_back(stage);
  }
  return pass;
}

// Fills two kinds of state. Float and vector values may name properties and stay open until they
// are resolved, while blend, depth and raster settings are fixed here and go to CreateDeviceStates
// in one call, which therefore comes last.
void BuildRenderState(const ParserState& parsed, Pass& pass)
{
  PassRenderState& state = pass.GetState();
  state.alphaRef = ToFloatValue(parsed.alphaRef);
  state.shininess = ToFloatValue(parsed.shininess);
  state.lighting = parsed.lighting;
  state.alphaToMask = parsed.alphaToMask;
  state.constantColor = ToVectorValue(parsed.constantColor);
  state.diffuse = ToVectorValue(parsed.diffuse);
  state.ambient = ToVectorValue(parsed.ambient);
  state.specular = ToVectorValue(parsed.specular);
  state.emission = ToVectorValue(parsed.emission);
  state.separateSpecular = parsed.separateSpecular;
  state.fogStart = ToFloatValue(parsed.fogStart);
  state.fogEnd = ToFloatValue(parsed.fogEnd);
  state.fogDensity = ToFloatValue(parsed.fogDensity);
  state.fogColor = ToVectorValue(parsed.fogColor);
  state.fogMode = parsed.fogMode;
  state.colorMaterial = parsed.colorMaterial;

  GfxBlendState blend;
  blend.srcBlend = parsed.srcBlend;
  blend.dstBlend = parsed.dstBlend;
  blend.srcBlendAlpha = parsed.srcBlendAlpha;
  blend.dstBlendAlpha = parsed.dstBlendAlpha;
  blend.blendOp = parsed.blendOp;
  blend.blendOpAlpha = parsed.blendOpAlpha;
  // Keeps the low four bits, so a mask of 31 becomes 15.
  blend.renderTargetWriteMask = uint8_t(parsed.colorMask & 15);
  blend.alphaTest = parsed.alphaFunc;
  // No device reads alpha-to-mask from the description; it travels with it.
  blend.reserved = parsed.alphaToMask ? 1 : 0;
  GfxDepthState depth;
  depth.depthWrite = parsed.depthWrite;
  depth.depthFunc = parsed.depthFunc;
  GfxRasterState raster;
  raster.cullMode = parsed.cullMode;
  // Units become a saturated integer, while the slope factor stays a float.
  raster.depthBias = ToDepthBiasUnits(parsed.offsetUnits);
  raster.slopeScaledDepthBias = parsed.offsetFactor;
  state.CreateDeviceStates(blend, depth, raster);
}

Pass* BuildGrabPass(const ParserPass& parsed)
{
  Pass* pass = new Pass(kPassGrab);
  pass->SetName(parsed.grabName);
  pass->GetTags() = parsed.grabTags;
  // -1 records that the pass names no grab target; otherwise the target is kept as a property id.
  pass->SetGrabName(parsed.grabTarget.empty() ? -1 : PropertyId(parsed.grabTarget));
  return pass;
}

Program* BuildProgram(const ParserProgram& parsed, ShaderErrors& errors)
{
  Program* program = new Program(int32_t(parsed.size()));
  // An entry whose text is not supported is passed on as null, together with its keywords.
  for (const ParserSubProgram& parsedSubProgram : parsed)
    program->AddSubProgram(BuildSubProgram(parsedSubProgram, errors), parsedSubProgram.keywords);
  return program;
}

SubProgram* BuildSubProgram(const ParserSubProgram& parsed, ShaderErrors& errors)
{
  if (!IsGpuProgramTextSupported(parsed.text.c_str()))
    return nullptr;
  SubProgram* subProgram = new SubProgram();
  subProgram->Create(parsed.text.c_str(), errors);

  ChannelAssigns& channels = subProgram->GetChannels();
  // The bindings come from the first source that has some: those present after Create, then the
  // parsed ones, and finally a single binding of channel 0 to target 1, so the set does not stay
  // empty.
  if (channels.IsEmpty())
    CopyBindings(parsed.channels, channels);
  if (channels.IsEmpty())
    channels.Bind(kVertexChannel, kVertexTarget);

  GpuProgramParameters& params = subProgram->GetParams(0);
  for (const ParserVectorParam& vector : parsed.vectorParams)
    params.AddVectorParam(vector.index, vector.componentCount, vector.name.c_str());
  // The parsed row count is passed on, while the column count is fixed at 4.
  for (const ParserMatrixParam& matrix : parsed.matrixParams)
    params.AddMatrixParam(matrix.index, matrix.name.c_str(), matrix.rows, 4);
  // Only the first constant buffer's parameters are used.
  if (!parsed.constantBuffers.empty())
  {
    const ParserConstantBuffer& buffer = parsed.constantBuffers.front();
    for (const ParserVectorParam& vector : buffer.vectorParams)
      params.AddVectorParam(vector.index, vector.componentCount, vector.name.c_str());
    for (const ParserMatrixParam& matrix : buffer.matrixParams)
      params.AddMatrixParam(matrix.index, matrix.name.c_str(), matrix.rows, 4);
  }
  for (const ParserTextureParam& texture : parsed.textureParams)
    params.AddTextureParam(texture.index, texture.name.c_str(), TextureDimension(texture.dimension));
  // Called once all the vector, matrix and texture parameters are in.
  params.MakeReady();

  GpuProgram* gpuProgram = subProgram->GetGpuProgram();
  // Using exactly the maximum is allowed: with 16 units, 16 textures pass and 17 mark the program
  // as not supported. The sub-program is returned in both cases.
  if (gpuProgram != nullptr && int64_t(params.GetTextureParams().size()) > GetGraphicsCaps().maxTexImageUnits)
    gpuProgram->SetNotSupported(true);
  return subProgram;
}

IntShader* ParseShader(const char* text, size_t length, std::unique_ptr<ParserShader>& outParsed,
                       ShaderErrors& errors, int32_t renderer)
{
  // Clearing first keeps messages from an earlier parse from stopping this one at the test below.
  errors.Clear();
  outParsed = ParseShaderText(text, length, renderer, errors);
  // Warnings do not stop the build. After an error, outParsed keeps whatever records the parser
  // returned, even though the result is null. Errors added later, while building, do not by
  // themselves discard the shader.
  if (outParsed == nullptr || errors.HasErrors())
    return nullptr;
  return BuildShader(*outParsed, errors);
}
}
