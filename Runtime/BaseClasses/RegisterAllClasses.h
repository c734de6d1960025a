#pragma once
// The player's class list: every engine class the player knows, with its id,
// base and abstract flag, filed in one fixed order. The list is complete from
// the start, so derivation tests and required-component rules hold even for
// classes whose subsystems are not linked in.
//
// A class's own subsystem supplies what only it can: the factory, the
// instance size and the init and clean-up functions, with
// ProvideClassImplementation, before StartClassSystem runs. Libraries above
// the object model do this from their start-up (the player entry calls them
// before the engine starts); a listed class nobody provides for is registered
// with no factory and size 0, so CreateObjectOfClass yields null for it.

#include <cstddef>
#include <cstdint>
#include "Runtime/BaseClasses/ClassRegistry.h"

struct PlayerClassEntry
{
  const char* name;
  int32_t classID;
  int32_t baseClassID;
  bool isAbstract;
};

// The 129 classes in registration order.
const PlayerClassEntry* GetPlayerClassList(size_t* count);
const PlayerClassEntry* FindPlayerClassEntry(int32_t classID);

inline constexpr int32_t kPlayerMaximumClassCount = 221;

struct ClassImplementation
{
  int32_t baseClassID;     // must match the list
  ObjectFactory factory;   // null for an abstract class
  int32_t size;
  ClassCallback initClass;
  ClassCallback cleanupClass;
};

template<class T>
ClassImplementation MakeClassImplementation(ObjectFactory factory, ClassCallback initClass = nullptr, ClassCallback cleanupClass = nullptr)
{
  return ClassImplementation{T::Super::kClassID, factory, static_cast<int32_t>(sizeof(T)), initClass, cleanupClass};
}

// Fills in a listed class. Refused (false, with an error) for a class not in
// the list, a base that disagrees with the list, a factory for an abstract
// class, or once the class system has started.
bool ProvideClassImplementation(int32_t classID, const ClassImplementation& implementation);

// RegisterMaximumClassID (221), then the callbacks of every listed class.
void RegisterAllClasses();
