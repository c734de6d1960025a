#pragma once
// The class system a terrain fuzz target or benchmark runs in without a
// test framework: the mesh, physics and terrain classes filed and started,
// with the vertex stream layouts built.

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Dynamics/DynamicsClasses.h"
#include "Runtime/Filters/Mesh/MeshClasses.h"
#include "Runtime/Filters/Mesh/VertexStreamLayouts.h"
#include "Runtime/Terrain/TerrainClasses.h"
#include "Runtime/Terrain/TerrainData.h"

// Starts the classes (once) and makes a terrain data object without a post-load.
inline TerrainData* StartTerrainClassSystemWithData()
{
  InitVertexStreamLayouts();
  ProvideMeshClassImplementations();
  ProvideDynamicsClassImplementations();
  ProvideTerrainClassImplementations();
  RegisterAllClasses();
  StartClassSystem();
  return static_cast<TerrainData*>(CreateObjectOfClass(TerrainData::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
}
