#pragma once
// QualitySettings: the game's quality levels, lowest first, and the current
// one. The current level drives texture resolution and filtering, the LOD
// bias and limit, shadows, pixel lights, antialiasing, vertical sync, soft
// particles and vegetation. The chosen level is kept in the preferences
// under "BrimoGraphicsQuality" and taken from there after load.

#include <cstdint>
#include <vector>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/LabeledString.h"

inline constexpr const char* kGraphicsQualityPrefKey = "BrimoGraphicsQuality";

struct QualitySetting
{
  BRIMO_DECLARE_SERIALIZE(QualitySetting)
  LabeledString name;
  int32_t pixelLightCount = 0;
  int32_t shadows = 0;
  int32_t shadowResolution = 0;
  int32_t shadowProjection = 1;
  int32_t shadowCascades = 1;
  float shadowDistance = 15.0f;
  int32_t blendWeights = 1;
  int32_t textureQuality = 0;
  int32_t anisotropicTextures = 0;
  int32_t antiAliasing = 0;
  bool softParticles = false;
  bool softVegetation = false;
  int32_t vSyncCount = 0;
  float lodBias = 1.0f;
  int32_t maximumLODLevel = 0;

  // Every range rule of a level.
  void CheckConsistency();

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer);
};

enum QualityLevel : int32_t
{
  kQualityFastest = 0,
  kQualityFast,
  kQualitySimple,
  kQualityGood,
  kQualityBeautiful,
  kQualityFantastic,
  kDefaultQualityLevelCount
};

class ScreenManager;

class QualitySettings : public GlobalGameManager
{
  BRIMO_OBJECT_CLASS(QualitySettings, GlobalGameManager, 47)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  typedef std::vector<QualitySetting> QualitySettingsList;

  QualitySettings(MemLabelId label, ObjectCreationMode mode);

  // Takes the stored level from the preferences and applies it.
  void PostLoad(PostLoadMode mode) override;
  void CheckConsistency() override;
  // The six default levels, "Good" current.
  void Reset() override;

  // Clamps the index into the list, stores it in the preferences and applies it.
  void SetCurrentIndex(int32_t index, bool applyExpensiveChanges);
  int32_t GetCurrentIndex() const { return m_CurrentQuality; }
  // Hands the current level to textures, LOD groups and, with expensive
  // changes, to the back buffer (when antialiasing or vSync differ from the
  // previous level, -1 for none). True when the back buffer was rebuilt.
  bool ApplySettings(int32_t previousIndex, bool applyExpensiveChanges);

  const QualitySetting& GetCurrent() const { return m_QualitySettings[static_cast<size_t>(m_CurrentQuality)]; }
  const QualitySettingsList& GetLevels() const { return m_QualitySettings; }
  float GetShadowDistance() const { return GetCurrent().shadowDistance; }
  std::vector<LabeledString> GetNames() const;
  int32_t GetStrippedMaximumLODLevel() const { return m_StrippedMaximumLODLevel; }

  // Setters of the current level's fields (the scripts' properties).
  void SetPixelLightCount(int32_t count);
  void SetShadowProjection(int32_t projection);
  void SetShadowCascades(int32_t cascades);
  void SetShadowDistance(float distance);
  void SetSoftVegetation(bool soft);
  void SetVSyncCount(int32_t count);
  void SetAntiAliasing(int32_t samples);
  void SetLODBias(float bias);
  void SetMaximumLODLevel(int32_t level);
  void SetBlendWeights(int32_t weights);

  // The six default levels, "Fastest" to "Fantastic".
  static const QualitySetting& GetDefaultLevel(int32_t index);
  // After a change of antialiasing or vSync: switches once more to the
  // screen's size, full-screen state and current refresh rate, which rebuilds
  // the back buffer with the current level. Nothing without a screen.
  static void ReapplyResolution(ScreenManager* screen);

private:
  QualitySetting& Current() { return m_QualitySettings[static_cast<size_t>(m_CurrentQuality)]; }

  QualitySettingsList m_QualitySettings;
  int32_t m_StrippedMaximumLODLevel = 0;
  int32_t m_CurrentQuality = kQualityGood;
};

// The manager in slot 13; null before it is loaded.
QualitySettings* GetQualitySettingsPtr();
QualitySettings& GetQualitySettings();

// shadowCascades: 0 or less becomes 1, above 4 becomes 4, 3 becomes 2.
int32_t ClampShadowCascades(int32_t cascades);

template<class TransferFunction>
void QualitySetting::Transfer(TransferFunction& transfer)
{
  transfer.DeclareVersion(2);
  transfer.Transfer(name, "name", 0x800);
  transfer.Align();
  transfer.Transfer(pixelLightCount, "pixelLightCount", 0x800);
  transfer.Transfer(shadows, "shadows", 0x800);
  transfer.Transfer(shadowResolution, "shadowResolution", 0x800);
  transfer.Transfer(shadowProjection, "shadowProjection", 0x800);
  transfer.Transfer(shadowCascades, "shadowCascades", 0x800);
  transfer.Transfer(shadowDistance, "shadowDistance", 0x800);
  transfer.Transfer(blendWeights, "blendWeights", 0x800);
  transfer.Transfer(textureQuality, "textureQuality", 0x800);
  transfer.Transfer(anisotropicTextures, "anisotropicTextures", 0x800);
  transfer.Transfer(antiAliasing, "antiAliasing", 0x800);
  transfer.Transfer(softParticles, "softParticles", 0x800);
  transfer.Transfer(softVegetation, "softVegetation", 0x801);
  transfer.Align();
  if (transfer.IsSafeRead() && transfer.StoredVersionIs(1))
  {
    // Old data had a sync-to-vertical-blank switch in place of the count.
    bool syncToVBL = false;
    transfer.Transfer(syncToVBL, "syncToVBL", 0x801);
    vSyncCount = syncToVBL ? 1 : 0;
  }
  else
  {
    transfer.Transfer(vSyncCount, "vSyncCount", 0x800);
  }
  transfer.Transfer(lodBias, "lodBias", 0x800);
  transfer.Transfer(maximumLODLevel, "maximumLODLevel", 0x800);
  transfer.Align();
}

template<class TransferFunction>
void QualitySettings::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.DeclareVersion(5);
  if (transfer.IsSafeRead() && transfer.StoredVersionAtMost(4))
  {
    int32_t defaultStandalone = kQualityGood;
    int32_t defaultWebPlayer = kQualityGood;
    int32_t defaultMobile = kQualitySimple;
    transfer.Transfer(defaultStandalone, "m_DefaultStandaloneQuality", 0x800);
    transfer.Transfer(defaultWebPlayer, "m_DefaultWebPlayerQuality", 0x800);
    transfer.Transfer(defaultMobile, "m_DefaultMobileQuality", 0x800);
    transfer.Transfer(m_CurrentQuality, "m_EditorQuality", 0x800);
    if (transfer.StoredVersionAtMost(3))
    {
      // Each level was a field of its own name; levels not stored keep their defaults.
      QualitySettingsList levels;
      for (int32_t i = 0; i < kDefaultQualityLevelCount; ++i)
      {
        levels.push_back(GetDefaultLevel(i));
        LabeledString levelName = levels.back().name;
        transfer.Transfer(levels.back(), levelName.c_str());
        levels.back().name = levelName;
        if (transfer.StoredVersionAtMost(2))
          levels.back().shadowProjection = 0;
      }
      m_QualitySettings = levels;
    }
    else
    {
      transfer.Transfer(m_QualitySettings, "m_QualitySettings", 0x800);
      if (m_QualitySettings.size() == kDefaultQualityLevelCount)
        for (int32_t i = 0; i < kDefaultQualityLevelCount; ++i)
          m_QualitySettings[static_cast<size_t>(i)].name = GetDefaultLevel(i).name;
    }
    m_CurrentQuality = defaultStandalone;
  }
  else
  {
    transfer.Transfer(m_CurrentQuality, "m_CurrentQuality", 0x800);
    transfer.Transfer(m_QualitySettings, "m_QualitySettings", 0x800);
  }
  transfer.Transfer(m_StrippedMaximumLODLevel, "m_StrippedMaximumLODLevel");
}
