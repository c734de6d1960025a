#pragma once
// Owns an engine object in a smart pointer: std::unique_ptr<T, ObjectDeleter>
// deletes it the way the engine does.

#include "Runtime/BaseClasses/BaseObject.h"

struct ObjectDeleter
{
  void operator()(Object* object) const { DeleteObject(object); }
};
