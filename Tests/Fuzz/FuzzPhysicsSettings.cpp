// Reads the physics manager's stored settings from the input, in either byte
// order and through the safe read against its own stored tree, with the
// physics kit running: every value the data holds reaches the kit or the
// layer matrix, which must stay 32 rows and keep the kit's values finite.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Dynamics/DynamicsClasses.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Support/FuzzReaders.h"

namespace
{
PhysicsManager& Manager()
{
  static PhysicsManager* manager = [] {
    ProvideDynamicsClassImplementations();
    RegisterAllClasses();
    StartClassSystem();
    InitializeAllClasses();
    InitializeManagerSlotClassIds();
    RegisterBuiltinSafeReadConversions();
    auto* made = static_cast<PhysicsManager*>(CreateObjectOfClass(PhysicsManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInSlot(kPhysicsManagerSlot, made);
    return made;
  }();
  return *manager;
}

void Check(PhysicsManager& manager)
{
  manager.PostLoad(kPostLoadFromFile);
  if (manager.GetLayerCollisionMatrix().size() != 32)
    std::abort();
  for (int32_t p = 0; p < kPhysicsParameterCount; ++p)
    if (!std::isfinite(GetPhysicsSDK()->GetParameter(p)))
      std::abort();
  const int32_t iterations = manager.GetSolverIterationCount();
  if (iterations < 1 || iterations > 100)
    std::abort();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  PhysicsManager& manager = Manager();
  if (size < 1)
    return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  ReadObjectForFuzzing(manager, mode, data, size);
  Check(manager);
  return 0;
}
