#pragma once
// LoopbackFacilitator: a NAT punchthrough facilitator double. It knows every
// connected peer by its GUID; a punchthrough request (64 and a GUID) for a
// peer it knows sends both sides the other's GUID and address (65), for one
// it does not know answers 69 and the GUID.

#include <map>
#include <mutex>
#include "Tests/Support/LoopbackService.h"

class LoopbackFacilitator : public LoopbackService
{
public:
  ~LoopbackFacilitator() override { Stop(); }
  // How many peers are connected and known by GUID (any thread).
  size_t GetKnownPeerCount() const;

protected:
  void OnPacket(const Packet& packet) override;

private:
  void SendConnectToPeer(const SystemAddress& to, NetworkGuid otherGuid, const SystemAddress& other, bool initiator);

  mutable std::mutex m_Lock;
  std::map<uint64_t, SystemAddress> m_Peers;  // by GUID
};
