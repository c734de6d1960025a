/*
 * Makes and refreshes the materials a terrain draws with, fed by the splat database of its
 * TerrainData. Both getters first look up shaders not yet found, then reuse the materials they
 * hold and make those lacking. The pass getter walks the layers in order: every fourth one opens a
 * pass and binds its blend map, and SetSplatTextures fills that pass's texture slots.
 */
#include "Runtime/Terrain/SplatMaterials.h"

#include <algorithm>
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainPropertyNames.h"
#include "Runtime/python/ScriptMapper.h"

namespace
{
PPtr<Shader> FindSplatShader(const char* name)
{
  ScriptMapper* mapper = GetScriptMapperPtr();
  return PPtr<Shader>(mapper != nullptr ? mapper->FindShader(name) : nullptr);
}
}  // namespace

void SplatMaterials::LoadShaders()
{
  // A failed lookup leaves a null handle, so it is tried again on the next call.
  if (m_BasemapShader.Dereference() == nullptr)
    m_BasemapShader = FindSplatShader("Diffuse");
  if (m_FirstPassShader.Dereference() == nullptr)
    m_FirstPassShader = FindSplatShader("Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass");
  if (m_AddPassShader.Dereference() == nullptr)
    m_AddPassShader = FindSplatShader("Hidden/TerrainEngine/Splatmap/Lightmap-AddPass");
}

Material* SplatMaterials::GetBasemapMaterial()
{
  LoadShaders();
  Material* material = m_BasemapMaterial.Dereference();
  // A material made before the base map existed has no main texture, so it is replaced here until
  // one can be bound.
  if (material != nullptr && material->GetTexture(SplatPropertyNames::mainTex) != nullptr)
    return material;
  DeleteObject(material);
  // Cleared before the early returns below, which would otherwise leave the handle naming a
  // deleted material.
  m_BasemapMaterial = PPtr<Material>();
  Shader* shader = m_BasemapShader.Dereference();
  if (shader == nullptr)
    return nullptr;
  material = Material::CreateMaterial(*shader, kHideAndDontSave);
  if (material == nullptr)
    return nullptr;
  if (TerrainData* data = m_TerrainData.Dereference())
    material->SetTexture(SplatPropertyNames::mainTex, data->GetSplatDatabase().GetBasemap());
  m_BasemapMaterial = material;
  return material;
}

const std::array<PPtr<Material>, SplatMaterials::kMaxPasses>& SplatMaterials::GetSplatMaterials(int32_t& count)
{
  LoadShaders();
  count = 0;
  TerrainData* data = m_TerrainData.Dereference();
  if (data == nullptr)
    return m_Materials;
  SplatDatabase& splats = data->GetSplatDatabase();
  const int32_t n = splats.GetDrawnSplatCount();
  // An empty layer list still gets one pass. At the other end, 128 layers give passes 0 to 31,
  // which just fit the slots.
  const int32_t layers = std::max(n, 1);
  Material* material = nullptr;
  for (int32_t i = 0; i < layers; ++i)
  {
    const int32_t pass = i / 4;
    if (i % 4 == 0)
    {
      material = m_Materials[size_t(pass)].Dereference();
      if (material == nullptr)
      {
        Shader* shader = (pass == 0 ? m_FirstPassShader : m_AddPassShader).Dereference();
        material = shader != nullptr ? Material::CreateMaterial(*shader, kHideAndDontSave) : nullptr;
        // Count still holds the passes finished before this one.
        if (material == nullptr)
          return m_Materials;
        // Done only when the material is made; repeated on a cached one, the offset would pile up.
        material->SetCustomRenderQueue(material->GetRenderQueue() + pass);
        m_Materials[size_t(pass)] = material;
      }
      if (material->HasProperty(SplatPropertyNames::mainTex))
        material->SetTexture(SplatPropertyNames::mainTex, splats.GetBasemap());
      count = pass + 1;
      if (material->GetTag("SplatCount", false, "") != "4")
        return m_Materials;
      material->SetTexture(SplatPropertyNames::control, pass < n ? splats.GetAlphaTexture(pass) : nullptr);
    }
    SetSplatTextures(*material, i % 4, i, *data);
  }
  return m_Materials;
}

void SplatMaterials::SetSplatTextures(Material& material, int32_t property, int32_t splatIndex, const TerrainData& data) const
{
  const FastPropertyName name = SplatPropertyNames::splat[property];
  const std::vector<SplatPrototype>& splats = data.GetSplatDatabase().GetSplatPrototypes();
  // Reached for an empty layer list, whose single pass gets its first slot cleared.
  if (splatIndex >= int32_t(splats.size()))
  {
    material.SetTexture(name, nullptr);
    return;
  }
  const SplatPrototype& splat = splats[size_t(splatIndex)];
  material.SetTexture(name, splat.texture.Dereference());
  if (!splat.HasUsableTileSize())
  {
    // Logged with its index when the base map is blended.
    material.SetTextureScale(name, Vector2f(1.0f, 1.0f));
    material.SetTextureOffset(name, Vector2f(0.0f, 0.0f));
    return;
  }
  const Vector3f size = data.GetHeightmap().GetSize();
  // Repeats across the terrain: 600 units with a tile size of 15 give 40. An offset of 7.5 units
  // then becomes 7.5 / 600 * 40 = 0.5 of a tile. The tile's y runs along the terrain's z.
  const Vector2f scale(size.x / splat.tileSize.x, size.z / splat.tileSize.y);
  material.SetTextureScale(name, scale);
  material.SetTextureOffset(name, Vector2f(splat.tileOffset.x / size.x * scale.x, splat.tileOffset.y / size.z * scale.y));
}

void SplatMaterials::Cleanup()
{
  for (PPtr<Material>& material : m_Materials)
  {
    DeleteObject(material.Dereference());
    material = PPtr<Material>();
  }
  DeleteObject(m_BasemapMaterial.Dereference());
  m_BasemapMaterial = PPtr<Material>();
}
