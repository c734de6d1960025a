/*
 * Checks command ids against the table and turns a mesh's vertex data into a streamable form and
 * back. SetFrom replaces the client's channel pointers with offsets or presence words; once the
 * header has been read, PrepareReceive rebuilds pointers from them inside the caller's storage. It
 * must run before TransferData, which takes its destinations and block sizes from it, as those
 * sizes are not part of the header.
 */
#include "Runtime/GfxDevice/threaded/GfxCommands.h"

namespace
{
// The ids of the command table; the gaps are unassigned.
constexpr uint32_t kAssignedRanges[][2] = {
  {10001, 10001}, {10004, 10008}, {10010, 10071}, {10073, 10091}, {10096, 10100},
  {10103, 10104}, {10106, 10107}, {10112, 10117}, {10124, 10125}, {10134, 10134}};
}

// Both ends of a range count as assigned: 10008 and 10010 pass, while 10009 falls between two
// ranges and fails.
bool IsGfxCommandAssigned(uint32_t id)
{
  for (const auto& range : kAssignedRanges)
    if (id >= range[0] && id <= range[1])
      return true;
  return false;
}


void GfxCmdUpdateVertexData::SetFrom(const VertexBufferData& data)
{
  header.stride = data.stride;
  header.vertexCount = data.vertexCount;
  for (uint32_t i = 0; i < kMaxVertexStreams; ++i)
    header.streams[i] = data.streams[i];
  const uint8_t* base = nullptr;
  for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
  {
    header.formats[channel] = data.channelFormat[channel];
    const uint8_t* address = static_cast<const uint8_t*>(data.channel[channel]);
    if (address != nullptr && (base == nullptr || address < base))
      base = address;
  }
  // Needs the finished base, as channels may lie in any order: addresses 1012 and 1000 give
  // offsets 12 and 0.
  for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
  {
    const uint8_t* address = static_cast<const uint8_t*>(data.channel[channel]);
    blocks[channel] = GfxStreamedBlock{};
    if (data.stride != 0)
      header.layout[channel] = address != nullptr ? int32_t(address - base) : -1;
    else
    {
      header.layout[channel] = address != nullptr ? 1 : 0;
      if (address != nullptr)
        blocks[channel] = GfxStreamedBlock{address, nullptr,
                                           uint32_t(GetVertexChannelSize(channel) * data.vertexCount)};
    }
  }
  if (data.stride != 0)
    blocks[0] = GfxStreamedBlock{base, nullptr, base != nullptr ? uint32_t(data.stride * data.vertexCount) : 0};
}

bool GfxCmdUpdateVertexData::PrepareReceive(std::vector<uint8_t>& storage, VertexBufferData& out)
{
  out = VertexBufferData();
  // A negative value would turn into a huge unsigned one in the size products below.
  if (header.vertexCount < 0 || header.stride < 0)
    return false;
  out.stride = header.stride;
  out.vertexCount = header.vertexCount;
  for (uint32_t i = 0; i < kMaxVertexStreams; ++i)
    out.streams[i] = header.streams[i];
  for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
    out.channelFormat[channel] = header.formats[channel];
  // In 64 bits: a count from the stream times a channel size can pass 32 bits.
  uint64_t total = 0;
  uint64_t sizes[kShaderChannelCount] = {};
  if (header.stride != 0)
    total = uint64_t(header.stride) * uint64_t(header.vertexCount);
  else
    for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
      if (header.layout[channel] != 0)
      {
        sizes[channel] = uint64_t(GetVertexChannelSize(channel)) * uint64_t(header.vertexCount);
        total += sizes[channel];
      }
  if (total > UINT32_MAX)
    return false;
  // Storage only grows, so later calls can reuse it. Its address is taken after the resize, which
  // may move it; out and blocks point into it until it is next resized.
  if (storage.size() < total)
    storage.resize(total);
  uint8_t* memory = storage.data();
  if (header.stride != 0)
  {
    blocks[0] = GfxStreamedBlock{nullptr, memory, uint32_t(total)};
    for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
    {
      const int32_t offset = header.layout[channel];
      if (offset < 0)
        continue;
      // With stride 24, a 12-byte channel fits at offset 12 but not at 16, where the last vertex
      // would run past the block.
      if (offset + GetVertexChannelSize(channel) > header.stride)
        return false;
      out.channel[channel] = memory + offset;
    }
    return true;
  }
  // Separate arrays are packed without gaps in channel order: for 10 vertices, channels of 12 and
  // 8 bytes start at 0 and 120.
  size_t at = 0;
  for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
  {
    blocks[channel] = GfxStreamedBlock{};
    if (header.layout[channel] == 0)
      continue;
    blocks[channel] = GfxStreamedBlock{nullptr, memory + at, uint32_t(sizes[channel])};
    out.channel[channel] = memory + at;
    at += sizes[channel];
  }
  return true;
}
