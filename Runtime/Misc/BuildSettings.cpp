/*
 * Turns the loaded level list into file names and answers lookups by index, scene name and class
 * id. PostLoad has to run first: until then the list of file names is empty and the version number
 * is that of the default version.
 */
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <cstdio>
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/StringUtility.h"
#include "Runtime/Utilities/VersionNumber.h"

BuildSettings::BuildSettings(MemLabelId label, ObjectCreationMode mode)
  : GlobalGameManager(label, mode), m_BuildVersionNumber(VersionStringToNumber("1.6.0"))
{
}

void BuildSettings::PostLoad(PostLoadMode mode)
{
  GlobalGameManager::PostLoad(mode);
  // An empty list gets one unnamed level, so index 0 is valid in both lists.
  if (levels.empty())
    levels.emplace_back();
  m_LevelFileNames.clear();
  m_LevelFileNames.reserve(levels.size());
  m_LevelFileNames.emplace_back("mainData");
  // Three levels give "mainData", "level0" and "level1", each at its own level's index.
  for (size_t i = 1; i < levels.size(); ++i)
  {
    char name[24];
    std::snprintf(name, sizeof(name), "level%d", static_cast<int32_t>(i - 1));
    m_LevelFileNames.emplace_back(name);
  }
  // Worked out again because loading may have replaced the default version the constructor used.
  m_BuildVersionNumber = VersionStringToNumber(m_Version);
}

LabeledString BuildSettings::GetLevelFileName(int32_t index) const
{
  if (index < 0 || static_cast<size_t>(index) >= m_LevelFileNames.size())
    return LabeledString();
  return m_LevelFileNames[static_cast<size_t>(index)];
}

LabeledString BuildSettings::GetLevelName(int32_t index) const
{
  if (index < 0 || static_cast<size_t>(index) >= levels.size())
    return LabeledString();
  return DeletePathNameExtension(GetLastPathNameComponent(levels[static_cast<size_t>(index)]));
}

int32_t BuildSettings::GetLevelIndexByName(std::string_view name) const
{
  for (size_t i = 0; i < levels.size(); ++i)
    if (StrICmp(GetLevelName(static_cast<int32_t>(i)), name) == 0)
      return static_cast<int32_t>(i);
  return -1;
}

uint32_t BuildSettings::GetClassHash(int32_t classID) const
{
  ClassHashes::const_iterator found = runtimeClassHashes.find(classID);
  return found != runtimeClassHashes.end() ? found->second.value : 0;
}

BuildSettings* GetBuildSettingsPtr()
{
  Object* manager = GetManagerPtrFromSlot(kBuildSettingsSlot);
  // The slot holds a plain Object, so its class is checked before the cast.
  return manager != nullptr && manager->IsDerivedFrom(BuildSettings::kClassID) ? static_cast<BuildSettings*>(manager) : nullptr;
}

BuildSettings& GetBuildSettings()
{
  // Dereferenced without a check: call this only once the manager is loaded.
  return *GetBuildSettingsPtr();
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(BuildSettings)
