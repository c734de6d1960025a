#pragma once
// An animation event: a script method a clip calls by name at a time, with
// one argument of each kind the method may ask for. The clip keeps its events
// sorted by time and stores them; the state that fires one is noted only
// while the event is being delivered.
//
// Dispatch: when a state's time passes an event, every script behaviour on
// the animated game object with a method of that name is called, in
// component order, disabled ones too. functionName comes from stored data
// and may name any method of zero or one parameters on the object's scripts:
// that is by design (the clip's author picks the handler). The parameter
// takes the argument its type asks for (float, int, enumeration, string,
// AnimationEvent, or an engine Object); other signatures are reported and
// skipped. Main thread only; handlers may change the firing state and the
// component list, which the walk re-reads after every entry.

#include <cstdint>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferBase.h"
#include "Runtime/Utilities/LabeledString.h"

class Animation;
class AnimationState;

struct AnimationEvent
{
  float time = 0.0f;
  LabeledString functionName;
  LabeledString data;
  PPtr<Object> objectReferenceParameter;
  float floatParameter = 0.0f;
  int32_t intParameter = 0;
  int32_t messageOptions = 0;
  // Not stored: the state delivering this event, null otherwise.
  AnimationState* stateSender = nullptr;

  BRIMO_DECLARE_SERIALIZE(AnimationEvent)
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(time, "time");
    transfer.Transfer(functionName, "functionName");
    transfer.Align();
    transfer.Transfer(data, "data");
    transfer.Align();
    transfer.Transfer(objectReferenceParameter, "objectReferenceParameter");
    transfer.Transfer(floatParameter, "floatParameter");
    transfer.Transfer(intParameter, "intParameter");
    transfer.Transfer(messageOptions, "messageOptions");
  }
};

// The argument one handler receives, ready for the call. Not copyable: the
// argument slot may point into it.
struct AnimationEventArguments
{
  AnimationEventArguments() = default;
  AnimationEventArguments(const AnimationEventArguments&) = delete;
  AnimationEventArguments& operator=(const AnimationEventArguments&) = delete;

  void* arguments[1] = {nullptr};
  int32_t count = 0;
  float floatValue = 0.0f;
  // Wide enough for an enumeration of any underlying size.
  int64_t intValue = 0;
  // The script AnimationEvent made for this call; detached after it.
  MonoObject* eventObject = nullptr;
};

// Calls the event's method on every script behaviour of the animation's game
// object. False when the game object is missing or inactive (nothing called).
bool FireAnimationEvent(AnimationEvent& event, AnimationState& state, Animation* animation);
// Binds the argument method's signature asks for; false for a signature
// handlers may not have. A script AnimationEvent it makes points at event,
// whose state sender becomes state.
bool PrepareAnimationEventArguments(MonoMethod* method, AnimationEvent& event, AnimationState& state,
                                    AnimationEventArguments& out);
// Ends a call: the record's state sender and the script object's pointer go.
void DetachAnimationEventArguments(AnimationEvent& event, AnimationEventArguments& arguments);
// Null for 0; otherwise the object found or loaded by id, as a script object.
MonoObject* InstanceIDToScriptObject(int32_t instanceID);
// The record a native-pointer wrapper holds; null for a null object.
void* GetScriptObjectNativePointer(MonoObject* scriptObject);
