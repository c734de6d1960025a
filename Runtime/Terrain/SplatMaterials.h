#pragma once
// SplatMaterials: one terrain renderer's materials for its splat database.
// Near patches draw with one pass material per four layers (the first from
// the FirstPass shader, the rest from AddPass, each a render queue later);
// far patches draw with one base-map material. Materials are made lazily
// and owned (hide flags 13); shaders are found by name through the script
// mapper and stay. A shader whose "SplatCount" tag is not "4" draws the
// whole terrain in its one pass, without layer textures.
//
// Main thread only.

#include <array>
#include <cstdint>
#include "Runtime/BaseClasses/PPtr.h"

class Material;
class Shader;
class TerrainData;

class SplatMaterials
{
public:
  static constexpr int32_t kMaxPasses = 32;

  explicit SplatMaterials(PPtr<TerrainData> terrainData) : m_TerrainData(terrainData) {}
  ~SplatMaterials() { Cleanup(); }
  SplatMaterials(const SplatMaterials&) = delete;
  SplatMaterials& operator=(const SplatMaterials&) = delete;

  // The pass-material slots and, in count, how many passes draw.
  const std::array<PPtr<Material>, kMaxPasses>& GetSplatMaterials(int32_t& count);
  Material* GetBasemapMaterial();
  // Deletes every material; the shaders stay.
  void Cleanup();

private:
  void LoadShaders();
  void SetSplatTextures(Material& material, int32_t property, int32_t splatIndex, const TerrainData& data) const;

  PPtr<TerrainData> m_TerrainData;
  PPtr<Shader> m_BasemapShader;
  PPtr<Shader> m_FirstPassShader;
  PPtr<Shader> m_AddPassShader;
  std::array<PPtr<Material>, kMaxPasses> m_Materials{};
  PPtr<Material> m_BasemapMaterial;
};
