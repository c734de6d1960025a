/*
 * Keeps one baked connection's state in the mesh matched to this component's fields. PostLoad
 * pushes the stored values through the level's settings, the setters push later changes, and
 * GetOccupied reads the state back from the mesh the crowd runs on.
 */
#include "Runtime/NavMesh/OffMeshLink.h"

#include "Runtime/NavMesh/NavMeshSettings.h"
#include "Runtime/Serialize/TransferFunctions.h"

using namespace BrimoDetour;

void OffMeshLink::PostLoad(PostLoadMode)
{
  if (m_DtPolyRef == kNotBaked)
    return;
  NavMeshSettings* settings = GetNavMeshSettingsPtr();
  if (settings == nullptr)
    return;
  // Agents find the component of the link they stand on through the owner.
  settings->SetOffMeshLinkUserValue(m_DtPolyRef, uint32_t(GetInstanceID()));
  settings->SetOffMeshLinkOccupied(m_DtPolyRef, false);
  settings->SetOffMeshLinkActivated(m_DtPolyRef, m_Activated);
  settings->SetOffMeshLinkCostOverride(m_DtPolyRef, m_CostOverride);
}

void OffMeshLink::SetActivated(bool on)
{
  if (m_Activated == on)
    return;
  // Without settings the field below still changes, and a later PostLoad passes it on.
  if (NavMeshSettings* settings = GetNavMeshSettingsPtr())
    settings->SetOffMeshLinkActivated(m_DtPolyRef, on);
  m_Activated = on;
}

void OffMeshLink::SetCostOverride(float cost)
{
  if (m_CostOverride == cost)
    return;
  if (NavMeshSettings* settings = GetNavMeshSettingsPtr())
    settings->SetOffMeshLinkCostOverride(m_DtPolyRef, cost);
  m_CostOverride = cost;
}

bool OffMeshLink::GetOccupied() const
{
  const NavMeshManager* manager = GetNavMeshManagerPtr();
  const dtNavMesh* mesh = manager != nullptr ? manager->GetCrowdNavMesh() : nullptr;
  uint16_t state = 0;
  // A failed lookup, as for a reference that names no connection, reads as not occupied.
  if (mesh == nullptr || dtStatusFailed(mesh->getOffMeshLinkState(m_DtPolyRef, &state)))
    return false;
  return (state & DT_OFFMESH_OCCUPIED) != 0;
}

OffMeshLink* InstanceIdToOffMeshLink(int32_t instanceID)
{
  // PostLoad stores the instance ID as unsigned in the link's user value; this lookup takes it as
  // a signed number again.
  return dynamic_instanceID_cast<OffMeshLink*>(instanceID);
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(OffMeshLink)
