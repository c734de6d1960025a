/*
 * Tests how a shader picks among its sub-shaders and what it reads from them. Passes go into
 * sub-shaders and these into an IntShader; ComputeActiveSubShaders() then works out the queue, the
 * projector flag and one sub-shader index per render path. Other tests call ValidatePasses()
 * directly to see which passes are dropped and when the whole sub-shader fails. Passes are
 * reference counted and can be shared between sub-shaders, while the level-of-detail limit is
 * global and has to be put back after each test.
 */
#include <climits>
#include <string>
#include "External/glazekit/Library/IntShader.h"
#include "External/glazekit/Library/SubShader.h"
#include "Tests/External/glazekit/ShaderObjectFixture.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"

using namespace GlazeKit;

namespace
{
class IntShaderTest : public ShaderObjectTest
{
protected:
  void TearDown() override
  {
    // The limit outlives the test that lowered it and would hide detailed sub-shaders from later
    // ones.
    SetGlobalMaximumShaderLOD(INT_MAX);
    ShaderObjectTest::TearDown();
  }

  // A pass tagged with a light mode (null: none); fixed function unless
  // given programs.
  static Pass* MakePass(const char* lightMode, bool programs = false)
  {
    // Not released by the tests: after AddPass() the sub-shader holds the one reference, and the
    // pass goes with it.
    Pass* pass = new Pass(kPassNormal);
    pass->GetState().CreateDeviceStates(GfxBlendState(), GfxDepthState(), GfxRasterState());
    if (lightMode != nullptr)
      SetTag(pass->GetTags(), "LightMode", lightMode);
    if (programs)
    {
      // A keyword mask of 0 makes a variant that asks for no keyword.
      pass->GetState().SetVertexProgram(MakeProgram({0}));
      pass->GetState().SetFragmentProgram(MakeProgram({0}, kShaderFragment));
    }
    return pass;
  }

  static SubShader* MakeSubShader(std::initializer_list<const char*> lightModes, int32_t lod = 0)
  {
    // The caller owns the result until it is handed to AddSubShader(); a test that keeps it must
    // delete it.
    SubShader* subShader = new SubShader();
    for (const char* lightMode : lightModes)
      subShader->AddPass(MakePass(lightMode));
    subShader->SetLOD(lod);
    return subShader;
  }
};
}

TEST(RenderQueue, NamesWithOffsetsParse)
{
  struct Case
  {
    const char* text;
    bool parses;
    int32_t queue;
  };
  // A known name, in either case, gives the base, and an offset follows after a sign or a space:
  // background is 1000, so background-1000 is 0. An offset too large for the type stops at
  // INT_MAX. A name run on with other letters, or a sign without digits, fails.
  const Case cases[] = {
    {"Geometry+1", true, 2001},     {"Transparent-10", true, 2990}, {"overlay", true, 4000},
    {"Geometry 5", true, 2005},     {"Transparent+1", true, 3001},  {"AlphaTest", true, 2450},
    {"background-1000", true, 0},   {"Geometry+99999999999", true, INT_MAX},
    {"Queue", false, 0},            {"Opaque", false, 0},           {"Geometryx", false, 0},
    {"Geometry+", false, 0},        {"", false, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.text);
    // No case expects -7, so a parse that reports success without writing the queue is caught.
    int32_t queue = -7;
    EXPECT_EQ(ParseRenderQueue(c.text, queue), c.parses);
    if (c.parses)
    {
      EXPECT_EQ(queue, c.queue);
    }
  }
}

TEST_F(IntShaderTest, QueueAndIgnoreProjectorComeFromTheFirstSubShader)
{
  struct Case
  {
    const char* queue;
    const char* ignoreProjector;
    int32_t expectedQueue;
    bool expectedIgnore;
    bool logs;
  };
  // An unknown queue name falls back to 2000 and is logged; a missing tag gives the same 2000
  // silently.
  const Case cases[] = {
    {"Transparent+1", "True", 3001, true, false},
    {"Opaque", "no", 2000, false, true},
    {nullptr, nullptr, 2000, false, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.queue != nullptr ? c.queue : "(none)");
    LogCapture log;
    IntShader shader;
    // A list holding one null, not an empty list: the sub-shader gets one pass without a light
    // mode.
    SubShader* first = MakeSubShader({nullptr});
    if (c.queue != nullptr)
      SetTag(first->GetTags(), "Queue", c.queue);
    if (c.ignoreProjector != nullptr)
      SetTag(first->GetTags(), "IgnoreProjector", c.ignoreProjector);
    shader.AddSubShader(first);
    SubShader* second = MakeSubShader({nullptr});
    // Would give 4000 if the queue were taken from any sub-shader but the first.
    SetTag(second->GetTags(), "Queue", "Overlay");
    shader.AddSubShader(second);
    shader.ComputeActiveSubShaders();
    EXPECT_EQ(shader.GetQueue(), c.expectedQueue);
    EXPECT_EQ(shader.GetIgnoreProjector(), c.expectedIgnore);
    EXPECT_EQ(CountMessagesContaining(log.Take(), "Undefined Queue: 'Opaque'"), c.logs ? 1u : 0u);
    // With true the lookup stops at the first sub-shader. With false it goes on to later ones, so
    // in the untagged case this gives -1 and the next line finds "Overlay".
    EXPECT_EQ(shader.GetTag(GetTagID("QUEUE"), true), c.queue != nullptr ? GetTagID(c.queue) : -1);
    EXPECT_EQ(shader.GetTag(GetTagID("QUEUE"), false), GetTagID(c.queue != nullptr ? c.queue : "Overlay"));
  }
  IntShader empty;
  empty.ComputeActiveSubShaders();
  EXPECT_EQ(empty.GetQueue(), 2000);
  EXPECT_EQ(empty.GetTag(GetTagID("QUEUE"), false), -1);
}

TEST_F(IntShaderTest, EachPathTakesTheFirstFittingSubShaderNoLaterThanALowerPaths)
{
  struct Case
  {
    const char* what;
    std::vector<std::pair<const char*, int32_t>> subShaders;  // light mode, LOD
    // The shader's own limit; -1 sets none, or else even a sub-shader with LOD 0 would be too
    // detailed.
    int32_t lod;
    // The sub-shader index for each path, -1 for none: vertex-lit, lightmapped vertex-lit,
    // forward, then pre-pass. In the first case forward would fit sub-shader 1, but vertex-lit
    // already has 0, so forward gets none. In the second, forward has 0 and vertex-lit may come
    // later, at 1.
    int32_t active[kRenderPathIndexCount];
  };
  const Case cases[] = {
    {"vertex-lit, then forward", {{"Vertex", 0}, {"ForwardBase", 0}}, -1, {0, -1, -1, -1}},
    {"forward, then vertex-lit", {{"ForwardBase", 0}, {"Vertex", 0}}, -1, {1, -1, 0, -1}},
    {"an always pass serves vertex-lit and forward", {{"Always", 0}}, -1, {0, -1, 0, -1}},
    {"lightmapped stands apart", {{"Vertex", 0}, {"VertexLM", 0}}, -1, {0, 1, -1, -1}},
    {"too detailed for the limit", {{"ForwardBase", 300}, {"Vertex", 100}}, 200, {1, -1, -1, -1}},
    {"pre-pass after forward", {{"ForwardBase", 0}, {"PrePassBase", 0}}, -1, {-1, -1, 0, -1}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    IntShader shader;
    for (const std::pair<const char*, int32_t>& entry : c.subShaders)
      shader.AddSubShader(MakeSubShader({entry.first}, entry.second));
    shader.SetLOD(c.lod);
    shader.ComputeActiveSubShaders();
    for (int32_t path = 0; path < kRenderPathIndexCount; ++path)
      EXPECT_EQ(shader.GetActiveSubShaderIndex(path), c.active[path]) << "path " << path;
  }
}

TEST_F(IntShaderTest, TheGlobalLODLimitsShadersWithoutTheirOwn)
{
  IntShader shader;
  shader.AddSubShader(MakeSubShader({"Vertex"}, 400));
  shader.AddSubShader(MakeSubShader({"Vertex"}, 100));
  shader.ComputeActiveSubShaders();
  EXPECT_EQ(shader.GetActiveSubShaderIndex(kRenderPathIndexVertexLit), 0);
  // 400 is now over the limit and 100 is not, so the choice moves to index 1 once the shader is
  // computed again.
  SetGlobalMaximumShaderLOD(200);
  shader.ComputeActiveSubShaders();
  EXPECT_EQ(shader.GetActiveSubShaderIndex(kRenderPathIndexVertexLit), 1);
  // The shader's own limit of 50 applies instead of the global 200 and shuts out both sub-shaders.
  shader.SetLOD(50);
  EXPECT_EQ(shader.GetActiveSubShaderIndex(kRenderPathIndexVertexLit), -1) << "SetLOD recomputes";
}

TEST_F(IntShaderTest, WithoutFixedFunctionAWorkingShadowCasterLeavesAShadowOnlySubShader)
{
  // Passes without programs cannot run from here on, so the plain pass below is dropped and the
  // shadow caster, which has programs, stays.
  Caps().hasFixedFunction = false;
  SubShader subShader;
  subShader.AddPass(MakePass(nullptr));
  subShader.AddPass(MakePass("ShadowCaster", true));
  EXPECT_TRUE(subShader.ValidatePasses(nullptr));
  EXPECT_TRUE(subShader.IsShadowOnly());
  ASSERT_EQ(subShader.GetPassCount(), 1);
  EXPECT_EQ(subShader.GetPass(0)->GetTag(GetTagID("LIGHTMODE")), GetTagID("SHADOWCASTER"));

  SubShader noShadow;
  noShadow.AddPass(MakePass(nullptr));
  // This pass could run by itself, but once a pass has been dropped the remaining ones must all be
  // shadow passes.
  noShadow.AddPass(MakePass("ForwardBase", true));
  EXPECT_FALSE(noShadow.ValidatePasses(nullptr)) << "what is left is not only shadow passes";
  SubShader nothingLeft;
  nothingLeft.AddPass(MakePass("Vertex"));
  EXPECT_FALSE(nothingLeft.ValidatePasses(nullptr));
}

TEST_F(IntShaderTest, WithFixedFunctionAFailingPassFailsTheSubShaderUnlessItIsLightmappedRGBM)
{
  SubShader rgbm;
  // In lower case on purpose: light modes match whatever their case.
  Pass* failing = MakePass("vertexlmrgbm");
  failing->GetState().failed = true;
  rgbm.AddPass(MakePass("Vertex"));
  rgbm.AddPass(failing);
  EXPECT_TRUE(rgbm.ValidatePasses(nullptr));
  // The failed lightmapped pass is removed and the working vertex-lit one is left to serve the
  // sub-shader.
  EXPECT_EQ(rgbm.GetPassCount(), 1);
  EXPECT_FALSE(rgbm.IsShadowOnly());

  SubShader plain;
  Pass* failingPlain = MakePass("Vertex");
  failingPlain->GetState().failed = true;
  plain.AddPass(failingPlain);
  EXPECT_FALSE(plain.ValidatePasses(nullptr));

  // A shadow pass that cannot run stays but is not counted, so a pass after
  // it falls outside the count.
  SubShader shadowFirst;
  Pass* shadow = MakePass("ShadowCollector");
  shadow->GetState().failed = true;
  shadowFirst.AddPass(shadow);
  shadowFirst.AddPass(MakePass("Vertex"));
  EXPECT_TRUE(shadowFirst.ValidatePasses(nullptr));
  EXPECT_EQ(shadowFirst.GetPasses().size(), 2u);
  EXPECT_EQ(shadowFirst.GetPassCount(), 1);
}

TEST_F(IntShaderTest, UnsupportedSubShadersAreDroppedAndTheRestComputeChannels)
{
  IntShader shader;
  SubShader* broken = MakeSubShader({"Vertex"});
  broken->GetPass(0)->GetState().failed = true;
  shader.AddSubShader(MakeSubShader({"ForwardBase"}));
  shader.AddSubShader(broken);
  shader.AddSubShader(MakeSubShader({"Vertex"}));
  shader.RemoveUnsupportedSubShaders();
  ASSERT_EQ(shader.GetSubShaderCount(), 2);
  // A mask with one bit per vertex channel. Passes without programs ask here for the position
  // alone.
  EXPECT_EQ(shader.GetSubShader(0).GetChannels(), 1u << kShaderChannelVertex);
  EXPECT_EQ(shader.GetSubShader(1).GetChannels(), 1u << kShaderChannelVertex);
}

TEST_F(IntShaderTest, FallbackCopiesSharePassesAndInsertedPassesCount)
{
  SubShader* original = MakeSubShader({"ForwardAdd"}, 150);
  // ForwardAddUsesShadows() is read from the keywords of the pass's programs, so one variant with
  // SHADOWS_CUBE is enough.
  original->GetPass(0)->GetState().SetVertexProgram(
    MakeProgram({ShaderKeywordBit(ShaderKeywordFromName("SHADOWS_CUBE"))}));
  SetTag(original->GetTags(), "RenderType", "Opaque");
  original->ComputeRenderPaths();
  EXPECT_TRUE(original->HasForwardAdd());
  EXPECT_TRUE(original->ForwardAddUsesShadows());
  {
    // The copy takes a further reference to each pass instead of cloning it, and brings along the
    // LOD and tags but not the computed render paths.
    SubShader copy(*original);
    EXPECT_EQ(copy.GetPass(0), original->GetPass(0));
    EXPECT_EQ(copy.GetPass(0)->GetRefCount(), 2);
    EXPECT_EQ(copy.GetLOD(), 150);
    EXPECT_EQ(copy.GetTag(GetTagID("RenderType")), GetTagID("Opaque"));
    EXPECT_FALSE(copy.HasForwardAdd()) << "render paths are computed again";

    PassRef front;
    copy.InsertPassFront(front.pass);
    EXPECT_EQ(copy.GetPassCount(), 2);
    EXPECT_EQ(copy.GetPass(0), front.pass);
    // One reference is held by the PassRef and one by the copy.
    EXPECT_EQ(front->GetRefCount(), 2);
  }
  // The copy gave back its reference when the block ended, without harm to the pass the original
  // still uses.
  EXPECT_EQ(original->GetPass(0)->GetRefCount(), 1);
  // Never added to a shader, so the test has to delete it.
  delete original;
}

TEST_F(IntShaderTest, DefaultPropertiesAndDependencies)
{
  IntShader shader;
  PropertySheet* defaults = new PropertySheet();
  defaults->SetFloat(FastPropertyName("_Shininess"), 0.25f);
  shader.SetDefaultProperties(defaults);
  // A new sheet filled from the defaults, which the caller must release; changes to it do not go
  // into the shared default sheet.
  PropertySheet* properties = shader.MakeProperties();
  EXPECT_EQ(properties->GetFloat(FastPropertyName("_Shininess")), 0.25f);
  EXPECT_NE(properties, defaults);
  properties->Release();

  shader.AddDependency("BaseMapShader", "Diffuse/Base");
  ASSERT_NE(shader.GetDependency("BaseMapShader"), nullptr);
  EXPECT_EQ(*shader.GetDependency("BaseMapShader"), "Diffuse/Base");
  // Dependency names are case-sensitive, unlike the tag names above.
  EXPECT_EQ(shader.GetDependency("basemapshader"), nullptr);
}
