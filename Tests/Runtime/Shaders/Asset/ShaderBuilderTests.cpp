// Building shaders from parsed text: sub-shaders, passes shared through
// UsePass, fallbacks, the build's messages and the render states asked of
// the device.
#include <algorithm>
#include "External/glazekit/Library/Pass.h"
#include "External/glazekit/Library/SubShader.h"
#include "Runtime/Serialize/RemapReferencesTransfer.h"
#include "Tests/Runtime/Shaders/Asset/ShaderAssetFixture.h"
#include "Tests/Support/ShaderTextFixtures.h"

using GlazeKit::IntShader;
using GlazeKit::ShaderErrors;

namespace
{
// A sub-shader of one pass that no device without blend operations runs.
std::string WithBlendOpSubShader(const char* name, const char* rest)
{
  // The sub-shader needing blend operations comes first and rest follows it, so with hasBlendOps
  // off only what rest adds can make the shader build.
  std::string text = "Shader \"";
  text += name;
  text += "\" { SubShader { Pass { BlendOp Max } } ";
  text += rest;
  text += " }";
  return text;
}
}

TEST_F(ShaderAssetTest, TheTwoPassExampleBuildsOneAlphaTestSubShaderAndReportsItsMissingFallback)
{
  ShaderErrors errors;
  PlainLogCapture log;
  IntShader* shader = Build(ShaderTextFixtures::kTwoPass, errors);
  // A fallback that isn't found is reported in the plain log and not in errors, which stays empty.
  // The build still succeeds with the shader's own sub-shader.
  EXPECT_EQ("Shader 'Example/Two Pass': fallback shader 'Other/Shader' not found\n", log.Take());
  ASSERT_NE(nullptr, shader);
  EXPECT_TRUE(errors.IsEmpty());
  ASSERT_EQ(1, shader->GetSubShaderCount());
  shader->ComputeActiveSubShaders();
  EXPECT_EQ(2450, shader->GetQueue());
  const GlazeKit::SubShader& sub = shader->GetSubShader(0);
  EXPECT_EQ(100, sub.GetLOD());
  ASSERT_EQ(1, sub.GetPassCount());
  EXPECT_EQ("BASE", sub.GetPass(0)->GetName());
  EXPECT_TRUE(sub.GetPass(0)->GetState().lighting);
  EXPECT_EQ(1u, sub.GetPass(0)->GetStages().size());
  EXPECT_TRUE(sub.GetPass(0)->GetStages()[0].usesConstantColor);
  EXPECT_EQ(Vector4f(1, 1, 1, 1), shader->GetDefaultProperties()->GetVector(FastPropertyName("_Color")));
}

TEST_F(ShaderAssetTest, UsePassSplitsAtTheLastSlashAndMatchesUpperCasePassNamesExactly)
{
  // The name is given in lower case but found as PASSNAME: pass names end up in upper case, while
  // a reference is compared as written. That is why Diffuse/base fails where Diffuse/BASE works.
  Shader* some = Make("Shader \"Some/Shader\" { SubShader { Pass { Name \"passname\" } Pass { Name \"other\" } } }");
  Make("Shader \"Diffuse\" { SubShader { Pass { Name \"Base\" } } }");
  ASSERT_TRUE(some->IsSupported());

  struct Case
  {
    const char* reference;
    bool built;
    std::vector<std::string> messages;
  };
  // Messages gives the text, then @ and the line, then w for a warning or e for an error. This one
  // carries -1 as its line.
  const std::string noSubShaders = "No subshaders can run on this graphics card @-1 w";
  // Nowhere/BASE splits well but names no shader, which adds no message of its own. In /BASE the
  // last slash is at position 0, so the shader part is empty, and NoSlash has nothing to split at;
  // both add an error, listed after the general warning.
  const Case cases[] = {
    {"Some/Shader/PASSNAME", true, {}},
    {"Diffuse/BASE", true, {}},
    {"Diffuse/base", false, {noSubShaders}},
    {"Nowhere/BASE", false, {noSubShaders}},
    {"/BASE", false, {noSubShaders, "UsePass: unable to separate shader/passname part in '/BASE' @-1 e"}},
    {"NoSlash", false, {noSubShaders, "UsePass: unable to separate shader/passname part in 'NoSlash' @-1 e"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.reference);
    ShaderErrors errors;
    IntShader* shader =
      Build(std::string("Shader \"User\" { SubShader { UsePass \"") + c.reference + "\" } }", errors);
    EXPECT_EQ(c.built, shader != nullptr);
    EXPECT_EQ(c.messages, Messages(errors));
    if (shader == nullptr)
      continue;
    ASSERT_EQ(1, shader->GetSubShader(0).GetPassCount());
    // One reference belongs to the shader that declared the pass and one to the shader just built.
    // Build keeps its results until TearDown, so a second successful case borrowing the same pass
    // would raise the count to 3.
    GlazeKit::Pass* pass = shader->GetSubShader(0).GetPass(0);
    // The pass is shared with the shader it came from.
    EXPECT_EQ(2, pass->GetRefCount());
    const std::string reference = c.reference;
    // In Some/Shader/PASSNAME the last slash is at index 11, so the pass name starts at 12 and the
    // shader name keeps its own slash.
    EXPECT_EQ(reference.substr(reference.rfind('/') + 1), pass->GetName());
    EXPECT_EQ(1u, shader->GetResolvedShaders().size());
  }
}

// With a second sub-shader that can run, the same bad reference that left no shader in the test
// above costs only the sub-shader holding it.
TEST_F(ShaderAssetTest, AUsePassFailureDropsOnlyItsOwnSubShader)
{
  ShaderErrors errors;
  IntShader* shader = Build("Shader \"S\" { SubShader { UsePass \"NoSlash\" } SubShader { Pass { } } }", errors);
  ASSERT_NE(nullptr, shader);
  EXPECT_EQ(1, shader->GetSubShaderCount());
}

TEST_F(ShaderAssetTest, FallbackMessagesAndFailingShaders)
{
  // TearDown applies the default caps profile again, so this does not carry over into other tests.
  GetGraphicsCaps().hasBlendOps = false;
  struct Case
  {
    std::string text;
    bool built;
    std::vector<std::string> messages;
  };
  // A shader naming itself as fallback gets a warning but builds from its own sub-shader. The
  // other two both fail to build: an explicit Fallback Off does so silently, while leaving the
  // fallback out gives the warning.
  const Case cases[] = {
    {"Shader \"Self\" { SubShader { Pass { } } Fallback \"Self\" }", true,
     {"can't fallback to the same shader name 'Self' @0 w"}},
    {WithBlendOpSubShader("Off", "Fallback Off"), false, {}},
    {WithBlendOpSubShader("NoOff", ""), false,
     {"No subshaders can run on this graphics card @-1 w"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.text);
    ShaderErrors errors;
    EXPECT_EQ(c.built, Build(c.text, errors) != nullptr);
    EXPECT_EQ(c.messages, Messages(errors));
  }
}

TEST_F(ShaderAssetTest, AFallbackAddsCopiesOfTheOtherShadersSubShadersSharingTheirPasses)
{
  GetGraphicsCaps().hasBlendOps = false;
  // Make maps the shader under its name, which lets the fallback find it. It uses no BlendOp, so
  // it still runs with blend operations off.
  Shader* base = Make("Shader \"Base\" { SubShader { LOD 7 Pass { Name \"p\" } } }");
  ShaderErrors errors;
  IntShader* shader = Build(WithBlendOpSubShader("Top", "Fallback \"Base\""), errors);
  ASSERT_NE(nullptr, shader);
  // Top's own sub-shader can't run here, so the one counted is Base's, as its LOD of 7 confirms.
  // The pass is the very same object, not a copy.
  ASSERT_EQ(1, shader->GetSubShaderCount());
  EXPECT_EQ(7, shader->GetSubShader(0).GetLOD());
  EXPECT_EQ(base->GetParsedForm()->GetSubShader(0).GetPass(0), shader->GetSubShader(0).GetPass(0));
  EXPECT_EQ(std::vector<int32_t>{base->GetInstanceID()}, shader->GetResolvedShaders());
}

TEST_F(ShaderAssetTest, AFallbackCycleEndsWithEachShaderBuilt)
{
  Shader* a = Make("Shader \"A\" { SubShader { Pass { Name \"a\" } } Fallback \"B\" }");
  Shader* b = Make("Shader \"B\" { SubShader { Pass { Name \"b\" } } Fallback \"A\" }");
  PlainLogCapture log;
  // When A was made, B did not exist yet, so only this reload parses both with both names known.
  // The first one parsed ends with 1 sub-shader, the second with its own and the other's, 2, which
  // makes 3 in either order.
  Shader::ReloadAll();
  log.Take();
  ASSERT_TRUE(a->IsSupported());
  ASSERT_TRUE(b->IsSupported());
  // Whichever parsed first found the other without a form.
  EXPECT_EQ(3, a->GetParsedForm()->GetSubShaderCount() + b->GetParsedForm()->GetSubShaderCount());
}

TEST_F(ShaderAssetTest, RenderStatesReachTheDevice)
{
  ShaderErrors errors;
  // Drops the calls recorded so far, so that the list taken after the build holds only what the
  // build caused.
  m_Device->TakeCalls();
  IntShader* shader = Build("Shader \"O\" { SubShader { Pass { Offset 1.5, 2.9 Cull Front ZWrite Off ZTest Always "
                            "Blend SrcAlpha OneMinusSrcAlpha ColorMask RGB } } }",
                            errors);
  ASSERT_NE(nullptr, shader);
  const std::vector<std::string> calls = m_Device->TakeCalls();
  auto has = [&](const std::string& call) { return std::find(calls.begin(), calls.end(), call) != calls.end(); };
  // The offset's 2.9 reaches the device as the whole number 2, while 1.5 keeps its fraction. The
  // calls are searched for anywhere in the list, so their order doesn't matter.
  EXPECT_TRUE(has("CreateRasterState 1 2 1.5")) << ::testing::PrintToString(calls);
  EXPECT_TRUE(has("CreateDepthState false 8")) << ::testing::PrintToString(calls);
  const GfxBlendState& blend = shader->GetSubShader(0).GetPass(0)->GetState().GetBlendDescription();
  EXPECT_EQ(kBlendSrcAlpha, blend.srcBlend);
  EXPECT_EQ(kBlendOneMinusSrcAlpha, blend.dstBlend);
  // 14 is 8 + 4 + 2: of the four channel bits only the lowest, alpha, is off.
  EXPECT_EQ(14, blend.renderTargetWriteMask);
}

TEST_F(ShaderAssetTest, SeparateAlphaAndBlendOperationsAreBothNeeded)
{
  const char text[] = "Shader \"B\" { SubShader { Pass { Blend SrcAlpha OneMinusSrcAlpha BlendOp Add, Max } } }";
  // Round 0 has both abilities, round 1 lacks separate alpha and round 2 lacks blend operations.
  // Both flags are set in every round, so nothing is left over from the one before, and only round
  // 0 may build.
  for (int missing = 0; missing < 3; ++missing)
  {
    SCOPED_TRACE(missing);
    GetGraphicsCaps().hasSeparateAlphaBlend = missing != 1;
    GetGraphicsCaps().hasBlendOps = missing != 2;
    ShaderErrors errors;
    EXPECT_EQ(missing == 0, Build(text, errors) != nullptr);
  }
}

namespace
{
// Notes every reference a walk passes, and answers with another id to show
// that nothing is written back.
class NotingRemapper : public ReferenceRemapper
{
public:
  int32_t Remap(int32_t instanceID, TransferMetaFlags) override
  {
    seen.push_back(instanceID);
    return instanceID + 1000;
  }
  // Kept in walk order with repeats, so a test can check both.
  std::vector<int32_t> seen;
};
}

// The reference walk reports the dependency and fallback shaders, so that
// collecting unused assets keeps them; a shader with nothing to name reports
// nothing.
TEST_F(ShaderAssetTest, TheReferenceWalkReportsDependenciesAndTheFallback)
{
  Shader* base = Make("Shader \"Base\" { SubShader { Pass { } } }");
  Shader* other = Make("Shader \"Other\" { SubShader { Pass { } } }");
  // Made last, so that Base and Other are already mapped when its text is parsed and both names
  // can be resolved.
  Shader* top = Make("Shader \"Top\" { Dependency \"BaseMap\" = \"Other\" SubShader { Pass { } } Fallback \"Base\" }");
  // A copy, not a reference: it must keep the ids from before the walk. Had the walk stored its
  // answers, the list afterwards would hold ids raised by 1000.
  const std::vector<int32_t> resolved = top->GetParsedForm()->GetResolvedShaders();
  NotingRemapper remapper;
  RemapReferencesTransfer walk(remapper, kNoTransferInstructionFlags, true);
  top->TransferRemap(walk);
  // Base is reported twice, and the walk does not merge the two.
  EXPECT_EQ((std::vector<int32_t>{base->GetInstanceID(), other->GetInstanceID(), base->GetInstanceID()}), remapper.seen);
  EXPECT_EQ(resolved, top->GetParsedForm()->GetResolvedShaders()) << "written back";

  NotingRemapper alone;
  RemapReferencesTransfer plainWalk(alone, kNoTransferInstructionFlags, true);
  base->TransferRemap(plainWalk);
  // This text breaks off inside the sub-shader. The walk must cope with such a shader too, and it
  // shares the remapper with Base, so the empty list speaks for both.
  Make("Shader \"Broken\" { SubShader {", false)->TransferRemap(plainWalk);
  EXPECT_TRUE(alone.seen.empty());
}
