// Render settings and lights stored in the first level of a data folder,
// read at start-up by the player's own persistent manager: the settings
// reach the device's built-ins and the fog mode in effect, the lights join
// the level's light manager and hand the device the records Precalc made.
#include <gtest/gtest.h>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/RenderingGlobals.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Runtime/Camera/PlayerLevelTest.h"
#include "Tests/Support/DataFolderWriter.h"
#include "Tests/Support/RenderingTestKit.h"
#include "Tests/Support/SerializedFileWriter.h"

namespace
{
// One row per light written to the level. The tests read the same rows back as expected values, so
// changing a number here changes both what is stored and what is checked.
struct StoredLight
{
  const char* name;
  int32_t type;
  Vector3f position;
  float yawDegrees;
  ColorRGBAf color;
  float intensity, range;
};

// Row order matters: the second test pairs rows with its own arrays by slot number. Sun is the
// only directional light, and its height of 9 never shows up in the expected record, which holds a
// direction instead of a position.
const StoredLight kLights[] = {{"Spot", kLightSpot, Vector3f(1, 2, 3), 0, ColorRGBAf(1, 0, 0, 1), 2, 8},
                               {"Sun", kLightDirectional, Vector3f(0, 9, 0), 90, ColorRGBAf(1, 1, 0.5f, 1), 1, 10},
                               {"Lamp", kLightPoint, Vector3f(-4, 0, 0), 0, ColorRGBAf(0, 0.5f, 1, 1), 3, 5}};
const ColorRGBAf kAmbient(0.4f, 0.3f, 0.2f, 1);
const ColorRGBAf kFogColor(0.25f, 0.5f, 0.75f, 1);

class LightingLevelTest : public PlayerLevelTest
{
protected:
  // The fog mode in effect outlives the level's objects. Loading sets it to kFogExp, so it goes
  // back to 0 once the base has torn down, or the next test would start with fog on.
  void TearDown() override
  {
    PlayerLevelTest::TearDown();
    SetFogModeInEffect(0);
  }

  // The settings are stored under the tree of data written before the
  // ambient field was renamed.
  void WriteFirstLevel()
  {
    SerializedFileWriter writer;
    GlobalManagerSet managers(writer, {});
    static_cast<BuildSettings*>(managers.Get(kBuildSettingsSlot))->levels = {"Assets/Lit.scene"};
    DataScene scene;
    GameObject& cameraObject = scene.AddGameObject("Camera", Vector3f::zero);
    scene.AddComponent(cameraObject, Camera::kClassID);
    for (const StoredLight& stored : kLights)
    {
      GameObject& gameObject = scene.AddGameObject(stored.name, stored.position);
      // Only the sun is turned. Its 90 degrees become pi/2 radians about y, which carries +z onto
      // +x; that is the (1, 0, 0, 0) expected of its record in the second test.
      gameObject.QueryComponent<Transform>()->SetLocalRotation(
        AxisAngleToQuaternion(Vector3f(0, 1, 0), stored.yawDegrees * std::numbers::pi_v<float> / 180));
      Light& light = static_cast<Light&>(scene.AddComponent(gameObject, Light::kClassID));
      light.SetType(stored.type);
      light.SetColor(stored.color);
      light.SetIntensity(stored.intensity);
      light.SetRange(stored.range);
      light.SetSpotAngle(50);
    }
    RenderSettings& settings = *static_cast<RenderSettings*>(CreateObjectOfClass(RenderSettings::kClassID, 0, kMemDefault, kCreateObjectDefault));
    // Reset comes before the setters so that it cannot undo them.
    settings.Reset();
    settings.SetUseFog(true);
    settings.SetFogMode(kFogExp);
    settings.SetFogDensity(0.05f);
    settings.SetLinearFogStart(3);
    settings.SetLinearFogEnd(70);
    settings.SetFogColor(kFogColor);
    settings.SetAmbientLight(kAmbient);
    scene.AddObject(settings);
    TypeTree oldTree;
    // The tree is generated from the current class, so apart from the one name changed below it
    // still describes the stored bytes exactly.
    GenerateTypeTree(settings, oldTree, kNoTransferInstructionFlags);
    // The lookup hands back a const node, but oldTree itself is not const, so writing through the
    // cast pointer is allowed.
    TypeTree* ambient = const_cast<TypeTree*>(FindTypeTreeNodeByPath(oldTree, "m_AmbientLight"));
    // Fatal assertions return from the function they stand in, which is why this helper has to
    // return void.
    ASSERT_NE(nullptr, ambient);
    ambient->fieldName = "m_Ambient";
    writer.SetTypeTree(RenderSettings::kClassID, oldTree);
    scene.AddTo(writer, kFirstScenePathID);
    std::string error;
    ASSERT_TRUE(writer.WriteToFile(std::string(m_Folder.Child("mainData")), &error)) << error;
    // The settings were built and changed in this same process. Clearing the mode here means the
    // kFogExp seen by the first test has to come from the load.
    SetFogModeInEffect(0);
  }
  // Searches the light manager instead of all live objects, so a hit also proves that the light
  // joined the level. The settings pointer is used unchecked: call this only after a load that
  // left settings in place. Returns null when no name matches.
  Light* FindLight(const char* name) const
  {
    RenderSettings* settings = GetRenderSettingsPtr();
    for (ListNode<Light>& node : settings->GetLightManager().GetLights())
      if (std::string(node->GetName()) == name)
        return node.GetData();
    return nullptr;
  }
  Vector4f BuiltinVector(int32_t index) const { return *m_Device.GetBuiltinParamValues().GetVectorParam(index); }

};

void ExpectNear(const Vector4f& expected, const Vector4f& actual, const std::string& what)
{
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(expected[i], actual[i], 1e-5f) << what << " [" << i << "]";
}
}

TEST_F(LightingLevelTest, StoredSettingsReachTheDeviceAndFogPasses)
{
  WriteFirstLevel();
  StartAndLoad();
  RenderSettings* settings = GetRenderSettingsPtr();
  ASSERT_NE(nullptr, settings);
  EXPECT_FLOAT_EQ(kAmbient.g, settings->GetAmbientLight().g) << "read from the old name";
  EXPECT_EQ(kFogExp, GetFogModeInEffect());
  // Scalar fog values are spread over all four components, so a start of 3 is expected as (3, 3,
  // 3, 3).
  ExpectNear(Vector4f(3, 3, 3, 3), BuiltinVector(kShaderVecFogStart), "fog start");
  ExpectNear(Vector4f(70, 70, 70, 70), BuiltinVector(kShaderVecFogEnd), "fog end");
  ExpectNear(Vector4f(0.05f, 0.05f, 0.05f, 0.05f), BuiltinVector(kShaderVecFogDensity), "fog density");
  ExpectNear(Vector4f(kFogColor.r, kFogColor.g, kFogColor.b, kFogColor.a), BuiltinVector(kShaderVecFogColor), "fog colour");

  // A rendered camera hands the device the halved ambient.
  m_Device.TakeCalls();
  // The calls recorded during the load have just been dropped, so a SetAmbient found below was
  // made by this one pass of the loop.
  PlayerLoop(false, true);
  std::vector<float> ambient;
  for (const std::string& call : m_Device.TakeCalls())
  {
    float a[4];
    // Only a call with all four numbers counts, and a later one replaces an earlier one. With no
    // match the vector stays empty, and the size assertion stops the test before it is indexed.
    if (std::sscanf(call.c_str(), "SetAmbient [%f %f %f %f]", &a[0], &a[1], &a[2], &a[3]) == 4)
      ambient.assign(a, a + 4);
  }
  ASSERT_EQ(4u, ambient.size());
  // Alpha is halved too: (0.4, 0.3, 0.2, 1) must arrive as (0.2, 0.15, 0.1, 0.5).
  ExpectNear(Vector4f(kAmbient.r * 0.5f, kAmbient.g * 0.5f, kAmbient.b * 0.5f, 0.5f),
             Vector4f(ambient[0], ambient[1], ambient[2], ambient[3]), "ambient");
}

TEST_F(LightingLevelTest, StoredLightsJoinTheLevelAndHandTheDeviceTheirRecords)
{
  WriteFirstLevel();
  StartAndLoad();
  RenderSettings* settings = GetRenderSettingsPtr();
  ASSERT_NE(nullptr, settings);
  ASSERT_EQ(3u, settings->GetLightManager().GetLights().size());
  Light* spot = FindLight("Spot");
  Light* sun = FindLight("Sun");
  Light* lamp = FindLight("Lamp");
  ASSERT_TRUE(spot != nullptr && sun != nullptr && lamp != nullptr);
  // Being directional decides this, not strength: the sun has intensity 1 against 2 for the spot
  // and 3 for the lamp.
  EXPECT_EQ(sun, settings->GetLightManager().GetMainLight());
  EXPECT_EQ(kLightKeywordSpot, spot->GetKeywordMode());
  EXPECT_EQ(kLightKeywordDirectional, sun->GetKeywordMode());
  ASSERT_NE(nullptr, GetBuiltinAttenuationTexture()) << "made by the settings' class start";
  // The lamp was stored without a texture of its own, so it has to fall back on the built-in one.
  EXPECT_EQ(GetBuiltinAttenuationTexture()->GetInstanceID(), lamp->GetLightTextureID());

  // For the spot and the lamp, xyz is the world position and w is 1. For the sun, xyz is a
  // direction and w is 0.
  const Vector4f expectedPositions[] = {Vector4f(1, 2, 3, 1), Vector4f(1, 0, 0, 0), Vector4f(-4, 0, 0, 1)};
  Light* lights[] = {spot, sun, lamp};
  // Empties the call log so that the count of three below is one call per light applied.
  m_Device.TakeCalls();
  for (int32_t slot = 0; slot < 3; ++slot)
  {
    Light& light = *lights[slot];
    const StoredLight& stored = kLights[slot];
    light.ApplyToDeviceLightSlot(slot);
    const GfxVertexLight& record = light.GetDeviceLight();
    ExpectNear(expectedPositions[slot], record.position, stored.name);
    const ColorRGBAf& effective = light.GetEffectiveColor();
    ExpectNear(Vector4f(effective.r, effective.g, effective.b, effective.a), record.color, stored.name);
    // Colour is scaled by intensity: the spot's red 1 times 2 gives 2, the same 2 that opens the
    // colour in the device call checked below.
    EXPECT_FLOAT_EQ(stored.color.r * stored.intensity, effective.r) << stored.name;
    EXPECT_FLOAT_EQ(stored.range, record.range) << stored.name;
    EXPECT_EQ(stored.type, record.type);
  }
  const std::vector<std::string> calls = m_Device.TakeCalls();
  ASSERT_EQ(3u, calls.size());
  // A find result of 0 means the call starts with this text; whatever follows it is not compared.
  EXPECT_EQ(0u, calls[0].find("SetLight 0 [1 2 3 1] [2 0 0 2] 0")) << calls[0];

  // Moving a light reaches it through the transform's message.
  lamp->GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(6, 0, 0));
  // Checked before the light is applied again, because applying is what refreshes the record. The
  // world position already reads 6 while the record is still stale.
  EXPECT_FALSE(lamp->IsDeviceLightValid());
  EXPECT_FLOAT_EQ(6.0f, lamp->GetWorldPosition().x);
  lamp->ApplyToDeviceLightSlot(2);
  EXPECT_FLOAT_EQ(6.0f, lamp->GetDeviceLight().position.x);
}
