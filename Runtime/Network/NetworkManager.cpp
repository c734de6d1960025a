#include "Runtime/Network/NetworkManager.h"

#include "Platform/NetworkKit/NetworkPeer.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(NetworkManager)

NetworkManager* GetNetworkManagerPtr()
{
  return static_cast<NetworkManager*>(GetManagerFromSlot(kNetworkManagerSlot));
}

NetworkManager::NetworkManager(MemLabelId label, ObjectCreationMode mode)
  : GlobalGameManager(label, mode), m_Peer(std::make_unique<NetworkPeer>())
{
  m_Peer->SetOccasionalPing(true);
}

NetworkManager::~NetworkManager() = default;

uint64_t NetworkManager::GetTimestamp() const
{
  return m_Peer->GetTime();
}

double NetworkManager::GetTime() const
{
  return static_cast<double>(m_Peer->GetTime()) / 1000.0;
}

void NetworkManager::SetIncomingPassword(const std::string& password)
{
  if (!m_Peer->SetIncomingPassword(password.data(), password.size()))
    ErrorString("The incoming password may be at most 255 bytes long; the password was not changed.");
}

std::string NetworkManager::GetIncomingPassword() const
{
  return m_Peer->GetIncomingPassword();
}

void NetworkManager::InitializeSecurity()
{
  if (m_Peer->IsActive())
  {
    ErrorString("You may not be connected when initializing security layer.");
    return;
  }
  m_Peer->InitializeSecurity();
}

bool NetworkManager::RegisterRPC(const char* name, RPCFunction function, void* userData)
{
  return m_Peer->RegisterAsRemoteProcedureCall(name, function, userData);
}
