#pragma once
// What a terrain needs filed before the class system starts, as the player
// has it: the vertex layouts and property names it draws with, and the
// physics, mesh, texture, shader, camera and terrain classes. Header only, for
// the terrain tests and the terrain benchmarks alike.

#include "Runtime/Camera/CameraClasses.h"
#include "Runtime/Dynamics/DynamicsClasses.h"
#include "Runtime/Filters/Mesh/MeshClasses.h"
#include "Runtime/Filters/Mesh/VertexStreamLayouts.h"
#include "Runtime/GameCode/GameCodeClasses.h"
#include "Runtime/Graphics/TextureClasses.h"
#include "Runtime/Shaders/ShaderClasses.h"
#include "Runtime/Terrain/TerrainClasses.h"
#include "Runtime/Terrain/TerrainPropertyNames.h"

inline void ProvideTerrainWorldClasses()
{
  InitVertexStreamLayouts();
  InitTerrainPropertyNames();
  ProvideGameCodeClassImplementations();
  ProvideMeshClassImplementations();
  ProvideTextureClassImplementations();
  ProvideShaderClassImplementations();
  ProvideCameraClassImplementations();
  ProvideDynamicsClassImplementations();
  ProvideTerrainClassImplementations();
}
