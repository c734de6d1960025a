#pragma once
// MasterServerInterface: the global manager (slot 16) that registers this
// game's server with a master server and asks it for the servers of a game
// type.
//
// Registration and host updates travel over the network manager's own peer,
// so the master server sees the game server's real address; the manager
// hands this interface every packet from the master server's address.
// Host-list queries use a peer of this interface's own, started for a query
// and shut down after 20 idle seconds.
//
// The master server is an outside service: its replies are read by
// MasterServerReplies (which refuses malformed rows and lengths), a redirect
// (201) is taken only from the master server in use, and nothing it sends
// sizes or indexes anything unchecked. Nothing is stored in data files.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "Platform/NetworkKit/LightweightDatabase.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Network/MasterServerReplies.h"
#include "Runtime/Serialize/ObjectTransfer.h"

class MessageIdentifier;
class NetworkManager;
class NetworkPeer;
struct Packet;

class MasterServerInterface : public GlobalGameManager
{
  BRIMO_OBJECT_CLASS(MasterServerInterface, GlobalGameManager, 155)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  static constexpr uint16_t kDefaultPort = 23466;
  static constexpr int32_t kDefaultUpdateRate = 10;
  // RegisterHost calls this soon after the last update are ignored.
  static constexpr int64_t kRegisterHoldSeconds = 2;
  static constexpr int64_t kQueryIdleSeconds = 20;
  static constexpr uint32_t kConnectAttempts = 12;
  static constexpr uint32_t kConnectIntervalMs = 500;
  // Cells of this host's row.
  static constexpr size_t kHostCellCount = 8;
  // Script events (OnMasterServerEvent).
  enum Event : int32_t
  {
    kRegistrationFailedGameType = 0,
    kRegistrationFailedGameName = 1,
    kRegistrationFailedNoServer = 2,
    kRegistrationSucceeded = 3,
    kHostListReceived = 4
  };

  MasterServerInterface(MemLabelId label, ObjectCreationMode mode);
  ~MasterServerInterface() override;

  // --- Scripts' calls ----------------------------------------------------------
  void RegisterHost(const std::string& gameType, const std::string& gameName, const std::string& comment);
  void UnregisterHost();
  void QueryHostList(const std::string& gameType);
  std::vector<HostData> PollHostList() const { return m_HostList; }
  void ClearHostList() { m_HostList.clear(); }

  // A dotted address or a host name; false (address unchanged) when it names
  // nothing.
  bool SetIPAddress(const std::string& text);
  std::string GetIPAddress() const;
  void SetPort(uint16_t port) { m_MasterServerAddress.port = port; }
  uint16_t GetPort() const { return m_MasterServerAddress.port; }
  void SetUpdateRate(int32_t seconds) { m_UpdateRate = seconds; }
  int32_t GetUpdateRate() const { return m_UpdateRate; }
  void SetDedicatedServer(bool dedicated) { m_DedicatedServer = dedicated; }
  bool GetDedicatedServer() const { return m_DedicatedServer; }

  // --- The manager's side --------------------------------------------------------
  const SystemAddress& GetMasterServerAddress() const { return m_MasterServerAddress; }
  // A packet the network manager's peer received from the master server.
  void HandlePacket(const Packet& packet);
  // The network manager disconnects: the query peer stops.
  void Disconnect();
  void SendHostUpdate();
  void NetworkUpdate() override;
  void BeforeQuit() override;

  int32_t GetRowId() const { return m_RowId; }
  int64_t GetLastUpdateTime() const { return m_LastUpdateTime; }
  bool IsRegistered() const { return m_Registered; }
  bool IsQueryPending() const { return m_QueryPending; }
  bool IsConnectingForRegistration() const { return m_ConnectingForRegistration; }
  NetworkPeer& GetQueryPeer() { return *m_QueryPeer; }

  // Wall-clock seconds since 1970; tests hand in their own.
  typedef int64_t (*Clock)(void* userData);
  void SetClock(Clock clock, void* userData)
  {
    m_Clock = clock;
    m_ClockData = userData;
  }

private:
  enum class Source { kNetworkPeer, kQueryPeer };
  void HandlePacket(const Packet& packet, Source source);
  void HandleHostList(const Packet& packet);
  void HandleRedirect(const Packet& packet);
  bool ResolveMasterServer();
  bool ConnectQueryPeer();
  void StopQueryPeer(uint32_t blockMs);
  bool ConnectedForRegistration();
  bool RefreshCells();
  bool SendRow(const uint32_t* rowId);
  void ClearConnectionFlags();
  void SendEvent(const MessageIdentifier& message, int32_t value) const;
  int64_t Now() const;

  std::unique_ptr<NetworkPeer> m_QueryPeer;
  LightweightDatabaseClient m_QueryClient;
  LightweightDatabaseClient m_RegistrationClient;
  bool m_QueryClientAttached = false;
  bool m_ConnectingForRegistration = false;
  bool m_QueryPending = false;
  bool m_Registered = false;
  std::string m_GameType;
  std::string m_GameName;
  std::string m_Comment;
  std::vector<HostData> m_HostList;
  int32_t m_RowId = -1;
  int64_t m_LastUpdateTime = 0;
  int64_t m_LastQueryTime = 0;
  SystemAddress m_MasterServerAddress{0, kDefaultPort};
  int32_t m_UpdateRate = kDefaultUpdateRate;
  std::vector<DatabaseUpdateCell> m_HostCells;
  bool m_DedicatedServer = false;
  Clock m_Clock = nullptr;
  void* m_ClockData = nullptr;
};

// The manager in its slot; null before it is loaded.
MasterServerInterface* GetMasterServerInterfacePtr();

template<class TransferFunction>
void MasterServerInterface::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
}
