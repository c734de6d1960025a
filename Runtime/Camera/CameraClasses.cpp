#include "Runtime/Camera/CameraClasses.h"

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Camera/RenderManager.h"

void ProvideCameraClassImplementations()
{
  ProvideClassImplementation(RenderManager::kClassID, MakeClassImplementation<RenderManager>(&ProduceObject<RenderManager>));
}
