/*
 * Gives the terrain tests a component that records terrain change messages and a way to build
 * terrain data in code. Once InitializeClass has registered the handler, each message appends its
 * integer to flags, so tests can see both order and repeats.
 */
#include "Tests/Runtime/Terrain/TerrainTestSupport.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions.h"

void TerrainChangeProbe::InitializeClass()
{
  RegisterMessageHandler(kClassID, kOnTerrainChanged, &MessageHandlerForMember<TerrainChangeProbe, &TerrainChangeProbe::OnTerrainChanged>,
                         kOnTerrainChanged.parameterKind);
}

void TerrainChangeProbe::OnTerrainChanged(int32_t, MessageData& data) { flags.push_back(data.GetInt()); }

TerrainChangeProbe& AddTerrainChangeProbe(GameObject& gameObject)
{
  return *static_cast<TerrainChangeProbe*>(ProduceAndAddComponent(gameObject, TerrainChangeProbe::kClassID, nullptr, nullptr));
}

// The caller owns the result. Resolution and size are set before PostLoad, which therefore runs on
// the final dimensions.
TerrainData* NewTerrainData(int32_t resolution, const Vector3f& size)
{
  TerrainData* terrainData = static_cast<TerrainData*>(CreateObjectOfClass(TerrainData::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  terrainData->GetHeightmap().SetResolution(resolution);
  terrainData->GetHeightmap().SetSize(size);
  terrainData->PostLoad(kPostLoadCreated);
  return terrainData;
}
