/*
 * Gathers the class registration of the linked subsystems behind one call, with the scripting
 * classes and the substance system's factory set up along the way.
 */
#include "PlatformDependent/WinPlayer/PlayerClasses.h"

#include "Runtime/Animation/AnimationClasses.h"
#include "Runtime/Audio/AudioClasses.h"
#include "Runtime/Camera/CameraClasses.h"
#include "Runtime/Camera/RenderLayers/RenderLayerClasses.h"
#include "Runtime/Dynamics/DynamicsClasses.h"
#include "Runtime/Filters/Mesh/MeshClasses.h"
#include "Runtime/GameCode/GameCodeClasses.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemClasses.h"
#include "Runtime/Graphics/SubstanceSystem.h"
#include "Runtime/Graphics/TextureClasses.h"
#include "Runtime/Misc/AssetBundleClasses.h"
#include "Runtime/Misc/ShellClasses.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/NavMesh/NavMeshClasses.h"
#include "Runtime/Network/NetworkClasses.h"
#include "Runtime/Shaders/ShaderClasses.h"
#include "Runtime/Terrain/TerrainClasses.h"
#include "Runtime/Video/MovieTexture.h"

// WinMain calls this after Mono is loaded and before PlayerInitEngineNoGraphics. The direct calls
// make every subsystem named here a link-time dependency, so a tool that uses this function has to
// link them all. A new subsystem that offers such a function needs its own line in this list for
// its classes to be provided.
void ProvidePlayerClassImplementations()
{
  ProvideGameCodeClassImplementations();
  ProvideShellClassImplementations();
  RegisterScriptingClasses();
  ProvideTextureClassImplementations();
  ProvideVideoClassImplementations();
  ProvideShaderClassImplementations();
  // The procedural texture system starts with the package class.
  SetSubstanceSystemFactory(&CreateSubstanceSystem);
  ProvideMeshClassImplementations();
  ProvideCameraClassImplementations();
  ProvideRenderLayerClassImplementations();
  ProvideAnimationClassImplementations();
  ProvideDynamicsClassImplementations();
  ProvideTerrainClassImplementations();
  ProvideAudioClassImplementations();
  ProvideParticleSystemClassImplementations();
  ProvideAssetBundleClassImplementations();
  ProvideNetworkClassImplementations();
  ProvideNavMeshClassImplementations();
}
