#pragma once
// The kit's height fields over Bullet (what they promise is in PhysicsKit.h).
// A field keeps the samples as given (row-major, rows along x) and its own
// column-major copy of the heights, which is the order Bullet's terrain
// shape reads (its x runs fastest). The copy lives in a reference-counted
// block that every shape on the field shares: a reload to another size
// gives the field a new block and leaves the old one to the shapes still
// on it, so no shape ever reads freed heights.
//
// Height-field shapes live on static actors only: a body's compound would
// read their triangle indices as its children's.
//
// Bullet centres its terrain shape on the middle of its bounds; the kit
// shape wraps it in a compound whose one child is shifted back, so the
// shape's origin is sample (0, 0) at height 0. Bullet splits its cells from
// (x + 1, z) to (x, z + 1) unless told to flip them; flipped, they split
// from (x, z) to (x + 1, z + 1), the split the kit promises.
#include <btBulletDynamicsCommon.h>
#include "Platform/PhysicsKit/PhysicsKit.h"

namespace BulletKit
{
// The SDK's live (not yet released) height fields.
class KitHeightFieldSet
{
public:
  KitHeightFieldSet() = default;
  ~KitHeightFieldSet();
  KitHeightFieldSet(const KitHeightFieldSet&) = delete;
  KitHeightFieldSet& operator=(const KitHeightFieldSet&) = delete;

  PhysicsHeightField* Create(const PhysicsHeightFieldDesc& desc, PhysicsOutputStreamInterface& output);
  void Release(PhysicsHeightField& field, PhysicsOutputStreamInterface& output);
  size_t Count() const { return size_t(m_Fields.size()); }

private:
  btAlignedObjectArray<PhysicsHeightField*> m_Fields;
};

// Whether a shape description names a height field exactly when it is a
// height-field shape, with finite scales and spacings above 0.
bool CheckHeightFieldShapeDesc(const PhysicsShapeDesc& desc);
// The Bullet shape of a height-field description; it holds the field's
// current heights until it is deleted.
btCollisionShape* MakeHeightFieldShape(const PhysicsShapeDesc& desc);
// Whether a Bullet shape is the kit's height-field wrapper: a compound whose
// hits and contacts carry triangle indices, never child indices.
bool IsHeightFieldShape(const btCollisionShape* shape);
}  // namespace BulletKit
