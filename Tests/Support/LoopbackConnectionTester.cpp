/*
 * Answers NAT type requests at once and runs port tests in two steps: a request starts a
 * connection back to the asking system, and a later packet about that connection settles the test.
 * m_PortTests links the two steps, keyed by the tested address; m_Lock guards it and is released
 * before connecting or answering.
 */
#include "Tests/Support/LoopbackConnectionTester.h"

#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/MessageIdentifiers.h"

namespace
{
  constexpr uint8_t kTesterRequest = 253;
  constexpr uint8_t kTesterPortBlocked = 254;
}

void LoopbackConnectionTester::Answer(const SystemAddress& to, uint8_t id)
{
  BitStream m;
  m.Write(id);
  if (id == ID_NAT_TYPE_DETECTION_RESULT)
    m.Write(m_NatType.load());
  SendTo(m, to, RELIABLE);
}

void LoopbackConnectionTester::OnPacket(const Packet& packet)
{
  const uint8_t id = packet.data[0];
  if (id == ID_NAT_TYPE_DETECTION_REQUEST)
  {
    Answer(packet.systemAddress, ID_NAT_TYPE_DETECTION_RESULT);
    return;
  }
  if (id == kTesterRequest)
  {
    BitStream in(packet.data, packet.length);
    uint8_t ignored;
    uint32_t port = 0;
    // Five bytes are the id and the 32-bit port. Port 0 and anything above 65535 get no answer;
    // narrowed to 16 bits below, 65616 would turn into port 80.
    if (packet.length != 5 || !in.Read(ignored) || !in.Read(port) || port == 0 || port > 65535)
      return;
    // Only ever back to the asking system's own address.
    SystemAddress target = packet.systemAddress;
    target.port = static_cast<uint16_t>(port);
    const std::string host = SystemAddressToString(target, false);
    {
      std::lock_guard<std::mutex> lock(m_Lock);
      // Noted before Connect, so that the packet reporting the outcome finds whom to answer.
      m_PortTests[AddressKey(target)] = packet.systemAddress;
    }
    if (!GetPeer().Connect(host.c_str(), target.port, "", 0, m_Attempts, m_IntervalMs))
    {
      {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_PortTests.erase(AddressKey(target));
      }
      Answer(packet.systemAddress, kTesterPortBlocked);
    }
    return;
  }
  // Whatever keeps the tester from connecting counts as a blocked port.
  const bool refused = id == ID_CONNECTION_ATTEMPT_FAILED || id == ID_ALREADY_CONNECTED ||
                       id == ID_NO_FREE_INCOMING_CONNECTIONS || id == ID_CONNECTION_BANNED || id == ID_INVALID_PASSWORD;
  if (id == ID_CONNECTION_REQUEST_ACCEPTED || refused)
  {
    SystemAddress asking = kUnassignedSystemAddress;
    {
      std::lock_guard<std::mutex> lock(m_Lock);
      const auto found = m_PortTests.find(AddressKey(packet.systemAddress));
      // Packets about a connection that no pending port test began end here.
      if (found == m_PortTests.end())
        return;
      asking = found->second;
      m_PortTests.erase(found);
    }
    if (refused)
      Answer(asking, kTesterPortBlocked);
  }
}
