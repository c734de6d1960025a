#pragma once
// The first byte of every packet the kit hands over: the transport's own
// message ids (connection results, the timestamp header, the ping answer, NAT
// results) below the engine's range, which starts at 127.

#include <cstddef>
#include <cstdint>

enum NetworkMessageID : uint8_t
{
  ID_INTERNAL_PING = 1,
  ID_RPC = 11,
  ID_CONNECTION_REQUEST_ACCEPTED = 14,
  ID_CONNECTION_ATTEMPT_FAILED = 15,
  ID_ALREADY_CONNECTED = 16,
  ID_NEW_INCOMING_CONNECTION = 17,
  ID_NO_FREE_INCOMING_CONNECTIONS = 18,
  ID_DISCONNECTION_NOTIFICATION = 19,
  ID_CONNECTION_LOST = 20,
  ID_RSA_PUBLIC_KEY_MISMATCH = 21,
  ID_CONNECTION_BANNED = 22,
  ID_INVALID_PASSWORD = 23,
  ID_MODIFIED_PACKET = 26,
  ID_TIMESTAMP = 27,
  ID_PONG = 28,
  // The kit's own facilitator exchange (WIRE.md, "NAT punchthrough").
  ID_NAT_PUNCHTHROUGH_REQUEST = 64,
  ID_NAT_CONNECT_TO_PEER = 65,
  ID_NAT_TARGET_NOT_CONNECTED = 69,
  ID_NAT_CONNECTION_TO_TARGET_LOST = 71,
  ID_NAT_PUNCHTHROUGH_FAILED = 73,
  ID_NAT_PUNCHTHROUGH_SUCCEEDED = 74,
  // The lightweight database (WIRE.md, "Lightweight database").
  ID_DATABASE_QUERY_REQUEST = 75,
  ID_DATABASE_UPDATE_ROW = 76,
  ID_DATABASE_REMOVE_ROW = 77,
  ID_DATABASE_QUERY_REPLY = 78,
  ID_DATABASE_UNKNOWN_TABLE = 79,
  ID_DATABASE_INCORRECT_PASSWORD = 80,
  // NAT type detection against the connection tester.
  ID_NAT_TYPE_DETECTION_REQUEST = 107,
  ID_NAT_TYPE_DETECTION_RESULT = 108,
  ID_FIRST_ENGINE_MESSAGE = 127
};

// A timestamp header: the id byte and the sender's 64-bit millisecond time.
inline constexpr uint32_t kTimestampHeaderBytes = 9;

// The id a message is read by: its first byte, or the one behind a timestamp
// header when the message holds more than the header.
inline uint8_t MessageIdOf(const uint8_t* data, size_t length)
{
  return data[0] == ID_TIMESTAMP && length > kTimestampHeaderBytes ? data[kTimestampHeaderBytes] : data[0];
}

// Ids below the engine's range that a connected system may send: calls, and
// the exchanges of the kit's plugins (the facilitator's NAT punchthrough answers, the lightweight
// database, NAT type detection), which their plugins and callers judge by
// sender. Every other id below 127 is one the kit reports itself, and data
// carrying it would pass for such a report.
inline bool MayArriveAsData(uint8_t id)
{
  switch (id)
  {
    case ID_RPC:
    case ID_NAT_PUNCHTHROUGH_REQUEST:
    case ID_NAT_CONNECT_TO_PEER:
    case ID_NAT_TARGET_NOT_CONNECTED:
    case ID_NAT_CONNECTION_TO_TARGET_LOST:
    case ID_DATABASE_QUERY_REQUEST:
    case ID_DATABASE_UPDATE_ROW:
    case ID_DATABASE_REMOVE_ROW:
    case ID_DATABASE_QUERY_REPLY:
    case ID_DATABASE_UNKNOWN_TABLE:
    case ID_DATABASE_INCORRECT_PASSWORD:
    case ID_NAT_TYPE_DETECTION_REQUEST:
    case ID_NAT_TYPE_DETECTION_RESULT:
      return true;
    default:
      return id >= ID_FIRST_ENGINE_MESSAGE;
  }
}
