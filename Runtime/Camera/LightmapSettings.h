#pragma once
// LightmapSettings (class 157, level manager in slot 21): the level's baked
// lighting. It holds the lightmap texture pairs that renderers index with
// their lightmap index, the lightmaps mode, the colour space they were baked
// in and the level's light-probe asset; beside the references it keeps the
// lightmaps' device texture ids, so the render loops bind a renderer's
// lightmaps without resolving references per draw. An additive level load
// appends its lightmaps here, up to 254.
//
// Outside input: a renderer's index is compared with the table's length
// before it is read; references that name no texture give id 0. An append
// past the limit is logged and leaves empty entries (never a negative copy).
//
// LightProbeGroup (class 220): a component without data in the player.
//
// Main thread only.

#include <cstdint>
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/dynamic_array.h"

class LightProbes;
class Texture2D;

// One lightmap: the two stored references and a third that nothing stores
// or sets (always empty).
struct LightmapData
{
  BRIMO_DECLARE_SERIALIZE(LightmapData)
  PPtr<Texture2D> m_Lightmap;
  PPtr<Texture2D> m_IndirectLightmap;
  PPtr<Texture2D> m_ThirdLightmap;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer);
};

// The device texture ids of one lightmap's three references (0: none).
struct LightmapTextures
{
  TextureID lightmap;
  TextureID indirect;
  TextureID third;
};

// What the lightmap set-up of the render loops reads.
struct LightmapSetup
{
  const LightmapTextures* lightmaps = nullptr;
  int32_t count = 0;
  int32_t lightmapsMode = 0;  // 1 dual, 2 directional
};

class LightmapSettings : public LevelGameManager, public LevelLightmapList
{
  BRIMO_OBJECT_CLASS(LightmapSettings, LevelGameManager, 157)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  // Indices 254 and 255 of a renderer mean "no lightmap".
  static constexpr int32_t kMaxLightmaps = 254;

  LightmapSettings(MemLabelId label, ObjectCreationMode mode);

  // Rebuilds the texture table.
  void PostLoad(PostLoadMode mode) override;

  // --- LevelLightmapList ---
  size_t GetLightmapCount() const override { return m_Lightmaps.size(); }
  // The other settings' own entries are appended.
  void AppendLightmaps(const LevelLightmapList& other) override;

  // Grows the list by count entries, copying at most up to the limit (the
  // rest stay empty, logged), then rebuilds the table.
  void AppendLightmaps(const LightmapData* entries, size_t count);
  // Replaces the whole list, then rebuilds the table.
  void SetLightmaps(const LightmapData* entries, size_t count);
  const dynamic_array<LightmapData>& GetLightmaps() const { return m_Lightmaps; }

  // One entry of device texture ids per lightmap, from the references.
  void RebuildTextureTable();
  const dynamic_array<LightmapTextures>& GetLightmapTextures() const { return m_LightmapTextures; }
  LightmapSetup GetLightmapSetup() const;

  int32_t GetLightmapsMode() const { return m_LightmapsMode; }
  void SetLightmapsMode(int32_t mode) { m_LightmapsMode = mode; }
  int32_t GetBakedColorSpace() const { return m_BakedColorSpace; }
  void SetBakedColorSpace(int32_t space) { m_BakedColorSpace = space; }
  void SetUseDualLightmapsInForward(bool use) { m_UseDualLightmapsInForward = use; }
  // Dual lightmaps in the forward loop: mode 1 and the switch on.
  bool UseDualLightmapsInForward() const { return m_LightmapsMode == 1 && m_UseDualLightmapsInForward; }

  // The asset the reference names, loaded when needed; null when none.
  LightProbes* GetLightProbes() const;
  PPtr<LightProbes> GetLightProbesReference() const { return m_LightProbes; }
  void SetLightProbes(PPtr<LightProbes> probes) { m_LightProbes = probes; }

private:
  PPtr<LightProbes> m_LightProbes;
  dynamic_array<LightmapData> m_Lightmaps;
  int32_t m_LightmapsMode = 1;
  int32_t m_BakedColorSpace = 0;
  bool m_UseDualLightmapsInForward = false;

  dynamic_array<LightmapTextures> m_LightmapTextures;
};

// The settings in slot 21; null when no level has them.
LightmapSettings* GetLightmapSettings();

class LightProbeGroup : public Component
{
  BRIMO_OBJECT_CLASS(LightProbeGroup, Component, 220)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  LightProbeGroup(MemLabelId label, ObjectCreationMode mode) : Component(label, mode) {}
};

template<class TransferFunction>
void LightmapData::Transfer(TransferFunction& transfer)
{
  transfer.Transfer(m_Lightmap, "m_Lightmap");
  transfer.Transfer(m_IndirectLightmap, "m_IndirectLightmap");
}

template<class TransferFunction>
void LightmapSettings::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_LightProbes, "m_LightProbes");
  transfer.Transfer(m_Lightmaps, "m_Lightmaps");
  transfer.Transfer(m_LightmapsMode, "m_LightmapsMode");
  transfer.Transfer(m_BakedColorSpace, "m_BakedColorSpace");
  transfer.Transfer(m_UseDualLightmapsInForward, "m_UseDualLightmapsInForward");
  transfer.Align();
}

template<class TransferFunction>
void LightProbeGroup::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
}
