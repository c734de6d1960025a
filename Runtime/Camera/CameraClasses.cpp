/*
 * Supplies the class registry with the working parts of the camera, light, occlusion, flare and
 * halo classes. Each entry pairs a class id with an implementation built from the function that
 * produces the object and, where the class has them, its class-wide set-up and clean-up functions.
 * These are handed over as addresses; the function here calls none of them itself.
 */
#include "Runtime/Camera/CameraClasses.h"

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/HaloManager.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/OcclusionArea.h"
#include "Runtime/Camera/OcclusionPortal.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/Skybox.h"

// The id is an argument separate from the type, so an entry copied for a new class needs the id,
// the template argument and every function address changed together.
void ProvideCameraClassImplementations()
{
  ProvideClassImplementation(RenderManager::kClassID,
                             MakeClassImplementation<RenderManager>(&ProduceObject<RenderManager>, &RenderManager::InitializeClass,
                                                                    &RenderManager::CleanupClass));
  ProvideClassImplementation(Scene::kClassID, MakeClassImplementation<Scene>(&ProduceObject<Scene>, &Scene::InitializeClass,
                                                                            &Scene::CleanupClass));
  // The set-up function fills the camera entries in the behaviour managers' hooks and the deferral
  // that keeps a camera alive while it is culled or rendered; the clean-up empties them again, so
  // the two belong together.
  ProvideClassImplementation(Camera::kClassID,
                             MakeClassImplementation<Camera>(&ProduceObject<Camera>, &Camera::InitializeClass, &Camera::CleanupClass));
  ProvideClassImplementation(RenderSettings::kClassID,
                             MakeClassImplementation<RenderSettings>(&ProduceObject<RenderSettings>, &RenderSettings::InitializeClass,
                                                                     &RenderSettings::CleanupClass));
  // From here on no entry passes a clean-up function; a class whose set-up needs undoing takes a
  // third argument, as the four entries above do.
  ProvideClassImplementation(Light::kClassID, MakeClassImplementation<Light>(&ProduceObject<Light>, &Light::InitializeClass));
  // With just the producer given, the class has no class-wide set-up registered here.
  ProvideClassImplementation(LightProbes::kClassID, MakeClassImplementation<LightProbes>(&ProduceObject<LightProbes>));
  ProvideClassImplementation(LightmapSettings::kClassID,
                             MakeClassImplementation<LightmapSettings>(&ProduceObject<LightmapSettings>));
  ProvideClassImplementation(Skybox::kClassID, MakeClassImplementation<Skybox>(&ProduceObject<Skybox>));
  ProvideClassImplementation(OcclusionPortal::kClassID, MakeClassImplementation<OcclusionPortal>(&ProduceObject<OcclusionPortal>));
  ProvideClassImplementation(OcclusionArea::kClassID, MakeClassImplementation<OcclusionArea>(&ProduceObject<OcclusionArea>,
                                                                                            &OcclusionArea::InitializeClass));
  ProvideClassImplementation(Projector::kClassID,
                             MakeClassImplementation<Projector>(&ProduceObject<Projector>, &Projector::InitializeClass));
  // This is a class of its own beside LightProbes, with its own id and producer.
  ProvideClassImplementation(LightProbeGroup::kClassID,
                             MakeClassImplementation<LightProbeGroup>(&ProduceObject<LightProbeGroup>));
  ProvideClassImplementation(Flare::kClassID, MakeClassImplementation<Flare>(&ProduceObject<Flare>));
  ProvideClassImplementation(LensFlare::kClassID,
                             MakeClassImplementation<LensFlare>(&ProduceObject<LensFlare>, &LensFlare::InitializeClass));
  ProvideClassImplementation(FlareLayer::kClassID, MakeClassImplementation<FlareLayer>(&ProduceObject<FlareLayer>));
  ProvideClassImplementation(Halo::kClassID, MakeClassImplementation<Halo>(&ProduceObject<Halo>, &Halo::InitializeClass));
  ProvideClassImplementation(HaloLayer::kClassID, MakeClassImplementation<HaloLayer>(&ProduceObject<HaloLayer>));
  // The manager is registered like the components, through its own producer.
  ProvideClassImplementation(HaloManager::kClassID, MakeClassImplementation<HaloManager>(&ProduceObject<HaloManager>));
}
