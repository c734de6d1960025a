/*
 * Checks how sampling settings get from a texture to the device, and how the global anisotropy
 * mode, its limits and the master texture limit change the outcome. Tests edit the settings
 * directly and call ApplySettings, or go through the setters, then read the recorded device calls.
 * Modes and limits are static state shared by all textures, so changing one can touch each live
 * texture.
 */
#include "Tests/Runtime/Graphics/Textures/TextureTestSupport.h"

namespace
{
class TextureSettingsTest : public TextureTest
{
protected:
  // The anisotropy level of the last settings the device got for the texture.
  int32_t LastAniso(const Texture2D& texture)
  {
    // Searches backwards, because a texture may have been given settings several times and the
    // latest call counts.
    const std::vector<std::string> calls = CallsNamed("SetTextureParams");
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
    {
      // The level starts at -1 and the id buffer has room for the 31 characters that the format
      // allows plus the terminator.
      int32_t dim = 0, filter = 0, wrap = 0, aniso = -1;
      char id[32] = {};
      if (std::sscanf(it->c_str(), "SetTextureParams %31s %d %d %d %d", id, &dim, &filter, &wrap, &aniso) == 5 &&
          id == Tex(texture.GetTextureID()))
        return aniso;
    }
    // No expected level is -1, so a texture without a recorded call fails the comparison.
    return -1;
  }
};

TEST_F(TextureSettingsTest, EffectiveAnisotropyFollowsFilterModeAndGlobalMode)
{
  struct Case
  {
    int32_t globalMode, filter, aniso, expected;
  };
  // Point filtering gives 1 in whichever mode it is tried. Per texture, the level is held to 1 to
  // 16, so 0 becomes 1 and 20 becomes 16. Forcing raises it to at least 9: 1 becomes 9, but 12
  // stays.
  const Case cases[] = {
    {Texture::kAnisoEnable, TextureSettings::kFilterPoint, 8, 1},
    {Texture::kAnisoEnable, TextureSettings::kFilterBilinear, 0, 1},
    {Texture::kAnisoEnable, TextureSettings::kFilterBilinear, 20, 16},
    {Texture::kAnisoEnable, TextureSettings::kFilterTrilinear, 4, 4},
    {Texture::kAnisoForceEnable, TextureSettings::kFilterBilinear, 1, 9},
    {Texture::kAnisoForceEnable, TextureSettings::kFilterBilinear, 12, 12},
    {Texture::kAnisoForceEnable, TextureSettings::kFilterPoint, 12, 1},
    {Texture::kAnisoDisable, TextureSettings::kFilterTrilinear, 8, 1},
    {7, TextureSettings::kFilterBilinear, 20, 16},  // an unknown mode acts as per texture
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "mode " << c.globalMode << " filter " << c.filter << " aniso " << c.aniso);
    Texture::SetAnisotropicFiltering(c.globalMode);
    Texture2D* texture = MakeFilled(4, 4, kTexFormatARGB32, false);
    // Writing to the settings directly does not reach the device, so ApplySettings has to follow.
    texture->GetSettings().m_FilterMode = c.filter;
    texture->GetSettings().m_Aniso = c.aniso;
    texture->ApplySettings();
    EXPECT_EQ(c.expected, LastAniso(*texture));
  }
}

TEST_F(TextureSettingsTest, ChangingTheGlobalModeReappliesEveryLiveTexture)
{
  Texture2D* a = MakeFilled(4, 4, kTexFormatARGB32, false);
  Texture2D* b = MakeFilled(8, 8, kTexFormatARGB32, false);
  a->GetSettings().m_Aniso = 2;
  b->GetSettings().m_Aniso = 3;
  device.TakeCalls();
  Texture::SetAnisotropicFiltering(Texture::kAnisoForceEnable);
  // Levels 2 and 3 both rise to the forced minimum of 9, with no ApplySettings call from the test.
  EXPECT_EQ(9, LastAniso(*a));
  EXPECT_EQ(9, LastAniso(*b));
  EXPECT_EQ(Texture::kAnisoForceEnable, Texture::GetAnisotropicFiltering());
  device.TakeCalls();
  Texture::SetAnisotropicFiltering(Texture::kAnisoForceEnable);  // unchanged: nothing
  EXPECT_EQ(0u, device.CountCalls("SetTextureParams"));
}

TEST_F(TextureSettingsTest, GlobalLimitsOutsideTheRangeAreLoggedAndKept)
{
  LogCapture log;
  // Both values are out of range. They are reported, yet stored and used as given.
  SetGlobalAnisoLimits(0, 20);
  const std::vector<std::string> messages = log.Take();
  EXPECT_EQ(1u, CountMessagesContaining(messages, "gUserMinAniso < 1"));
  EXPECT_EQ(1u, CountMessagesContaining(messages, "gUserMaxAniso > 16"));
  int32_t low = -1, high = -1;
  GetGlobalAnisoLimits(low, high);
  EXPECT_EQ(0, low);
  EXPECT_EQ(20, high);
  Texture2D* texture = MakeFilled(4, 4, kTexFormatARGB32, false);
  texture->GetSettings().m_Aniso = 20;
  texture->ApplySettings();
  // With the upper limit at 20 the level passes unchanged, where a limit of 16 would cut it.
  EXPECT_EQ(20, LastAniso(*texture));
}

TEST_F(TextureSettingsTest, SettersCallTheDeviceOnlyForAChange)
{
  Texture2D* texture = MakeFilled(4, 4, kTexFormatARGB32, false);
  device.TakeCalls();
  // These six calls repeat the values the texture already has, so none may reach the device.
  texture->SetFilterMode(TextureSettings::kFilterBilinear);  // the default
  texture->SetAnisoLevel(1);
  texture->SetMipMapBias(0.0f);
  texture->SetWrapMode(TextureSettings::kWrapRepeat);
  texture->SetUsageMode(0);
  texture->SetDataIsSRGB(false);
  EXPECT_EQ(0u, device.CountCalls("SetTextureParams"));

  texture->SetFilterMode(TextureSettings::kFilterTrilinear);
  texture->SetWrapMode(TextureSettings::kWrapClamp);
  EXPECT_EQ(2u, device.CountCalls("SetTextureParams"));
  // After the id come dimension 2, trilinear filter 2, clamped wrap 1 and anisotropy 1.
  EXPECT_EQ("SetTextureParams " + Tex(texture->GetTextureID()) + " 2 2 1 1 false 0", device.Calls().back());
}

TEST_F(TextureSettingsTest, ConsistencyClampsFilterAndWrapOnly)
{
  struct Case
  {
    int32_t filter, wrap, expectedFilter, expectedWrap;
  };
  // Filter is held to 0 to 2 and wrap to 0 to 1, so -3 and 5 become 0 and 1, and 7 and -1 become 2
  // and 0.
  const Case cases[] = {{-3, 5, 0, 1}, {7, -1, 2, 0}, {2, 1, 2, 1}};
  for (const Case& c : cases)
  {
    TextureSettings settings;
    settings.m_FilterMode = c.filter;
    settings.m_WrapMode = c.wrap;
    settings.m_Aniso = -4;
    settings.m_MipBias = 99.0f;
    settings.CheckConsistency();
    EXPECT_EQ(c.expectedFilter, settings.m_FilterMode);
    EXPECT_EQ(c.expectedWrap, settings.m_WrapMode);
    EXPECT_EQ(-4, settings.m_Aniso);
    EXPECT_EQ(99.0f, settings.m_MipBias);
  }
}

TEST_F(TextureSettingsTest, MasterLimitReloadsLiveTexturesOnlyWhenAsked)
{
  Texture2D* texture = MakeFilled(8, 8, kTexFormatARGB32, true);
  texture->UploadTexture(false);
  device.TakeCalls();

  // Without the reload flag the limit is stored, but textures on the device stay as they are.
  Texture::SetMasterTextureLimit(1, false);
  EXPECT_EQ(1, Texture::GetMasterTextureLimit());
  EXPECT_EQ(0u, device.CountCalls("UploadTexture2D"));

  Texture::SetMasterTextureLimit(2, true);
  // 340 bytes is the whole chain of 4 levels, 256 + 64 + 16 + 4. The skipped levels are still part
  // of the data handed over.
  const std::vector<std::string> uploads = CallsNamed("UploadTexture2D");
  ASSERT_EQ(1u, uploads.size());
  // A forced fresh upload that skips the two top levels.
  EXPECT_EQ("UploadTexture2D " + Tex(texture->GetTextureID()) + " 2 340 8 8 5 4 1 2 0 0", uploads[0]);
}
}
