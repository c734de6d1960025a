/*
 * Owns the vertex buffer of a mesh and keeps its stream and channel tables in step with it. Resize
 * derives the stream offsets with UpdateStreams, the channel offsets with ComputeChannelInfos,
 * then either reallocates in place or moves the shared channels over with CopyVertexChannels. On
 * reading, CheckStoredLayout must accept the stored tables before AdoptStreams rebuilds them. The
 * channel offsets depend on finished stream offsets, so the streams are computed first.
 */
#include "Runtime/Filters/Mesh/VertexData.h"

#include <cstring>
#include <utility>
#include "Runtime/Allocator/MemoryMacros.h"

namespace
{
uint32_t StrideOfChannels(uint32_t mask)
{
  uint32_t stride = 0;
  for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
    if ((mask & (1u << channel)) != 0)
      stride += uint32_t(GetVertexChannelSize(channel));
  return stride;
}

// Clearing the lowest set bit leaves 0 only for a single bit: 16 & 15 is 0, while 24 & 23 is 16.
// Zero needs its own test.
bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// One run of bytes copied per vertex: consecutive channels that lie side by
// side in both buffers travel together.
struct CopyRun
{
  const uint8_t* src;
  uint8_t* dst;
  uint32_t size;
  uint32_t srcStride;
  uint32_t dstStride;
};

// Fixed-size element copies become plain word moves.
template<size_t kSize>
void CopyStridedFixed(const CopyRun& run, uint32_t count)
{
  const uint8_t* src = run.src;
  uint8_t* dst = run.dst;
  for (uint32_t i = 0; i < count; ++i, src += run.srcStride, dst += run.dstStride)
    memcpy(dst, src, kSize);
}

void CopyStridedAny(const CopyRun& run, uint32_t count)
{
  const uint8_t* src = run.src;
  uint8_t* dst = run.dst;
  for (uint32_t i = 0; i < count; ++i, src += run.srcStride, dst += run.dstStride)
    memcpy(dst, src, run.size);
}

typedef void (*StridedCopy)(const CopyRun&, uint32_t);

// Entry i copies (i + 1) * 4 bytes, so a 12-byte run uses entry 2.
template<size_t... kWords>
constexpr auto MakeCopyTable(std::index_sequence<kWords...>)
{
  return std::array<StridedCopy, sizeof...(kWords)>{{&CopyStridedFixed<(kWords + 1) * 4>...}};
}
// Runs of 4 to 60 bytes: every size a channel set can make.
constexpr auto kFixedCopies = MakeCopyTable(std::make_index_sequence<15>());

void CopyRunOfVertices(const CopyRun& run, uint32_t count)
{
  if (run.size % 4 == 0 && run.size >= 4 && run.size / 4 <= kFixedCopies.size())
    kFixedCopies[run.size / 4 - 1](run, count);
  else
    CopyStridedAny(run, count);
}
}

// The mask may name only channels present in both tables, because an absent channel has an
// all-ones offset. The buffers must not overlap, as the bytes move by memcpy.
void CopyVertexChannels(const uint8_t* srcData, uint32_t vertexCount, const ChannelInfo* srcChannels,
                        uint8_t* dstData, const ChannelInfo* dstChannels, uint32_t mask)
{
  if (vertexCount == 0)
    return;
  // A channel adds at most one run, so one place per channel is enough.
  CopyRun runs[kShaderChannelCount];
  int32_t runCount = 0;
  for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
  {
    if ((mask & (1u << channel)) == 0)
      continue;
    const ChannelInfo& src = srcChannels[channel];
    const ChannelInfo& dst = dstChannels[channel];
    const uint32_t size = uint32_t(GetVertexChannelSize(channel));
    if (runCount > 0)
    {
      CopyRun& last = runs[runCount - 1];
      // Joining needs the channel to follow directly on both sides and both strides to match;
      // otherwise one copy per vertex would pick up or overwrite foreign bytes.
      if (last.src + last.size == srcData + src.offset && last.dst + last.size == dstData + dst.offset &&
          last.srcStride == src.stride && last.dstStride == dst.stride)
      {
        last.size += size;
        continue;
      }
    }
    runs[runCount++] = CopyRun{srcData + src.offset, dstData + dst.offset, size, src.stride, dst.stride};
  }
  // Runs go block by block, so every run of a block finds the block's
  // source and destination lines still in the cache: one trip through memory.
  constexpr uint32_t kBlock = 256;
  for (uint32_t first = 0; first < vertexCount; first += kBlock)
  {
    // The last block takes the rest: 600 vertices go as 256, 256 and 88.
    const uint32_t count = vertexCount - first < kBlock ? vertexCount - first : kBlock;
    for (int32_t i = 0; i < runCount; ++i)
    {
      CopyRun block = runs[i];
      block.src += size_t(first) * block.srcStride;
      block.dst += size_t(first) * block.dstStride;
      CopyRunOfVertices(block, count);
    }
  }
}

VertexData::VertexData()
  : m_VertexSize(0), m_Data(nullptr), m_CurrentChannels(0), m_VertexCount(0), m_DataSize(0), m_ReadError(nullptr)
{
  m_Streams[0] = StreamInfo(kAllShaderChannelsMask, 0, 0, 16);
}

VertexData::~VertexData()
{
  FreeBuffer();
}

void VertexData::FreeBuffer()
{
  if (m_Data != nullptr)
    BRIMO_FREE(kMemVertexData, m_Data);
  m_Data = nullptr;
}

// The spare bytes are added here and not counted in m_DataSize, so a size of 0 still requests 16
// bytes.
uint8_t* VertexData::AllocateBuffer(size_t dataSize)
{
  return static_cast<uint8_t*>(BRIMO_MALLOC_ALIGNED(kMemVertexData, dataSize + kSpareBytes, kBufferAlignment));
}

// The old buffer passes to the temporary, whose destructor frees it. m_ReadError is reset too, so
// Transfer sets its error only after this call.
void VertexData::MakeEmpty()
{
  VertexData empty;
  Swap(empty);
}

uint32_t VertexData::UpdateStreams(const VertexStreamsLayout* layout, uint32_t channels, uint32_t vertexCount)
{
  const StreamInfo* source = layout != nullptr ? layout->streams : gVertexStreamsSingle.streams;
  // A source that is the object's own table with an unchanged shape needs no new offsets; only a
  // vertex size still at 0 is summed up.
  if (source == m_Streams && channels == m_CurrentChannels && vertexCount == m_VertexCount)
  {
    if (m_VertexSize == 0)
    {
      for (const StreamInfo& stream : m_Streams)
        if (stream.channelMask != 0)
          m_VertexSize += stream.stride;
    }
    return m_DataSize;
  }
  if (source != m_Streams)
    std::copy(source, source + kMaxVertexStreams, m_Streams);
  return ComputeStreams(channels, vertexCount);
}

// Lays the streams out one after another and returns the end of the last used one. Each align must
// be a power of two for the rounding mask to work. The masks are narrowed to the given channels in
// place, so a channel dropped here is gone from the table.
uint32_t VertexData::ComputeStreams(uint32_t channels, uint32_t vertexCount)
{
  uint32_t running = 0;
  uint32_t vertexSize = 0;
  for (StreamInfo& stream : m_Streams)
  {
    const uint32_t mask = stream.channelMask & channels;
    const uint32_t stride = StrideOfChannels(mask);
    uint32_t offset = 0;
    if (mask != 0)
    {
      // Rounds up to the alignment: 3 vertices of 12 bytes end at 36, and with align 16 the next
      // stream starts at 48.
      offset = (running + stream.align - 1) & ~(stream.align - 1);
      running = offset + stride * vertexCount;
      vertexSize += stride;
    }
    stream.channelMask = mask;
    stream.offset = offset;
    stream.stride = stride;
  }
  m_VertexSize = vertexSize;
  return running;
}

// Reads the stream offsets and strides, so ComputeStreams must have run for the same channels.
// Channels outside the set keep the all-ones offset that marks them absent.
void VertexData::ComputeChannelInfos(ChannelInfo (&out)[kShaderChannelCount], uint32_t channels) const
{
  for (ChannelInfo& info : out)
    info = ChannelInfo();
  for (const StreamInfo& stream : m_Streams)
  {
    const uint32_t mask = stream.channelMask & channels;
    uint32_t position = 0;
    for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
    {
      if ((mask & (1u << channel)) == 0)
        continue;
      out[channel] = ChannelInfo{stream.offset + position, stream.stride};
      position += uint32_t(GetVertexChannelSize(channel));
    }
  }
}

// Contents survive only for channels and vertices that both shapes have. Added channels or
// vertices are not filled in here, so the caller has to write them.
void VertexData::Resize(uint32_t vertexCount, uint32_t channels, const VertexStreamsLayout* layout)
{
  // UpdateStreams overwrites m_Streams, so the old table is saved for the in-place test.
  StreamInfo oldStreams[kMaxVertexStreams];
  std::copy(m_Streams, m_Streams + kMaxVertexStreams, oldStreams);
  const uint32_t size = UpdateStreams(layout, channels, vertexCount);
  m_DataSize = size;
  ChannelInfo channelInfos[kShaderChannelCount];
  ComputeChannelInfos(channelInfos, channels);

  // Growing or shrinking in place keeps every byte only while all channels
  // sit in stream 0 before and after: later streams would have to move.
  bool inPlace = m_Data != nullptr && channels == m_CurrentChannels;
  for (uint32_t s = 1; s < kMaxVertexStreams && inPlace; ++s)
    inPlace = m_Streams[s].channelMask == 0 && oldStreams[s].channelMask == 0;
  inPlace = inPlace && m_Streams[0].channelMask == oldStreams[0].channelMask && m_Streams[0].offset == oldStreams[0].offset;
  if (inPlace)
  {
    // m_Channels needs no update on this path, since the offsets and stride of stream 0 are
    // unchanged.
    m_Data = static_cast<uint8_t*>(BRIMO_REALLOC(kMemVertexData, m_Data, size_t(size) + kSpareBytes, kBufferAlignment));
    m_VertexCount = vertexCount;
    return;
  }

  uint8_t* buffer = AllocateBuffer(size);
  if (m_Data != nullptr)
  {
    const uint32_t common = m_VertexCount < vertexCount ? m_VertexCount : vertexCount;
    // The copy still needs the old buffer, channel table, channel set and vertex count, so these
    // members are replaced only afterwards.
    CopyVertexChannels(m_Data, common, m_Channels, buffer, channelInfos, m_CurrentChannels & channels);
    FreeBuffer();
  }
  std::copy(channelInfos, channelInfos + kShaderChannelCount, m_Channels);
  m_Data = buffer;
  m_CurrentChannels = channels;
  m_VertexCount = vertexCount;
}

// Works in place, so a second call restores the former bytes.
void VertexData::SwapEndianness()
{
  if (m_Data == nullptr)
    return;
  for (const StreamInfo& stream : m_Streams)
  {
    if (stream.channelMask == 0 || stream.stride == 0)
      continue;
    for (uint32_t v = 0; v < m_VertexCount; ++v)
    {
      uint8_t* record = m_Data + stream.offset + size_t(v) * stream.stride;
      for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
      {
        if ((stream.channelMask & (1u << channel)) == 0)
          continue;
        const uint32_t size = uint32_t(GetVertexChannelSize(channel));
        if ((kSwappedChannelsMask & (1u << channel)) != 0)
        {
          for (uint32_t c = 0; c < size; c += 4)
          {
            uint32_t word;
            // The word goes through memcpy, which asks no alignment of the record.
            memcpy(&word, record + c, 4);
            word = SwapEndianBytes32(word);
            memcpy(record + c, &word, 4);
          }
        }
        // The colour is stepped over as well; without that, later channels of the vertex would be
        // read at the wrong place.
        record += size;
      }
    }
  }
}

// Exchanges the buffer pointers without copying vertices. MakeEmpty relies on every member being
// listed here, so a new member has to be added.
void VertexData::Swap(VertexData& other)
{
  std::swap(m_Streams, other.m_Streams);
  std::swap(m_Channels, other.m_Channels);
  std::swap(m_VertexSize, other.m_VertexSize);
  std::swap(m_Data, other.m_Data);
  std::swap(m_CurrentChannels, other.m_CurrentChannels);
  std::swap(m_VertexCount, other.m_VertexCount);
  std::swap(m_DataSize, other.m_DataSize);
  std::swap(m_ReadError, other.m_ReadError);
}

// m_VertexCount must already hold the count read, as the stream offsets depend on it.
void VertexData::AdoptStreams(uint32_t channels)
{
  // Stored offsets and strides are never trusted: they are rebuilt from the
  // masks and alignments, which is what this format's writer stored anyway.
  ComputeStreams(channels, m_VertexCount);
  ComputeChannelInfos(m_Channels, channels);
  m_CurrentChannels = channels;
}

// Returns null when the tables fit; after an error neededSize may be only a partial sum.
const char* VertexData::CheckStoredLayout(uint32_t channels, uint64_t& neededSize) const
{
  neededSize = 0;
  if (m_VertexCount > kMaxVertexCount)
    return "its vertex count is above 65535";
  if ((channels & ~kAllShaderChannelsMask) != 0)
    return "its vertex channel set names channels that do not exist";
  uint32_t seen = 0;
  for (const StreamInfo& stream : m_Streams)
  {
    if (!IsPowerOfTwo(stream.align))
      return "a vertex stream's alignment is not a power of two";
    if ((stream.channelMask & ~kAllShaderChannelsMask) != 0)
      return "a vertex stream names channels that do not exist";
    // The whole stored mask is compared, so an overlap is refused even for channels outside the
    // set in use.
    if ((stream.channelMask & seen) != 0)
      return "a vertex channel lies in two streams";
    seen |= stream.channelMask;
    const uint32_t mask = stream.channelMask & channels;
    if (mask != 0)
    {
      // Must follow the same layout rule as ComputeStreams, but in 64 bits. Transfer refuses a
      // need above the 32-bit stored size, so an accepted layout also fits the 32-bit sums there.
      const uint64_t offset = (neededSize + stream.align - 1) & ~uint64_t(stream.align - 1);
      neededSize = offset + uint64_t(StrideOfChannels(mask)) * m_VertexCount;
    }
  }
  // Such a channel would count as present while its offset stayed all ones, and GetChannelPointer
  // would add that to the buffer.
  if ((channels & ~seen) != 0)
    return "a vertex channel lies in no stream";
  return nullptr;
}

// Source elements are packed, destination elements lie a stride apart: with 12-byte elements and
// stride 32, element 2 goes from byte 24 to byte 64. An elementSize above the channel's size would
// run into the bytes behind it.
void CopyIntoChannel(VertexData& vertexData, int32_t channel, const void* source, size_t elementSize, size_t count)
{
  uint8_t* destination = vertexData.GetChannelPointer(channel);
  if (destination == nullptr)
    return;
  const uint32_t stride = vertexData.GetChannel(channel).stride;
  const uint8_t* bytes = static_cast<const uint8_t*>(source);
  for (size_t i = 0; i < count; ++i)
    memcpy(destination + i * stride, bytes + i * elementSize, elementSize);
}
