/*
 * Holds the player settings' behaviour beyond their stored fields: it limits enum values to their
 * ranges, settles the usable colour space, judges aspect ratios and finds the manager. The colour
 * space answer depends on a query installed from outside, so it can change once the graphics
 * device exists.
 */
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <cmath>
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Serialize/TransferNameConversions.h"

namespace
{
ColorSpaceSupportQuery gColorSpaceSupportQuery = nullptr;
}

PlayerSettings::PlayerSettings(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode)
{
}

void PlayerSettings::InitializeClass()
{
  // Data stored under the first name is read into the field that now has the second.
  RegisterOldFieldName("PlayerSettings", "defaultWebScreenWidth", "defaultScreenWidthWeb");
  RegisterOldFieldName("PlayerSettings", "defaultWebScreenHeight", "defaultScreenHeightWeb");
}

void PlayerSettings::CheckConsistency()
{
  // A stored 7 becomes 2 and a stored -1 becomes 0.
  m_RenderingPath = Clamp<int32_t>(m_RenderingPath, kRenderPathVertexLit, kRenderPathPrePass);
  m_ActiveColorSpace = Clamp<int32_t>(m_ActiveColorSpace, kGammaColorSpace, kLinearColorSpace);
}

int32_t PlayerSettings::GetValidColorSpace() const
{
  if (m_ActiveColorSpace == kGammaColorSpace)
    return kGammaColorSpace;
  // The stored choice is left alone, so linear takes effect as soon as a query supports it.
  bool supported = gColorSpaceSupportQuery != nullptr && gColorSpaceSupportQuery(m_ActiveColorSpace);
  return supported ? m_ActiveColorSpace : kGammaColorSpace;
}

bool PlayerSettings::IsAspectRatioSupported(int32_t width, int32_t height) const
{
  const struct
  {
    float ratio;
    bool enabled;
  } known[] = {
    {1.3333334f, m_SupportedAspectRatios.m_4_3},
    {1.25f, m_SupportedAspectRatios.m_5_4},
    {1.6f, m_SupportedAspectRatios.m_16_10},
    {1.7777778f, m_SupportedAspectRatios.m_16_9},
  };
  if (width == 0 || height == 0)
    return m_SupportedAspectRatios.m_Others;
  const float ratio = static_cast<float>(width) / static_cast<float>(height);
  bool matchedDisabled = false;
  for (const auto& k : known)
  {
    // The tolerance lets 1366x768 (1.779) pass as 16:9. The ranges of 5:4 and 4:3 overlap, so 1.29
    // matches both, and a disabled match must not end the search.
    if (std::fabs(ratio - k.ratio) < 0.05f)
    {
      if (k.enabled)
        return true;
      matchedDisabled = true;
    }
  }
  return matchedDisabled ? false : m_SupportedAspectRatios.m_Others;
}

PlayerSettings* GetPlayerSettingsPtr()
{
  Object* manager = GetManagerPtrFromSlot(kPlayerSettingsSlot);
  return manager != nullptr && manager->IsDerivedFrom(PlayerSettings::kClassID) ? static_cast<PlayerSettings*>(manager) : nullptr;
}

PlayerSettings& GetPlayerSettings()
{
  // There is no null check: call it only once the settings are loaded.
  return *GetPlayerSettingsPtr();
}

void SetColorSpaceSupportQuery(ColorSpaceSupportQuery query)
{
  gColorSpaceSupportQuery = query;
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(PlayerSettings)
