#pragma once
// The kit's own messages (layouts in WIRE.md): the handshake and clock pings
// on the control channel of an ENet connection, and the unconnected datagrams
// (pings, pongs, engine datagrams) that share the socket.
//
// Both parsers take whatever a peer sent. They accept a message only when its
// length is exactly what its kind needs (a password's length byte is checked
// against the bytes present), copy nothing larger than 255 bytes and report
// anything else as kInvalid.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "Platform/NetworkKit/NetworkConstants.h"

namespace NetworkKitProtocol
{
  inline constexpr uint32_t kHandshakeMagic = 0x42524E4Bu;  // "BRNK"
  inline constexpr uint32_t kProtocolVersion = 2;
  inline constexpr size_t kMaxPasswordLength = 255;

  enum ControlKind : uint8_t
  {
    kInvalid = 0,
    kHello = 1,
    kWelcome = 2,
    kRefuse = 3,
    kPing = 4,
    kPong = 5
  };

  struct ControlMessage
  {
    ControlKind kind = kInvalid;
    uint32_t protocolVersion = 0;
    NetworkGuid guid = kUnassignedNetworkGuid;
    // kHello, kWelcome: the receiver's address as the sender sees it.
    SystemAddress seenAddress = kUnassignedSystemAddress;
    std::string password;
    uint8_t refuseReason = 0;   // the message id the refused side reports
    uint64_t pingTime = 0;      // kPing: sender's clock; kPong: the echoed ping time
    uint64_t responderTime = 0; // kPong: the answering side's clock
  };

  // seen: the other side's address as this side sees it, which it cannot
  // learn from its own socket behind a NAT.
  std::vector<uint8_t> WriteHello(NetworkGuid guid, const SystemAddress& seen, const std::string& password);
  std::vector<uint8_t> WriteWelcome(NetworkGuid guid, const SystemAddress& seen);
  std::vector<uint8_t> WriteRefuse(uint8_t reason);
  std::vector<uint8_t> WritePing(uint64_t time);
  std::vector<uint8_t> WritePong(uint64_t pingTime, uint64_t responderTime);
  ControlMessage ParseControl(const uint8_t* data, size_t length);

  // Unconnected datagrams start with bytes ENet never sends from a host
  // without a compressor (a compressed header addressed to peer 0xFFF).
  inline constexpr uint8_t kUnconnectedPrefix[5] = {0x7F, 0xFF, 'B', 'N', 'K'};

  enum UnconnectedKind : uint8_t
  {
    kNotOurs = 0,
    kUnconnectedPing = 1,
    kUnconnectedPong = 2,
    kUnconnectedData = 3,
    kUnconnectedInvalid = 0xFF  // our prefix, but a malformed body
  };

  struct UnconnectedMessage
  {
    UnconnectedKind kind = kNotOurs;
    uint64_t time = 0;
    bool onlyReplyIfAcceptingIncomingConnections = false;
    const uint8_t* payload = nullptr;  // kUnconnectedData: points into the datagram
    size_t payloadLength = 0;
  };

  std::vector<uint8_t> WriteUnconnectedPing(uint64_t time, bool onlyReplyIfAccepting);
  std::vector<uint8_t> WriteUnconnectedPong(uint64_t pingTime);
  std::vector<uint8_t> WriteUnconnectedData(const uint8_t* payload, size_t length);
  UnconnectedMessage ParseUnconnected(const uint8_t* data, size_t length);
}
