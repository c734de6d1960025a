#include "Runtime/Camera/CameraClasses.h"

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"

void ProvideCameraClassImplementations()
{
  ProvideClassImplementation(RenderManager::kClassID,
                             MakeClassImplementation<RenderManager>(&ProduceObject<RenderManager>, &RenderManager::InitializeClass,
                                                                    &RenderManager::CleanupClass));
  ProvideClassImplementation(Camera::kClassID,
                             MakeClassImplementation<Camera>(&ProduceObject<Camera>, &Camera::InitializeClass, &Camera::CleanupClass));
}
