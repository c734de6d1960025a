#pragma once
// Instantiation: run-time copies of objects. Cloning a game object or any of
// its components copies the whole hierarchy below the game object (every
// component of every game object in the transform subtree); cloning any
// other object copies it alone.
//
// The copy goes through serialization: each source is written with the
// streamed write visitor into memory blocks and read back into an empty clone
// with the streamed read visitor, so every class copies exactly its
// serialized fields. Then every reference inside the clones that names a
// cloned source is redirected to its clone; references to anything outside
// the cloned set stay as they are. Clones get "(Clone)" appended to the name
// of the clone that is returned.
//
// Main thread only.

#include <cstdint>
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/vector_set.h"

class Object;
class GameObject;
class Component;
class Transform;

// Source instance id -> clone instance id, sorted by source id.
typedef vector_map<int32_t, int32_t> TempRemapTable;

// Clones, names, and post-loads every clone (created by code).
Object* CloneObject(Object& object);
// Clones into the map, names, and places the root transform (position, then
// rotation). The clones are not post-loaded: the caller does that with
// PostLoadClones after its own work.
Object* CloneObjectAt(Object& object, const Vector3f& position, const Quaternionf& rotation, TempRemapTable& map);
// CloneObjectAt with a fresh map, then the post-load of every clone.
Object* InstantiateObject(Object& object, const Vector3f& position, const Quaternionf& rotation);

// The copy itself: makes the empty clones, copies the fields, redirects the
// internal references. The clone of object, or null.
Object* CloneObjectsCore(Object& object, TempRemapTable& map);
void CollectObjectsToClone(Object& object, TempRemapTable& map);
// Clones of the game object, its components and its children, depth first;
// the clone's transform, or null without one.
Transform* ProduceGameObjectHierarchyClones(GameObject& gameObject, Transform* transform, TempRemapTable& map);
// A new, empty object of the source's class (a script behaviour already has
// its script); null when the class cannot be produced.
Object* ProduceEmptyClone(Object& source);
// Clears the clones' hide flags and post-loads them by group, in map order.
void PostLoadClones(const TempRemapTable& map);

// The game object of a component, the object itself for a game object, else null.
GameObject* GetGameObjectOfObject(Object* object);
GameObject* CastToGameObject(Object* object);
Component* CastToComponent(Object* object);
Component* CastToMonoBehaviour(Object* object);
