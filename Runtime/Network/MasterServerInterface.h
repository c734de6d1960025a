#pragma once
// MasterServerInterface: the global manager (slot 16) that registers hosts
// with a master server and asks it for host lists.
//
// What is here: the manager itself, so start-up can load it. The master
// server protocol comes with the networking kit.

#include <cstdint>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/ObjectTransfer.h"

class MasterServerInterface : public GlobalGameManager
{
  BRIMO_OBJECT_CLASS(MasterServerInterface, GlobalGameManager, 155)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  MasterServerInterface(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}
};

// The manager in its slot; null before it is loaded.
MasterServerInterface* GetMasterServerInterfacePtr();

template<class TransferFunction>
void MasterServerInterface::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
}
