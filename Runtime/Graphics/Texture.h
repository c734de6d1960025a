#pragma once
// The process-wide texture settings that the quality levels steer: how many
// top mip levels every texture skips and the anisotropic filtering mode.
// Textures themselves are not part of the player yet; when they are, a change
// re-applies the setting to every live texture.

#include <cstdint>

class Texture
{
public:
  enum AnisotropicFiltering : int32_t
  {
    kAnisoDisable = 0,
    kAnisoEnable = 1,     // per texture
    kAnisoForceEnable = 2
  };

  // With no live textures there is nothing to reload.
  static void SetMasterTextureLimit(int32_t limit, bool /*reloadTextures*/) { s_MasterTextureLimit = limit; }
  static int32_t GetMasterTextureLimit() { return s_MasterTextureLimit; }
  static void SetAnisotropicFiltering(int32_t mode) { s_AnisoMode = mode; }
  static int32_t GetAnisoFilteringMode() { return s_AnisoMode; }

private:
  static inline int32_t s_MasterTextureLimit = 0;
  static inline int32_t s_AnisoMode = kAnisoEnable;
};
