/*
 * Brings up the class system in a fixed order: vertex layouts, then the class implementations,
 * which must be filed before the classes are registered and started, then message numbers and
 * class initialisers, and the handler table last, so that handlers filed by the callback are in
 * it.
 */
#include "Runtime/Filters/Mesh/MeshClassSystem.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Camera/CameraClasses.h"
#include "Runtime/Filters/Mesh/MeshClasses.h"
#include "Runtime/Filters/Mesh/VertexStreamLayouts.h"
#include "Runtime/GameCode/GameCodeClasses.h"
#include "Runtime/Graphics/TextureClasses.h"
#include "Runtime/Shaders/ShaderClasses.h"

void StartMeshClassSystem(void (*registerHandlers)())
{
  InitVertexStreamLayouts();
  ProvideGameCodeClassImplementations();
  ProvideMeshClassImplementations();
  // Fonts find their grid texture directly or through their material.
  ProvideTextureClassImplementations();
  ProvideShaderClassImplementations();
  // The scene the renderers join.
  ProvideCameraClassImplementations();
  RegisterAllClasses();
  StartClassSystem();
  NumberMessageIdentifiers();
  InitializeAllClasses();
  if (registerHandlers != nullptr)
    registerHandlers();
  SetupMessageHandler();
}
