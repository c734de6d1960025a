/*
 * Makes the probe component a serializable class of the class system: it raises the class id
 * limit, then adds a callback that registers the class under Component.
 */
#include "Tests/Runtime/Animation/PostLoadProbe.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Serialize/TransferFunctions.h"

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(PostLoadProbe)

void PostLoadProbe::RegisterForTests()
{
  // The player's preset class count stops below the test ids.
  RegisterMaximumClassID(kClassID + 1);
  AddClassCallbacks(
    kClassID,
    [] {
      RegisterObjectClass(kClassID, Component::kClassID, GetClassStringStatic(), int32_t(sizeof(PostLoadProbe)),
                          &ProduceObject<PostLoadProbe>, false);
    },
    nullptr, nullptr);
}
