/*
 * Runs a free cloth on top of a kit cloth that is built from the mesh and the stored settings.
 * Setters clamp and store their value, then either pass it to the live kit cloth or call
 * CreateCloth where a rebuild is needed, as for density and for tearing switched on or off.
 * CreateCloth drops the old cloth, fills a new description and attaches the stored colliders
 * again. CheckTearing compares vertex counts around the fixed step and the mesh update, and stops
 * the inflation of a torn cloth.
 */
#include "Runtime/Dynamics/Cloth.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"

InteractiveCloth::InteractiveCloth(MemLabelId label, ObjectCreationMode mode) : Cloth(label, mode) {}

InteractiveCloth::~InteractiveCloth() = default;

// Compares with the mesh last built from, not with m_Mesh, so a mesh set earlier through
// SetMeshReference still gets its rebuild here.
void InteractiveCloth::SetMesh(PPtr<Mesh> mesh)
{
  if (mesh.GetInstanceID() == m_CreatedMesh)
    return;
  m_Mesh = mesh;
  CreateCloth();
}

void InteractiveCloth::SetFriction(float value)
{
  value = ClampUnit(ClampAtLeast(value, true));
  Store(m_Friction, value);
  if (m_Cloth != nullptr)
    m_Cloth->SetFriction(value);
}

void InteractiveCloth::SetDensity(float value)
{
  value = ClampAtLeast(value, false);
  Store(m_Density, value);
  // Compared with the kit's own density, so setting the same value again, as PostLoad does, costs
  // no rebuild.
  if (m_Cloth != nullptr && m_Cloth->GetDensity() != value)
    CreateCloth();
}

void InteractiveCloth::SetPressure(float value)
{
  value = ClampAtLeast(value, true);
  Store(m_Pressure, value);
  if (m_Cloth == nullptr)
    return;
  // A torn cloth stores the new pressure but stays deflated until CreateCloth clears m_IsTeared.
  // At 0 no value is sent; clearing the flag is what stops the inflation.
  const bool inflate = value > 0.0f && !m_IsTeared;
  if (inflate)
    m_Cloth->SetPressure(value);
  ChangeKitFlags(kPhysicsClothPressure, inflate);
}

void InteractiveCloth::SetCollisionResponse(float value)
{
  value = ClampAtLeast(value, true);
  Store(m_CollisionResponse, value);
  if (m_Cloth != nullptr && value > 0.0f)
    m_Cloth->SetCollisionResponseCoefficient(value);
  ChangeKitFlags(kPhysicsClothCollisionTwoWay, value > 0.0f);
}

// The kit's factor is the stored one plus 1, so 0.5 arrives as 1.5. A stored 0 means that the
// cloth does not tear.
void InteractiveCloth::SetTearFactor(float value)
{
  value = ClampAtLeast(value, true);
  Store(m_TearFactor, value);
  if (m_Cloth == nullptr)
    return;
  // Turning tearing on or off changes the buffers' room: a rebuild.
  if ((value > 0.0f) != ((m_Cloth->GetFlags() & kPhysicsClothTearable) != 0))
    CreateCloth();
  else if (value > 0.0f)
    m_Cloth->SetTearFactor(value + 1.0f);
}

void InteractiveCloth::SetAttachmentTearFactor(float value)
{
  value = ClampAtLeast(value, true);
  Store(m_AttachmentTearFactor, value);
  if (m_Cloth != nullptr && value > 0.0f)
    m_Cloth->SetAttachmentTearFactor(value + 1.0f);
}

void InteractiveCloth::SetAttachmentResponse(float value)
{
  value = ClampUnit(ClampAtLeast(value, true));
  Store(m_AttachmentResponse, value);
  if (m_Cloth != nullptr)
    m_Cloth->SetAttachmentResponseCoefficient(value);
}

// Needs a kit cloth, which both callers make sure of. GetShape creates the shape of a live
// collider on demand; a collider that yields none is skipped.
void InteractiveCloth::Attach(Collider* collider, bool tearable, bool twoWayInteraction)
{
  PhysicsShape* shape = collider != nullptr ? collider->GetShape() : nullptr;
  if (shape == nullptr)
    return;
  m_Cloth->AttachToShape(*shape, (twoWayInteraction ? kPhysicsClothAttachmentTwoWay : 0u) |
                                     (tearable ? kPhysicsClothAttachmentTearable : 0u));
  m_NeedsWakeUp = true;
}

void InteractiveCloth::AttachToCollider(Collider* collider, bool tearable, bool twoWayInteraction)
{
  if (m_Cloth != nullptr)
    Attach(collider, tearable, twoWayInteraction);
}

// Neither this nor AttachToCollider edits m_AttachedColliders. After a rebuild an attachment made
// only by a call is gone, and a stored one detached here is back.
void InteractiveCloth::DetachFromCollider(Collider* collider)
{
  if (m_Cloth == nullptr || collider == nullptr || !collider->IsActive())
    return;
  // No shape is made just to be detached from.
  if (PhysicsShape* shape = collider->GetShapeIfExists(); shape != nullptr)
    m_Cloth->DetachFromShape(*shape);
  m_NeedsWakeUp = true;
}

void InteractiveCloth::AddForceAtPosition(const Vector3f& force, const Vector3f& position, float radius, int32_t mode)
{
  if (m_Cloth == nullptr)
    return;
  // Wakes a cloth that the kit itself let come to rest; one put to sleep by this component is not
  // woken by a force.
  if (!m_IsSleeping)
    m_Cloth->WakeUp(kWakeCounter);
  m_Cloth->AddDirectedForceAtPos(PhysicsVec3{position.x, position.y, position.z}, PhysicsVec3{force.x, force.y, force.z}, radius, mode);
}

void InteractiveCloth::CreateCloth()
{
  // Dropped before the checks below, so each early return leaves the component without a cloth
  // rather than with an outdated one.
  DestroyCloth();
  m_CreatedMesh = m_Mesh.GetInstanceID();
  PhysicsScene* scene = GetPhysicsScene();
  PhysicsSDK* sdk = GetPhysicsSDK();
  if (m_Mesh.IsNull() || static_cast<Mesh*>(m_Mesh) == nullptr || scene == nullptr || sdk == nullptr)
    return;
  m_IsTeared = false;
  const bool tearing = m_TearFactor > 0.0f;
  // Tearing splits vertices and so adds to them; a tearable cloth therefore asks for room by a
  // factor of 2 instead of 1.
  if (!SetupMeshData(true, false, tearing ? 2 : 1))
    return;
  PhysicsClothDesc desc;
  // Always cooked tearable, so switching tearing on needs no new cooking.
  SetupClothDesc(desc, true);
  if (desc.clothMesh == nullptr)
    return;
  desc.density = m_Density;
  desc.pressure = m_Pressure;
  desc.friction = m_Friction;
  if (tearing)
    desc.tearFactor = m_TearFactor + 1.0f;
  desc.collisionResponseCoefficient = m_CollisionResponse;
  desc.attachmentTearFactor = m_AttachmentTearFactor + 1.0f;
  desc.attachmentResponseCoefficient = m_AttachmentResponse;
  if (m_Pressure > 0.0f)
    desc.flags |= kPhysicsClothPressure;
  if (m_CollisionResponse > 0.0f)
    desc.flags |= kPhysicsClothCollisionTwoWay;
  if (tearing)
    desc.flags |= kPhysicsClothTearable;
  m_ClothScene = scene;
  m_Cloth = scene->CreateCloth(desc);
  if (m_Cloth == nullptr)
  {
    // No cloth took over the cooked mesh, so it has to be released here or it would leak.
    sdk->ReleaseClothMesh(*desc.clothMesh);
    m_ClothScene = nullptr;
    return;
  }
  // Comes last because Attach uses m_Cloth.
  for (const ClothAttachment& attachment : m_AttachedColliders)
    Attach(attachment.m_Collider, attachment.m_Tearable, attachment.m_TwoWayInteraction);
}

void InteractiveCloth::CheckTearing()
{
  // With 100 vertices accounted for, a kit count of 100 returns here and 101 marks the cloth torn.
  if (m_NumVerticesFromKit <= m_NumVertices)
    return;
  m_IsTeared = true;
  ChangeKitFlags(kPhysicsClothPressure, false);
}

void InteractiveCloth::FixedUpdate()
{
  Cloth::FixedUpdate();
  if (m_Cloth != nullptr)
    CheckTearing();
}

void InteractiveCloth::UpdateMeshBuffers()
{
  // Checked before the base class refreshes the buffers, so that a new tear is known by then.
  CheckTearing();
  Cloth::UpdateMeshBuffers();
}

void InteractiveCloth::PutToSleep()
{
  Cloth::PutToSleep();
  // WakeUp clears these same two flags; a flag added to one method must be added to the other.
  ChangeKitFlags(kPhysicsClothStatic | kPhysicsClothDisableCollision, true);
}

void InteractiveCloth::WakeUp()
{
  Cloth::WakeUp();
  ChangeKitFlags(kPhysicsClothStatic | kPhysicsClothDisableCollision, false);
}

void InteractiveCloth::PostLoad(PostLoadMode mode)
{
  if (m_Cloth != nullptr)
  {
    // A changed mesh is rebuilt first. The setters then send the loaded values through the same
    // clamping as script values; the last two may rebuild again, which loses nothing because
    // CreateCloth reads the stored members.
    if (m_Mesh.GetInstanceID() != m_CreatedMesh)
      CreateCloth();
    SetFriction(m_Friction);
    SetPressure(m_Pressure);
    SetCollisionResponse(m_CollisionResponse);
    SetAttachmentTearFactor(m_AttachmentTearFactor);
    SetAttachmentResponse(m_AttachmentResponse);
    SetTearFactor(m_TearFactor);
    SetDensity(m_Density);
  }
  Cloth::PostLoad(mode);
}

void InteractiveCloth::Reset()
{
  Cloth::Reset();
  m_Friction = 0.5f;
  m_Density = 1.0f;
  m_Pressure = 0.0f;
  m_CollisionResponse = 0.0f;
  m_TearFactor = 0.0f;
  m_AttachmentTearFactor = 0.5f;
  m_AttachmentResponse = 0.2f;
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(InteractiveCloth)
