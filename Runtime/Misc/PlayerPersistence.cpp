/*
 * Adapts the standalone persistent manager to the interface that start-up uses, passing each call
 * on unchanged to a manager held by value.
 */
#include "Runtime/Misc/PlayerPersistence.h"

#include "Runtime/Misc/PlayerStartup.h"
#include "Runtime/Serialize/PersistentManager.h"

namespace
{
class PlayerPersistence : public StartupPersistence
{
public:
  PlayerPersistence() : m_Manager(0, 2) {}

  void SetPathRemap(std::string_view path, std::string_view file) override { m_Manager.SetPathRemap(path, file); }
  int32_t LocalIdToInstanceId(std::string_view path, int32_t localId) override
  {
    return m_Manager.LocalIdToInstanceId(path, localId);
  }
  int32_t GetStoredClassId(std::string_view path, int32_t localId) override
  {
    return m_Manager.GetStoredClassId(path, localId);
  }
  void ReserveLowInstanceIds() override { m_Manager.ReserveLowInstanceIds(); }

private:
  StandalonePersistentManager m_Manager;
};
}

// Nothing here keeps the pointer, so the caller owns the object and must delete it.
StartupPersistence* CreatePlayerPersistence()
{
  return new PlayerPersistence;
}
