#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Serialize/TransferFunctions.h"

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(NetworkManager)

NetworkManager* GetNetworkManagerPtr()
{
  return static_cast<NetworkManager*>(GetManagerFromSlot(kNetworkManagerSlot));
}
