/*
 * Keeps the level's lightmap references and a parallel table of device texture ids in step. Each
 * change of the list ends in RebuildTextureTable, which resolves the references once so that
 * render loops read plain ids through GetLightmapSetup. An additive load comes in through
 * AppendLightmaps, and GetLightmapSettings finds the instance in its manager slot.
 */
#include "Runtime/Camera/LightmapSettings.h"

#include <algorithm>
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
TextureID DeviceTextureID(const PPtr<Texture2D>& reference)
{
  if (reference.GetInstanceID() == 0)
    return TextureID();
  // Converting the reference may have to find the texture, which the zero-id test above spares
  // empty references.
  const Texture2D* texture = reference;
  return texture != nullptr ? texture->GetTextureID() : TextureID();
}
}

LightmapSettings::LightmapSettings(MemLabelId label, ObjectCreationMode mode)
  : LevelGameManager(label, mode), m_Lightmaps(label), m_LightmapTextures(label)
{
}

void LightmapSettings::PostLoad(PostLoadMode mode)
{
  Super::PostLoad(mode);
  RebuildTextureTable();
}

void LightmapSettings::RebuildTextureTable()
{
  m_LightmapTextures.clear_dealloc();
  m_LightmapTextures.resize_initialized(m_Lightmaps.size());
  for (size_t i = 0; i < m_Lightmaps.size(); ++i)
  {
    const LightmapData& entry = m_Lightmaps[i];
    m_LightmapTextures[i] = {DeviceTextureID(entry.m_Lightmap), DeviceTextureID(entry.m_IndirectLightmap),
                             DeviceTextureID(entry.m_ThirdLightmap)};
  }
}

LightmapSetup LightmapSettings::GetLightmapSetup() const
{
  // The pointer aims into the table itself and goes stale at the next rebuild, so it should not be
  // kept.
  return LightmapSetup{m_LightmapTextures.data(), int32_t(m_LightmapTextures.size()), m_LightmapsMode};
}

void LightmapSettings::AppendLightmaps(const LevelLightmapList& other)
{
  // Any other implementation of the interface is ignored. Appending a list to itself is refused
  // too, since the resize below could move the entries being copied.
  const LightmapSettings* settings = dynamic_cast<const LightmapSettings*>(&other);
  if (settings != nullptr && settings != this)
    AppendLightmaps(settings->m_Lightmaps.data(), settings->m_Lightmaps.size());
}

void LightmapSettings::AppendLightmaps(const LightmapData* entries, size_t count)
{
  const size_t existing = m_Lightmaps.size();
  size_t copied = count;
  if (existing + count > size_t(kMaxLightmaps))
  {
    // A list already past the limit (an earlier append) takes no more.
    copied = existing < size_t(kMaxLightmaps) ? size_t(kMaxLightmaps) - existing : 0;
    ErrorString(FormatString("Can't append %i lightmaps, since that would exceed the %i lightmaps limit. Appending only %i "
                             "lightmaps. Objects that use lightmaps past that limit won't get proper lightmaps.",
                             int32_t(count), kMaxLightmaps, int32_t(copied))
                  .c_str());
  }
  // Grows by the full count even past the limit: 250 entries plus 10 copy 4, leave 6 empty and end
  // at 260.
  m_Lightmaps.resize_initialized(existing + count);
  std::copy(entries, entries + copied, m_Lightmaps.begin() + existing);
  RebuildTextureTable();
}

void LightmapSettings::SetLightmaps(const LightmapData* entries, size_t count)
{
  m_Lightmaps.assign(entries, entries + count);
  RebuildTextureTable();
}

LightProbes* LightmapSettings::GetLightProbes() const
{
  return m_LightProbes;
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(LightmapSettings)
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(LightProbeGroup)

LightmapSettings* GetLightmapSettings()
{
  // The cast yields null for an empty slot as well as for a manager of another class.
  return dynamic_cast<LightmapSettings*>(GetManagerFromSlot(kLightmapSettingsSlot));
}
