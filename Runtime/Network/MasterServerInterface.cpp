#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Serialize/TransferFunctions.h"

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(MasterServerInterface)

MasterServerInterface* GetMasterServerInterfacePtr()
{
  return static_cast<MasterServerInterface*>(GetManagerFromSlot(kMasterServerInterfaceSlot));
}
