#pragma once
// TerrainCollider (class 154): the collider of a terrain. Its shape is the
// kit height field of its TerrainData's heightmap, placed at the game
// object's world position with no rotation and no scale (a terrain is never
// turned or scaled), on a static actor of its own. With m_CreateTreeColliders
// every tree instance whose prototype prefab has a CapsuleCollider gets a
// static upright kit capsule.
//
// While it has a shape the collider is in its heightmap's collider list, so
// every change of the asset's resolution, size or heights re-creates the
// shape and the tree capsules. "OnTerrainChanged" with exactly 256 (the
// asset is being destroyed) drops them.
//
// What it does with outside data: a missing asset or height field gives no
// shape and no message; a tree whose prototype index is past the prototypes
// is reported ("Prototype for tree missing.") and skipped.

#include <cstdint>
#include <vector>
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Utilities/IntrusiveList.h"

class TerrainData;

class TerrainCollider : public Collider
{
  BRIMO_OBJECT_CLASS(TerrainCollider, Collider, 154)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  TerrainCollider(MemLabelId label, ObjectCreationMode mode);
  ~TerrainCollider() override;

  static void InitializeClass();

  void CreateShape(Rigidbody* ignore) override;
  void UpdateShapeSize() override {}
  void DestroyShape() override;
  void TransformChanged(int32_t flags) override;
  void UpdateShapePose() override;
  PhysicsCCDSkeleton* CreateCCDSkeleton(float) override { return nullptr; }
  bool GetPointTexCoord(const Vector3f& point, Vector2f& uv) const override;

  TerrainData* GetTerrainData() const;
  // Re-creates the shape when the asset differs from the current one.
  void SetTerrainData(PPtr<TerrainData> terrainData);
  bool GetCreateTreeColliders() const { return m_CreateTreeColliders; }
  void SetCreateTreeColliders(bool create) { m_CreateTreeColliders = create; }
  const std::vector<PhysicsShape*>& GetTreeShapes() const { return m_TreeShapes; }
  // (1 / size.x, 1 / size.y, 1 / size.z) of the asset when the shape was built.
  const Vector3f& GetReciprocalSize() const { return m_ReciprocalSize; }

private:
  void CreateTreeColliders();
  void ReleaseTreeColliders();
  void TerrainChangedMessage(int32_t messageID, MessageData& data);

  PPtr<TerrainData> m_TerrainData;
  bool m_CreateTreeColliders = true;
  ListNode<TerrainCollider> m_HeightmapNode;
  std::vector<PhysicsShape*> m_TreeShapes;
  Vector3f m_ReciprocalSize{1.0f, 1.0f, 1.0f};
};

template<class TransferFunction>
void TerrainCollider::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Align();
  transfer.Transfer(m_TerrainData, "m_TerrainData");
  if constexpr (!TransferFunction::IsRemapReferences())
    transfer.Transfer(m_CreateTreeColliders, "m_CreateTreeColliders");
}
