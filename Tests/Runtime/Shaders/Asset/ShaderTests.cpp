// The shader asset: parsing its text, the default shader standing in for
// text that cannot be used, shadow passes, reloading, and what the rest of
// the engine asks of a shader that has no parsed form.
#include "External/glazekit/Library/Pass.h"
#include "External/glazekit/Library/PropertySheet.h"
#include "External/glazekit/Library/SubShader.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Tests/Runtime/Shaders/Asset/ShaderAssetFixture.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"

namespace
{
// Sheets delete themselves through Release.
struct SheetHolder
{
  GlazeKit::PropertySheet* sheet;
  ~SheetHolder()
  {
    if (sheet != nullptr)
      sheet->Release();
  }
};

const char kValid[] = "Shader \"Good\" { Properties { _Level (\"l\", Float) = 3 } SubShader { Pass { } } }";
}

TEST_F(ShaderAssetTest, TheDefaultShaderBuildsCleanlyOnTheNullDevice)
{
  LogCapture log;
  GlazeKit::IntShader* form = Shader::GetDefaultParsedForm();
  ASSERT_NE(nullptr, form);
  EXPECT_EQ(0u, CountMessagesContaining(log.Take(), "Default Shader has errors! Something is wrong."));
  ASSERT_EQ(2, form->GetSubShaderCount());
  // The fixed-function stand-in: magenta from the stage's constant colour.
  const GlazeKit::Pass& pass = *form->GetSubShader(1).GetPass(0);
  ASSERT_EQ(1u, pass.GetStages().size());
  EXPECT_EQ(Vector4f(1, 0, 1, 1), pass.GetStages()[0].constantColor.Resolve(nullptr));
  Shader* object = Shader::GetDefault();
  ASSERT_NE(nullptr, object);
  EXPECT_EQ(13u, object->GetHideFlags());
  EXPECT_EQ(form, object->GetParsedForm());
}

TEST_F(ShaderAssetTest, TextThatCannotBeUsedIsReportedAndTheDefaultStandsIn)
{
  struct Case
  {
    const char* text;
    const char* log;
  };
  const Case cases[] = {
    {"Shader \"Broken\" { SubShader { Pass { Bogus } } }", "Unsupported: Broken\n"},
    {"{ Shader \"Late\" }", "Unsupported: \n"},
    {"Shader \"Nothing\" { SubShader { UsePass \"Missing/PASS\" } }", "Unsupported: Nothing\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.text);
    PlainLogCapture log;
    Shader* shader = Make(c.text, false);
    EXPECT_EQ(c.log, log.Take());
    EXPECT_FALSE(shader->IsSupported());
    EXPECT_EQ(Shader::GetDefaultParsedForm(), shader->GetParsedForm());
    EXPECT_FALSE(shader->SetScript(c.text));
    EXPECT_TRUE(shader->SetScript(kValid));
    EXPECT_TRUE(shader->IsSupported());
    EXPECT_STREQ("Good", shader->GetName());
  }
}

TEST_F(ShaderAssetTest, AShadowOnlySubShaderWithoutFixedFunctionGetsTheDefaultPassInFront)
{
  GetGraphicsCaps().hasFixedFunction = false;
  PlainLogCapture log;
  Shader* shader = Make("Shader \"Shadowed\" { SubShader { Pass { Name \"main\" } "
                        "Pass { Tags { \"LightMode\" = \"shadowcaster\" } Program \"vp\" { SubProgram { \"!!GLSL\" } } "
                        "Program \"fp\" { SubProgram { \"!!GLSL\" } } } } }");
  EXPECT_EQ("Unsupported: Shadowed\n", log.Take());
  ASSERT_TRUE(shader->IsSupported());
  const GlazeKit::SubShader& sub = shader->GetParsedForm()->GetSubShader(0);
  EXPECT_TRUE(sub.IsShadowOnly());
  EXPECT_EQ(Shader::GetDefaultParsedForm()->GetSubShader(0).GetPass(0), sub.GetPass(0));
  // The shadow pass still casts: found in any case.
  ASSERT_NE(nullptr, shader->GetShadowCasterPass());
  EXPECT_EQ(sub.GetPass(1), shader->GetShadowCasterPass());
  EXPECT_EQ(nullptr, shader->GetShadowCollectorPass());
}

TEST_F(ShaderAssetTest, ReloadingParsesEveryShaderButTheDefaultAgain)
{
  Shader* shader = Make(kValid);
  Shader* fallback = Make("Shader \"Broken\" { SubShader { Pass { Bogus } } }", false);
  Shader* defaultObject = Shader::GetDefault();
  // New text stored without a parse: only a reload reads it.
  shader->AssignScriptText("Shader \"Renamed\" { SubShader { Pass { } } }", true);
  fallback->AssignScriptText(kValid, true);
  PlainLogCapture log;
  // The screen manager's entry, as a resolution switch or device reset runs it.
  GetScreenGfxHooks().reloadTexturesAndShaders();
  EXPECT_EQ("", log.Take());
  EXPECT_STREQ("Renamed", shader->GetName());
  EXPECT_TRUE(fallback->IsSupported());
  EXPECT_EQ(Shader::GetDefaultParsedForm(), defaultObject->GetParsedForm());
}

TEST_F(ShaderAssetTest, AShaderWithoutAParsedFormAnswersEmpty)
{
  Shader* shader = Make(kValid);
  SheetHolder sheet{shader->MakeProperties()};
  ASSERT_NE(nullptr, sheet.sheet);
  EXPECT_EQ(3.0f, sheet.sheet->GetFloat(FastPropertyName("_Level")));
  EXPECT_FALSE(shader->IsGrabPass(0, 0));
  EXPECT_EQ(nullptr, shader->ApplyPass(0, 5, nullptr));
  EXPECT_EQ(nullptr, shader->ApplyPass(-1, 0, nullptr));

  Shader::UnloadAll();
  EXPECT_TRUE(shader->NeedsParse());
  EXPECT_EQ(nullptr, shader->GetParsedForm());
  EXPECT_EQ(nullptr, shader->MakeProperties());
  EXPECT_EQ(nullptr, shader->ApplyPass(0, 0, nullptr));
  EXPECT_FALSE(shader->IsSupported());
  // The name lookup parses it again on demand.
  int32_t id = 0;
  EXPECT_NE(nullptr, FindParsedShaderByName("Good", &id));
  EXPECT_EQ(shader->GetInstanceID(), id);
  EXPECT_FALSE(shader->NeedsParse());
}

TEST_F(ShaderAssetTest, AShaderMadeOnTheLoadingThreadParsesOnTheMainThreadOnly)
{
  Shader* shader = Make(kValid);
  // A threaded load left the default in place: the next lookup parses.
  shader->SetScript("Shader \"Good\" { Bogus }");
  shader->AssignScriptText(kValid, true);
  shader->ThreadAwake();
  EXPECT_TRUE(shader->NeedsParse());
  EXPECT_EQ(nullptr, shader->GetParsedForm());
  EXPECT_NE(nullptr, FindParsedShaderByName("Good", nullptr));
  EXPECT_TRUE(shader->IsSupported());
}
