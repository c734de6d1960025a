#pragma once
// The native side of the scripts' asset-bundle and resource API:
// BrimoEngine.AssetBundle, AssetBundleCreateRequest and Resources' loads by
// path. They live with the bundle code (library BrimoAssetBundles).

#include <cstdint>
#include "Runtime/Mono/MonoTypes.h"

MonoObject* Resources_Load(MonoString* path, MonoReflectionType* type);
MonoArray* Resources_LoadAll(MonoString* path, MonoReflectionType* type);
MonoObject* Resources_GetBuiltinResource(MonoReflectionType* type, MonoString* path);
void Resources_UnloadAsset(MonoObject* asset);

MonoObject* AssetBundleCreateRequest_get_assetBundle(MonoObject* self);

MonoObject* AssetBundle_CreateFromMemory(MonoArray* bytes);
MonoObject* AssetBundle_CreateFromFile(MonoString* path);
MonoObject* AssetBundle_get_mainAsset(MonoObject* self);
uint8_t AssetBundle_Contains(MonoObject* self, MonoString* name);
MonoObject* AssetBundle_Load(MonoObject* self, MonoString* name, MonoReflectionType* type);
MonoObject* AssetBundle_LoadAsync(MonoObject* self, MonoString* name, MonoReflectionType* type);
MonoArray* AssetBundle_LoadAll(MonoObject* self, MonoReflectionType* type);
void AssetBundle_Unload(MonoObject* self, uint8_t unloadAllLoadedObjects);
