/*
 * Builds the default quality levels, forces level values into their supported ranges, and passes
 * the current level on to textures, LOD groups and the screen. Loading and index changes share one
 * path: the index is clamped into the list, then ApplySettings pushes the level out. Setters edit
 * the current level in place, and those whose value must reach another system follow up with
 * ApplySettings or ReapplyResolution. The list must never be empty and the index must stay inside
 * it, because the current level is fetched without a bounds check; CheckConsistency restores both.
 */
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <algorithm>

#include "Runtime/Camera/LODGroupManager.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Misc/ScreenManager.h"

namespace
{
// Arguments are positional and many neighbours share the type int32_t, so swapped values still
// compile; check the order against the signature when editing the table. Shadow projection 1 and
// LOD limit 0 are the same for each default level, so they are not parameters.
QualitySetting MakeLevel(const char* name, int32_t pixelLights, int32_t shadows, int32_t resolution, int32_t cascades,
                         float distance, int32_t blendWeights, int32_t textureQuality, int32_t aniso, int32_t antiAliasing,
                         bool softParticles, bool softVegetation, int32_t vSyncCount, float lodBias)
{
  QualitySetting s;
  s.name = name;
  s.pixelLightCount = pixelLights;
  s.shadows = shadows;
  s.shadowResolution = resolution;
  s.shadowProjection = 1;
  s.shadowCascades = cascades;
  s.shadowDistance = distance;
  s.blendWeights = blendWeights;
  s.textureQuality = textureQuality;
  s.anisotropicTextures = aniso;
  s.antiAliasing = antiAliasing;
  s.softParticles = softParticles;
  s.softVegetation = softVegetation;
  s.vSyncCount = vSyncCount;
  s.lodBias = lodBias;
  s.maximumLODLevel = 0;
  return s;
}

// Built on first use rather than before entry: the names are engine strings.
const QualitySetting* DefaultLevels()
{
  static const QualitySetting levels[kDefaultQualityLevelCount] = {
    MakeLevel("Fastest", 0, 0, 0, 1, 15.0f, 1, 1, 0, 0, false, false, 0, 0.3f),
    MakeLevel("Fast", 0, 0, 0, 1, 20.0f, 2, 0, 0, 0, false, false, 0, 0.4f),
    MakeLevel("Simple", 1, 1, 0, 1, 20.0f, 2, 0, 1, 0, false, false, 0, 0.7f),
    MakeLevel("Good", 2, 2, 1, 2, 40.0f, 2, 0, 1, 0, false, true, 1, 1.0f),
    MakeLevel("Beautiful", 3, 2, 2, 2, 70.0f, 4, 0, 2, 2, true, true, 1, 1.5f),
    MakeLevel("Fantastic", 4, 2, 2, 4, 150.0f, 4, 0, 2, 2, true, true, 1, 2.0f),
  };
  return levels;
}

// Supported sample counts: up to 1 none, up to 3 two, up to 7 four, else eight.
int32_t RoundAntiAliasing(int32_t samples)
{
  if (samples <= 1)
    return 0;
  if (samples <= 3)
    return 2;
  if (samples <= 7)
    return 4;
  return 8;
}
}

// The result is 1, 2 or 4, and those values pass through unchanged, so clamping a level again is
// harmless.
int32_t ClampShadowCascades(int32_t cascades)
{
  if (cascades <= 0)
    return 1;
  if (cascades > 4)
    return 4;
  return cascades == 3 ? 2 : cascades;
}

void QualitySetting::CheckConsistency()
{
  pixelLightCount = pixelLightCount < 0 ? 0 : pixelLightCount;
  shadows = Clamp(shadows, 0, 2);
  shadowResolution = Clamp(shadowResolution, 0, 3);
  shadowProjection = Clamp(shadowProjection, 0, 1);
  shadowCascades = ClampShadowCascades(shadowCascades);
  antiAliasing = RoundAntiAliasing(antiAliasing);
  shadowDistance = shadowDistance < 0.0f ? 0.0f : shadowDistance;
  // The clamp runs first and the gap at 3 is closed after it, leaving 1, 2 or 4: 7 becomes 4, and
  // 3 becomes 2.
  blendWeights = Clamp(blendWeights, 1, 4);
  if (blendWeights == 3)
    blendWeights = 2;
  textureQuality = Clamp(textureQuality, 0, 3);
  anisotropicTextures = Clamp(anisotropicTextures, 0, 3);
  vSyncCount = Clamp(vSyncCount, 0, 2);
  // Written as a greater-than test so that a NaN, which fails the comparison, also becomes 0.
  lodBias = lodBias > 0.0f ? lodBias : 0.0f;
  maximumLODLevel = Clamp(maximumLODLevel, 0, 7);
}

QualitySettings::QualitySettings(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode)
{
  Reset();
}

const QualitySetting& QualitySettings::GetDefaultLevel(int32_t index)
{
  // An index outside the table gives the nearest end: -1 returns "Fastest" and 99 returns
  // "Fantastic".
  return DefaultLevels()[Clamp(index, 0, kDefaultQualityLevelCount - 1)];
}

void QualitySettings::Reset()
{
  GlobalGameManager::Reset();
  // The levels are copied, so later edits through the setters leave the shared default table
  // untouched.
  m_QualitySettings.assign(DefaultLevels(), DefaultLevels() + kDefaultQualityLevelCount);
  m_CurrentQuality = kQualityGood;
}

void QualitySettings::CheckConsistency()
{
  GlobalGameManager::CheckConsistency();
  // Refilling an empty list comes before the index clamp, whose upper bound would otherwise be -1.
  if (m_QualitySettings.empty())
    m_QualitySettings.assign(DefaultLevels(), DefaultLevels() + kDefaultQualityLevelCount);
  for (QualitySetting& level : m_QualitySettings)
    level.CheckConsistency();
  m_CurrentQuality = Clamp(m_CurrentQuality, 0, static_cast<int32_t>(m_QualitySettings.size()) - 1);
}

void QualitySettings::PostLoad(PostLoadMode mode)
{
  GlobalGameManager::PostLoad(mode);
  // Stored data may hold anything; the level list and index must be usable
  // before the stored preference picks one.
  CheckConsistency();
  // The loaded index is the fallback passed for the preference. The result is clamped again
  // because the preference may name a level beyond the end of this list.
  int32_t stored = PlayerPrefs::GetInt(kGraphicsQualityPrefKey, m_CurrentQuality);
  m_CurrentQuality = Clamp(stored, 0, static_cast<int32_t>(m_QualitySettings.size()) - 1);
  // With -1 there is no previous level to compare with, so loading does not rebuild the back
  // buffer.
  ApplySettings(-1, false);
}

void QualitySettings::SetCurrentIndex(int32_t index, bool applyExpensiveChanges)
{
  // Saved before the overwrite, since ApplySettings compares the old level with the new one. The
  // clamped index is what gets stored: with six levels, a request for 9 stores 5.
  int32_t previous = m_CurrentQuality;
  m_CurrentQuality = Clamp(index, 0, static_cast<int32_t>(m_QualitySettings.size()) - 1);
  PlayerPrefs::SetInt(kGraphicsQualityPrefKey, m_CurrentQuality);
  ApplySettings(previous, applyExpensiveChanges);
}

bool QualitySettings::ApplySettings(int32_t previousIndex, bool applyExpensiveChanges)
{
  const QualitySetting& current = GetCurrent();
  Texture::SetAnisotropicFiltering(current.anisotropicTextures);
  Texture::SetMasterTextureLimit(current.textureQuality, true);
  GetLODGroupManager().SetLODBias(current.lodBias);
  // The stripped level is a floor for the limit: with 2 stripped, a level asking for 0 still gets
  // 2.
  GetLODGroupManager().SetMaximumLOD(std::max(m_StrippedMaximumLODLevel, current.maximumLODLevel));

  // The cheap settings above are already applied here. The range test also guards the list access
  // below.
  if (!applyExpensiveChanges || previousIndex < 0 || static_cast<size_t>(previousIndex) >= m_QualitySettings.size())
    return false;
  const QualitySetting& previous = m_QualitySettings[static_cast<size_t>(previousIndex)];
  if (previous.antiAliasing == current.antiAliasing && previous.vSyncCount == current.vSyncCount)
    return false;
  ReapplyResolution(GetScreenManagerPtr());
  return true;
}

void QualitySettings::ReapplyResolution(ScreenManager* screen)
{
  if (screen != nullptr)
    screen->SetResolutionImmediate(screen->GetWidth(), screen->GetHeight(), screen->IsFullscreen(),
                                   screen->GetCurrentResolution().refreshRate);
}

// Names come in list order, so a name's position is the index SetCurrentIndex takes.
std::vector<LabeledString> QualitySettings::GetNames() const
{
  std::vector<LabeledString> names;
  for (const QualitySetting& level : m_QualitySettings)
    names.push_back(level.name);
  return names;
}

// Writing the field is enough, as ApplySettings does not hand this value on; the same holds for
// the shadow and vegetation setters below.
void QualitySettings::SetPixelLightCount(int32_t count)
{
  Current().pixelLightCount = count;
}

void QualitySettings::SetShadowProjection(int32_t projection)
{
  Current().shadowProjection = Clamp(projection, 0, 1);
}

void QualitySettings::SetShadowCascades(int32_t cascades)
{
  Current().shadowCascades = ClampShadowCascades(cascades);
}

void QualitySettings::SetShadowDistance(float distance)
{
  Current().shadowDistance = distance < 0.0f ? 0.0f : distance;
}

void QualitySettings::SetSoftVegetation(bool soft)
{
  Current().softVegetation = soft;
}

void QualitySettings::SetVSyncCount(int32_t count)
{
  if (Current().vSyncCount == count)
    return;
  // The raw value is stored first and CheckConsistency then brings it into range, so the screen is
  // switched with a valid count: 5 becomes 2.
  Current().vSyncCount = count;
  CheckConsistency();
  ReapplyResolution(GetScreenManagerPtr());
}

void QualitySettings::SetAntiAliasing(int32_t samples)
{
  // An unchanged sample count returns early, which avoids a needless resolution switch.
  if (Current().antiAliasing == samples)
    return;
  Current().antiAliasing = samples;
  CheckConsistency();
  ReapplyResolution(GetScreenManagerPtr());
}

void QualitySettings::SetLODBias(float bias)
{
  if (Current().lodBias == bias)
    return;
  Current().lodBias = bias;
  CheckConsistency();
  // The level was edited in place, so no old copy exists to compare; -1 limits this to the texture
  // and LOD settings.
  ApplySettings(-1, false);
}

void QualitySettings::SetMaximumLODLevel(int32_t level)
{
  if (Current().maximumLODLevel == level)
    return;
  Current().maximumLODLevel = level;
  CheckConsistency();
  ApplySettings(-1, false);
}

void QualitySettings::SetBlendWeights(int32_t weights)
{
  if (Current().blendWeights == weights)
    return;
  Current().blendWeights = weights;
  CheckConsistency();
  ApplySettings(-1, false);
}

QualitySettings* GetQualitySettingsPtr()
{
  Object* manager = GetManagerPtrFromSlot(kQualitySettingsSlot);
  // The class is checked before the cast, so a different object in the slot gives null.
  return manager != nullptr && manager->IsDerivedFrom(QualitySettings::kClassID) ? static_cast<QualitySettings*>(manager) : nullptr;
}

// Call this only once the manager is loaded, as the pointer is dereferenced without a null check;
// otherwise use GetQualitySettingsPtr.
QualitySettings& GetQualitySettings()
{
  return *GetQualitySettingsPtr();
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(QualitySettings)
