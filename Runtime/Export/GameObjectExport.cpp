#include "Runtime/Export/GameObjectExport.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
  constexpr int32_t kRequireReceiver = 0;

  // The game object of a component wrapper; a component without one raises.
  GameObject& AttachedGameObject(MonoObject* self)
  {
    GameObject* gameObject = ScriptingObjectToObject<Component>(self)->GetGameObjectPtr();
    if (gameObject == nullptr)
      RaiseEngineException("The component is not attached to any game object!");
    return *gameObject;
  }

  typedef bool (*MessageFunction)(GameObject&, const char*, MonoObject*);

  // The name is converted before the call; a required receiver that no
  // script had is reported with the game object as context.
  void SendNamedMessage(GameObject& gameObject, const char* what, MessageFunction send, MonoString* name, MonoObject* value,
                        int32_t options)
  {
    const LabeledString method = MonoStringToUtf8String(name);
    const int32_t id = gameObject.GetInstanceID();
    if (!send(gameObject, method.c_str(), value) && options == kRequireReceiver)
      ErrorStringObject(FormatString("%s %s has no receiver!", what, method.c_str()).c_str(), id);
  }

  MonoBehaviour& SelfBehaviour(MonoObject* self) { return *ScriptingObjectToObject<MonoBehaviour>(self); }
}

// --- Object ----------------------------------------------------------------------------------

uint8_t Object_CompareBaseObjects(MonoObject* lhs, MonoObject* rhs)
{
  return CompareBaseObjects(lhs, rhs) ? 1 : 0;
}

void Object_Destroy(MonoObject* object, float delay)
{
  DestroyObjectFromScript(object != nullptr ? GetWrapperInstanceID(object) : 0, delay);
}

MonoArray* Object_FindObjectsOfType(MonoReflectionType* type)
{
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
  return ObjectToScriptObject(ScriptingObjectToObject<Component>(self)->GetGameObjectPtr());
}

MonoObject* Component_GetComponent(MonoObject* self, MonoReflectionType* type)
{
  return GetComponentOfScriptType(AttachedGameObject(self), type);
}

MonoArray* Component_GetComponents(MonoObject* self, MonoReflectionType* type)
{
  return GetComponentsOfScriptType(AttachedGameObject(self), type, false, false, true);
}

MonoArray* Component_GetComponentsWithCorrectReturnType(MonoObject* self, MonoReflectionType* type)
{
  return GetComponentsOfScriptType(AttachedGameObject(self), type, true, false, true);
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

MonoObject* GameObject_GetComponent(MonoObject* self, MonoReflectionType* type)
{
  return GetComponentOfScriptType(*ScriptingObjectToObject<GameObject>(self), type);
}

MonoObject* GameObject_GetComponentByName(MonoObject* self, MonoString* name)
{
  GameObject& gameObject = *ScriptingObjectToObject<GameObject>(self);
  return GetComponentByName(gameObject, MonoStringToUtf8String(name).c_str());
}

MonoArray* GameObject_GetComponentsInternal(MonoObject* self, MonoReflectionType* type, uint8_t typedArray, uint8_t recursive,
                                            uint8_t includeInactive)
{
  return GetComponentsOfScriptType(*ScriptingObjectToObject<GameObject>(self), type, typedArray != 0, recursive != 0, includeInactive != 0);
}

void GameObject_SendMessageUpwards(MonoObject* self, MonoString* name, MonoObject* value, int32_t options)
{
  SendNamedMessage(*ScriptingObjectToObject<GameObject>(self), "SendMessageUpwards", &ScriptSendMessageUpwards, name, value, options);
}

void GameObject_SendMessage(MonoObject* self, MonoString* name, MonoObject* value, int32_t options)
{
  SendNamedMessage(*ScriptingObjectToObject<GameObject>(self), "SendMessage", &ScriptSendMessage, name, value, options);
}

void GameObject_BroadcastMessage(MonoObject* self, MonoString* name, MonoObject* value, int32_t options)
{
  SendNamedMessage(*ScriptingObjectToObject<GameObject>(self), "BroadcastMessage", &ScriptBroadcastMessage, name, value, options);
}

MonoObject* GameObject_AddComponent(MonoObject* self, MonoString* className)
{
  GameObject& gameObject = *ScriptingObjectToObject<GameObject>(self);
  return AddComponentByNameFromScript(gameObject, MonoStringToUtf8String(className).c_str());
}

MonoObject* GameObject_Internal_AddComponentWithType(MonoObject* self, MonoReflectionType* type)
{
  return AddComponentWithTypeFromScript(*ScriptingObjectToObject<GameObject>(self), type);
}

void GameObject_Internal_CreateGameObject(MonoObject* wrapper, MonoString* name)
{
  const LabeledString text = name != nullptr ? MonoStringToUtf8String(name) : LabeledString();
  GameObject& gameObject = CreateGameObjectFromScript(name != nullptr ? text.c_str() : nullptr);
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
  const LabeledString method = MonoStringToUtf8String(name);
  SelfBehaviour(self).ScheduleInvoke(method.c_str(), time, 0.0f);
}

void MonoBehaviour_InvokeRepeating(MonoObject* self, MonoString* name, float time, float repeatRate)
{
  const LabeledString method = MonoStringToUtf8String(name);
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
  if (enumerator == nullptr)
    RaiseNullReferenceExceptionFormat("(null)");
  return SelfBehaviour(self).StartCoroutineManaged(enumerator);
}

MonoObject* MonoBehaviour_StartCoroutine(MonoObject* self, MonoString* name, MonoObject* value)
{
  const LabeledString method = MonoStringToUtf8String(name);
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

void Coroutine_ReleaseCoroutine(MonoObject* self)
{
  // Called on the finalizer thread.
  Coroutine::ReleaseCoroutine(static_cast<Coroutine*>(TakeWrapperNativePtrInFinalizer(self)));
}
