/*
 * Implements the script calls on objects, components, game objects, behaviours, scriptable objects
 * and coroutines. A call usually resolves its wrapper to a native object, converts names to UTF-8,
 * forwards to the engine or scripting host, and wraps the result again. Component calls reach
 * their game object through AttachedGameObject and GameObject calls through SelfGameObject; after
 * that both share the same helpers for tags, messages, activation and sibling components. The
 * sibling getters are generated by macros. The tag search keeps static buffers, which ties it to
 * the main thread, while Coroutine_ReleaseCoroutine runs on the finalizer thread.
 */
#include "Runtime/Export/GameObjectExport.h"
#include "Runtime/Animation/AnimationBinding.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"
#include "Runtime/Utilities/LogAssert.h"

#include <vector>

namespace
{
  // The options value that asks for an error when nobody receives the message; with another value
  // a missing receiver passes silently.
  constexpr int32_t kRequireReceiver = 0;

  // The game object of a component wrapper; a component without one raises.
  GameObject& AttachedGameObject(MonoObject* self)
  {
    // The wrapper is resolved first, so a dead component raises its own error before the missing
    // game object is looked at.
    GameObject* gameObject = ScriptingObjectToObject<Component>(self)->GetGameObjectPtr();
    if (gameObject == nullptr)
      RaiseEngineException("The component is not attached to any game object!");
    return *gameObject;
  }

  // The shape shared by the three senders (to the object, upwards and broadcast), so
  // SendNamedMessage can serve them all. The result is true when some script received the message.
  typedef bool (*MessageFunction)(GameObject&, const char*, MonoObject*);

  // The name is converted before the call; a required receiver that no
  // script had is reported with the game object as context.
  void SendNamedMessage(GameObject& gameObject, const char* what, MessageFunction send, MonoString* name, MonoObject* value,
                        int32_t options)
  {
    // Kept in a local because both the send and the error text below use its pointer.
    const LabeledString method = MonoStringToUtf8String(name);
    // Read before the send: receivers are script code that may destroy the game object, and the
    // report must not touch it afterwards.
    const int32_t id = gameObject.GetInstanceID();
    // The send stands first in the condition so that it runs whatever the options are. With
    // options 0 and no receiver, the text reads for example "SendMessage Foo has no receiver!".
    if (!send(gameObject, method.c_str(), value) && options == kRequireReceiver)
      ErrorStringObject(FormatString("%s %s has no receiver!", what, method.c_str()).c_str(), id);
  }

  MonoBehaviour& SelfBehaviour(MonoObject* self) { return *ScriptingObjectToObject<MonoBehaviour>(self); }

  GameObject& SelfGameObject(MonoObject* self) { return *ScriptingObjectToObject<GameObject>(self); }

  // The first component of the class on the game object, wrapped; a few
  // getters take the class alone, the rest any class derived from it.
  MonoObject* SiblingComponent(const GameObject& gameObject, int32_t classID, bool exact)
  {
    // With exact set, a component of a derived class is passed over. Without it, asking for a base
    // class such as the one behind the collider getter finds a component of a derived class.
    return ObjectToScriptObject(exact ? FindComponentOfExactClass(gameObject, classID) : FindComponentOfClass(gameObject, classID));
  }

  MonoString* TagName(const GameObject& gameObject)
  {
    // The tag is stored as a number, so its name has to be looked up. A number without a name
    // raises instead of giving the script an empty string.
    const LabeledString& name = TagIdToName(gameObject.GetTag());
    if (name.empty())
      RaiseEngineException("GameObject has undefined tag!");
    return CStringToMonoString(name.c_str());
  }

  // Defined tags are numbered below 65536 (the game's own end at 30000).
  void SetTagByName(GameObject& gameObject, MonoString* name) { gameObject.SetTag(uint16_t(MonoStringToTag(name))); }

  // The game object is resolved before the name is looked up.
  uint8_t HasTag(const GameObject& gameObject, MonoString* name)
  {
    // Compared as 32-bit values, without narrowing the looked-up tag. Narrowed to 16 bits, a
    // result of -1 would become 65535 and could match a real tag number; as it stands it matches
    // none.
    return int32_t(gameObject.GetTag()) == MonoStringToTag(name) ? 1 : 0;
  }

  // Shared by the Component and GameObject setters. It acts on this one game object;
  // SetActiveRecursively is a separate path.
  void SetActive(GameObject& gameObject, uint8_t active)
  {
    if (active != 0)
      gameObject.Activate();
    else
      gameObject.Deactivate(kDeactivateNormal);
  }
}

// The sibling getters of Component and GameObject: name, engine class id, exact match.
#define BRIMO_SIBLING_GETTER(Owner, Resolve, name, classID, exact) \
  MonoObject* Owner##_get_##name(MonoObject* self) { return SiblingComponent(Resolve(self), classID, exact); }
// Defines the Component and the GameObject getter from one line, so the two cannot drift apart in
// class id or matching. They differ only in how self becomes a game object: the Component one
// raises when it is unattached.
#define BRIMO_SIBLING_GETTERS(name, classID, exact)                         \
  BRIMO_SIBLING_GETTER(Component, AttachedGameObject, name, classID, exact) \
  BRIMO_SIBLING_GETTER(GameObject, SelfGameObject, name, classID, exact)

// This line expands to Component_get_transform and GameObject_get_transform. The names are pasted
// together, so a text search for a getter finds only its declaration. A new line here needs both
// declarations in the header.
BRIMO_SIBLING_GETTERS(transform, 4, true)
BRIMO_SIBLING_GETTERS(rigidbody, 54, false)
BRIMO_SIBLING_GETTERS(camera, 20, false)
BRIMO_SIBLING_GETTERS(light, 108, true)
BRIMO_SIBLING_GETTERS(animation, 111, false)
BRIMO_SIBLING_GETTERS(constantForce, 75, false)
BRIMO_SIBLING_GETTERS(renderer, 25, false)
BRIMO_SIBLING_GETTERS(audio, 82, false)
BRIMO_SIBLING_GETTERS(guiText, 132, false)
BRIMO_SIBLING_GETTERS(networkView, 148, false)
BRIMO_SIBLING_GETTERS(guiElement, 133, false)
BRIMO_SIBLING_GETTERS(guiTexture, 131, false)
BRIMO_SIBLING_GETTERS(collider, 56, false)
BRIMO_SIBLING_GETTERS(hingeJoint, 59, false)
BRIMO_SIBLING_GETTERS(particleEmitter, 88, false)
// Game objects have no particleSystem getter.
BRIMO_SIBLING_GETTER(Component, AttachedGameObject, particleSystem, 198, false)

#undef BRIMO_SIBLING_GETTERS
#undef BRIMO_SIBLING_GETTER

// --- Object ----------------------------------------------------------------------------------

uint8_t Object_CompareBaseObjects(MonoObject* lhs, MonoObject* rhs)
{
  return CompareBaseObjects(lhs, rhs) ? 1 : 0;
}

void Object_Destroy(MonoObject* object, float delay)
{
  // The wrapper is not resolved to a native object, only its instance id is read, and null is
  // passed on as id 0. What happens for an id without a live object is therefore decided in
  // DestroyObjectFromScript.
  DestroyObjectFromScript(object != nullptr ? GetWrapperInstanceID(object) : 0, delay);
}

MonoArray* Object_FindObjectsOfType(MonoReflectionType* type)
{
  // The three find calls share one search and differ only in this mode.
  return FindAllObjectsOfType(type, kFindSceneObjectsOnly);
}

MonoArray* Object_FindObjectsOfTypeIncludingAssets(MonoReflectionType* type)
{
  return FindAllObjectsOfType(type, kFindAssetsAndSceneObjects);
}

MonoArray* Resources_FindObjectsOfTypeAll(MonoReflectionType* type)
{
  return FindAllObjectsOfType(type, kFindIncludingHidden);
}

// --- Component ----------------------------------------------------------------------------------

MonoObject* Component_get_gameObject(MonoObject* self)
{
  // Reads the pointer directly instead of using AttachedGameObject, which would raise for an
  // unattached component.
  return ObjectToScriptObject(ScriptingObjectToObject<Component>(self)->GetGameObjectPtr());
}

MonoObject* Component_GetComponent(MonoObject* self, MonoReflectionType* type)
{
  return GetComponentOfScriptType(AttachedGameObject(self), type);
}

MonoArray* Component_GetComponents(MonoObject* self, MonoReflectionType* type)
{
  // The flags are, in order, typed array, recursive and include inactive, as in
  // GameObject_GetComponentsInternal. So this gives an untyped array from this game object alone,
  // with inactive ones included.
  return GetComponentsOfScriptType(AttachedGameObject(self), type, false, false, true);
}

MonoArray* Component_GetComponentsWithCorrectReturnType(MonoObject* self, MonoReflectionType* type)
{
  // Differs from Component_GetComponents only in asking for a typed array.
  return GetComponentsOfScriptType(AttachedGameObject(self), type, true, false, true);
}

uint8_t Component_get_active(MonoObject* self)
{
  // Bypasses AttachedGameObject so that an unattached component reads as inactive; the setter,
  // having nothing to change, raises instead.
  GameObject* gameObject = ScriptingObjectToObject<Component>(self)->GetGameObjectPtr();
  return gameObject != nullptr && gameObject->IsActive() ? 1 : 0;
}

void Component_set_active(MonoObject* self, uint8_t value)
{
  SetActive(AttachedGameObject(self), value);
}

MonoString* Component_get_tag(MonoObject* self)
{
  return TagName(AttachedGameObject(self));
}

void Component_set_tag(MonoObject* self, MonoString* value)
{
  SetTagByName(AttachedGameObject(self), value);
}

uint8_t Component_CompareTag(MonoObject* self, MonoString* tag)
{
  return HasTag(AttachedGameObject(self), tag);
}

void Component_SendMessageUpwards(MonoObject* self, MonoString* name, MonoObject* value, int32_t options)
{
  SendNamedMessage(AttachedGameObject(self), "SendMessageUpwards", &ScriptSendMessageUpwards, name, value, options);
}

void Component_SendMessage(MonoObject* self, MonoString* name, MonoObject* value, int32_t options)
{
  SendNamedMessage(AttachedGameObject(self), "SendMessage", &ScriptSendMessage, name, value, options);
}

void Component_BroadcastMessage(MonoObject* self, MonoString* name, MonoObject* value, int32_t options)
{
  SendNamedMessage(AttachedGameObject(self), "BroadcastMessage", &ScriptBroadcastMessage, name, value, options);
}

// --- GameObject ----------------------------------------------------------------------------------

MonoObject* GameObject_CreatePrimitive(int32_t type)
{
  return ObjectToScriptObject(CreatePrimitive(type));
}

uint8_t GameObject_get_isStatic(MonoObject* self)
{
  // The result is unused: the call is kept because it raises for a null or destroyed wrapper,
  // which a bare return of 0 would hide.
  SelfGameObject(self);
  return 0;
}

void GameObject_set_isStatic(MonoObject* self, uint8_t)
{
  // Resolved for the same check as in the getter; the value itself is ignored.
  SelfGameObject(self);
}

int32_t GameObject_get_layer(MonoObject* self)
{
  return int32_t(SelfGameObject(self).GetLayer());
}

// For example, -1 arrives at SetLayer as 4294967295.
void GameObject_set_layer(MonoObject* self, int32_t value)
{
  // A negative layer becomes one above 31, which SetLayer refuses.
  SelfGameObject(self).SetLayer(uint32_t(value));
}

uint8_t GameObject_get_active(MonoObject* self)
{
  return SelfGameObject(self).IsActive() ? 1 : 0;
}

void GameObject_set_active(MonoObject* self, uint8_t value)
{
  SetActive(SelfGameObject(self), value);
}

void GameObject_SetActiveRecursively(MonoObject* self, uint8_t state)
{
  SelfGameObject(self).SetActiveRecursively(state != 0);
}

MonoString* GameObject_get_tag(MonoObject* self)
{
  return TagName(SelfGameObject(self));
}

void GameObject_set_tag(MonoObject* self, MonoString* value)
{
  SetTagByName(SelfGameObject(self), value);
}

uint8_t GameObject_CompareTag(MonoObject* self, MonoString* tag)
{
  return HasTag(SelfGameObject(self), tag);
}

MonoObject* GameObject_FindGameObjectWithTag(MonoString* tag)
{
  return ObjectToScriptObject(FindGameObjectWithTag(uint16_t(MonoStringToTag(tag))));
}

MonoArray* GameObject_FindGameObjectsWithTag(MonoString* tag)
{
  // The tag is looked up before the shared buffers are touched, so an error in the lookup leaves
  // them as they were.
  const uint16_t tagID = uint16_t(MonoStringToTag(tag));
  // Kept between calls so that a search each frame does not allocate; each
  // call starts them empty, and the managed array is a copy. Main thread only.
  static std::vector<GameObject*> found;
  // A second list is needed because the array builder takes Object pointers, and a block of
  // GameObject pointers cannot be passed off as one.
  static std::vector<Object*> objects;
  // Clearing drops the entries but keeps the capacity, which is what spares the next search an
  // allocation.
  found.clear();
  FindGameObjectsWithTag(tagID, found);
  // Replaces the previous contents and converts each pointer to its base class.
  objects.assign(found.begin(), found.end());
  // The element class is given explicitly, so it does not depend on what was found, even when
  // nothing was.
  return ObjectVectorToScriptArray(objects.data(), objects.size(), ClassIDToMonoClass(GameObject::kClassID));
}

void GameObject_PlayAnimation(MonoObject*, MonoObject*)
{
  // Only logs. The wrapper is not resolved, so a null or destroyed object does not raise here.
  ErrorString("gameObject.PlayAnimation(); is not supported anymore. Use animation.Stop();");
}

void GameObject_StopAnimation(MonoObject*)
{
  ErrorString("gameObject.StopAnimation(); is not supported anymore. Use animation.Stop();");
}

void GameObject_SampleAnimation(MonoObject* self, MonoObject* animation, float time)
{
  // The game object is resolved before the clip, so when both are bad the game object's error is
  // the one raised.
  GameObject& gameObject = SelfGameObject(self);
  AnimationClip* clip = ScriptingRequiredObjectArgument<AnimationClip>(animation);
  // The wrap mode comes from the clip, since the script passes only a time.
  SampleAnimation(gameObject, *clip, time, clip->GetWrapMode());
}

MonoObject* GameObject_Find(MonoString* name)
{
  // The name is treated as a path. The temporary string lives until the search returns, and the
  // result is a transform, so it does not point into that text.
  const Transform* found = FindActiveTransformWithPath(MonoStringToUtf8String(name).c_str());
  return found != nullptr ? ObjectToScriptObject(found->GetGameObjectPtr()) : nullptr;
}

MonoObject* GameObject_GetComponent(MonoObject* self, MonoReflectionType* type)
{
  return GetComponentOfScriptType(SelfGameObject(self), type);
}

MonoObject* GameObject_GetComponentByName(MonoObject* self, MonoString* name)
{
  // Resolved in its own statement so that a dead wrapper raises before the name is converted. As
  // two arguments of one call, the order would be up to the compiler.
  GameObject& gameObject = SelfGameObject(self);
  return GetComponentByName(gameObject, MonoStringToUtf8String(name).c_str());
}

MonoArray* GameObject_GetComponentsInternal(MonoObject* self, MonoReflectionType* type, uint8_t typedArray, uint8_t recursive,
                                            uint8_t includeInactive)
{
  return GetComponentsOfScriptType(SelfGameObject(self), type, typedArray != 0, recursive != 0, includeInactive != 0);
}

void GameObject_SendMessageUpwards(MonoObject* self, MonoString* name, MonoObject* value, int32_t options)
{
  SendNamedMessage(SelfGameObject(self), "SendMessageUpwards", &ScriptSendMessageUpwards, name, value, options);
}

void GameObject_SendMessage(MonoObject* self, MonoString* name, MonoObject* value, int32_t options)
{
  SendNamedMessage(SelfGameObject(self), "SendMessage", &ScriptSendMessage, name, value, options);
}

void GameObject_BroadcastMessage(MonoObject* self, MonoString* name, MonoObject* value, int32_t options)
{
  SendNamedMessage(SelfGameObject(self), "BroadcastMessage", &ScriptBroadcastMessage, name, value, options);
}

MonoObject* GameObject_AddComponent(MonoObject* self, MonoString* className)
{
  // Resolved first for the same reason as in GameObject_GetComponentByName.
  GameObject& gameObject = SelfGameObject(self);
  return AddComponentByNameFromScript(gameObject, MonoStringToUtf8String(className).c_str());
}

MonoObject* GameObject_Internal_AddComponentWithType(MonoObject* self, MonoReflectionType* type)
{
  return AddComponentWithTypeFromScript(SelfGameObject(self), type);
}

void GameObject_Internal_CreateGameObject(MonoObject* wrapper, MonoString* name)
{
  // Held in a local so that the pointer passed below stays valid through the creation. A null name
  // is passed on as null, not as empty text, so the two stay distinct.
  const LabeledString text = name != nullptr ? MonoStringToUtf8String(name) : LabeledString();
  GameObject& gameObject = CreateGameObjectFromScript(name != nullptr ? text.c_str() : nullptr);
  // The managed wrapper exists already, so the new native object is tied to it instead of getting
  // a wrapper of its own. Until this line runs, the wrapper cannot be resolved to this game
  // object.
  ConnectScriptObject(wrapper, &gameObject);
}

// --- MonoBehaviour ----------------------------------------------------------------------------------

void MonoBehaviour_Internal_CancelInvokeAll(MonoObject* self)
{
  SelfBehaviour(self).CancelAllInvokes();
}

uint8_t MonoBehaviour_Internal_IsInvokingAll(MonoObject* self)
{
  return SelfBehaviour(self).IsInvokingAny() ? 1 : 0;
}

void MonoBehaviour_Invoke(MonoObject* self, MonoString* name, float time)
{
  // Here and in the other behaviour calls that take a name, the name is converted before the
  // wrapper is resolved, so an error in the name comes first.
  const LabeledString method = MonoStringToUtf8String(name);
  // A repeat rate of 0 schedules a single call. The result is not looked at, unlike in
  // InvokeRepeating.
  SelfBehaviour(self).ScheduleInvoke(method.c_str(), time, 0.0f);
}

void MonoBehaviour_InvokeRepeating(MonoObject* self, MonoString* name, float time, float repeatRate)
{
  const LabeledString method = MonoStringToUtf8String(name);
  // The rate is judged inside ScheduleInvoke; a false result is turned into the exception here.
  if (!SelfBehaviour(self).ScheduleInvoke(method.c_str(), time, repeatRate))
    RaiseEngineException("Invoke repeat rate has to be larger than 0.00001F)");
}

void MonoBehaviour_CancelInvoke(MonoObject* self, MonoString* name)
{
  const LabeledString method = MonoStringToUtf8String(name);
  SelfBehaviour(self).CancelInvoke(method.c_str());
}

uint8_t MonoBehaviour_IsInvoking(MonoObject* self, MonoString* name)
{
  const LabeledString method = MonoStringToUtf8String(name);
  return SelfBehaviour(self).IsInvoking(method.c_str()) ? 1 : 0;
}

MonoObject* MonoBehaviour_StartCoroutine_Auto(MonoObject* self, MonoObject* enumerator)
{
  // Checked before self is resolved, so a null enumerator is reported even on a destroyed
  // behaviour.
  if (enumerator == nullptr)
    RaiseNullReferenceExceptionFormat("(null)");
  return SelfBehaviour(self).StartCoroutineManaged(enumerator);
}

MonoObject* MonoBehaviour_StartCoroutine(MonoObject* self, MonoString* name, MonoObject* value)
{
  const LabeledString method = MonoStringToUtf8String(name);
  // This overload starts the coroutine from a method name and one argument, where
  // StartCoroutine_Auto passes an enumerator that already exists.
  return SelfBehaviour(self).StartCoroutineManaged(method.c_str(), value);
}

void MonoBehaviour_StopCoroutine(MonoObject* self, MonoString* name)
{
  const LabeledString method = MonoStringToUtf8String(name);
  SelfBehaviour(self).StopCoroutine(method.c_str());
}

void MonoBehaviour_StopAllCoroutines(MonoObject* self)
{
  SelfBehaviour(self).StopAllCoroutines();
}

uint8_t MonoBehaviour_get_useGUILayout(MonoObject* self)
{
  return SelfBehaviour(self).GetUseGUILayout() ? 1 : 0;
}

void MonoBehaviour_set_useGUILayout(MonoObject* self, uint8_t value)
{
  SelfBehaviour(self).SetUseGUILayout(value != 0);
}

// --- ScriptableObject and Coroutine ----------------------------------------------------------------

void ScriptableObject_ctor(MonoObject* self)
{
  ConstructScriptableObject(self);
}

MonoObject* ScriptableObject_CreateInstance(MonoString* className)
{
  return CreateScriptableObject(MonoStringToUtf8String(className).c_str());
}

MonoObject* ScriptableObject_CreateInstanceFromType(MonoReflectionType* type)
{
  return CreateScriptableObjectWithType(type);
}

// Takes the native pointer out of the wrapper and leaves the freeing to the coroutine's own
// release. Do not add calls here that need the main thread, such as the tag search with its static
// buffers.
void Coroutine_ReleaseCoroutine(MonoObject* self)
{
  // Called on the finalizer thread.
  Coroutine::ReleaseCoroutine(static_cast<Coroutine*>(TakeWrapperNativePtrInFinalizer(self)));
}
