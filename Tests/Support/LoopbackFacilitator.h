#pragma once
// LoopbackFacilitator: a NAT punchthrough facilitator double. It knows every
// connected peer by its GUID; a punchthrough request (64 and a GUID) for a
// peer it knows sends both sides the other's GUID and address (65), for one
// it does not know answers 69 and the GUID. A request held back (tests hold
// them) whose target leaves is answered 71 and the target's GUID; tests may
// also name an address that is handed to the asking side in place of the
// target's, so its punchthrough goes unanswered (73).

#include <atomic>
#include <map>
#include <mutex>
#include <vector>
#include "Tests/Support/LoopbackService.h"

class LoopbackFacilitator : public LoopbackService
{
public:
  ~LoopbackFacilitator() override { Stop(); }
  // How many peers are connected and known by GUID (any thread).
  size_t GetKnownPeerCount() const;
  // Whether a peer of this GUID is connected to the facilitator now.
  bool KnowsPeer(NetworkGuid guid) const;
  // Requests from now on wait, unanswered, until their target leaves.
  void HoldRequests(bool hold) { m_Hold = hold; }
  size_t GetHeldRequestCount() const;
  // The address the asking side is told to punch to (unassigned: the target's).
  void RedirectPunchesTo(const SystemAddress& address);

protected:
  void OnPacket(const Packet& packet) override;

private:
  void SendConnectToPeer(const SystemAddress& to, NetworkGuid otherGuid, const SystemAddress& other, bool initiator);

  struct HeldRequest
  {
    SystemAddress asking;
    uint64_t target;
  };

  mutable std::mutex m_Lock;
  std::map<uint64_t, SystemAddress> m_Peers;  // by GUID
  std::vector<HeldRequest> m_Held;
  SystemAddress m_Redirect = kUnassignedSystemAddress;
  std::atomic<bool> m_Hold{false};
};
