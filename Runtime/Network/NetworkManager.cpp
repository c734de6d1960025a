/*
 * Runs one peer's network session: it starts and stops the server or client role, pumps packets
 * and state once a frame, and keeps the lists of views that take part. InitializeServer and the
 * connect calls first go through Disconnect, which returns the session fields to a known state,
 * and then StartPeer opens the socket. A server has its role as soon as InitializeServer succeeds,
 * while a client only marks itself as waiting for a player id. From then on NetworkUpdate drains
 * the packet queue and, at the send rate, has the synchronised views write their state. Scripts
 * may run inside several of these steps and change the session, so the order of resets and the
 * repeated checks of role and queue matter.
 */
#include "Runtime/Network/NetworkManager.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <thread>
#include "Platform/NetworkKit/MessageIdentifiers.h"
#include "Platform/NetworkKit/NatPunchthroughClient.h"
#include "Platform/NetworkKit/NetworkPeer.h"
#include "Platform/NetworkKit/NetworkServiceHosts.h"
#include "Platform/NetworkKit/NetworkTypes.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Network/ConnectionTester.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Network/NetworkUtility.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(NetworkManager)

namespace
{
  // Every networking line names this file, whichever source wrote it.
  constexpr const char* kLogFile = "Runtime/Network/NetworkManager";
  // Passed to Disconnect by both starts, server and client, as the time the old session's shutdown
  // may block.
  constexpr uint32_t kServerStartBlockMs = 200;

  // Script RPC names outlive managers: a script class is set up once, and
  // managers (tests make several) may come later.
  std::vector<std::string>& ScriptRPCNames()
  {
    // A local static is built on first use, so a script class may register a name before any
    // manager exists.
    static std::vector<std::string> names;
    return names;
  }
  std::vector<NetworkManager*>& LiveManagers()
  {
    // Plain pointers, not owned: the constructor adds a manager and the destructor takes it out,
    // so an entry stays valid while it is listed.
    static std::vector<NetworkManager*> managers;
    return managers;
  }

  __attribute__((format(printf, 2, 0))) void WriteLine(int32_t mode, const char* format, va_list arguments)
  {
    // vsnprintf cuts longer text to 1023 characters and a terminator, so an oversized line loses
    // its tail but cannot overrun the buffer.
    char text[1024];
    std::vsnprintf(text, sizeof(text), format, arguments);
    LogMessage(text, 0, kLogFile, 0, mode);
  }
}

NetworkManager* GetNetworkManagerPtr()
{
  return static_cast<NetworkManager*>(GetManagerFromSlot(kNetworkManagerSlot));
}

NetworkManager::NetworkManager(MemLabelId label, ObjectCreationMode mode)
  : GlobalGameManager(label, mode), m_Peer(std::make_unique<NetworkPeer>())
{
  // The peer is configured and the handlers registered before any start, so a session has its
  // calls in place when its first packet arrives.
  m_Peer->SetOccasionalPing(true);
  RegisterViewIDBatchRPCs();
  RegisterInstantiateRPCs();
  for (const std::string& name : ScriptRPCNames())
    RegisterRPC(name.c_str(), &NetworkView::ReceiveRPC, this);
  // Joining the list after the loop gives each name to this manager once: earlier names come from
  // the loop, later ones through RegisterScriptRPC.
  LiveManagers().push_back(this);
  m_Allocator.Initialize(NetworkViewIDAllocator::kDefaultBatchSize, m_MinimumAllocatableViewIDs, 0, -1);
  // Gives a new manager the same field values as one that has just stopped. The role is still
  // kDisconnected here, so no disconnect event goes to scripts.
  Disconnect(0, true);
}

NetworkManager::~NetworkManager()
{
  // Leaves the list first, so that a later RegisterScriptRPC cannot reach a destroyed manager.
  std::erase(LiveManagers(), this);
  m_PingThread.Stop();
  SetUseNAT(false);
  // Views outlive nothing of ours: they only lose their registries.
  for (NetworkView* view : m_AllViews)
    view->ManagerGone();
  // Shuts the peer down directly instead of through Disconnect, so no disconnect event is sent
  // from here.
  m_Peer->Shutdown(0);
}

// Each channel writes at or above its level (-1: whatever the level).
#define BRIMO_NETWORK_LOG_CHANNEL(NAME, LEVEL, MODE)         \
  void NetworkManager::NAME(const char* format, ...) const \
  {                                                        \
    if (m_DebugLevel < (LEVEL))                            \
      return;                                              \
    va_list arguments;                                     \
    va_start(arguments, format);                           \
    WriteLine((MODE), format, arguments);                  \
    va_end(arguments);                                     \
  }
// The level test skips the formatting of a line that would not be written. At the default level 0
// NetError writes, NetLog needs 1 and NetLogFull 2. No level lies below INT32_MIN, so Error and
// Log always write.
BRIMO_NETWORK_LOG_CHANNEL(NetError, 0, kLogModeError)
BRIMO_NETWORK_LOG_CHANNEL(NetLog, 1, kLogModeLog)
BRIMO_NETWORK_LOG_CHANNEL(NetLogFull, 2, kLogModeLog)
BRIMO_NETWORK_LOG_CHANNEL(Error, INT32_MIN, kLogModeError)
BRIMO_NETWORK_LOG_CHANNEL(Log, INT32_MIN, kLogModeLog)
#undef BRIMO_NETWORK_LOG_CHANNEL

uint64_t NetworkManager::GetTimestamp() const
{
  return m_Peer->GetTime();
}

double NetworkManager::GetTime() const
{
  // The peer counts in milliseconds: 2500 becomes 2.5 seconds.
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
  // Security can only be set up while the peer is stopped, so call this before InitializeServer or
  // a connect; on a running peer it logs an error and changes nothing.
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

void NetworkManager::RegisterScriptRPC(const char* name)
{
  std::vector<std::string>& names = ScriptRPCNames();
  // The engine's own calls keep their handlers whatever a script declares.
  if (name == nullptr || std::string_view(name).starts_with("__RPC") ||
      std::find(names.begin(), names.end(), name) != names.end())
    return;
  // Keeps its own copy of the text, so the caller's buffer need not outlive the call.
  names.emplace_back(name);
  // Managers already alive get the handler now, each with itself as user data so that the handler
  // knows which manager the call came in on.
  for (NetworkManager* manager : LiveManagers())
    manager->RegisterRPC(name, &NetworkView::ReceiveRPC, manager);
}

void NetworkManager::SetMinimumAllocatableViewIDs(int32_t count)
{
  // Kept here as well as in the allocator, because the constructor and InitializeServer initialise
  // the allocator again from this field.
  m_MinimumAllocatableViewIDs = count;
  m_Allocator.SetMinimumAvailable(count);
}

void NetworkManager::SetMaxConnections(int32_t count)
{
  // With three players registered, -1 becomes a limit of 3.
  if (count == -1)
    count = GetConnectionCount();
  // A negative limit would read as a huge one in the kit.
  m_Peer->SetMaximumIncomingConnections(static_cast<uint32_t>(std::max(count, 0)));
  m_MaxConnections = count;
}

bool NetworkManager::StartPeer(int32_t connections, int32_t listenPort)
{
  // Checked while still signed and wide: cast to uint16_t unchecked, 65536 would turn into port 0.
  if (connections < 0 || listenPort < 0 || listenPort > 65535)
    return false;
  if (!m_Peer->Startup(static_cast<uint32_t>(connections), static_cast<uint16_t>(listenPort), kThreadSleepMs))
    return false;
  // Asked once: the state pass compares view owners with it every send.
  m_LocalAddress = kUnassignedSystemAddress;
  // The port is read back from the running peer rather than taken from the argument, so this must
  // follow Startup.
  SystemAddressFromString(GetLocalIP().c_str(), m_Peer->GetListenPort(), m_LocalAddress);
  return true;
}

bool NetworkManager::ConnectToProxy()
{
  // The port is filled in beforehand for the built-in host; a host set by the user is resolved
  // together with m_ProxyPort instead.
  SystemAddress proxy{0, m_ProxyPort};
  const bool resolved =
    m_ProxyHost.empty()
      ? ResolveAddress(proxy, NetworkService::kProxy,
                       "Cannot resolve proxy address, make sure you are connected to the internet before connecting "
                       "to a server.")
      : ResolveSystemAddress(m_ProxyHost.c_str(), m_ProxyPort, proxy);
  if (!resolved)
    return false;
  // Stored only after a successful lookup, so a failed one leaves the previous proxy address in
  // place.
  m_ProxyAddress = proxy;
  const std::string host = SystemAddressToString(proxy, false);
  // True means only that the request was issued. With 12 attempts 500 ms apart the peer keeps
  // trying for about six seconds.
  return m_Peer->Connect(host.c_str(), proxy.port, m_ProxyPassword.data(), m_ProxyPassword.size(), kConnectAttempts,
                         kConnectIntervalMs);
}

int32_t NetworkManager::InitializeServer(int32_t connections, int32_t listenPort, bool useNat)
{
  // The incoming password and security chosen before the call stay.
  Disconnect(kServerStartBlockMs, false);
  // Set after Disconnect, and kept even if the start below fails.
  m_MaxConnections = connections;
  SetUseNAT(useNat);
  // The sign is tested before 2 is added, since -1 would become 1 and pass StartPeer's own check.
  // For 32 connections the peer starts with 34 slots, and the incoming limit below holds players
  // to 32, which leaves two for connections this side makes, such as the one to the proxy.
  if (connections < 0 || !StartPeer(connections + 2, listenPort))
  {
    Error("Failed to initialize network interface. Is the listen port already in use?");
    return kNetworkCreateSocketOrThreadFailure;
  }
  m_Peer->SetMaximumIncomingConnections(static_cast<uint32_t>(connections));
  m_OwnPlayerID = 0;
  m_LastPlayerID = 0;
  // Disconnect left the mask at 0, which would hold back every view in SendStatePass; a server
  // starts with all 32 groups open.
  m_SendingGroups = ~0u;
  m_Allocator.Initialize(NetworkViewIDAllocator::kDefaultBatchSize, m_MinimumAllocatableViewIDs, 0, -1);
  // The server is player 0 and hands out batches itself, so it allocates its own first one
  // directly instead of asking for it.
  m_Allocator.FeedAvailableBatchOnServer(m_Allocator.AllocateBatch(m_OwnPlayerID));
  NetLog("Running as server. Player ID is 0.");
  // Set before the script event below, so that a handler already sees a running server.
  m_PeerType = kServer;
  if (m_UseNat && !ConnectToFacilitator())
    Error("Failed to connect to NAT facilitator at %s\n", SystemAddressToString(m_FacilitatorAddress).c_str());
  // Without the proxy the server is ready now and scripts are told at once. With it the event is
  // not sent from here. A failed facilitator or proxy request is logged, and the call still
  // reports success because the peer itself is running.
  if (!m_UseProxy)
  {
    SendScriptEvent(kOnServerInitialized, m_OwnPlayerID);
    return kNetworkNoError;
  }
  if (!ConnectToProxy())
    Error("Failed to connect to proxy server at %s.", SystemAddressToString(m_ProxyAddress, false).c_str());
  return kNetworkNoError;
}

int32_t NetworkManager::ConnectToSingleIP(const std::string& address, int32_t remotePort, int32_t listenPort,
                                          const std::string& password)
{
  // Unlike InitializeServer, a client start also clears the incoming password.
  Disconnect(kServerStartBlockMs, true);
  if (!StartPeer(2, listenPort))
  {
    Error("Failed to initialize network connection before connecting.");
    return kNetworkCreateSocketOrThreadFailure;
  }
  if (remotePort < 0 || remotePort > 65535)
  {
    Error("Failed to connect. This is caused by an incorrect parameters, internal error or too many existing "
                "connections.");
    return kNetworkIncorrectParameters;
  }
  return ConnectToAddress(address, static_cast<uint16_t>(remotePort), password);
}

int32_t NetworkManager::ConnectToAddress(const std::string& address, uint16_t port, const std::string& password)
{
  // This connect goes straight to an address or through the proxy, so punchthrough left on by an
  // earlier session is switched off.
  SetUseNAT(false);
  // Through the proxy the peer connects to the proxy, not to the server; the server's address and
  // password are only stored here.
  if (m_UseProxy)
  {
    if (!ConnectToProxy())
    {
      Error("Failed to connect to proxy server at %s\n", SystemAddressToString(m_ProxyAddress).c_str());
      return kNetworkCreateSocketOrThreadFailure;
    }
    NetLog("Sent connect request to proxy at %s\n", SystemAddressToString(m_ProxyAddress).c_str());
    SystemAddress server = kUnassignedSystemAddress;
    // Parsed into a local first, so text that is not a numeric address leaves m_ServerAddress as
    // it was.
    if (SystemAddressFromString(address.c_str(), port, server))
      m_ServerAddress = server;
    if (!password.empty())
      m_ConnectPassword = password;
  }
  else
  {
    if (!m_Peer->Connect(address.c_str(), port, password.data(), password.size(), kConnectAttempts,
                         kConnectIntervalMs))
    {
      Error("Failed to connect. This is caused by an incorrect parameters, internal error or too many existing "
                  "connections.");
      return kNetworkIncorrectParameters;
    }
  }
  // Reached only once a connect request is under way. The role is not set to kClient here: that
  // waits for the player id message, and until then IsClient is false and IsConnecting true.
  m_AwaitingPlayerID = true;
  NetLog("Running as client. No player ID set yet.");
  return kNetworkNoError;
}

void NetworkManager::Disconnect(uint32_t blockTimeMs, bool resetSecurity)
{
  // The host leaves the master server's list while the peer can still say so.
  if (MasterServerInterface* masterServer = MasterServer())
  {
    masterServer->UnregisterHost();
    masterServer->Disconnect();
  }
  m_Peer->Shutdown(blockTimeMs);
  // Read before the role is reset below. A second Disconnect, or one during a connect that never
  // got its player id, therefore sends no event.
  const bool wasConnected = m_PeerType == kServer || m_PeerType == kClient;
  if (resetSecurity)
    m_Peer->SetIncomingPassword("", 0);
  m_Players.clear();
  m_PeerType = kDisconnected;
  // A script may have paused the queue; left paused, the next session would never receive a
  // packet.
  m_MessageQueueRunning = true;
  m_SendingGroups = 0;
  m_LevelPrefix = 0;
  ClearRPCBuffer();
  m_ServerAddress = kUnassignedSystemAddress;
  m_ConnectPassword.clear();
  // A negative time makes the next session's first state pass due at once.
  m_LastStateSend = -1.0;
  m_LastPlayerID = 0;
  m_OwnPlayerID = -1;
  m_AwaitingPlayerID = false;
  m_Pinging = false;
  m_PingedAddresses.clear();
  m_NatTarget = NetworkGuid{};
  // Slots and the views' per-player records go together, since both describe players who are no
  // longer in the table.
  m_ScopeSlots.clear();
  for (NetworkView* view : m_AllViews)
    view->ForgetPlayers();
  // Last, once everything is cleared: a handler may start a new session
  // (InitializeServer, Connect), which nothing here may then undo.
  if (wasConnected)
    SendScriptEvent(kOnDisconnectedFromServer, ID_DISCONNECTION_NOTIFICATION);
}

void NetworkManager::CloseConnection(int32_t player, bool sendNotification)
{
  const NetworkPlayerRecord* record = FindPlayerRecordByID(player);
  if (record == nullptr)
  {
    Error("Couldn't close connection because the player is not connected.");
    return;
  }
  // Copied out, because record points into the player table and the handlers below may change that
  // table.
  const SystemAddress address = record->address;
  m_Peer->CloseConnection(address, sendNotification);
  // The kit tells only the other side; without this the server would keep a
  // record of a player it has let go.
  if (IsServer())
    ClientDisconnected(address);
  else
    DisconnectedFromServer(sendNotification ? ID_DISCONNECTION_NOTIFICATION : ID_CONNECTION_LOST);
}

void NetworkManager::BeforeQuit()
{
  // The session ends first, while its settings still hold; the lines after it put the
  // configuration back to its defaults.
  Disconnect(kQuitBlockMs, true);
  SetMinimumAllocatableViewIDs(NetworkViewIDAllocator::kDefaultMinimumAvailable);
  SetUseNAT(false);
  m_FacilitatorAddress = SystemAddress{0, kDefaultFacilitatorPort};
  m_ConnectionTesterAddress = SystemAddress{0, kDefaultConnectionTesterPort};
  m_ConnectionTester.reset();
  m_ConnectionTestResult = -1;
  m_MaxConnections = 0;
  m_ProxyHost.clear();
  m_ProxyPort = kDefaultProxyPort;
  m_ProxyAddress = kUnassignedSystemAddress;
  m_UseProxy = false;
  m_ProxyPassword.clear();
}

void NetworkManager::PostLoad(PostLoadMode mode)
{
  Super::PostLoad(mode);
  // The parameter is taken by value, so the table moves out of the member and back into it; the
  // call is there to build the reverse map from the loaded data.
  SetAssetToPrefab(std::move(m_AssetToPrefab));
}

void NetworkManager::SetAssetToPrefab(std::map<GUID, PPtr<GameObject>> table)
{
  m_AssetToPrefab = std::move(table);
  // Rebuilt from nothing so that prefabs dropped from the table disappear. If two GUIDs name the
  // same prefab, the one later in map order wins.
  m_PrefabAssets.clear();
  for (const auto& [guid, prefab] : m_AssetToPrefab)
    m_PrefabAssets[prefab.GetInstanceID()] = guid;
}

double NetworkManager::Realtime() const
{
  // A clock set from outside replaces the time manager's, which lets a test drive the send rate
  // and the time-outs.
  if (m_RealtimeClock != nullptr)
    return m_RealtimeClock(m_RealtimeClockData);
  const TimeManager* time = GetTimeManagerPtr();
  return time != nullptr ? time->GetRealtime() : 0.0;
}

MasterServerInterface* NetworkManager::MasterServer() const
{
  // A manager outside the slot gets null, so side-by-side managers in one process never register
  // or unregister a host through the shared interface.
  return GetNetworkManagerPtr() == this ? GetMasterServerInterfacePtr() : nullptr;
}

int32_t NetworkManager::TestConnection(bool forceNAT, bool forceTest)
{
  // -1 means no answer yet, so it is never served as a cached result; calling again goes back to
  // the tester.
  if (m_ConnectionTestResult != -1 && !forceTest)
    return m_ConnectionTestResult;
  if (m_ConnectionTester == nullptr)
    m_ConnectionTester = std::make_unique<ConnectionTester>(*this, m_ConnectionTesterAddress);
  m_ConnectionTestResult = m_ConnectionTester->RunTest(forceNAT);
  return m_ConnectionTestResult;
}

void NetworkManager::SetConnectionTesterAddress(const SystemAddress& address)
{
  m_ConnectionTesterAddress = address;
  if (m_ConnectionTester == nullptr)
    m_ConnectionTester = std::make_unique<ConnectionTester>(*this, address);
  else
    m_ConnectionTester->SetAddress(address);
  // The old result came from another tester address and would otherwise be returned by
  // TestConnection.
  m_ConnectionTestResult = -1;
}

void NetworkManager::NetworkUpdate()
{
  if (m_ConnectionTester != nullptr)
    m_ConnectionTestResult = m_ConnectionTester->Update();
  MasterServerInterface* masterServer = MasterServer();
  int32_t taken = 0;
  // While a script holds the queue, packets stay in the peer and the rest of the frame still runs.
  Packet* packet = m_MessageQueueRunning ? m_Peer->ReceiveIgnoreRPC() : nullptr;
  while (packet != nullptr)
  {
    ++taken;
    // The master server's traffic is routed by its address, not its ids.
    const SystemAddress& from = packet->systemAddress;
    // A binary address of 0 means that no master server is known yet, so nothing can be matched
    // against it.
    if (masterServer != nullptr && masterServer->GetMasterServerAddress().binaryAddress != 0 &&
        from == masterServer->GetMasterServerAddress())
      masterServer->HandlePacket(*packet);
    else
      HandlePacket(*packet);
    // The packet, and the reference to its address, are invalid from here on.
    m_Peer->DeallocatePacket(packet);
    // The queue flag is tested again for each packet, as a handler may pause it halfway. At 1024
    // packets the loop stops and leaves the rest for the next frame, so a flood cannot hold up the
    // game.
    packet = m_MessageQueueRunning && taken < kMaxPacketsPerFrame ? m_Peer->ReceiveIgnoreRPC() : nullptr;
  }
  CheckListConnectTimeout();
  // Tested after the packets, since handling one of them may have shut the peer down.
  if (!m_Peer->IsActive())
    return;
  const double now = Realtime();
  // The rate is tested first, so 0 turns state sending off and never divides. At 15 per second a
  // pass sent at 10.0 is followed by one in the first frame after about 10.067.
  if (m_Sendrate > 0.0f && 1.0 / m_Sendrate + m_LastStateSend < now && !m_Players.empty())
  {
    SendStatePass();
    // Counts from this frame, not from the time the pass was due, so a long frame is not followed
    // by a burst of passes.
    m_LastStateSend = now;
  }
  std::this_thread::yield();
}

void NetworkManager::SendStatePass()
{
  // The pass's messages leave together: one wake of the peer's service thread.
  NetworkPeer::ScopedWakeHold hold(*m_Peer);
  const SystemAddress own = GetLocalAddress();
  // Scripts serialising a view may destroy others: walk the views by
  // instance id and look each up again before it sends.
  std::vector<int32_t> views;
  views.reserve(m_SynchronisedViews.size());
  for (const NetworkView* view : m_SynchronisedViews)
    views.push_back(view->GetInstanceID());
  for (const int32_t id : views)
  {
    NetworkView* view = static_cast<NetworkView*>(FindObjectById(id));
    // Null when an earlier view's script destroyed this one; the role is tested each time because
    // such a script may also disconnect.
    if (view == nullptr || m_PeerType == kDisconnected)
      continue;
    // Groups wrap at 32: group 33 uses bit 1, the same as group 1.
    if ((m_SendingGroups & (1u << (uint32_t(view->GetGroup()) % 32))) == 0)
      continue;
    // A server sends every view on to its players; a client sends only the views it owns, and only
    // to its server.
    if (IsServer())
      view->SendStateToOthers();
    else if (view->GetOwnerAddress() == own)
      view->SendState(m_ServerAddress, false);
  }
}

void NetworkManager::SendScriptEvent(const MessageIdentifier& message, MessageData& data)
{
  // The observer runs before the game objects, so it sees the event even if a handler then ends
  // the session.
  if (m_EventObserver != nullptr)
    m_EventObserver(m_EventObserverData, message, data);
  BroadcastMessageToActiveGameObjects(message, data);
}

void NetworkManager::SendScriptEvent(const MessageIdentifier& message, int32_t value)
{
  if (m_EventObserver != nullptr)
  {
    // Built only for the observer; the broadcast below takes the plain integer.
    const MessageData data = MessageData::FromInt(value);
    m_EventObserver(m_EventObserverData, message, data);
  }
  BroadcastNetworkMessage(message, value);
}

bool NetworkManager::SendToSystem(const BitStream& stream, const SystemAddress& target)
{
  return m_Peer->Send(stream, HIGH_PRIORITY, RELIABLE_ORDERED, 0, target, false);
}

// --- Registries ---------------------------------------------------------------------

void NetworkManager::AddView(NetworkView& view)
{
  // Adding a view twice has no effect, so it gets a single ManagerGone call when the manager goes.
  if (std::find(m_AllViews.begin(), m_AllViews.end(), &view) == m_AllViews.end())
    m_AllViews.push_back(&view);
}

void NetworkManager::RemoveView(NetworkView& view)
{
  RemoveActiveView(view);
  std::erase(m_AllViews, &view);
}

void NetworkManager::AddActiveView(NetworkView& view, bool synchronised)
{
  // Removed from both lists first, so a view is in at most one of them and a change of
  // synchronisation moves it across.
  RemoveActiveView(view);
  (synchronised ? m_SynchronisedViews : m_UnsynchronisedViews).push_back(&view);
}

void NetworkManager::RemoveActiveView(NetworkView& view)
{
  std::erase(m_SynchronisedViews, &view);
  std::erase(m_UnsynchronisedViews, &view);
}

NetworkView* NetworkManager::FindNetworkView(const NetworkViewID& viewID)
{
  // Searches active views only: one that is in m_AllViews but in neither list is reported as not
  // found.
  for (const std::vector<NetworkView*>* registry : {&m_SynchronisedViews, &m_UnsynchronisedViews})
    for (NetworkView* view : *registry)
      if (view->GetViewID() == viewID)
        return view;
  NetError("View ID %s not found during lookup. Strange behaviour may occur", viewID.ToString().c_str());
  return nullptr;
}

bool NetworkManager::SendStateMessage(const BitStream& message, const NetworkPlayerRecord& record, int32_t reliability)
{
  const PacketReliability how = static_cast<PacketReliability>(reliability);
  // Only a server has players behind the proxy; in every other case the message goes straight to
  // the record's address.
  if (!IsServer() || !record.proxied)
    return m_Peer->Send(message, HIGH_PRIORITY, how, 0, record.address, false);
  BitStream relayed;
  // The envelope is the relay id, the player's address and then the untouched message. It goes to
  // the proxy, with the same reliability a direct send would have.
  relayed.Write(static_cast<uint8_t>(ID_PROXY_SERVER_MESSAGE));
  relayed.Write(record.address);
  relayed.Write(message);
  return m_Peer->Send(relayed, HIGH_PRIORITY, how, 0, m_ProxyAddress, false);
}
