#include "Runtime/Export/SettingsBindings.h"
#include <algorithm>
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Scripting/ScriptingArrays.h"

namespace
{
  constexpr int32_t kMinQueuedFrames = -1;
  constexpr int32_t kMaxQueuedFrames = 10;

  template<class T>
  T CurrentField(T QualitySetting::*field)
  {
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr ? quality->GetCurrent().*field : T{};
  }

  template<class T>
  void SetCurrentField(void (QualitySettings::*setter)(T), T value)
  {
    if (QualitySettings* quality = GetQualitySettingsPtr())
      (quality->*setter)(value);
  }

  // The index is relative to the current level when `relative`; the quality
  // settings clamp it into the list, so stepping past either end re-applies
  // the end level.
  void SelectLevel(int32_t index, bool relative, bool applyExpensiveChanges)
  {
    if (QualitySettings* quality = GetQualitySettingsPtr())
      quality->SetCurrentIndex(relative ? quality->GetCurrentIndex() + index : index, applyExpensiveChanges);
  }
}

int32_t QualitySettings_GetQualityLevel()
{
  const QualitySettings* quality = GetQualitySettingsPtr();
  return quality != nullptr ? quality->GetCurrentIndex() : 0;
}

void QualitySettings_SetQualityLevel(int32_t index, uint8_t applyExpensiveChanges)
{
  SelectLevel(index, false, applyExpensiveChanges != 0);
}

void QualitySettings_set_currentLevel(int32_t index)
{
  SelectLevel(index, false, true);
}

void QualitySettings_IncreaseLevel(uint8_t applyExpensiveChanges)
{
  SelectLevel(1, true, applyExpensiveChanges != 0);
}

void QualitySettings_DecreaseLevel(uint8_t applyExpensiveChanges)
{
  SelectLevel(-1, true, applyExpensiveChanges != 0);
}

MonoArray* QualitySettings_get_names()
{
  const QualitySettings* quality = GetQualitySettingsPtr();
  return StringVectorToScriptArray(quality != nullptr ? quality->GetNames() : std::vector<LabeledString>{});
}

int32_t QualitySettings_get_pixelLightCount()
{
  return CurrentField(&QualitySetting::pixelLightCount);
}

void QualitySettings_set_pixelLightCount(int32_t value)
{
  SetCurrentField(&QualitySettings::SetPixelLightCount, value);
}

int32_t QualitySettings_get_shadowProjection()
{
  return CurrentField(&QualitySetting::shadowProjection);
}

void QualitySettings_set_shadowProjection(int32_t value)
{
  SetCurrentField(&QualitySettings::SetShadowProjection, value);
}

int32_t QualitySettings_get_shadowCascades()
{
  return CurrentField(&QualitySetting::shadowCascades);
}

void QualitySettings_set_shadowCascades(int32_t value)
{
  SetCurrentField(&QualitySettings::SetShadowCascades, value);
}

float QualitySettings_get_shadowDistance()
{
  return CurrentField(&QualitySetting::shadowDistance);
}

void QualitySettings_set_shadowDistance(float value)
{
  SetCurrentField(&QualitySettings::SetShadowDistance, value);
}

uint8_t QualitySettings_get_softVegetation()
{
  return CurrentField(&QualitySetting::softVegetation) ? 1 : 0;
}

void QualitySettings_set_softVegetation(uint8_t value)
{
  SetCurrentField(&QualitySettings::SetSoftVegetation, value != 0);
}

int32_t QualitySettings_get_vSyncCount()
{
  return CurrentField(&QualitySetting::vSyncCount);
}

void QualitySettings_set_vSyncCount(int32_t value)
{
  SetCurrentField(&QualitySettings::SetVSyncCount, value);
}

int32_t QualitySettings_get_antiAliasing()
{
  return CurrentField(&QualitySetting::antiAliasing);
}

void QualitySettings_set_antiAliasing(int32_t value)
{
  SetCurrentField(&QualitySettings::SetAntiAliasing, value);
}

float QualitySettings_get_lodBias()
{
  return CurrentField(&QualitySetting::lodBias);
}

void QualitySettings_set_lodBias(float value)
{
  SetCurrentField(&QualitySettings::SetLODBias, value);
}

int32_t QualitySettings_get_maximumLODLevel()
{
  return CurrentField(&QualitySetting::maximumLODLevel);
}

void QualitySettings_set_maximumLODLevel(int32_t value)
{
  SetCurrentField(&QualitySettings::SetMaximumLODLevel, value);
}

int32_t QualitySettings_get_blendWeights()
{
  return CurrentField(&QualitySetting::blendWeights);
}

void QualitySettings_set_blendWeights(int32_t value)
{
  SetCurrentField(&QualitySettings::SetBlendWeights, value);
}

int32_t QualitySettings_get_masterTextureLimit()
{
  return Texture::GetMasterTextureLimit();
}

void QualitySettings_set_masterTextureLimit(int32_t value)
{
  Texture::SetMasterTextureLimit(value, true);
}

int32_t QualitySettings_get_anisotropicFiltering()
{
  return Texture::GetAnisotropicFiltering();
}

void QualitySettings_set_anisotropicFiltering(int32_t value)
{
  Texture::SetAnisotropicFiltering(value);
}

int32_t QualitySettings_get_maxQueuedFrames()
{
  return IsGfxDevice() ? GetGfxDevice().GetMaxBufferedFrames() : kMinQueuedFrames;
}

void QualitySettings_set_maxQueuedFrames(int32_t value)
{
  if (IsGfxDevice())
    GetGfxDevice().SetMaxBufferedFrames(std::clamp(value, kMinQueuedFrames, kMaxQueuedFrames));
}

int32_t QualitySettings_get_desiredColorSpace()
{
  const PlayerSettings* player = GetPlayerSettingsPtr();
  return player != nullptr ? player->m_ActiveColorSpace : kGammaColorSpace;
}

int32_t QualitySettings_get_activeColorSpace()
{
  const PlayerSettings* player = GetPlayerSettingsPtr();
  return player != nullptr ? player->GetValidColorSpace() : kGammaColorSpace;
}
