#pragma once
// RenderManager: the global manager (slot 6) that keeps the active cameras
// and renders them once per frame. It has no stored fields.
//
// Cameras sit in two lists in ascending depth: those whose target texture is
// a live render texture, and those that draw to the screen. Each frame the
// player loop renders the first list, then the second; equal depths keep the
// order in which the cameras joined. Cameras that join or leave while a pass
// runs are queued and applied, removals first, when the pass ends. The lists
// hold instance ids, so a camera destroyed meanwhile is skipped.
//
// Beside the lists: the window rectangles cameras measure themselves against,
// the current camera, the callbacks other systems hang at render-queue
// positions, the script behaviours that receive OnRenderObject (kept by the
// scripting host), and the helpers the render loops share (device world
// matrix, lightmap set-up).

#include <cstdint>
#include <map>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/dynamic_array.h"

class LightmapSettings;
struct LightmapSetup;

class Behaviour;
class Camera;
class GfxDevice;
class Material;
class Matrix4x4f;
class Texture;
class Transform;

// An object drawn by the render loops at its render-queue position; what it
// draws is the registering system's.
class RenderQueueCallback
{
public:
  virtual ~RenderQueueCallback() = default;
  virtual void RenderAtQueue(int32_t queue) = 0;
};

class RenderManager : public GlobalGameManager
{
  BRIMO_OBJECT_CLASS(RenderManager, GlobalGameManager, 30)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  typedef std::multimap<int32_t, RenderQueueCallback*> RenderQueueCallbacks;

  RenderManager(MemLabelId label, ObjectCreationMode mode);
  ~RenderManager() override;

  void AddCamera(Camera& camera);
  void RemoveCamera(Camera& camera);
  // The frame's two passes, in this order: render-texture cameras, then
  // screen cameras. Each culls and renders every listed camera that still
  // exists and is enabled.
  void RenderOffscreenCameras();
  void RenderCameras();

  Camera* GetCurrentCamera() const { return m_CurrentCamera; }
  // Scripts make a camera current outside the frame's passes (null for none);
  // a camera leaving the manager or destroyed stops being current.
  void SetCurrentCamera(Camera* camera) { m_CurrentCamera = camera; }
  // Instance ids in render order.
  const dynamic_array<int32_t>& GetCameraIDs() const { return m_Cameras; }
  const dynamic_array<int32_t>& GetOffscreenCameraIDs() const { return m_OffscreenCameras; }
  IntrusiveList<Behaviour>& GetOnRenderObjectCallbacks() { return m_OnRenderObjectCallbacks; }

  // After a resolution change: both rectangles (a null physical one is the
  // window's), then every screen camera follows the new size.
  void SetWindowRect(const Rectf& rect, const Rectf* physical);
  // (0, 0, window width, window height).
  Rectf GetWindowRect() const;
  // The rounded physical viewport of the camera last set up.
  const int32_t* GetCurrentViewport() const { return m_CurrentViewport; }
  void SetCurrentViewport(const int32_t viewport[4]);

  void AddRenderQueueCallback(RenderQueueCallback& callback, int32_t queue);
  // Removes every entry of the callback.
  void RemoveRenderQueueCallback(RenderQueueCallback& callback);
  const RenderQueueCallbacks& GetRenderQueueCallbacks() const { return m_RenderQueueCallbacks; }

  // Fills the render manager's entries of the player loop and the behaviour
  // managers' hooks; the clean-up empties them.
  static void InitializeClass();
  static void CleanupClass();

private:
  void ApplyPendingCameraChanges();
  // One camera of a pass: current, and rendered when it exists and is enabled.
  void RenderListedCamera(int32_t id);

  Camera* m_CurrentCamera;
  // Not brace-initialised: a label in braces would be taken as an id to list.
  dynamic_array<int32_t> m_Cameras = dynamic_array<int32_t>(kMemBaseObject);
  dynamic_array<int32_t> m_OffscreenCameras = dynamic_array<int32_t>(kMemBaseObject);
  dynamic_array<int32_t> m_CamerasToAdd = dynamic_array<int32_t>(kMemBaseObject);
  dynamic_array<int32_t> m_CamerasToRemove = dynamic_array<int32_t>(kMemBaseObject);
  bool m_InsideRenderOrCull;
  int32_t m_CurrentViewport[4];
  RenderQueueCallbacks m_RenderQueueCallbacks;
  IntrusiveList<Behaviour> m_OnRenderObjectCallbacks;
};

// The manager in its slot; null before it is loaded.
RenderManager* GetRenderManagerPtr();

// The window rectangles the frame is drawn into (pixels): the screen manager
// sets them after every resolution switch; screenshots read them. They
// outlive the manager object, which a level change may not have loaded yet;
// with a manager loaded the screen cameras follow the change.
void SetRenderWindowRect(const Rectf& rect, const Rectf* physical = nullptr);
const Rectf& GetRenderWindowRect();
const Rectf& GetRenderPhysicalWindowRect();

// Render-loop helpers.
// The current quality level's soft vegetation; false without quality settings.
bool IsSoftVegetationEnabled();
// Whether the options pass passIndex of the first sub-shader of the
// material's shader requires (soft vegetation) are all on; true for a pass
// that is not there.
bool CheckPassRequireOptions(int32_t passIndex, const Material& material);
void SetDeviceWorldMatrixAndType(GfxDevice& device, const Matrix4x4f& matrix, int32_t transformType);
void SetDeviceWorldMatrixFromTransform(GfxDevice& device, Transform& transform);

// Binds the renderer's lightmap and its keywords; false, with the OFF
// keywords, when the index names no lightmap with a texture.
bool SetupLightmaps(GfxDevice& device, const LightmapSetup& settings, int32_t index, const Vector4f& scaleOffset,
                    bool setMatrix);
// The same over the lightmap settings' table (null: no lightmaps).
bool SetupLightmaps(GfxDevice& device, const LightmapSettings* settings, int32_t index, const Vector4f& scaleOffset,
                    bool setMatrix);

// Draws one tiny strip through every pass of every parsed shader, once per
// keyword variant of its richer program, so that drivers compile the
// programs now rather than at their first real draw. Logs how many shaders
// and combinations it ran; does nothing without a device or a chunk of the
// dynamic buffer.
void WarmupAllShaders();

template<class TransferFunction>
void RenderManager::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
}
