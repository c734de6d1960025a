#pragma once
// Remote procedure calls by name: the message a call travels in (layout in
// WIRE.md, "RPC messages"), the table of handlers a peer runs calls with, and
// the reader that takes a received call apart.
//
// A call message comes from a peer: the reader bounds the name length and the
// parameter bit count by the bits present, stops at the first read that
// fails and answers with an error text rather than a guess. Nothing it reads
// sizes an allocation beyond the message's own length.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>
#include "Platform/NetworkKit/NetworkTypes.h"
#include "Runtime/Threads/Mutex.h"

class BitStream;
class NetworkPeer;

// What a handler is given: the parameter bits (most significant bit of each
// byte first, starting on a byte), who called and when.
struct RPCParameters
{
  const uint8_t* input;
  uint32_t numberOfBitsOfData;
  SystemAddress sender;
  // The caller's timestamp on this peer's clock; 0 when the call carried none.
  uint64_t remoteTimestamp;
  bool hasTimestamp;
  const char* functionName;
  NetworkPeer* recipient;
  void* userData;  // as given at registration
};

typedef void (*RPCFunction)(RPCParameters* parameters);

namespace NetworkRPC
{
  inline constexpr size_t kMaxNameLength = 255;
  // The relay ids that may stand in front of a call.
  inline constexpr uint8_t kRelayToServer = 133;  // ID_PROXY_CLIENT_MESSAGE
  inline constexpr uint8_t kRelayToClient = 134;  // ID_PROXY_SERVER_MESSAGE

  // Appends one call to out: with an assigned relay target first the relay id
  // (133, or 134 and the target's address), then the timestamp header when
  // timestamp is set, then the call. False, with out unchanged, for an empty
  // or over-long name, a name holding a NUL, a relay id other than 133 or 134
  // with an assigned target, or parameters of 4 GiB bits or more.
  bool WriteCall(BitStream& out, const char* name, const BitStream* parameters, const uint64_t* timestamp,
                 uint8_t relayId, const SystemAddress& relayTarget);

  struct Call
  {
    std::string name;
    bool hasTimestamp = false;
    uint64_t timestamp = 0;
    uint32_t parameterBits = 0;
    std::vector<uint8_t> parameters;  // the bits, starting on a byte
  };

  // Reads a call that starts with the timestamp header (27) or the call id
  // (11). Empty on success, else why the call was refused.
  std::string ReadCall(const uint8_t* data, size_t length, Call& call);

  // True when a packet holds a call: 11 first, or a timestamp header and 11.
  bool IsCall(const uint8_t* data, size_t length);
}

// The handlers a peer runs calls with, by name. Thread-safe: registration may
// happen on one thread while another receives.
class RPCMap
{
public:
  // False for an empty, over-long or null name or a null function; a name
  // registered again takes the new handler.
  bool Register(const char* name, RPCFunction function, void* userData);
  bool Unregister(const char* name);
  // Reads the call and runs its handler on this thread. Empty on success,
  // else the error text (unknown name, malformed or short packet).
  std::string Handle(const uint8_t* data, size_t length, const SystemAddress& sender, NetworkPeer* recipient) const;

private:
  struct Entry
  {
    RPCFunction function;
    void* userData;
  };
  mutable Mutex m_Lock;
  std::map<std::string, Entry, std::less<>> m_Handlers;
};
