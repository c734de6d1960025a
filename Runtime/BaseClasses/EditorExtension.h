#pragma once
// EditorExtension: the thin base of game objects, components and named
// assets. It adds no fields; its one operation always answers false in the
// player, which has no prefab assets.

#include "Runtime/BaseClasses/BaseObject.h"

class EditorExtension : public Object
{
  BRIMO_OBJECT_CLASS(EditorExtension, Object, 18)
public:
  EditorExtension(MemLabelId label, ObjectCreationMode mode) : Object(label, mode) {}
  virtual bool IsPrefabAsset() const { return false; }
};
