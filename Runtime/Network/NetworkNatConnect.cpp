// Reaching a server that a plain connect cannot: NAT punchthrough through a
// facilitator (the server keeps a connection to it; a client asks it to open
// a path to the server's GUID) and a connect to a list of candidate
// addresses, where the first to answer a ping wins.
//
// Only the facilitator this manager connected to is treated as one, and only
// the pong from an address the list connect in progress pinged starts a
// connect (the password goes to no one else); a stray pong or a facilitator
// message from anywhere else is logged and changes nothing.
#include <algorithm>
#include "Platform/NetworkKit/MessageIdentifiers.h"
#include "Platform/NetworkKit/NatPunchthroughClient.h"
#include "Platform/NetworkKit/NetworkPeer.h"
#include "Platform/NetworkKit/NetworkServiceHosts.h"
#include "Platform/NetworkKit/NetworkTypes.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkUtility.h"

namespace
{
  constexpr int32_t kPunchPeers = 2;
  constexpr const char* kFacilitatorError =
    "Cannot resolve facilitator address, make sure you are connected to the internet before connecting to a server "
    "with NAT punchthrough enabled";
}

// With resolve false this returns whatever is stored, which may still be unresolved; callers see
// that as a binaryAddress of 0.
SystemAddress NetworkManager::GetFacilitatorAddress(bool resolve)
{
  if (resolve)
    ResolveAddress(m_FacilitatorAddress, NetworkService::kFacilitator, kFacilitatorError);
  return m_FacilitatorAddress;
}

void NetworkManager::SetUseNAT(bool use)
{
  // Returns early only when the flag and the plugin's existence both already agree with the
  // request. If the flag is set but no plugin exists, the code goes on and creates one.
  if (use == m_UseNat && (m_NatPunchthrough != nullptr) == use)
    return;
  m_UseNat = use;
  if (use)
  {
    m_NatPunchthrough = std::make_unique<NatPunchthroughClient>();
    m_Peer->AttachPlugin(m_NatPunchthrough.get());
  }
  else if (m_NatPunchthrough != nullptr)
  {
    // The peer was given a raw pointer while this manager owns the plugin, so it must be detached
    // before reset destroys it.
    m_Peer->DetachPlugin(m_NatPunchthrough.get());
    m_NatPunchthrough.reset();
  }
}

// The previous facilitator still counts, so its late messages after a redirect are recognised.
// While no facilitator is resolved the answer is false for every sender.
bool NetworkManager::IsFromFacilitator(const SystemAddress& sender) const
{
  return m_FacilitatorAddress.binaryAddress != 0 &&
         (sender == m_FacilitatorAddress || sender == m_PreviousFacilitator);
}

// True means only that the connect attempt was started; the outcome arrives later, through
// FacilitatorAccepted when it succeeds.
bool NetworkManager::ConnectToFacilitator()
{
  const SystemAddress facilitator = GetFacilitatorAddress(true);
  if (facilitator.binaryAddress == 0)
    return false;
  const std::string host = SystemAddressToString(facilitator, false);
  return m_Peer->Connect(host.c_str(), facilitator.port, "", 0, kConnectAttempts, kConnectIntervalMs);
}

// A peer that is already active is kept as it is, and listenPort then has no effect.
bool NetworkManager::StartPeerForConnect(int32_t listenPort)
{
  if (m_Peer->IsActive())
    return true;
  if (StartPeer(kPunchPeers, listenPort))
    return true;
  Error("Failed to initialize network connection before connecting.");
  return false;
}

// Starts a connect in two stages: this call only dials the facilitator and remembers the target,
// and FacilitatorAccepted later asks for the path to it. kNetworkNoError therefore means the
// attempt is under way, not that the server was reached.
int32_t NetworkManager::ConnectToGuid(NetworkGuid target, int32_t listenPort, const std::string& password)
{
  SetUseNAT(true);
  Disconnect(kDisconnectBlockMs, true);
  if (!StartPeerForConnect(listenPort))
    return kNetworkCreateSocketOrThreadFailure;
  if (!ConnectToFacilitator())
  {
    Error("Failed to connect to NAT facilitator at %s\n", SystemAddressToString(m_FacilitatorAddress).c_str());
    return kNetworkCreateSocketOrThreadFailure;
  }
  NetLog("Sent connect request to facilitator at %s\n", SystemAddressToString(m_FacilitatorAddress).c_str());
  if (!password.empty())
    m_ConnectPassword = password;
  // Target and waiting flag are set after the last early return, so a start that fails leaves both
  // untouched by this function.
  m_NatTarget = target;
  m_AwaitingPlayerID = true;
  return kNetworkNoError;
}

void NetworkManager::FacilitatorAccepted(const Packet& packet)
{
  NetLog("Connected to facilitator at %s\n", SystemAddressToString(packet.systemAddress).c_str());
  // Being accepted leads to a punchthrough only while a connect is pending with a target GUID and
  // the plugin exists. Otherwise, the link to the facilitator is simply kept.
  if (!IsConnecting() || m_NatTarget == NetworkGuid{} || m_NatPunchthrough == nullptr)
    return;
  if (!m_NatPunchthrough->OpenNAT(*m_Peer, m_NatTarget, packet.systemAddress))
  {
    Error("Failed to start NAT punchthrough to %s\n", NetworkGuidToString(m_NatTarget).c_str());
    FailedToConnect(ID_NAT_PUNCHTHROUGH_FAILED);
  }
}

void NetworkManager::FacilitatorLost(const SystemAddress& sender)
{
  // After a redirect the old facilitator's notice means nothing.
  if (sender == m_PreviousFacilitator)
    return;
  // Only a server with NAT enabled dials again, because clients reach it through that standing
  // connection.
  if (IsServer() && m_UseNat)
  {
    NetLog("Lost connection to facilitator, reconnecting\n");
    if (!ConnectToFacilitator())
      Error("Failed to reconnect to NAT facilitator at %s\n", SystemAddressToString(m_FacilitatorAddress).c_str());
  }
}

// Switches to another facilitator. The old address is kept as the previous one, which lets
// IsFromFacilitator recognise its last messages and FacilitatorLost ignore its closing notice
// instead of reconnecting.
void NetworkManager::SetFacilitatorAddress(const SystemAddress& address)
{
  if (m_FacilitatorAddress.binaryAddress != 0)
    m_Peer->CloseConnection(m_FacilitatorAddress, true);
  m_PreviousFacilitator = m_FacilitatorAddress;
  m_FacilitatorAddress = address;
  // The new facilitator is dialled only if there was an old one that the peer still reports as
  // connected; otherwise the address is just stored for a later connect.
  if (m_PreviousFacilitator.binaryAddress != 0 && m_Peer->IsConnected(m_PreviousFacilitator))
  {
    const std::string host = SystemAddressToString(address, false);
    if (!m_Peer->Connect(host.c_str(), address.port, "", 0, kConnectAttempts, kConnectIntervalMs))
      Error("Internal problem connecting to new facilitator address");
  }
}

// Pings each candidate and returns at once; ReceivePong connects to the first that answers, and
// CheckListConnectTimeout gives up if none does. A single address needs no race, so it skips the
// pings and connects directly.
int32_t NetworkManager::ConnectToIPs(const std::vector<std::string>& addresses, int32_t remotePort,
                                     int32_t listenPort, const std::string& password)
{
  if (addresses.empty())
  {
    Error("Empty host IP list given in Connect\n");
    return kNetworkEmptyConnectTarget;
  }
  if (addresses.size() == 1)
    return ConnectToSingleIP(addresses.front(), remotePort, listenPort, password);
  // Checked before the casts to 16 bits below, which would turn 65536 into port 0 and -1 into
  // 65535.
  if (remotePort < 0 || remotePort > 65535)
  {
    Error("Failed to connect. This is caused by an incorrect parameters, internal error or too many existing "
          "connections.");
    return kNetworkIncorrectParameters;
  }
  if (!password.empty())
    m_ConnectPassword = password;
  // Drops the addresses of an earlier list, so that a late pong from one of them can't start a
  // connect for this one.
  m_PingedAddresses.clear();
  for (const std::string& address : addresses)
  {
    if (address.empty())
      continue;
    if (!StartPeerForConnect(listenPort))
      return kNetworkCreateSocketOrThreadFailure;
    SystemAddress pinged = kUnassignedSystemAddress;
    // The resolved form is stored because ReceivePong compares it with the packet's sender
    // address. A candidate that fails to resolve or ping is logged and left out.
    if (ResolveSystemAddress(address.c_str(), static_cast<uint16_t>(remotePort), pinged) &&
        m_Peer->Ping(address.c_str(), static_cast<uint16_t>(remotePort), false))
      m_PingedAddresses.push_back(pinged);
    else
      NetLog("Could not ping %s\n", address.c_str());
    // Set even when this ping failed, so a list in which no ping went out still ends in the
    // timeout's error. The start time is renewed for each address, so the wait runs from the last
    // one tried.
    m_Pinging = true;
    m_PingStart = Realtime();
  }
  return kNetworkNoError;
}

void NetworkManager::ReceivePong(const Packet& packet)
{
  const bool pinged = std::find(m_PingedAddresses.begin(), m_PingedAddresses.end(), packet.systemAddress) !=
                      m_PingedAddresses.end();
  if (!m_Pinging || !pinged)
  {
    NetLog("Received pong from %s", SystemAddressToString(packet.systemAddress).c_str());
    return;
  }
  // Ending the race before connecting sends pongs from slower candidates into the branch above,
  // where they are only logged.
  m_Pinging = false;
  m_PingedAddresses.clear();
  const SystemAddress target = packet.systemAddress;
  NetLog("Received first pong from %s, connecting\n", SystemAddressToString(target).c_str());
  ConnectToAddress(SystemAddressToString(target, false), target.port, m_ConnectPassword);
}

// Has to be called repeatedly while pings are out, as nothing here sets a timer. A wait of exactly
// kListConnectTimeout still counts as in time; only a longer one fails.
void NetworkManager::CheckListConnectTimeout()
{
  if (!m_Pinging || Realtime() - m_PingStart <= kListConnectTimeout)
    return;
  // State is cleared before the failure is reported, so it is reported once and a pong arriving
  // afterwards is treated as stray.
  m_Pinging = false;
  m_PingedAddresses.clear();
  NetError("Unable to connect internally to NAT target(s), no response.");
  FailedToConnect(kNetworkInternalDirectConnectFailed);
}
