#pragma once
// LoopbackProxy: a relay proxy double. A server connects and asks for the
// relay service (136 with 1); the proxy answers 136 with its version and a
// relay port (its own). A client connects (with the proxy's password, else
// the peer refuses it with 23) and names its server in 132; the proxy hands
// the server a 131 for that client inside 135. From then on it forwards
// 133 messages from the client to its server as 135 with the client's
// address, 134 messages from the server to the client they name (only a
// client of that server), and a client's disconnection as 135 with 19.

#include <map>
#include <mutex>
#include "Tests/Support/LoopbackService.h"

class LoopbackProxy : public LoopbackService
{
public:
  static constexpr uint32_t kProxyVersion = 1;
  ~LoopbackProxy() override { Stop(); }

  // How many clients a 132 has tied to a server (any thread).
  size_t GetClientCount() const;

protected:
  void OnPacket(const Packet& packet) override;

private:
  void Forget(const SystemAddress& system);

  mutable std::mutex m_Lock;
  std::map<uint64_t, bool> m_Servers;               // by address key
  std::map<uint64_t, SystemAddress> m_ServerOf;     // client key -> its server
};
