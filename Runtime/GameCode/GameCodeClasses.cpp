#include "Runtime/GameCode/GameCodeClasses.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/GameCode/CallDelayed.h"

void ProvideGameCodeClassImplementations()
{
  ProvideClassImplementation(DelayedCallManager::kClassID,
                             MakeClassImplementation<DelayedCallManager>(&ProduceObject<DelayedCallManager>));
}
