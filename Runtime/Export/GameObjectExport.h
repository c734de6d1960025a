/*
 * Declares the entry points that managed code calls, grouped by managed class. Instance methods
 * take their wrapper as the first argument and static ones have none. Booleans cross as uint8_t:
 * results are 0 or 1, and a nonzero argument counts as true. Strings, arrays and types stay
 * managed references, and the implementation converts them. The sibling getters declared here are
 * generated by macros, so a change to that list has to be made in both places.
 */
#pragma once
// The native side of the managed object operations of BrimoEngine.Object,
// Component, GameObject, MonoBehaviour, ScriptableObject, Resources and
// Coroutine that reach script classes: equality, destruction, finding,
// components by type and name, messages by name, adding components, creating
// game objects, the Invoke family and coroutines. Each resolves its wrapper
// (a null or gone one raises NullReferenceException where the managed API
// says so) and forwards to the scripting host.

#include <cstdint>
#include "Runtime/Mono/MonoTypes.h"

// BrimoEngine.Object
uint8_t Object_CompareBaseObjects(MonoObject* lhs, MonoObject* rhs);
// Null is accepted and passed on as instance id 0. The delay is handed on unchanged.
void Object_Destroy(MonoObject* object, float delay);
MonoArray* Object_FindObjectsOfType(MonoReflectionType* type);
// The same search as Object_FindObjectsOfType, with assets taken in as well as scene objects.
MonoArray* Object_FindObjectsOfTypeIncludingAssets(MonoReflectionType* type);
// Runs the shared search in the mode that includes hidden objects.
MonoArray* Resources_FindObjectsOfTypeAll(MonoReflectionType* type);

// BrimoEngine.Component. A component without a game object raises
// "The component is not attached to any game object!", except in
// get_gameObject (null) and get_active (false).
MonoObject* Component_get_transform(MonoObject* self);
MonoObject* Component_get_rigidbody(MonoObject* self);
MonoObject* Component_get_camera(MonoObject* self);
// Like transform, matches the exact class only; the other sibling getters also accept derived
// classes.
MonoObject* Component_get_light(MonoObject* self);
MonoObject* Component_get_animation(MonoObject* self);
MonoObject* Component_get_constantForce(MonoObject* self);
MonoObject* Component_get_renderer(MonoObject* self);
MonoObject* Component_get_audio(MonoObject* self);
MonoObject* Component_get_guiText(MonoObject* self);
MonoObject* Component_get_networkView(MonoObject* self);
MonoObject* Component_get_guiElement(MonoObject* self);
MonoObject* Component_get_guiTexture(MonoObject* self);
MonoObject* Component_get_collider(MonoObject* self);
MonoObject* Component_get_hingeJoint(MonoObject* self);
MonoObject* Component_get_particleEmitter(MonoObject* self);
// Has no GameObject counterpart, unlike the getters above.
MonoObject* Component_get_particleSystem(MonoObject* self);
uint8_t Component_get_active(MonoObject* self);
// Switches the whole game object on or off, not this component alone.
void Component_set_active(MonoObject* self, uint8_t value);
MonoString* Component_get_tag(MonoObject* self);
void Component_set_tag(MonoObject* self, MonoString* value);
// Resolves the game object before looking up the tag, so an unattached component raises whatever
// the tag is.
uint8_t Component_CompareTag(MonoObject* self, MonoString* tag);
MonoObject* Component_get_gameObject(MonoObject* self);
MonoObject* Component_GetComponent(MonoObject* self, MonoReflectionType* type);
// Returns an untyped array; the variant below returns one typed to the request. Both include
// inactive components and look at this game object only.
MonoArray* Component_GetComponents(MonoObject* self, MonoReflectionType* type);
MonoArray* Component_GetComponentsWithCorrectReturnType(MonoObject* self, MonoReflectionType* type);
// In the message calls, options 0 logs an error when no script receives the message; it does not
// raise. Other values keep quiet.
void Component_SendMessageUpwards(MonoObject* self, MonoString* name, MonoObject* value, int32_t options);
void Component_SendMessage(MonoObject* self, MonoString* name, MonoObject* value, int32_t options);
void Component_BroadcastMessage(MonoObject* self, MonoString* name, MonoObject* value, int32_t options);

// BrimoEngine.GameObject
MonoObject* GameObject_CreatePrimitive(int32_t type);
// Static flags are an editor matter: always false in the player.
uint8_t GameObject_get_isStatic(MonoObject* self);
// Has no effect beyond checking the wrapper.
void GameObject_set_isStatic(MonoObject* self, uint8_t value);
MonoObject* GameObject_get_transform(MonoObject* self);
MonoObject* GameObject_get_rigidbody(MonoObject* self);
MonoObject* GameObject_get_camera(MonoObject* self);
MonoObject* GameObject_get_light(MonoObject* self);
MonoObject* GameObject_get_animation(MonoObject* self);
MonoObject* GameObject_get_constantForce(MonoObject* self);
MonoObject* GameObject_get_renderer(MonoObject* self);
MonoObject* GameObject_get_audio(MonoObject* self);
MonoObject* GameObject_get_guiText(MonoObject* self);
MonoObject* GameObject_get_networkView(MonoObject* self);
MonoObject* GameObject_get_guiElement(MonoObject* self);
MonoObject* GameObject_get_guiTexture(MonoObject* self);
MonoObject* GameObject_get_collider(MonoObject* self);
MonoObject* GameObject_get_hingeJoint(MonoObject* self);
MonoObject* GameObject_get_particleEmitter(MonoObject* self);
int32_t GameObject_get_layer(MonoObject* self);
// Layers run from 0 to 31; a value outside that range is refused by SetLayer.
void GameObject_set_layer(MonoObject* self, int32_t value);
uint8_t GameObject_get_active(MonoObject* self);
void GameObject_set_active(MonoObject* self, uint8_t value);
void GameObject_SetActiveRecursively(MonoObject* self, uint8_t state);
MonoString* GameObject_get_tag(MonoObject* self);
void GameObject_set_tag(MonoObject* self, MonoString* value);
uint8_t GameObject_CompareTag(MonoObject* self, MonoString* tag);
MonoObject* GameObject_FindGameObjectWithTag(MonoString* tag);
// The returned array is a fresh copy that the script may keep, but the search itself must run on
// the main thread.
MonoArray* GameObject_FindGameObjectsWithTag(MonoString* tag);
// This call and StopAnimation only log that they are no longer supported.
void GameObject_PlayAnimation(MonoObject* self, MonoObject* animation);
void GameObject_StopAnimation(MonoObject* self);
// Needs a valid clip, and samples it with the clip's own wrap mode.
void GameObject_SampleAnimation(MonoObject* self, MonoObject* animation, float time);
// Returns null when nothing matches.
MonoObject* GameObject_Find(MonoString* name);
MonoObject* GameObject_GetComponent(MonoObject* self, MonoReflectionType* type);
MonoObject* GameObject_GetComponentByName(MonoObject* self, MonoString* name);
// The flags choose a typed result array, a search beyond this game object, and whether inactive
// ones count.
MonoArray* GameObject_GetComponentsInternal(MonoObject* self, MonoReflectionType* type, uint8_t typedArray, uint8_t recursive,
                                            uint8_t includeInactive);
void GameObject_SendMessageUpwards(MonoObject* self, MonoString* name, MonoObject* value, int32_t options);
void GameObject_SendMessage(MonoObject* self, MonoString* name, MonoObject* value, int32_t options);
void GameObject_BroadcastMessage(MonoObject* self, MonoString* name, MonoObject* value, int32_t options);
MonoObject* GameObject_AddComponent(MonoObject* self, MonoString* className);
MonoObject* GameObject_Internal_AddComponentWithType(MonoObject* self, MonoReflectionType* type);
// Creates the native object and ties it to the wrapper passed in, so nothing is returned. The name
// may be null.
void GameObject_Internal_CreateGameObject(MonoObject* wrapper, MonoString* name);

// BrimoEngine.MonoBehaviour
void MonoBehaviour_Internal_CancelInvokeAll(MonoObject* self);
uint8_t MonoBehaviour_Internal_IsInvokingAll(MonoObject* self);
void MonoBehaviour_Invoke(MonoObject* self, MonoString* name, float time);
// Raises an engine exception when the schedule is refused for its repeat rate.
void MonoBehaviour_InvokeRepeating(MonoObject* self, MonoString* name, float time, float repeatRate);
void MonoBehaviour_CancelInvoke(MonoObject* self, MonoString* name);
uint8_t MonoBehaviour_IsInvoking(MonoObject* self, MonoString* name);
// A null enumerator raises NullReferenceException.
MonoObject* MonoBehaviour_StartCoroutine_Auto(MonoObject* self, MonoObject* enumerator);
MonoObject* MonoBehaviour_StartCoroutine(MonoObject* self, MonoString* name, MonoObject* value);
void MonoBehaviour_StopCoroutine(MonoObject* self, MonoString* name);
void MonoBehaviour_StopAllCoroutines(MonoObject* self);
uint8_t MonoBehaviour_get_useGUILayout(MonoObject* self);
void MonoBehaviour_set_useGUILayout(MonoObject* self, uint8_t value);

// BrimoEngine.ScriptableObject and BrimoEngine.Coroutine
void ScriptableObject_ctor(MonoObject* self);
MonoObject* ScriptableObject_CreateInstance(MonoString* className);
MonoObject* ScriptableObject_CreateInstanceFromType(MonoReflectionType* type);
// Meant for the finalizer thread, unlike the rest of this list.
void Coroutine_ReleaseCoroutine(MonoObject* self);
