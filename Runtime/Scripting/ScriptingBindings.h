#pragma once
// What every binding does the same way: finding the native side of self and
// of object arguments, raising for the script's mistakes before the binding
// acquires anything, making engine objects from a managed constructor, and
// copying value-type arrays as one block each way. Bindings only: these raise.

#include <cstdint>
#include <cstring>
#include <new>
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Scripting/ScriptingArrays.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"
#include "Runtime/Utilities/dynamic_array.h"

// What a native-pointer wrapper raises when its record is gone.
inline constexpr const char kAnimationStateGoneText[] = "";
inline constexpr const char kAnimationEventGoneText[] = "Animation Event is out of scope";
inline constexpr const char kWWWGoneText[] = "WWW class has already been disposed.";
inline constexpr const char kIDListSkipToControlIDGoneText[] = "SkipToControlID accessing GUI state from destroyed monobehaviour";
inline constexpr const char kIDListResetIdxGoneText[] = "ResetIDx accessing GUI state from destroyed monobehaviour";
inline constexpr const char kIDListNextFromHintListGoneText[] =
  "CalculateNextFromHintList accessing GUI state from destroyed monobehaviour";
// What a required object argument raises when it is null.
inline constexpr const char kNullArgumentText[] = "(null)";
inline constexpr const char kComponentWithoutGameObjectText[] = "The component is not attached to any game object!";

// The record behind a native-pointer wrapper; a null self or a zero pointer
// raises NullReferenceException with the class's text.
template<class T>
T* ScriptingNativeRecord(MonoObject* self, const char* goneText)
{
  void* record = GetWrapperNativePtr(self);
  if (record == nullptr)
    RaiseNullReferenceExceptionFormat("%s", goneText);
  return static_cast<T*>(record);
}

// A bool result as the one byte scripts read back: 1 or 0.
inline uint8_t ScriptingBool(bool value)
{
  return value ? 1 : 0;
}

// An engine-object argument as the instance id the engine stores (0 for null).
inline int32_t ScriptingObjectArgumentID(MonoObject* argument)
{
  return GetWrapperInstanceID(argument);
}

// An engine-object argument that may be null: its object of class T, or null
// for a null argument; a gone object or one of another class raises like self.
template<class T>
T* ScriptingOptionalObjectArgument(MonoObject* argument)
{
  return argument != nullptr ? ScriptingObjectToObject<T>(argument) : nullptr;
}

// An engine-object argument the binding cannot do without: null raises
// NullReferenceException "(null)" (or the binding's own text).
template<class T>
T* ScriptingRequiredObjectArgument(MonoObject* argument, const char* nullText = kNullArgumentText)
{
  if (argument == nullptr)
    RaiseNullReferenceExceptionFormat("%s", nullText);
  return ScriptingObjectToObject<T>(argument);
}

// Any other required reference argument (type, array, string).
inline void ScriptingRequireArgument(const void* argument, const char* nullText = kNullArgumentText)
{
  if (argument == nullptr)
    RaiseNullReferenceExceptionFormat("%s", nullText);
}

// The game object of a component that must sit on one; raises the engine's
// exception when it has none.
inline GameObject& ScriptingGameObjectOf(const Component& component)
{
  GameObject* gameObject = component.GetGameObjectPtr();
  if (gameObject == nullptr)
    RaiseEngineException("%s", kComponentWithoutGameObjectText);
  return *gameObject;
}

// Self of a component binding that needs the game object: the component of
// class T, after both checks.
template<class T>
T* ScriptingComponentOnGameObject(MonoObject* self)
{
  T* component = ScriptingObjectToObject<T>(self);
  ScriptingGameObjectOf(*component);
  return component;
}

// The constructor binding of an engine object: a new object of class T with
// the label, a new instance id, its defaults, joined to the managed object
// being constructed, then told it was made by code.
template<class T>
T* ConstructObjectFromScript(MonoObject* self, MemLabelId label)
{
  if (self == nullptr)
    RaiseNullReferenceException();
  T* object = static_cast<T*>(ProduceObject<T>(label, kCreateObjectDefault));
  if (object == nullptr)
    throw std::bad_alloc();
  AssignInstanceId(object);
  object->Reset();
  ConnectScriptObject(self, object);
  object->PostLoad(kPostLoadCreated);
  return object;
}

// Value-type elements of a managed array, copied as one block; a null array
// gives no elements.
template<class T>
void ScriptArrayToValues(MonoArray* array, dynamic_array<T>& out)
{
  static_assert(std::is_trivially_copyable_v<T>);
  const uintptr_t length = GetScriptArrayLengthOrZero(array);
  out.resize_uninitialized(length);
  if (length != 0)
    memcpy(out.data(), GetScriptArrayElementAddress(array, sizeof(T), 0), length * sizeof(T));
}

// A managed array of the element class holding a copy of the values (empty
// for none); null only when the class is null or the runtime refuses.
template<class T>
MonoArray* ValuesToScriptArray(MonoClass* elementClass, const T* values, size_t count)
{
  static_assert(std::is_trivially_copyable_v<T>);
  MonoArray* array = CreateScriptArray(elementClass, count);
  if (array != nullptr && count != 0)
  {
    void* elements = GetScriptArrayElementAddress(array, sizeof(T), 0);
    if (elements == nullptr)
      return nullptr;
    memcpy(elements, values, count * sizeof(T));
  }
  return array;
}
