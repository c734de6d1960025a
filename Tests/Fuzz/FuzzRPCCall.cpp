// A call message comes from any connected peer, and from a proxied client
// behind a relay prefix: the reader must refuse what is short or malformed
// without reading past the message, and what it accepts must write back to
// the same bytes (up to the padding bits of the last byte).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/NetworkRPC.h"

static void Check(bool condition)
{
  if (!condition)
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::vector<uint8_t> bytes(data, data + size);
  NetworkRPC::Call call;
  if (!NetworkRPC::ReadCall(bytes.data(), bytes.size(), call).empty())
    return 0;
  Check(call.parameters.size() == (call.parameterBits + 7) / 8);
  BitStream parameters;
  parameters.WriteBits(call.parameters.data(), call.parameterBits, false);
  BitStream again;
  Check(NetworkRPC::WriteCall(again, call.name.c_str(), &parameters, call.hasTimestamp ? &call.timestamp : nullptr, 0,
                              kUnassignedSystemAddress));
  Check(again.GetNumberOfBytesUsed() == bytes.size());
  const size_t wholeBytes = again.GetNumberOfBitsUsed() / 8;
  for (size_t i = 0; i < wholeBytes; ++i)
    Check(again.GetData()[i] == bytes[i]);
  return 0;
}
