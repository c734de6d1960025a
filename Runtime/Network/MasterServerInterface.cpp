/*
 * Keeps a game server's row on a master server up to date and fetches lists of other hosts from
 * it. Registration uses the network manager's peer and queries use m_QueryPeer, but packets from
 * both end in one HandlePacket, told apart by Source. A call that finds no connection begins one,
 * sets a waiting flag and returns; the acceptance packet later repeats the call from the saved
 * fields. NetworkUpdate drives the rest: it resends changed rows, stops an idle query peer and
 * reads that peer's packets. Queries and registration share m_GameType, so the latest accepted
 * call of either sets it.
 */
#include "Runtime/Network/MasterServerInterface.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include "Platform/NetworkKit/MessageIdentifiers.h"
#include "Platform/NetworkKit/NetworkPeer.h"
#include "Platform/NetworkKit/NetworkServiceHosts.h"
#include "Platform/NetworkKit/NetworkTypes.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkUtility.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(MasterServerInterface)

namespace
{
  constexpr uint32_t kQueryPeerSleepMs = 30;
  constexpr uint32_t kIdleBlockMs = 50;
  constexpr size_t kMaxAddressSlots = 10;
  constexpr const char* kResolveError =
    "Cannot resolve master server address, you must be connected to the internet before using it or set the address "
    "to something accessible to you.";

  // The network manager's levelled channels, which master-server lines go
  // through like every other networking line; without a manager only errors
  // are written.
  enum class Channel { kError, kNetError, kNetLog, kNetLogFull };

  __attribute__((format(printf, 2, 3))) void Say(Channel channel, const char* format, ...)
  {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    // Longer text is cut to 1023 characters and still terminated.
    std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    const NetworkManager* network = GetNetworkManagerPtr();
    if (network == nullptr)
    {
      if (channel == Channel::kError || channel == Channel::kNetError)
        ErrorString(text);
      return;
    }
    switch (channel)
    {
      // The finished text goes in as an argument, not as a format, so a percent sign in a game
      // name or a server's message is printed as it is.
      case Channel::kError: network->Error("%s", text); return;
      case Channel::kNetError: network->NetError("%s", text); return;
      case Channel::kNetLog: network->NetLog("%s", text); return;
      case Channel::kNetLogFull: network->NetLogFull("%s", text); return;
    }
  }

  // The local addresses as 16-byte NUL-padded slots.
  std::vector<uint8_t> AddressSlots(const std::vector<std::string>& addresses)
  {
    std::vector<uint8_t> block;
    for (size_t i = 0; i < addresses.size() && i < kMaxAddressSlots; ++i)
    {
      uint8_t slot[MasterServerReplies::kAddressSlotBytes] = {};
      addresses[i].copy(reinterpret_cast<char*>(slot), sizeof(slot) - 1);
      block.insert(block.end(), slot, slot + sizeof(slot));
    }
    return block;
  }
}

MasterServerInterface* GetMasterServerInterfacePtr()
{
  return static_cast<MasterServerInterface*>(GetManagerFromSlot(kMasterServerInterfaceSlot));
}

MasterServerInterface::MasterServerInterface(MemLabelId label, ObjectCreationMode mode)
  : GlobalGameManager(label, mode), m_QueryPeer(std::make_unique<NetworkPeer>())
{
}

MasterServerInterface::~MasterServerInterface()
{
  // m_QueryClient is declared after m_QueryPeer and is destroyed before it, so it must be detached
  // from the peer here.
  Disconnect();
}

int64_t MasterServerInterface::Now() const
{
  return m_Clock != nullptr ? m_Clock(m_ClockData) : static_cast<int64_t>(std::time(nullptr));
}

void MasterServerInterface::SendEvent(const MessageIdentifier& message, int32_t value) const
{
  if (NetworkManager* network = GetNetworkManagerPtr())
    network->SendScriptEvent(message, value);
  else
    BroadcastNetworkMessage(message, value);
}

bool MasterServerInterface::SetIPAddress(const std::string& text)
{
  return ResolveSystemAddress(text.c_str(), m_MasterServerAddress.port, m_MasterServerAddress);
}

std::string MasterServerInterface::GetIPAddress() const
{
  return SystemAddressToString(m_MasterServerAddress, false);
}

bool MasterServerInterface::ResolveMasterServer()
{
  return ResolveAddress(m_MasterServerAddress, NetworkService::kMasterServer, kResolveError);
}

void MasterServerInterface::ClearConnectionFlags()
{
  // Both flags make later calls return early: RegisterHost on the first, QueryHostList on the
  // second. Whoever gives up on a connection has to clear them before trying again.
  m_ConnectingForRegistration = false;
  m_QueryPending = false;
}

// --- Host lists -------------------------------------------------------------------

void MasterServerInterface::QueryHostList(const std::string& gameType)
{
  // Stamped before any check, so even a call that is turned away puts off the idle shutdown in
  // NetworkUpdate.
  m_LastQueryTime = Now();
  // A query already waiting for its connection keeps its own game type; a second call for another
  // type is dropped.
  if (m_QueryPending)
    return;
  if (gameType.empty())
  {
    Say(Channel::kError, "Empty game type given in QueryHostList(), aborting query.");
    return;
  }
  m_GameType = gameType;
  if (!ResolveMasterServer())
    return;
  if (m_QueryPeer->IsActive() && m_QueryPeer->IsConnected(m_MasterServerAddress))
  {
    // The reply arrives later as a packet and is handled in HandleHostList, so nothing is pending
    // on this path.
    m_QueryClient.QueryTable(*m_QueryPeer, m_GameType, "", m_MasterServerAddress);
    return;
  }
  // A connect that could not even start leaves nothing pending, or every
  // later query would wait for an answer that never comes.
  m_QueryPending = ConnectQueryPeer();
}

bool MasterServerInterface::ConnectQueryPeer()
{
  if (!m_QueryPeer->IsActive() && !m_QueryPeer->Startup(1, 0, kQueryPeerSleepMs))
  {
    SendEvent(kOnFailedToConnectToMasterServer, kNetworkCreateSocketOrThreadFailure);
    return false;
  }
  // The idle shutdown in NetworkUpdate leaves the client attached, while StopQueryPeer detaches
  // it. The flag keeps a restarted peer from being given the same plugin twice.
  if (!m_QueryClientAttached)
  {
    m_QueryPeer->AttachPlugin(&m_QueryClient);
    m_QueryClientAttached = true;
  }
  const std::string host = SystemAddressToString(m_MasterServerAddress, false);
  if (m_QueryPeer->Connect(host.c_str(), m_MasterServerAddress.port, "", 0, kConnectAttempts, kConnectIntervalMs))
    return true;
  // The peer was started with room for one connection, so one that still exists, for example to an
  // earlier address, accounts for the refusal. That case is only logged; scripts get an event for
  // the other.
  if (m_QueryPeer->GetConnectionCount() >= 1)
    Say(Channel::kError, "Internal error while connecting to master server. Too many connected peers.");
  else
  {
    Say(Channel::kError, "Internal error while attempting to connect to master server.");
    SendEvent(kOnFailedToConnectToMasterServer, kNetworkIncorrectParameters);
  }
  return false;
}

void MasterServerInterface::HandleHostList(const Packet& packet)
{
  Say(Channel::kNetLog, "Incoming host list query response from master server.");
  MasterServerReplies::HostList list;
  MasterServerReplies::Complaints complaints;
  const bool read = MasterServerReplies::ReadHostList(packet.data, packet.length, m_GameType, list, complaints);
  // A reply replaces the old list rather than adding to it, and an unreadable one leaves it empty.
  m_HostList.clear();
  for (const std::string& complaint : complaints)
    Say(Channel::kError, "%s", complaint.c_str());
  if (!read)
  {
    // Scripts still get the event when the reply cannot be read, so one waiting for an answer
    // finds an empty list instead of waiting on.
    SendEvent(kOnMasterServerEvent, kHostListReceived);
    return;
  }
  for (size_t i = 0; i < list.malformedRows; ++i)
    Say(Channel::kError, "Received malformed data in the host list from the master server\n");
  for (HostData& host : list.hosts)
  {
    // The event follows each host as it is added: three hosts give three events, with one, two and
    // three entries in the list. The loop walks the local list, so a handler that clears
    // m_HostList does not disturb it.
    m_HostList.push_back(std::move(host));
    SendEvent(kOnMasterServerEvent, kHostListReceived);
  }
}

// --- Registration -----------------------------------------------------------------

void MasterServerInterface::RegisterHost(const std::string& gameType, const std::string& gameName,
                                         const std::string& comment)
{
  // Time is in whole seconds, so a call 0 or 1 second after the last update is ignored and one
  // after 2 seconds goes through.
  if (m_ConnectingForRegistration || Now() - m_LastUpdateTime < kRegisterHoldSeconds)
    return;
  NetworkManager* network = GetNetworkManagerPtr();
  if (gameType.empty())
  {
    Say(Channel::kError, "Empty game type given during host registration, aborting");
    SendEvent(kOnMasterServerEvent, kRegistrationFailedGameType);
    return;
  }
  if (gameName.empty())
  {
    Say(Channel::kError, "Empty game name given during host registration, aborting");
    SendEvent(kOnMasterServerEvent, kRegistrationFailedGameName);
    return;
  }
  if (network == nullptr || network->GetLocalPort() == 0)
  {
    Say(Channel::kError, "It's not possible to register a host until it is running.");
    SendEvent(kOnMasterServerEvent, kRegistrationFailedNoServer);
    return;
  }
  // Saved before the connection is checked, because the acceptance packet repeats this call from
  // these fields when a connect has to come first.
  m_GameType = gameType;
  m_GameName = gameName;
  m_Comment = comment;
  if (!ConnectedForRegistration())
    return;
  // The result is ignored on purpose of the call: a registration sends its row even when no cell
  // has changed, unlike SendHostUpdate.
  RefreshCells();
  m_LastUpdateTime = Now();
  if (!SendRow(nullptr))
    return;
  Say(Channel::kNetLogFull,
      "Sent host registration to master server, registering a %sNAT assisted game as\n \"%s\", %d, %d, %s, \"%s\"",
      network->GetUseNAT() ? "" : "non-", m_GameName.c_str(), network->GetConnectionCount(),
      network->GetMaxConnections(), network->HasIncomingPassword() ? "password protected" : "not password protected",
      m_Comment.c_str());
  // This means the row was sent, not that it was accepted; the kRegistrationSucceeded event comes
  // with the row identifier. From here on NetworkUpdate may send updates.
  m_Registered = true;
}

// The registration rides on the network manager's own peer. The kit's
// database client only writes messages (it keeps nothing it receives), so it
// is handed that peer per call rather than attached to a peer this
// interface does not own.
bool MasterServerInterface::ConnectedForRegistration()
{
  NetworkManager* network = GetNetworkManagerPtr();
  if (network == nullptr || !ResolveMasterServer())
    return false;
  NetworkPeer& peer = network->GetPeer();
  if (peer.IsActive() && peer.IsConnected(m_MasterServerAddress))
    return true;
  const std::string host = SystemAddressToString(m_MasterServerAddress, false);
  if (!peer.Connect(host.c_str(), m_MasterServerAddress.port, "", 0, kConnectAttempts, kConnectIntervalMs))
  {
    // No connect under way: not waiting for one, so a later call may try again.
    Say(Channel::kError, "Internal error while attempting to connect to master server\n");
    SendEvent(kOnFailedToConnectToMasterServer, kNetworkInternalDirectConnectFailed);
    return false;
  }
  Say(Channel::kNetLog, "Attempting to connect to master server at %s:%d", host.c_str(),
      int32_t(m_MasterServerAddress.port));
  // False here means not yet. The acceptance packet then runs RegisterHost, also when it was
  // SendHostUpdate that began the connect.
  m_ConnectingForRegistration = true;
  return false;
}

bool MasterServerInterface::RefreshCells()
{
  const NetworkManager* network = GetNetworkManagerPtr();
  if (network == nullptr)
    return false;
  const std::vector<std::string> addresses = GetLocalIPList();
  if (addresses.empty())
    Say(Channel::kError, "Could not retrieve internal IP address. Host registration failed.");
  // A server that is not dedicated has a player of its own, which the connection count leaves out.
  // With 3 connections and a maximum of 7 the row says 4 of 8; a dedicated server says 3 of 7.
  const double own = m_DedicatedServer ? 0.0 : 1.0;
  std::vector<DatabaseUpdateCell> cells = {
    {"NAT", DatabaseCell::Numeric(network->GetUseNAT() ? 1.0 : 0.0)},
    {"Game name", DatabaseCell::String(m_GameName)},
    {"Connected players", DatabaseCell::Numeric(network->GetConnectionCount() + own)},
    {"Player limit", DatabaseCell::Numeric(network->GetMaxConnections() + own)},
    {"Password protected", DatabaseCell::Numeric(network->HasIncomingPassword() ? 1.0 : 0.0)},
    {"IP address", DatabaseCell::Binary(AddressSlots(addresses))},
    {"Port", DatabaseCell::Numeric(network->GetLocalPort())},
    {"Comment", DatabaseCell::String(m_Comment)},
  };
  // The first call compares eight cells with none and so counts as a change. After that cells are
  // compared by position and value, not by name, so their order has to stay fixed.
  bool changed = m_HostCells.size() != cells.size();
  for (size_t i = 0; !changed && i < cells.size(); ++i)
    changed = !(cells[i].cell == m_HostCells[i].cell);
  if (changed)
    m_HostCells = std::move(cells);
  return changed;
}

bool MasterServerInterface::SendRow(const uint32_t* rowId)
{
  NetworkManager* network = GetNetworkManagerPtr();
  if (network == nullptr ||
      !m_RegistrationClient.UpdateRow(network->GetPeer(), m_GameType, "", LightweightDatabase::kUpdateModeAny, rowId,
                                      m_HostCells, m_MasterServerAddress))
  {
    Say(Channel::kError, "Failed to send the host row to the master server.");
    return false;
  }
  return true;
}

void MasterServerInterface::SendHostUpdate()
{
  // The connection has to be checked first. RefreshCells stores the new cells, so running it
  // without a connection would make the next comparison find nothing new and the change would
  // never be sent.
  if (!ConnectedForRegistration() || !RefreshCells())
    return;
  // Not reached when nothing changed, so the interval stays expired and NetworkUpdate compares the
  // cells again on each frame; the next change then goes out as soon as it is seen.
  m_LastUpdateTime = Now();
  const uint32_t rowId = static_cast<uint32_t>(m_RowId);
  // A negative m_RowId means no identifier has been received, and the row goes out without one.
  // The converted value above is used only when it is zero or more.
  if (!SendRow(m_RowId >= 0 ? &rowId : nullptr))
    return;
  if (m_RowId >= 0)
    Say(Channel::kNetLog, "Sent host update to master server with identifier %d", m_RowId);
  else
    Say(Channel::kNetLog, "Sent new host update to master server");
  m_Registered = true;
}

void MasterServerInterface::UnregisterHost()
{
  if (NetworkManager* network = GetNetworkManagerPtr())
  {
    NetworkPeer& peer = network->GetPeer();
    // The row can be removed only with a known identifier and a live connection. The local state
    // below is cleared either way, and only afterwards, because RemoveRow needs m_GameType.
    if (m_RowId >= 0 && peer.IsConnected(m_MasterServerAddress))
      m_RegistrationClient.RemoveRow(peer, m_GameType, "", static_cast<uint32_t>(m_RowId), m_MasterServerAddress);
  }
  m_RowId = -1;
  m_GameType.clear();
  m_GameName.clear();
  m_Comment.clear();
  m_Registered = false;
}

void MasterServerInterface::Disconnect()
{
  StopQueryPeer(kDisconnectBlockMs);
}

void MasterServerInterface::StopQueryPeer(uint32_t blockMs)
{
  m_QueryPeer->Shutdown(blockMs);
  if (m_QueryClientAttached)
    m_QueryPeer->DetachPlugin(&m_QueryClient);
  // Lets ConnectQueryPeer attach the client again when the next query restarts the peer.
  m_QueryClientAttached = false;
}

// --- The frame ----------------------------------------------------------------------

void MasterServerInterface::NetworkUpdate()
{
  const int64_t now = Now();
  // A rate of zero or less turns periodic updates off. At the default of 10, a row sent at second
  // 100 is next considered at 111, since the difference must exceed the rate.
  if (m_UpdateRate > 0 && m_Registered && now - m_LastUpdateTime > m_UpdateRate && m_GameName.size() > 1 &&
      !m_ConnectingForRegistration)
    SendHostUpdate();
  // The peer stops once more than 20 seconds have passed since the last query call, but not while
  // a host is registered or connecting to register. The next query starts it again.
  if (m_QueryPeer->IsActive() && !m_Registered && !m_ConnectingForRegistration &&
      now - m_LastQueryTime > kQueryIdleSeconds)
    m_QueryPeer->Shutdown(kIdleBlockMs);
  while (Packet* packet = m_QueryPeer->Receive())
  {
    HandlePacket(*packet, Source::kQueryPeer);
    m_QueryPeer->DeallocatePacket(packet);
  }
}

void MasterServerInterface::BeforeQuit()
{
  StopQueryPeer(kQuitBlockMs);
  m_HostList.clear();
  // Back to the same unresolved address and default port a new object starts with, so an address
  // set by a script or a redirect does not outlive the session.
  m_MasterServerAddress = SystemAddress{0, kDefaultPort};
  m_GameType.clear();
  m_GameName.clear();
  m_Comment.clear();
  m_ConnectingForRegistration = false;
  m_QueryPending = false;
  m_Registered = false;
  m_DedicatedServer = false;
  m_RowId = -1;
  m_UpdateRate = kDefaultUpdateRate;
}

// --- Packets ------------------------------------------------------------------------

void MasterServerInterface::HandlePacket(const Packet& packet)
{
  // Marks the packet's origin, so that an acceptance here can resume a registration but not a
  // host-list query.
  HandlePacket(packet, Source::kNetworkPeer);
}

void MasterServerInterface::HandleRedirect(const Packet& packet)
{
  // Only the master server in use may move its clients elsewhere.
  SystemAddress masterServer{}, facilitator{};
  if (packet.systemAddress != m_MasterServerAddress)
  {
    Say(Channel::kNetError, "Master server redirect from %s ignored: it is not the master server in use.",
        SenderOf(packet).c_str());
    return;
  }
  // The reply is read into locals, so one that is too short leaves the current addresses
  // untouched.
  if (!MasterServerReplies::ReadRedirect(packet.data, packet.length, masterServer, facilitator))
  {
    Say(Channel::kNetError, "Master server redirect from %s is too short and was ignored.", SenderOf(packet).c_str());
    return;
  }
  NetworkManager* network = GetNetworkManagerPtr();
  // Kept before the address is overwritten: the network manager is told of it, and a server still
  // has to close its connection there.
  const SystemAddress previous = m_MasterServerAddress;
  if (network != nullptr)
  {
    network->SetFacilitatorAddress(facilitator);
    network->SetPreviousMasterServerAddress(previous);
  }
  m_MasterServerAddress = masterServer;
  // An answer from the old server is no longer awaited. With m_QueryPending still set, the
  // QueryHostList call below would return without asking the new one.
  ClearConnectionFlags();
  const std::string target = SystemAddressToString(masterServer);
  const std::string facilitatorText = SystemAddressToString(facilitator);
  if (network != nullptr && network->IsServer())
  {
    network->GetPeer().CloseConnection(previous, true);
    Say(Channel::kNetLog, "Redirecting master server host updates to %s", target.c_str());
    Say(Channel::kNetLog, "Changing facilitator location to %s", facilitatorText.c_str());
    // m_MasterServerAddress already names the new server, so this normally begins a connect to it,
    // and the acceptance then registers the host there.
    SendHostUpdate();
    return;
  }
  Say(Channel::kNetLog, "Redirecting master server host list queries to %s", target.c_str());
  Say(Channel::kNetLog, "Changing facilitator location to %s", facilitatorText.c_str());
  // The query peer has room for one connection, so the one to the old server must go before the
  // query can be repeated at the new address.
  Disconnect();
  if (!m_GameType.empty())
    QueryHostList(m_GameType);
}

void MasterServerInterface::HandlePacket(const Packet& packet, Source source)
{
  // The first byte is the message identifier, so an empty packet has nothing to choose a case by.
  if (packet.data == nullptr || packet.length == 0)
    return;
  const uint8_t id = packet.data[0];
  switch (id)
  {
    case ID_CONNECTION_REQUEST_ACCEPTED:
      Say(Channel::kNetLog, "Connected to master server at %s", SenderOf(packet).c_str());
      // Each peer resumes what it connected for.
      if (source == Source::kNetworkPeer && m_ConnectingForRegistration)
      {
        // Cleared first, or RegisterHost would take the connect as still under way and return at
        // once.
        m_ConnectingForRegistration = false;
        // Copies, because RegisterHost takes references and assigns these same members.
        const std::string gameType = m_GameType, gameName = m_GameName, comment = m_Comment;
        RegisterHost(gameType, gameName, comment);
      }
      if (source == Source::kQueryPeer && m_QueryPending)
      {
        // As above, the flag has to fall before the call, which otherwise returns early. The
        // connection now exists, so the query is sent directly.
        m_QueryPending = false;
        QueryHostList(m_GameType);
      }
      return;
    case ID_CONNECTION_ATTEMPT_FAILED:
      Say(Channel::kError, "Failed to connect to master server at %s", SenderOf(packet).c_str());
      SendEvent(kOnFailedToConnectToMasterServer, id);
      // Both waits end whichever peer failed, so later calls can start a new connect.
      ClearConnectionFlags();
      return;
    case ID_ALREADY_CONNECTED:
      Say(Channel::kNetError, "Already connected to the master server, the server probably hasn't cleaned up because "
                              "of an abrupt disconnection.");
      SendEvent(kOnFailedToConnectToMasterServer, id);
      m_QueryPending = false;
      return;
    case ID_DISCONNECTION_NOTIFICATION:
      Say(Channel::kNetLog, "Disconnected from master server");
      SendEvent(kOnDisconnectedFromMasterServer, id);
      m_QueryPending = false;
      return;
    case ID_CONNECTION_LOST:
    {
      const NetworkManager* network = GetNetworkManagerPtr();
      // A server tries to restore its row without a script event; any other game only reports the
      // loss.
      if (network != nullptr && network->IsServer())
      {
        Say(Channel::kNetLog, "Lost connection to master server, reconnecting and resending host info");
        ClearConnectionFlags();
        SendHostUpdate();
        return;
      }
      Say(Channel::kError, "Connection with master server lost");
      SendEvent(kOnDisconnectedFromMasterServer, id);
      m_QueryPending = false;
      return;
    }
    case ID_CONNECTION_BANNED:
      Say(Channel::kError, "Temporarily banned from the master server");
      SendEvent(kOnFailedToConnectToMasterServer, id);
      return;
    case ID_DATABASE_QUERY_REPLY:
      HandleHostList(packet);
      return;
    case ID_DATABASE_UNKNOWN_TABLE:
      Say(Channel::kError, "Unkown game type");
      return;
    case ID_DATABASE_INCORRECT_PASSWORD:
      Say(Channel::kError, "Incorrect master server password");
      return;
    case MasterServerReplies::kRowId:
    {
      uint32_t rowId = 0;
      if (!MasterServerReplies::ReadRowId(packet.data, packet.length, rowId))
      {
        Say(Channel::kNetError, "Row identifier from %s is too short and was ignored.", SenderOf(packet).c_str());
        return;
      }
      Say(Channel::kNetLog, "Received identifier %u from master server", rowId);
      SendEvent(kOnMasterServerEvent, kRegistrationSucceeded);
      // Later updates carry this identifier, and UnregisterHost needs it to remove the row.
      m_RowId = static_cast<int32_t>(rowId);
      return;
    }
    case MasterServerReplies::kRedirect:
      HandleRedirect(packet);
      return;
    case MasterServerReplies::kText:
    {
      std::string text;
      // Text that fails the length check is reported and dropped, while a valid but empty message
      // passes without a line in the log.
      if (!MasterServerReplies::ReadText(packet.data, packet.length, text))
        Say(Channel::kNetError, "Message from master server %s claims more text than it holds and was ignored.",
            SenderOf(packet).c_str());
      else if (!text.empty())
        Say(Channel::kNetLog, "Message from master server: %s", text.c_str());
      return;
    }
    default:
      Say(Channel::kNetError, "Unknown message from master server (%s) %d", SenderOf(packet).c_str(), int32_t(id));
      return;
  }
}
