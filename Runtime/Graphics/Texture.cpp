/*
 * Keeps a texture's sampling settings, usage mode, colour space and UV scale in step with the
 * device and with the environments that use it. A setter that finds a new value calls the virtual
 * ApplySettings, which sends the settings to the device and then hands the mip bias to the
 * environments; the UV scale goes to the environments alone. The passes at the end run one
 * operation over the live textures, either applying settings again or reloading, and the reload
 * ends with the installed hook.
 */
#include "Runtime/Graphics/Texture.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerSettings.h"

Texture::Texture(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode)
{
  if (IsGfxDevice())
    m_TexID = GetGfxDevice().CreateTextureID();
}

Texture::~Texture()
{
  if (m_TexID.IsValid() && IsGfxDevice())
    GetGfxDevice().FreeTextureID(m_TexID);
  // Environments that still point here lose their link, not their memory.
  m_TexEnvUsers.clear();
}

void Texture::Reset()
{
  NamedObject::Reset();
  m_LightmapFormat = 0;
  m_ColorSpace = 0;
}

void Texture::CheckConsistency()
{
  NamedObject::CheckConsistency();
  m_TextureSettings.CheckConsistency();
}

int32_t Texture::GetActiveTextureColorSpace() const
{
  return GetActiveColorSpace() == kLinearColorSpace ? m_ColorSpace : 0;
}

void Texture::ApplySettings()
{
  // A subclass with a second device texture must override this, since GetTextureID names only one.
  m_TextureSettings.Apply(GetTextureID(), GetDimension(), HasMipMap(), GetActiveTextureColorSpace());
  NotifyMipBiasChanged();
}

namespace
{
// Stores a setting; true when it changed, so the caller applies the settings.
template<class T>
bool StoreIfChanged(T& field, T value)
{
  // With a stored 0, setting 1 twice applies the settings once.
  if (field == value)
    return false;
  field = value;
  return true;
}
}

void Texture::SetFilterMode(int32_t mode)
{
  if (StoreIfChanged(m_TextureSettings.m_FilterMode, mode))
    ApplySettings();
}

void Texture::SetAnisoLevel(int32_t level)
{
  if (StoreIfChanged(m_TextureSettings.m_Aniso, level))
    ApplySettings();
}

void Texture::SetMipMapBias(float bias)
{
  if (StoreIfChanged(m_TextureSettings.m_MipBias, bias))
    ApplySettings();
}

void Texture::SetWrapMode(int32_t mode)
{
  if (StoreIfChanged(m_TextureSettings.m_WrapMode, mode))
    ApplySettings();
}

void Texture::SetUsageMode(int32_t mode)
{
  if (StoreIfChanged(m_LightmapFormat, mode))
    ApplySettings();
}

void Texture::SetDataIsSRGB(bool srgb)
{
  if (StoreIfChanged(m_ColorSpace, srgb ? 1 : 0))
    ApplySettings();
}

void Texture::SetUVScale(float x, float y)
{
  // No comparison here: the environments are told on every call, changed or not.
  m_UVScaleX = x;
  m_UVScaleY = y;
  NotifyUVScaleChanged();
}

void Texture::NotifyMipBiasChanged()
{
  for (ListNode<GlazeKit::TexEnv>& user : m_TexEnvUsers)
    user->SetBias(m_TextureSettings.m_MipBias);
}

void Texture::NotifyUVScaleChanged()
{
  for (ListNode<GlazeKit::TexEnv>& user : m_TexEnvUsers)
    user->SetUVScale(m_UVScaleX, m_UVScaleY);
}

void TextureSettings::Apply(TextureID texture, TextureDimension dimension, bool hasMipMap, int32_t colorSpace) const
{
  if (IsGfxDevice())
    GetGfxDevice().SetTextureParams(texture, dimension, m_FilterMode, m_WrapMode, GetEffectiveAniso(), hasMipMap,
                                    colorSpace);
}

namespace
{
// Live textures by id, collected first: applying or reloading one may load
// or make others. Each is resolved again, and loaded when it has gone.
template<class Operation>
void ForEachLiveTexture(Operation operation)
{
  if (GetInstanceIdMap() == nullptr)
    return;
  dynamic_array<int32_t> ids(kMemTempAlloc);
  CollectObjectIdsOfClass(Texture::kClassID, &ids, true);
  for (int32_t id : ids)
  {
    Object* object = FindObjectById(id);
    // Only a positive id is loaded again; a texture with a negative id that has gone is skipped.
    if (object == nullptr && id > 0)
      object = LoadObjectById(id);
    // The class is tested before the cast, because a lookup or load by id answers with a plain
    // Object.
    if (object != nullptr && object->IsDerivedFrom(Texture::kClassID))
      operation(*static_cast<Texture*>(object));
  }
}
}

void ApplySettingsToAllTextures()
{
  ForEachLiveTexture([](Texture& texture) { texture.ApplySettings(); });
}

namespace
{
void (*gProceduralReload)() = nullptr;
}

void SetProceduralReloadHook(void (*reload)())
{
  gProceduralReload = reload;
}

void ReloadAllTextures()
{
  // The hook comes after the whole pass, so nothing it regenerates is reloaded over by this loop.
  ForEachLiveTexture([](Texture& texture) { texture.ReloadToGfxDevice(); });
  // Procedural textures are generated again by their materials.
  if (gProceduralReload != nullptr)
    gProceduralReload();
}
