#pragma once
// Texture (class 27, abstract): the base of every texture asset. It owns the
// device texture id, the stored sampling settings, the usage mode and colour
// space that uploads carry, the UV scale (the used part of the allocated
// texture) and texel size that shaders read, and the texture environments
// that use the texture, which hear of every change of its mip bias or UV
// scale.
//
// Beside it, the process-wide settings that the quality levels steer (the
// anisotropic filtering mode and the master texture limit, the number of top
// mip levels every 2D upload skips), each applied to every live texture when
// it changes, and the default texture of each dimension that an environment
// without a texture binds.
//
// The process-wide part is in TextureSettings.cpp, which the shell's quality
// settings link; it reaches the live textures through the passes that the
// textures library installs when it files its classes, so it needs nothing
// of that library.

#include <bit>
#include <cstdint>
#include "External/glazekit/Library/TexEnv.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Utilities/IntrusiveList.h"

class ImageReference;

class Texture : public NamedObject
{
  BRIMO_OBJECT_CLASS(Texture, NamedObject, 27)
public:
  enum AnisotropicFiltering : int32_t
  {
    kAnisoDisable = 0,
    kAnisoEnable = 1,     // per texture
    kAnisoForceEnable = 2
  };

  typedef IntrusiveList<GlazeKit::TexEnv> TexEnvUsers;

  Texture(MemLabelId label, ObjectCreationMode mode);
  // Subclasses delete their device textures before this runs.
  ~Texture() override;

  void Reset() override;
  void CheckConsistency() override;

  // Virtual operations, in slot order.
  virtual TextureDimension GetDimension() const = 0;
  // One image, scaled to the destination's size, as the destination's format.
  virtual bool ExtractImage(ImageReference& destination, int32_t imageIndex) const = 0;
  virtual TextureID GetTextureID() const { return m_TexID; }
  // Size of the pixel data.
  virtual int32_t GetDataWidth() const = 0;
  virtual int32_t GetDataHeight() const = 0;
  // Size of the device texture.
  virtual int32_t GetGLWidth() const { return GetDataWidth(); }
  virtual int32_t GetGLHeight() const { return GetDataHeight(); }
  virtual bool HasMipMap() const = 0;
  virtual void ApplySettings();
  // Puts the texture back on the device after a device reset or a global change.
  virtual void ReloadToGfxDevice() = 0;

  const TextureSettings& GetSettings() const { return m_TextureSettings; }
  TextureSettings& GetSettings() { return m_TextureSettings; }

  // Each stores the value and applies the settings only when it changed.
  void SetFilterMode(int32_t mode);
  void SetAnisoLevel(int32_t level);
  void SetMipMapBias(float bias);
  void SetWrapMode(int32_t mode);
  void SetUsageMode(int32_t mode);
  void SetDataIsSRGB(bool srgb);
  // Stores the colour space without applying (render textures apply their own).
  void SetStoredColorSpaceNoApply(int32_t colorSpace) { m_ColorSpace = colorSpace; }

  int32_t GetUsageMode() const { return m_LightmapFormat; }
  int32_t GetStoredColorSpace() const { return m_ColorSpace; }
  float GetMipBias() const { return m_TextureSettings.m_MipBias; }
  float GetTexelSizeX() const { return m_TexelSizeX; }
  float GetTexelSizeY() const { return m_TexelSizeY; }
  float GetUVScaleX() const { return m_UVScaleX; }
  float GetUVScaleY() const { return m_UVScaleY; }
  void SetUVScale(float x, float y);

  TexEnvUsers& GetTexEnvUsers() { return m_TexEnvUsers; }
  void NotifyMipBiasChanged();
  void NotifyUVScaleChanged();

  // The default texture of each dimension 0..5.
  static TextureID GetDefaultTextureID(int32_t dimension)
  {
    return IsValidTextureDimension(dimension) ? s_DefaultTextureIDs[dimension] : TextureID();
  }
  static void SetDefaultTextureID(int32_t dimension, TextureID id)
  {
    if (IsValidTextureDimension(dimension))
      s_DefaultTextureIDs[dimension] = id;
  }

  // --- Process-wide settings (TextureSettings.cpp) -----------------------------
  // Mode 0 off (limits 1, 1), 1 per texture (1, 16), 2 forced (9, 16); any
  // other value acts as 1. A change applies the settings of every live texture.
  static void SetAnisotropicFiltering(int32_t mode);
  static int32_t GetAnisotropicFiltering();
  // A change, with reload, puts every live texture back on the device.
  static void SetMasterTextureLimit(int32_t limit, bool reloadTextures);
  static int32_t GetMasterTextureLimit();
  // Puts every live texture back on the device (device reset, resolution switch).
  static void ReloadAll();

protected:
  // The colour space uploads and settings pass: the stored one in the linear
  // colour space, else 0.
  int32_t GetActiveTextureColorSpace() const;

  TextureSettings m_TextureSettings;
  TextureID m_TexID;
  int32_t m_LightmapFormat = 0;
  int32_t m_ColorSpace = 0;
  float m_UVScaleX = 1.0f;
  float m_UVScaleY = 1.0f;
  float m_TexelSizeX = 1.0f;
  float m_TexelSizeY = 1.0f;

private:
  TexEnvUsers m_TexEnvUsers;

  static inline TextureID s_DefaultTextureIDs[kTexDimCount] = {};
};

// A positive power of two (0 and negative sizes are not).
inline bool IsPowerOfTwoSize(int32_t value)
{
  return value > 0 && (value & (value - 1)) == 0;
}

// The smallest power of two not below the size (1 for 1 and less), for sizes
// up to 2^30.
inline int32_t NextPowerOfTwo(int64_t value)
{
  return value <= 1 ? 1 : int32_t(std::bit_ceil(uint64_t(value)));
}

// The passes over every live texture, by ascending instance id: apply the
// sampling settings, and put each back on the device. Empty entries do
// nothing (no texture class is linked).
struct TexturePasses
{
  void (*applySettingsToAll)();
  void (*reloadAll)();
};
void SetTexturePasses(const TexturePasses& passes);
// The textures library's passes.
void ApplySettingsToAllTextures();
void ReloadAllTextures();
// Called at the end of ReloadAllTextures (the procedural materials' reload).
void SetProceduralReloadHook(void (*reload)());
