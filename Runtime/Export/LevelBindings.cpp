#include "Runtime/Export/LevelBindings.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingStrings.h"

namespace
{
// The managed AsyncOperation standing for the operation; it takes over the
// caller's reference. Null (the reference released) without the class.
MonoObject* WrapAsyncOperation(AsyncOperation* operation)
{
  if (operation == nullptr)
    return nullptr;
  MonoManager* manager = GetMonoManager();
  MonoObject* wrapper = manager != nullptr ? manager->NewScriptObject(manager->GetCommonClasses().asyncOperation) : nullptr;
  if (wrapper == nullptr)
  {
    operation->Release();
    return nullptr;
  }
  SetWrapperNativePtr(wrapper, operation);
  return wrapper;
}
}

MonoObject* Application_LoadLevelAsync(MonoString* levelName, int32_t index, uint8_t additive,
                                       uint8_t mustCompleteNextFrame)
{
  const LabeledString name = levelName != nullptr ? MonoStringToUtf8String(levelName) : LabeledString();
  return WrapAsyncOperation(LoadLevelFromScript(name, index, additive != 0, mustCompleteNextFrame != 0));
}

int32_t Application_get_loadedLevel()
{
  return GetLoadedLevel();
}

MonoString* Application_get_loadedLevelName()
{
  return StdStringToMonoString(GetLoadedLevelName());
}

uint8_t Application_get_isLoadingLevel()
{
  return IsLoadingLevel() ? 1 : 0;
}

int32_t Application_get_levelCount()
{
  return GetLevelCount();
}

int32_t Application_get_backgroundLoadingPriority()
{
  return GetPreloadManager().GetThreadPriority();
}

void Application_set_backgroundLoadingPriority(int32_t priority)
{
  GetPreloadManager().SetThreadPriority(priority);
}

void Object_DontDestroyOnLoad(MonoObject* target)
{
  DontDestroyOnLoadIfPlaying(ScriptingOptionalObjectArgument<Object>(target));
}

MonoObject* Resources_UnloadUnusedAssets()
{
  return WrapAsyncOperation(UnloadUnusedAssetsAsync());
}
