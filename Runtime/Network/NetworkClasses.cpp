#include "Runtime/Network/NetworkClasses.h"

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkManager.h"

void ProvideNetworkClassImplementations()
{
  ProvideClassImplementation(NetworkManager::kClassID, MakeClassImplementation<NetworkManager>(&ProduceObject<NetworkManager>));
  ProvideClassImplementation(MasterServerInterface::kClassID, MakeClassImplementation<MasterServerInterface>(&ProduceObject<MasterServerInterface>));
}
