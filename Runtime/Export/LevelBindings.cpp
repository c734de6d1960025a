/*
 * Connects scripts to level loading, the facts about the loaded level, the background loading
 * priority and the unloading of unused assets. A load or unload yields a native operation, which
 * is wrapped in a managed object that holds one reference to it. Scripts then poll or reprioritize
 * the operation through that wrapper, until the finalizer releases the reference.
 */
#include "Runtime/Export/LevelBindings.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingStrings.h"

MonoObject* WrapAsyncOperation(AsyncOperation* operation, MonoClass* klass)
{
  if (operation == nullptr)
    return nullptr;
  MonoManager* manager = GetMonoManager();
  if (manager != nullptr && klass == nullptr)
    klass = manager->GetCommonClasses().asyncOperation;
  // Without a manager no wrapper can be made, which takes the same path as a failed creation.
  MonoObject* wrapper = manager != nullptr ? manager->NewScriptObject(klass) : nullptr;
  if (wrapper == nullptr)
  {
    // The caller has already given up its reference, and with no wrapper there is no finalizer to
    // release it later, so it would leak.
    operation->Release();
    return nullptr;
  }
  // From here on the reference belongs to the wrapper, and AsyncOperation_InternalDestroy gives it
  // back.
  SetWrapperNativePtr(wrapper, operation);
  return wrapper;
}

void AsyncOperation_InternalDestroy(MonoObject* self)
{
  // Called on the finalizer thread: the finalizer gives up the wrapper's
  // reference once; a wrapper whose record is gone has nothing to give up.
  AsyncOperation* operation = static_cast<AsyncOperation*>(TakeWrapperNativePtrInFinalizer(self));
  if (operation == nullptr)
    return;
  operation->Release();
}

uint8_t AsyncOperation_get_isDone(MonoObject* self)
{
  return ScriptingNativeRecord<AsyncOperation>(self, "")->IsDone() ? 1 : 0;
}

float AsyncOperation_get_progress(MonoObject* self)
{
  return ScriptingNativeRecord<AsyncOperation>(self, "")->GetProgress();
}

int32_t AsyncOperation_get_priority(MonoObject* self)
{
  return ScriptingNativeRecord<AsyncOperation>(self, "")->GetPriority();
}

void AsyncOperation_set_priority(MonoObject* self, int32_t value)
{
  ScriptingNativeRecord<AsyncOperation>(self, "")->SetPriority(value);
}

MonoObject* Application_LoadLevelAsync(MonoString* levelName, int32_t index, uint8_t additive,
                                       uint8_t mustCompleteNextFrame)
{
  // A null name is not converted but becomes a default LabeledString; the loader is given the name
  // and the index together.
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
