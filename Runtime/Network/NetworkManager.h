#pragma once
// NetworkManager: the global manager (slot 15) that owns the player's
// network peer.
//
// What is here: the manager itself, so start-up can load it. Its settings,
// peer, connections and per-frame update come with the networking kit;
// stored settings are skipped on read until then.

#include <cstdint>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/ObjectTransfer.h"

class NetworkManager : public GlobalGameManager
{
  BRIMO_OBJECT_CLASS(NetworkManager, GlobalGameManager, 149)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  NetworkManager(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}
};

// The manager in its slot; null before it is loaded.
NetworkManager* GetNetworkManagerPtr();

template<class TransferFunction>
void NetworkManager::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
}
