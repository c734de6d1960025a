#pragma once
// NetworkManager: the global manager (slot 15) that owns the player's
// network peer.
//
// It starts a server or connects as a client, keeps the table of connected
// players, takes every packet from the peer each frame and dispatches it
// (NetworkPacketDispatcher.cpp), sends the state of synchronised views at the
// send rate against real time, and tells scripts about connection events.
//
// Peers are hostile. What only a server sends (the client's player id, 129)
// is taken only from the server this client is connecting to; what only a
// client sends (its init request, 131) only on a server, once per address;
// relay traffic (135, 136) only with the proxy on and from its address; state
// updates on a server only from the view's owner. Everything else that a
// message names (counts, batch sizes, view ids) is checked as it is read, and
// a refused message leaves a log line and no change behind.
//
// Several managers may live in one process (tests run a server and clients
// side by side); only the one in the slot is what scripts reach.

#include <cstdarg>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/NetworkRPC.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkUtility.h"
#include "Runtime/Network/NetworkViewIDAllocator.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Network/NetworkSerializeTraits.h"
#include "Runtime/Utilities/GUID.h"

class ConnectionTester;
class GameObject;
class MasterServerInterface;
class MessageIdentifier;
class Object;
class Transform;
struct Quaternionf;
struct Vector3f;
class NetworkPeer;
class NetworkView;
struct MessageData;
struct Packet;

// A GUID as the prefab table stores it: four "UInt32" words.
struct StoredGUIDLayout
{
  static constexpr const char* kTypeName = "GUID";
  static constexpr const char* kWordNames[4] = {"data[0]", "data[1]", "data[2]", "data[3]"};
  static uint32_t& Word(GUID& guid, size_t i) { return guid.data[i]; }
};
template<>
struct SerializeTraits<GUID> : SerializeTraitsUInt32Words<GUID, StoredGUIDLayout> {};

class NetworkManager : public GlobalGameManager
{
  BRIMO_OBJECT_CLASS(NetworkManager, GlobalGameManager, 149)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  NetworkManager(MemLabelId label, ObjectCreationMode mode);
  ~NetworkManager() override;

  enum PeerType : int32_t { kDisconnected = 0, kServer = 1, kClient = 2 };
  static constexpr uint16_t kDefaultProxyPort = 10746;
  static constexpr uint32_t kConnectAttempts = 12;
  static constexpr uint32_t kConnectIntervalMs = 500;

  // --- Configuration ---------------------------------------------------------
  float GetSendRate() const { return m_Sendrate; }
  void SetSendRate(float rate) { m_Sendrate = rate; }
  int32_t GetDebugLevel() const { return m_DebugLevel; }
  // Whether NetLogFull writes: per-message callers test it before they
  // format the addresses and ids their line names.
  bool LogsFull() const { return m_DebugLevel >= 2; }
  void SetDebugLevel(int32_t level) { m_DebugLevel = level; }
  bool GetMessageQueueRunning() const { return m_MessageQueueRunning; }
  void SetMessageQueueRunning(bool running) { m_MessageQueueRunning = running; }
  int32_t GetMinimumAllocatableViewIDs() const { return m_MinimumAllocatableViewIDs; }
  void SetMinimumAllocatableViewIDs(int32_t count);
  int32_t GetViewIDBatchSize() const { return m_Allocator.GetBatchSize(); }
  int32_t GetLevelPrefix() const { return m_LevelPrefix; }
  void SetLevelPrefix(int32_t prefix) { m_LevelPrefix = prefix; }
  // -1: the number of players connected now.
  void SetMaxConnections(int32_t count);
  int32_t GetMaxConnections() const { return m_MaxConnections; }

  int32_t GetPeerType() const { return m_PeerType; }
  bool IsServer() const { return m_PeerType == kServer; }
  bool IsClient() const { return m_PeerType == kClient; }
  int32_t GetOwnPlayerID() const { return m_OwnPlayerID; }
  // A client connect is under way and no player id has come yet.
  bool IsConnecting() const { return m_AwaitingPlayerID; }
  // A client connect through the facilitator (ConnectToGuid) is under way.
  bool IsConnectingThroughNat() const
  {
    return !IsServer() && m_AwaitingPlayerID && m_UseNat && m_NatTarget != NetworkGuid{};
  }

  NetworkPeer& GetPeer() { return *m_Peer; }
  uint64_t GetTimestamp() const;
  double GetTime() const;
  void SetIncomingPassword(const std::string& password);
  std::string GetIncomingPassword() const;
  bool HasIncomingPassword() const { return !GetIncomingPassword().empty(); }
  void InitializeSecurity();
  bool RegisterRPC(const char* name, RPCFunction function, void* userData = nullptr);
  // A script method with the RPC attribute: its name is registered, with the
  // views' handler, with every manager there is and every one made later.
  static void RegisterScriptRPC(const char* name);

  uint16_t GetProxyPort() const { return m_ProxyPort; }
  void SetProxyPort(uint16_t port) { m_ProxyPort = port; }
  bool GetUseProxy() const { return m_UseProxy; }
  void SetUseProxy(bool use) { m_UseProxy = use; }
  const std::string& GetProxyPassword() const { return m_ProxyPassword; }
  void SetProxyPassword(std::string password) { m_ProxyPassword = std::move(password); }
  // The proxy's address text; empty: the built-in proxy host.
  void SetProxyAddress(std::string host) { m_ProxyHost = std::move(host); }
  const std::string& GetProxyAddress() const { return m_ProxyHost; }

  // --- Starting and stopping ------------------------------------------------
  // 0, or -2 when the peer cannot start.
  int32_t InitializeServer(int32_t connections, int32_t listenPort, bool useNat);
  // 0, -2 when the peer cannot start, -3 when the connect request is refused.
  int32_t ConnectToSingleIP(const std::string& address, int32_t remotePort, int32_t listenPort,
                            const std::string& password);
  int32_t ConnectToAddress(const std::string& address, uint16_t port, const std::string& password);
  void Disconnect(uint32_t blockTimeMs, bool resetSecurity = true);

  // --- NAT punchthrough and address-list connects (NetworkNatConnect.cpp) -----------
  static constexpr uint16_t kDefaultFacilitatorPort = 50005;
  // Seconds a list connect waits for its first pong.
  static constexpr double kListConnectTimeout = 5.0;
  // With resolve, an address of 0 is first looked up from the built-in host.
  SystemAddress GetFacilitatorAddress(bool resolve);
  void SetFacilitatorAddressField(const SystemAddress& address) { m_FacilitatorAddress = address; }
  bool GetUseNAT() const { return m_UseNat; }
  void SetUseNAT(bool use);
  // 0, or -2 when the peer cannot start or the facilitator refuses.
  int32_t ConnectToGuid(NetworkGuid target, int32_t listenPort, const std::string& password);
  // 0; -4 for an empty list, -2 when the peer cannot start; one address is a
  // single connect. The first address to answer a ping is connected to.
  int32_t ConnectToIPs(const std::vector<std::string>& addresses, int32_t remotePort, int32_t listenPort,
                       const std::string& password);
  // A master server redirect: the facilitator moves, the old one's
  // disconnect notice is ignored.
  void SetFacilitatorAddress(const SystemAddress& address);
  void SetPreviousMasterServerAddress(const SystemAddress& address) { m_PreviousMasterServer = address; }
  bool IsPinging() const { return m_Pinging; }
  // A script's ping runs on this manager's ping thread (queued behind the one running).
  void StartPing(Ping& ping) { m_PingThread.Start(ping); }
  void CloseConnection(int32_t player, bool sendNotification);

  // --- Connection tests (ConnectionTester.h) -----------------------------------------
  static constexpr uint16_t kDefaultConnectionTesterPort = 10737;
  // The cached result unless a test is forced or none is known; else the
  // test's answer (-1 while it runs). The tester is made on first use.
  int32_t TestConnection(bool forceNAT, bool forceTest);
  // Address 0: the built-in tester host. Clears the cached result.
  void SetConnectionTesterAddress(const SystemAddress& address);
  const SystemAddress& GetConnectionTesterAddress() const { return m_ConnectionTesterAddress; }
  ConnectionTester* GetConnectionTester() const { return m_ConnectionTester.get(); }
  int32_t GetConnectionTestResult() const { return m_ConnectionTestResult; }

  // --- The frame ---------------------------------------------------------------
  void NetworkUpdate() override;
  void BeforeQuit() override;
  void PostLoad(PostLoadMode mode) override;
  // Packets one frame takes from the peer; the rest wait for the next frame
  // (the peer bounds what each sender may leave waiting).
  static constexpr int32_t kMaxPacketsPerFrame = 1024;
  // Real time in seconds for the state pass; null: the time manager's.
  typedef double (*RealtimeClock)(void* userData);
  void SetRealtimeClock(RealtimeClock clock, void* userData)
  {
    m_RealtimeClock = clock;
    m_RealtimeClockData = userData;
  }
  double GetLastStateSend() const { return m_LastStateSend; }
  // Real time in seconds: the clock of the state pass and of every time-out.
  double Realtime() const;
  // Script events go to every active game object; a test may watch them too.
  typedef void (*ScriptEventObserver)(void* userData, const MessageIdentifier& message, const MessageData& data);
  void SetScriptEventObserver(ScriptEventObserver observer, void* userData)
  {
    m_EventObserver = observer;
    m_EventObserverData = userData;
  }

  // A script event to every active game object (and the observer).
  void SendScriptEvent(const MessageIdentifier& message, int32_t value);

  // One packet as the frame hands it over: its id is the first byte, or the
  // tenth behind a timestamp header. Packets of any length and content.
  void HandlePacket(const Packet& packet);

  // --- Players -----------------------------------------------------------------
  const NetworkPlayerRecord* FindPlayerRecord(const SystemAddress& address) const;
  const NetworkPlayerRecord* FindPlayerRecordByID(int32_t player) const;
  int32_t GetPlayerID(const SystemAddress& address) const;
  SystemAddress GetPlayerAddress(int32_t player) const;
  int32_t GetConnectionCount() const { return static_cast<int32_t>(m_Players.size()); }
  std::vector<int32_t> GetConnectionPlayers() const;
  std::vector<NetworkPlayerRecord> GetPlayers() const { return m_Players; }
  // The table itself, for walks that do not change it.
  const std::vector<NetworkPlayerRecord>& GetPlayerTable() const { return m_Players; }
  std::string GetIPAddress(int32_t player) const;
  uint16_t GetPort(int32_t player) const;
  std::string GetGUID(int32_t player) const;
  std::string GetLocalGUID() const;
  uint16_t GetLocalPort() const;
  // This peer's address as the other side saw it when a connection was made
  // (a client's server first, else any peer); empty text and port 0 until
  // one was reported.
  std::string GetExternalIP() const;
  uint16_t GetExternalPort() const;
  // This peer's own address (its interface address and listen port).
  SystemAddress GetLocalAddress() const { return m_LocalAddress; }
  int32_t GetLastPing(int32_t player) const;
  void SetReceivingEnabled(int32_t player, int32_t group, bool enabled);
  void SetSendingEnabled(int32_t player, int32_t group, bool enabled);
  void SetSendingGlobal(int32_t group, bool enabled);
  bool GetSendingGlobal(int32_t group) const;
  bool IsReceivingEnabled(const SystemAddress& address, int32_t group) const;
  bool IsSendingEnabled(const SystemAddress& address, int32_t group);
  // A group's bit in the send and receive masks; groups wrap at 32.
  static uint32_t GroupBit(int32_t group) { return 1u << (static_cast<uint32_t>(group) % 32); }
  int32_t AllocateScopeSlot();
  size_t GetScopeSlotCount() const { return m_ScopeSlots.size(); }
  void ClientDisconnected(const SystemAddress& address);

  // --- View ids and views ---------------------------------------------------------
  NetworkViewIDAllocator& GetViewIDAllocator() { return m_Allocator; }
  int32_t GetViewIDOwner(const NetworkViewID& viewID) const { return m_Allocator.FindOwner(viewID); }
  bool IsViewIDMine(const NetworkViewID& viewID) const { return GetViewIDOwner(viewID) == m_OwnPlayerID; }
  // Registries: every view from set-up to destruction, and the views taking
  // part in the frame by their synchronisation.
  void AddView(NetworkView& view);
  void RemoveView(NetworkView& view);
  void AddActiveView(NetworkView& view, bool synchronised);
  void RemoveActiveView(NetworkView& view);
  NetworkView* FindNetworkView(const NetworkViewID& viewID);
  // The next id of this peer's batches, asking for (client) or taking
  // (server) more batches first when fewer than the minimum are ready; the
  // unassigned id, with an error, when none is ready.
  NetworkViewID AllocateViewID();
  // The id a loaded scene view keeps, or the next free scene id in place of
  // 0 or of an id another registered view carries.
  NetworkViewID ValidateSceneViewID(const NetworkView& view, const NetworkViewID& id);
  NetworkViewID NextSceneViewID() const;
  // Server: the batches a new client gets (enough for the minimum).
  int32_t InitialBatchCount() const;
  // Server: no player owns more ids than this, so no client can use up the
  // id space by asking for batches.
  static constexpr int32_t kMaxViewIDsPerPlayer = 1 << 20;

  // A state message to one player: direct, or through the proxy for a
  // player that reaches this server through it. False when nothing was sent.
  bool SendStateMessage(const BitStream& message, const NetworkPlayerRecord& record, int32_t reliability);
  // The state pass's message and the state under construction, reused by
  // every view this manager sends for (main thread only).
  struct StateSendScratch
  {
    BitStream message;
    std::vector<uint8_t> newState;
  };
  StateSendScratch& GetStateSendScratch() { return m_StateSendScratch; }
  // This client reaches its server through the proxy: its messages lead with 133.
  bool IsClientThroughProxy() const { return IsClient() && m_UseProxy; }

  // --- Remote procedure calls (NetworkManagerRPC.cpp) -------------------------------
  // The call mode a view writes: bits 0-1 the target, bit 2 buffered.
  enum RPCMode : int32_t { kRPCServer = 0, kRPCOthers = 1, kRPCAll = 2, kRPCPlayer = 3, kRPCBuffered = 4 };
  struct BufferedRPC
  {
    std::string name;
    NetworkViewID viewID;
    int32_t playerID = 0;
    int32_t group = 0;
    BitStream parameters;
  };
  // A view's call: a client sends it to the server, which passes it on by
  // mode; a server sends it to every player and keeps it when buffered.
  void PerformRPC(const char* name, int32_t mode, const BitStream& parameters, const NetworkViewID& viewID,
                  int32_t group);
  // To every player in the group except excluded (unassigned: none) and those
  // disconnecting; timestamp null sends none.
  void BroadcastRPC(const char* name, const BitStream& parameters, const SystemAddress& excluded,
                    const uint64_t* timestamp, int32_t group);
  void SendRPCToPlayer(const char* name, const NetworkPlayerRecord& record, const BitStream& parameters, int32_t group);
  void PerformRPCSpecificTarget(const char* name, const BitStream& parameters, int32_t player);
  // Server: a client's call goes on to the other players by its mode, never
  // back to the sender, and is kept when buffered.
  void RelayRPC(const char* name, int32_t mode, const NetworkViewID& viewID, int32_t group, uint64_t timestamp,
                const SystemAddress& sender, const BitStream& parameters);
  void AddRPCToBuffer(const char* name, int32_t player, const NetworkViewID& viewID, int32_t group,
                      const BitStream& parameters);
  // Replays the buffer, in order, to a player that has just connected.
  void SendBufferedRPCs(const NetworkPlayerRecord& record);
  // Server: drops the buffered calls that match all three (player -1 and the
  // unassigned view match any); client: asks the server to (message 130).
  void RemoveRPCs(int32_t player, const NetworkViewID& viewID, uint32_t groupMask);
  const std::vector<BufferedRPC>& GetRPCBuffer() const { return m_RPCBuffer; }
  // What one client's calls may hold in a server's RPC buffer (calls and
  // instantiates alike): past it its next buffered call is refused whole,
  // neither run nor passed on, so that every peer keeps the same objects.
  static constexpr size_t kMaxBufferedRPCsPerPlayer = 4096;
  static constexpr size_t kMaxBufferedBytesPerPlayer = 4 * 1024 * 1024;
  // Server: whether the buffer may take a call of that many bytes from the
  // sender; logs the refusal (once, until the sender's calls are removed).
  bool MayBufferRPCFrom(const SystemAddress& sender, size_t bytes);
  // Whether a call from this address may be taken: a server's from a
  // registered player, a client's from its server.
  bool AcceptsRPCFrom(const SystemAddress& sender) const;

  // --- Logging -------------------------------------------------------------------
  void NetError(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void NetLog(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void NetLogFull(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  // Errors and log lines written whatever the level.
  void Error(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void Log(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  const std::map<GUID, PPtr<GameObject>>& GetAssetToPrefab() const { return m_AssetToPrefab; }
  const std::map<int32_t, GUID>& GetPrefabAssets() const { return m_PrefabAssets; }
  // Replaces the prefab table as a load would (the reverse map follows).
  void SetAssetToPrefab(std::map<GUID, PPtr<GameObject>> table);

  // --- Network instantiate and destroy (NetworkInstantiate.cpp) ----------------------
  // A prefab (game object or component) created on every peer with the same
  // view ids; the local clone, or null with the refusal logged.
  Object* Instantiate(Object* prefab, const Vector3f& position, const Quaternionf& rotation, int32_t group);
  // The clone the parameters describe, or null when the prefab or component
  // they name is not in the prefab table: nothing is cloned then.
  Object* InstantiateFromMessage(BitStream& parameters, const SystemAddress& sender, uint64_t timestamp);
  void Destroy(const NetworkViewID& viewID);
  void DestroyPlayerObjects(int32_t player);
  // Counting (assign false): the number of views below root. Assigning: each
  // view takes the next id and joins this manager; what is left of count, -1
  // when the ids ran out first.
  int32_t AssignViewIDs(Transform& root, const NetworkViewID* ids, int32_t count, bool assign);
  void SendOnNetworkInstantiate(Transform& root, uint64_t timestamp, const SystemAddress& sender);

private:
  // Packet dispatch (NetworkPacketDispatcher.cpp).
  void ProcessPacket(uint8_t id, const Packet& packet);
  void ConnectionAccepted(const Packet& packet);
  void IncomingConnection(const Packet& packet);
  void ConnectionLost(uint8_t id, const Packet& packet);
  void ReceivePlayerID(const Packet& packet);
  void RegisterClient(const Packet& packet, BitStream& stream, const SystemAddress* proxiedClient);
  void ReceiveStateUpdate(BitStream& stream, const SystemAddress& sender);
  void ReceiveRemoveRPCs(BitStream& stream, const SystemAddress& sender);
  void ReceiveRelayedMessage(const Packet& packet);
  void ReceiveRelayAnswer(const Packet& packet);
  bool IsFromFacilitator(const SystemAddress& sender) const;
  bool ConnectToFacilitator();
  void FacilitatorAccepted(const Packet& packet);
  void FacilitatorLost(const SystemAddress& sender);
  void ReceivePong(const Packet& packet);
  void CheckListConnectTimeout();
  bool StartPeerForConnect(int32_t listenPort);
  void FailedToConnect(int32_t code);
  void DisconnectedFromServer(int32_t reason);
  bool IsFromProxy(const SystemAddress& sender) const;
  // On a client: the sender is its server, or the proxy when it goes through one.
  bool IsFromServerOrProxy(const SystemAddress& sender) const;
  // On a server with the proxy on and from its address: the packet in the
  // scratch stream past its id; otherwise logged and false.
  bool ReadFromProxy(const Packet& packet, const char* what);
  bool SendToSystem(const BitStream& stream, const SystemAddress& target);
  // An engine RPC to one player or the server, relayed when that player is
  // reached through the proxy.
  bool SendEngineRPC(const char* name, const BitStream* parameters, const SystemAddress& target,
                     const uint64_t* timestamp = nullptr);
  // The two view-id batch RPCs (NetworkViewIDBatches.cpp).
  void RegisterViewIDBatchRPCs();
  void RegisterInstantiateRPCs();
  void NetworkInstantiateRPC(const RPCParameters& parameters);
  void NetworkDestroyRPC(const RPCParameters& parameters);
  void DestroyViewObject(NetworkView& view);
  void RequestViewIDBatch(const SystemAddress& sender);
  void ReceiveViewIDBatch(const RPCParameters& parameters);

  void SendScriptEvent(const MessageIdentifier& message, MessageData& data);
  void SendStatePass();
  // The master server interface in its slot while this is the manager in
  // its slot: only that pair talks to each other.
  MasterServerInterface* MasterServer() const;
  bool IsIgnoredLoss(const SystemAddress& sender) const;
  bool StartPeer(int32_t connections, int32_t listenPort);
  bool ConnectToProxy();
  void ClearRPCBuffer();
  NetworkPlayerRecord* FindPlayerRecordByIDMutable(int32_t player);

  std::unique_ptr<NetworkPeer> m_Peer;
  bool m_MessageQueueRunning = true;
  float m_Sendrate = 15.0f;
  double m_LastStateSend = -1.0;
  int32_t m_PeerType = kDisconnected;
  int32_t m_OwnPlayerID = -1;
  int32_t m_LastPlayerID = 0;
  int32_t m_MinimumAllocatableViewIDs = NetworkViewIDAllocator::kDefaultMinimumAvailable;
  int32_t m_LevelPrefix = 0;
  int32_t m_DebugLevel = 0;
  int32_t m_MaxConnections = 0;
  uint32_t m_SendingGroups = 0;
  bool m_UseNat = false;
  std::unique_ptr<class NatPunchthroughClient> m_NatPunchthrough;
  SystemAddress m_FacilitatorAddress{0, kDefaultFacilitatorPort};
  SystemAddress m_PreviousFacilitator = kUnassignedSystemAddress;
  SystemAddress m_PreviousMasterServer = kUnassignedSystemAddress;
  NetworkGuid m_NatTarget{};
  bool m_Pinging = false;
  double m_PingStart = 0.0;
  // The addresses the list connect in progress pinged: only their pongs count.
  std::vector<SystemAddress> m_PingedAddresses;
  std::unique_ptr<ConnectionTester> m_ConnectionTester;
  int32_t m_ConnectionTestResult = -1;
  SystemAddress m_ConnectionTesterAddress{0, kDefaultConnectionTesterPort};
  PingThread m_PingThread;
  // A client learns it is one from 129, which only the server it is
  // connecting to may send.
  bool m_AwaitingPlayerID = false;
  SystemAddress m_ServerAddress = kUnassignedSystemAddress;
  SystemAddress m_LocalAddress = kUnassignedSystemAddress;
  std::string m_ConnectPassword;
  BitStream m_Scratch;
  StateSendScratch m_StateSendScratch;
  std::vector<NetworkPlayerRecord> m_Players;
  std::vector<bool> m_ScopeSlots;
  NetworkViewIDAllocator m_Allocator;
  std::vector<NetworkView*> m_AllViews;
  std::vector<NetworkView*> m_SynchronisedViews;
  std::vector<NetworkView*> m_UnsynchronisedViews;
  std::vector<BufferedRPC> m_RPCBuffer;
  // Per player, what its calls hold in the buffer.
  struct BufferShare
  {
    size_t calls = 0;
    size_t bytes = 0;
    bool refused = false;
  };
  std::map<int32_t, BufferShare> m_RPCBufferShares;

  uint16_t m_ProxyPort = kDefaultProxyPort;
  std::string m_ProxyHost;
  SystemAddress m_ProxyAddress = kUnassignedSystemAddress;
  bool m_UseProxy = false;
  std::string m_ProxyPassword;
  uint16_t m_RelayPort = 0;

  std::map<GUID, PPtr<GameObject>> m_AssetToPrefab;
  std::map<int32_t, GUID> m_PrefabAssets;

  RealtimeClock m_RealtimeClock = nullptr;
  void* m_RealtimeClockData = nullptr;
  ScriptEventObserver m_EventObserver = nullptr;
  void* m_EventObserverData = nullptr;
};

// The manager in its slot; null before it is loaded.
NetworkManager* GetNetworkManagerPtr();

template<class TransferFunction>
void NetworkManager::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_DebugLevel, "m_DebugLevel");
  transfer.Transfer(m_Sendrate, "m_Sendrate");
  transfer.Transfer(m_AssetToPrefab, "m_AssetToPrefab");
}
