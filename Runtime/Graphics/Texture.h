#pragma once
// Texture: the base of every texture the device draws with. This part holds
// what the shader library reads: the device texture id, the dimension and
// device size, the texel size, the UV scale (the used part of the allocated
// texture), the mip bias, and the texture environments that use the texture,
// which hear of every change of its mip bias or UV scale.
//
// Beside it, the process-wide texture settings that the quality levels steer,
// and the default texture of each dimension that an environment without a
// texture binds (zero until the built-in textures exist).

#include <cstdint>
#include "External/glazekit/Library/TexEnv.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Texture
{
public:
  enum AnisotropicFiltering : int32_t
  {
    kAnisoDisable = 0,
    kAnisoEnable = 1,     // per texture
    kAnisoForceEnable = 2
  };

  typedef IntrusiveList<GlazeKit::TexEnv> TexEnvUsers;

  Texture() = default;
  // The list's destruction unlinks every environment, so none keeps a link into it.
  virtual ~Texture() = default;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  virtual TextureDimension GetDimension() const = 0;
  // Size of the device texture.
  virtual int32_t GetGLWidth() const = 0;
  virtual int32_t GetGLHeight() const = 0;
  // Size of the pixel data.
  virtual int32_t GetDataWidth() const = 0;
  virtual int32_t GetDataHeight() const = 0;

  TextureID GetTextureID() const { return m_TexID; }
  float GetTexelSizeX() const { return m_TexelSizeX; }
  float GetTexelSizeY() const { return m_TexelSizeY; }
  float GetUVScaleX() const { return m_UVScaleX; }
  float GetUVScaleY() const { return m_UVScaleY; }
  float GetMipBias() const { return m_MipBias; }

  void SetMipBias(float bias)
  {
    m_MipBias = bias;
    for (ListNode<GlazeKit::TexEnv>& user : m_TexEnvUsers)
      user->SetBias(bias);
  }
  void SetUVScale(float x, float y)
  {
    m_UVScaleX = x;
    m_UVScaleY = y;
    for (ListNode<GlazeKit::TexEnv>& user : m_TexEnvUsers)
      user->SetUVScale(x, y);
  }

  TexEnvUsers& GetTexEnvUsers() { return m_TexEnvUsers; }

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

  // With no live textures there is nothing to reload.
  static void SetMasterTextureLimit(int32_t limit, bool /*reloadTextures*/) { s_MasterTextureLimit = limit; }
  static int32_t GetMasterTextureLimit() { return s_MasterTextureLimit; }
  static void SetAnisotropicFiltering(int32_t mode) { s_AnisoMode = mode; }
  static int32_t GetAnisoFilteringMode() { return s_AnisoMode; }

protected:
  TextureID m_TexID;
  float m_TexelSizeX = 1.0f;
  float m_TexelSizeY = 1.0f;

private:
  float m_UVScaleX = 1.0f;
  float m_UVScaleY = 1.0f;
  float m_MipBias = 0.0f;
  TexEnvUsers m_TexEnvUsers;

  static inline TextureID s_DefaultTextureIDs[kTexDimCount] = {};
  static inline int32_t s_MasterTextureLimit = 0;
  static inline int32_t s_AnisoMode = kAnisoEnable;
};
