/*
 * Gives a terrain its physics: one height field shape for the ground and, if asked for, a capsule
 * actor for each tree whose prefab has a capsule collider. CreateShape tears down what exists,
 * builds the ground shape, joins the heightmap's collider list and then adds the trees;
 * DestroyShape undoes all of it. New terrain data goes through CreateShape, while a transform
 * change just moves the ground actor.
 */
#include "Runtime/Terrain/TerrainCollider.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <algorithm>
#include <cmath>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Floor for capsule radius and height, so a tree scaled to 0 still gives a shape of positive size.
constexpr float kMinimumTreeSize = 0.00001f;
// The heightfield shape's flags as the terrain has always given them.
constexpr uint32_t kTerrainShapeFlags = 0x120008;
const char* const kTreePrototypeMissing = "Prototype for tree missing.";
const char* const kTreeActorRefused = "Could not create tree colliders. Maybe there are more Trees then the physics kit can handle?";
// Message-mask bits, as the static colliders read them.
constexpr uint32_t kTreeCollisionStayMessages = 1;
constexpr uint32_t kTreeCollisionEnterExitMessages = 2;
}

TerrainCollider::TerrainCollider(MemLabelId label, ObjectCreationMode mode) : Collider(label, mode), m_HeightmapNode(this) {}

// Runs while the members still exist, so the tree actors are released and the list node is
// unlinked before they go.
TerrainCollider::~TerrainCollider() { DestroyShape(); }

void TerrainCollider::InitializeClass()
{
  RegisterMessageHandler(kClassID, kOnTerrainChanged,
                         &MessageHandlerForMember<TerrainCollider, &TerrainCollider::TerrainChangedMessage>,
                         kOnTerrainChanged.parameterKind);
}

void TerrainCollider::TerrainChangedMessage(int32_t, MessageData& data)
{
  // Height changes re-create the shape through the heightmap's collider list.
  if (data.GetInt() == kTerrainWillBeDestroyed)
    DestroyShape();
}

TerrainData* TerrainCollider::GetTerrainData() const { return m_TerrainData.Dereference(); }

void TerrainCollider::SetTerrainData(PPtr<TerrainData> terrainData)
{
  // Setting the same data again does not rebuild the shape.
  if (terrainData == m_TerrainData)
    return;
  m_TerrainData = terrainData;
  CreateShape(nullptr);
}

void TerrainCollider::CreateShape(Rigidbody* ignore)
{
  // Comes first so that a rebuild does not add a second set of tree actors, and so that a null
  // terrain leaves the collider with no shape.
  DestroyShape();
  TerrainData* terrainData = m_TerrainData.Dereference();
  if (terrainData == nullptr)
    return;
  Heightmap& heightmap = terrainData->GetHeightmap();
  // The height field is made on first need and belongs to the heightmap, not to this collider; the
  // second check covers a failed creation.
  if (heightmap.GetHeightField() == nullptr)
    heightmap.CreateHeightField();
  if (heightmap.GetHeightField() == nullptr)
    return;

  const Vector3f size = heightmap.GetSize();
  m_ReciprocalSize = Vector3f(1.0f / size.x, 1.0f / size.y, 1.0f / size.z);
  const Vector3f& scale = heightmap.GetScale();
  PhysicsShapeDesc desc;
  desc.type = kPhysicsShapeHeightField;
  desc.flags = kTerrainShapeFlags;
  desc.heightField = heightmap.GetHeightField();
  // Stored heights are integers, so this is the world height of one step: a sample of kMaxHeight
  // stands scale.y high.
  desc.heightScale = scale.y / float(Heightmap::kMaxHeight);
  desc.rowScale = scale.x;
  desc.columnScale = scale.z;
  desc.materialIndexHighBits = uint16_t(heightmap.GetMaterialIndex() >> 7);
  desc.holeMaterial = 1;
  desc.meshFlags = 1;
  FinalizeCreate(desc, true, ignore);
  // Without a ground shape the collider stays off the heightmap's list and gets no trees.
  if (m_Shape == nullptr)
    return;
  heightmap.AddCollider(m_HeightmapNode);
  if (m_CreateTreeColliders)
    CreateTreeColliders();
}

void TerrainCollider::CreateTreeColliders()
{
  TerrainData* terrainData = m_TerrainData.Dereference();
  PhysicsScene* scene = GetPhysicsScene();
  if (terrainData == nullptr || scene == nullptr)
    return;
  const Vector3f terrainPosition = GetTransform().GetPosition();
  const Vector3f size = terrainData->GetHeightmap().GetSize();
  const TreeDatabase& trees = terrainData->GetTreeDatabase();
  const std::vector<TreePrototype>& prototypes = trees.GetTreePrototypes();
  uint32_t mask = GetGameObject().GetSupportedMessages();
  if (mask == GameObject::kMessageMaskUnknown)
    mask = GetGameObject().RecomputeMessageMask();
  // The stay bit wins over enter and exit: masks 1 and 3 give group 2, mask 2 gives group 1, and 0
  // gives group 0.
  const uint16_t actorGroup = (mask & kTreeCollisionStayMessages) != 0 ? 2 : (mask & kTreeCollisionEnterExitMessages) != 0 ? 1 : 0;

  for (const TreeInstance& instance : trees.GetInstances())
  {
    // A bad index costs just this tree, with an error; the rest are still built.
    if (instance.index < 0 || size_t(instance.index) >= prototypes.size())
    {
      ErrorStringObject(kTreePrototypeMissing, GetInstanceID());
      continue;
    }
    const GameObject* prefab = prototypes[size_t(instance.index)].prefab.Dereference();
    const CapsuleCollider* capsule = prefab != nullptr ? prefab->QueryComponent<CapsuleCollider>() : nullptr;
    // A prefab without a capsule is no error: that tree simply has no collision.
    if (capsule == nullptr)
      continue;

    const Vector3f& c = capsule->GetCenter();
    const float widthScale = instance.widthScale, heightScale = instance.heightScale;
    // Instance positions are fractions of the terrain size, so x = 0.5 on a terrain 600 wide lies
    // 300 from its origin. The capsule's centre follows the instance's scales, width for x and z,
    // height for y.
    const Vector3f position = terrainPosition +
                              Vector3f(instance.position.x * size.x, instance.position.y * size.y, instance.position.z * size.z) +
                              Vector3f(c.x * widthScale, c.y * heightScale, c.z * widthScale);
    const float radius = std::fabs(widthScale) * capsule->GetRadius();
    // The height passed on is the straight part between the round ends. A capsule of height 10 and
    // radius 0.5, scaled 1.2 high and 2 wide, has radius 1 and 12 - 2 = 10 between the caps. One
    // shorter than its own diameter would go negative, so it falls to the floor value and is
    // nearly a sphere.
    const float height = std::max(std::max(std::fabs(heightScale * capsule->GetHeight()), kMinimumTreeSize) - 2.0f * radius, kMinimumTreeSize);
    PhysicsShapeDesc shapeDesc;
    shapeDesc.type = kPhysicsShapeCapsule;
    shapeDesc.size = PhysicsVec3{std::max(radius, kMinimumTreeSize), height, 0.0f};
    const uint32_t layer = prefab->GetLayer();
    // Layers beyond the physics groups fall back to group 0.
    shapeDesc.group = uint16_t(layer < kPhysicsShapeGroupCount ? layer : 0);
    shapeDesc.materialIndex = uint16_t(GetMaterialIndex());
    // The shape points back at this collider, so the tree actors must be released before it dies.
    shapeDesc.userData = this;
    PhysicsActorDesc actorDesc;
    actorDesc.globalPose.position = PhysicsVec3{position.x, position.y, position.z};
    actorDesc.shapes = &shapeDesc;
    actorDesc.shapeCount = 1;
    actorDesc.group = actorGroup;
    PhysicsActor* actor = scene->CreateActor(actorDesc);
    if (actor == nullptr)
    {
      ErrorStringObject(kTreeActorRefused, GetInstanceID());
      // All trees or none: the capsules made so far are dropped, while the ground shape stays.
      ReleaseTreeColliders();
      return;
    }
    // The shape alone is kept; its actor and scene are reached through it on release.
    m_TreeShapes.push_back(actor->GetShape(0));
  }
}

void TerrainCollider::ReleaseTreeColliders()
{
  for (PhysicsShape* shape : m_TreeShapes)
  {
    PhysicsActor& actor = shape->GetActor();
    actor.GetScene().ReleaseActor(actor);
  }
  // Emptied so that a second call does not release the same actors again.
  m_TreeShapes.clear();
}

void TerrainCollider::DestroyShape()
{
  Collider::DestroyShape();
  ReleaseTreeColliders();
  // Off the list, the collider is no longer rebuilt by height changes until CreateShape adds it
  // back.
  m_HeightmapNode.RemoveFromList();
}

void TerrainCollider::TransformChanged(int32_t flags)
{
  Collider::TransformChanged(flags);
  if (m_Shape != nullptr)
    UpdateShapePose();
}

void TerrainCollider::UpdateShapePose()
{
  if (m_Shape == nullptr)
    return;
  const Vector3f position = GetTransform().GetPosition();
  // Only the position is taken from the transform; its rotation and scale do not reach the height
  // field.
  m_Shape->GetActor().SetGlobalPose(PhysicsPose{PhysicsVec3{position.x, position.y, position.z}, PhysicsQuat{}});
}

bool TerrainCollider::GetPointTexCoord(const Vector3f& point, Vector2f& uv) const
{
  const TerrainData* terrainData = m_TerrainData.Dereference();
  if (terrainData == nullptr || GetGameObjectPtr() == nullptr)
    return false;
  const Vector3f position = GetTransform().GetPosition();
  const Vector3f size = terrainData->GetHeightmap().GetSize();
  // With the terrain at x = 100 and 600 wide, a point at x = 400 gives u = 0.5. Height is ignored
  // and nothing is clamped, so points beyond the edges fall outside 0 to 1.
  uv = Vector2f((point.x - position.x) / size.x, (point.z - position.z) / size.z);
  return true;
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(TerrainCollider)
