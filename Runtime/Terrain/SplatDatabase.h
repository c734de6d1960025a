#pragma once
// SplatDatabase: a terrain's texture layers (splats) and the blend maps that
// weigh them, four splats a map in red, green, blue and alpha, plus the base
// map: every layer already blended into one texture for distant patches,
// computed in 16.16 fixed point (on the loading thread for a threaded load,
// handed to the engine later by UploadBasemap).
//
// What it does with outside data: a loaded map list shorter than the splats
// need gets new maps appended; a blend map of the wrong size is read within
// its own pixels, the rest weighing 0; a splat whose texture is missing, or
// whose tile size is 0, negative or not finite, is logged with its index and
// blends as white. More than kMaxSplats layers: SetSplatPrototypes refuses the
// list with an error, keeping the old one; loaded data blends and draws its
// first kMaxSplats and logs once.

#include <cmath>
#include <cstdint>
#include <vector>
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Math/Color.h"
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

  // A tile size of 0, below 0 or not finite cannot tile: the layer blends
  // white and its material scale is (1, 1).
  bool HasUsableTileSize() const
  {
    return std::isfinite(tileSize.x) && std::isfinite(tileSize.y) && tileSize.x > 0.0f && tileSize.y > 0.0f;
  }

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
  // 32 passes of four layers.
  static constexpr int32_t kMaxSplats = 128;
  static constexpr int32_t kMinResolution = 16;
  static constexpr int32_t kMaxResolution = 2048;

  explicit SplatDatabase(TerrainData* owner) : m_Owner(owner) {}
  ~SplatDatabase();
  SplatDatabase(const SplatDatabase&) = delete;
  SplatDatabase& operator=(const SplatDatabase&) = delete;

  // Appends the maps a loaded list lacks (not after a loading-thread read)
  // and marks the base map dirty.
  void PostLoad(PostLoadMode mode);

  int32_t GetSplatCount() const { return int32_t(m_Splats.size()); }
  // The splats that blend and draw: at most kMaxSplats.
  int32_t GetDrawnSplatCount() const;
  const std::vector<SplatPrototype>& GetSplatPrototypes() const { return m_Splats; }
  // False, keeping the old list, for more than kMaxSplats.
  bool SetSplatPrototypes(const std::vector<SplatPrototype>& splats);
  Texture2D* GetAlphaTexture(int32_t index) const;
  int32_t GetAlphaTextureCount() const { return int32_t(m_AlphaTextures.size()); }
  int32_t GetAlphamapResolution() const { return m_AlphamapResolution; }
  int32_t GetBaseMapResolution() const { return m_BaseMapResolution; }
  void SetAlphamapResolution(int32_t resolution);
  void SetBaseMapResolution(int32_t resolution);
  // out[((j * width) + i) * n + s]: weight 0..1 of splat s at map pixel
  // (x + i, y + j); false, writing nothing, for a block outside the maps.
  bool GetAlphamaps(int32_t x, int32_t y, int32_t width, int32_t height, float* out) const;
  bool SetAlphamaps(int32_t x, int32_t y, int32_t width, int32_t height, const float* weights);

  bool RecalculateBasemapIfDirty();
  void SetBasemapDirty(bool dirty) { m_BasemapDirty = dirty; }
  bool IsBasemapDirty() const { return m_BasemapDirty; }
  // Blends the base map; without upload (loading thread) the texture is
  // left for UploadBasemap.
  void RecalculateBasemap(bool upload);
  void UploadBasemap();
  Texture2D* GetBasemap() const { return m_BaseMap; }
  // Weights of every drawn splat as bytes, A * A * n (A the resolution).
  void GetAlphamapBytes(uint8_t* out) const;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(m_Splats, "m_Splats");
    transfer.Transfer(m_AlphaTextures, "m_AlphaTextures");
    transfer.Transfer(m_AlphamapResolution, "m_AlphamapResolution");
    transfer.Transfer(m_BaseMapResolution, "m_BaseMapResolution");
  }

  // The stored fields, as the loader and the layout tests reach them.
  std::vector<SplatPrototype> m_Splats;
  // One blend map for every four splats.
  std::vector<PPtr<Texture2D>> m_AlphaTextures;
  // Instance ids of the alpha textures this database made itself (see the destructor).
  std::vector<int32_t> m_MadeAlphaTextures;
  int32_t m_AlphamapResolution = 512;
  int32_t m_BaseMapResolution = 512;

private:
  Texture2D* CreateAlphaTexture(const ColorRGBAf& color);
  void FillAlphaTexture(Texture2D& texture, const ColorRGBAf& color) const;
  // Map count the drawn splats need.
  int32_t GetNeededAlphaTextureCount() const { return (GetDrawnSplatCount() + 3) / 4; }

  TerrainData* m_Owner;
  // Owned; made by the first recalculation, not stored.
  Texture2D* m_BaseMap = nullptr;
  bool m_BasemapDirty = true;
  // Loaded data past kMaxSplats is logged once.
  mutable bool m_LoggedTooManySplats = false;
};
