#pragma once
// The engine's own network message ids (the kit's ids stay below 127), the
// connection error codes scripts see, and the player record of the manager's
// table.

#include <cstdint>
#include <string>
#include "Platform/NetworkKit/NetworkConstants.h"
#include "Runtime/Network/NetworkViewID.h"

enum EngineMessageID : uint8_t
{
  ID_STATE_UPDATE = 127,
  ID_STATE_INITIAL = 128,
  ID_CLIENT_INIT = 129,
  ID_REMOVE_RPCS = 130,
  ID_REQUEST_CLIENT_INIT = 131,
  ID_PROXY_INIT_MESSAGE = 132,
  ID_PROXY_CLIENT_MESSAGE = 133,
  ID_PROXY_SERVER_MESSAGE = 134,
  ID_PROXY_MESSAGE = 135,
  ID_PROXY_SERVER_INIT = 136,
  ID_TESTER_REQUEST = 253,
  ID_TESTER_PORT_BLOCKED = 254
};

// NetworkConnectionError as scripts see it: start-up results below 0, the
// kit's refusal ids above.
enum NetworkConnectionError : int32_t
{
  kNetworkNoError = 0,
  kNetworkCreateSocketOrThreadFailure = -2,
  kNetworkIncorrectParameters = -3,
  kNetworkEmptyConnectTarget = -4,
  kNetworkInternalDirectConnectFailed = -5
};

// The protocol version a client names in 131 and the server's 129 leads with.
inline constexpr uint32_t kNetworkProtocolVersion = 1;

struct NetworkPlayerRecord
{
  int32_t playerID = -1;
  int32_t scopeSlot = -1;
  SystemAddress address = kUnassignedSystemAddress;
  uint32_t receiveGroups = ~0u;
  uint32_t sendGroups = ~0u;
  bool disconnecting = false;
  bool proxied = false;
  std::string guidText;
};

// What scripts get with a state or a call: when it was sent (seconds), who
// sent it and which view it is for. The managed BrimoEngine.NetworkMessageInfo
// has this layout. While a state is written: -1, -1 and the view's id.
struct NetworkMessageInfo
{
  double timestamp = -1.0;
  int32_t sender = -1;
  NetworkViewID viewID;
};
