#pragma once
// DetailDatabase: a terrain's grass and detail meshes. The terrain is cut
// into m_PatchCount x m_PatchCount square patches of m_PatchSamples x
// m_PatchSamples sample cells; each patch keeps, per detail prototype used
// there (a layer), how many instances each cell wants at full density. The
// prototypes say what an instance looks like: a textured quad or a prefab's
// mesh, copied into a template and packed into one atlas texture. Patch
// meshes are built from it by BuildPatchMesh. Its stored block also carries
// the tree database's two lists.
//
// What it does with outside data: after a load CheckLoadedPatches holds the
// block to itself (m_PatchCount^2 patches, each with one block of
// m_PatchSamples^2 values per layer and no prototype twice): a block that
// fails is emptied with one error naming the asset, so every reader may
// index with the stored sizes. A layer whose prototype is not in the list
// stays stored, but no reader looks at it or marks it.
//
// A DetailPrototype stored at version 1 had no usePrototypeMesh: it is 1
// when the prototype names an object that exists (in memory or in a loaded
// file), else 0. Nothing is loaded to find out, so the read is safe on the
// loading thread.

#include <cstdint>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Terrain/TreeDatabase.h"

class Mesh;
class TerrainData;

struct DetailPatch
{
  BRIMO_DECLARE_SERIALIZE(DetailPatch)
  AABB bounds;
  // Set by SetLayers when a value changed, until the end of that call.
  bool dirty = false;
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

  // The template instance, made by RefreshPrototypes; not stored. No
  // vertices: the prototype places nothing.
  std::vector<Vector3f> vertices;
  std::vector<Vector3f> normals;
  std::vector<Vector2f> uvs;
  std::vector<ColorRGBA32> colors;
  std::vector<uint16_t> triangles;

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

enum DetailRenderMode : int32_t
{
  kDetailBillboard = 0,
  kDetailMeshLit = 1,
  kDetailMeshGrass = 2
};

class DetailDatabase
{
public:
  BRIMO_DECLARE_SERIALIZE(DetailDatabase)
  // A patch mesh never holds more vertices than this: the instances that do
  // not fit are dropped.
  static constexpr int32_t kMaxPatchVertices = 50000;

  DetailDatabase(TerrainData* owner, TreeDatabase* trees) : m_Owner(owner), m_TreeDatabase(trees) {}
  ~DetailDatabase();
  DetailDatabase(const DetailDatabase&) = delete;
  DetailDatabase& operator=(const DetailDatabase&) = delete;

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

  // --- Loading
  // Holds the loaded block to itself (see the top); assetName names it in
  // the error.
  void CheckLoadedPatches(const char* assetName);
  // Loading thread: packs the stored atlas textures into a texture without
  // an instance id, which RefreshPrototypes finishes on the main thread.
  void SetupPreloadedAtlas();

  // --- Density layers; x, y, width and height in samples over the terrain
  int32_t GetPatchCount() const { return m_PatchCount; }
  int32_t GetPatchSamples() const { return m_PatchSamples; }
  int32_t GetResolution() const { return m_PatchCount * m_PatchSamples; }
  // Patches: resolution / resolutionPerPatch (0 for a per-patch value of
  // 0), clamped to 0..10000; samples: resolutionPerPatch clamped to 8..1000.
  // Every density value is dropped.
  void SetDetailResolution(int32_t resolution, int32_t resolutionPerPatch);
  // The prototypes used in the rectangle, ascending, into out (when given);
  // their number.
  int32_t GetSupportedLayers(int32_t xBase, int32_t yBase, int32_t width, int32_t height, int32_t* out) const;
  // out[j * width + i]: the value of sample (xBase + i, yBase + j); cells
  // without the layer are left as given.
  void GetLayer(int32_t xBase, int32_t yBase, int32_t width, int32_t height, int32_t layer, int32_t* out) const;
  // Values clamped to 0..255; a slot whose values are all 0 afterwards is
  // removed from its patch. The users hear flag 16.
  void SetLayers(int32_t xBase, int32_t yBase, int32_t width, int32_t height, int32_t layer, const int32_t* values);
  void ResetDirtyDetails();
  bool IsPatchEmpty(int32_t x, int32_t y) const;
  bool IsPatchDirty(int32_t x, int32_t y) const;
  const std::vector<DetailPatch>& GetPatches() const { return m_Patches; }

  // --- Prototypes
  const std::vector<DetailPrototype>& GetDetailPrototypes() const { return m_DetailPrototypes; }
  void SetDetailPrototypes(const std::vector<DetailPrototype>& prototypes);
  void RemoveDetailPrototype(int32_t index);
  // Rebuilds every template and the atlas.
  void RefreshPrototypes();
  void RefreshPrototypesIfDirty();
  void SetPrototypesDirty() { m_PrototypesDirty = true; }
  bool ArePrototypesDirty() const { return m_PrototypesDirty; }
  Texture2D* GetAtlasTexture() const { return m_AtlasTexture; }
  const std::vector<Rectf>& GetAtlasRects() const { return m_AtlasRects; }

  const ColorRGBAf& GetWavingGrassTint() const { return m_WavingGrassTint; }
  float GetWavingGrassStrength() const { return m_WavingGrassStrength; }
  float GetWavingGrassAmount() const { return m_WavingGrassAmount; }
  float GetWavingGrassSpeed() const { return m_WavingGrassSpeed; }
  // Scripts set these as they are: the renderers read them every frame.
  void SetWavingGrassTint(const ColorRGBAf& tint) { m_WavingGrassTint = tint; }
  void SetWavingGrassStrength(float strength) { m_WavingGrassStrength = strength; }
  void SetWavingGrassAmount(float amount) { m_WavingGrassAmount = amount; }
  void SetWavingGrassSpeed(float speed) { m_WavingGrassSpeed = speed; }
  TerrainData* GetOwner() const { return m_Owner; }

  // --- Patch meshes
  // The hidden mesh of every instance of the patch's layers of renderMode
  // at density 0..1 (clamped; NaN is 0) over a terrain of size; null when
  // nothing is placed.
  // The same data always gives the same mesh. The lightmap index is unused.
  Mesh* BuildPatchMesh(int32_t x, int32_t y, const Vector3f& size, int32_t lightmapIndex, int32_t renderMode, float density);
  struct PatchMeshSize
  {
    int32_t vertexCount = 0;
    int32_t indexCount = 0;
  };
  PatchMeshSize ComputePatchMeshSize(const DetailPatch& patch, int32_t renderMode, float density) const;

  // The stored fields, as the loader and the layout tests reach them.
  TerrainData* m_Owner;
  TreeDatabase* m_TreeDatabase;
  std::vector<DetailPatch> m_Patches;
  std::vector<DetailPrototype> m_DetailPrototypes;
  int32_t m_PatchCount = 0;
  int32_t m_PatchSamples = 8;
  std::vector<Vector3f> m_RandomRotations;
  ColorRGBAf m_WavingGrassTint{0.7f, 0.6f, 0.5f, 0.0f};
  float m_WavingGrassStrength = 0.5f;
  float m_WavingGrassAmount = 0.5f;
  float m_WavingGrassSpeed = 0.5f;
  std::vector<PPtr<Texture2D>> m_PreloadTextureAtlasData;

private:
  // The prototype's template, or null when the layer names none in the list
  // or it places nothing in renderMode.
  const DetailPrototype* FindLayerPrototype(uint8_t prototypeIndex, int32_t renderMode) const;
  void CachePrototypeMeshes(std::vector<Texture2D*>& textures);
  void MapTemplatesIntoAtlas();
  void FillPatchMesh(Mesh& mesh, int32_t x, int32_t y, const Vector3f& size, int32_t renderMode, float density,
                     const PatchMeshSize& counts);
  void UpdateUsers(int32_t flags);

  bool m_PrototypesDirty = true;
  // Owned, hidden; made by the first refresh (or while loading).
  Texture2D* m_AtlasTexture = nullptr;
  std::vector<Rectf> m_AtlasRects;
  // Reseeded for every sample cell of a patch mesh.
  Xorshift128 m_Random;
};
