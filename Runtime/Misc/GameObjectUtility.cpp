/*
 * Adds, removes, destroys and finds components and game objects, and sends messages to the active
 * ones. Additions end in AddComponent, which checks the class, adds what it requires by calling
 * itself through AddRequiredComponent, and lets ProduceAndAddComponent create the object.
 * Destruction enters at DestroyObjectImmediate, which asks the deferral hooks first and then
 * treats components, game objects and other objects differently. What is known of managed scripts
 * comes through gScriptingHooks. Script code can run in the middle of these operations and destroy
 * objects, so several steps keep an instance id and look the object up again.
 */
#include "Runtime/Misc/GameObjectUtility.h"
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <map>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/GameCode/CloneObject.h"
#include "Runtime/Graphics/Transform/HierarchyWalk.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/DeferDestroyHooks.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"
#include "Runtime/BaseClasses/ClassIDs.h"

namespace
{
constexpr uint16_t kMainCameraTag = 5;
// A bit to mask with, not a value to compare. AddComponent refuses only when the bit is set and
// the game object is persistent.
constexpr uint32_t kGeneratedPrefabHideFlag = 8;
// Why a component is told its game object is going away one component at a time.
constexpr DeactivateOperation kDeactivateRemoveComponent = DeactivateOperation(2);
constexpr const char* kEngineNamespacePrefix = "BrimoEngine.";
// The characters of the prefix with its dot. AddComponentByName skips exactly this many, so it
// must change together with the prefix.
constexpr size_t kEngineNamespacePrefixLength = 12;
// Size of the stack arrays that receive required types; GetRequiredScriptTypes never returns a
// larger count.
constexpr size_t kMaxRequiredScriptTypes = 64;

// The lines the log entries of these operations name, as stored logs and
// log filters know them.
constexpr int32_t kLineRequiredComponentFailed = 176;
constexpr int32_t kLineScriptRequirementFailed = 312;
constexpr int32_t kLineAddByNameFirstFailed = 375;
constexpr int32_t kLineAddByNameFailed = 383;
constexpr int32_t kLineCreateGameObject = 413;
constexpr int32_t kLineCreateGameObjectWithHideFlags = 440;
constexpr int32_t kLineImmediateDestroyForbidden = 940;
constexpr int32_t kLineBehaviourDestroyedTwice = 955;
constexpr int32_t kLineComponentDestroyedTwice = 965;
constexpr int32_t kLineRemoveRefused = 972;
constexpr int32_t kLineRemoveInternalFailure = 1010;
constexpr int32_t kLineGameObjectDestroyedTwice = 1029;
constexpr int32_t kLineAssetBundleDestroyed = 1041;

const char* const kDestroyedMultipleTimes =
  "Destroying object multiple times. Don't use DestroyImmediate on the same object in OnDisable or OnDestroy.";

// All entries are null until SetGameObjectScriptingHooks copies a set in. Each one is tested
// before it is called, so the code also runs with no hooks or only some of them.
GameObjectScriptingHooks gScriptingHooks = {};
DeferDestroyHook gDeferDestroy = nullptr;
std::vector<DeferDestroyHook> gMoreDeferDestroyHooks;
PrimitiveHooks gPrimitiveHooks = {};

// The line comes from the caller instead of __LINE__, so a log entry keeps its number when code in
// this file moves.
void LogError(const LabeledString& message, int32_t line, int32_t instanceID = 0)
{
  LogMessage(message.c_str(), 0, __FILE__, line, kLogModeError, instanceID);
}

// Lets every caller that has no use for the refusal text pass null.
void SetError(LabeledString* error, const LabeledString& message)
{
  if (error != nullptr)
    *error = message;
}

const char* ClassName(int32_t classID)
{
  return ClassNameFromId(classID).c_str();
}

// --- Rule tables -------------------------------------------------------------------------

struct RequirementRow
{
  const char* className;
  const char* requiredClassName;
};

// Only direct requirements are listed. Longer chains come from the recursion in AddComponent:
// FlareLayer names Camera, and Camera's own row names Transform.
constexpr RequirementRow kRequirementRows[] = {
  {"Renderer", "Transform"},
  {"MeshFilter", "Transform"},
  {"ParticleAnimator", "Transform"},
  {"EllipsoidParticleEmitter", "Transform"},
  {"WorldParticleCollider", "Transform"},
  {"ParticleSystem", "Transform"},
  {"ParticleSystemRenderer", "Transform"},
  {"Camera", "Transform"},
  {"Light", "Transform"},
  {"Rigidbody", "Transform"},
  {"GUIElement", "Transform"},
  {"AudioSource", "Transform"},
  {"AudioListener", "Transform"},
  {"AudioReverbZone", "Transform"},
  {"AudioLowPassFilter", "AudioBehaviour"},
  {"AudioEchoFilter", "AudioBehaviour"},
  {"AudioDistortionFilter", "AudioBehaviour"},
  {"AudioReverbFilter", "AudioBehaviour"},
  {"AudioHighPassFilter", "AudioBehaviour"},
  {"AudioChorusFilter", "AudioBehaviour"},
  {"TextMesh", "Transform"},
  {"Collider", "Transform"},
  {"Joint", "Rigidbody"},
  {"ConstantForce", "Rigidbody"},
  {"FlareLayer", "Camera"},
  {"GUILayer", "Camera"},
  {"Halo", "Transform"},
  {"Cloth", "Transform"},
  {"ClothRenderer", "InteractiveCloth"},
  {"SkinnedCloth", "SkinnedMeshRenderer"},
};

constexpr const char* kAllowMultipleClasses[] = {"HingeJoint",  "FixedJoint", "CharacterJoint", "ConfigurableJoint",
                                                 "AudioSource", "Skybox",     "MonoBehaviour",  "NetworkView"};

typedef std::map<int32_t, ClassIDSet> RequirementTable;

// Built once, on the first call, and constant afterwards. Rows whose names are not registered at
// that moment are left out for good, so the class registry has to be filled before anything asks
// for a requirement.
const RequirementTable& GetRequirementTable()
{
  static const RequirementTable table = [] {
    RequirementTable built;
    dynamic_array<int32_t> derived(kMemTempAlloc);
    for (const RequirementRow& row : kRequirementRows)
    {
      const int32_t classID = ClassIdFromName(row.className);
      const int32_t requiredID = ClassIdFromName(row.requiredClassName);
      if (classID < 0 || requiredID < 0)
        continue;
      derived.clear();
      CollectDerivedClassIds(classID, derived, false);
      // Each derived class gets its own entry, so a later lookup needs only the exact class id and
      // no walk up the base classes.
      for (int32_t id : derived)
        built[id].insert(requiredID);
    }
    return built;
  }();
  return table;
}

// Unlike the requirements, these names are not spread to derived classes. The test is on the exact
// class id, so a derived class that may occur several times needs its own name in the list.
const vector_set<int32_t>& GetAllowMultipleTable()
{
  static const vector_set<int32_t> table = [] {
    vector_set<int32_t> built;
    for (const char* name : kAllowMultipleClasses)
    {
      const int32_t classID = ClassIdFromName(name);
      if (classID >= 0)
        built.insert(classID);
    }
    return built;
  }();
  return table;
}

// --- Scripts --------------------------------------------------------------------------------

Object* GetScriptOf(Component& behaviour)
{
  return gScriptingHooks.getBehaviourScript != nullptr ? gScriptingHooks.getBehaviourScript(&behaviour) : nullptr;
}

// Null passes through: no script or no hook gives no class, and IsSubclassOf then answers false.
// Callers can chain these helpers without testing each result.
ScriptingClassPtr GetScriptClassOf(Object* script)
{
  return script != nullptr && gScriptingHooks.getScriptClass != nullptr ? gScriptingHooks.getScriptClass(script) : nullptr;
}

bool IsSubclassOf(ScriptingClassPtr klass, ScriptingClassPtr parent)
{
  return klass != nullptr && parent != nullptr && gScriptingHooks.isSubclassOf != nullptr && gScriptingHooks.isSubclassOf(klass, parent);
}

// The managed class of a component: its script's class for a script
// behaviour, else the class its engine class maps to.
ScriptingClassPtr GetManagedClassOf(Component& component)
{
  if (component.GetClassID() == kMonoBehaviourClassID)
    return GetScriptClassOf(GetScriptOf(component));
  return gScriptingHooks.getEngineClassForClassID != nullptr ? gScriptingHooks.getEngineClassForClassID(component.GetClassID()) : nullptr;
}

// The array must have room for kMaxRequiredScriptTypes entries. If the hook reports 70 types, the
// result is still 64, so a loop over the count stays inside the array.
size_t GetRequiredScriptTypes(ScriptingClassPtr klass, ScriptingClassPtr* types)
{
  if (klass == nullptr || gScriptingHooks.getRequiredComponentTypes == nullptr)
    return 0;
  const size_t count = gScriptingHooks.getRequiredComponentTypes(klass, types, kMaxRequiredScriptTypes);
  return count < kMaxRequiredScriptTypes ? count : kMaxRequiredScriptTypes;
}

bool GameObjectHasComponentDerivedFrom(GameObject& gameObject, ScriptingClassPtr klass)
{
  for (size_t i = 0; i < gameObject.GetComponentCount(); ++i)
  {
    Component* component = gameObject.GetComponentPtrAtIndex(i);
    if (component != nullptr && ComponentDerivesFromManagedClass(*component, klass))
      return true;
  }
  return false;
}

// Adds a component on behalf of another one. The reason for a failure goes to the log under the
// game object's id, and the caller only learns that it failed. The abstract test comes first
// because its message can name the classes that would satisfy the requirement.
bool AddRequiredComponent(GameObject& gameObject, int32_t classID, Object* script, int32_t line)
{
  LabeledString error;
  if (!CanRequiredComponentBeAdded(gameObject, classID, &error) || AddComponent(gameObject, classID, script, &error) == nullptr)
  {
    LogError(error, line, gameObject.GetInstanceID());
    return false;
  }
  return true;
}

// The components a script class requires, added when missing; failures are
// logged and passed over.
void AddScriptRequirements(GameObject& gameObject, ScriptingClassPtr klass)
{
  ScriptingClassPtr types[kMaxRequiredScriptTypes];
  const size_t count = GetRequiredScriptTypes(klass, types);
  for (size_t i = 0; i < count; ++i)
  {
    ScriptingClassPtr type = types[i];
    // Tested anew for each type, so a component added earlier in this loop can already satisfy a
    // later requirement.
    if (type == nullptr || GameObjectHasComponentDerivedFrom(gameObject, type))
      continue;
    const char* nameSpace = gScriptingHooks.getClassNamespace != nullptr ? gScriptingHooks.getClassNamespace(type) : nullptr;
    const char* name = gScriptingHooks.getClassName != nullptr ? gScriptingHooks.getClassName(type) : nullptr;
    int32_t requiredID = -1;
    // A type in the engine namespace is first matched to an engine class by name and then needs no
    // script. When no component class of that name exists, requiredID stays -1 and the type is
    // looked up as a script like any other.
    if (nameSpace != nullptr && name != nullptr && StrICmp(nameSpace, "BrimoEngine") == 0)
    {
      const int32_t engineID = ClassIdFromName(name);
      if (engineID >= 0 && Object::IsClassDerivedFrom(engineID, Component::kClassID))
        requiredID = engineID;
    }
    Object* requiredScript = nullptr;
    if (requiredID < 0)
    {
      requiredScript = gScriptingHooks.findScriptForClass != nullptr ? gScriptingHooks.findScriptForClass(type) : nullptr;
      // A type without a script is skipped without a log entry.
      if (requiredScript == nullptr)
        continue;
      requiredID = kMonoBehaviourClassID;
    }
    AddRequiredComponent(gameObject, requiredID, requiredScript, kLineScriptRequirementFailed);
  }
}

// Whether the script may be added; the refusal text otherwise.
bool CheckScript(Object* script, LabeledString* error)
{
  if (script == nullptr)
  {
    SetError(error, "Can't add script behaviour because the script couldn't be found.");
    return false;
  }
  const char* name = script->GetName();
  // Without the hook the state counts as ok, and the class checks further down decide alone.
  const int32_t state = gScriptingHooks.getScriptClassState != nullptr ? gScriptingHooks.getScriptClassState(script) : kScriptClassOk;
  ScriptingClassPtr klass = GetScriptClassOf(script);
  if (state == kScriptClassNameMismatch)
  {
    SetError(error, FormatString("Can't add script behaviour %s. The scripts file name does not match the name of the class defined in the script!", name));
    return false;
  }
  if (state != kScriptClassOk)
  {
    // Asked before the specific states, so an editor script gets this text whether its class is
    // abstract, still compiling or of the wrong base.
    if (gScriptingHooks.isEditorScript != nullptr && gScriptingHooks.isEditorScript(script))
      SetError(error, FormatString("Can't add script behaviour %s because it is an editor script. To attach a script it needs to be outside the 'Editor' folder.", name));
    else if (state == kScriptClassCompiling)
      SetError(error, FormatString("Script %s has not finished compilation yet. Please wait until compilation of the script has finished and try again.", name));
    else if (state == kScriptClassAbstract)
    {
      // Interfaces arrive under the abstract state as well; only the class flags tell the two
      // apart, and without them the text speaks of an abstract class.
      const uint32_t flags = klass != nullptr && gScriptingHooks.getClassFlags != nullptr ? gScriptingHooks.getClassFlags(klass) : 0;
      if (flags & kScriptClassInterfaceFlag)
        SetError(error, FormatString("Can't add script behaviour %s. The script can't be an interface!", name));
      else
        SetError(error, FormatString("Can't add script behaviour %s. The script class can't be abstract!", name));
    }
    else
      SetError(error, FormatString("Can't add script behaviour %s. The script needs to derive from MonoBehaviour!", name));
    return false;
  }
  // Can be reached with an ok state, for instance when the state hook is not set or the class hook
  // is missing.
  if (klass == nullptr)
  {
    SetError(error, FormatString("Can't add script behaviour '%s'. The script needs to derive from MonoBehaviour!", name));
    return false;
  }
  if (gScriptingHooks.isGenericClass != nullptr && gScriptingHooks.isGenericClass(klass))
  {
    SetError(error, FormatString("Can't add script behaviour '%s'. Generic MonoBehaviours are not supported.", name));
    return false;
  }
  return true;
}

// --- Destruction --------------------------------------------------------------------------------

void DeleteGameObjectAndComponents(GameObject& gameObject)
{
  for (size_t i = 0; i < gameObject.GetComponentCount(); ++i)
    DeleteObject(gameObject.GetComponentPtrAtIndex(i));
  // The entries name deleted components now.
  gameObject.GetComponentContainerInternal().clear();
  DeleteObject(&gameObject);
}

// Takes one component off its game object and deletes it. The order is notice, removal from the
// component list, deletion, so that the list never keeps a pointer to a deleted component. A
// refusal is logged and leaves the component as it was.
void DestroyComponentImmediate(Component& component, bool skipDependencyCheck)
{
  // Read while the component surely exists; after the callbacks below the id is the only way to
  // find out whether it still does.
  const int32_t instanceID = component.GetInstanceID();
  if (component.GetClassID() == kMonoBehaviourClassID && gScriptingHooks.isBehaviourBeingDestroyed != nullptr &&
      gScriptingHooks.isBehaviourBeingDestroyed(&component))
  {
    LogError(kDestroyedMultipleTimes, kLineBehaviourDestroyedTwice, instanceID);
    return;
  }
  GameObject* gameObject = component.GetGameObjectPtr();
  // A component without a game object has no list to leave and no neighbours that could depend on
  // it, so the notice and the deletion are enough.
  if (gameObject == nullptr)
  {
    component.WillDestroy();
    DeleteObject(&component);
    return;
  }
  if (gameObject->IsBeingDestroyed())
  {
    LogError(kDestroyedMultipleTimes, kLineComponentDestroyedTwice, instanceID);
    return;
  }
  LabeledString error;
  // With skipDependencyCheck the rule that a Transform can't be removed is skipped too, since it
  // is part of CanRemoveComponent.
  if (!skipDependencyCheck && !CanRemoveComponent(component, &error))
  {
    LogError(error, kLineRemoveRefused, instanceID);
    return;
  }

  // Each call may destroy the component: look it up again after each.
  if (gameObject->IsActive())
    component.Deactivate(kDeactivateRemoveComponent);
  if (Object* alive = FindObjectById(instanceID))
    static_cast<Component*>(alive)->WillDestroy();
  Object* alive = FindObjectById(instanceID);
  if (alive == nullptr)
    return;
  // Looked up only now, because the callbacks may have added or removed other components and so
  // moved the index.
  const int32_t index = gameObject->GetComponentIndex(static_cast<Component*>(alive));
  if (index < 0)
    LogError("Component Removing internal failure", kLineRemoveInternalFailure, instanceID);
  else
    gameObject->RemoveComponentAtIndex(size_t(index));
  DeleteObject(alive);
}

// Passes false, so the dependency check is made when the delay has ended, against the components
// present at that time, and not when the request was made.
void DestroyDelayedCallback(Object* object, void*)
{
  DestroyObjectImmediate(object, false);
}

// The names must end with a null pointer, as nothing else stops the loop. A null firstName means
// an empty list, and the variable arguments are then not read. A name that fails is logged and the
// next one is still tried.
void AddComponentsByNameV(GameObject& gameObject, const char* firstName, va_list names)
{
  if (firstName == nullptr)
    return;
  LabeledString error;
  if (AddComponentByName(gameObject, firstName, &error) == nullptr)
    LogError(error, kLineAddByNameFirstFailed, gameObject.GetInstanceID());
  while (const char* name = va_arg(names, const char*))
  {
    // Some failures in AddComponent leave the text untouched, so without this an entry could
    // repeat the message of an earlier name.
    error.clear();
    if (AddComponentByName(gameObject, name, &error) == nullptr)
      LogError(error, kLineAddByNameFailed, gameObject.GetInstanceID());
  }
}

// Builds a game object without components. The instance id is assigned first, and activation comes
// last, when name and flags are set and PostLoad has run. Components named by the callers are
// added after this, so with activate set they join an object that is already active.
GameObject& MakeGameObject(const char* name, bool activate, bool setHideFlags, uint32_t hideFlags, int32_t line)
{
  // Without the null option the memory manager ends the process when it runs out.
  void* memory = AllocateAlignedWithLabel(sizeof(GameObject), alignof(GameObject) > kDefaultMemoryAlignment ? alignof(GameObject) : kDefaultMemoryAlignment,
                                          kMemBaseObject, kAllocateOptionNone, __FILE__, line);
  GameObject* gameObject = new (memory) GameObject(kMemBaseObject, kCreateObjectDefault);
  AssignInstanceId(gameObject);
  if (setHideFlags)
    gameObject->SetHideFlags(hideFlags);
  gameObject->Reset();
  gameObject->SetName(name);
  gameObject->PostLoad(kPostLoadCreated);
  if (activate)
    gameObject->Activate();
  return *gameObject;
}
}

void SetGameObjectScriptingHooks(const GameObjectScriptingHooks& hooks)
{
  gScriptingHooks = hooks;
}

const GameObjectScriptingHooks& GetGameObjectScriptingHooks()
{
  return gScriptingHooks;
}

void SetPrimitiveHooks(const PrimitiveHooks& hooks)
{
  gPrimitiveHooks = hooks;
}

const PrimitiveHooks& GetPrimitiveHooks()
{
  return gPrimitiveHooks;
}

// --- Rule tables ------------------------------------------------------------------------------

const ClassIDSet& GetRequiredComponents(int32_t classID)
{
  static const ClassIDSet kNone;
  const RequirementTable& table = GetRequirementTable();
  RequirementTable::const_iterator found = table.find(classID);
  return found != table.end() ? found->second : kNone;
}

bool DoesComponentAllowMultiple(int32_t classID)
{
  return GetAllowMultipleTable().contains(classID);
}

// False only for an abstract class, which can't be created on its own. The text then offers the
// derived classes, joined as 'A' or 'B'. An id without class info passes here and is left to
// AddComponent.
bool CanRequiredComponentBeAdded(GameObject& gameObject, int32_t classID, LabeledString* error)
{
  const ClassInfo* info = FindClassInfo(classID);
  if (info == nullptr || !info->isAbstract)
    return true;
  dynamic_array<int32_t> derived(kMemTempAlloc);
  CollectDerivedClassIds(classID, derived, true);
  LabeledString list;
  for (size_t i = 0; i < derived.size(); ++i)
  {
    if (i != 0)
      list += " or ";
    list += "'";
    list += ClassName(derived[i]);
    list += "'";
  }
  SetError(error, FormatString("Adding component failed. Add required component of type %s to the game object '%s' first.",
                               list.c_str(), gameObject.GetName()));
  return false;
}

// --- Adding -------------------------------------------------------------------------------------

void InitializeNewObject(Object& object)
{
  object.Reset();
  object.ResetFromContext();
  object.PostLoad(kPostLoadDefault);
}

// Expects that AddComponent has made its checks; the only refusal of its own is a class that can't
// be created. The component is attached before its script is set and before the load step, so
// script code that runs there already finds it on its game object.
Component* ProduceAndAddComponent(GameObject& gameObject, int32_t classID, Object* script, LabeledString* error)
{
  Object* object = CreateObjectOfClass(classID, 0, kMemBaseObject, kCreateObjectDefault);
  if (object == nullptr)
  {
    SetError(error, FormatString("Can't add component because the component '%s' can't be produced.", ClassName(classID)));
    return nullptr;
  }
  Component& component = *static_cast<Component*>(object);
  const int32_t id = component.GetInstanceID();
  component.Reset();
  gameObject.AttachComponent(component);
  // A script's constructor, Awake or OnEnable may destroy the new component
  // (or its game object): the caller then gets null, never a freed one.
  if (classID == kMonoBehaviourClassID && gScriptingHooks.setBehaviourScript != nullptr)
  {
    gScriptingHooks.setBehaviourScript(&component, script);
    // Only the address is compared, the component itself is not read, as it may be freed by now.
    if (FindObjectById(id) != &component)
      return nullptr;
  }
  component.Reset();
  component.ResetFromContext();
  component.PostLoad(kPostLoadCreated);
  return FindObjectById(id) == &component ? &component : nullptr;
}

// Nothing is changed until the class, duplicate and prefab checks have passed. The required
// components are added next, and they stay on the game object even if a later check refuses the
// component itself.
Component* AddComponent(GameObject& gameObject, int32_t classID, Object* script, LabeledString* error)
{
  if (!Object::IsClassDerivedFrom(classID, Component::kClassID))
  {
    SetError(error, FormatString("Can't add component because '%s' is not derived from Component.", ClassName(classID)));
    return nullptr;
  }
  if (gameObject.CountDerivedComponents(classID) != 0 && !DoesComponentAllowMultiple(classID))
  {
    SetError(error, FormatString("Can't add component '%s' to %s because such a component is already added to the game object!",
                                 ClassName(classID), gameObject.GetName()));
    return nullptr;
  }
  if ((gameObject.GetHideFlags() & kGeneratedPrefabHideFlag) && gameObject.IsPersistent())
  {
    SetError(error, FormatString("Can't add component '%s' to %s because the game object is a generated prefab and can only be modified through an AssetPostprocessor.",
                                 ClassName(classID), gameObject.GetName()));
    return nullptr;
  }

  // For a FlareLayer on a game object without Camera and Transform, the nested call for Camera
  // first adds Transform, then Camera, and only then is the FlareLayer created. A requirement that
  // can't be met ends the whole addition, with the reason in the log and not in error.
  for (int32_t requiredID : GetRequiredComponents(classID))
  {
    if (gameObject.CountDerivedComponents(requiredID) != 0)
      continue;
    if (!AddRequiredComponent(gameObject, requiredID, nullptr, kLineRequiredComponentFailed))
      return nullptr;
  }

  if (classID == kMonoBehaviourClassID)
  {
    if (!CheckScript(script, error))
      return nullptr;
    // Failures here do not stop the addition, unlike those of the engine class requirements above.
    // It comes after CheckScript, so nothing is added for a script that is refused.
    AddScriptRequirements(gameObject, GetScriptClassOf(script));
  }

  const ClassInfo* info = FindClassInfo(classID);
  if (info != nullptr && info->isAbstract)
  {
    SetError(error, FormatString("Cannot add component of type '%s' because it is abstract. Add component of type that is derived from '%s' instead.",
                                 ClassName(classID), ClassName(classID)));
    return nullptr;
  }
  return ProduceAndAddComponent(gameObject, classID, script, error);
}

// The name must not be null. "BrimoEngine.Camera" and "Camera" mean the same, since the prefix is
// cut off first. An engine component class wins over a script of the same name; a script is also
// tried when the name belongs to an engine class that is no component.
Component* AddComponentByName(GameObject& gameObject, const char* className, LabeledString* error)
{
  if (std::strncmp(className, kEngineNamespacePrefix, kEngineNamespacePrefixLength) == 0)
    className += kEngineNamespacePrefixLength;
  const int32_t classID = ClassIdFromName(className);
  if (classID >= 0 && Object::IsClassDerivedFrom(classID, Component::kClassID))
    return AddComponent(gameObject, classID, nullptr, error);
  Object* script = gScriptingHooks.findScriptByClassName != nullptr ? gScriptingHooks.findScriptByClassName(className) : nullptr;
  if (script != nullptr)
    return AddComponent(gameObject, kMonoBehaviourClassID, script, error);
  if (classID < 0)
    SetError(error, FormatString("Can't add component because class '%s' doesn't exist!", className));
  else
    SetError(error, FormatString("Can't add component because '%s' is not derived from Component.", className));
  return nullptr;
}

// The list must end with a null pointer. Failures show up only in the log.
void AddComponentsByName(GameObject& gameObject, const char* firstName, ...)
{
  va_list names;
  va_start(names, firstName);
  AddComponentsByNameV(gameObject, firstName, names);
  va_end(names);
}

// --- Removing and destroying --------------------------------------------------------------------

bool CanRemoveComponent(Component& component, LabeledString* error)
{
  GameObject* gameObject = component.GetGameObjectPtr();
  if (gameObject == nullptr || gameObject->GetComponentIndex(&component) < 0)
    return false;
  const int32_t classID = component.GetClassID();
  if (classID == Transform::kClassID)
  {
    SetError(error, "Can't destroy Transform component. If you want to destroy the game object please call 'Destroy' on the game object instead. Destroying the transform component is not allowed.");
    return false;
  }

  const bool isScript = classID == kMonoBehaviourClassID;
  ScriptingClassPtr scriptClass = isScript ? GetScriptClassOf(GetScriptOf(component)) : nullptr;
  LabeledString dependents;
  // Counts the component itself too, since the loop passes over it. With two of a kind and one
  // dependent the count is 2 and one may go; for the remaining one it is 1 and removal is refused.
  int32_t sameKind = 0;
  for (size_t i = 0; i < gameObject->GetComponentCount(); ++i)
  {
    Component* other = gameObject->GetComponentPtrAtIndex(i);
    if (other == nullptr)
      continue;
    const int32_t otherID = other->GetClassID();
    LabeledString dependent;
    if (GetRequiredComponents(otherID).contains(classID))
      dependent = ClassName(otherID);
    else if (otherID == kMonoBehaviourClassID)
    {
      ScriptingClassPtr types[kMaxRequiredScriptTypes];
      Object* otherScript = GetScriptOf(*other);
      const size_t count = GetRequiredScriptTypes(GetScriptClassOf(otherScript), types);
      for (size_t t = 0; t < count; ++t)
      {
        // Tests the component being removed against the required type, so a class derived from
        // that type counts as needed as well. One match is enough to list the script once.
        if (ComponentDerivesFromManagedClass(component, types[t]))
        {
          const char* scriptName = gScriptingHooks.getScriptFullClassName != nullptr ? gScriptingHooks.getScriptFullClassName(otherScript) : "";
          dependent = LabeledString(scriptName) + " (Script)";
          break;
        }
      }
    }
    if (!dependent.empty())
    {
      if (!dependents.empty())
        dependents += ", ";
      dependents += dependent;
    }
    // All script behaviours share one class id, so for them the managed class must be equal too;
    // otherwise any other script would pass as a replacement.
    if (otherID == classID && (!isScript || GetScriptClassOf(GetScriptOf(*other)) == scriptClass))
      ++sameKind;
  }

  if (!dependents.empty() && sameKind <= 1)
  {
    SetError(error, FormatString("Can't remove %s because %s depends on it", GetComponentDisplayName(component).c_str(), dependents.c_str()));
    return false;
  }
  // Success empties the text, so a message left from an earlier call isn't taken for a refusal.
  SetError(error, LabeledString());
  return true;
}

// Holds a single hook: a new one replaces the previous, and null takes it away.
void SetDeferDestroyHook(DeferDestroyHook hook)
{
  gDeferDestroy = hook;
}

// A hook is stored once however often it is added, so a single removal is enough.
void AddDeferDestroyHook(DeferDestroyHook hook)
{
  if (std::find(gMoreDeferDestroyHooks.begin(), gMoreDeferDestroyHooks.end(), hook) == gMoreDeferDestroyHooks.end())
    gMoreDeferDestroyHooks.push_back(hook);
}

void RemoveDeferDestroyHook(DeferDestroyHook hook)
{
  gMoreDeferDestroyHooks.erase(std::remove(gMoreDeferDestroyHooks.begin(), gMoreDeferDestroyHooks.end(), hook),
                               gMoreDeferDestroyHooks.end());
}

namespace
{
// Stops at the first owner that takes the object, so no second one is asked to take it as well.
// The hooks are called while the list is iterated; they must not add or remove hooks, which would
// invalidate the loop.
bool AnyOwnerDefersDestroy(Object& object)
{
  if (gDeferDestroy != nullptr && gDeferDestroy(object))
    return true;
  for (DeferDestroyHook hook : gMoreDeferDestroyHooks)
    if (hook(object))
      return true;
  return false;
}
}

// The common entry for destroying anything at once. The check for forbidden callbacks comes before
// the null test, so a call with null is logged there too, with id 0. If an owner defers the
// object, nothing more happens here and that owner has to destroy it. skipDependencyCheck matters
// for components only.
void DestroyObjectImmediate(Object* object, bool skipDependencyCheck)
{
  if (IsImmediateDestroyForbidden())
  {
    LogError("Destroying object immediately is not permitted during physics trigger and contact callbacks. You must use Destroy instead.",
             kLineImmediateDestroyForbidden, object != nullptr ? object->GetInstanceID() : 0);
    return;
  }
  if (object == nullptr || AnyOwnerDefersDestroy(*object))
    return;
  if (Component* component = CastToComponent(object))
  {
    DestroyComponentImmediate(*component, skipDependencyCheck);
    return;
  }
  if (object->GetClassID() == GameObject::kClassID)
  {
    GameObject& gameObject = *static_cast<GameObject*>(object);
    if (gameObject.IsBeingDestroyed())
      LogError(kDestroyedMultipleTimes, kLineGameObjectDestroyedTwice, object->GetInstanceID());
    else
      DestroyGameObjectHierarchy(gameObject);
    return;
  }
  if (object->GetClassID() == kAssetBundleClassID)
  {
    LogError("Destroying AssetBundle directly is not permitted.\nUse AssetBundle.UnloadBundle to destroy an asset bundle.",
             kLineAssetBundleDestroyed, object->GetInstanceID());
    return;
  }
  // Other objects have no components or hierarchy to notify and are deleted directly.
  DeleteObject(object);
}

// The request carries the instance id and not the pointer, so it doesn't rely on the object still
// existing when the delay ends. Null becomes id 0.
void DestroyObjectDelayed(Object* object, float delay)
{
  CallDelayed(&DestroyDelayedCallback, object != nullptr ? object->GetInstanceID() : 0, delay, nullptr, 0.0f, nullptr,
              kRunDynamicFrameRate | kRunFixedFrameRate);
}

void DestroyGameObjectHierarchy(GameObject& gameObject)
{
  // The whole hierarchy hears of it, parents first, before anything goes.
  WalkGameObjectHierarchy(gameObject, [](GameObject& g) { g.WillDestroyGameObject(); }, [](GameObject&) {});
  // Done between the two walks, while the transform still exists, so a parent that survives keeps
  // no child entry for a deleted object.
  if (Transform* transform = static_cast<Transform*>(FindComponentOfExactClass(gameObject, Transform::kClassID)))
    transform->RemoveFromParent();
  // Children first: a parent outlives everything below it.
  WalkGameObjectHierarchy(gameObject, [](GameObject&) {}, [](GameObject& g) { DeleteGameObjectAndComponents(g); });
}

// --- Creating ------------------------------------------------------------------------------------

GameObject& CreateGameObject(const char* name, const char* firstComponentName, ...)
{
  GameObject& gameObject = MakeGameObject(name, true, false, 0, kLineCreateGameObject);
  va_list names;
  va_start(names, firstComponentName);
  AddComponentsByNameV(gameObject, firstComponentName, names);
  va_end(names);
  return gameObject;
}

// With activate false the components are added to an inactive object, and the caller has to
// activate it later.
GameObject& CreateGameObjectWithHideFlags(const char* name, bool activate, uint32_t hideFlags, const char* firstComponentName, ...)
{
  GameObject& gameObject = MakeGameObject(name, activate, true, hideFlags, kLineCreateGameObjectWithHideFlags);
  va_list names;
  va_start(names, firstComponentName);
  AddComponentsByNameV(gameObject, firstComponentName, names);
  va_end(names);
  return gameObject;
}

// Creates the object with all its components first and fills in mesh and material afterwards. If a
// hook is missing, that part is left out and the object is still returned; only a type out of
// range gives null.
GameObject* CreatePrimitive(int32_t type)
{
  struct Primitive
  {
    const char* name;
    const char* collider;
    const char* mesh;
  };
  // Indexed by the type value, so the rows must keep the order from kPrimitiveSphere to
  // kPrimitivePlane. The cylinder has no collider of its own shape and uses the capsule's.
  static constexpr Primitive kPrimitives[] = {
    {"Sphere", "SphereCollider", "New-Sphere.fbx"},
    {"Capsule", "CapsuleCollider", "New-Capsule.fbx"},
    {"Cylinder", "CapsuleCollider", "New-Cylinder.fbx"},
    {"Cube", "BoxCollider", "Cube.fbx"},
    {"Plane", "MeshCollider", "New-Plane.fbx"},
  };
  if (type < kPrimitiveSphere || type > kPrimitivePlane)
    return nullptr;
  const Primitive& primitive = kPrimitives[type];
  GameObject& gameObject = CreateGameObject(primitive.name, "MeshFilter", primitive.collider, "MeshRenderer", nullptr);

  Object* mesh = gPrimitiveHooks.getBuiltinResource != nullptr ? gPrimitiveHooks.getBuiltinResource(kMeshClassID, primitive.mesh) : nullptr;
  Component* meshFilter = FindComponentOfClass(gameObject, ClassIdFromName("MeshFilter"));
  if (meshFilter != nullptr && gPrimitiveHooks.setSharedMesh != nullptr)
    gPrimitiveHooks.setSharedMesh(meshFilter, mesh);
  // The collider sizes itself to the mesh.
  if (Component* collider = FindComponentOfClass(gameObject, ClassIdFromName(primitive.collider)))
    InitializeNewObject(*collider);
  Object* material = gPrimitiveHooks.getBuiltinResource != nullptr ? gPrimitiveHooks.getBuiltinResource(kMaterialClassID, "Default-Diffuse.mat") : nullptr;
  Component* renderer = FindComponentOfClass(gameObject, ClassIdFromName("MeshRenderer"));
  if (renderer != nullptr && gPrimitiveHooks.setMaterial != nullptr)
    gPrimitiveHooks.setMaterial(renderer, 0, material);
  return &gameObject;
}

// --- Finding and messaging -------------------------------------------------------------------------

GameObject* FindGameObjectWithTag(uint16_t tag)
{
  for (ListNode<GameObject>& node : GetActiveTaggedGameObjects())
  {
    if ((*node).GetTag() == tag)
      return &*node;
  }
  return nullptr;
}

// Appends to result without clearing it, so a caller can gather several tags in one vector.
void FindGameObjectsWithTag(uint16_t tag, std::vector<GameObject*>& result)
{
  for (ListNode<GameObject>& node : GetActiveTaggedGameObjects())
  {
    if ((*node).GetTag() == tag)
      result.push_back(&*node);
  }
}

GameObject* FindMainCamera()
{
  for (ListNode<GameObject>& node : GetActiveTaggedGameObjects())
  {
    GameObject& gameObject = *node;
    if (gameObject.GetTag() != kMainCameraTag)
      continue;
    Component* camera = FindComponentOfClass(gameObject, kCameraClassID);
    // A tagged object whose camera is missing or disabled doesn't end the search, so a later one
    // with an enabled camera is still found.
    if (camera != nullptr && static_cast<Behaviour*>(camera)->GetEnabled())
      return &gameObject;
  }
  return nullptr;
}

bool ComponentDerivesFromManagedClass(Component& component, ScriptingClassPtr klass)
{
  return IsSubclassOf(GetManagedClassOf(component), klass);
}

// For engine classes klass is ignored and the class id decides. For script behaviours the class of
// the instance is compared, not the one of its script as in GetManagedClassOf, and a null klass
// finds nothing.
Component* FindComponentWithScriptClass(GameObject& gameObject, int32_t classID, ScriptingClassPtr klass)
{
  if (classID != kMonoBehaviourClassID)
    return FindComponentOfClass(gameObject, classID);
  if (klass == nullptr || gScriptingHooks.getBehaviourInstanceClass == nullptr)
    return nullptr;
  for (size_t i = 0; i < gameObject.GetComponentCount(); ++i)
  {
    if (!Object::IsClassDerivedFrom(gameObject.GetComponentClassIDAtIndex(i), kMonoBehaviourClassID))
      continue;
    Component* behaviour = gameObject.GetComponentPtrAtIndex(i);
    if (behaviour != nullptr && IsSubclassOf(gScriptingHooks.getBehaviourInstanceClass(behaviour), klass))
      return behaviour;
  }
  return nullptr;
}

// Works in two passes, collecting the ids of the active objects before the first message is sent.
// Objects that a receiver creates or activates meanwhile do not get this message.
void BroadcastMessageToActiveGameObjects(const MessageIdentifier& message, MessageData& data)
{
  dynamic_array<Object*> gameObjects(kMemTempAlloc);
  CollectObjectsOfClass(GameObject::kClassID, &gameObjects, true);
  dynamic_array<int32_t> active(kMemTempAlloc);
  for (Object* object : gameObjects)
  {
    if (static_cast<GameObject*>(object)->IsActive())
      active.push_back(object->GetInstanceID());
  }
  // A receiver may destroy or deactivate the ones after it.
  for (int32_t id : active)
  {
    GameObject* gameObject = static_cast<GameObject*>(FindObjectById(id));
    if (gameObject != nullptr && gameObject->IsActive())
      SendToComponents(*gameObject, message, data);
  }
}

// Gives the name and then the type in brackets, as in "Cube (BrimoEngine.GameObject)". A script
// behaviour shows the full name of its class without the prefix; if that can't be found it is
// described by its engine class.
LabeledString GetObjectDescription(Object* object)
{
  if (object == nullptr)
    return "null";
  LabeledString type;
  const char* fullClassName = nullptr;
  if (object->GetClassID() == kMonoBehaviourClassID && gScriptingHooks.getScriptFullClassName != nullptr)
  {
    if (Object* script = GetScriptOf(*static_cast<Component*>(object)))
      fullClassName = gScriptingHooks.getScriptFullClassName(script);
  }
  if (fullClassName != nullptr)
    type = fullClassName;
  else
    type = LabeledString(kEngineNamespacePrefix) + object->GetClassName();
  return FormatString("%s (%s)", object->GetName(), type.c_str());
}

// The short form used in refusal texts: the script's own name with " (Script)" for a script
// behaviour, and the plain class name for others or when the script is gone.
LabeledString GetComponentDisplayName(Component& component)
{
  if (component.GetClassID() == kMonoBehaviourClassID)
  {
    if (Object* script = GetScriptOf(component))
      return LabeledString(script->GetName()) + " (Script)";
  }
  return component.GetClassName();
}
