// Animation event dispatch: the call of one fired event's method on the
// script behaviours of the animated game object.
#include "Runtime/Animation/AnimationEvent.h"

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/ManagedExceptionLog.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoShared.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The script object of the event's reference when it fits the parameter's
// class; one that does not fit goes as null rather than as a managed
// reference of the wrong type.
MonoObject* ObjectArgumentOfClass(int32_t instanceID, MonoClass* parameterClass)
{
  // ID 0 comes back as null and ends here too. The last argument, 0, leaves interfaces out of the
  // test; an object of exactly the parameter's class passes.
  MonoObject* object = InstanceIDToScriptObject(instanceID);
  if (object == nullptr || !mono_class_is_subclass_of(mono_object_get_class(object), parameterClass, 0))
    return nullptr;
  return object;
}
}

MonoObject* InstanceIDToScriptObject(int32_t instanceID)
{
  // ID 0 stands for no reference and is answered without a lookup.
  return instanceID != 0 ? ObjectToScriptObject(FindOrLoadObject(instanceID)) : nullptr;
}

void* GetScriptObjectNativePointer(MonoObject* scriptObject)
{
  return GetWrapperNativePtr(scriptObject);
}

// Converts the event's data to the type of the method's single parameter. For numbers and
// enumerations, out.arguments points into out itself, so out must stay in place until the call has
// been made. Pass a freshly constructed out, since a method without parameters returns true
// without touching it, and do not invoke after false.
bool PrepareAnimationEventArguments(MonoMethod* method, AnimationEvent& event, AnimationState& state,
                                    AnimationEventArguments& out)
{
  MonoMethodSignature* signature = mono_method_signature(method);
  if (signature == nullptr)
    return false;
  const uint32_t parameterCount = mono_signature_get_param_count(signature);
  if (parameterCount == 0)
    return true;
  if (parameterCount > 1)
    return false;
  void* iterator = nullptr;
  MonoType* type = mono_signature_get_params(signature, &iterator);
  if (type == nullptr)
    return false;
  const CommonScriptingClasses* classes = GetCommonClassesPtr();
  out.count = 1;
  switch (mono_type_get_type(type))
  {
  // The runtime expects a pointer to the value for value types, but the object itself for strings
  // and classes, hence the two forms of arguments[0].
  case kMonoTypeSingle:
    out.floatValue = event.floatParameter;
    out.arguments[0] = &out.floatValue;
    return true;
  case kMonoTypeInt32:
    out.intValue = event.intParameter;
    out.arguments[0] = &out.intValue;
    return true;
  case kMonoTypeValueType:
  {
    MonoClass* klass = mono_type_get_class(type);
    // Enumerations are the one kind of value type accepted from this case; other structs are
    // refused.
    if (klass == nullptr || !mono_class_is_enum(klass))
      return false;
    // Sign-extended into 64 bits: the runtime reads as many low bytes as
    // the enumeration's underlying type holds.
    out.intValue = event.intParameter;
    out.arguments[0] = &out.intValue;
    return true;
  }
  case kMonoTypeString:
    out.arguments[0] = mono_string_new_wrapper(event.data.c_str());
    return true;
  case kMonoTypeClass:
  {
    MonoClass* klass = mono_type_get_class(type);
    if (klass == nullptr || classes == nullptr)
      return false;
    if (klass == classes->animationEvent)
    {
      MonoObject* wrapper = mono_object_new(mono_domain_get(), klass);
      if (wrapper == nullptr)
        return false;
      // The wrapper holds the address of the caller's event, not a copy, so
      // DetachAnimationEventArguments has to cut the link after the call.
      SetWrapperNativePtr(wrapper, &event);
      event.stateSender = &state;
      out.eventObject = wrapper;
      out.arguments[0] = wrapper;
      return true;
    }
    if (classes->engineObject != nullptr && mono_class_is_subclass_of(klass, classes->engineObject, 0))
    {
      // A null result still counts as success: the method is called with null.
      out.arguments[0] = ObjectArgumentOfClass(event.objectReferenceParameter.GetInstanceID(), klass);
      return true;
    }
    return false;
  }
  default:
    return false;
  }
}

void DetachAnimationEventArguments(AnimationEvent& event, AnimationEventArguments& arguments)
{
  // eventObject is set only for a parameter of the event class, so this may follow any
  // preparation, failed ones included, and a second call does nothing.
  if (arguments.eventObject == nullptr)
    return;
  event.stateSender = nullptr;
  // A script may keep the wrapper after its handler returns; with the pointer cleared it no longer
  // leads to the event.
  SetWrapperNativePtr(arguments.eventObject, nullptr);
  arguments.eventObject = nullptr;
}

// Calls the named method on each script behaviour that has it. True means that the components were
// walked, even if none had the method or a call failed; false means there was no active game
// object.
bool FireAnimationEvent(AnimationEvent& event, AnimationState& state, Animation* animation)
{
  GameObject* gameObject = animation != nullptr ? animation->GetGameObjectPtr() : nullptr;
  if (gameObject == nullptr || !gameObject->IsActive())
    return false;
  // Taken while the object is known to exist, so that the loop can look it up by ID and compare
  // pointers before touching it again.
  const int32_t gameObjectID = gameObject->GetInstanceID();
  // Handlers may add and remove components: the length is read each time.
  // A destroyed game object waits for the animation's update to return, but
  // the walk does not count on it.
  for (size_t i = 0; FindObjectById(gameObjectID) == gameObject && i < gameObject->GetComponentCount(); ++i)
  {
    if (gameObject->GetComponentClassIDAtIndex(i) != kMonoBehaviourClassID)
      continue;
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(gameObject->GetComponentPtrAtIndex(i));
    if (behaviour == nullptr || behaviour->GetInstance() == nullptr)
      continue;
    MonoMethod* method = behaviour->FindMethod(event.functionName.c_str());
    // A behaviour without the method is passed over without a message, as others on the object may
    // have it.
    if (method == nullptr)
      continue;
    // Read before the call because the handler may destroy its own behaviour, and the ID is still
    // needed for the log and the check afterwards.
    const int32_t behaviourID = behaviour->GetInstanceID();
    AnimationEventArguments arguments;
    if (!PrepareAnimationEventArguments(method, event, state, arguments))
    {
      LogMessage(FormatString("Failed to call AnimationEvent %s of class %s.\nThe function must have either 0 or 1 parameters "
                              "and the parameter can only be: string, float, int, enum, Object and AnimationEvent.",
                              mono_method_get_name(method), behaviour->GetScriptClassName().c_str())
                   .c_str(),
                 0, __FILE__, __LINE__, kLogModeError, behaviourID);
      DetachAnimationEventArguments(event, arguments);
      continue;
    }
    MonoObject* exception = nullptr;
    MonoObject* result =
      mono_runtime_invoke(method, behaviour->GetInstance(), arguments.count != 0 ? arguments.arguments : nullptr, &exception);
    // Done before the outcome is looked at, so the event is released whether or not the handler
    // threw.
    DetachAnimationEventArguments(event, arguments);
    // An exception rules out using the result. Otherwise a non-null result goes to the behaviour,
    // provided its ID still finds the same object; a handler that destroyed its own component is
    // skipped.
    if (exception != nullptr)
      LogManagedException(exception, behaviourID, "");
    else if (result != nullptr && FindObjectById(behaviourID) == behaviour)
      behaviour->HandleCoroutineReturnValue(method, result);
  }
  return true;
}
