#pragma once
// The bytes a bit stream holds so far, for comparing with a pinned layout.

#include <cstdint>
#include <vector>
#include "Platform/NetworkKit/BitStream.h"

inline std::vector<uint8_t> Bytes(const BitStream& stream)
{
  return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}
