/*
 * Holds the process-wide generation system and the factory that makes it, both in function-local
 * statics. The factory has to be set before InitializeClass runs, or no system is made. An archive
 * reports its own destruction to whichever system is in place then.
 */
#include "Runtime/Graphics/SubstanceArchive.h"

#include "Runtime/Serialize/TransferFunctions.h"

namespace
{
// Function-local so nothing runs before main.
SubstanceSystemFactory& Factory()
{
  static SubstanceSystemFactory factory = nullptr;
  return factory;
}

SubstanceSystemBase*& System()
{
  static SubstanceSystemBase* system = nullptr;
  return system;
}
}  // namespace

void SetSubstanceSystemFactory(SubstanceSystemFactory factory)
{
  Factory() = factory;
}

SubstanceSystemBase* GetSubstanceSystemBase()
{
  return System();
}

SubstanceSystemBase* ExchangeSubstanceSystem(SubstanceSystemBase* system)
{
  SubstanceSystemBase* previous = System();
  System() = system;
  return previous;
}

SubstanceArchive::SubstanceArchive(MemLabelId label, ObjectCreationMode mode)
  : NamedObject(label, mode), m_PackageData(kMemTexture)
{
}

SubstanceArchive::~SubstanceArchive()
{
  // The system drops what it linked from these bytes before they go.
  if (SubstanceSystemBase* system = GetSubstanceSystemBase())
    system->NotifyPackageDestruction(this);
}

void SubstanceArchive::InitializeClass()
{
  if (System() == nullptr && Factory() != nullptr)
    System() = Factory()();
}

void SubstanceArchive::CleanupClass()
{
  // The pointer is cleared after the delete because the SubstanceSystem destructor compares itself
  // with the global system before it takes its hooks out.
  delete System();
  System() = nullptr;
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(SubstanceArchive)
