#pragma once
// InteractiveCloth (class 160): a free cloth simulated in world space in the
// main physics scene. It collides with the scene's shapes, hangs from the
// colliders it is attached to, takes forces, can be inflated by pressure and
// can tear. The kit cloth is rebuilt from the mesh on a new mesh, on a
// density the kit cloth does not have and when tearing is switched on or
// off; a rebuild keeps only the stored attachments.

#include <vector>
#include "Runtime/Dynamics/DeformableMesh.h"
#include "Runtime/Serialize/SerializeTraits.h"

class Collider;

struct ClothAttachment
{
  PPtr<Collider> m_Collider;
  bool m_TwoWayInteraction = false;
  bool m_Tearable = false;

  BRIMO_DECLARE_SERIALIZE(ClothAttachment)
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(m_Collider, "m_Collider");
    transfer.Transfer(m_TwoWayInteraction, "m_TwoWayInteraction");
    transfer.Transfer(m_Tearable, "m_Tearable");
  }
};

class InteractiveCloth : public Cloth
{
  BRIMO_OBJECT_CLASS(InteractiveCloth, Cloth, 160)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  InteractiveCloth(MemLabelId label, ObjectCreationMode mode);
  ~InteractiveCloth() override;

  void PostLoad(PostLoadMode mode) override;
  void Reset() override;
  void FixedUpdate() override;
  void UpdateMeshBuffers() override;
  void PutToSleep() override;
  void WakeUp() override;
  void CreateCloth() override;

  void SetMesh(PPtr<Mesh> mesh);
  void SetFriction(float value);
  void SetDensity(float value);
  void SetPressure(float value);
  void SetCollisionResponse(float value);
  void SetTearFactor(float value);
  void SetAttachmentTearFactor(float value);
  void SetAttachmentResponse(float value);
  float GetFriction() const { return m_Friction; }
  float GetDensity() const { return m_Density; }
  float GetPressure() const { return m_Pressure; }
  float GetCollisionResponse() const { return m_CollisionResponse; }
  float GetTearFactor() const { return m_TearFactor; }
  float GetAttachmentTearFactor() const { return m_AttachmentTearFactor; }
  float GetAttachmentResponse() const { return m_AttachmentResponse; }
  bool GetIsTeared() const { return m_IsTeared; }

  // Do nothing without a kit cloth.
  void AddForceAtPosition(const Vector3f& force, const Vector3f& position, float radius, int32_t mode);
  void AttachToCollider(Collider* collider, bool tearable, bool twoWayInteraction);
  void DetachFromCollider(Collider* collider);

  std::vector<ClothAttachment>& GetAttachedColliders() { return m_AttachedColliders; }
  // Sets the mesh without a rebuild (what a load or a remap does).
  void SetMeshReference(PPtr<Mesh> mesh) { m_Mesh = mesh; }

private:
  // Marks the cloth torn once the kit reports more vertices than are
  // accounted for, and switches inflation off for good.
  void CheckTearing();
  void Attach(Collider* collider, bool tearable, bool twoWayInteraction);

  float m_Friction = 0.5f;
  float m_Density = 1.0f;
  float m_Pressure = 0.0f;
  float m_CollisionResponse = 0.0f;
  float m_TearFactor = 0.0f;
  float m_AttachmentTearFactor = 0.5f;
  float m_AttachmentResponse = 0.2f;
  std::vector<ClothAttachment> m_AttachedColliders;
  bool m_IsTeared = false;
  int32_t m_CreatedMesh = 0;
};

template<class TransferFunction>
void InteractiveCloth::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Mesh, "m_Mesh");
  transfer.Transfer(m_Friction, "m_Friction");
  transfer.Transfer(m_Density, "m_Density");
  transfer.Transfer(m_Pressure, "m_Pressure");
  transfer.Transfer(m_CollisionResponse, "m_CollisionResponse");
  transfer.Transfer(m_AttachmentTearFactor, "m_AttachmentTearFactor");
  transfer.Transfer(m_AttachmentResponse, "m_AttachmentResponse");
  transfer.Transfer(m_TearFactor, "m_TearFactor");
  transfer.Transfer(m_AttachedColliders, "m_AttachedColliders");
}
