#pragma once
// Vertex buffers as every back end sees them. Meshes describe their vertex
// data with a VertexBufferData (one pointer per channel, maybe sharing one
// stride) and hand it to a device's VBO; per-frame geometry goes through the
// device's single DynamicVBO. The interleaved layout is fixed: the present
// channels in channel order, tightly packed, at most 60 bytes a vertex.
//
// A VBO sits in its device's buffer list from creation until it is destroyed,
// so a context or device loss can re-create every buffer the device made.

#include <cstddef>
#include <cstdint>
#include "Runtime/Utilities/IntrusiveList.h"

class ChannelAssigns;

enum ShaderChannel : int32_t
{
  kShaderChannelVertex = 0,
  kShaderChannelNormal = 1,
  kShaderChannelColor = 2,
  kShaderChannelTexCoord0 = 3,
  kShaderChannelTexCoord1 = 4,
  kShaderChannelTangent = 5,
  kShaderChannelCount = 6
};

inline constexpr uint32_t kMaxVertexStreams = 4;
inline constexpr int32_t kVertexChannelFormatCount = 6;

// Bytes of one channel in the interleaved layout; 0 for an unknown channel.
int32_t GetVertexChannelSize(int32_t channel);
// Components of one channel (the colour is one four-byte component).
int32_t GetVertexChannelDimension(int32_t channel);
// Bytes of one component of a stored channel format; 0 for an unknown format.
int32_t GetVertexChannelFormatSize(int32_t format);

// One stream's layout (StreamInfo): 16 bytes, as the threaded device sends it.
struct VertexStreamData
{
  uint32_t channelMask = 0;
  uint32_t offset = 0;
  uint32_t stride = 0;
  uint32_t align = 16;
};
static_assert(sizeof(VertexStreamData) == 16, "the vertex upload command carries four 16-byte stream records");

// Format code of a channel in VertexBufferData: the colour's four bytes are
// one packed value, every other channel is made of floats.
inline constexpr int32_t kChannelFormatFloat = 0;
inline constexpr int32_t kChannelFormatColor = 7;

struct VertexBufferData
{
  void* channel[kShaderChannelCount] = {};
  // Bytes from one vertex to the next in every channel; 0 when each channel
  // is packed by itself.
  int32_t stride = 0;
  // Per channel, bytes from one vertex to the next; 0 takes the common
  // stride. Meshes whose channels sit in several streams step each channel
  // by its own stream's stride.
  int32_t channelStride[kShaderChannelCount] = {};
  // The sum of the strides of the source's streams.
  int32_t vertexSize = 0;
  VertexStreamData streams[kMaxVertexStreams];
  int32_t channelFormat[kShaderChannelCount] = {};
  int32_t vertexCount = 0;
};

// Bit n set when channel n has data.
uint32_t GetPresentChannelMask(const VertexBufferData& data);
// The sum of the sizes of the present channels.
int32_t GetInterleavedVertexStride(const VertexBufferData& data);
size_t GetInterleavedVertexDataSize(const VertexBufferData& data);
// Writes every vertex's present channels in channel order, tightly packed;
// returns the stride written. Each source steps by its channel stride, else
// the common stride rounded down to whole words, else its own size. destination holds GetInterleavedVertexDataSize bytes.
int32_t CopyVertexDataInterleaved(const VertexBufferData& data, void* destination);
// Stride for a channel mask (bit n is channel n).
int32_t GetVertexStrideForChannelMask(uint32_t channelMask);
// Offsets of the channels of presentMask laid out interleaved from
// firstOffset in channel order (position, normal, colour, uv0, uv1,
// tangent); 0 for an absent channel.
void GetInterleavedChannelOffsets(uint32_t presentMask, uint32_t firstOffset, uint32_t offsets[]);

struct IndexBufferData
{
  const void* indices = nullptr;
  int32_t count = 0;
  int32_t elementSize = 2;
};

size_t GetIndexBufferDataSize(const IndexBufferData& data);

class VBO
{
public:
  VBO() : m_ListNode(this) {}
  // Leaves the device's list.
  virtual ~VBO();

  virtual void UpdateVertexData(const VertexBufferData& data) = 0;
  virtual void UpdateIndexData(const IndexBufferData& data) = 0;
  // topology: 0 list, anything else a strip.
  virtual void DrawVBO(const ChannelAssigns& channels, uint32_t firstIndexByte, uint32_t indexCount,
                       int32_t topology, uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount,
                       uint32_t channelMask, int32_t drawFlag) = 0;
  virtual void DrawCustomIndexed(const ChannelAssigns& channels, const uint16_t* indices, uint32_t indexCount,
                                 bool strip, uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexEnd,
                                 uint32_t vertexTotal, uint32_t channelMask, int32_t drawFlag) = 0;
  virtual void Recreate() {}
  virtual bool ReservedQuery(int32_t, int32_t) { return false; }
  // Fills outData with where to write the vertices; false when it cannot map.
  virtual bool MapVertexStream(VertexBufferData& outData, uint32_t stream) = 0;
  virtual void UnmapVertexStream(uint32_t stream) = 0;
  virtual bool IsVertexBufferLost() const = 0;
  virtual bool IsVertexStreamMapped() const { return m_IsStreamMapped; }
  // 1 dynamic: cloth and skinned meshes rewrite the buffer often.
  virtual void SetVertexStreamMode(int32_t mode) { m_StreamMode = mode; }
  virtual void MarkAsSkinnedOutput() { m_IsSkinnedOutput = true; }
  virtual int32_t GetRuntimeMemorySize() const = 0;
  virtual void ReleaseDynamicBuffers() {}

  int32_t GetVertexStreamMode() const { return m_StreamMode; }
  bool IsSkinnedOutput() const { return m_IsSkinnedOutput; }
  ListNode<VBO>& GetListNode() { return m_ListNode; }

protected:
  bool m_IsStreamMapped = false;
  bool m_IsSkinnedOutput = false;
  int32_t m_StreamMode = 0;

private:
  ListNode<VBO> m_ListNode;

  VBO(const VBO&) = delete;
  VBO& operator=(const VBO&) = delete;
};

typedef IntrusiveList<VBO> VBOList;

class DynamicVBO
{
public:
  enum RenderMode : int32_t
  {
    kDrawIndexedTriangles = 0,
    kDrawTriangleStrip = 1,
    kDrawQuads = 2,
    kDrawIndexedTriangleStrip = 3
  };

  // Whether a caller's mode is one of the four; whether it draws through indices.
  static constexpr bool IsValidRenderMode(int32_t renderMode)
  {
    return renderMode >= kDrawIndexedTriangles && renderMode <= kDrawIndexedTriangleStrip;
  }
  static constexpr bool IsIndexedRenderMode(int32_t renderMode)
  {
    return renderMode == kDrawIndexedTriangles || renderMode == kDrawIndexedTriangleStrip;
  }

  DynamicVBO() = default;
  virtual ~DynamicVBO() = default;

  // Hands out write pointers for up to maxVertices vertices of the channels
  // in channelMask (and maxIndices 16-bit indices); false when it cannot.
  virtual bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, int32_t renderMode,
                        void** outVertices, void** outIndices) = 0;
  virtual void ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices) = 0;
  virtual void DrawChunk(const ChannelAssigns& channels, uint32_t triangleCount) = 0;
  virtual void Recreate() {}

protected:
  uint32_t m_LastChunkShaderChannelMask = 0;
  uint32_t m_LastChunkStride = 0;
  uint32_t m_LastChunkVertices = 0;
  uint32_t m_LastChunkIndices = 0;
  int32_t m_LastRenderMode = 0;
  bool m_LendedChunk = false;

private:
  DynamicVBO(const DynamicVBO&) = delete;
  DynamicVBO& operator=(const DynamicVBO&) = delete;
};
