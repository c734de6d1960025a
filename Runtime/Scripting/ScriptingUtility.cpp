/*
 * Carries out object operations for script code on native objects. Most entry points turn a
 * managed type or name into a class or script, work on game objects and components, and hand back
 * wrappers. The hierarchy walk and the message senders keep instance ids instead of pointers and
 * look each one up again before use, because the script methods they call may destroy objects.
 * Component searches reduce a managed type to either an engine class id or a managed class, then
 * share one collector. Failures in creating script objects and adding components are logged where
 * the message is known, and null goes back to the caller.
 */
#include "Runtime/Scripting/ScriptingUtility.h"
#include <algorithm>
#include <cstring>
#include <unordered_set>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/ScriptingArrays.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/BaseClasses/ClassIDs.h"

namespace
{
  // A bit mask tested with &, so a flags value of 5 also hides the object, since 5 & 4 is 4.
  constexpr uint32_t kHideFlagsHiddenFromFind = 4;

  // True for the class itself, a derived class or, because the last argument turns on the
  // interface check, a class implementing parent when that is an interface. A null on either side
  // gives false, so callers may pass a class they failed to find.
  bool IsSameOrSubclass(MonoClass* klass, MonoClass* parent)
  {
    return klass != nullptr && parent != nullptr && (klass == parent || mono_class_is_subclass_of(klass, parent, 1));
  }

  // The class test comes before the cast, so null and objects of other classes both come back as
  // null.
  MonoBehaviour* AsScriptBehaviour(Object* object)
  {
    return object != nullptr && object->IsDerivedFrom(MonoBehaviour::kClassID) ? static_cast<MonoBehaviour*>(object) : nullptr;
  }

  Transform* TransformOf(const GameObject& gameObject)
  {
    return static_cast<Transform*>(FindComponentOfExactClass(gameObject, Transform::kClassID));
  }

  // Null when the id has no object now, or when it belongs to something other than a game object.
  GameObject* LiveGameObject(int32_t instanceID)
  {
    Object* object = FindObjectById(instanceID);
    return object != nullptr && object->GetClassID() == GameObject::kClassID ? static_cast<GameObject*>(object) : nullptr;
  }

  // Game objects of the hierarchy under root, parents before children, each
  // transform once. The walk keeps instance ids, looked up before each use:
  // a visit may call script code that destroys the object visited, a later
  // sibling or the root itself; destroyed ones are skipped.
  template<class Visit>
  bool VisitHierarchy(GameObject& root, Visit visit)
  {
    bool any = false;
    std::unordered_set<int32_t> seen;
    // Used as a stack. For a root with children A and B, B is pushed before A, so A and everything
    // under it come out before B.
    std::vector<int32_t> pending{root.GetInstanceID()};
    while (!pending.empty())
    {
      const int32_t id = pending.back();
      pending.pop_back();
      GameObject* gameObject = LiveGameObject(id);
      if (gameObject == nullptr)
        continue;
      // The |= does not short-circuit: the visit runs for the remaining objects even after one has
      // returned true.
      any |= visit(*gameObject);
      // The pointer from before the visit may be dangling now, so it is fetched again. Children
      // are read after the visit, so those it added or detached are taken into account.
      gameObject = LiveGameObject(id);
      Transform* transform = gameObject != nullptr ? TransformOf(*gameObject) : nullptr;
      // An object without a transform has been visited but has no children to follow. The set
      // holds transforms already expanded, which stops a parent chain that loops back on itself.
      if (transform == nullptr || !seen.insert(transform->GetInstanceID()).second)
        continue;
      // Reversed onto the stack so the children come out in child order.
      for (size_t i = transform->GetChildrenCount(); i-- > 0;)
      {
        // The loop condition tests i before decrementing it, so the unsigned index runs from count
        // - 1 down to 0 and a count of 0 skips the loop without wrapping round.
        Transform* child = transform->GetChild(i);
        GameObject* childObject = child != nullptr ? child->GetGameObjectPtr() : nullptr;
        if (childObject != nullptr && seen.count(child->GetInstanceID()) == 0)
          pending.push_back(childObject->GetInstanceID());
      }
    }
    return any;
  }

  MonoScript* ScriptForClass(MonoClass* klass)
  {
    MonoManager* manager = GetMonoManager();
    return manager != nullptr && klass != nullptr ? manager->FindScriptForClass(klass) : nullptr;
  }

  MonoScript* ScriptForClassName(const char* name)
  {
    MonoManager* manager = GetMonoManager();
    return manager != nullptr && name != nullptr ? manager->FindScriptByClassName(name) : nullptr;
  }

  // The three refusals of scriptable-object creation; the script when none applies.
  MonoScript* CheckScriptableObjectScript(MonoScript* script, const char* name)
  {
    // This test must come first, as the two below dereference the script. The name goes into %s,
    // so callers must pass a non-null string.
    if (script == nullptr)
    {
      ErrorString(FormatString("Instance of %s couldn't be created because there is no script with that name.", name).c_str());
      return nullptr;
    }
    if (script->GetScriptType() != kScriptTypeScriptableObject)
    {
      ErrorString(FormatString("Instance of %s couldn't be created. The the script class needs to derive from ScriptableObject.", name).c_str());
      return nullptr;
    }
    // Reached with a script of the right kind that has no managed class to instantiate.
    if (script->GetClass() == nullptr)
    {
      ErrorString(FormatString("Instance of %s couldn't be created. All script needs to successfully compile first!", name).c_str());
      return nullptr;
    }
    return script;
  }

  // Passes null through, so a failed CreateScriptObject turns into a null result without a test in
  // each caller.
  MonoObject* InstanceOf(MonoBehaviour* behaviour)
  {
    return behaviour != nullptr ? behaviour->GetInstance() : nullptr;
  }

  bool IsSceneObject(Object& object)
  {
    // Persistent objects are ruled out before anything else, whatever their class or active state.
    if (object.IsPersistent())
      return false;
    if (object.GetClassID() == GameObject::kClassID)
      return static_cast<GameObject&>(object).IsActive();
    if (!object.IsDerivedFrom(Component::kClassID))
      return true;
    // A scriptable object is a MonoBehaviour without a game object, so it has to be accepted here;
    // the game object test below would reject it.
    if (MonoBehaviour* behaviour = AsScriptBehaviour(&object); behaviour != nullptr && behaviour->GetScriptType() == kScriptTypeScriptableObject)
      return true;
    GameObject* gameObject = static_cast<Component&>(object).GetGameObjectPtr();
    return gameObject != nullptr && gameObject->IsActive();
  }

  // The class id searched for a managed type: an engine non-behaviour type
  // by its engine class (-1 when its name is not registered), every other
  // type by its managed class (classID 0 then).
  void SearchKeyForType(MonoClass* klass, int32_t& classID, MonoClass*& managed)
  {
    if (IsEngineNonBehaviourClass(klass))
    {
      // An unregistered name leaves both keys empty, -1 and null, and the collector then matches
      // nothing.
      classID = ClassIdFromName(mono_class_get_name(klass));
      managed = nullptr;
    }
    else
    {
      // The collector ignores the class id whenever a managed class is given, so this value only
      // marks it as unused.
      classID = -1;
      managed = klass;
    }
  }

  MonoObject* WrapperOfComponent(Component* component)
  {
    return component != nullptr ? ObjectToScriptObject(component) : nullptr;
  }

  // A component that its own script destroyed while being added comes back
  // null without an error; its game object may be gone too, so it is not read.
  void LogAddComponentFailure(const LabeledString& error, GameObject& gameObject)
  {
    if (!error.empty())
      LogMessageString(error, 0, __FILE__, __LINE__, kLogModeLog, gameObject.GetInstanceID());
  }
}

// --- Script objects -----------------------------------------------------------------------------

MonoBehaviour* CreateScriptObject(MonoScript& script, MonoObject* instance)
{
  // Builds the native side in a fixed order: the script and its instance are attached first, so
  // that the resets and the final PostLoad work on a behaviour that already knows its class. A
  // null instance means the caller has no managed object to bind.
  MonoBehaviour* behaviour =
    static_cast<MonoBehaviour*>(CreateObjectOfClass(MonoBehaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  if (behaviour == nullptr)
    return nullptr;
  behaviour->SetScript(PPtr<MonoScript>(&script), instance);
  behaviour->Reset();
  behaviour->ResetFromContext();
  behaviour->PostLoad(kPostLoadCreated);
  return behaviour;
}

MonoObject* CreateScriptableObjectWithType(MonoReflectionType* type)
{
  MonoClass* klass = ScriptTypeToMonoClass(type);
  // Tested before the script checks because their messages need the name of the class.
  if (klass == nullptr)
  {
    ErrorString("Instance couldn't be created because type was null.");
    return nullptr;
  }
  MonoScript* script = CheckScriptableObjectScript(ScriptForClass(klass), mono_class_get_name(klass));
  return script != nullptr ? InstanceOf(CreateScriptObject(*script, nullptr)) : nullptr;
}

MonoObject* CreateScriptableObject(const char* className)
{
  // The replacement gives both the script lookup and the %s in the refusal messages a valid
  // string.
  const char* name = className != nullptr ? className : "";
  MonoScript* script = CheckScriptableObjectScript(ScriptForClassName(name), name);
  return script != nullptr ? InstanceOf(CreateScriptObject(*script, nullptr)) : nullptr;
}

void ConstructScriptableObject(MonoObject* object)
{
  // A non-zero id means the wrapper already belongs to a native object; going on would create a
  // second one for it.
  if (object == nullptr || GetWrapperInstanceID(object) != 0)
    return;
  MonoClass* klass = mono_object_get_class(object);
  const char* nameSpace = mono_class_get_namespace(klass);
  const char* name = mono_class_get_name(klass);
  // For class Item in namespace Game this reads "Game.Item must be instantiated ... instead of new
  // Item."; without a namespace the dot is dropped too.
  WarningString(FormatString("%s%s%s must be instantiated using the ScriptableObject.CreateInstance method instead of new %s.",
                             nameSpace, nameSpace[0] != '\0' ? "." : "", name, name)
                  .c_str());
  // Passing the object makes it the new behaviour's instance. When a check refuses, the managed
  // object exists without a native side.
  if (MonoScript* script = CheckScriptableObjectScript(ScriptForClass(klass), name))
    CreateScriptObject(*script, object);
}

// --- Destroying -------------------------------------------------------------------------------------

void DestroyObjectFromScript(int32_t instanceID, float delay)
{
  // Id 0 stands for no object and ends here quietly. Any other id may cause the object to be
  // loaded just to be destroyed.
  Object* object = instanceID != 0 ? FindOrLoadObject(instanceID) : nullptr;
  if (object == nullptr)
    return;
  // With a positive delay nothing is disabled, so the behaviours keep running until the
  // destruction happens.
  if (delay <= 0.0f)
  {
    if (object->IsDerivedFrom(Behaviour::kClassID))
      static_cast<Behaviour*>(object)->SetEnabled(false);
    else if (object->GetClassID() == GameObject::kClassID)
    {
      GameObject& gameObject = static_cast<GameObject&>(*object);
      auto disableBehaviours = [](GameObject& owner) {
        // The count is read on each pass, so the index stays in range if disabling a behaviour
        // changes the component list.
        for (size_t i = 0; i < owner.GetComponentCount(); ++i)
        {
          Component* component = owner.GetComponentPtrAtIndex(i);
          if (component != nullptr && component->IsDerivedFrom(Behaviour::kClassID))
            static_cast<Behaviour*>(component)->SetEnabled(false);
        }
      };
      disableBehaviours(gameObject);
      // Goes one level down only: behaviours on grandchildren are not disabled here.
      if (Transform* transform = TransformOf(gameObject))
      {
        for (size_t i = 0; i < transform->GetChildrenCount(); ++i)
        {
          Transform* child = transform->GetChild(i);
          if (GameObject* childObject = child != nullptr ? child->GetGameObjectPtr() : nullptr)
            disableBehaviours(*childObject);
        }
      }
    }
  }
  DestroyObjectDelayed(object, delay);
}

// --- Finding ---------------------------------------------------------------------------------------------

MonoArray* FindAllObjectsOfType(MonoReflectionType* type, FindObjectsMode mode)
{
  MonoClass* klass = ScriptTypeToMonoClass(type);
  if (klass == nullptr)
  {
    ErrorString("FindAllObjectsOfType: Invalid Type");
    return nullptr;
  }
  // -1 means the managed class has no engine class behind it, so there is nothing to search for.
  const int32_t classID = ScriptClassToClassId(klass);
  if (classID == -1)
  {
    ErrorString((LabeledString("FindAllObjectsOfType: The type has to be derived from BrimoEngine.Object. Type is ") +
                 mono_class_get_name(klass) + ".")
                  .c_str());
    return nullptr;
  }

  dynamic_array<int32_t> ids(kMemBaseObject);
  // Collects ids, not pointers, so an object that goes away before its turn is found missing below
  // and skipped. The ids are signed: 12, -4 and 7 are returned in the order -4, 7, 12.
  CollectObjectIdsOfClass(classID, &ids, false);
  std::sort(ids.begin(), ids.end());

  std::vector<MonoObject*> found;
  for (int32_t id : ids)
  {
    Object* object = FindObjectById(id);
    if (object == nullptr)
      continue;
    // Flagged objects are left out of both other modes. The including-hidden mode skips this test
    // and the scene test below, so it also returns assets and inactive objects.
    if ((object->GetHideFlags() & kHideFlagsHiddenFromFind) != 0 && mode != kFindIncludingHidden)
      continue;
    if (mode == kFindSceneObjectsOnly && !IsSceneObject(*object))
      continue;
    // Objects without a wrapper are dropped here, so the array made below has no empty slots from
    // them.
    MonoObject* wrapper = ObjectToScriptObject(object);
    if (wrapper == nullptr)
      continue;
    // The class id search cannot tell one script class from another, as they share the native
    // class MonoBehaviour. For these objects the wrapper's own managed class decides whether they
    // match the requested type.
    const bool managedKind = object->IsDerivedFrom(MonoBehaviour::kClassID) || object->IsDerivedFrom(kCubemapClassID);
    if (managedKind && !IsSameOrSubclass(mono_object_get_class(wrapper), klass))
      continue;
    found.push_back(wrapper);
  }

  // If the array cannot be created, the loop does not run and null is returned.
  MonoArray* array = CreateScriptArray(klass, found.size());
  for (size_t i = 0; array != nullptr && i < found.size(); ++i)
    SetScriptArrayElement(array, i, found[i]);
  return array;
}

// --- Messages by name -------------------------------------------------------------------------------------

bool SendMessageToScripts(GameObject& gameObject, const char* name, MonoObject* value)
{
  // Tests this object alone. The upward and downward walks still continue past an inactive object,
  // so active ones beyond it get the message.
  if (!gameObject.IsActive())
    return false;
  bool found = false;
  // Collected first: a called method may add or remove components.
  std::vector<int32_t> behaviours;
  for (size_t i = 0; i < gameObject.GetComponentCount(); ++i)
  {
    if (gameObject.GetComponentClassIDAtIndex(i) == MonoBehaviour::kClassID)
    {
      if (Component* component = gameObject.GetComponentPtrAtIndex(i))
        behaviours.push_back(component->GetInstanceID());
    }
  }
  for (int32_t id : behaviours)
  {
    // Skips a behaviour that an earlier receiver destroyed. One added during the calls is not in
    // the list and gets no message this time.
    MonoBehaviour* behaviour = AsScriptBehaviour(FindObjectById(id));
    if (behaviour == nullptr || behaviour->GetInstance() == nullptr)
      continue;
    // The result tells whether the method exists, not what it returned: with three scripts of
    // which two have it, two calls are made and the result is true.
    if (MonoMethod* method = behaviour->FindMethod(name))
    {
      behaviour->CallMethodHandlingCoroutine(method, value);
      found = true;
    }
  }
  return found;
}

bool ScriptSendMessage(GameObject& gameObject, const char* name, MonoObject* value)
{
  return SendMessageToScripts(gameObject, name, value);
}

bool ScriptSendMessageUpwards(GameObject& gameObject, const char* name, MonoObject* value)
{
  // By ids, as in the downward walk: a receiver may destroy its own game
  // object or one above it.
  bool found = false;
  // Transforms already passed; meeting one again ends the walk, so a cyclic parent chain cannot
  // loop for ever.
  std::unordered_set<int32_t> seen;
  int32_t id = gameObject.GetInstanceID();
  while (GameObject* current = LiveGameObject(id))
  {
    found |= SendMessageToScripts(*current, name, value);
    // Looked up again after the calls. If a receiver destroyed this game object, its parent can no
    // longer be reached and the walk ends; if it moved the object, the new parent is followed.
    current = LiveGameObject(id);
    Transform* transform = current != nullptr ? TransformOf(*current) : nullptr;
    if (transform == nullptr || !seen.insert(transform->GetInstanceID()).second)
      break;
    Transform* parent = transform->GetParent();
    GameObject* parentObject = parent != nullptr ? parent->GetGameObjectPtr() : nullptr;
    if (parentObject == nullptr)
      break;
    id = parentObject->GetInstanceID();
  }
  return found;
}

bool ScriptBroadcastMessage(GameObject& gameObject, const char* name, MonoObject* value)
{
  return VisitHierarchy(gameObject, [&](GameObject& each) { return SendMessageToScripts(each, name, value); });
}

// --- Components by type or name ------------------------------------------------------------------------------

void CollectComponentsOfScriptType(GameObject& gameObject, int32_t classID, MonoClass* klass, std::vector<Component*>& out,
                                   const ComponentSearch& search)
{
  // Appends matches to out, which is the real result; the returned bool is ignored by both uses
  // below.
  auto collect = [&](GameObject& each) {
    // The hierarchy walk has no early exit, so once a match exists the remaining objects are still
    // visited and leave here. It also means that out must be empty on entry for a first-match
    // search to find anything.
    if (search.stopAtFirst && !out.empty())
      return false;
    if (!each.IsActive() && !search.includeInactive)
      return false;
    for (size_t i = 0; i < each.GetComponentCount(); ++i)
    {
      Component* component = each.GetComponentPtrAtIndex(i);
      if (component == nullptr)
        continue;
      bool matches;
      // A managed class takes precedence and classID is then ignored. A behaviour whose class is
      // null does not match.
      if (klass != nullptr)
      {
        MonoBehaviour* behaviour = AsScriptBehaviour(component);
        matches = behaviour != nullptr && IsSameOrSubclass(behaviour->GetClass(), klass);
      }
      else
        matches = classID >= 0 && component->IsDerivedFrom(classID);
      if (!matches)
        continue;
      out.push_back(component);
      if (search.stopAtFirst)
        return true;
    }
    return false;
  };
  if (search.recurse)
    VisitHierarchy(gameObject, collect);
  else
    collect(gameObject);
}

namespace
{
  // The components of a managed type under the search's rules; false for a null type.
  bool CollectForType(GameObject& gameObject, MonoClass* klass, const ComponentSearch& search, std::vector<Component*>& found)
  {
    // The false result lets GetComponentsOfScriptType return null for a bad type and an empty
    // array when nothing matches. The single-component searches ignore it, since found stays empty
    // in both cases.
    if (klass == nullptr)
      return false;
    int32_t classID;
    MonoClass* managed;
    SearchKeyForType(klass, classID, managed);
    CollectComponentsOfScriptType(gameObject, classID, managed, found, search);
    return true;
  }
}

MonoObject* GetComponentOfScriptType(GameObject& gameObject, MonoReflectionType* type)
{
  // Searches just this game object, inactive or not, because the other search options keep their
  // defaults.
  std::vector<Component*> found;
  ComponentSearch search;
  search.stopAtFirst = true;
  CollectForType(gameObject, ScriptTypeToMonoClass(type), search, found);
  return found.empty() ? nullptr : WrapperOfComponent(found.front());
}

Component* FindComponentOfScriptClass(GameObject& gameObject, MonoClass* klass)
{
  std::vector<Component*> found;
  ComponentSearch search;
  search.stopAtFirst = true;
  CollectForType(gameObject, klass, search, found);
  return found.empty() ? nullptr : found.front();
}

MonoArray* GetComponentsOfScriptType(GameObject& gameObject, MonoReflectionType* type, bool typedArray, bool recurse, bool includeInactive)
{
  MonoClass* klass = ScriptTypeToMonoClass(type);
  std::vector<Component*> found;
  ComponentSearch search;
  search.recurse = recurse;
  search.includeInactive = includeInactive;
  if (!CollectForType(gameObject, klass, search, found))
    return nullptr;
  // The typed form has the requested class as its element type, the other one Component; the
  // contents are the same. klass is known to be non-null here.
  MonoArray* array = CreateScriptArray(typedArray ? klass : ClassIDToMonoClass(Component::kClassID), found.size());
  // Each component keeps its slot, so one without a wrapper appears as a null element.
  for (size_t i = 0; array != nullptr && i < found.size(); ++i)
    SetScriptArrayElement(array, i, WrapperOfComponent(found[i]));
  return array;
}

MonoObject* GetComponentByName(GameObject& gameObject, const char* name)
{
  if (name == nullptr)
    return nullptr;
  // Registered engine component names take precedence over script class names. If the game object
  // lacks such a component the answer is null, without trying scripts; a registered name that is
  // no component falls through to them.
  const int32_t classID = ClassIdFromName(name);
  if (classID >= 0 && Object::IsClassDerivedFrom(classID, Component::kClassID))
    return WrapperOfComponent(FindComponentOfClass(gameObject, classID));
  MonoScript* script = ScriptForClassName(name);
  MonoClass* klass = script != nullptr ? script->GetClass() : nullptr;
  if (klass == nullptr)
    return nullptr;
  // Compares the class of the live managed instance, so behaviours without an instance are passed
  // over and a script derived from the named one also matches.
  for (size_t i = 0; i < gameObject.GetComponentCount(); ++i)
  {
    MonoBehaviour* behaviour = AsScriptBehaviour(gameObject.GetComponentPtrAtIndex(i));
    MonoObject* instance = InstanceOf(behaviour);
    if (instance != nullptr && IsSameOrSubclass(mono_object_get_class(instance), klass))
      return instance;
  }
  return nullptr;
}

// --- Adding ----------------------------------------------------------------------------------------------------

MonoObject* AddComponentByNameFromScript(GameObject& gameObject, const char* className)
{
  // Filled in by AddComponentByName. If it stays empty on failure, nothing is logged, as when the
  // new component's own script destroyed it.
  LabeledString error;
  Component* component = AddComponentByName(gameObject, className != nullptr ? className : "", &error);
  if (component == nullptr)
  {
    LogAddComponentFailure(error, gameObject);
    return nullptr;
  }
  return WrapperOfComponent(component);
}

MonoObject* AddComponentWithTypeFromScript(GameObject& gameObject, MonoReflectionType* type)
{
  MonoClass* klass = ScriptTypeToMonoClass(type);
  if (klass == nullptr)
    return nullptr;
  LabeledString error;
  Component* component = nullptr;
  // The same division as in SearchKeyForType: engine classes are added by class id, all others as
  // a MonoBehaviour with a script.
  if (IsEngineNonBehaviourClass(klass))
  {
    const int32_t classID = ClassIdFromName(mono_class_get_name(klass));
    if (classID < 0)
      error = FormatString("Can't add component because class '%s' doesn't exist!", mono_class_get_name(klass));
    else
      component = AddComponent(gameObject, classID, nullptr, &error);
  }
  else
  {
    // A class that the manager knows no script for gets one made on demand, so the type can be
    // added without an existing MonoScript.
    MonoScript* script = ScriptForClass(klass);
    if (script == nullptr)
      script = CreateMonoScriptForClass(klass);
    if (script == nullptr)
      error = FormatString("Can't add script behaviour '%s': its class has no script.", mono_class_get_name(klass));
    else
      component = AddComponent(gameObject, MonoBehaviour::kClassID, script, &error);
  }
  // Shared exit for both branches: error holds either a message from above or the one AddComponent
  // supplied.
  if (component == nullptr)
  {
    LogAddComponentFailure(error, gameObject);
    return nullptr;
  }
  return WrapperOfComponent(component);
}

GameObject& CreateGameObjectFromScript(const char* name)
{
  // The default name replaces null alone; an empty name is passed on as it is.
  return CreateGameObject(name != nullptr ? name : "New Game Object", "Transform", nullptr);
}

// --- Equality and look-up ----------------------------------------------------------------------------------------

bool CompareBaseObjects(MonoObject* lhs, MonoObject* rhs)
{
  // A non-null cached pointer counts as live without a lookup. Otherwise the id decides, and the
  // lookup may load the object, so a comparison can trigger loading.
  auto isNull = [](MonoObject* wrapper) {
    return wrapper == nullptr || (GetWrapperCachedPtr(wrapper) == nullptr && FindOrLoadObject(GetWrapperInstanceID(wrapper)) == nullptr);
  };
  const bool lhsNull = isNull(lhs);
  const bool rhsNull = isNull(rhs);
  // A wrapper whose object is gone equals null and any other such wrapper, even with a different
  // id; a live one never equals null.
  if (lhsNull || rhsNull)
    return lhsNull && rhsNull;
  // Compares ids instead of wrapper addresses, so two wrappers of the same object are equal.
  return GetWrapperInstanceID(lhs) == GetWrapperInstanceID(rhs);
}

MonoObject* InstanceIdToScriptObject(int32_t instanceID, bool threaded)
{
  if (instanceID == 0)
    return nullptr;
  if (!threaded)
    return ObjectToScriptObject(FindOrLoadObject(instanceID));
  {
    // Held for both the lookup and the wrapping of a live object. The block ends before
    // ReadObjectThreaded, so the table is not locked during the read.
    ObjectTableAutoLock lock;
    if (Object* live = FindObjectByIdLocked(instanceID))
      return ObjectToScriptObject(live);
  }
  return ObjectToScriptObject(GetPersistentManager().ReadObjectThreaded(instanceID));
}
