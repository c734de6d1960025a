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

SubstanceSystem*& System()
{
  static SubstanceSystem* system = nullptr;
  return system;
}
}  // namespace

void SetSubstanceSystemFactory(SubstanceSystemFactory factory)
{
  Factory() = factory;
}

SubstanceSystem* GetSubstanceSystem()
{
  return System();
}

SubstanceArchive::SubstanceArchive(MemLabelId label, ObjectCreationMode mode)
  : NamedObject(label, mode), m_PackageData(kMemTexture)
{
}

SubstanceArchive::~SubstanceArchive()
{
  // The system drops what it linked from these bytes before they go.
  if (SubstanceSystem* system = GetSubstanceSystem())
    system->NotifyPackageDestruction(this);
}

void SubstanceArchive::InitializeClass()
{
  if (System() == nullptr && Factory() != nullptr)
    System() = Factory()();
}

void SubstanceArchive::CleanupClass()
{
  delete System();
  System() = nullptr;
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(SubstanceArchive)
