// The quality settings bindings as scripts see them: level selection clamped
// into the list, the per-level properties clamped to their ranges, cheap
// changes applied at once, the texture globals shared with Texture, the
// device's queued frames and the colour spaces.
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include "Runtime/Camera/LODGroupManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Tests/Runtime/Misc/ShellTestSupport.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"

namespace
{
  // Runs the static methods of SettingsFixtures, each of which reports what it read as one string.
  // The fixture makes no quality or player settings; a test that needs them creates its own
  // ScopedManager.
  class SettingsBindings : public LoadedScriptsTest
  {
  protected:
    void SetUp() override
    {
      LoadedScriptsTest::SetUp();
      // The base's ASSERT returns only from the base's SetUp; without this check the class lookup
      // would go on after a failed load.
      if (HasFatalFailure())
        return;
      m_Fixtures = GameClass("BrimoTests", "SettingsFixtures");
      ASSERT_NE(nullptr, m_Fixtures);
    }
    void TearDown() override
    {
      // These texture settings are static and outlive the test, so the values TextureGlobals
      // leaves, 2 and ForceEnable, are put back here.
      Texture::SetMasterTextureLimit(0, false);
      Texture::SetAnisotropicFiltering(Texture::kAnisoEnable);
      LoadedScriptsTest::TearDown();
    }

    std::string Call(const char* method) { return CallStaticString(m_Fixtures, method, nullptr, 0); }

    MonoClass* m_Fixtures = nullptr;
  };

  // Replacement answers for the device's colour space query; both ignore which space is asked
  // about.
  bool LinearSupported(int32_t) { return true; }
  bool NothingSupported(int32_t) { return false; }
}

// Creates neither managers nor a device, so every queued frames reading is -1, where the test with
// a device sees 10 and 3.
TEST_F(SettingsBindings, WithoutManagersGettersAnswerNeutralValuesAndSettersDoNothing)
{
  EXPECT_EQ("", Call("Names"));
  EXPECT_EQ("0,Fastest,0,0,0,0", Call("SelectLevels"));
  EXPECT_EQ("-1,-1,-1,-1", Call("QueuedFrames"));
  EXPECT_EQ("Gamma,Gamma", Call("ColorSpaces"));
}

TEST_F(SettingsBindings, LevelSelectionIsClampedIntoTheListAndRemembered)
{
  // The preferences live under the player's company and product.
  ScopedManager<PlayerSettings> player(kPlayerSettingsSlot);
  player->companyName = "Maker";
  player->productName = "Game";
  ScopedManager<QualitySettings> quality(kQualitySettingsSlot);
  EXPECT_EQ("Fastest,Fast,Simple,Good,Beautiful,Fantastic", Call("Names"));
  // 100 selects the last level, stepping past either end re-applies it.
  EXPECT_EQ("5,Fantastic,0,0,0,1", Call("SelectLevels"));
  // The script's last selection is level 1, and the stored preference must agree. The default of
  // -1 would show that the key was never written.
  EXPECT_EQ(1, quality->GetCurrentIndex());
  EXPECT_EQ(1, PlayerPrefs::GetInt(kGraphicsQualityPrefKey, -1));
}

TEST_F(SettingsBindings, LevelPropertiesAreClampedOnTheCurrentLevel)
{
  ScopedManager<QualitySettings> quality(kQualitySettingsSlot);
  quality->SetCurrentIndex(kQualityFast, false);
  // The last value of each series is what must remain: cascades read 2, 1, 4, 2, and the engine's
  // own level is then checked for 2.
  EXPECT_EQ("cascades=2;1;4;2;projection=1;0;distance=0;lights=7;soft=True;weights=TwoBones;aa=2;vsync=2",
            Call("Clamps"));
  const QualitySetting& level = quality->GetLevels()[kQualityFast];
  EXPECT_EQ(2, level.shadowCascades);
  EXPECT_EQ(7, level.pixelLightCount);
  EXPECT_EQ(2, level.vSyncCount);
  // Only the current level changed.
  EXPECT_EQ(QualitySettings::GetDefaultLevel(kQualityGood).shadowCascades,
            quality->GetLevels()[kQualityGood].shadowCascades);
}

TEST_F(SettingsBindings, CheapChangesReachTheLODGroupsAtOnce)
{
  ScopedManager<QualitySettings> quality(kQualitySettingsSlot);
  EXPECT_EQ("0.25,2", Call("SetLOD"));
  // 0.25 has an exact float form, so plain equality is enough.
  EXPECT_EQ(0.25f, GetLODGroupManager().GetLODBias());
  EXPECT_EQ(2, GetLODGroupManager().GetMaximumLOD());
}

TEST_F(SettingsBindings, TextureGlobalsAreSharedByQualitySettingsAndTexture)
{
  EXPECT_EQ("2,ForceEnable", Call("TextureGlobals"));
  // Read from Texture directly, with no QualitySettings manager present, to show where the values
  // are kept.
  EXPECT_EQ(2, Texture::GetMasterTextureLimit());
  EXPECT_EQ(Texture::kAnisoForceEnable, Texture::GetAnisotropicFiltering());
}

TEST_F(SettingsBindings, QueuedFramesAreClampedOnTheDevice)
{
  std::unique_ptr<GfxDevice> device(CreateNullGfxDevice());
  SetGfxDevice(device.get());
  EXPECT_EQ("-1,10,-1,3", Call("QueuedFrames"));
  EXPECT_EQ(3, device->GetMaxBufferedFrames());
  // The device is unregistered before the unique_ptr destroys it at the end of the scope. The
  // checks above are EXPECTs, so this line is reached even when one fails.
  SetGfxDevice(nullptr);
}

TEST_F(SettingsBindings, TheActiveColorSpaceFallsBackToGammaWhenTheDeviceLacksTheDesiredOne)
{
  ScopedManager<PlayerSettings> player(kPlayerSettingsSlot);
  // The first word reported is the desired space and the second the active one: with no space
  // supported, Linear stays desired while Gamma becomes active.
  player->m_ActiveColorSpace = kLinearColorSpace;
  SetColorSpaceSupportQuery(&LinearSupported);
  EXPECT_EQ("Linear,Linear", Call("ColorSpaces"));
  SetColorSpaceSupportQuery(&NothingSupported);
  EXPECT_EQ("Linear,Gamma", Call("ColorSpaces"));
  // The query is set for the whole process, so it is cleared for the tests that follow.
  SetColorSpaceSupportQuery(nullptr);
}
