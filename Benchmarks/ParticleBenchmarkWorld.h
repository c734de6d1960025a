#pragma once
// The particle benchmarks' world: the class system as the player starts it and
// a physics manager in its slot (the gravity the update reads), once per process.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/GameCode/GameCodeClasses.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemClasses.h"
#include "Tests/Support/StartClassSystem.h"

inline PhysicsManager& StartParticleBenchmarkWorld()
{
  static PhysicsManager* physics = [] {
    ProvideGameCodeClassImplementations();
    ProvideParticleSystemClassImplementations();
    StartClassSystemAsThePlayerDoes();
    auto* manager = new PhysicsManager(kMemBaseObject, kCreateObjectDefault);
    SetManagerInSlot(kPhysicsManagerSlot, manager);
    return manager;
  }();
  return *physics;
}
