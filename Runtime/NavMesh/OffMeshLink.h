#pragma once
// OffMeshLink (class 191): the scene component behind one baked off-mesh
// connection of the level's navigation mesh (a jump, a ladder, a door). The
// bake stores the connection's polygon reference here; at run time the
// component keeps the connection's state word in the mesh (activated, cost
// override, owner) in step with its own fields.
//
// All mesh changes go through the level's NavMeshSettings and are dropped
// quietly when the level has no mesh, the link was not baked (reference
// 0xFFFFFFFF) or the stored reference no longer names a connection: the
// mesh checks every reference, and the component keeps its own values.

#include <cstdint>
#include "External/Recast/Detour/DetourNavMesh.h"
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Serialize/ObjectTransfer.h"

class OffMeshLink : public Component
{
  BRIMO_OBJECT_CLASS(OffMeshLink, Component, 191)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  static constexpr BrimoDetour::dtPolyRef kNotBaked = 0xFFFFFFFF;

  OffMeshLink(MemLabelId label, ObjectCreationMode mode) : Component(label, mode) {}

  // Restores the link's state in the mesh: owner, not occupied, activation,
  // cost override, in that order. The crowd set-up of the level reset the
  // state word before (managers are post-loaded first).
  void PostLoad(PostLoadMode mode) override;

  bool GetActivated() const { return m_Activated; }
  // The mesh is told only of a change.
  void SetActivated(bool on);
  float GetCostOverride() const { return m_CostOverride; }
  // A negative cost clears the override in the mesh; the component keeps
  // the value it was given.
  void SetCostOverride(float cost);
  // An agent is crossing the link (in the crowd's mesh); false without one.
  bool GetOccupied() const;

  BrimoDetour::dtPolyRef GetDtPolyRef() const { return m_DtPolyRef; }
  void SetDtPolyRef(BrimoDetour::dtPolyRef ref) { m_DtPolyRef = ref; }
  bool GetBiDirectional() const { return m_BiDirectional; }
  PPtr<Transform> GetStartTransform() const { return m_Start; }
  PPtr<Transform> GetEndTransform() const { return m_End; }
  void SetStartTransform(Transform* start) { m_Start = start; }
  void SetEndTransform(Transform* end) { m_End = end; }

private:
  PPtr<Transform> m_Start;
  PPtr<Transform> m_End;
  BrimoDetour::dtPolyRef m_DtPolyRef = kNotBaked;
  float m_CostOverride = -1.0f;
  bool m_BiDirectional = true;
  bool m_Activated = true;
};

// The link with this instance id (found or loaded), or null for 0, a
// missing object or one of another class.
OffMeshLink* InstanceIdToOffMeshLink(int32_t instanceID);

template<class TransferFunction>
void OffMeshLink::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Start, "m_Start");
  transfer.Transfer(m_End, "m_End");
  transfer.Transfer(m_DtPolyRef, "m_DtPolyRef", 1);
  transfer.Transfer(m_CostOverride, "m_CostOverride");
  transfer.Align();
  transfer.Transfer(m_BiDirectional, "m_BiDirectional");
  transfer.Transfer(m_Activated, "m_Activated");
}
