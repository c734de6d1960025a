#pragma once
// The class system the mesh and renderer benchmarks run in: the game code,
// mesh and camera classes filed and started as the player starts them, the
// message handlers set up, and the vertex stream layouts built.
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Camera/CameraClasses.h"
#include "Runtime/Filters/Mesh/MeshClasses.h"
#include "Runtime/Filters/Mesh/VertexStreamLayouts.h"
#include "Runtime/GameCode/GameCodeClasses.h"

inline void StartMeshBenchmarkClassSystem()
{
  InitVertexStreamLayouts();
  ProvideGameCodeClassImplementations();
  ProvideMeshClassImplementations();
  ProvideCameraClassImplementations();
  RegisterAllClasses();
  StartClassSystem();
  NumberMessageIdentifiers();
  InitializeAllClasses();
  SetupMessageHandler();
}
