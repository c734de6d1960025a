/*
 * Maps the occlusion volume's old resolution field to its present name, and resets a volume to a
 * unit cube at the origin that serves both views and targets.
 */
#include "Runtime/Camera/OcclusionArea.h"

#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TransferNameConversions.h"

void OcclusionArea::InitializeClass()
{
  RegisterOldFieldName("OcclusionArea", "m_Resolution", "m_TargetResolution");
}

void OcclusionArea::Reset()
{
  Component::Reset();
  m_Size = Vector3f(1, 1, 1);
  m_Center = Vector3f(0, 0, 0);
  m_IsViewVolume = true;
  m_IsTargetVolume = true;
  m_TargetResolution = 0;
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(OcclusionArea)
