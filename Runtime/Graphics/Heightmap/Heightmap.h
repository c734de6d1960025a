#pragma once
// Heightmap: the height grid of a terrain, owned by value by its TerrainData.
// Samples are SInt16 0..32766 (32766 is the full height m_Scale.y), stored
// x-major: sample (x, y) is m_Heights[x * m_Height + y], y running along the
// terrain's local Z. After a resolution change the grid is 16 * 2^m_Levels + 1
// samples a side (33 at least).
//
// Patches cut the grid into a quadtree for the renderer's level of detail:
// patch (x, y, L) is 17 x 17 samples at stride 2^L; the tables hold one
// error and two min-max entries per patch, finest level first, then row,
// then column, the root last. An error of +infinity is deferred: it is
// computed by ComputeDelayedLod or the next non-deferred refresh.
//
// The heightmap owns the physics kit's height field that every
// TerrainCollider of its asset shares; the colliders link themselves into
// its list while they have a shape, and every change of size, scale or
// heights re-creates their shapes.
//
// A new heightmap is a flat 33 x 33 grid of scale (1, 1, 1).
//
// What it does with outside data: a loaded grid that is not 16 * 2^n + 1
// square (n 1..8) with exactly that many heights is an error naming the
// asset and becomes a flat 33 x 33 grid; tables of the wrong length are
// recomputed; a non-finite scale is an error and becomes (1, 1, 1). Queries
// clamp their coordinates and never fail; a height block outside the grid
// is refused with "Trying to access out-of-bounds terrain height information.".

#include <cstdint>
#include <vector>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Mesh;
class PhysicsHeightField;
struct PhysicsHeightFieldDesc;
class TerrainCollider;
class TerrainData;
class TerrainRenderer;

// One cached index set of a patch mesh (HeightmapPatchMesh.cpp): a single
// triangle strip, or the plain triangle list when the strip builder did not
// make one strip of it.
struct PatchIndexStrip
{
  const uint16_t* indices = nullptr;
  uint32_t count = 0;
  bool strip = true;
};

class Heightmap
{
public:
  BRIMO_DECLARE_SERIALIZE(Heightmap)

  // The largest stored value: the full height.
  static constexpr int32_t kMaxHeight = 32766;
  // Past this many levels (4097 samples a side) a grid is refused.
  static constexpr int32_t kMaxLevels = 8;
  // Samples a patch spans on a side at its own stride.
  static constexpr int32_t kPatchSize = 17;

  explicit Heightmap(TerrainData* owner);
  virtual ~Heightmap();
  Heightmap(const Heightmap&) = delete;
  Heightmap& operator=(const Heightmap&) = delete;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer);

  // --- Resolution and size
  // The grid side a requested size becomes: 16 * 2^n + 1 with n at least 1
  // (and at most kMaxLevels).
  static int32_t GetAdjustedSize(int32_t size);
  void SetResolution(int32_t size);
  int32_t GetWidth() const { return m_Width; }
  int32_t GetHeight() const { return m_Height; }
  int32_t GetResolution() const { return m_Width; }
  int32_t GetLevels() const { return m_Levels; }
  const Vector3f& GetScale() const { return m_Scale; }
  Vector3f GetSize() const;
  void SetSize(const Vector3f& size);

  // --- Height queries
  // World height of the clamped sample.
  float GetHeight(int32_t x, int32_t y) const;
  // Normalised heights of the block, out[j * width + i] for sample
  // (xBase + i, yBase + j); false, writing nothing, for a block outside the grid.
  bool GetHeights(int32_t xBase, int32_t yBase, int32_t width, int32_t height, float* out) const;
  // The height over the renderer's triangles at normalised (u, v), each
  // clamped to 0..1.
  float GetInterpolatedHeight(float u, float v) const;
  Vector3f GetNormal(int32_t x, int32_t y) const;
  Vector3f GetInterpolatedNormal(float u, float v) const;
  // Degrees from vertical of the interpolated normal.
  float GetSteepness(float u, float v) const;
  int32_t GetMaterialIndex() const;
  int16_t GetRawHeight(int32_t x, int32_t y) const { return m_Heights[size_t(x) * m_Height + y]; }
  const std::vector<int16_t>& GetRawHeights() const { return m_Heights; }

  // --- Writing heights
  // Quantises values (normalised, values[j * width + i] for sample
  // (xBase + i, yBase + j)) into the grid and the kit height field, refreshes
  // the touched patches and notifies the users (4 when deferred, else 1).
  void SetHeights(int32_t xBase, int32_t yBase, int32_t width, int32_t height, const float* values, bool deferLod);
  // Computes every deferred patch, finest level first; answers their indices.
  void ComputeDelayedLod(std::vector<int32_t>& patches);
  static int16_t QuantiseHeight(float normalised);

  // --- Patch tables
  int32_t GetPatchCount() const;
  int32_t GetPatchIndex(int32_t x, int32_t y, int32_t level) const;
  float GetMaximumHeightError(int32_t x, int32_t y, int32_t level) const;
  AABB GetPatchBounds(int32_t x, int32_t y, int32_t level) const;
  void GetPatchHeights(int32_t x, int32_t y, int32_t level, float* out) const;
  const std::vector<float>& GetPrecomputedError() const { return m_PrecomputedError; }
  const std::vector<float>& GetMinMaxPatchHeights() const { return m_MinMaxPatchHeights; }
  void RecomputeRegion(int32_t xBase, int32_t yBase, int32_t width, int32_t height, bool deferLod);

  // --- Patch meshes (HeightmapPatchMesh.cpp)
  // The shared indices of the 17 x 17 patch grid for an edge mask (bit set:
  // full resolution along that edge; 1 -X, 2 +X, 4 +Z, 8 -Z). Built on first
  // request and kept for the program's life; main thread only.
  static const PatchIndexStrip& GetPatchIndexStrip(uint32_t mask);
  // Writes the patch's 289 vertices (position, normal, first texture
  // coordinate) straight into mesh's vertex storage and sets its bounds.
  void UpdatePatchMesh(Mesh& mesh, int32_t x, int32_t y, int32_t level, const TerrainRenderer* renderer) const;
  static void SetPatchIndices(Mesh& mesh, uint32_t mask);
  // Heights and normals that continue into the renderer's neighbouring
  // terrains past this grid's edges (clamped where there is none).
  float GetHeightRespectingNeighbors(int32_t x, int32_t y, const TerrainRenderer* renderer) const;
  Vector3f GetNormalRespectingNeighbors(int32_t x, int32_t y, const TerrainRenderer* renderer) const;

  // --- Kit height field and colliders
  PPtr<PhysicMaterial> GetDefaultPhysicMaterial() const { return m_DefaultPhysicMaterial; }
  void SetDefaultPhysicMaterial(PPtr<PhysicMaterial> material) { m_DefaultPhysicMaterial = material; }
  PhysicsHeightField* GetHeightField() const { return m_HeightField; }
  void CreateHeightField();
  void UpdateHeightField();
  void RefreshHeightField();
  void AddCollider(ListNode<TerrainCollider>& node) { m_TerrainColliders.push_front(node); }
  size_t GetColliderCount() const { return m_TerrainColliders.size(); }

private:
  // The normal formula over heights from heightAt(x, y), in this grid's scale.
  template<class HeightAt>
  Vector3f GetNormalFromHeights(int32_t x, int32_t y, HeightAt heightAt) const;
  static Vector3f NormalizeOrZero(const Vector3f& v);
  float ComputeMaximumHeightError(int32_t x, int32_t y, int32_t level) const;
  void UpdatePatchMinMax(int32_t x, int32_t y, int32_t level);
  static float InterpolatePatchHeight(const float* patch, float u, float v);
  // The kit samples of the whole grid, x-major.
  void BuildHeightFieldSamples(std::vector<uint32_t>& samples, PhysicsHeightFieldDesc& desc) const;
  uint32_t KitSample(int16_t height, uint32_t material) const;
  void RecreateColliders();
  void NotifyUsers(int32_t flags);
  // Makes loaded data whole (see the header block).
  void CheckAfterRead();
  void ResetTables(int32_t levels);

  TerrainData* m_Owner;
  std::vector<int16_t> m_Heights;
  std::vector<float> m_PrecomputedError;
  std::vector<float> m_MinMaxPatchHeights;
  IntrusiveList<TerrainCollider> m_TerrainColliders;
  int32_t m_Width = 0;
  int32_t m_Height = 0;
  int32_t m_Levels = 0;
  Vector3f m_Scale{1.0f, 1.0f, 1.0f};
  PPtr<PhysicMaterial> m_DefaultPhysicMaterial;
  PhysicsHeightField* m_HeightField = nullptr;
};

template<class HeightAt>
Vector3f Heightmap::GetNormalFromHeights(int32_t x, int32_t y, HeightAt h) const
{
  const float gx = (h(x + 1, y - 1) + 2.0f * h(x + 1, y) + h(x + 1, y + 1)) - (h(x - 1, y - 1) + 2.0f * h(x - 1, y) + h(x - 1, y + 1));
  const float gz = (h(x - 1, y + 1) + 2.0f * h(x, y + 1) + h(x + 1, y + 1)) - (h(x - 1, y - 1) + 2.0f * h(x, y - 1) + h(x + 1, y - 1));
  return NormalizeOrZero(Vector3f(-gx / m_Scale.x, 5.0f, -gz / m_Scale.z));
}

template<class TransferFunction>
void Heightmap::Transfer(TransferFunction& transfer)
{
  transfer.Transfer(m_Heights, "m_Heights");
  transfer.Align();
  transfer.Transfer(m_PrecomputedError, "m_PrecomputedError");
  transfer.Transfer(m_MinMaxPatchHeights, "m_MinMaxPatchHeights");
  transfer.Transfer(m_DefaultPhysicMaterial, "m_DefaultPhysicMaterial");
  transfer.Transfer(m_Width, "m_Width");
  transfer.Transfer(m_Height, "m_Height");
  transfer.Transfer(m_Levels, "m_Levels");
  transfer.Transfer(m_Scale, "m_Scale");
  if constexpr (TransferFunction::IsReading())
    CheckAfterRead();
}
