#pragma once

#include "Runtime/BaseClasses/BaseObject.h"

// Hidden in every view, never saved, not editable: what the engine makes for
// its own use and owns (generated meshes, materials, textures).
constexpr uint32_t kHideAndDontSave = kHideInHierarchy | kDontSave | kNotEditable;

// An object made by code for the engine's own use: a new instance id, its
// defaults, told it was made by code, then given the hide flags. Null when
// the memory cannot be had.
template<class T>
T* CreateHiddenObject(uint32_t hideFlags = kHideAndDontSave, MemLabelId label = kMemBaseObject)
{
  T* object = static_cast<T*>(ProduceObject<T>(label, kCreateObjectDefault));
  if (object == nullptr)
    return nullptr;
  AssignInstanceId(object);
  object->Reset();
  object->PostLoad(kPostLoadCreated);
  object->SetHideFlags(hideFlags);
  return object;
}
