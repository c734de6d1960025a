#pragma once
// DetailDatabase: a terrain's grass and detail meshes. Only the stored
// records live here so far; placement, the patch meshes and the renderer are
// not built yet. Its stored block also carries the tree database's two lists.
//
// A DetailPrototype stored at version 1 had no usePrototypeMesh: it is 1
// when the prototype names an object that exists (in memory or in a loaded
// file), else 0. Nothing is loaded to find out, so the read is safe on the
// loading thread.

#include <cstdint>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Terrain/TreeDatabase.h"

class TerrainData;

struct DetailPatch
{
  BRIMO_DECLARE_SERIALIZE(DetailPatch)
  AABB bounds;
  std::vector<uint8_t> layerIndices;
  std::vector<uint8_t> numberOfObjects;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(bounds, "bounds");
    transfer.Transfer(layerIndices, "layerIndices");
    transfer.Align();
    transfer.Transfer(numberOfObjects, "numberOfObjects");
    transfer.Align();
  }
};

// Whether an id names an object that exists, without loading it.
bool DetailPrototypeObjectExists(int32_t instanceID);

struct DetailPrototype
{
  BRIMO_DECLARE_SERIALIZE(DetailPrototype)
  PPtr<GameObject> prototype;
  PPtr<Texture2D> prototypeTexture;
  float minWidth = 1.0f;
  float maxWidth = 2.0f;
  float minHeight = 1.0f;
  float maxHeight = 2.0f;
  float noiseSpread = 10.0f;
  float bendFactor = 1.0f;
  ColorRGBAf healthyColor{67.0f / 255.0f, 249.0f / 255.0f, 42.0f / 255.0f, 1.0f};
  ColorRGBAf dryColor{205.0f / 255.0f, 188.0f / 255.0f, 26.0f / 255.0f, 1.0f};
  float lightmapFactor = 1.0f;
  int32_t renderMode = 2;
  int32_t usePrototypeMesh = 0;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.DeclareVersion(2);
    transfer.Transfer(prototype, "prototype");
    transfer.Transfer(prototypeTexture, "prototypeTexture");
    transfer.Transfer(minWidth, "minWidth");
    transfer.Transfer(maxWidth, "maxWidth");
    transfer.Transfer(minHeight, "minHeight");
    transfer.Transfer(maxHeight, "maxHeight");
    transfer.Transfer(noiseSpread, "noiseSpread");
    transfer.Transfer(bendFactor, "bendFactor");
    transfer.Transfer(healthyColor, "healthyColor");
    transfer.Transfer(dryColor, "dryColor");
    transfer.Transfer(lightmapFactor, "lightmapFactor");
    transfer.Transfer(renderMode, "renderMode");
    transfer.Transfer(usePrototypeMesh, "usePrototypeMesh");
    if (transfer.StoredVersionIs(1))
      usePrototypeMesh = DetailPrototypeObjectExists(prototype.GetInstanceID()) ? 1 : 0;
  }
};

class DetailDatabase
{
public:
  BRIMO_DECLARE_SERIALIZE(DetailDatabase)
  DetailDatabase(TerrainData* owner, TreeDatabase* trees) : m_Owner(owner), m_TreeDatabase(trees) {}

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(m_Patches, "m_Patches");
    transfer.Transfer(m_DetailPrototypes, "m_DetailPrototypes");
    transfer.Transfer(m_PatchCount, "m_PatchCount");
    transfer.Transfer(m_PatchSamples, "m_PatchSamples");
    transfer.Transfer(m_RandomRotations, "m_RandomRotations");
    transfer.Transfer(m_WavingGrassTint, "WavingGrassTint");
    transfer.Transfer(m_WavingGrassStrength, "m_WavingGrassStrength");
    transfer.Transfer(m_WavingGrassAmount, "m_WavingGrassAmount");
    transfer.Transfer(m_WavingGrassSpeed, "m_WavingGrassSpeed");
    transfer.Transfer(m_TreeDatabase->GetInstances(), "m_TreeInstances");
    transfer.Transfer(m_TreeDatabase->GetTreePrototypes(), "m_TreePrototypes");
    transfer.Transfer(m_PreloadTextureAtlasData, "m_PreloadTextureAtlasData");
  }

  TerrainData* m_Owner;
  TreeDatabase* m_TreeDatabase;
  std::vector<DetailPatch> m_Patches;
  std::vector<DetailPrototype> m_DetailPrototypes;
  int32_t m_PatchCount = 0;
  int32_t m_PatchSamples = 0;
  std::vector<Vector3f> m_RandomRotations;
  ColorRGBAf m_WavingGrassTint{0.7f, 0.6f, 0.5f, 0.0f};
  float m_WavingGrassStrength = 0.5f;
  float m_WavingGrassAmount = 0.5f;
  float m_WavingGrassSpeed = 0.5f;
  std::vector<PPtr<Texture2D>> m_PreloadTextureAtlasData;
};
