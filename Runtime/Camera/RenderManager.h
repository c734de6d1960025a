#pragma once
// RenderManager: the global manager (slot 6) that keeps the active cameras
// and renders them once per frame. It has no stored fields.
//
// What is here: the camera list in the order cameras joined (every camera
// draws to the screen until render textures and camera depths exist), the
// frame's camera pass that the player loop runs, and the list of script
// behaviours that receive OnRenderObject, which the scripting host keeps.
// Cameras that join or leave while the pass runs are applied when it ends.

#include <cstdint>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/dynamic_array.h"

class Behaviour;
class Camera;

class RenderManager : public GlobalGameManager
{
  BRIMO_OBJECT_CLASS(RenderManager, GlobalGameManager, 30)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  RenderManager(MemLabelId label, ObjectCreationMode mode);
  ~RenderManager() override;

  void AddCamera(Camera& camera);
  void RemoveCamera(Camera& camera);
  // Each listed camera that still exists and is enabled renders, in order.
  void RenderCameras();

  Camera* GetCurrentCamera() const { return m_CurrentCamera; }
  // Scripts make a camera current outside the frame's pass (null for none);
  // a camera leaving the manager or destroyed stops being current.
  void SetCurrentCamera(Camera* camera) { m_CurrentCamera = camera; }
  // The listed cameras' instance ids, in render order.
  const dynamic_array<int32_t>& GetCameraIDs() const { return m_Cameras; }
  IntrusiveList<Behaviour>& GetOnRenderObjectCallbacks() { return m_OnRenderObjectCallbacks; }

  // Fills the render manager's entries of the player loop and the behaviour
  // managers' hooks; the clean-up empties them.
  static void InitializeClass();
  static void CleanupClass();

private:
  void ApplyPendingCameraChanges();

  Camera* m_CurrentCamera;
  // Instance ids: a camera destroyed meanwhile is skipped.
  dynamic_array<int32_t> m_Cameras{kMemBaseObject};
  dynamic_array<int32_t> m_CamerasToAdd{kMemBaseObject};
  dynamic_array<int32_t> m_CamerasToRemove{kMemBaseObject};
  bool m_InsideRenderOrCull;
  IntrusiveList<Behaviour> m_OnRenderObjectCallbacks;
};

// The manager in its slot; null before it is loaded.
RenderManager* GetRenderManagerPtr();

// The window rectangle the frame is drawn into (pixels): the screen manager
// sets it after every resolution switch; screenshots read it. It outlives the
// manager object, which a level change may not have loaded yet.
void SetRenderWindowRect(const Rectf& rect);
const Rectf& GetRenderWindowRect();

template<class TransferFunction>
void RenderManager::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
}
