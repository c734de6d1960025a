#pragma once
// NetworkManager: the global manager (slot 15) that owns the player's
// network peer.
//
// What is here: the manager, its peer (made with it, occasional pings on, so
// timestamps are converted with current clock offsets), the peer's clock and
// incoming password, and the settings scripts read and write while no
// connection runs (send rate, log level, message queue, view-id batch, level
// prefix, proxy port, flag and password). Starting and connecting the peer
// and the per-frame update are still to come; until then the peer type stays
// disconnected, and stored settings are skipped on read.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include "Platform/NetworkKit/NetworkRPC.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/ObjectTransfer.h"

class NetworkPeer;

class NetworkManager : public GlobalGameManager
{
  BRIMO_OBJECT_CLASS(NetworkManager, GlobalGameManager, 149)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  NetworkManager(MemLabelId label, ObjectCreationMode mode);
  ~NetworkManager() override;

  enum PeerType : int32_t { kDisconnected = 0, kServer = 1, kClient = 2 };
  static constexpr uint16_t kDefaultProxyPort = 10746;

  float GetSendRate() const { return m_Sendrate; }
  void SetSendRate(float rate) { m_Sendrate = rate; }
  int32_t GetDebugLevel() const { return m_DebugLevel; }
  void SetDebugLevel(int32_t level) { m_DebugLevel = level; }
  bool GetMessageQueueRunning() const { return m_MessageQueueRunning; }
  void SetMessageQueueRunning(bool running) { m_MessageQueueRunning = running; }
  // The allocator keeps at least this many ids ready and asks for batches of
  // the same size, so the setter writes both.
  int32_t GetMinimumAllocatableViewIDs() const { return m_MinimumAllocatableViewIDs; }
  void SetMinimumAllocatableViewIDs(int32_t count)
  {
    m_MinimumAllocatableViewIDs = count;
    m_ViewIDBatchSize = count;
  }
  int32_t GetViewIDBatchSize() const { return m_ViewIDBatchSize; }
  int32_t GetLevelPrefix() const { return m_LevelPrefix; }
  void SetLevelPrefix(int32_t prefix) { m_LevelPrefix = prefix; }

  int32_t GetPeerType() const { return m_PeerType; }
  bool IsServer() const { return m_PeerType == kServer; }
  bool IsClient() const { return m_PeerType == kClient; }
  int32_t GetOwnPlayerID() const { return m_OwnPlayerID; }

  NetworkPeer& GetPeer() { return *m_Peer; }
  // The peer's clock: milliseconds, and seconds as scripts see it.
  uint64_t GetTimestamp() const;
  double GetTime() const;
  // The password a connecting peer must give; at most 255 bytes (a longer one
  // is refused with an error and the old one kept).
  void SetIncomingPassword(const std::string& password);
  std::string GetIncomingPassword() const;
  bool HasIncomingPassword() const { return !GetIncomingPassword().empty(); }
  // Refused with an error while the peer runs; otherwise the peer's own
  // answer, a warning that connections stay unencrypted.
  void InitializeSecurity();

  // Registers a handler for calls by that name with the peer; false for a
  // bad name or a null handler.
  bool RegisterRPC(const char* name, RPCFunction function, void* userData = nullptr);

  uint16_t GetProxyPort() const { return m_ProxyPort; }
  void SetProxyPort(uint16_t port) { m_ProxyPort = port; }
  bool GetUseProxy() const { return m_UseProxy; }
  void SetUseProxy(bool use) { m_UseProxy = use; }
  const std::string& GetProxyPassword() const { return m_ProxyPassword; }
  void SetProxyPassword(std::string password) { m_ProxyPassword = std::move(password); }

private:
  std::unique_ptr<NetworkPeer> m_Peer;
  bool m_MessageQueueRunning = true;
  float m_Sendrate = 15.0f;
  int32_t m_PeerType = kDisconnected;
  // No peer has given this one an id yet.
  int32_t m_OwnPlayerID = -1;
  int32_t m_MinimumAllocatableViewIDs = 100;
  int32_t m_ViewIDBatchSize = 100;
  int32_t m_LevelPrefix = 0;
  int32_t m_DebugLevel = 0;
  uint16_t m_ProxyPort = kDefaultProxyPort;
  bool m_UseProxy = false;
  std::string m_ProxyPassword;
};

// The manager in its slot; null before it is loaded.
NetworkManager* GetNetworkManagerPtr();

template<class TransferFunction>
void NetworkManager::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
}
