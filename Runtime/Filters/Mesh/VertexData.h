#pragma once
// VertexData: the per-vertex attributes of a mesh in one owned byte buffer,
// up to six channels spread over four streams. Inside a stream the channels
// of a vertex are interleaved in channel order without gaps, so each stream
// can go to the device as one vertex buffer. The buffer is 32-byte aligned
// and carries 16 spare bytes past m_DataSize, never stored.
//
// Stored form "VertexData": m_CurrentChannels, m_VertexCount, the four
// "StreamInfo" records, then m_DataSize as a typeless blob (count, bytes,
// padding to 4). Stored offsets and strides are recomputed from the masks and
// alignments. Reading checks what the stream tables and blob size claim
// against each other (64-bit): a vertex count above 65535 (no 16-bit index
// reaches past that), an align of 0 or not a power of two, a mask
// past the six channels, a channel in two streams, or a blob smaller than the
// streams need for the vertex count. Such data is refused: the vertex data
// is left empty and GetReadError names the fault, for the owner to report.

#include <cstddef>
#include <cstdint>
#include "Runtime/Filters/Mesh/VertexStreamLayouts.h"
#include "Runtime/Serialize/SerializeTraits.h"

// Meshes index their vertices with 16 bits.
inline constexpr uint32_t kMaxVertexCount = 65535;
inline constexpr uint32_t kAllShaderChannelsMask = (1u << kShaderChannelCount) - 1;
// The channels whose components are 4-byte values a swapped file reverses:
// all but the colour's four bytes.
inline constexpr uint32_t kSwappedChannelsMask = kAllShaderChannelsMask & ~(1u << kShaderChannelColor);

struct ChannelInfo
{
  uint32_t offset = 0xFFFFFFFFu;  // of vertex 0's element in the buffer; all ones when absent
  uint32_t stride = 0;

  bool IsValid() const { return offset != 0xFFFFFFFFu; }
  bool operator==(const ChannelInfo&) const = default;
};

class VertexData
{
public:
  static constexpr size_t kSpareBytes = 16;
  static constexpr size_t kBufferAlignment = 32;

  VertexData();
  ~VertexData();
  VertexData(const VertexData&) = delete;
  VertexData& operator=(const VertexData&) = delete;

  // layout null: the default layout (every channel in stream 0). Keeps the
  // common channels of the vertices common to the old and new shape.
  void Resize(uint32_t vertexCount, uint32_t channels, const VertexStreamsLayout* layout = nullptr);
  // Recomputes m_Streams and m_VertexSize for the shape; returns the data
  // size. The buffer is not touched.
  uint32_t UpdateStreams(const VertexStreamsLayout* layout, uint32_t channels, uint32_t vertexCount);
  void ComputeChannelInfos(ChannelInfo (&out)[kShaderChannelCount], uint32_t channels) const;
  // Reverses every 4-byte component of the channels but the colour.
  void SwapEndianness();
  void Swap(VertexData& other);

  uint32_t GetChannelMask() const { return m_CurrentChannels; }
  bool HasChannel(int32_t channel) const { return (m_CurrentChannels & (1u << channel)) != 0; }
  uint32_t GetVertexCount() const { return m_VertexCount; }
  uint32_t GetDataSize() const { return m_DataSize; }
  uint32_t GetVertexSize() const { return m_VertexSize; }
  uint8_t* GetDataPtr() { return m_Data; }
  const uint8_t* GetDataPtr() const { return m_Data; }
  const StreamInfo& GetStream(int32_t stream) const { return m_Streams[stream]; }
  const StreamInfo* GetStreams() const { return m_Streams; }
  const ChannelInfo& GetChannel(int32_t channel) const { return m_Channels[channel]; }
  const ChannelInfo* GetChannels() const { return m_Channels; }
  // The first element of a present channel; null when absent.
  uint8_t* GetChannelPointer(int32_t channel)
  {
    return HasChannel(channel) && m_Data != nullptr ? m_Data + m_Channels[channel].offset : nullptr;
  }
  const uint8_t* GetChannelPointer(int32_t channel) const
  {
    return HasChannel(channel) && m_Data != nullptr ? m_Data + m_Channels[channel].offset : nullptr;
  }

  // Why the last read was refused (null when it was not).
  const char* GetReadError() const { return m_ReadError; }

  BRIMO_DECLARE_SERIALIZE(VertexData)
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer);

private:
  // Why the stored stream tables cannot hold the channel set read, or null;
  // neededSize gets the bytes they need for the vertex count (64-bit, so a
  // hostile count cannot wrap it).
  const char* CheckStoredLayout(uint32_t channels, uint64_t& neededSize) const;
  void FreeBuffer();
  // Back to a newly constructed state.
  void MakeEmpty();
  // Step 3 of UpdateStreams: offsets and strides of m_Streams for the shape.
  uint32_t ComputeStreams(uint32_t channels, uint32_t vertexCount);
  // Reading: the checked stream tables are in; adopt them for the channel set.
  void AdoptStreams(uint32_t channels);
  uint8_t* AllocateBuffer(size_t dataSize);

  StreamInfo m_Streams[kMaxVertexStreams];
  ChannelInfo m_Channels[kShaderChannelCount];
  uint32_t m_VertexSize;
  uint8_t* m_Data;
  uint32_t m_CurrentChannels;
  uint32_t m_VertexCount;
  uint32_t m_DataSize;
  const char* m_ReadError;
};

// Copies the channels of mask for vertexCount vertices from one buffer to
// another, each side addressed through its own channel table.
void CopyVertexChannels(const uint8_t* srcData, uint32_t vertexCount, const ChannelInfo* srcChannels,
                        uint8_t* dstData, const ChannelInfo* dstChannels, uint32_t mask);

template<class TransferFunction>
void VertexData::Transfer(TransferFunction& transfer)
{
  uint32_t channels = m_CurrentChannels;
  transfer.TransferWithTypeString(channels, "m_CurrentChannels", "UInt32", kMetaPlainData);
  transfer.TransferWithTypeString(m_VertexCount, "m_VertexCount", "UInt32", kMetaPlainData);
  transfer.Transfer(m_Streams[0], "m_Streams[0]");
  transfer.Transfer(m_Streams[1], "m_Streams[1]");
  transfer.Transfer(m_Streams[2], "m_Streams[2]");
  transfer.Transfer(m_Streams[3], "m_Streams[3]");
  if constexpr (TransferFunction::IsReading())
  {
    if (m_VertexCount != 0 && channels == 0)
    {
      for (const StreamInfo& stream : m_Streams)
        channels |= stream.channelMask;
    }
    uint64_t neededSize = 0;
    const char* error = CheckStoredLayout(channels, neededSize);
    uint32_t dataSize = 0;
    transfer.TransferTypeless(&dataSize, "m_DataSize", kMetaPlainData);
    if (error == nullptr && dataSize < neededSize)
      error = "its vertex data is smaller than its streams need for its vertex count";
    FreeBuffer();
    if (error != nullptr)
    {
      transfer.TransferTypelessData(dataSize, nullptr);
      MakeEmpty();
      m_ReadError = error;
      return;
    }
    m_ReadError = nullptr;
    AdoptStreams(channels);
    m_DataSize = dataSize;
    m_Data = AllocateBuffer(dataSize);
    transfer.TransferTypelessData(dataSize, m_Data);
  }
  else
  {
    transfer.TransferTypeless(&m_DataSize, "m_DataSize", kMetaPlainData);
    transfer.TransferTypelessData(m_DataSize, m_Data);
  }
}

// Copies count elements of elementSize bytes into a channel of the vertex
// data (nothing when the channel is absent); count is the caller's to bound.
void CopyIntoChannel(VertexData& vertexData, int32_t channel, const void* source, size_t elementSize, size_t count);
