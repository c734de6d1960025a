/*
 * Pushes a portal's effective state to the scene whenever it is loaded, deactivated or set by a
 * script.
 */
#include "Runtime/Camera/OcclusionPortal.h"

#include "Runtime/Camera/Scene.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace
{
void PassPortalStateToScene(int32_t portalIndex, bool open)
{
  if (portalIndex == -1)
    return;
  if (Scene* scene = GetScenePtr())
    scene->SetPortalOpen(portalIndex, open);
}
}

bool OcclusionPortal::ComputeOpen() const
{
  return IsActive() ? m_Open : true;
}

void OcclusionPortal::PostLoad(PostLoadMode mode)
{
  Component::PostLoad(mode);
  PassPortalStateToScene(m_PortalIndex, ComputeOpen());
}

void OcclusionPortal::Deactivate(DeactivateOperation operation)
{
  Component::Deactivate(operation);
  // Passes open directly and leaves m_Open alone, so a later PostLoad can bring the stored state
  // back.
  PassPortalStateToScene(m_PortalIndex, true);
}

void OcclusionPortal::SetOpen(bool open)
{
  m_Open = open;
  PassPortalStateToScene(m_PortalIndex, ComputeOpen());
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(OcclusionPortal)
