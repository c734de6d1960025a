#include "Runtime/GfxDevice/threaded/ThreadedVBO.h"

#include <thread>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LogAssert.h"

ThreadedVBO::ThreadedVBO(GfxDeviceClient& client) : m_Client(client), m_Holder(new ClientDeviceVBO())
{
  // Made and deleted on the live stream even while a display list records:
  // the buffer must not depend on whether the list is ever called.
  const GfxDeviceClient::LiveScope live(m_Client, false);
  if (m_Client.IsThreaded())
  {
    WriteGfxCommand(m_Client.GetCommandStream(), kGfxCmd_CreateVBO, GfxCmdBlock<ClientDeviceVBO*>{m_Holder});
    m_Client.SubmitCommands();
    return;
  }
  m_RealVBO = m_Client.GetRealDevice().CreateVBO();
  m_Holder->internalVBO = m_RealVBO;
}

ThreadedVBO::~ThreadedVBO()
{
  // At quit the device goes before the world's meshes: the real buffer is
  // freed as the mesh frees a buffer that outlived its device, without it.
  if (!IsGfxDevice() || &GetGfxDevice() != &m_Client)
  {
    VBO* real = m_Holder->internalVBO;
    BRIMO_DELETE(real, kMemRenderer);
    delete m_Holder;
    return;
  }
  const GfxDeviceClient::LiveScope live(m_Client, false);
  if (m_Client.IsThreaded())
  {
    // The worker deletes the real buffer and frees the holder.
    WriteGfxCommand(m_Client.GetCommandStream(), kGfxCmd_DeleteVBO, GfxCmdBlock<ClientDeviceVBO*>{m_Holder});
    return;
  }
  if (m_RealVBO != nullptr)
    m_Client.GetRealDevice().DeleteVBO(m_RealVBO);
  delete m_Holder;
}

namespace
{
// The worker rebuilds the layout from the header alone, so a header that
// disagrees with its blocks would misplace or overrun the upload: checked
// here, before anything is encoded.
bool IsVertexDataEncodable(const VertexBufferData& data)
{
  if (data.vertexCount < 0 || data.stride < 0)
    return false;
  const uint8_t* base = nullptr;
  for (void* channel : data.channel)
    if (channel != nullptr && (base == nullptr || static_cast<uint8_t*>(channel) < base))
      base = static_cast<uint8_t*>(channel);
  uint64_t total = 0;
  for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
  {
    const uint8_t* address = static_cast<const uint8_t*>(data.channel[channel]);
    if (address == nullptr)
      continue;
    const int64_t size = GetVertexChannelSize(channel);
    if (data.stride != 0 && (address - base) + size > data.stride)
      return false;
    total += data.stride != 0 ? 0 : uint64_t(size) * uint64_t(data.vertexCount);
  }
  if (data.stride != 0)
    total = uint64_t(data.stride) * uint64_t(data.vertexCount);
  return total <= UINT32_MAX;
}
}

void WriteVertexUpload(ThreadedStreamBuffer& stream, ClientDeviceVBO* holder, const VertexBufferData& data)
{
  GfxCmdUpdateVertexData c;
  c.holder = holder;
  c.SetFrom(data);
  WriteGfxCommand(stream, kGfxCmd_VBO_UpdateVertexData, c);
  GfxCommandWriter writer(stream);
  c.TransferData(writer);
}

void ThreadedVBO::UpdateVertexData(const VertexBufferData& data)
{
  // Buffer contents are not part of a display list: a recorded upload would be
  // lost with a list never called and repeated by each call of it.
  const GfxDeviceClient::LiveScope live(m_Client, false);
  m_Lost = false;
  if (!m_Client.IsEncoding())
  {
    if (m_RealVBO != nullptr)
      m_RealVBO->UpdateVertexData(data);
    return;
  }
  if (!IsVertexDataEncodable(data))
  {
    ErrorString("Vertex data channels do not fit their stride or count; upload refused");
    return;
  }
  WriteVertexUpload(m_Client.GetCommandStream(), m_Holder, data);
  for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
    m_Channels[channel] = data.channel[channel] != nullptr;
  m_Stride = GetInterleavedVertexStride(data);
  if (m_IsSkinnedOutput)
  {
    // Mapping hands this copy out, so a skinned buffer starts from its last upload.
    m_Staging.resize(GetInterleavedVertexDataSize(data));
    CopyVertexDataInterleaved(data, m_Staging.data());
  }
  else
    std::vector<uint8_t>().swap(m_Staging);
}

void ThreadedVBO::UpdateIndexData(const IndexBufferData& data)
{
  const GfxDeviceClient::LiveScope live(m_Client, false);
  m_Lost = false;
  if (!m_Client.IsEncoding())
  {
    if (m_RealVBO != nullptr)
      m_RealVBO->UpdateIndexData(data);
    return;
  }
  GfxCmdUpdateIndexData c;
  c.holder = m_Holder;
  c.count = data.count;
  c.elementSize = data.elementSize;
  c.data = GfxStreamedBlock{data.indices, nullptr, uint32_t(GetIndexBufferDataSize(data))};
  ThreadedStreamBuffer& stream = m_Client.GetCommandStream();
  WriteGfxCommand(stream, kGfxCmd_VBO_UpdateIndexData, c);
  GfxCommandWriter writer(stream);
  c.TransferData(writer);
}

void ThreadedVBO::DrawVBO(const ChannelAssigns& channels, uint32_t firstIndexByte, uint32_t indexCount,
                          int32_t topology, uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount,
                          uint32_t channelMask, int32_t drawFlag)
{
  // A draw happens once, now; a list holding it could not be replayed faithfully.
  const GfxDeviceClient::LiveScope live(m_Client, true);
  if (!m_Client.IsEncoding())
  {
    if (m_RealVBO != nullptr)
      m_RealVBO->DrawVBO(channels, firstIndexByte, indexCount, topology, triangleCount, firstVertex, vertexCount,
                         channelMask, drawFlag);
    return;
  }
  GfxCmdDrawVBO c{m_Holder,
                  channels,
                  {{firstIndexByte, indexCount, uint32_t(topology), triangleCount, firstVertex, vertexCount,
                    channelMask, uint32_t(drawFlag)}}};
  WriteGfxCommand(m_Client.GetCommandStream(), kGfxCmd_VBO_Draw, c);
  m_Client.SubmitCommands();
}

void ThreadedVBO::DrawCustomIndexed(const ChannelAssigns& channels, const uint16_t* indices, uint32_t indexCount,
                                    bool strip, uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexEnd,
                                    uint32_t vertexTotal, uint32_t channelMask, int32_t drawFlag)
{
  const GfxDeviceClient::LiveScope live(m_Client, true);
  if (!m_Client.IsEncoding())
  {
    if (m_RealVBO != nullptr)
      m_RealVBO->DrawCustomIndexed(channels, indices, indexCount, strip, triangleCount, firstVertex, vertexEnd,
                                   vertexTotal, channelMask, drawFlag);
    return;
  }
  GfxCmdDrawCustomIndexed c;
  c.draw = GfxCmdDrawVBO{m_Holder,
                         channels,
                         {{indexCount, uint32_t(strip), triangleCount, firstVertex, vertexEnd, vertexTotal,
                           channelMask, uint32_t(drawFlag)}}};
  c.indices = GfxStreamedBlock{indices, nullptr, indices != nullptr ? indexCount * 2 : 0};
  ThreadedStreamBuffer& stream = m_Client.GetCommandStream();
  WriteGfxCommand(stream, kGfxCmd_VBO_DrawCustomIndexed, c);
  GfxCommandWriter writer(stream);
  c.TransferData(writer);
  m_Client.SubmitCommands();
}

void ThreadedVBO::Recreate()
{
  const GfxDeviceClient::LiveScope live(m_Client, false);
  if (!m_Client.IsEncoding())
  {
    if (m_RealVBO != nullptr)
      m_RealVBO->Recreate();
    return;
  }
  WriteGfxCommand(m_Client.GetCommandStream(), kGfxCmd_VBO_Recreate, GfxCmdBlock<ClientDeviceVBO*>{m_Holder});
}

bool ThreadedVBO::MapVertexStream(VertexBufferData& outData, uint32_t stream)
{
  if (!m_Client.IsEncoding())
  {
    m_IsStreamMapped = m_RealVBO != nullptr && m_RealVBO->MapVertexStream(outData, stream);
    return m_IsStreamMapped;
  }
  // The staging copy as one interleaved stream, channels in order; only a
  // skinned-output buffer that has had an upload keeps one.
  outData = VertexBufferData();
  if (!m_IsSkinnedOutput || m_Staging.empty() || m_Stride <= 0)
  {
    m_IsStreamMapped = false;
    return false;
  }
  int32_t offset = 0;
  for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
  {
    outData.channelFormat[channel] = channel == kShaderChannelColor ? kChannelFormatColor : kChannelFormatFloat;
    if (!m_Channels[channel])
      continue;
    outData.channel[channel] = m_Staging.data() + offset;
    offset += GetVertexChannelSize(channel);
  }
  outData.stride = offset;
  outData.vertexCount = offset > 0 ? int32_t(m_Staging.size() / size_t(offset)) : 0;
  m_IsStreamMapped = true;
  return true;
}

void ThreadedVBO::UnmapVertexStream(uint32_t stream)
{
  const GfxDeviceClient::LiveScope live(m_Client, false);
  m_IsStreamMapped = false;
  if (!m_Client.IsEncoding())
  {
    if (m_RealVBO != nullptr)
      m_RealVBO->UnmapVertexStream(stream);
    return;
  }
  GfxCmdUnmapVertexStream c;
  c.holder = m_Holder;
  c.stream = int32_t(stream);
  c.data = GfxStreamedBlock{m_Staging.data(), nullptr, uint32_t(m_Staging.size())};
  ThreadedStreamBuffer& commands = m_Client.GetCommandStream();
  WriteGfxCommand(commands, kGfxCmd_VBO_UnmapVertexStream, c);
  GfxCommandWriter writer(commands);
  c.TransferData(writer);
  m_Client.SubmitCommands();
}

bool ThreadedVBO::IsVertexBufferLost() const
{
  if (!m_Client.IsThreaded() && m_RealVBO != nullptr)
    return m_RealVBO->IsVertexBufferLost();
  return m_Lost;
}

void ThreadedVBO::SetVertexStreamMode(int32_t mode)
{
  const GfxDeviceClient::LiveScope live(m_Client, false);
  m_StreamMode = mode;
  if (!m_Client.IsEncoding())
  {
    if (m_RealVBO != nullptr)
      m_RealVBO->SetVertexStreamMode(mode);
    return;
  }
  WriteGfxCommand(m_Client.GetCommandStream(), kGfxCmd_VBO_SetVertexStreamMode,
                  GfxCmdRecordAnd<ClientDeviceVBO, int32_t>{m_Holder, mode});
}

void ThreadedVBO::MarkAsSkinnedOutput()
{
  const GfxDeviceClient::LiveScope live(m_Client, false);
  m_IsSkinnedOutput = true;
  if (!m_Client.IsEncoding())
  {
    if (m_RealVBO != nullptr)
      m_RealVBO->MarkAsSkinnedOutput();
    return;
  }
  WriteGfxCommand(m_Client.GetCommandStream(), kGfxCmd_VBO_MarkAsSkinnedOutput,
                  GfxCmdBlock<ClientDeviceVBO*>{m_Holder});
}

int32_t ThreadedVBO::GetRuntimeMemorySize() const
{
  if (!m_Client.IsThreaded())
    return m_RealVBO != nullptr ? m_RealVBO->GetRuntimeMemorySize() : 0;
  // The worker fills the holder when it reaches the create command, and
  // stores the size after every command that may change it.
  std::atomic_ref<VBO*> real(m_Holder->internalVBO);
  while (real.load(std::memory_order_acquire) == nullptr && !m_Client.IsWorkerStopped())
    Thread::Sleep(0.001);
  return m_Holder->memorySize.load(std::memory_order_acquire);
}

void ThreadedVBO::ReleaseDynamicBuffers()
{
  if (m_StreamMode == 1)
    m_Lost = true;
}

ThreadedDynamicVBO::~ThreadedDynamicVBO()
{
  m_Vertices.Free();
  m_Indices.Free();
}

bool ThreadedDynamicVBO::Staging::Reserve(uint64_t size)
{
  if (size <= capacity)
    return true;
  Free();
  memory = static_cast<uint8_t*>(BRIMO_MALLOC_NULL(kMemVertexData, size_t(size), 16));
  if (memory == nullptr)
    return false;
  capacity = size;
  return true;
}

void ThreadedDynamicVBO::Staging::Free()
{
  if (memory != nullptr)
    BRIMO_FREE(kMemVertexData, memory);
  memory = nullptr;
  capacity = 0;
}

bool ThreadedDynamicVBO::GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices,
                                  int32_t renderMode, void** outVertices, void** outIndices)
{
  *outVertices = nullptr;
  if (outIndices != nullptr)
    *outIndices = nullptr;
  m_Locked = false;
  m_ChunkValid = false;
  // The worker sends the chunk on to the real device's dynamic buffer: what
  // that one could never take, or memory that cannot be had, is refused here
  // as a direct device would refuse it.
  const uint32_t stride = uint32_t(GetVertexStrideForChannelMask(channelMask));
  const uint64_t vertexBytes = uint64_t(maxVertices) * stride;
  const uint64_t indexBytes = outIndices != nullptr ? uint64_t(maxIndices) * sizeof(uint16_t) : 0;
  // The real device's own limit, read when it was made.
  const uint64_t limit = m_Client.GetMaxDynamicChunkBytes();
  if (vertexBytes > limit || indexBytes > limit || !m_Vertices.Reserve(vertexBytes) ||
      !m_Indices.Reserve(indexBytes))
    return false;
  m_Locked = true;
  m_ChannelMask = channelMask;
  m_MaxVertices = maxVertices;
  m_MaxIndices = outIndices != nullptr ? maxIndices : 0;
  m_RenderMode = renderMode;
  m_WithIndices = outIndices != nullptr;
  m_Stride = stride;
  *outVertices = m_Vertices.memory;
  if (outIndices != nullptr)
    *outIndices = m_Indices.memory;
  return true;
}

void ThreadedDynamicVBO::ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices)
{
  const GfxDeviceClient::LiveScope live(m_Client, false);
  if (!m_Locked)
  {
    m_ChunkValid = false;
    return;
  }
  m_Locked = false;
  // Only an indexed mode taken with indices is empty without them: the sky
  // and strips take their chunk with an index pointer yet draw quads or plain
  // strips. What else the real device cannot draw, it drops itself.
  const bool indexedMode = DynamicVBO::IsIndexedRenderMode(m_RenderMode);
  m_ChunkValid = actualVertices != 0 && !(m_WithIndices && indexedMode && actualIndices == 0);
  if (actualVertices > m_MaxVertices || actualIndices > m_MaxIndices || (!m_WithIndices && actualIndices != 0))
  {
    // More than was handed out: the bytes past the staging are not the caller's.
    ErrorString("Dynamic chunk released with more vertices or indices than it was taken with");
    m_ChunkValid = false;
  }
  if (!m_ChunkValid)
    return;
  GfxCmdReleaseChunk c{m_ChannelMask, m_Stride, actualVertices, actualIndices, m_RenderMode};
  ThreadedStreamBuffer& stream = m_Client.GetCommandStream();
  WriteGfxCommand(stream, kGfxCmd_DynamicVBO_ReleaseChunk, c);
  GfxStreamedBlock vertices{m_Vertices.memory, nullptr, 0};
  GfxStreamedBlock indices{m_Indices.memory, nullptr, 0};
  GfxCommandWriter writer(stream);
  c.TransferData(writer, vertices, indices);
  m_Client.SubmitCommands();
}

void ThreadedDynamicVBO::DrawChunk(const ChannelAssigns& channels, uint32_t triangleCount)
{
  const GfxDeviceClient::LiveScope live(m_Client, true);
  if (!m_ChunkValid)
    return;
  WriteGfxCommand(m_Client.GetCommandStream(), kGfxCmd_DynamicVBO_DrawChunk, GfxCmdDrawChunk{channels, triangleCount});
  m_Client.SubmitCommands();
}
