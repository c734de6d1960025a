#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Serialize/PersistentManager.h"

bool DetailPrototypeObjectExists(int32_t instanceID)
{
  if (instanceID == 0)
    return false;
  // Versioned records are read on the loading thread too: the locked lookup.
  if (FindObjectByIdLocked(instanceID) != nullptr)
    return true;
  PersistentManager* manager = GetPersistentManagerPtr();
  return manager != nullptr && manager->IsObjectAvailable(instanceID);
}

TerrainData::TerrainData(MemLabelId label, ObjectCreationMode mode)
    : NamedObject(label, mode), m_SplatDatabase(this), m_TreeDatabase(this), m_DetailDatabase(this, &m_TreeDatabase), m_Heightmap(this)
{
}

TerrainData::~TerrainData()
{
  UpdateUsers(kTerrainWillBeDestroyed);
  m_Users.clear();
}

void TerrainData::PostLoad(PostLoadMode mode)
{
  NamedObject::PostLoad(mode);
  m_SplatDatabase.PostLoad(mode);
  // Stored detail and tree blocks are outside data: held to themselves
  // before anything indexes with them.
  m_DetailDatabase.CheckLoadedPatches(GetName());
  m_TreeDatabase.ValidateTrees();
  m_DetailDatabase.SetPrototypesDirty();
  if ((mode & 2) != 0)
    m_DetailDatabase.RefreshPrototypesIfDirty();
  m_TreeDatabase.RefreshPrototypes();
  UpdateUsers(kTerrainFlushEverythingImmediately);
  m_Heightmap.RefreshHeightField();
  // The loading thread blended the base map already; it only needs handing
  // to the engine here.
  if ((mode & 2) != 0 && m_SplatDatabase.GetBasemap() != nullptr)
    m_SplatDatabase.UploadBasemap();
  else
    m_SplatDatabase.RecalculateBasemapIfDirty();
}

void TerrainData::ThreadAwake()
{
  m_SplatDatabase.RecalculateBasemap(false);
  m_DetailDatabase.SetPrototypesDirty();
  m_DetailDatabase.SetupPreloadedAtlas();
}

bool TerrainData::HasUser(const GameObject* user) const { return m_Users.count(user != nullptr ? user->GetInstanceID() : 0) != 0; }

void TerrainData::AddUser(const GameObject* user) { m_Users.insert(user != nullptr ? user->GetInstanceID() : 0); }

void TerrainData::RemoveUser(const GameObject* user) { m_Users.erase(user != nullptr ? user->GetInstanceID() : 0); }

void TerrainData::UpdateUsers(int32_t flags)
{
  // A handler may add or remove users: walk a copy.
  const std::vector<int32_t> users(m_Users.begin(), m_Users.end());
  for (int32_t id : users)
  {
    PPtr<GameObject> reference;
    reference.SetInstanceID(id);
    GameObject* user = reference.Dereference();
    if (user == nullptr)
      continue;
    MessageData data = MessageData::FromInt(flags);
    SendToComponents(*user, kOnTerrainChanged, data);
  }
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(TerrainData)
