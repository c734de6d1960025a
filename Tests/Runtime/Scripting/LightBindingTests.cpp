// The light and render settings bindings as scripts see them: setters that
// clamp as the light does, the flare and the pixel light count, the light
// list by type and layer, the raise on a destroyed light, and the settings'
// fog reaching the fog mode in effect.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/FlareManager.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/RenderingGlobals.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Tests/Runtime/Misc/ShellTestSupport.h"
#include "Tests/Runtime/Scripting/ScriptBehaviourTest.h"

namespace
{
// Each test runs against its own RenderSettings, placed in the manager slot for the length of the
// test, and drives the lights through static methods of the C# fixture class, which answer with
// one string.
class LightBindings : public ScriptBehaviourTest
{
protected:
  void SetUp() override
  {
    ScriptBehaviourTest::SetUp();
    // A failed ASSERT in the base SetUp leaves that function only, so without this check the rest
    // would go on with no scripts loaded.
    if (HasFatalFailure())
      return;
    m_Settings = static_cast<RenderSettings*>(CreateObjectOfClass(RenderSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInSlot(kRenderSettingsSlot, m_Settings);
    m_Fixtures = GameClass("BrimoTests", "LightFixtures");
    ASSERT_NE(nullptr, m_Fixtures);
  }
  void TearDown() override
  {
    ScriptBehaviourTest::TearDown();
    // The slot is emptied before the settings are deleted, so it never points at a freed object.
    SetManagerInSlot(kRenderSettingsSlot, nullptr);
    DeleteObject(m_Settings);
    // The fog mode in effect lives outside the settings object and the fog test leaves it at 1;
    // setting it back to 0 keeps it from reaching the next test.
    SetFogModeInEffect(0);
  }
  Light& NewLight(const char* name = "Light")
  {
    Component* light = AddComponent(NewTransformGameObject(name), Light::kClassID, nullptr, nullptr);
    // An EXPECT, because ASSERT returns without a value and so cannot be used in a function that
    // returns a reference.
    EXPECT_NE(nullptr, light);
    return *static_cast<Light*>(light);
  }
  std::string Call(const char* method, std::vector<void*> arguments = {})
  {
    // Arguments follow Mono's invoke convention: a value type goes in as a pointer to the value,
    // an object as the wrapper itself.
    return CallStaticString(m_Fixtures, method, arguments.data(), int32_t(arguments.size()));
  }

  RenderSettings* m_Settings = nullptr;
  MonoClass* m_Fixtures = nullptr;
};
}

TEST_F(LightBindings, SettersClampAndStoreOnTheLight)
{
  Light& light = NewLight();
  EXPECT_EQ("Spot 0.5 8 0 179 Soft 2 NotImportant 6 True", Call("Configure", {ObjectToScriptObject(&light)}));
  EXPECT_EQ(kLightSpot, light.GetType());
  EXPECT_EQ(kShadowsSoft, light.GetShadows());
  // Mask 6 is bits 1 and 2, so the light reaches layers 1 and 2.
  EXPECT_EQ(6u, light.GetCullingMask());
  EXPECT_FALSE(light.IsRenderable()) << "range 0";
}

TEST_F(LightBindings, AScriptSetsTheFlareAndReadsThePixelLightCountOfTheQualityLevel)
{
  ScopedManager<QualitySettings> quality(kQualitySettingsSlot);
  quality->SetCurrentIndex(kQualityGood, false);
  quality->SetPixelLightCount(5);
  Light& light = NewLight();
  Flare* flare = static_cast<Flare*>(CreateObjectOfClass(Flare::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  // The 5 is the count set natively above; the 2 is what the script wrote, and the next line finds
  // it in the current quality level.
  EXPECT_EQ("True 5 2", Call("SetFlare", {ObjectToScriptObject(&light), ObjectToScriptObject(flare)}));
  EXPECT_EQ(2, quality->GetCurrent().pixelLightCount);
  // The enabled light handed its flare to the flare manager.
  ASSERT_NE(-1, light.GetFlareHandle());
  EXPECT_EQ(flare->GetInstanceID(), GetFlareManager().GetEntry(light.GetFlareHandle())->flare);
  EXPECT_EQ("False", Call("FlareIsNull", {ObjectToScriptObject(&light)}));
  // The light is left alone here: destroying the flare natively is enough for the script's null
  // test on it to change from False to True.
  DestroyObjectImmediate(flare);
  EXPECT_EQ("True", Call("FlareIsNull", {ObjectToScriptObject(&light)}));
  // A null flare sets none and gives the entry back.
  EXPECT_EQ("True 2 2", Call("SetFlare", {ObjectToScriptObject(&light), nullptr}));
  EXPECT_EQ(-1, light.GetFlareHandle());
}

TEST_F(LightBindings, GetLightsListsEnabledLightsByTypeAndLayer)
{
  NewLight("A").SetType(kLightDirectional);
  Light& masked = NewLight("B");
  masked.SetType(kLightDirectional);
  masked.SetCullingMask(1u << 3);
  NewLight("C");
  Light& off = NewLight("D");
  off.SetType(kLightDirectional);
  // D matches by type but is disabled, so it must be missing from the counts below.
  off.SetEnabled(false);
  int32_t type = kLightDirectional, layer = 3;
  // Layer 3 gives A and B. Layer 4 drops B, whose mask holds layer 3 alone, and the point query
  // then finds C, which kept its default type.
  EXPECT_EQ("2", Call("CountLights", {&type, &layer}));
  layer = 4;
  EXPECT_EQ("1", Call("CountLights", {&type, &layer}));
  type = kLightPoint;
  EXPECT_EQ("1", Call("CountLights", {&type, &layer}));
  // A mask has 32 bits. A shift by 40 that wrapped round would test bit 8 and could wrongly match
  // C.
  layer = 40;
  EXPECT_EQ("0", Call("CountLights", {&type, &layer})) << "no such layer";
}

TEST_F(LightBindings, ADestroyedLightRaises)
{
  Light& light = NewLight();
  // The wrapper is taken while the light is alive, since afterwards there is no native object to
  // ask for one.
  MonoObject* wrapper = ObjectToScriptObject(&light);
  DestroyObjectImmediate(&light);
  EXPECT_EQ("NullReferenceException", Call("RangeOfDestroyed", {wrapper}));
}

TEST_F(LightBindings, RenderSettingsStoreAndApplyFog)
{
  EXPECT_EQ("True Linear 0.5 2 40 0.5 0.5 0.25 3 True", Call("ConfigureSettings"));
  // 1 is the native value of the Linear mode the script chose; it is read from the global state,
  // not from the settings object, which shows that the setter also applied it.
  EXPECT_EQ(1, GetFogModeInEffect());
  EXPECT_FLOAT_EQ(40.0f, m_Settings->GetLinearFogEnd());
  EXPECT_FLOAT_EQ(0.25f, m_Settings->GetFogColor().b);
}
