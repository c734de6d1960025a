/*
 * Checks how a shader pass works out its vertex channels, light mode, options and support result,
 * and which device calls it makes when applied. A test builds a pass, gives it state, stages,
 * programs or tags, and compares what the pass computes with masks, enum values or call names
 * written out beside it. ComputeChannels takes the property sheet because the texture properties
 * in it decide which coordinates a stage reads. The test of Apply goes through CreateStates,
 * CanRun and Apply in that order, while the fixture's device records the calls.
 */
#include <algorithm>
#include <string>
#include <vector>
#include "External/glazekit/Library/PropertySheet.h"
#include "Tests/External/glazekit/ShaderObjectFixture.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"

using namespace GlazeKit;

namespace
{
// Gives each test one property sheet of its own to pass to ComputeChannels, CanRun and Apply. A
// texture property has to be in this sheet before ComputeChannels runs for its generation mode to
// count.
class PassTest : public ShaderObjectTest
{
protected:
  // A sheet holding a texture property whose environment generates
  // coordinates with texGen.
  PropertySheet* SheetWithTexture(const char* name, TexGenMode texGen)
  {
    m_Sheet->AddTexEnvProperty(FastPropertyName(name), TexEnv(kTexDim2D, texGen, -1, -1));
    return m_Sheet;
  }
  static TextureStage Stage(const char* texture)
  {
    TextureStage stage;
    // The stage refers to its texture by property index alone, so it can name a property that the
    // sheet does not hold. The unknown texture cases rely on this.
    stage.texture.textureName = FastPropertyName(texture).index;
    return stage;
  }
  // The first word of each recorded call.
  std::vector<std::string> CallNames()
  {
    std::vector<std::string> names;
    // A call recorded without arguments has no space: find then gives npos and substr keeps the
    // whole string. "CreateTextureCombiners 1 true false" is cut to its first word.
    for (const std::string& call : Device().TakeCalls())
      names.push_back(call.substr(0, call.find(' ')));
    return names;
  }

  // Created with one reference, which TearDown gives back, so a test must not release it.
  PropertySheet* m_Sheet = new PropertySheet();

  void TearDown() override
  {
    // The sheet goes while the base fixture is still set up, before the base teardown runs.
    m_Sheet->Release();
    ShaderObjectTest::TearDown();
  }
};

// Builds a mask from bit numbers: Bits({1, 3}) is 2 | 8 = 10. Repeated numbers merge, and each
// number must lie in 0 to 31, because a shift past the width of the mask is undefined.
uint32_t Bits(std::initializer_list<int32_t> bits)
{
  uint32_t mask = 0;
  for (int32_t bit : bits)
    mask |= 1u << bit;
  return mask;
}
}

// Bind takes the source channel first and the component it feeds second. Direct wiring has to be
// worked out again on Unbind: texture coordinate 0 on component 6 breaks it, and removing that
// binding restores it. The target map follows the unbinding while the source map only gathers
// bits, so it can name a source that feeds nothing any more.
TEST(ChannelAssigns, DirectWiringFollowsBindAndUnbind)
{
  ChannelAssigns channels;
  EXPECT_TRUE(channels.IsDirectlyWired());
  channels.Bind(kShaderChannelTangent, 7);
  EXPECT_TRUE(channels.IsDirectlyWired()) << "tangent feeds its natural component";
  channels.Bind(kShaderChannelTexCoord0, 6);
  EXPECT_FALSE(channels.IsDirectlyWired());
  channels.Unbind(6);
  EXPECT_TRUE(channels.IsDirectlyWired()) << "every component left holds its natural channel";
  EXPECT_EQ(channels.GetTargetMap(), Bits({7}));
  EXPECT_EQ(channels.GetSourceMap(), Bits({kShaderChannelTangent, kShaderChannelTexCoord0})) << "the source bit stays";

  // Sources outside 0-5 and components outside 0-28 come from program texts: ignored.
  channels.Bind(6, 5);
  channels.Bind(-1, 5);
  channels.Bind(kShaderChannelVertex, 29);
  channels.Bind(kShaderChannelVertex, -1);
  // Unbinding a component outside the range must leave the maps alone too; the checks below cover
  // these calls together with the binds above.
  channels.Unbind(29);
  channels.Unbind(-1);
  EXPECT_EQ(channels.GetTargetMap(), Bits({7}));
  EXPECT_TRUE(channels.IsDirectlyWired());
}

// With no binding made by hand, ComputeChannels picks the channels that the state needs. Position
// (source 0) feeds component 1 in each case. Lighting, sphere maps and cube reflection bring the
// normal (1 to 3), colour material brings the colour (2 to 2), and a texture that reads
// coordinates brings 3 to 5. Object linear needs the position alone, and a texture unknown to the
// sheet is treated as one that reads coordinates.
TEST_F(PassTest, AutomaticBindingsFollowLightingColorMaterialAndTexGen)
{
  struct Case
  {
    const char* what;
    bool lighting;
    int32_t colorMaterial;
    TexGenMode texGen;  // of the stage's texture; kTexGenModeCount: not in any sheet
    uint32_t targets;
    uint32_t sources;
  };
  const Case cases[] = {
    {"sphere map, lighting off", false, 0, kTexGenSphereMap, Bits({1, 3}), Bits({0, 1})},
    {"cube reflect", false, 0, kTexGenCubeReflect, Bits({1, 3}), Bits({0, 1})},
    {"object linear", false, 0, kTexGenObject, Bits({1}), Bits({0})},
    {"eye linear", false, 0, kTexGenEyeLinear, Bits({1, 5}), Bits({0, 3})},
    {"unknown texture", false, 0, kTexGenModeCount, Bits({1, 5}), Bits({0, 3})},
    {"lighting and colour material", true, 1, kTexGenNone, Bits({1, 2, 3, 5}), Bits({0, 1, 2, 3})},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    PassRef pass;
    pass->GetState().lighting = c.lighting;
    pass->GetState().colorMaterial = c.colorMaterial;
    // The mode's number goes into the name so that each case has a property of its own; the sheet
    // is shared by the whole loop, and one name would carry a mode over to the next case.
    const std::string name = std::string("_AutoTex") + std::to_string(int32_t(c.texGen));
    if (c.texGen != kTexGenModeCount)
      SheetWithTexture(name.c_str(), c.texGen);
    pass->GetStages().push_back(Stage(name.c_str()));
    // Channels read by programs are added to the returned source mask but bind no component, so
    // tangent appears in the first check below and not in the target map.
    pass->SetProgramChannels(Bits({kShaderChannelTangent}));
    EXPECT_EQ(pass->ComputeChannels(m_Sheet), c.sources | Bits({kShaderChannelTangent}));
    EXPECT_EQ(pass->GetChannels().GetTargetMap(), c.targets);
  }
}

// Component 4 stands for the coordinates of whichever stages need them, and ComputeChannels
// replaces it with 5 plus the stage number. Stages 0 and 3 hold _Plain and receive 5 and 8. Stage
// 1 generates its coordinates and stage 2 is not in the sheet, so 6 and 7 stay unbound; this
// differs from the automatic bindings, where an unknown texture does get coordinates.
TEST_F(PassTest, TheTexCoordPlaceholderSpreadsOverStagesWithUntransformedTextures)
{
  SheetWithTexture("_Plain", kTexGenNone);
  SheetWithTexture("_Sphere", kTexGenSphereMap);
  PassRef pass;
  pass->GetStages() = {Stage("_Plain"), Stage("_Sphere"), Stage("_Missing"), Stage("_Plain")};
  pass->GetChannels().Bind(kShaderChannelTexCoord1, 4);
  pass->ComputeChannels(m_Sheet);
  const ChannelAssigns& channels = pass->GetChannels();
  EXPECT_EQ(channels.GetTargetMap(), Bits({1, 5, 8}));
  EXPECT_EQ(channels.GetSourceForTarget(5), kShaderChannelTexCoord1);
  EXPECT_EQ(channels.GetSourceForTarget(8), kShaderChannelTexCoord1);
  EXPECT_EQ(channels.GetSourceForTarget(4), -1) << "never left bound";

  // With a vertex program the placeholder is dropped instead of spread, the normal bound by hand
  // stays, and no position is added on component 1.
  PassRef programmed;
  programmed->GetState().SetVertexProgram(MakeProgram({0}));
  programmed->GetChannels().Bind(kShaderChannelTexCoord0, 4);
  programmed->GetChannels().Bind(kShaderChannelNormal, 3);
  programmed->ComputeChannels(m_Sheet);
  EXPECT_EQ(programmed->GetChannels().GetTargetMap(), Bits({3})) << "a vertex program reads no placeholder";
}

// Texture parameters of a fragment program take components from 5 upwards as stages do, so
// parameters 0 to 23 fill 5 to 28. _ParamPlain is in no sheet here and therefore counts as reading
// coordinates.
TEST_F(PassTest, FragmentProgramTextureParametersBindLikeStagesUpToTheLastComponent)
{
  SheetWithTexture("_ParamSphere", kTexGenSphereMap);
  PassRef pass;
  Program* fragment = MakeProgram({0}, kShaderFragment);
  GpuProgramParameters& params = fragment->GetSubProgram(0)->GetParams(0);
  for (int32_t i = 0; i < 24; ++i)
    params.AddTextureParam(i, "_ParamPlain", kTexDim2D);
  // Parameter 24 would feed component 29, past the last: it binds nothing,
  // not even the normal its sphere map would read.
  params.AddTextureParam(24, "_ParamSphere", kTexDim2D);
  // Parameter 25 would feed component 30 and is left out as well; going past the end once must not
  // disturb what is already bound.
  params.AddTextureParam(25, "_ParamPlain", kTexDim2D);
  pass->GetState().SetFragmentProgram(fragment);
  pass->ComputeChannels(m_Sheet);
  uint32_t expected = Bits({1});
  for (int32_t component = 5; component <= 28; ++component)
    expected |= 1u << component;
  EXPECT_EQ(pass->GetChannels().GetTargetMap(), expected);
}

// Without a LightMode tag the lighting flag chooses between Vertex and Always. A tag overrides the
// flag, so an unknown one gives Always even with lighting on, and logs. Mode names match in any
// letter case, and an option is found anywhere inside the tag's text, as in "needs softvegetation
// too".
TEST_F(PassTest, LightModeAndOptionsComeFromTags)
{
  struct Case
  {
    const char* lightMode;  // null: no tag
    bool lighting;
    const char* options;
    int32_t expectedMode;
    int32_t expectedOptions;
    bool logs;
  };
  const Case cases[] = {
    {nullptr, false, nullptr, kLightModeAlways, 0, false},
    {nullptr, true, nullptr, kLightModeVertex, 0, false},
    {"ForwardAdd", false, nullptr, kLightModeForwardAdd, 0, false},
    {"shadowcaster", true, nullptr, kLightModeShadowCaster, 0, false},
    {"VertexLMRGBM", false, nullptr, kLightModeVertexLMRGBM, 0, false},
    {"Sideways", true, nullptr, kLightModeAlways, 0, true},
    {nullptr, false, "SoftVegetation", kLightModeAlways, kPassOptionSoftVegetation, false},
    {"Vertex", false, "needs softvegetation too", kLightModeVertex, kPassOptionSoftVegetation, false},
    {nullptr, false, "Nothing", kLightModeAlways, 0, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.lightMode != nullptr ? c.lightMode : "(none)");
    // A capture for each case keeps the message of one case out of the count of the next.
    LogCapture log;
    PassRef pass;
    pass->GetState().lighting = c.lighting;
    if (c.lightMode != nullptr)
      SetTag(pass->GetTags(), "LightMode", c.lightMode);
    if (c.options != nullptr)
      SetTag(pass->GetTags(), "RequireOptions", c.options);
    EXPECT_EQ(pass->ComputeLightMode(), c.expectedMode);
    // ComputeLightMode returns the mode and also stores it, and the stored value has to agree.
    EXPECT_EQ(pass->GetLightMode(), c.expectedMode);
    EXPECT_EQ(pass->GetOptions(), c.expectedOptions);
    const std::vector<std::string> messages = log.Take();
    EXPECT_EQ(CountMessagesContaining(messages, std::string("Invalid lightMode: ") + (c.lightMode ? c.lightMode : "")),
              c.logs ? 1u : 0u);
  }
}

// The call lists are compared whole, so both the order and the absence of a call matter.
// SetMaterial is left out only for the unlit pass without a vertex program, and
// SetTextureCombiners only when a fragment program is present; a vertex program alone still needs
// combiners.
TEST_F(PassTest, ApplySetsStateInOrderAndCombinersOnlyWithoutAFragmentProgram)
{
  GlazeKit::ShaderRenderHooks hooks;
  // A fog mode of -1 in the pass defers to this hook. It returns an enabled mode, so the lit case
  // must record EnableFog although the pass names no mode itself.
  hooks.globalFogMode = [] { return int32_t(kFogExp); };
  SetShaderRenderHooks(hooks);
  struct Case
  {
    const char* what;
    bool lighting;
    bool vertexProgram;
    bool fragmentProgram;
    int32_t fogMode;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
    {"fixed function, unlit", false, false, false, kFogDisabled,
     {"DisableFog", "SetGpuPrograms", "SetFFLighting", "SetColor", "SetBlendState", "SetDepthState", "SetRasterState",
      "SetTextureCombiners"}},
    {"fixed function, lit, global fog", true, false, false, -1,
     {"EnableFog", "SetGpuPrograms", "SetFFLighting", "SetMaterial", "SetColor", "SetBlendState", "SetDepthState",
      "SetRasterState", "SetTextureCombiners"}},
    {"vertex program, unlit", false, true, false, kFogLinear,
     {"EnableFog", "SetGpuPrograms", "SetFFLighting", "SetMaterial", "SetColor", "SetBlendState", "SetDepthState",
      "SetRasterState", "SetTextureCombiners"}},
    {"both programs", false, true, true, kFogDisabled,
     {"DisableFog", "SetGpuPrograms", "SetFFLighting", "SetMaterial", "SetColor", "SetBlendState", "SetDepthState",
      "SetRasterState"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    PassRef pass;
    CreateStates(*pass);
    pass->GetState().lighting = c.lighting;
    pass->GetState().fogMode = c.fogMode;
    if (c.vertexProgram)
      pass->GetState().SetVertexProgram(MakeProgram({0}));
    if (c.fragmentProgram)
      pass->GetState().SetFragmentProgram(MakeProgram({0}, kShaderFragment));
    // CanRun has to come before Apply because it is the step that makes the texture combiners.
    ASSERT_TRUE(pass->CanRun(m_Sheet));
    // Drops the calls recorded while the states and combiners were made, which leaves those of
    // Apply alone.
    Device().TakeCalls();
    const ChannelAssigns* channels = pass->Apply(m_Sheet);
    EXPECT_EQ(CallNames(), c.calls);
    // The returned channels tell the caller how to feed vertices: those of the matching vertex
    // variant when there is a vertex program, otherwise the pass's own.
    if (c.vertexProgram)
      EXPECT_EQ(channels, &pass->GetState().GetVertexProgram()->GetSubProgram(0)->GetChannels());
    else
      EXPECT_EQ(channels, &pass->GetChannels());
  }
}

// A successful request for combiners is kept, so the second CanRun asks for nothing. A refused one
// is not remembered and is tried again on each call.
TEST_F(PassTest, CanRunMakesCombinersOnceAndFailsWithoutThem)
{
  PassRef pass;
  CreateStates(*pass);
  pass->GetStages().push_back(Stage("_MainTex"));
  pass->GetChannels().Bind(kShaderChannelColor, 2);
  EXPECT_TRUE(pass->CanRun(m_Sheet));
  EXPECT_TRUE(pass->CanRun(m_Sheet));
  const std::vector<std::string>& calls = Device().Calls();
  ASSERT_EQ(Device().CountCalls("CreateTextureCombiners"), 1u);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "CreateTextureCombiners 1 true false"), calls.end())
    << "one stage, vertex colours bound";

  PassRef refused;
  CreateStates(*refused);
  Device().SetRefuseCombiners(true);
  EXPECT_FALSE(refused->CanRun(m_Sheet));
  EXPECT_FALSE(refused->CanRun(m_Sheet));
  // One request from the first pass and two refused ones from this pass make 3; the device records
  // a request even when it refuses it.
  EXPECT_EQ(Device().CountCalls("CreateTextureCombiners"), 3u) << "asked again while none was made";
}

// A null sheet is passed throughout, so these answers come from the pass and the device
// capabilities alone.
TEST_F(PassTest, CanRunNeedsProgramsWithoutFixedFunctionAndRenderTexturesForGrabs)
{
  PassRef fixedFunction;
  CreateStates(*fixedFunction);
  PassRef programmed;
  CreateStates(*programmed);
  programmed->GetState().SetVertexProgram(MakeProgram({0}));
  programmed->GetState().SetFragmentProgram(MakeProgram({0}, kShaderFragment));
  PassRef failed;
  CreateStates(*failed);
  failed->GetState().failed = true;
  PassRef grab(kPassGrab);

  Caps().hasFixedFunction = false;
  EXPECT_FALSE(fixedFunction->CanRun(nullptr));
  EXPECT_TRUE(programmed->CanRun(nullptr));
  // Fixed function is back on before the failed pass is asked, so its failed flag is what makes it
  // refuse.
  Caps().hasFixedFunction = true;
  EXPECT_TRUE(fixedFunction->CanRun(nullptr));
  EXPECT_FALSE(failed->CanRun(nullptr));

  // A grab pass needs both render to texture and a non-zero npot value. Each is taken away in turn
  // while the other is present.
  Caps().hasRenderToTexture = true;
  Caps().npot = 0;
  EXPECT_FALSE(grab->CanRun(nullptr));
  Caps().npot = 1;
  EXPECT_TRUE(grab->CanRun(nullptr));
  Caps().hasRenderToTexture = false;
  EXPECT_FALSE(grab->CanRun(nullptr));
}

// A blend state is supported only if the device has each feature it uses. Add with Max needs
// separate alpha, because the two operations differ even though the factors are equal, and blend
// operations, because of Max. SrcColor as the source factor needs the colour factor capability,
// while DstColor there does not.
TEST_F(PassTest, BlendingNeedsTheCapabilitiesItUses)
{
  GfxBlendState alphaMax;  // Blend SrcAlpha OneMinusSrcAlpha, BlendOp Add, Max
  alphaMax.srcBlend = alphaMax.srcBlendAlpha = kBlendSrcAlpha;
  alphaMax.dstBlend = alphaMax.dstBlendAlpha = kBlendOneMinusSrcAlpha;
  alphaMax.blendOpAlpha = kBlendOpMax;
  GfxBlendState multiply;  // Blend DstColor Zero
  multiply.srcBlend = multiply.srcBlendAlpha = kBlendDstColor;
  multiply.dstBlend = multiply.dstBlendAlpha = kBlendZero;
  GfxBlendState srcColor;  // Blend SrcColor One
  srcColor.srcBlend = srcColor.srcBlendAlpha = kBlendSrcColor;
  srcColor.dstBlend = srcColor.dstBlendAlpha = kBlendOne;
  struct Case
  {
    const char* what;
    // Held by reference, so the blend states above must outlive the table.
    const GfxBlendState& blend;
    bool colorFactors;
    bool separateAlpha;
    bool blendOps;
    bool supported;
  };
  const Case cases[] = {
    {"Add, Max with everything", alphaMax, false, true, true, true},
    {"Add, Max without blend operations", alphaMax, false, true, false, false},
    {"Add, Max without separate alpha", alphaMax, false, false, true, false},
    {"DstColor in the source position needs nothing", multiply, false, false, false, true},
    {"SrcColor in the source position", srcColor, false, false, false, false},
    {"SrcColor with colour factors", srcColor, true, false, false, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // The three capabilities are set again for each case, before the states are made, since a
    // value left from the last case would change the result.
    Caps().hasBlendSrcDstColor = c.colorFactors;
    Caps().hasSeparateAlphaBlend = c.separateAlpha;
    Caps().hasBlendOps = c.blendOps;
    PassRef pass;
    CreateStates(*pass, c.blend);
    EXPECT_EQ(pass->GetState().IsSupported(), c.supported);
  }
}
