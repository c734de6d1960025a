#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Serialize/PersistentManager.h"

namespace
{
void IntegrateLevelObjects()
{
  if (PersistentManager* manager = GetPersistentManagerPtr())
    manager->IntegrateThreadedObjects();
}
}

void PlayerLoadLevel(int32_t, std::string_view, const std::vector<int32_t>&)
{
  IntegrateLevelObjects();
}

void LoadAdditiveLevel(std::string_view, const std::vector<int32_t>&)
{
  IntegrateLevelObjects();
}

void LoadFirstSceneManagers(const std::vector<int32_t>&)
{
  IntegrateLevelObjects();
}
