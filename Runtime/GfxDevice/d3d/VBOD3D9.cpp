/*
 * Keeps mesh geometry in Direct3D 9 buffers and draws it, along two paths. Lasting meshes are
 * uploaded by size into their own vertex and index buffers and drawn with those indices, or with
 * caller indices appended to one index buffer that all such meshes share. Transient geometry goes
 * through a strict cycle: a chunk is reserved and locked, the caller fills it, the release unlocks
 * it and records what was used, and the draw then reads that record. The appending buffers carry a
 * byte offset that moves on after use and goes back to 0 with a discard when the next piece does
 * not fit.
 */
#include "Runtime/GfxDevice/d3d/VBOD3D9.h"
#include <algorithm>
#include <cstring>
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9Internal.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// In bytes, so the shared buffer is never asked to hold more than 64000 16-bit indices.
constexpr uint32_t kMaxSharedIndexBytes = 128000;
// Six 16-bit indices for each quad: 16380 quads take 196560 bytes.
constexpr uint32_t kQuadsIndexBytes = kD3D9MaxQuadsPerDraw * 6 * sizeof(uint16_t);
// Discard and no-overwrite locks are valid only on buffers made with the dynamic usage, and
// Direct3D does not allow that usage in the managed pool, so buffers with these flags go to the
// default pool.
constexpr DWORD kDynamicUsage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;

// The shared index buffer of caller-supplied index draws.
struct SharedIndexBuffer
{
  // In the default pool, so it must be released before a device reset; a null pointer makes the
  // next custom indexed draw create it again.
  IDirect3DIndexBuffer9* buffer;
  uint32_t size;
  // The first free byte, not an index number; draws halve it to get their start index.
  uint32_t offset;
};
SharedIndexBuffer gSharedIndexBuffer = {nullptr, 0, 0};

template<class Buffer>
void ReleaseBuffer(Buffer*& buffer)
{
  if (buffer != nullptr)
    buffer->Release();
  buffer = nullptr;
}

// Makes buffer hold size bytes: one of that size is kept, another is
// released (its address goes to resized, for the log) and made again with
// create. D3D_OK when a buffer is there.
template<class Buffer, class Create>
HRESULT PrepareBuffer(Buffer*& buffer, uint32_t& storedSize, size_t size, void*& resized, Create create)
{
  // Stays null unless an old buffer is dropped, which is how callers tell a failed resize from a
  // failed first creation.
  resized = nullptr;
  if (buffer != nullptr && storedSize != size)
  {
    resized = buffer;
    ReleaseBuffer(buffer);
    // Cleared together with the buffer, so a failed create does not leave the old size on record.
    // On success the new size is not stored here: the caller must record it.
    storedSize = 0;
  }
  if (buffer != nullptr)
    return D3D_OK;
  const HRESULT hr = create(buffer);
  if (hr != D3D_OK)
    buffer = nullptr;
  return hr;
}

// Primitives that indexCount indices make: a strip's count follows from
// them, a list's is the caller's count cut to what the indices hold.
uint32_t IndexedPrimitiveCount(bool strip, uint32_t indexCount, uint32_t triangleCount)
{
  // Each strip index after the second adds a triangle, so 5 indices make 3; the test keeps 0 or 1
  // from wrapping below zero. For a list, 12 indices with a triangleCount of 10 give 4.
  if (strip)
    return indexCount > 2 ? indexCount - 2 : 0;
  return std::min(triangleCount, indexCount / 3);
}

// Locks the next bytes of a buffer that chunks append to: behind offset with
// no-overwrite when they fit, else the whole buffer with discard and offset
// back to 0. The caller logs a failure with the returned result.
template<class Buffer>
HRESULT LockAppending(Buffer* buffer, uint32_t capacity, uint32_t& offset, uint32_t bytes, void** out, bool& discarded)
{
  // Summed in 64 bits so the test cannot wrap. With a capacity of 1000 and an offset of 900, a
  // request for 200 bytes reaches 1100 and discards.
  discarded = uint64_t(offset) + bytes > capacity;
  if (discarded)
  {
    // The discard hands back fresh memory while the GPU may still read the old contents, so
    // writing can start again at byte 0.
    offset = 0;
    return buffer->Lock(0, 0, out, D3DLOCK_DISCARD);
  }
  // No-overwrite promises Direct3D that bytes used by earlier draws stay untouched, which holds
  // because offset lies behind them. The offset is not advanced here: callers first derive their
  // start position from it and move it on afterwards.
  return buffer->Lock(offset, bytes, out, D3DLOCK_NOOVERWRITE);
}
}

// Size and offset are reset with the buffer, so a new one is filled from its first byte.
void ReleaseSharedIndexBuffer()
{
  ReleaseBuffer(gSharedIndexBuffer.buffer);
  gSharedIndexBuffer.size = 0;
  gSharedIndexBuffer.offset = 0;
}

// --- VBOD3D9 ---------------------------------------------------------------------

VBOD3D9::~VBOD3D9()
{
  ReleaseBuffer(m_VertexBuffer);
  ReleaseBuffer(m_IndexBuffer);
}

void VBOD3D9::UpdateVertexData(const VertexBufferData& data)
{
  IDirect3DDevice9* device = GetD3DDevice();
  const size_t size = GetInterleavedVertexDataSize(data);
  // These early returns leave the existing buffer, stride and channel mask as they were, so the
  // previous contents can still be drawn. Only an oversized request is logged.
  if (device == nullptr || size == 0 || size > kD3D9MaxBufferBytes)
  {
    if (size > kD3D9MaxBufferBytes)
      LogPrintf("d3d: failed to create vertex buffer of size %d [%s]\n", int32_t(size), "too large");
    return;
  }
  // Stream mode 1 marks vertices that are rewritten often. This choice decides the usage, the pool
  // and the lock flag together, and they have to agree.
  const bool dynamic = m_StreamMode == 1;
  void* resized = nullptr;
  const HRESULT made = PrepareBuffer(m_VertexBuffer, m_VertexBufferSize, size, resized, [&](IDirect3DVertexBuffer9*& vb) {
    return device->CreateVertexBuffer(UINT(size), dynamic ? kDynamicUsage : D3DUSAGE_WRITEONLY, 0,
                                      dynamic ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, &vb, nullptr);
  });
  if (made != D3D_OK)
  {
    if (resized != nullptr)
      LogPrintf("d3d: failed to resize vertex buffer %p to size %d [%s]\n", resized, int32_t(size), GetD3D9Error(made));
    else
      LogPrintf("d3d: failed to create vertex buffer of size %d [%s]\n", int32_t(size), GetD3D9Error(made));
    return;
  }
  // PrepareBuffer leaves the size to its caller; without this line the next upload of equal size
  // would see a mismatch and make the buffer again.
  m_VertexBufferSize = uint32_t(size);
  m_VertexCount = data.vertexCount;
  void* locked = nullptr;
  // Locking with 0, 0 covers the whole buffer. Discard avoids waiting for the GPU, at no loss here
  // because every upload rewrites all the data.
  const HRESULT hr = m_VertexBuffer->Lock(0, 0, &locked, dynamic ? D3DLOCK_DISCARD : 0);
  if (hr != D3D_OK)
  {
    LogPrintf("d3d: failed to lock vertex buffer %p [%s]\n", static_cast<void*>(m_VertexBuffer), GetD3D9Error(hr));
    return;
  }
  m_Stride = CopyVertexDataInterleaved(data, locked);
  m_VertexBuffer->Unlock();
  // Mask, stride and declaration must describe the same layout as the bytes just copied: draws
  // bind the declaration and stride, and MapVertexStream rebuilds the channel pointers from mask
  // and stride.
  m_ChannelMask = GetPresentChannelMask(data);
  m_VertexDecl = m_Device.GetVertexDeclarations().GetVertexDecl(device, m_ChannelMask);
}

void VBOD3D9::UpdateIndexData(const IndexBufferData& data)
{
  IDirect3DDevice9* device = GetD3DDevice();
  const size_t size = GetIndexBufferDataSize(data);
  // Direct3D makes no empty buffer: without indices nothing is drawn.
  if (device == nullptr || size == 0 || size > kD3D9MaxBufferBytes || data.elementSize != sizeof(uint16_t))
  {
    // Size 0 makes DrawVBO return at once, though an older buffer object may remain. The next
    // valid upload then finds a size mismatch and replaces that object. Element sizes other than
    // two bytes end up here as well, since the buffer is created as INDEX16.
    m_IndexBufferSize = 0;
    return;
  }
  void* resized = nullptr;
  const HRESULT made = PrepareBuffer(m_IndexBuffer, m_IndexBufferSize, size, resized, [&](IDirect3DIndexBuffer9*& ib) {
    return device->CreateIndexBuffer(UINT(size), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
  });
  if (made != D3D_OK)
  {
    if (resized != nullptr)
      LogPrintf("d3d: failed to resize index buffer %p to size %d [%s]\n", resized, int32_t(size), GetD3D9Error(made));
    else
      LogPrintf("d3d: failed to create index buffer of size %d [%s]\n", int32_t(size), GetD3D9Error(made));
    return;
  }
  // Recorded in bytes; DrawVBO checks its index range against it.
  m_IndexBufferSize = uint32_t(size);
  void* locked = nullptr;
  const HRESULT hr = m_IndexBuffer->Lock(0, 0, &locked, 0);
  if (hr != D3D_OK)
  {
    LogPrintf("d3d: failed to lock index buffer %p [%s]\n", static_cast<void*>(m_IndexBuffer), GetD3D9Error(hr));
    return;
  }
  std::memcpy(locked, data.indices, size);
  m_IndexBuffer->Unlock();
}

// Binds the vertex state that both draw methods share. It tests neither the device nor the vertex
// buffer, so callers must have done so before.
void VBOD3D9::SetUpDraw(const ChannelAssigns& channels)
{
  IDirect3DDevice9* device = GetD3DDevice();
  device->SetStreamSource(0, m_VertexBuffer, 0, UINT(m_Stride));
  device->SetVertexDeclaration(m_VertexDecl);
  m_Device.UpdateFixedFunctionKeyFromVertexChannels(channels, m_ChannelMask);
  m_Device.BeforeDrawCall(false);
}

void VBOD3D9::DrawVBO(const ChannelAssigns& channels, uint32_t firstIndexByte, uint32_t indexCount, int32_t topology,
                      uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount, uint32_t, int32_t)
{
  // Tested ahead of the null check so that a mesh without indices is skipped silently instead of
  // logging an error on each draw.
  if (m_IndexBufferSize == 0)
    return;
  if (m_VertexBuffer == nullptr || m_IndexBuffer == nullptr || GetD3DDevice() == nullptr)
  {
    LogPrintf("d3d: VB or IB is null\n");
    return;
  }
  // Any topology other than 0 is drawn as a strip.
  const bool strip = topology != 0;
  const uint32_t primitives = IndexedPrimitiveCount(strip, indexCount, triangleCount);
  // The whole index range must lie in the buffer: starting at byte 600, 300 indices need 1200
  // bytes. The sum is taken in 64 bits so that large arguments cannot wrap past the test, and it
  // runs before any device state changes.
  if (primitives == 0 || vertexCount == 0 || uint64_t(firstIndexByte) + 2 * uint64_t(indexCount) > m_IndexBufferSize)
    return;
  SetUpDraw(channels);
  IDirect3DDevice9* device = GetD3DDevice();
  device->SetIndices(m_IndexBuffer);
  // The base vertex is 0, so the stored indices count from the start of the vertex buffer, while
  // firstVertex and vertexCount tell Direct3D which vertices they touch. The start is given in
  // indices: byte 600 is index 300.
  device->DrawIndexedPrimitive(strip ? D3DPT_TRIANGLESTRIP : D3DPT_TRIANGLELIST, 0, firstVertex, vertexCount,
                               firstIndexByte / 2, primitives);
  m_Device.GetFrameStats().AddDrawCall(int32_t(triangleCount), int32_t(vertexCount));
}

// Draws this mesh's vertices with the caller's indices, copied into the shared buffer behind those
// of earlier draws. The mesh's own index buffer is not bound; its size merely helps to choose how
// large the shared one is made.
void VBOD3D9::DrawCustomIndexed(const ChannelAssigns& channels, const uint16_t* indices, uint32_t indexCount,
                                bool strip, uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexEnd,
                                uint32_t vertexTotal, uint32_t, int32_t)
{
  IDirect3DDevice9* device = GetD3DDevice();
  if (m_VertexBuffer == nullptr || device == nullptr)
  {
    LogPrintf("d3d: VB is null\n");
    return;
  }
  // Cut before the primitive count is worked out, so the draw never refers to indices that were
  // not copied.
  indexCount = std::min(indexCount, kD3D9MaxCustomIndices);
  const uint32_t primitives = IndexedPrimitiveCount(strip, indexCount, triangleCount);
  // vertexEnd is one past the last vertex; an empty or reversed range would make the unsigned
  // vertex count below zero or wrapped.
  if (indices == nullptr || primitives == 0 || vertexEnd <= firstVertex)
    return;
  const uint32_t indexBytes = indexCount * sizeof(uint16_t);
  // Four bytes per index is room for two draws of this length, so not every draw has to discard.
  // For 300 indices and a mesh index buffer of 6000 bytes the result is 6000; with a mesh buffer
  // of 800 bytes it is 1200.
  const uint32_t needed = std::min(std::max(indexCount * 4, m_IndexBufferSize), kMaxSharedIndexBytes);
  SharedIndexBuffer& shared = gSharedIndexBuffer;
  // The buffer is replaced only when too small, so it grows to the largest need seen and is then
  // reused.
  if (shared.buffer == nullptr || shared.size < needed)
  {
    ReleaseSharedIndexBuffer();
    const HRESULT hr =
      device->CreateIndexBuffer(needed, kDynamicUsage, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &shared.buffer, nullptr);
    if (hr != D3D_OK)
    {
      LogPrintf("d3d: failed to create custom index buffer of size %d [%s]\n", int32_t(needed), GetD3D9Error(hr));
      shared.buffer = nullptr;
      return;
    }
    shared.size = needed;
  }
  void* locked = nullptr;
  bool discarded = false;
  const uint32_t requestedOffset = shared.offset;
  const HRESULT hr = LockAppending(shared.buffer, shared.size, shared.offset, indexBytes, &locked, discarded);
  if (hr != D3D_OK)
  {
    if (discarded)
      LogPrintf("d3d: failed to lock shared index buffer with discard [%s]\n", GetD3D9Error(hr));
    else
      LogPrintf("d3d: failed to lock shared index buffer, offset %i size %i [%s]\n", int32_t(requestedOffset),
                int32_t(indexBytes), GetD3D9Error(hr));
    return;
  }
  std::memcpy(locked, indices, indexBytes);
  shared.buffer->Unlock();
  SetUpDraw(channels);
  device->SetIndices(shared.buffer);
  device->DrawIndexedPrimitive(strip ? D3DPT_TRIANGLESTRIP : D3DPT_TRIANGLELIST, 0, firstVertex,
                               vertexEnd - firstVertex, shared.offset / 2, primitives);
  // Moved on after the draw because the start index above is taken from the offset of this copy.
  // The next draw appends behind it.
  shared.offset += indexBytes;
  m_Device.GetFrameStats().AddDrawCall(int32_t(triangleCount), int32_t(vertexTotal));
}

bool VBOD3D9::MapVertexStream(VertexBufferData& outData, uint32_t)
{
  if (m_VertexBuffer == nullptr)
  {
    LogPrintf("d3d: attempt to map null vertex buffer\n");
    return false;
  }
  // Set while the lock is held and taken back when locking fails, so UnmapVertexStream unlocks
  // only what was really locked.
  m_IsStreamMapped = true;
  void* locked = nullptr;
  // In stream mode 1 the discard drops the old contents, so the caller must write every vertex it
  // means to draw. Otherwise the existing vertices stay readable through the mapping's layout.
  const HRESULT hr = m_VertexBuffer->Lock(0, 0, &locked, m_StreamMode == 1 ? D3DLOCK_DISCARD : 0);
  if (hr != D3D_OK)
  {
    LogPrintf("d3d: failed to map vertex buffer %p of size %i [%s]\n", static_cast<void*>(m_VertexBuffer),
              int32_t(m_VertexBufferSize), GetD3D9Error(hr));
    m_IsStreamMapped = false;
    return false;
  }
  // The channels lie interleaved as the upload wrote them, every one
  // stepping by the stored stride.
  uint32_t offsets[kShaderChannelCount];
  GetInterleavedChannelOffsets(m_ChannelMask, 0, offsets);
  uint8_t* base = static_cast<uint8_t*>(locked);
  for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
  {
    // Channels the last upload did not contain get a null pointer, because the buffer has no room
    // for them between the others.
    const bool present = (m_ChannelMask & (1u << channel)) != 0;
    outData.channel[channel] = present ? base + offsets[channel] : nullptr;
    outData.channelStride[channel] = 0;
  }
  outData.stride = m_Stride;
  outData.vertexCount = m_VertexCount;
  // Counts the full buffer size, however much of it the caller goes on to write.
  m_Device.GetFrameStats().AddUploadVBO(int32_t(m_VertexBufferSize));
  return true;
}

void VBOD3D9::UnmapVertexStream(uint32_t)
{
  if (!m_IsStreamMapped)
    return;
  m_IsStreamMapped = false;
  m_VertexBuffer->Unlock();
}

// Default pool buffers must be gone before a device reset, while managed ones are restored by
// Direct3D, so other stream modes keep theirs. Afterwards the mesh has no vertex buffer and cannot
// be drawn or mapped until UpdateVertexData runs again.
void VBOD3D9::ReleaseDynamicBuffers()
{
  if (m_StreamMode != 1)
    return;
  ReleaseBuffer(m_VertexBuffer);
  m_VertexBufferSize = 0;
}

// --- DynamicVBOD3D9 --------------------------------------------------------------

DynamicVBOD3D9::~DynamicVBOD3D9()
{
  ReleaseBuffer(m_VertexBuffer);
  ReleaseBuffer(m_IndexBuffer);
  ReleaseBuffer(m_QuadsIndexBuffer);
}

// Reserves room for one chunk and returns pointers into the locked buffers. After a true result
// the locks stay held until ReleaseChunk, which must come before DrawChunk. The mask, mode, stride
// and reserved counts are stored for those two calls.
bool DynamicVBOD3D9::GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, int32_t renderMode,
                              void** outVertices, void** outIndices)
{
  m_LendedChunk = true;
  m_LastChunkShaderChannelMask = channelMask;
  m_LastRenderMode = renderMode;
  m_LastChunkStride = uint32_t(GetVertexStrideForChannelMask(channelMask));
  IDirect3DDevice9* device = GetD3DDevice();
  m_VertexDecl = m_Device.GetVertexDeclarations().GetVertexDecl(device, channelMask);
  *outVertices = nullptr;
  if (outIndices != nullptr)
    *outIndices = nullptr;
  // A request for 0 vertices still reserves 8, so the lock is never empty.
  const uint64_t vertices = maxVertices != 0 ? maxVertices : 8;
  const uint64_t bytes = vertices * m_LastChunkStride;
  const uint64_t indexBytes = uint64_t(maxIndices) * sizeof(uint16_t);
  m_ReservedVertices = uint32_t(vertices);
  m_ReservedIndices = maxIndices;
  // A request Direct3D could never hold, or one that names no channel,
  // gets no chunk.
  bool ok = device != nullptr && m_LastChunkStride != 0 && 2 * bytes <= kD3D9MaxBufferBytes &&
            2 * indexBytes <= kD3D9MaxBufferBytes && LockVertices(uint32_t(bytes), outVertices);
  // Indices are locked second and only for indexed modes that ask for some; otherwise the index
  // pointer stays null. If this step fails, LockIndices has already undone the vertex lock.
  if (ok && IsIndexedRenderMode(m_LastRenderMode) && maxIndices > 0)
    ok = LockIndices(maxIndices, outIndices);
  // No pointer into a buffer that is not locked is handed out.
  if (!ok)
  {
    // With the flag cleared, a ReleaseChunk after a failed request does nothing instead of
    // unlocking a buffer that is not locked.
    m_LendedChunk = false;
    *outVertices = nullptr;
  }
  return ok;
}

bool DynamicVBOD3D9::LockVertices(uint32_t bytes, void** outVertices)
{
  if (m_VertexCapacity < bytes)
  {
    // Twice the request, so a second chunk of the same size can be appended before a discard: 100
    // vertices of 32 bytes need 3200 bytes and get 6400. GetChunk has already checked that the
    // doubled size is within the limit.
    m_VertexCapacity = bytes * 2;
    ReleaseBuffer(m_VertexBuffer);
  }
  if (m_VertexBuffer == nullptr)
  {
    const HRESULT hr = GetD3DDevice()->CreateVertexBuffer(m_VertexCapacity, kDynamicUsage, 0, D3DPOOL_DEFAULT,
                                                          &m_VertexBuffer, nullptr);
    if (hr != D3D_OK)
    {
      LogPrintf("d3d: failed to create dynamic vertex buffer of size %d [%s]\n", int32_t(m_VertexCapacity),
                GetD3D9Error(hr));
      m_VertexBuffer = nullptr;
      return false;
    }
    m_VertexOffset = 0;
  }
  const uint32_t stride = m_LastChunkStride;
  // Rounds up to a multiple of this chunk's stride, since the draw addresses the chunk by vertex
  // number and earlier chunks may have used another stride. Offset 100 with stride 32 becomes 128,
  // which is vertex 4. If rounding passes the capacity, LockAppending discards.
  m_VertexOffset = uint32_t((uint64_t(m_VertexOffset) + stride - 1) / stride * stride);
  const uint32_t requestedOffset = m_VertexOffset;
  bool discarded = false;
  const HRESULT hr = LockAppending(m_VertexBuffer, m_VertexCapacity, m_VertexOffset, bytes, outVertices, discarded);
  if (hr != D3D_OK)
  {
    if (discarded)
      LogPrintf("d3d: failed to lock dynamic vertex buffer with discard [%s]\n", GetD3D9Error(hr));
    else
      LogPrintf("d3d: failed to lock vertex index buffer, offset %i size %i [%s]\n", int32_t(requestedOffset),
                int32_t(bytes), GetD3D9Error(hr));
    *outVertices = nullptr;
    return false;
  }
  // Read after the lock because a discard has put the offset back to 0.
  m_FirstVertex = m_VertexOffset / stride;
  return true;
}

// Runs with the vertex buffer already locked, so each failure path here unlocks it before
// returning false.
bool DynamicVBOD3D9::LockIndices(uint32_t maxIndices, void** outIndices)
{
  const uint32_t bytes = maxIndices * sizeof(uint16_t);
  if (m_IndexCapacity < bytes)
  {
    // In bytes, four per index is twice the request: 300 indices need 600 bytes and get 1200.
    m_IndexCapacity = maxIndices * 4;
    ReleaseBuffer(m_IndexBuffer);
  }
  if (m_IndexBuffer == nullptr)
  {
    const HRESULT hr = GetD3DDevice()->CreateIndexBuffer(m_IndexCapacity, kDynamicUsage, D3DFMT_INDEX16,
                                                         D3DPOOL_DEFAULT, &m_IndexBuffer, nullptr);
    if (hr != D3D_OK)
    {
      LogPrintf("d3d: failed to create dynamic index buffer of size %d [%s]\n", int32_t(m_IndexCapacity),
                GetD3D9Error(hr));
      m_IndexBuffer = nullptr;
      m_VertexBuffer->Unlock();
      return false;
    }
    m_IndexOffset = 0;
  }
  const uint32_t requestedOffset = m_IndexOffset;
  bool discarded = false;
  const HRESULT hr = LockAppending(m_IndexBuffer, m_IndexCapacity, m_IndexOffset, bytes, outIndices, discarded);
  if (hr != D3D_OK)
  {
    if (discarded)
      LogPrintf("d3d: failed to lock dynamic index buffer with discard [%s]\n", GetD3D9Error(hr));
    else
      LogPrintf("d3d: failed to lock dynamic index buffer, offset %i size %i [%s]\n", int32_t(requestedOffset),
                int32_t(bytes), GetD3D9Error(hr));
    *outIndices = nullptr;
    m_VertexBuffer->Unlock();
    return false;
  }
  m_FirstIndex = m_IndexOffset / 2;
  return true;
}

void DynamicVBOD3D9::ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices)
{
  // Covers a repeated release and a release after a failed GetChunk.
  if (!m_LendedChunk)
    return;
  m_LendedChunk = false;
  m_LastChunkVertices = actualVertices;
  m_LastChunkIndices = actualIndices;
  m_VertexBuffer->Unlock();
  // Must match the condition under which GetChunk locked the index buffer, so that lock and unlock
  // stay paired.
  const bool indexed = IsIndexedRenderMode(m_LastRenderMode) && m_ReservedIndices > 0;
  if (indexed)
    m_IndexBuffer->Unlock();
  // More than was reserved was written past the lock: none of it is drawn.
  if (actualVertices > m_ReservedVertices || actualIndices > m_ReservedIndices)
  {
    ErrorString("d3d: dynamic chunk reports more vertices or indices than it reserved");
    // A mask of 0 marks the chunk as having nothing to draw, and DrawChunk returns on it. The
    // offsets stay put, so the next chunk reuses the space.
    m_LastChunkShaderChannelMask = 0;
    return;
  }
  if (actualVertices == 0 || (IsIndexedRenderMode(m_LastRenderMode) && actualIndices == 0))
  {
    m_LastChunkShaderChannelMask = 0;
    return;
  }
  // Advances by what was used rather than what was reserved, leaving the rest for the next chunk:
  // 40 vertices of 32 bytes move it by 1280 even if 100 were reserved. The chunk's own start stays
  // in m_FirstVertex and m_FirstIndex.
  m_VertexOffset += actualVertices * m_LastChunkStride;
  if (indexed)
    m_IndexOffset += actualIndices * sizeof(uint16_t);
}

// Builds the fixed index pattern for quads on first need and keeps it. A failure is remembered
// too, so it is not tried and logged again on each quad draw.
bool DynamicVBOD3D9::PrepareQuadsIndexBuffer()
{
  if (m_QuadsIndexBuffer != nullptr)
    return true;
  if (m_QuadsIndexBufferFailed)
    return false;
  IDirect3DDevice9* device = GetD3DDevice();
  HRESULT hr = device->CreateIndexBuffer(kQuadsIndexBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                         &m_QuadsIndexBuffer, nullptr);
  if (hr != D3D_OK)
  {
    LogPrintf("d3d: failed to create quads index buffer [%s]\n", GetD3D9Error(hr));
    m_QuadsIndexBuffer = nullptr;
    m_QuadsIndexBufferFailed = true;
    return false;
  }
  void* locked = nullptr;
  hr = m_QuadsIndexBuffer->Lock(0, 0, &locked, 0);
  if (hr != D3D_OK)
  {
    LogPrintf("d3d: failed to lock quads index buffer [%s]\n", GetD3D9Error(hr));
    ReleaseBuffer(m_QuadsIndexBuffer);
    m_QuadsIndexBufferFailed = true;
    return false;
  }
  uint16_t* index = static_cast<uint16_t*>(locked);
  for (uint32_t quad = 0; quad < kD3D9MaxQuadsPerDraw; ++quad)
  {
    // The last quad, number 16379, uses vertices 65516 to 65519, which still fit in 16 bits.
    const uint16_t v = uint16_t(quad * 4);
    // Two triangles with the same winding that share the diagonal from v to v + 2. Quad 1 gives 5,
    // 6, 4 and 6, 7, 4.
    const uint16_t corners[6] = {uint16_t(v + 1), uint16_t(v + 2), v, uint16_t(v + 2), uint16_t(v + 3), v};
    std::memcpy(index, corners, sizeof(corners));
    index += 6;
  }
  m_QuadsIndexBuffer->Unlock();
  return true;
}

void DynamicVBOD3D9::DrawChunk(const ChannelAssigns& channels, uint32_t triangleCount)
{
  IDirect3DDevice9* device = GetD3DDevice();
  // A chunk that was rejected, is empty or is still locked is not drawn. Drawing changes none of
  // the chunk's record, so the same chunk can be drawn more than once.
  if (m_LastChunkShaderChannelMask == 0 || m_LendedChunk || device == nullptr || m_VertexBuffer == nullptr)
    return;
  const uint32_t vertices = m_LastChunkVertices;
  const uint32_t indices = m_LastChunkIndices;
  // Done before any state is set, so a missing quads buffer leaves the device untouched.
  if (m_LastRenderMode == kDrawQuads && !PrepareQuadsIndexBuffer())
    return;
  device->SetStreamSource(0, m_VertexBuffer, 0, m_LastChunkStride);
  device->SetVertexDeclaration(m_VertexDecl);
  m_Device.UpdateFixedFunctionKeyFromVertexChannels(channels, m_LastChunkShaderChannelMask);
  m_Device.BeforeDrawCall(false);
  switch (m_LastRenderMode)
  {
    case kDrawTriangleStrip:
      if (vertices > 2)
        device->DrawPrimitive(D3DPT_TRIANGLESTRIP, m_FirstVertex, vertices - 2);
      break;
    case kDrawIndexedTriangleStrip:
      device->SetIndices(m_IndexBuffer);
      // The base vertex is added to each index, so callers number a chunk's vertices from 0
      // wherever it landed in the buffer.
      if (indices > 2)
        device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, INT(m_FirstVertex), 0, vertices, m_FirstIndex, indices - 2);
      break;
    case kDrawQuads:
    {
      // The quads index buffer covers 16380 quads: longer runs are drawn in
      // pieces, each with its base vertex moved on.
      device->SetIndices(m_QuadsIndexBuffer);
      // Leftover vertices that do not fill a quad are dropped: 10 vertices make 2 quads.
      const uint32_t quads = vertices / 4;
      for (uint32_t first = 0; first < quads; first += kD3D9MaxQuadsPerDraw)
      {
        const uint32_t count = std::min(quads - first, kD3D9MaxQuadsPerDraw);
        // For 20000 quads the first call draws 16380; the second starts 65520 vertices further on
        // and draws the other 3620 as 7240 triangles. The start index is 0 each time because the
        // pattern repeats.
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, INT(m_FirstVertex + first * 4), 0, count * 4, 0, count * 2);
      }
      break;
    }
    case kDrawIndexedTriangles:
      device->SetIndices(m_IndexBuffer);
      if (indices >= 3)
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, INT(m_FirstVertex), 0, vertices, m_FirstIndex, indices / 3);
      break;
    // Returns before the statistics, so an unknown mode is not counted as a draw call.
    default: return;
  }
  m_Device.GetFrameStats().AddDrawCall(int32_t(triangleCount), int32_t(vertices));
}
