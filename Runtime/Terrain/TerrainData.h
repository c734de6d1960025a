#pragma once
// TerrainData (class 156): the terrain asset. It owns, by value, the splat,
// tree and detail databases and the heightmap, and keeps the instance ids of
// its users (the game objects of the terrains that show it). Every change
// reaches the users as "OnTerrainChanged" with a flag word:
//   1 heights, size or resolution changed, patch tables current
//   2 tree instances changed          4 heights written, patch errors deferred
//   8 everything must be refreshed   16 detail data changed
// 256 the asset is being destroyed (sent first thing in the destructor,
//     while every member is still whole).
// A user id that no longer resolves is skipped and kept.

#include <cstdint>
#include <set>
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Graphics/Heightmap/Heightmap.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Terrain/DetailDatabase.h"
#include "Runtime/Terrain/SplatDatabase.h"
#include "Runtime/Terrain/TreeDatabase.h"

class GameObject;

enum TerrainChangedFlags : int32_t
{
  kTerrainHeightmapChanged = 1,
  kTerrainTreeInstancesChanged = 2,
  kTerrainDelayedHeightmapChanged = 4,
  kTerrainFlushEverythingImmediately = 8,
  kTerrainRemoveDirtyDetailsImmediately = 16,
  kTerrainWillBeDestroyed = 256
};

class TerrainData : public NamedObject
{
  BRIMO_OBJECT_CLASS(TerrainData, NamedObject, 156)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  TerrainData(MemLabelId label, ObjectCreationMode mode);
  ~TerrainData() override;

  void PostLoad(PostLoadMode mode) override;
  void ThreadAwake() override;

  Heightmap& GetHeightmap() { return m_Heightmap; }
  const Heightmap& GetHeightmap() const { return m_Heightmap; }
  SplatDatabase& GetSplatDatabase() { return m_SplatDatabase; }
  const SplatDatabase& GetSplatDatabase() const { return m_SplatDatabase; }
  TreeDatabase& GetTreeDatabase() { return m_TreeDatabase; }
  const TreeDatabase& GetTreeDatabase() const { return m_TreeDatabase; }
  DetailDatabase& GetDetailDatabase() { return m_DetailDatabase; }
  const DetailDatabase& GetDetailDatabase() const { return m_DetailDatabase; }

  // --- Users
  bool HasUser(const GameObject* user) const;
  void AddUser(const GameObject* user);
  void RemoveUser(const GameObject* user);
  const std::set<int32_t>& GetUsers() const { return m_Users; }
  // Sends "OnTerrainChanged" with flags to every user's components, in
  // ascending id order.
  void UpdateUsers(int32_t flags);

private:
  SplatDatabase m_SplatDatabase;
  TreeDatabase m_TreeDatabase;
  DetailDatabase m_DetailDatabase;
  Heightmap m_Heightmap;
  std::set<int32_t> m_Users;
};

template<class TransferFunction>
void TerrainData::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_SplatDatabase, "m_SplatDatabase", 1);
  transfer.Transfer(m_DetailDatabase, "m_DetailDatabase", 1);
  transfer.Transfer(m_Heightmap, "m_Heightmap", 1);
}
