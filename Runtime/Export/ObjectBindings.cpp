/*
 * These calls carry a script's request to the engine object behind its wrapper and bring the
 * answer back as a script value. ScriptingObjectToObject serves the calls that need an object,
 * ResolveWrapperObject the two that also accept a missing one. Nothing is kept here between calls.
 */
#include "Runtime/Export/ObjectBindings.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/CloneObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"

MonoString* Object_get_name(MonoObject* self)
{
  Object* object = ScriptingObjectToObject<Object>(self);
  return CStringToMonoString(object->GetName());
}

void Object_set_name(MonoObject* self, MonoString* value)
{
  Object* object = ScriptingObjectToObject<Object>(self);
  object->SetName(MonoStringToStdString(value).c_str());
}

int32_t Object_get_hideFlags(MonoObject* self)
{
  // Only the bits in kHideFlagsMask reach the script, while the setter hands its value on
  // unmasked, so a value set and read back can differ.
  return int32_t(ScriptingObjectToObject<Object>(self)->GetHideFlags() & kHideFlagsMask);
}

void Object_set_hideFlags(MonoObject* self, int32_t value)
{
  ScriptingObjectToObject<Object>(self)->SetHideFlags(uint32_t(value));
}

MonoObject* Object_Internal_CloneSingle(MonoObject* data)
{
  return ObjectToScriptObject(CloneObject(*ScriptingObjectToObject<Object>(data)));
}

MonoObject* Object_Internal_InstantiateSingle(MonoObject* data, const Vector3f* position, const Quaternionf* rotation)
{
  Object& original = *ScriptingObjectToObject<Object>(data);
  // The position and rotation are dereferenced unchecked, so both pointers must be valid.
  return ObjectToScriptObject(InstantiateObject(original, *position, *rotation));
}

void Object_DestroyImmediate(MonoObject* object, uint8_t)
{
  // A wrapper with no object behind it resolves to null and ends the call quietly here.
  if (Object* target = ResolveWrapperObject(object, Object::kClassID))
    DestroyObjectImmediate(target);
}

MonoString* Object_ToString(MonoObject* object)
{
  // The null of a missing object is passed on deliberately: GetObjectDescription supplies the text
  // for it.
  return CStringToMonoString(GetObjectDescription(ResolveWrapperObject(object, Object::kClassID)).c_str());
}

// --- Behaviour ----------------------------------------------------------------------------------

uint8_t Behaviour_get_enabled(MonoObject* self)
{
  return ScriptingObjectToObject<Behaviour>(self)->GetEnabled() ? 1 : 0;
}

void Behaviour_set_enabled(MonoObject* self, uint8_t value)
{
  ScriptingObjectToObject<Behaviour>(self)->SetEnabled(value != 0);
}
