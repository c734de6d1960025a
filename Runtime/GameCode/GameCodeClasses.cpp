/*
 * Registers two classes: Behaviour gets a null factory with class-wide init and clean-up
 * functions, while DelayedCallManager gets only a factory that makes its instances.
 */
#include "Runtime/GameCode/GameCodeClasses.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/CallDelayed.h"

void ProvideGameCodeClassImplementations()
{
  ProvideClassImplementation(Behaviour::kClassID,
                             MakeClassImplementation<Behaviour>(nullptr, &Behaviour::InitializeClass, &Behaviour::CleanupClass));
  ProvideClassImplementation(DelayedCallManager::kClassID,
                             MakeClassImplementation<DelayedCallManager>(&ProduceObject<DelayedCallManager>));
}
