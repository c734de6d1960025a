/*
 * Turns script calls on resources and asset bundles into native calls and wraps what comes back
 * for Mono. Arguments are converted on the way in: strings to UTF-8, reflection types to a
 * MonoClass, and wrappers to native objects. Results go back as script objects, arrays or wrapped
 * async operations. The Resources loads ask the ResourceManager, while the bundle calls work on
 * the AssetBundle behind the wrapper. When a manager is absent the loads answer null or an empty
 * array.
 */
#include "Runtime/Export/AssetBundleBindings.h"
#include <vector>
#include "Runtime/Export/LevelBindings.h"
#include "Runtime/Misc/AssetBundleLoading.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingStrings.h"

namespace
{
MonoArray* ObjectsToScriptArray(const std::vector<Object*>& objects)
{
  return ObjectVectorToScriptArray(objects.data(), objects.size(), ClassIDToMonoClass(Object::kClassID));
}

// The async calls below take their wrapper classes from here. Without a MonoManager the result is
// null, so callers have to test it before reading a class.
const CommonScriptingClasses* CommonClasses()
{
  MonoManager* manager = GetMonoManager();
  return manager != nullptr ? &manager->GetCommonClasses() : nullptr;
}
}

// --- Resources -------------------------------------------------------------------------------

MonoObject* Resources_Load(MonoString* path, MonoReflectionType* type)
{
  ScriptingRequireArgument(type);
  ResourceManager* manager = GetResourceManagerPtr();
  if (manager == nullptr)
    return nullptr;
  return ObjectToScriptObject(manager->Load(MonoStringToUtf8String(path), ScriptTypeToMonoClass(type)));
}

MonoArray* Resources_LoadAll(MonoString* path, MonoReflectionType* type)
{
  ScriptingRequireArgument(type);
  ResourceManager* manager = GetResourceManagerPtr();
  std::vector<Object*> objects;
  if (manager != nullptr)
  {
    // LoadAll yields instance IDs, not pointers, so each one goes through FindOrLoadObject. The
    // array gets one slot per ID, in the order the manager gave them.
    for (int32_t id : manager->LoadAll(MonoStringToUtf8String(path), ScriptTypeToMonoClass(type)))
      objects.push_back(FindOrLoadObject(id));
  }
  // Reached without a manager too, so a script then gets an empty array where Resources_Load would
  // give null.
  return ObjectsToScriptArray(objects);
}

MonoObject* Resources_GetBuiltinResource(MonoReflectionType* type, MonoString* path)
{
  return GetBuiltinResourceForType(type, path);
}

void Resources_UnloadAsset(MonoObject* asset)
{
  // The asset is found by instance ID and not through the wrapper's native pointer.
  UnloadObjectFromScript(dynamic_instanceID_cast<Object*>(ScriptingObjectArgumentID(asset)));
}

// --- AssetBundleCreateRequest ------------------------------------------------------------------

MonoObject* AssetBundleCreateRequest_get_assetBundle(MonoObject* self)
{
  AssetBundleCreateRequest* request = static_cast<AssetBundleCreateRequest*>(GetWrapperNativePtr(self));
  return request != nullptr ? ObjectToScriptObject(request->GetAssetBundle()) : nullptr;
}

// --- AssetBundle ---------------------------------------------------------------------------------

MonoObject* AssetBundle_CreateFromMemory(MonoArray* bytes)
{
  const CommonScriptingClasses* classes = CommonClasses();
  if (bytes == nullptr || classes == nullptr)
    return nullptr;
  const uintptr_t length = GetScriptArrayLength(bytes);
  // The element address is taken only when there is a first element. The 1 is the element size, in
  // bytes.
  const uint8_t* data = length != 0 ? static_cast<const uint8_t*>(GetScriptArrayElementAddress(bytes, 1, 0)) : nullptr;
  // An empty array still has to hand the request a valid pointer. This byte is static so that it
  // outlives the call, and with a length of 0 it does not count as data.
  static const uint8_t kEmpty = 0;
  return WrapAsyncOperation(new AssetBundleCreateRequest(data != nullptr ? data : &kEmpty, length), classes->assetBundleCreateRequest);
}

MonoObject* AssetBundle_CreateFromFile(MonoString* path)
{
  return ObjectToScriptObject(LoadAssetBundleFromFile(MonoStringToUtf8String(path)));
}

MonoObject* AssetBundle_get_mainAsset(MonoObject* self)
{
  return ObjectToScriptObject(ScriptingObjectToObject<AssetBundle>(self)->GetMainAsset());
}

uint8_t AssetBundle_Contains(MonoObject* self, MonoString* name)
{
  const LabeledString path = MonoStringToUtf8String(name);
  return ScriptingObjectToObject<AssetBundle>(self)->Contains(path) ? 1 : 0;
}

MonoObject* AssetBundle_Load(MonoObject* self, MonoString* name, MonoReflectionType* type)
{
  ScriptingRequireArgument(type);
  AssetBundle* bundle = ScriptingObjectToObject<AssetBundle>(self);
  return ObjectToScriptObject(bundle->Load(MonoStringToUtf8String(name), ScriptTypeToMonoClass(type)));
}

MonoObject* AssetBundle_LoadAsync(MonoObject* self, MonoString* name, MonoReflectionType* type)
{
  AssetBundle* bundle = ScriptingObjectToObject<AssetBundle>(self);
  const CommonScriptingClasses* classes = CommonClasses();
  // Tested before the load is started, so no operation begins that could not be wrapped.
  if (classes == nullptr)
    return nullptr;
  MonoObject* request = WrapAsyncOperation(LoadAssetBundleAssetAsync(*bundle, MonoStringToUtf8String(name)), classes->assetBundleRequest);
  if (request == nullptr)
    return nullptr;
  MonoClass* klass = classes->assetBundleRequest;
  // The script side of the request keeps the bundle, path and type in these three fields, which
  // are looked up by name; renaming one in the managed class breaks the lookup. The fields hold
  // references, so Mono takes the object pointers themselves and not their addresses.
  mono_field_set_value(request, mono_class_get_field_from_name(klass, "m_AssetBundle"), self);
  mono_field_set_value(request, mono_class_get_field_from_name(klass, "m_Path"), name);
  mono_field_set_value(request, mono_class_get_field_from_name(klass, "m_Type"), type);
  return request;
}

MonoArray* AssetBundle_LoadAll(MonoObject* self, MonoReflectionType* type)
{
  ScriptingRequireArgument(type);
  AssetBundle* bundle = ScriptingObjectToObject<AssetBundle>(self);
  return ObjectsToScriptArray(bundle->LoadAll(ScriptTypeToMonoClass(type)));
}

void AssetBundle_Unload(MonoObject* self, uint8_t unloadAllLoadedObjects)
{
  UnloadAssetBundle(*ScriptingObjectToObject<AssetBundle>(self), unloadAllLoadedObjects != 0);
}
