#pragma once
// SplatDatabase: a terrain's texture layers and their blend maps. Only the
// stored records live here so far; the base map and splat materials that
// draw them are not built yet.

#include <cstdint>
#include <vector>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Serialize/SerializeTraits.h"

class TerrainData;

struct SplatPrototype
{
  BRIMO_DECLARE_SERIALIZE(SplatPrototype)
  PPtr<Texture2D> texture;
  Vector2f tileSize{15.0f, 15.0f};
  Vector2f tileOffset{0.0f, 0.0f};

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(texture, "texture");
    transfer.Transfer(tileSize, "tileSize");
    transfer.Transfer(tileOffset, "tileOffset");
  }
};

class SplatDatabase
{
public:
  BRIMO_DECLARE_SERIALIZE(SplatDatabase)
  explicit SplatDatabase(TerrainData* owner) : m_Owner(owner) {}

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(m_Splats, "m_Splats");
    transfer.Transfer(m_AlphaTextures, "m_AlphaTextures");
    transfer.Transfer(m_AlphamapResolution, "m_AlphamapResolution");
    transfer.Transfer(m_BaseMapResolution, "m_BaseMapResolution");
  }

  TerrainData* m_Owner;
  std::vector<SplatPrototype> m_Splats;
  // One blend map for every four splats.
  std::vector<PPtr<Texture2D>> m_AlphaTextures;
  int32_t m_AlphamapResolution = 512;
  int32_t m_BaseMapResolution = 512;
};
