#pragma once
// An animation event: a script method a clip calls by name at a time, with
// one argument of each kind the method may ask for. The clip keeps its events
// sorted by time and stores them; the state that fires one is noted only
// while the event is being delivered.

#include <cstdint>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferBase.h"
#include "Runtime/Utilities/LabeledString.h"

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
