#include "Runtime/Camera/RenderManager.h"
#include <algorithm>
#include "External/glazekit/Library/GrabTextures.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Mono/BehaviourManagerHooks.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace
{
  constinit Rectf gWindowRect;

  void Erase(dynamic_array<int32_t>& ids, int32_t id)
  {
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
  }

  Camera* ResolveCamera(int32_t id)
  {
    Object* object = FindObjectById(id);
    return object != nullptr && object->IsDerivedFrom(Camera::kClassID) ? static_cast<Camera*>(object) : nullptr;
  }

  IntrusiveList<Behaviour>* OnRenderObjectList()
  {
    RenderManager* manager = GetRenderManagerPtr();
    return manager != nullptr ? &manager->GetOnRenderObjectCallbacks() : nullptr;
  }

  void RenderAllCameras()
  {
    if (RenderManager* manager = GetRenderManagerPtr())
      manager->RenderCameras();
    // Grab passes hold their screen copies for one frame only.
    GlazeKit::ReleaseGrabTextures();
  }
}

RenderManager::RenderManager(MemLabelId label, ObjectCreationMode mode)
  : GlobalGameManager(label, mode), m_CurrentCamera(nullptr), m_InsideRenderOrCull(false)
{
}

RenderManager::~RenderManager()
{
  // The behaviours keep their nodes; they only leave the list.
  m_OnRenderObjectCallbacks.clear();
}

void RenderManager::AddCamera(Camera& camera)
{
  const int32_t id = camera.GetInstanceID();
  if (m_InsideRenderOrCull)
  {
    Erase(m_CamerasToRemove, id);
    m_CamerasToAdd.push_back(id);
    return;
  }
  Erase(m_CamerasToAdd, id);
  Erase(m_CamerasToRemove, id);
  Erase(m_Cameras, id);
  m_Cameras.push_back(id);
}

void RenderManager::RemoveCamera(Camera& camera)
{
  const int32_t id = camera.GetInstanceID();
  Erase(m_CamerasToAdd, id);
  Erase(m_CamerasToRemove, id);
  if (m_InsideRenderOrCull)
    m_CamerasToRemove.push_back(id);
  else
    Erase(m_Cameras, id);
  if (m_CurrentCamera == &camera)
    m_CurrentCamera = m_Cameras.empty() || m_Cameras[0] == id ? nullptr : ResolveCamera(m_Cameras[0]);
}

void RenderManager::ApplyPendingCameraChanges()
{
  dynamic_array<int32_t> removed(kMemBaseObject);
  dynamic_array<int32_t> added(kMemBaseObject);
  removed.swap(m_CamerasToRemove);
  added.swap(m_CamerasToAdd);
  for (int32_t id : removed)
    Erase(m_Cameras, id);
  for (int32_t id : added)
  {
    Erase(m_Cameras, id);
    m_Cameras.push_back(id);
  }
}

void RenderManager::RenderCameras()
{
  m_InsideRenderOrCull = true;
  for (size_t i = 0; i < m_Cameras.size(); ++i)
  {
    m_CurrentCamera = ResolveCamera(m_Cameras[i]);
    if (m_CurrentCamera != nullptr && m_CurrentCamera->GetEnabled())
      m_CurrentCamera->Render();
  }
  m_InsideRenderOrCull = false;
  ApplyPendingCameraChanges();
}

void RenderManager::InitializeClass()
{
  GlazeKit::ResetGrabTextures();
  GetBehaviourManagerHooks().renderObjectList = &OnRenderObjectList;
  GetPlayerLoopHooks().renderAllCameras = &RenderAllCameras;
}

void RenderManager::CleanupClass()
{
  GetBehaviourManagerHooks().renderObjectList = nullptr;
  GetPlayerLoopHooks().renderAllCameras = nullptr;
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(RenderManager)

RenderManager* GetRenderManagerPtr()
{
  return static_cast<RenderManager*>(GetManagerFromSlot(kRenderManagerSlot));
}

void SetRenderWindowRect(const Rectf& rect)
{
  gWindowRect = rect;
}

const Rectf& GetRenderWindowRect()
{
  return gWindowRect;
}
