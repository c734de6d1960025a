// The sampling-settings record and the process-wide texture settings. This
// file is part of the shell's library, since the quality levels set these
// values: it reaches live textures only through the passes the textures
// library installs. TextureSettings::Apply, which talks to the device, is in
// Texture.cpp.
#include "Runtime/Graphics/TextureSettings.h"

#include <algorithm>
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
int32_t gUserMinAniso = 1;
int32_t gUserMaxAniso = 16;
int32_t gAnisoMode = Texture::kAnisoEnable;
int32_t gMasterTextureLimit = 0;

TexturePasses gTexturePasses = {nullptr, nullptr};
}

void TextureSettings::CheckConsistency()
{
  m_FilterMode = std::clamp<int32_t>(m_FilterMode, kFilterPoint, kFilterTrilinear);
  m_WrapMode = std::clamp<int32_t>(m_WrapMode, kWrapRepeat, kWrapClamp);
}

int32_t TextureSettings::GetEffectiveAniso() const
{
  if (m_Aniso == 0 || m_FilterMode == kFilterPoint)
    return 1;
  // Not std::clamp: the limits may be set crossed, and the minimum wins then.
  return std::max(gUserMinAniso, std::min(m_Aniso, gUserMaxAniso));
}

void SetGlobalAnisoLimits(int32_t minAniso, int32_t maxAniso)
{
  gUserMinAniso = minAniso;
  gUserMaxAniso = maxAniso;
  if (minAniso < 1)
    ErrorString("gUserMinAniso < 1");
  if (maxAniso > 16)
    ErrorString("gUserMaxAniso > 16");
}

void GetGlobalAnisoLimits(int32_t& minAniso, int32_t& maxAniso)
{
  minAniso = gUserMinAniso;
  maxAniso = gUserMaxAniso;
}

void Texture::SetAnisotropicFiltering(int32_t mode)
{
  if (mode == gAnisoMode)
    return;
  gAnisoMode = mode;
  if (mode == kAnisoDisable)
    SetGlobalAnisoLimits(1, 1);
  else if (mode == kAnisoForceEnable)
    SetGlobalAnisoLimits(9, 16);
  else
    SetGlobalAnisoLimits(1, 16);
  if (gTexturePasses.applySettingsToAll != nullptr)
    gTexturePasses.applySettingsToAll();
}

int32_t Texture::GetAnisotropicFiltering()
{
  return gAnisoMode;
}

void Texture::SetMasterTextureLimit(int32_t limit, bool reloadTextures)
{
  if (limit == gMasterTextureLimit)
    return;
  gMasterTextureLimit = limit;
  if (reloadTextures)
    ReloadAll();
}

int32_t Texture::GetMasterTextureLimit()
{
  return gMasterTextureLimit;
}

void Texture::ReloadAll()
{
  if (gTexturePasses.reloadAll != nullptr)
    gTexturePasses.reloadAll();
}

void SetTexturePasses(const TexturePasses& passes)
{
  gTexturePasses = passes;
}
