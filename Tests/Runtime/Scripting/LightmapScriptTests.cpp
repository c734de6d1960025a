// The lightmap settings, light-probe and occlusion component bindings as
// scripts see them: C# drives every bound member, and the test reads back
// what reached the level's lightmap settings, the probe asset and the
// components.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/OcclusionArea.h"
#include "Runtime/Camera/OcclusionPortal.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"

namespace
{
// Swaps a fresh LightmapSettings into the level's slot for each test and puts the former manager
// back afterwards. Objects built with Make belong to the fixture, which destroys them in TearDown.
class LightmapScripts : public LoadedScriptsTest
{
protected:
  void SetUp() override
  {
    LoadedScriptsTest::SetUp();
    if (HasFatalFailure())
      return;
    m_Fixtures = GameClass("BrimoTests", "LightmapFixtures");
    ASSERT_NE(nullptr, m_Fixtures);
    m_Settings = static_cast<LightmapSettings*>(
      CreateObjectOfClass(LightmapSettings::kClassID, 0, kMemDefault, kCreateObjectDefault));
    m_Previous = GetManagerFromSlot(kLightmapSettingsSlot);
    SetManagerInSlot(kLightmapSettingsSlot, m_Settings);
  }
  void TearDown() override
  {
    // The former manager goes back first, so the slot no longer refers to m_Settings when that is
    // deleted below.
    SetManagerInSlot(kLightmapSettingsSlot, m_Previous);
    for (Object* object : m_Made)
      DestroyObjectById(object->GetInstanceID());
    DeleteObject(m_Settings);
    LoadedScriptsTest::TearDown();
  }

  template<class T>
  T* Make(const char* name = "")
  {
    T* object = static_cast<T*>(CreateObjectOfClass(T::kClassID, 0, kMemDefault, kCreateObjectDefault));
    object->SetName(name);
    m_Made.push_back(object);
    return object;
  }
  std::string Call(const char* method, std::vector<void*> arguments)
  {
    return CallStaticString(m_Fixtures, method, arguments.data(), int32_t(arguments.size()));
  }

  MonoClass* m_Fixtures = nullptr;
  LightmapSettings* m_Settings = nullptr;
  Object* m_Previous = nullptr;
  std::vector<Object*> m_Made;
};
}

TEST_F(LightmapScripts, LightmapsModeAndColourSpaceAsScriptsSetThem)
{
  // Set natively to a value the script then reads as Linear; the last check of this test finds the
  // 1 still there after all the lightmap changes.
  m_Settings->SetBakedColorSpace(1);
  Texture2D* far = Make<Texture2D>("Far");
  Texture2D* near = Make<Texture2D>("Near");
  // Two entries read back; a null array or element raises before anything
  // changes; an empty array clears the list; the colour space stays.
  EXPECT_EQ("2 Far/Near null/Far; NullReferenceException: (null); NullReferenceException: (null); 2 0; Directional "
            "Linear Linear",
            Call("Lightmaps", {ObjectToScriptObject(far), ObjectToScriptObject(near)}));
  EXPECT_TRUE(m_Settings->GetLightmaps().empty());
  // 2 is the native value behind the Directional the script reads back.
  EXPECT_EQ(2, m_Settings->GetLightmapsMode());
  EXPECT_EQ(1, m_Settings->GetBakedColorSpace());
}

TEST_F(LightmapScripts, ProbesAreReadAndSetAndInterpolateZerosWithoutCells)
{
  LightProbes* probes = Make<LightProbes>();
  dynamic_array<Vector3f> positions(kMemTempAlloc);
  positions.push_back(Vector3f(0, 0, 0));
  positions.push_back(Vector3f(1, 2, 3));
  dynamic_array<LightProbeCoefficients> coefficients(kMemTempAlloc);
  coefficients.resize_initialized(2);
  // Only the second probe gets a non-zero coefficient, its first. This is the 0.5 in the expected
  // string, and it tells the two probes apart.
  coefficients[1].sh[0] = 0.5f;
  // The last two arrays are empty: with no tetrahedra there is no cell to interpolate in, so a
  // sampled probe comes out as zeros.
  probes->SetBakedData(positions, coefficients, dynamic_array<Tetrahedron>(kMemTempAlloc),
                       dynamic_array<Vector3f>(kMemTempAlloc));
  // The 54 is the flat length of the coefficients, 2 probes * 9 * 3. An array of another length
  // raises an ArgumentException.
  EXPECT_EQ("True 2 0 2 (1 2 3) 54 0.5 5; ArgumentException: Coefficients array must have probeCount*9*3 elements; "
            "ArgumentException: Coefficients array must have 9*3 elements; 0 True 5",
            Call("Probes", {ObjectToScriptObject(probes)}));
  // The script's 5 replaced the 0.5 in the native asset, so it wrote to the probes themselves and
  // not just to a managed copy.
  EXPECT_EQ(5.0f, probes->GetCoefficients()[1].sh[0]);
  EXPECT_EQ(0, m_Settings->GetLightProbesReference().GetInstanceID());
}

TEST_F(LightmapScripts, OcclusionComponentsAndDestroyedSelves)
{
  // The component class names form a variable argument list, which the nullptr ends.
  GameObject& holder = CreateGameObject("Occluders", "OcclusionArea", "OcclusionPortal", nullptr);
  OcclusionArea* area = holder.QueryComponent<OcclusionArea>();
  OcclusionPortal* portal = holder.QueryComponent<OcclusionPortal>();
  ASSERT_NE(nullptr, area);
  ASSERT_NE(nullptr, portal);
  EXPECT_EQ("(1 2 3) (4 5 6) True False", Call("Occlusion", {ObjectToScriptObject(area), ObjectToScriptObject(portal)}));
  EXPECT_FALSE(portal->GetOpen());
  // Closed while its game object is inactive: the scene still sees it open.
  holder.Deactivate(kDeactivateNormal);
  EXPECT_TRUE(portal->ComputeOpen());

  // All three wrappers are fetched before anything is destroyed, so that the script is left
  // holding objects whose native side is gone.
  MonoObject* areaWrapper = ObjectToScriptObject(area);
  MonoObject* portalWrapper = ObjectToScriptObject(portal);
  LightProbes* probes = Make<LightProbes>();
  MonoObject* probesWrapper = ObjectToScriptObject(probes);
  // The probes are destroyed by hand below. Left on the list, they would have TearDown read an ID
  // through a dangling pointer.
  m_Made.clear();
  DestroyGameObjectHierarchy(holder);
  DestroyObjectById(probes->GetInstanceID());
  EXPECT_EQ("NullReferenceException:  | NullReferenceException:  | NullReferenceException: ",
            Call("Destroyed", {areaWrapper, portalWrapper, probesWrapper}));
}
