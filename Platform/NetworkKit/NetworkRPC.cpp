/*
 * Carries calls by function name between peers: WriteCall lays one out as bits, ReadCall takes it
 * apart again, and RPCMap turns it into a run of the registered handler. Writer and reader must
 * keep the same order of fields: optional relay part, optional timestamp, call id, name length,
 * name, parameter bit count, parameters. ReadCall and IsCall expect the relay part to be gone
 * already. Handle shares the handler table with Register and Unregister under one lock, but runs
 * the handler without it.
 */
#include "Platform/NetworkKit/NetworkRPC.h"

#include <cstring>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/MessageIdentifiers.h"

namespace NetworkRPC
{
  bool WriteCall(BitStream& out, const char* name, const BitStream* parameters, const uint64_t* timestamp,
                 uint8_t relayId, const SystemAddress& relayTarget)
  {
    if (name == nullptr)
      return false;
    const size_t nameLength = std::strlen(name);
    const size_t bits = parameters ? parameters->GetNumberOfBitsUsed() : 0;
    const bool relayed = relayTarget != kUnassignedSystemAddress;
    // Every check comes before the first write, so a refused call leaves out untouched. The length
    // bound also lets the name length fit its single byte below.
    if (nameLength == 0 || nameLength > kMaxNameLength || bits > UINT32_MAX ||
        (relayed && relayId != kRelayToServer && relayId != kRelayToClient))
      return false;
    if (relayed)
    {
      out.Write(relayId);
      // Only 134 carries an address; 133 is followed straight by the rest of the message.
      if (relayId == kRelayToClient)
        out.Write(relayTarget);
    }
    if (timestamp)
    {
      out.Write(static_cast<uint8_t>(ID_TIMESTAMP));
      out.Write(*timestamp);
    }
    out.Write(static_cast<uint8_t>(ID_RPC));
    out.Write(static_cast<uint8_t>(nameLength));
    out.Write(name, nameLength);
    out.Write(static_cast<uint32_t>(bits));
    if (parameters)
      out.Write(*parameters);
    return true;
  }

  bool IsCall(const uint8_t* data, size_t length)
  {
    if (length >= 1 && data[0] == ID_RPC)
      return true;
    // The strict comparison makes sure the byte after the timestamp header exists before it is
    // looked at.
    return length > kTimestampHeaderBytes && data[0] == ID_TIMESTAMP && data[kTimestampHeaderBytes] == ID_RPC;
  }

  std::string ReadCall(const uint8_t* data, size_t length, Call& call)
  {
    if (data == nullptr || length == 0)
      return "Empty RPC packet";
    BitStream in(data, length);
    uint8_t id = 0;
    in.Read(id);
    call.hasTimestamp = id == ID_TIMESTAMP;
    if (call.hasTimestamp && !(in.Read(call.timestamp) && in.Read(id)))
      return "RPC packet too short for its timestamp";
    if (id != ID_RPC)
      return "Packet is not an RPC (message id " + std::to_string(id) + ")";
    uint8_t nameLength = 0;
    // The length is in bytes and the stream counts bits: a name of 5 needs 40 unread bits.
    if (!in.Read(nameLength) || nameLength == 0 || nameLength * 8u > in.GetNumberOfUnreadBits())
      return "RPC packet too short for its function name";
    call.name.resize(nameLength);
    in.Read(call.name.data(), nameLength);
    if (call.name.find('\0') != std::string::npos)
      return "RPC function name holds a NUL byte";
    if (!in.Read(call.parameterBits))
      return "RPC packet too short for its parameter size";
    if (call.parameterBits > in.GetNumberOfUnreadBits())
      return "RPC packet too short for its " + std::to_string(call.parameterBits) + " parameter bits";
    // Rounded up to whole bytes: 13 bits take (13 + 7) / 8 = 2 bytes. The bound above has already
    // tied this size to the packet.
    call.parameters.assign((call.parameterBits + 7) / 8, 0);
    in.ReadBits(call.parameters.data(), call.parameterBits, false);
    // Only the padding of the last byte may follow.
    if (in.GetNumberOfUnreadBits() >= 8)
      return "RPC packet has " + std::to_string(in.GetNumberOfUnreadBits() / 8) + " bytes past its parameters";
    return {};
  }
}

bool RPCMap::Register(const char* name, RPCFunction function, void* userData)
{
  if (name == nullptr || function == nullptr)
    return false;
  const size_t length = std::strlen(name);
  if (length == 0 || length > NetworkRPC::kMaxNameLength)
    return false;
  Mutex::AutoLock lock(m_Lock);
  m_Handlers[std::string(name, length)] = Entry{function, userData};
  return true;
}

bool RPCMap::Unregister(const char* name)
{
  if (name == nullptr)
    return false;
  Mutex::AutoLock lock(m_Lock);
  return m_Handlers.erase(std::string(name)) > 0;
}

// A peer's name goes into a log line: anything unprintable shows as '?'.
static std::string Printable(std::string text)
{
  for (char& c : text)
    if (static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) >= 0x7F)
      c = '?';
  return text;
}

std::string RPCMap::Handle(const uint8_t* data, size_t length, const SystemAddress& sender, NetworkPeer* recipient) const
{
  NetworkRPC::Call call;
  std::string error = NetworkRPC::ReadCall(data, length, call);
  if (!error.empty())
    return error + " from " + SystemAddressToString(sender);
  Entry entry;
  {
    Mutex::AutoLock lock(m_Lock);
    const auto found = m_Handlers.find(call.name);
    if (found == m_Handlers.end())
      return "Unknown RPC function \"" + Printable(call.name) + "\" called by " + SystemAddressToString(sender);
    // Copied out so the handler can run after the lock is gone, even if the name is unregistered
    // meanwhile.
    entry = found->second;
  }
  // Run outside the lock: a handler may register or send calls of its own.
  RPCParameters parameters;
  // input and functionName point into call, so they hold only until the handler returns.
  parameters.input = call.parameters.data();
  parameters.numberOfBitsOfData = call.parameterBits;
  parameters.sender = sender;
  parameters.remoteTimestamp = call.hasTimestamp ? call.timestamp : 0;
  parameters.hasTimestamp = call.hasTimestamp;
  parameters.functionName = call.name.c_str();
  parameters.recipient = recipient;
  parameters.userData = entry.userData;
  entry.function(&parameters);
  return {};
}
