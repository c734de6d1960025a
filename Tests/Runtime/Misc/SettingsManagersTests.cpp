/*
 * Checks the player, build and quality settings managers, mostly with tables of inputs and
 * expected results. A test puts a freshly made manager into its slot through ScopedManager,
 * changes fields or calls setters, and reads back the state after PostLoad, CheckConsistency or
 * ApplySettings has corrected it. The quality tests share a fixture that adds a temporary
 * registry, because the chosen level lives in PlayerPrefs as well as in the manager. Checks within
 * a test run on one manager in sequence, so later expectations can depend on what earlier steps
 * left behind.
 */
#include <gtest/gtest.h>

#include "Runtime/Camera/LODGroupManager.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/ScreenManager.h"
#include "ShellTestSupport.h"

namespace
{
TEST(PlayerSettings, AspectRatios)
{
  ScopedManager<PlayerSettings> settings(kPlayerSettingsSlot);
  struct Case
  {
    int32_t width, height;
    bool ratio5_4, ratio16_9, others;
    bool supported;
  };
  // A size that matches a known ratio is judged by that ratio's flag alone: 1280 / 1024 is 1.25,
  // which is 5:4. 1000 / 300 is about 3.33 and matches neither flag set here, so m_Others decides,
  // as it does when either dimension is zero.
  const Case cases[] = {
    {1280, 720, true, true, false, true},     // 16:9 enabled, Others off
    {1280, 720, true, false, true, false},    // a known ratio that is off wins over Others
    {1280, 1024, false, true, true, false},   // 5:4 off
    {1000, 300, true, true, true, true},      // only through Others
    {1000, 300, true, true, false, false},
    {0, 768, true, true, true, true},         // no ratio at all: Others
    {1024, 0, true, true, false, false},
  };
  for (const Case& c : cases)
  {
    settings->m_SupportedAspectRatios.m_5_4 = c.ratio5_4;
    settings->m_SupportedAspectRatios.m_16_9 = c.ratio16_9;
    settings->m_SupportedAspectRatios.m_Others = c.others;
    EXPECT_EQ(c.supported, settings->IsAspectRatioSupported(c.width, c.height)) << c.width << "x" << c.height;
  }
}

TEST(PlayerSettings, DefaultsAndConsistency)
{
  ScopedManager<PlayerSettings> settings(kPlayerSettingsSlot);
  EXPECT_EQ(1024, settings->defaultScreenWidth);
  EXPECT_EQ(768, settings->defaultScreenHeight);
  EXPECT_EQ(1, settings->displayResolutionDialog);
  EXPECT_TRUE(settings->usePlayerLog);
  EXPECT_EQ(2, settings->targetDevice);
  EXPECT_STREQ("PlayerSettings", settings->GetName());
  // The slot must hand out the very object the holder made, not a copy.
  EXPECT_EQ(settings.Get(), GetPlayerSettingsPtr());

  struct Case
  {
    int32_t path, colorSpace;
    int32_t expectedPath, expectedColorSpace;
  };
  // Values out of range go to the nearest end: path 7 becomes 2 and -3 becomes 0, colour space 5
  // becomes 1 and -1 becomes 0. Values already in range stay.
  const Case cases[] = {{7, 1, 2, 1}, {-3, -1, 0, 0}, {1, 5, 1, 1}};
  for (const Case& c : cases)
  {
    settings->m_RenderingPath = c.path;
    settings->m_ActiveColorSpace = c.colorSpace;
    settings->CheckConsistency();
    EXPECT_EQ(c.expectedPath, settings->m_RenderingPath);
    EXPECT_EQ(c.expectedColorSpace, settings->m_ActiveColorSpace);
  }
  // Linear only where the device supports it.
  EXPECT_EQ(kGammaColorSpace, settings->GetValidColorSpace());
  // The last row above left m_ActiveColorSpace at 1, so linear was already asked for; only the
  // answer of this query changes the result.
  SetColorSpaceSupportQuery([](int32_t) { return true; });
  EXPECT_EQ(kLinearColorSpace, settings->GetValidColorSpace());
  // The query is set through a free function and outlives the manager, so it is taken back before
  // other tests run.
  SetColorSpaceSupportQuery(nullptr);
}

TEST(BuildSettings, LevelsFileNamesAndVersion)
{
  ScopedManager<BuildSettings> build(kBuildSettingsSlot);
  build->PostLoad(kPostLoadDefault);
  EXPECT_EQ(1, build->GetLevelCount());
  EXPECT_EQ("", build->GetLevelName(0));
  EXPECT_EQ("mainData", build->GetLevelFileName(0));

  build->levels = {"Assets/Menu.scene", "Assets/Game.scene", "Assets/Sub/End.scene"};
  build->m_Version = "3.5.6f4";
  build->runtimeClassHashes[129] = 0xDEADBEEFu;
  build->PostLoad(kPostLoadFromFile);
  // File names lag the index by one: index 0 is mainData and index n is level(n-1), so three
  // levels end at level1. An index outside the list, 3 or -1 here, gives an empty string.
  EXPECT_EQ("mainData", build->GetLevelFileName(0));
  EXPECT_EQ("level0", build->GetLevelFileName(1));
  EXPECT_EQ("level1", build->GetLevelFileName(2));
  EXPECT_EQ("", build->GetLevelFileName(3));
  EXPECT_EQ("", build->GetLevelFileName(-1));
  EXPECT_EQ("End", build->GetLevelName(2));
  // The lookup ignores case and compares the bare name without folder or extension, so "game"
  // finds Assets/Game.scene while a name with its folder finds nothing.
  EXPECT_EQ(1, build->GetLevelIndexByName("game"));
  EXPECT_EQ(-1, build->GetLevelIndexByName("Assets/Game"));
  EXPECT_EQ(0xDEADBEEFu, build->GetClassHash(129));
  // A class id with no stored hash gives 0 rather than an error.
  EXPECT_EQ(0u, build->GetClassHash(1));

  // Only the order of the numbers is checked: 3.5.6f4 must give a larger one than 2.6.1f3.
  // PostLoad runs again after the text changes and before the second number is read.
  uint32_t newer = build->GetBuildVersionNumber();
  build->m_Version = "2.6.1f3";
  build->PostLoad(kPostLoadFromFile);
  EXPECT_GT(newer, build->GetBuildVersionNumber());
}

// Members are built in the order declared and destroyed in reverse, so the temporary registry
// exists before both managers and outlives them. Keep m_Registry first, or a manager could touch
// preferences outside the temporary folder.
class QualitySettingsTest : public ::testing::Test
{
protected:
  QualitySettingsTest() : m_Player(kPlayerSettingsSlot), m_Quality(kQualitySettingsSlot)
  {
    m_Player->companyName = "Maker";
    m_Player->productName = "Game";
  }

  ScopedTestRegistry m_Registry;
  ScopedManager<PlayerSettings> m_Player;
  ScopedManager<QualitySettings> m_Quality;
};

TEST_F(QualitySettingsTest, TheStoredLevelIsClampedIntoTheList)
{
  EXPECT_EQ(kQualityGood, m_Quality->GetCurrentIndex());
  ASSERT_EQ(6u, m_Quality->GetNames().size());
  EXPECT_EQ("Fantastic", m_Quality->GetNames()[5]);

  struct Case
  {
    int32_t stored;
    int32_t level;
  };
  // PostLoad prefers the stored level to the manager's own and clamps it to the six entries: 9
  // becomes 5 and -2 becomes 0.
  const Case cases[] = {{9, 5}, {-2, 0}, {1, 1}, {5, 5}};
  for (const Case& c : cases)
  {
    PlayerPrefs::SetInt(kGraphicsQualityPrefKey, c.stored);
    m_Quality->PostLoad(kPostLoadFromFile);
    EXPECT_EQ(c.level, m_Quality->GetCurrentIndex()) << c.stored;
  }
  // Without a stored level the data's own level holds.
  PlayerPrefs::DeleteKey(kGraphicsQualityPrefKey);
  // SetCurrentIndex also writes the preference, so the key has to be deleted again before
  // PostLoad; otherwise the stored 2 would hide whether the manager's own level is kept.
  m_Quality->SetCurrentIndex(2, false);
  EXPECT_EQ(2, PlayerPrefs::GetInt(kGraphicsQualityPrefKey, -1));
  PlayerPrefs::DeleteKey(kGraphicsQualityPrefKey);
  m_Quality->PostLoad(kPostLoadFromFile);
  EXPECT_EQ(2, m_Quality->GetCurrentIndex());

  // The index is clamped before it is stored, so 42 leaves 5 in both the manager and the
  // preference.
  m_Quality->SetCurrentIndex(42, false);
  EXPECT_EQ(5, m_Quality->GetCurrentIndex());
  EXPECT_EQ(5, PlayerPrefs::GetInt(kGraphicsQualityPrefKey, -1));
  m_Quality->SetCurrentIndex(-1, false);
  EXPECT_EQ(0, m_Quality->GetCurrentIndex());
  // Choosing a level also pushes its values into other systems, so the texture limit and the LOD
  // bias are read from there.
  EXPECT_EQ(1, Texture::GetMasterTextureLimit());      // "Fastest" skips one mip level
  EXPECT_EQ(0.3f, GetLODGroupManager().GetLODBias());
}

TEST_F(QualitySettingsTest, ConsistencyRules)
{
  struct Case
  {
    const char* field;
    int32_t in;
    int32_t out;
    // The member pointer lets one loop cover all the integer fields; the field text serves only
    // the failure message.
    int32_t QualitySetting::*member;
  };
  // antiAliasing, shadowCascades and blendWeights allow only certain steps, and a value in between
  // falls to the lower one: 5 gives 4, 3 gives 2. Zero cascades or weights rise to 1, while
  // antialiasing of 1 drops to 0. The remaining fields are clamped to a range, so textureQuality 4
  // gives 3.
  const Case cases[] = {
    {"antiAliasing", 1, 0, &QualitySetting::antiAliasing},
    {"antiAliasing", 3, 2, &QualitySetting::antiAliasing},
    {"antiAliasing", 5, 4, &QualitySetting::antiAliasing},
    {"antiAliasing", 9, 8, &QualitySetting::antiAliasing},
    {"shadowCascades", 3, 2, &QualitySetting::shadowCascades},
    {"shadowCascades", 0, 1, &QualitySetting::shadowCascades},
    {"shadowCascades", 9, 4, &QualitySetting::shadowCascades},
    {"blendWeights", 3, 2, &QualitySetting::blendWeights},
    {"blendWeights", 0, 1, &QualitySetting::blendWeights},
    {"blendWeights", 6, 4, &QualitySetting::blendWeights},
    {"pixelLightCount", -4, 0, &QualitySetting::pixelLightCount},
    {"shadows", 3, 2, &QualitySetting::shadows},
    {"shadowResolution", 4, 3, &QualitySetting::shadowResolution},
    {"shadowProjection", -1, 0, &QualitySetting::shadowProjection},
    {"textureQuality", 4, 3, &QualitySetting::textureQuality},
    {"anisotropicTextures", 4, 3, &QualitySetting::anisotropicTextures},
    {"vSyncCount", 3, 2, &QualitySetting::vSyncCount},
    {"maximumLODLevel", 8, 7, &QualitySetting::maximumLODLevel},
  };
  for (const Case& c : cases)
  {
    QualitySetting level;
    level.*c.member = c.in;
    level.CheckConsistency();
    EXPECT_EQ(c.out, level.*c.member) << c.field << " " << c.in;
  }
  QualitySetting level;
  level.shadowDistance = -1.0f;
  level.lodBias = -0.5f;
  level.CheckConsistency();
  EXPECT_EQ(0.0f, level.shadowDistance);
  EXPECT_EQ(0.0f, level.lodBias);

  // The setters correct their argument themselves; no CheckConsistency call is needed before the
  // value is read.
  m_Quality->SetShadowCascades(3);
  EXPECT_EQ(2, m_Quality->GetCurrent().shadowCascades);
  m_Quality->SetShadowProjection(5);
  EXPECT_EQ(1, m_Quality->GetCurrent().shadowProjection);
  m_Quality->SetShadowDistance(-3.0f);
  EXPECT_EQ(0.0f, m_Quality->GetShadowDistance());
  m_Quality->SetBlendWeights(3);
  EXPECT_EQ(2, m_Quality->GetCurrent().blendWeights);
  m_Quality->SetMaximumLODLevel(3);
  EXPECT_EQ(3, GetLODGroupManager().GetMaximumLOD());
}

TEST_F(QualitySettingsTest, AnEmptyListBecomesTheSixDefaults)
{
  QualitySettings& quality = *m_Quality;
  // Stored data with no levels at all and a level index past any list.
  quality.SetCurrentIndex(0, false);
  // GetLevels gives a read-only list, so the cast is the way to empty it. CheckConsistency must
  // refill it before the current level is used, since even index 0 has no entry now.
  const_cast<QualitySettings::QualitySettingsList&>(quality.GetLevels()).clear();
  quality.CheckConsistency();
  ASSERT_EQ(6u, quality.GetLevels().size());
  EXPECT_EQ("Fastest", quality.GetLevels()[0].name);
  EXPECT_EQ(150.0f, quality.GetLevels()[5].shadowDistance);
}

TEST_F(QualitySettingsTest, ExpensiveChangesRebuildTheBackBufferOnlyWhenNeeded)
{
  struct Case
  {
    int32_t from, to;
    bool expensive;
    bool rebuilt;
  };
  const Case cases[] = {
    {kQualityGood, kQualityBeautiful, true, true},    // antialiasing differs
    {kQualityFastest, kQualityFast, true, false},     // same antialiasing and vSync
    {kQualityFast, kQualityGood, true, true},         // vSync differs
    {kQualityGood, kQualityBeautiful, false, false},  // not asked to
    {-1, kQualityBeautiful, true, false},             // no previous level
  };
  for (const Case& c : cases)
  {
    // ApplySettings is told only the previous level, so the new one must be made current first. It
    // returns true only when expensive changes are allowed, a previous level exists and
    // antialiasing or vSync differs between the two.
    m_Quality->SetCurrentIndex(c.to, false);
    EXPECT_EQ(c.rebuilt, m_Quality->ApplySettings(c.from, c.expensive)) << c.from << " -> " << c.to;
  }
}
}
