#pragma once
// TextureSettings: the sampling settings stored with every texture (the
// "GLTextureSettings" record: filter mode, anisotropy, mip bias, wrap mode),
// and the process-wide anisotropy limits that clamp every texture's level.
//
// Stored values may be anything: CheckConsistency brings the filter and wrap
// modes into range; the anisotropy level is clamped when it is applied.

#include <cstdint>
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Serialize/SerializeTraits.h"

struct TextureSettings
{
  BRIMO_DECLARE_SERIALIZE(GLTextureSettings)

  enum FilterMode : int32_t
  {
    kFilterPoint = 0,
    kFilterBilinear = 1,
    kFilterTrilinear = 2
  };
  enum WrapMode : int32_t
  {
    kWrapRepeat = 0,
    kWrapClamp = 1
  };

  int32_t m_FilterMode = kFilterBilinear;
  int32_t m_Aniso = 1;
  float m_MipBias = 0.0f;
  int32_t m_WrapMode = kWrapRepeat;

  void Reset() { *this = TextureSettings(); }
  void CheckConsistency();
  // The level the device gets: 1 when anisotropy is off or the filter is
  // point, else m_Aniso clamped to the global limits.
  int32_t GetEffectiveAniso() const;
  // Hands the settings of one device texture to the device.
  void Apply(TextureID texture, TextureDimension dimension, bool hasMipMap, int32_t colorSpace) const;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(m_FilterMode, "m_FilterMode");
    transfer.Transfer(m_Aniso, "m_Aniso");
    transfer.Transfer(m_MipBias, "m_MipBias");
    transfer.Transfer(m_WrapMode, "m_WrapMode");
  }
};

// Both limits are stored as given; a minimum below 1 or a maximum above 16
// is logged.
void SetGlobalAnisoLimits(int32_t minAniso, int32_t maxAniso);
void GetGlobalAnisoLimits(int32_t& minAniso, int32_t& maxAniso);
