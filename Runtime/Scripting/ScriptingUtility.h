#pragma once
// The native side of the managed object operations that involve script
// classes: making script objects, destroying from script, finding every
// object of a managed type, messages by method name to a game object's
// scripts, components by managed type or by name, adding components and game
// objects, the equality of wrappers and instance ids back to wrappers.
//
// Everything here takes types, names and wrappers from script code: a null
// type, a type that is no engine object or an unknown name is logged and
// answered with null or false; nothing here raises. Hierarchy walks visit
// each transform once, so a broken parent chain cannot make them loop.
// Main thread, except InstanceIdToScriptObject's threaded form.

#include <cstdint>
#include <vector>
#include "Runtime/Mono/MonoTypes.h"

class GameObject;
class MonoBehaviour;
class MonoScript;
class Object;
class Component;

// --- Script objects ----------------------------------------------------------------
// A script object of the script (no game object): OnEnable, Awake and
// OnValidate run as it is made. instance, when given, becomes its managed
// object.
MonoBehaviour* CreateScriptObject(MonoScript& script, MonoObject* instance);
// ScriptableObject.CreateInstance by class name / by type: the new object's
// managed instance, or null with the error logged.
MonoObject* CreateScriptableObject(const char* className);
MonoObject* CreateScriptableObjectWithType(MonoReflectionType* type);
// The ScriptableObject constructor run by `new`: warns, then gives the
// object under construction its native side.
void ConstructScriptableObject(MonoObject* object);

// --- Destroying -------------------------------------------------------------------------
// Delay <= 0 disables the behaviours at once (a game object's own and those of
// its direct children); the destruction is queued after the delay.
void DestroyObjectFromScript(int32_t instanceID, float delay);

// --- Finding ------------------------------------------------------------------------------
enum FindObjectsMode : int32_t
{
  kFindAssetsAndSceneObjects = 0,
  kFindSceneObjectsOnly = 1,
  kFindIncludingHidden = 2
};
// A managed array of the type holding every matching object, by ascending
// instance id; null (logged) for a bad type.
MonoArray* FindAllObjectsOfType(MonoReflectionType* type, FindObjectsMode mode);

// --- Messages by name ---------------------------------------------------------------------
// The method of that name on every script behaviour of an active game object,
// disabled ones included; whether any had the method.
bool SendMessageToScripts(GameObject& gameObject, const char* name, MonoObject* value);
bool ScriptSendMessage(GameObject& gameObject, const char* name, MonoObject* value);
bool ScriptSendMessageUpwards(GameObject& gameObject, const char* name, MonoObject* value);
bool ScriptBroadcastMessage(GameObject& gameObject, const char* name, MonoObject* value);

// --- Components by type or name -------------------------------------------------------------
struct ComponentSearch
{
  bool stopAtFirst = false;
  bool recurse = false;
  bool includeInactive = true;
};
void CollectComponentsOfScriptType(GameObject& gameObject, int32_t classID, MonoClass* klass, std::vector<Component*>& out,
                                   const ComponentSearch& search);
MonoObject* GetComponentOfScriptType(GameObject& gameObject, MonoReflectionType* type);
// The first component of the managed class (the game object's own, disabled
// ones included); null when none or for a null class.
Component* FindComponentOfScriptClass(GameObject& gameObject, MonoClass* klass);
MonoArray* GetComponentsOfScriptType(GameObject& gameObject, MonoReflectionType* type, bool typedArray, bool recurse,
                                     bool includeInactive);
MonoObject* GetComponentByName(GameObject& gameObject, const char* name);

// --- Adding -----------------------------------------------------------------------------------
// The new component's wrapper; null with AddComponent's message logged.
MonoObject* AddComponentByNameFromScript(GameObject& gameObject, const char* className);
MonoObject* AddComponentWithTypeFromScript(GameObject& gameObject, MonoReflectionType* type);
// An active game object with a Transform, named "New Game Object" without a name.
GameObject& CreateGameObjectFromScript(const char* name);

// --- Equality and look-up -----------------------------------------------------------------------
// A side is null when it is null or its object is gone; two nulls are equal.
bool CompareBaseObjects(MonoObject* lhs, MonoObject* rhs);
// The wrapper of the object with that id (found or loaded); null for 0 and
// for a script behaviour without instance. The threaded form reads a missing
// object on the loading thread.
MonoObject* InstanceIdToScriptObject(int32_t instanceID, bool threaded);
