// The network kit's handshake and unconnected datagrams come from anyone who
// can reach the socket: both parsers must accept only well-formed messages,
// never read past the datagram, and give back exactly what a writer would
// have sent for what they accepted.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include "Platform/NetworkKit/NetworkKitProtocol.h"

using namespace NetworkKitProtocol;

static void Check(bool condition)
{
  if (!condition)
    std::abort();
}

static std::vector<uint8_t> Rewrite(const ControlMessage& m)
{
  switch (m.kind)
  {
    case kHello: return WriteHello(m.guid, m.seenAddress, m.password);
    case kWelcome: return WriteWelcome(m.guid, m.seenAddress);
    case kRefuse: return WriteRefuse(m.refuseReason);
    case kPing: return WritePing(m.pingTime);
    case kPong: return WritePong(m.pingTime, m.responderTime);
    case kInvalid: break;
  }
  return {};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // A copy of exactly the input's size, so a read past it shows.
  std::vector<uint8_t> bytes(data, data + size);
  const ControlMessage control = ParseControl(bytes.data(), bytes.size());
  if (control.kind != kInvalid)
  {
    Check(control.password.size() <= kMaxPasswordLength);
    // The writer speaks only this kit's protocol version; the parser reads any
    // (the peer refuses a mismatch), so a hello compares with its version word
    // set to ours.
    std::vector<uint8_t> expected = bytes;
    if (control.kind == kHello)
    {
      const std::vector<uint8_t> ours = WriteHello(control.guid, control.seenAddress, control.password);
      std::copy(ours.begin() + 5, ours.begin() + 9, expected.begin() + 5);
    }
    Check(Rewrite(control) == expected);
  }

  const UnconnectedMessage unconnected = ParseUnconnected(bytes.data(), bytes.size());
  switch (unconnected.kind)
  {
    case kUnconnectedPing:
      Check(WriteUnconnectedPing(unconnected.time, unconnected.onlyReplyIfAcceptingIncomingConnections) == bytes);
      break;
    case kUnconnectedPong:
      Check(WriteUnconnectedPong(unconnected.time) == bytes);
      break;
    case kUnconnectedData:
      Check(unconnected.payload >= bytes.data() && unconnected.payloadLength > 0 &&
            unconnected.payload + unconnected.payloadLength == bytes.data() + bytes.size());
      Check(WriteUnconnectedData(unconnected.payload, unconnected.payloadLength) == bytes);
      break;
    default:
      break;
  }
  return 0;
}
