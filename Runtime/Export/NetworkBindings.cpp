#include "Runtime/Export/NetworkBindings.h"

#include "Platform/NetworkKit/NetworkTypes.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkUtility.h"
#include "Runtime/Scripting/ScriptingStrings.h"

namespace
{
  // A getter's answer from the manager, or the fallback before it is loaded.
  template<class Result, class Read>
  Result FromManager(Result fallback, Read read)
  {
    const NetworkManager* manager = GetNetworkManagerPtr();
    return manager != nullptr ? Result(read(*manager)) : fallback;
  }

  template<class Write>
  void ToManager(Write write)
  {
    if (NetworkManager* manager = GetNetworkManagerPtr())
      write(*manager);
  }
}

MonoString* NetworkPlayer_Internal_GetLocalIP()
{
  return CStringToMonoString(GetLocalIP().c_str());
}

int32_t Network_GetOwnPlayerID()
{
  return FromManager<int32_t>(-1, [](const NetworkManager& m) { return m.GetOwnPlayerID(); });
}

NetworkViewID NetworkViewID_get_unassigned()
{
  return NetworkViewID::GetUnassignedViewID();
}

MonoString* NetworkViewID_Internal_GetString(const NetworkViewID* value)
{
  return CStringToMonoString(value->ToString().c_str());
}

uint8_t NetworkViewID_Internal_Compare(const NetworkViewID* lhs, const NetworkViewID* rhs)
{
  return *lhs == *rhs ? 1 : 0;
}

int32_t Network_get_logLevel()
{
  return FromManager<int32_t>(0, [](const NetworkManager& m) { return m.GetDebugLevel(); });
}

void Network_set_logLevel(int32_t value)
{
  ToManager([&](NetworkManager& m) { m.SetDebugLevel(value); });
}

uint8_t Network_get_isClient()
{
  return FromManager<uint8_t>(0, [](const NetworkManager& m) { return m.IsClient(); });
}

uint8_t Network_get_isServer()
{
  return FromManager<uint8_t>(0, [](const NetworkManager& m) { return m.IsServer(); });
}

int32_t Network_get_peerType()
{
  return FromManager<int32_t>(NetworkManager::kDisconnected, [](const NetworkManager& m) { return m.GetPeerType(); });
}

void Network_SetLevelPrefix(int32_t prefix)
{
  ToManager([&](NetworkManager& m) { m.SetLevelPrefix(prefix); });
}

float Network_get_sendRate()
{
  return FromManager<float>(0.0f, [](const NetworkManager& m) { return m.GetSendRate(); });
}

void Network_set_sendRate(float value)
{
  ToManager([&](NetworkManager& m) { m.SetSendRate(value); });
}

uint8_t Network_get_isMessageQueueRunning()
{
  return FromManager<uint8_t>(0, [](const NetworkManager& m) { return m.GetMessageQueueRunning(); });
}

void Network_set_isMessageQueueRunning(uint8_t value)
{
  ToManager([&](NetworkManager& m) { m.SetMessageQueueRunning(value != 0); });
}

int32_t Network_get_minimumAllocatableViewIDs()
{
  return FromManager<int32_t>(0, [](const NetworkManager& m) { return m.GetMinimumAllocatableViewIDs(); });
}

void Network_set_minimumAllocatableViewIDs(int32_t value)
{
  ToManager([&](NetworkManager& m) { m.SetMinimumAllocatableViewIDs(value); });
}

uint8_t Network_HavePublicAddress()
{
  return CheckForPublicAddress() ? 1 : 0;
}

int32_t Network_get_proxyPort()
{
  return FromManager<int32_t>(0, [](const NetworkManager& m) { return m.GetProxyPort(); });
}

void Network_set_proxyPort(int32_t value)
{
  ToManager([&](NetworkManager& m) { m.SetProxyPort(static_cast<uint16_t>(value)); });
}

uint8_t Network_get_useProxy()
{
  return FromManager<uint8_t>(0, [](const NetworkManager& m) { return m.GetUseProxy(); });
}

void Network_set_useProxy(uint8_t value)
{
  ToManager([&](NetworkManager& m) { m.SetUseProxy(value != 0); });
}

MonoString* Network_get_proxyPassword()
{
  const NetworkManager* manager = GetNetworkManagerPtr();
  return CStringToMonoString(manager != nullptr ? manager->GetProxyPassword().c_str() : "");
}

void Network_set_proxyPassword(MonoString* value)
{
  ToManager([&](NetworkManager& m) { const LabeledString text = MonoStringToUtf8String(value); m.SetProxyPassword(std::string(text.data(), text.size())); });
}

double Network_Internal_GetTime()
{
  const NetworkManager* manager = GetNetworkManagerPtr();
  return manager != nullptr ? manager->GetTime() : static_cast<double>(GetNetworkTimeMs()) / 1000.0;
}

MonoString* Network_get_incomingPassword()
{
  const NetworkManager* manager = GetNetworkManagerPtr();
  return CStringToMonoString(manager != nullptr ? manager->GetIncomingPassword().c_str() : "");
}

void Network_set_incomingPassword(MonoString* value)
{
  ToManager([&](NetworkManager& m) { const LabeledString text = MonoStringToUtf8String(value); m.SetIncomingPassword(std::string(text.data(), text.size())); });
}

void Network_InitializeSecurity()
{
  ToManager([](NetworkManager& m) { m.InitializeSecurity(); });
}
