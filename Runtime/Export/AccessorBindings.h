#pragma once
// Property bindings that only forward to an engine object's own getter and
// setter: self is resolved as every binding resolves it (a null or gone
// wrapper raises NullReferenceException), a value type crosses by pointer,
// and a managed bool as one byte, any nonzero byte true.

#include <cstdint>
#include "Runtime/Scripting/ScriptingWrapperLayout.h"

// Class_INTERNAL_get_name and Class_INTERNAL_set_name.
#define BRIMO_VALUE_PROPERTY_BINDING(Class, name, Type, Getter, Setter)                                                  \
  void Class##_INTERNAL_get_##name(MonoObject* self, Type* value) { *value = ScriptingObjectToObject<Class>(self)->Getter(); } \
  void Class##_INTERNAL_set_##name(MonoObject* self, const Type* value) { ScriptingObjectToObject<Class>(self)->Setter(*value); }

// Class_get_name and Class_set_name of a scalar.
#define BRIMO_SCALAR_PROPERTY_BINDING(Class, name, Type, Getter, Setter)                           \
  Type Class##_get_##name(MonoObject* self) { return ScriptingObjectToObject<Class>(self)->Getter(); } \
  void Class##_set_##name(MonoObject* self, Type value) { ScriptingObjectToObject<Class>(self)->Setter(value); }

// Class_get_name and Class_set_name of a bool.
#define BRIMO_BOOL_PROPERTY_BINDING(Class, name, Getter, Setter)                                               \
  uint8_t Class##_get_##name(MonoObject* self) { return ScriptingObjectToObject<Class>(self)->Getter() ? 1 : 0; } \
  void Class##_set_##name(MonoObject* self, uint8_t value) { ScriptingObjectToObject<Class>(self)->Setter(value != 0); }
