#include "Runtime/Export/ObjectBindings.h"
#include "Runtime/BaseClasses/BaseObject.h"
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
  return int32_t(ScriptingObjectToObject<Object>(self)->GetHideFlags() & kHideFlagsMask);
}

void Object_set_hideFlags(MonoObject* self, int32_t value)
{
  ScriptingObjectToObject<Object>(self)->SetHideFlags(uint32_t(value));
}
