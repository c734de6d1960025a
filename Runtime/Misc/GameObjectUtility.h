#pragma once
// Game-object utilities: what scripts and engine code use to build and tear
// down game objects. Adding a component adds the components it requires
// first and keeps the rules on duplicates, abstract classes and script
// classes; removing one is refused while another component depends on it;
// destroying a game object takes its whole hierarchy, children first. Also
// here: creating game objects and the five primitive shapes, finding game
// objects by tag, broadcasting a message to every active game object, and
// the text that describes an object.
//
// The rules live in two tables built on first use: which classes require
// which, and which may appear more than once on a game object.
//
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <vector>
#include "Runtime/Utilities/LabeledString.h"
#include "Runtime/Utilities/vector_set.h"

class Object;
class Component;
class GameObject;
class MessageIdentifier;
struct MessageData;

// --- Services of the scripting host ----------------------------------------------
//
// What the utilities and instantiation ask of the scripting host about script
// behaviours (class 114) and their scripts. The scripting host sits in a
// library above the object model, so it fills this table when it starts;
// until then every entry is null and the utilities behave as in a process
// without scripts: no script is ever found, script behaviours are cloned and
// added without a script, and no script requires anything.
//
// Scripts are engine objects (their script assets); managed classes are
// opaque pointers of the scripting host.

struct ScriptingClass;
typedef ScriptingClass* ScriptingClassPtr;

// The script's class state, as the scripting host keeps it for each script.
enum ScriptClassState : int32_t
{
  kScriptClassOk = 0,
  kScriptClassCompiling = -1,
  kScriptClassNameMismatch = 4,
  kScriptClassAbstract = 5
};

// The class flag that marks an interface.
inline constexpr uint32_t kScriptClassInterfaceFlag = 0x20;

struct GameObjectScriptingHooks
{
  // --- Script behaviours ----------------------------------------------------------
  // The script of a script behaviour; null when none.
  Object* (*getBehaviourScript)(Component* behaviour);
  // Whether the script behaviour's destruction has begun.
  bool (*isBehaviourBeingDestroyed)(Component* behaviour);
  // Gives a script behaviour its script, before its fields are reset or read.
  void (*setBehaviourScript)(Component* behaviour, Object* script);
  // The class of the behaviour's managed object; null while it has none.
  ScriptingClassPtr (*getBehaviourInstanceClass)(Component* behaviour);
  // The managed class an engine class id maps to (BrimoEngine.Light for
  // Light ...); null when none.
  ScriptingClassPtr (*getEngineClassForClassID)(int32_t classID);

  // --- Scripts ----------------------------------------------------------------------
  // The script whose class has this name; null when none.
  Object* (*findScriptByClassName)(const char* className);
  // The script of a managed class; null when it has none.
  Object* (*findScriptForClass)(ScriptingClassPtr klass);
  int32_t (*getScriptClassState)(Object* script);
  bool (*isEditorScript)(Object* script);
  // Null when the script's class could not be had.
  ScriptingClassPtr (*getScriptClass)(Object* script);
  // The class's namespace and name joined with ".".
  const char* (*getScriptFullClassName)(Object* script);

  // --- Managed classes ------------------------------------------------------------------
  const char* (*getClassNamespace)(ScriptingClassPtr klass);
  const char* (*getClassName)(ScriptingClassPtr klass);
  // Generic or inflated.
  bool (*isGenericClass)(ScriptingClassPtr klass);
  uint32_t (*getClassFlags)(ScriptingClassPtr klass);
  // klass equals parent or derives from it.
  bool (*isSubclassOf)(ScriptingClassPtr klass, ScriptingClassPtr parent);
  // The component types the class requires (its required-component
  // attributes), in order; writes at most capacity and returns the count.
  size_t (*getRequiredComponentTypes)(ScriptingClassPtr klass, ScriptingClassPtr* types, size_t capacity);
};

// Replace the whole table; null entries mean the host cannot answer.
void SetGameObjectScriptingHooks(const GameObjectScriptingHooks& hooks);
const GameObjectScriptingHooks& GetGameObjectScriptingHooks();

// --- Services of the mesh and renderer classes -------------------------------------
//
// Primitives need the built-in meshes and the default material, which the
// resource and renderer subsystems own. Until they fill this table a
// primitive is made with its components but without mesh and material.
struct PrimitiveHooks
{
  // A built-in resource by class id and name; null when none.
  Object* (*getBuiltinResource)(int32_t classID, const char* name);
  void (*setSharedMesh)(Component* meshFilter, Object* mesh);
  void (*setMaterial)(Component* renderer, int32_t index, Object* material);
};
void SetPrimitiveHooks(const PrimitiveHooks& hooks);
const PrimitiveHooks& GetPrimitiveHooks();

// --- Adding components ------------------------------------------------------------------

// Every refusal writes its message into error when one is given.
Component* AddComponent(GameObject& gameObject, int32_t classID, Object* script, LabeledString* error);
// Takes "BrimoEngine.X" as "X"; a script class name adds a script behaviour.
Component* AddComponentByName(GameObject& gameObject, const char* className, LabeledString* error);
// Names end with a null; each failure is logged.
void AddComponentsByName(GameObject& gameObject, const char* firstName, ...);
Component* ProduceAndAddComponent(GameObject& gameObject, int32_t classID, Object* script, LabeledString* error);
// Reset, reset from context, post-load with defaults.
void InitializeNewObject(Object& object);

typedef vector_set<int32_t> ClassIDSet;
// Ascending; empty when the class requires nothing.
const ClassIDSet& GetRequiredComponents(int32_t classID);
bool DoesComponentAllowMultiple(int32_t classID);
// False, with the classes that could stand in, for an abstract class.
bool CanRequiredComponentBeAdded(GameObject& gameObject, int32_t classID, LabeledString* error);

// --- Removing and destroying ------------------------------------------------------------

bool CanRemoveComponent(Component& component, LabeledString* error);
// An object may be busy in a system above this one (a camera culling or
// rendering has its render on the stack). That system fills the hook: it
// returns true when it took the object to destroy once it is free again.
typedef bool (*DeferDestroyHook)(Object& object);
void SetDeferDestroyHook(DeferDestroyHook hook);
void DestroyObjectImmediate(Object* object, bool skipDependencyCheck = false);
// Queued as a delayed call on the object's id; dropped when the object is gone by then.
void DestroyObjectDelayed(Object* object, float delay);
// Announces the destruction to the whole hierarchy (parents first), then
// deletes it (children first).
void DestroyGameObjectHierarchy(GameObject& gameObject);

// --- Creating -----------------------------------------------------------------------------

// Component names end with a null.
GameObject& CreateGameObject(const char* name, const char* firstComponentName, ...);
GameObject& CreateGameObjectWithHideFlags(const char* name, bool activate, uint32_t hideFlags, const char* firstComponentName, ...);

enum PrimitiveType : int32_t
{
  kPrimitiveSphere = 0,
  kPrimitiveCapsule = 1,
  kPrimitiveCylinder = 2,
  kPrimitiveCube = 3,
  kPrimitivePlane = 4
};
// Null for a type outside 0-4.
GameObject* CreatePrimitive(int32_t type);

// --- Finding and messaging ------------------------------------------------------------------

GameObject* FindGameObjectWithTag(uint16_t tag);
void FindGameObjectsWithTag(uint16_t tag, std::vector<GameObject*>& result);
// The first active game object tagged "MainCamera" whose camera is enabled.
GameObject* FindMainCamera();
Component* FindComponentWithScriptClass(GameObject& gameObject, int32_t classID, ScriptingClassPtr klass);
bool ComponentDerivesFromManagedClass(Component& component, ScriptingClassPtr klass);
// To the components of every active game object, by ascending instance id.
void BroadcastMessageToActiveGameObjects(const MessageIdentifier& message, MessageData& data);

// "name (type)", or "null".
LabeledString GetObjectDescription(Object* object);
// A script's name followed by " (Script)", else the class name.
LabeledString GetComponentDisplayName(Component& component);
