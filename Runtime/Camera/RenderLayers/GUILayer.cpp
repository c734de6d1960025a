/*
 * Connects cameras to the screen elements through a hook that is set while the class is alive. A
 * rendering camera reaches the layer on its own game object, which brings the registry up to date,
 * sorts the elements by depth and draws those the culling mask lets through. Hit tests walk the
 * same registry but don't apply queued changes, so they see the set as the last render left it.
 */
#include "Runtime/Camera/RenderLayers/GUILayer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraGUILayerHooks.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace
{
void RenderCameraGUILayer(Camera& camera)
{
  const GameObject* gameObject = camera.GetGameObjectPtr();
  GUILayer* layer = gameObject != nullptr ? gameObject->QueryComponent<GUILayer>() : nullptr;
  if (layer != nullptr && layer->GetEnabled())
    layer->Render();
}

Camera* GetLayerCamera(const GUILayer& layer)
{
  const GameObject* gameObject = layer.GetGameObjectPtr();
  return gameObject != nullptr ? gameObject->QueryComponent<Camera>() : nullptr;
}

bool ElementLayerIn(const GUIElement& element, uint32_t mask)
{
  // An element without a game object has no layer and so passes no mask.
  const GameObject* gameObject = element.GetGameObjectPtr();
  return gameObject != nullptr && (gameObject->GetLayerMask() & mask) != 0;
}
}

GUILayer::GUILayer(MemLabelId label, ObjectCreationMode mode) : Super(label, mode) {}

void GUILayer::InitializeClass()
{
  CreateGUIElementRegistry();
  GetCameraGUILayerHooks().renderGUILayer = &RenderCameraGUILayer;
}

void GUILayer::CleanupClass()
{
  // Unhooked before the registry is deleted, the reverse of the setup order.
  GetCameraGUILayerHooks().renderGUILayer = nullptr;
  DestroyGUIElementRegistry();
}

void GUILayer::Render()
{
  GUIElementRegistry* registry = GetGUIElementRegistry();
  if (registry == nullptr)
    return;
  // Applied before the empty test, so a first element that has just joined is already drawn in
  // this render.
  registry->ApplyPending();
  if (registry->elements.empty())
    return;
  Camera* camera = GetLayerCamera(*this);
  if (camera == nullptr)
    return;
  std::vector<std::pair<float, GUIElement*>> drawn;
  drawn.reserve(registry->elements.size());
  // Depth is read once per element here, so the sort compares stored numbers instead of looking up
  // transforms. The pointers are used only within this call.
  for (const int32_t id : registry->elements)
    if (GUIElement* element = dynamic_instanceID_cast<GUIElement*>(id))
      drawn.emplace_back(element->GetDepth(), element);
  // Stable: equal z keeps the ascending id order, the same every frame.
  std::stable_sort(drawn.begin(), drawn.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const uint32_t mask = camera->GetCullingMask();
  const Rectf rect = camera->GetScreenViewportRect();
  for (const auto& [depth, element] : drawn)
    if (ElementLayerIn(*element, mask))
      element->Draw(rect);
}

GUIElement* GUILayer::HitTest(const Vector2f& screenPosition)
{
  GUIElementRegistry* registry = GetGUIElementRegistry();
  Camera* camera = GetLayerCamera(*this);
  const RenderManager* manager = GetRenderManagerPtr();
  if (registry == nullptr || camera == nullptr || manager == nullptr)
    return nullptr;
  const Vector3f v = camera->ScreenToViewportPoint(Vector3f(screenPosition.x, screenPosition.y, 0.0f));
  // Written as a negated test so that a NaN coordinate, which fails every comparison, is turned
  // away too.
  if (!(v.x >= 0.0f && v.x < 1.0f && v.y >= 0.0f && v.y < 1.0f))
    return nullptr;
  const Rectf window = manager->GetWindowRect();
  const Vector2f point(v.x * window.width, v.y * window.height);
  const Rectf rect = camera->GetScreenViewportRect();
  // Clears bit 2 (value 4): a mask of 7 becomes 3. Render uses the full mask, so such elements are
  // still drawn.
  const uint32_t mask = camera->GetCullingMask() & ~(1u << kIgnoreRaycastLayer);
  GUIElement* best = nullptr;
  float bestDepth = -std::numeric_limits<float>::infinity();
  for (const int32_t id : registry->elements)
  {
    GUIElement* element = dynamic_instanceID_cast<GUIElement*>(id);
    if (element == nullptr || !ElementLayerIn(*element, mask) || !element->HitTest(point, rect))
      continue;
    const float depth = element->GetDepth();
    // Strictly greater, with ids visited in ascending order: at equal depth the first, lowest id
    // stays.
    if (depth > bestDepth)
    {
      best = element;
      bestDepth = depth;
    }
  }
  return best;
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(GUILayer)
