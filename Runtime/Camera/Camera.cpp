#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace
{
  Camera* AsCamera(Component& component)
  {
    return component.IsDerivedFrom(Camera::kClassID) ? static_cast<Camera*>(&component) : nullptr;
  }

  void AddScriptImageFilter(Component& component, Behaviour* behaviour, ImageFilterFunction function, bool transformsToLDR,
                            bool afterOpaque)
  {
    if (Camera* camera = AsCamera(component))
      camera->AddImageFilter(ImageFilter{behaviour, function, transformsToLDR, afterOpaque});
  }

  void RemoveScriptImageFilter(Component& component, Behaviour* behaviour, ImageFilterFunction function)
  {
    if (Camera* camera = AsCamera(component))
      camera->RemoveImageFilter(behaviour, function);
  }
}

Camera::Camera(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode)
{
}

void Camera::JoinManagers()
{
  if (RenderManager* manager = GetRenderManagerPtr())
    manager->AddCamera(*this);
}

void Camera::LeaveManagers()
{
  if (RenderManager* manager = GetRenderManagerPtr())
    manager->RemoveCamera(*this);
}

void Camera::Render()
{
  RenderFlaresAndScripts();
}

void Camera::RenderFlaresAndScripts()
{
  RenderManager* manager = GetRenderManagerPtr();
  if (manager == nullptr)
    return;
  // Only script behaviours join this list.
  ForEachBehaviourSafely(manager->GetOnRenderObjectCallbacks(),
                         [](Behaviour& behaviour) { static_cast<MonoBehaviour&>(behaviour).CallRenderObject(); });
}

void Camera::InitializeClass()
{
  BehaviourManagerHooks& hooks = GetBehaviourManagerHooks();
  hooks.addImageFilter = &AddScriptImageFilter;
  hooks.removeImageFilter = &RemoveScriptImageFilter;
}

void Camera::CleanupClass()
{
  BehaviourManagerHooks& hooks = GetBehaviourManagerHooks();
  hooks.addImageFilter = nullptr;
  hooks.removeImageFilter = nullptr;
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(Camera)
