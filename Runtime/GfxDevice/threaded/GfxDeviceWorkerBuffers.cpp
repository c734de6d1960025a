// The worker's side of skinning, batching and the vertex-buffer commands.
#include <atomic>
#include "Runtime/GfxDevice/threaded/GfxCommands.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Folds two cases into one null: a command that names no holder, and a holder whose CreateVBO
// command produced no real buffer. Callers then need a single test to skip the device work.
VBO* RealVBO(const ClientDeviceVBO* holder)
{
  return holder != nullptr ? holder->internalVBO : nullptr;
}

// After each command that may resize the real buffer: the main thread reads
// this copy, never the buffer the worker is changing.
void StoreSize(ClientDeviceVBO* holder)
{
  // Without a real buffer the holder keeps the size last stored.
  if (VBO* vbo = RealVBO(holder))
    holder->memorySize.store(vbo->GetRuntimeMemorySize(), std::memory_order_release);
}

// The start of a mapped stream's bytes: its lowest channel.
uint8_t* MappedStart(const VertexBufferData& data)
{
  // Channels may come in any order, so the lowest address is searched for: channels at base+12,
  // base+0 and base+24 give base. Unused channels are null and skipped, and a stream with no
  // channels gives null.
  uint8_t* start = nullptr;
  for (void* channel : data.channel)
    if (channel != nullptr && (start == nullptr || static_cast<uint8_t*>(channel) < start))
      start = static_cast<uint8_t*>(channel);
  return start;
}
}

// Execute tries this handler last. Each case must read all the data its command carries, even when
// there is no buffer to apply it to, because the next command id is read from wherever the stream
// then stands.
bool GfxDeviceWorker::ExecuteBuffers(uint32_t id, ThreadedStreamBuffer& stream)
{
  GfxDevice& device = *m_Device;
  // Wraps the same stream, so TransferData picks up where ReadGfxPayload stopped. The payload
  // therefore has to be read first.
  GfxCommandReader reader(stream);
  switch (id)
  {
    case kGfxCmd_BeginSkinning:
      device.BeginSkinning(ReadGfxPayload<GfxCmdBlock<int32_t>>(stream).value);
      return true;
    case kGfxCmd_SkinMesh:
    {
      const auto c = ReadGfxPayload<GfxCmdSkinMesh>(stream);
      // c is a local copy, so its ring space can go back to the writer before the skinning runs
      // instead of after it.
      stream.ReadReleaseData();
      VBO* vbo = RealVBO(c.holder);
      if (vbo != nullptr)
        device.SkinMesh(c.skin, vbo);
      else
      {
        // No buffer to skin into: the pose is still the worker's to free.
        SkinMeshInfo skin = c.skin;
        skin.Release();
      }
      return true;
    }
    case kGfxCmd_EndSkinning:
      device.EndSkinning();
      return true;
    case kGfxCmd_BeginStaticBatching:
    {
      const auto c = ReadGfxPayload<GfxCmdBeginStaticBatching>(stream);
      // Only the low byte of strip counts: 0x101 gives true, 0x100 gives false.
      device.BeginStaticBatching(c.channels, (c.strip & 0xFF) != 0);
      return true;
    }
    case kGfxCmd_StaticBatchMesh:
    {
      const auto c = ReadGfxPayload<GfxCmdStaticBatchMesh>(stream);
      device.StaticBatchMesh(c.firstVertex, c.vertexCount, c.indices.indices, c.firstIndexByte, c.indexCount);
      return true;
    }
    case kGfxCmd_EndStaticBatching:
    {
      const auto c = ReadGfxPayload<GfxCmdEndStaticBatching>(stream);
      if (VBO* vbo = RealVBO(c.holder))
        device.EndStaticBatching(*vbo, c.matrix, c.transformType, c.triangleCount, c.channelMask, c.drawFlag);
      return true;
    }
    case kGfxCmd_BeginDynamicBatching:
    {
      const auto c = ReadGfxPayload<GfxCmdBeginDynamicBatching>(stream);
      device.BeginDynamicBatching(c.channels, c.channelMask, c.maxVertices, c.maxIndices, c.strip != 0);
      return true;
    }
    case kGfxCmd_DynamicBatchMesh:
    {
      const auto c = ReadGfxPayload<GfxCmdDynamicBatchMesh>(stream);
      device.DynamicBatchMesh(c.matrix, c.vertices, c.firstVertex, c.vertexCount, c.indices.indices,
                              c.firstIndexByte, c.indexCount);
      return true;
    }
    case kGfxCmd_EndDynamicBatching:
    {
      const auto c = ReadGfxPayload<GfxCmdEndDynamicBatching>(stream);
      device.EndDynamicBatching(c.transformType, c.triangleCount);
      return true;
    }
    case kGfxCmd_VBO_UpdateVertexData:
    {
      GfxCmdUpdateVertexData c = ReadGfxPayload<GfxCmdUpdateVertexData>(stream);
      VertexBufferData data;
      const bool usable = c.PrepareReceive(m_UploadBuffer, data);
      // A layout that was turned down leaves no destination for the bytes, so the blocks are
      // emptied before the transfer. The transfer itself still runs to bring the stream to the
      // next command.
      if (!usable)
        for (GfxStreamedBlock& block : c.blocks)
          block = GfxStreamedBlock{};
      c.TransferData(reader);
      VBO* vbo = RealVBO(c.holder);
      // A bad layout costs only this upload: it is logged and the stream goes on, unlike an
      // unknown id, which stops the worker.
      if (!usable)
        ErrorString("Vertex data layout does not fit its stride; upload dropped");
      else if (vbo != nullptr)
        vbo->UpdateVertexData(data);
      StoreSize(c.holder);
      return true;
    }
    case kGfxCmd_VBO_UpdateIndexData:
    {
      GfxCmdUpdateIndexData c = ReadGfxPayload<GfxCmdUpdateIndexData>(stream);
      // The upload buffer is one scratch area shared by these commands, and growing it can move
      // it. The pointer is good only until the next upload, so it is fetched here and used up
      // within this case.
      c.data.destination = UploadBuffer(c.data.size);
      c.TransferData(reader);
      if (VBO* vbo = RealVBO(c.holder))
        vbo->UpdateIndexData(IndexBufferData{m_UploadBuffer.data(), c.count, c.elementSize});
      StoreSize(c.holder);
      return true;
    }
    case kGfxCmd_VBO_Draw:
    {
      const auto c = ReadGfxPayload<GfxCmdDrawVBO>(stream);
      const uint32_t* a = c.args.a;
      // The arguments travel as unsigned words, and the casts bring back the signed ones:
      // 0xFFFFFFFF in a[2] or a[7] arrives as -1.
      if (VBO* vbo = RealVBO(c.holder))
        vbo->DrawVBO(c.channels, a[0], a[1], int32_t(a[2]), a[3], a[4], a[5], a[6], int32_t(a[7]));
      return true;
    }
    case kGfxCmd_VBO_DrawCustomIndexed:
    {
      GfxCmdDrawCustomIndexed c = ReadGfxPayload<GfxCmdDrawCustomIndexed>(stream);
      c.indices.destination = UploadBuffer(c.indices.size);
      c.TransferData(reader);
      const uint32_t* a = c.draw.args.a;
      if (VBO* vbo = RealVBO(c.draw.holder))
        vbo->DrawCustomIndexed(c.draw.channels, reinterpret_cast<const uint16_t*>(m_UploadBuffer.data()), a[0],
                               a[1] != 0, a[2], a[3], a[4], a[5], a[6], int32_t(a[7]));
      return true;
    }
    case kGfxCmd_VBO_Recreate:
    {
      ClientDeviceVBO* holder = ReadGfxPayload<GfxCmdBlock<ClientDeviceVBO*>>(stream).value;
      if (VBO* vbo = RealVBO(holder))
        vbo->Recreate();
      StoreSize(holder);
      return true;
    }
    case kGfxCmd_VBO_UnmapVertexStream:
    {
      stream.ReadReleaseData();
      GfxCmdUnmapVertexStream c = ReadGfxPayload<GfxCmdUnmapVertexStream>(stream);
      VBO* vbo = RealVBO(c.holder);
      VertexBufferData mapped;
      bool isMapped = false;
      // When there is no buffer or the device state is not valid, mapping is not attempted and
      // nothing is logged. The error is only for an attempt that failed.
      if (vbo != nullptr && device.IsValidState())
      {
        isMapped = vbo->MapVertexStream(mapped, uint32_t(c.stream));
        if (!isMapped)
          ErrorString("Failed to map vertex buffer!");
      }
      if (isMapped)
      {
        c.data.destination = MappedStart(mapped);
        // Widening before the multiplication keeps the product from wrapping at 32 bits. A stride
        // of 32 with 100 vertices gives 3200, while 65536 by 65536 gives 4294967296, one more than
        // UINT32_MAX, and so a size of 0.
        const int64_t capacity = int64_t(mapped.stride) * mapped.vertexCount;
        c.data.size = capacity > 0 && capacity <= int64_t(UINT32_MAX) ? uint32_t(capacity) : 0;
      }
      c.TransferData(reader);
      // Unmapping has to follow the transfer, which writes into the mapped memory, and it pairs
      // only with a map that succeeded.
      if (isMapped)
        vbo->UnmapVertexStream(uint32_t(c.stream));
      StoreSize(c.holder);
      return true;
    }
    case kGfxCmd_VBO_SetVertexStreamMode:
    {
      const auto c = ReadGfxPayload<GfxCmdRecordAnd<ClientDeviceVBO, int32_t>>(stream);
      if (VBO* vbo = RealVBO(c.record))
        vbo->SetVertexStreamMode(c.value);
      StoreSize(c.record);
      return true;
    }
    case kGfxCmd_VBO_MarkAsSkinnedOutput:
      if (VBO* vbo = RealVBO(ReadGfxPayload<GfxCmdBlock<ClientDeviceVBO*>>(stream).value))
        vbo->MarkAsSkinnedOutput();
      return true;
    case kGfxCmd_CreateVBO:
    {
      ClientDeviceVBO* holder = ReadGfxPayload<GfxCmdBlock<ClientDeviceVBO*>>(stream).value;
      // The client may poll the holder for the buffer's size.
      VBO* vbo = device.CreateVBO();
      // The size goes in before the pointer. The release store below publishes both, so a thread
      // that loads the pointer with acquire also sees this size. A failed creation stores 0 and a
      // null pointer.
      holder->memorySize.store(vbo != nullptr ? vbo->GetRuntimeMemorySize() : 0, std::memory_order_relaxed);
      std::atomic_ref<VBO*>(holder->internalVBO).store(vbo, std::memory_order_release);
      return true;
    }
    case kGfxCmd_DeleteVBO:
    {
      ClientDeviceVBO* holder = ReadGfxPayload<GfxCmdBlock<ClientDeviceVBO*>>(stream).value;
      if (holder->internalVBO != nullptr)
        device.DeleteVBO(holder->internalVBO);
      // The holder ends here too, even if it never had a real buffer. No later command may name
      // it, since RealVBO would read freed memory.
      delete holder;
      return true;
    }
    case kGfxCmd_DynamicVBO_ReleaseChunk:
    {
      GfxCmdReleaseChunk c = ReadGfxPayload<GfxCmdReleaseChunk>(stream);
      DynamicVBO& dynamic = device.GetDynamicVBO();
      void* vertices = nullptr;
      void* indices = nullptr;
      // With an index count of 0 no index pointer is requested, and indices stays null.
      const bool granted = dynamic.GetChunk(c.channelMask, c.vertexCount, c.indexCount, c.primitive, &vertices,
                                            c.indexCount != 0 ? &indices : nullptr);
      // A refused chunk leaves both destinations null, yet the transfer below still runs so that
      // the stream moves past the data.
      GfxStreamedBlock vertexBlock{nullptr, granted ? vertices : nullptr, 0};
      GfxStreamedBlock indexBlock{nullptr, granted ? indices : nullptr, 0};
      c.TransferData(reader, vertexBlock, indexBlock);
      if (granted)
        dynamic.ReleaseChunk(c.vertexCount, c.indexCount);
      stream.ReadReleaseData();
      return true;
    }
    case kGfxCmd_DynamicVBO_DrawChunk:
    {
      const auto c = ReadGfxPayload<GfxCmdDrawChunk>(stream);
      // The command carries no vertices of its own. It draws from the same dynamic buffer that
      // ReleaseChunk fills, so it has to come after that command.
      device.GetDynamicVBO().DrawChunk(c.channels, c.triangleCount);
      stream.ReadReleaseData();
      return true;
    }
    default:
      // No handler is left after this one, so RunCommand treats the stream as corrupt.
      return false;
  }
}
