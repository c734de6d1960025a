/*
 * Supplies the implementations behind the class ids of the network manager, the master server
 * interface and the network view, each built around its ProduceObject function. NetworkView alone
 * also passes an InitializeClass function.
 */
#include "Runtime/Network/NetworkClasses.h"

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"

void ProvideNetworkClassImplementations()
{
  ProvideClassImplementation(NetworkManager::kClassID, MakeClassImplementation<NetworkManager>(&ProduceObject<NetworkManager>));
  ProvideClassImplementation(MasterServerInterface::kClassID, MakeClassImplementation<MasterServerInterface>(&ProduceObject<MasterServerInterface>));
  ProvideClassImplementation(NetworkView::kClassID, MakeClassImplementation<NetworkView>(&ProduceObject<NetworkView>, &NetworkView::InitializeClass));
}
