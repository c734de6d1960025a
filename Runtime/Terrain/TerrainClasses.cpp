/*
 * Gives the class system a factory for each terrain class listed here, along with the start and
 * stop functions some of them need.
 */
#include "Runtime/Terrain/TerrainClasses.h"

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Terrain/TerrainCollider.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainRenderer.h"
#include "Runtime/Terrain/Tree.h"
#include "Runtime/Terrain/Wind.h"

void ProvideTerrainClassImplementations()
{
  // Cameras draw the terrains from the moment terrain data can exist.
  ProvideClassImplementation(TerrainData::kClassID, MakeClassImplementation<TerrainData>(&ProduceObject<TerrainData>,
                                                                                        &InstallTerrainCameraHook,
                                                                                        &RemoveTerrainCameraHook));
  // InitializeClass registers the terrain-changed handler; without it the collider would keep its
  // shape after its terrain data announces its destruction.
  ProvideClassImplementation(TerrainCollider::kClassID,
                             MakeClassImplementation<TerrainCollider>(&ProduceObject<TerrainCollider>, &TerrainCollider::InitializeClass));
  // Wind zones pass a factory alone, as no class-wide setup is given for them.
  ProvideClassImplementation(WindZone::kClassID, MakeClassImplementation<WindZone>(&ProduceObject<WindZone>));
  ProvideClassImplementation(Tree::kClassID, MakeClassImplementation<Tree>(&ProduceObject<Tree>, &Tree::InitializeClass));
}
