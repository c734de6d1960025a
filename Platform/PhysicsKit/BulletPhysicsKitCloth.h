#pragma once
// The kit's cloth (what it promises is in PhysicsKit.h): cooked cloth meshes,
// owned by the SDK, and the cloths of one scene, stepped after the scene's
// bodies. A cloth reaches the scene's shapes and bodies through the public
// kit interface only (overlap queries, shape poses, forces at points).
#include <btBulletDynamicsCommon.h>
#include "Platform/PhysicsKit/PhysicsKit.h"

namespace BulletKit
{
class KitClothMesh;
class KitCloth;

// The SDK's cloth meshes not yet released.
class KitClothMeshSet
{
public:
  KitClothMeshSet() = default;
  ~KitClothMeshSet();
  KitClothMeshSet(const KitClothMeshSet&) = delete;
  KitClothMeshSet& operator=(const KitClothMeshSet&) = delete;

  PhysicsClothMesh* Create(PhysicsStream& stream, PhysicsOutputStreamInterface& output);
  void Release(PhysicsClothMesh& mesh, PhysicsOutputStreamInterface& output);
  size_t Count() const { return size_t(m_Meshes.size()); }

private:
  btAlignedObjectArray<KitClothMesh*> m_Meshes;
};

// The cloths of one scene.
class KitClothSet
{
public:
  KitClothSet(PhysicsScene& scene, PhysicsOutputStreamInterface& output) : m_Scene(scene), m_Output(output) {}
  ~KitClothSet();
  KitClothSet(const KitClothSet&) = delete;
  KitClothSet& operator=(const KitClothSet&) = delete;

  PhysicsCloth* Create(const PhysicsClothDesc& desc);
  void Release(PhysicsCloth& cloth);
  size_t Count() const { return size_t(m_Cloths.size()); }
  PhysicsCloth* Get(size_t index) const;
  // Steps every cloth by the time, in creation order.
  void Step(float elapsedTime);
  // Drops every attachment to a shape that is going.
  void ForgetShape(const PhysicsShape& shape);

private:
  PhysicsScene& m_Scene;
  PhysicsOutputStreamInterface& m_Output;
  btAlignedObjectArray<KitCloth*> m_Cloths;
};
}  // namespace BulletKit
