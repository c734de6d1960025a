/*
 * Turns the kit's handshake, clock and unconnected messages into bytes and back. The writers, but
 * for the two-byte refusal, fill a BitStream and return a copy of its used bytes; the two parsers
 * go the other way and return a record whose kind says whether the other fields may be used.
 * Control messages open with their kind byte, unconnected ones with the five-byte prefix and then
 * the kind. Nothing is kept between calls, so a writer's field order and its parser's must change
 * together.
 */
#include "Platform/NetworkKit/NetworkKitProtocol.h"

#include <cstring>
#include "Platform/NetworkKit/BitStream.h"

namespace NetworkKitProtocol
{
  // A system address as the engine's messages write it: 48 bits.
  constexpr size_t kAddressBytes = 6;
  // Magic, version, GUID, seen address and the password's length byte.
  constexpr size_t kHelloFixedBytes = 4 + 4 + 8 + kAddressBytes + 1;

  static std::vector<uint8_t> ToBytes(const BitStream& stream)
  {
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
  }

  std::vector<uint8_t> WriteHello(NetworkGuid guid, const SystemAddress& seen, const std::string& password)
  {
    BitStream s;
    s.Write(static_cast<uint8_t>(kHello));
    s.Write(kHandshakeMagic);
    s.Write(kProtocolVersion);
    s.Write(guid.g);
    s.Write(seen);
    // The length goes out in a single byte, so a longer password is cut: 300 bytes are written as
    // length 255 and the first 255 bytes.
    const size_t length = password.size() < kMaxPasswordLength ? password.size() : kMaxPasswordLength;
    s.Write(static_cast<uint8_t>(length));
    s.Write(password.data(), length);
    return ToBytes(s);
  }

  std::vector<uint8_t> WriteWelcome(NetworkGuid guid, const SystemAddress& seen)
  {
    BitStream s;
    s.Write(static_cast<uint8_t>(kWelcome));
    s.Write(guid.g);
    s.Write(seen);
    return ToBytes(s);
  }

  std::vector<uint8_t> WriteRefuse(uint8_t reason)
  {
    return {static_cast<uint8_t>(kRefuse), reason};
  }

  std::vector<uint8_t> WritePing(uint64_t time)
  {
    BitStream s;
    s.Write(static_cast<uint8_t>(kPing));
    s.Write(time);
    return ToBytes(s);
  }

  std::vector<uint8_t> WritePong(uint64_t pingTime, uint64_t responderTime)
  {
    BitStream s;
    s.Write(static_cast<uint8_t>(kPong));
    s.Write(pingTime);
    s.Write(responderTime);
    return ToBytes(s);
  }

  // The kind is stored last, so an empty, unknown or badly sized message comes back as kInvalid;
  // check it before reading other fields.
  ControlMessage ParseControl(const uint8_t* data, size_t length)
  {
    ControlMessage m;
    if (length == 0)
      return m;
    BitStream s(data, length);
    uint8_t kind = 0;
    s.Read(kind);
    const size_t rest = length - 1;
    switch (kind)
    {
      case kHello:
      {
        uint32_t magic = 0;
        uint8_t passwordLength = 0;
        // The fixed part is 4 + 4 + 8 + 6 + 1 = 23 bytes, so a 5-byte password needs a rest of
        // exactly 28. The last test ties the length byte to the bytes present, which keeps the
        // copy below inside the message. A failure returns a fresh record, because some fields may
        // be filled by then.
        if (rest < kHelloFixedBytes || !s.Read(magic) || magic != kHandshakeMagic || !s.Read(m.protocolVersion) ||
            !s.Read(m.guid.g) || !s.Read(m.seenAddress) || !s.Read(passwordLength) ||
            rest != kHelloFixedBytes + passwordLength)
          return ControlMessage{};
        m.password.assign(reinterpret_cast<const char*>(data) + 1 + kHelloFixedBytes, passwordLength);
        break;
      }
      case kWelcome:
        // GUID and address make 14 bytes. The exact length is settled here, which is why the reads
        // after it go unchecked; the kinds below do the same.
        if (rest != 8 + kAddressBytes)
          return m;
        s.Read(m.guid.g);
        s.Read(m.seenAddress);
        break;
      case kRefuse:
        if (rest != 1)
          return m;
        s.Read(m.refuseReason);
        break;
      case kPing:
        if (rest != 8)
          return m;
        s.Read(m.pingTime);
        break;
      case kPong:
        if (rest != 16)
          return m;
        s.Read(m.pingTime);
        s.Read(m.responderTime);
        break;
      default:
        return m;
    }
    m.kind = static_cast<ControlKind>(kind);
    return m;
  }

  static BitStream StartUnconnected(UnconnectedKind kind)
  {
    BitStream s;
    s.Write(kUnconnectedPrefix, sizeof kUnconnectedPrefix);
    s.Write(static_cast<uint8_t>(kind));
    return s;
  }

  std::vector<uint8_t> WriteUnconnectedPing(uint64_t time, bool onlyReplyIfAccepting)
  {
    BitStream s = StartUnconnected(kUnconnectedPing);
    s.Write(time);
    s.Write(static_cast<uint8_t>(onlyReplyIfAccepting ? 1 : 0));
    return ToBytes(s);
  }

  std::vector<uint8_t> WriteUnconnectedPong(uint64_t pingTime)
  {
    BitStream s = StartUnconnected(kUnconnectedPong);
    s.Write(pingTime);
    return ToBytes(s);
  }

  std::vector<uint8_t> WriteUnconnectedData(const uint8_t* payload, size_t length)
  {
    BitStream s = StartUnconnected(kUnconnectedData);
    s.Write(payload, length);
    return ToBytes(s);
  }

  // Without the prefix the result is kNotOurs, so the caller can leave the datagram to ENet; from
  // the prefix on, a failure is kUnconnectedInvalid.
  UnconnectedMessage ParseUnconnected(const uint8_t* data, size_t length)
  {
    UnconnectedMessage m;
    const size_t header = sizeof kUnconnectedPrefix + 1;
    if (length < sizeof kUnconnectedPrefix || std::memcmp(data, kUnconnectedPrefix, sizeof kUnconnectedPrefix) != 0)
      return m;
    m.kind = kUnconnectedInvalid;
    if (length < header)
      return m;
    BitStream s(data + header, length - header);
    const size_t rest = length - header;
    switch (data[header - 1])
    {
      case kUnconnectedPing:
      {
        uint8_t flag = 0;
        // Eight bytes of time and one flag byte, 15 with the header. A flag other than 0 or 1
        // makes the ping malformed.
        if (rest != 9 || !s.Read(m.time) || !s.Read(flag) || flag > 1)
          return m;
        m.onlyReplyIfAcceptingIncomingConnections = flag == 1;
        m.kind = kUnconnectedPing;
        return m;
      }
      case kUnconnectedPong:
        if (rest != 8 || !s.Read(m.time))
          return m;
        m.kind = kUnconnectedPong;
        return m;
      case kUnconnectedData:
        if (rest == 0)
          return m;
        // Not a copy: the payload is valid only as long as the caller's buffer. It holds at least
        // one byte, so its first byte can be read without a further check.
        m.payload = data + header;
        m.payloadLength = rest;
        m.kind = kUnconnectedData;
        return m;
      default:
        return m;
    }
  }
}
