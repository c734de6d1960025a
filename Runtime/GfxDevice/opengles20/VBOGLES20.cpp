/*
 * Keeps mesh and per-frame geometry in GL buffers and draws from them. A VBOGLES20 holds one mesh:
 * updates go into a CPU copy first and are uploaded from there, so the buffers can be rebuilt in a
 * new context. DynamicVBOGLES20 lends memory for one chunk at a time, in the order GetChunk,
 * ReleaseChunk, DrawChunk; the memory comes from GLESBufferRing objects, or from client vectors on
 * Adreno. Draws end in the device, and with vertex buffer 0 the layout holds client addresses
 * instead of buffer offsets.
 */
#include "Runtime/GfxDevice/opengles20/VBOGLES20.h"
#include <algorithm>
#include <cstring>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLESCalls.h"
#include "Runtime/Utilities/LogAssert.h"
#include <GLES2/gl2ext.h>

namespace
{
// Each ring has this many buffers. Without mapping, a buffer is written again only after 31 other
// releases, which gives the GPU time to finish with it. Creating all four rings reserves 32 ×
// (8096 + 4096 + 32768 + 16384) = 1,963,008 bytes.
constexpr uint32_t kRingBuffers = 32;
constexpr uint32_t kSmallVertexBytes = 8096;
constexpr uint32_t kSmallIndexBytes = 4096;
constexpr uint32_t kLargeVertexBytes = 32768;
constexpr uint32_t kLargeIndexBytes = 16384;

// Works in 64 bits so that sizes multiplied from 32-bit counts cannot wrap before they are
// checked. 2400 rounded to 1024 gives 3423 / 1024 = 3, so 3072; 0 stays 0.
uint64_t RoundUp(uint64_t value, uint64_t multiple)
{
  return (value + multiple - 1) / multiple * multiple;
}

bool MapsBuffers()
{
  return GetGraphicsCaps().gles20.hasMapBuffer;
}

// Leaves the buffer bound, so callers unbind it afterwards. Without reallocate the existing store
// must already hold size bytes, because glBufferSubData cannot grow it.
void UploadBuffer(GLenum target, GLuint buffer, size_t size, const void* data, GLenum usage, bool reallocate)
{
  GLES_CALL(glBindBuffer)(target, buffer);
  if (reallocate)
    GLES_CALL(glBufferData)(target, GLsizeiptr(size), data, usage);
  else
    GLES_CALL(glBufferSubData)(target, 0, GLsizeiptr(size), data);
}
}

// The offsets count from base, so any leading bytes must already be included in them. Channels
// missing from the mask keep the default set by the reset.
void DescribeInterleavedVerticesGLES(VertexBufferData& outData, uint8_t* base, uint32_t channelMask,
                                     const uint32_t offsets[], int32_t stride, uint32_t vertexCount)
{
  outData = VertexBufferData();
  for (int32_t c = 0; c < kShaderChannelCount; ++c)
    if ((channelMask & (1u << c)) != 0)
      outData.channel[c] = base + offsets[c];
  outData.stride = stride;
  outData.vertexCount = int32_t(vertexCount);
  outData.vertexSize = stride;
}

// --- VBOGLES20 -----------------------------------------------------------------

VBOGLES20::VBOGLES20(GfxDeviceGLES20& device) : m_Device(device), m_Adreno(IsAdrenoRendererGLES20())
{
}

// The GL objects are deleted here, so the owning context has to be current.
VBOGLES20::~VBOGLES20()
{
  ReleaseAPIObjects();
  BRIMO_FREE(kMemVertexData, m_CPUCopy);
}

// Deletes the GL objects but keeps the CPU copy and the index list. Zeroing the names and the
// count lets the destructor run after this without deleting anything twice, and DrawVBO draws
// nothing while the index buffer is 0.
void VBOGLES20::ReleaseAPIObjects()
{
  if (m_BufferCount > 0)
    GLES_CALL(glDeleteBuffers)(m_BufferCount, m_Buffers);
  if (m_IndexBuffer != 0)
    GLES_CALL(glDeleteBuffers)(1, &m_IndexBuffer);
  std::fill(std::begin(m_Buffers), std::end(m_Buffers), 0u);
  m_BufferCount = 0;
  m_Current = 0;
  m_IndexBuffer = 0;
  m_UploadedSize = 0;
  GLES_CALL(glBindBuffer)(GL_ARRAY_BUFFER, 0);
  GLES_CALL(glBindBuffer)(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// Fills every buffer, not just the current one, so whichever buffer a later map rotates to already
// has a store of m_VertexSize bytes. The statistics count each copy: a streamed mesh of 1000 bytes
// adds 3000.
void VBOGLES20::UploadAll(bool reallocate)
{
  GfxDeviceStats& stats = m_Device.GetFrameStats();
  for (int32_t i = 0; i < m_BufferCount; ++i)
  {
    UploadBuffer(GL_ARRAY_BUFFER, m_Buffers[i], m_VertexSize, m_CPUCopy, m_Usage, reallocate);
    stats.AddUploadVBO(int32_t(m_VertexSize));
  }
  m_UploadedSize = m_VertexSize;
  // After a shrink from three buffers to one, an old index of 1 or 2 would select a name that has
  // been cleared.
  m_Current = 0;
  GLES_CALL(glBindBuffer)(GL_ARRAY_BUFFER, 0);
}

// Builds the new interleaved copy before touching the old one, then adjusts the number of buffers
// and uploads to all of them. Stream mode 1 uses three buffers that MapVertexStream rotates
// through; other modes use one.
void VBOGLES20::UpdateVertexData(const VertexBufferData& data)
{
  const bool streamed = m_StreamMode == 1;
  m_Usage = streamed ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
  const size_t size = GetInterleavedVertexDataSize(data) + kVBOLeadingBytesGLES20;
  uint8_t* copy = static_cast<uint8_t*>(BRIMO_MALLOC_NULL(kMemVertexData, size, 16));
  // A failed allocation leaves the previous copy and its buffers in place.
  if (copy == nullptr)
    return;
  std::memset(copy, 0, kVBOLeadingBytesGLES20);
  m_Stride = CopyVertexDataInterleaved(data, copy + kVBOLeadingBytesGLES20);
  // Freed only after the copy above, so data may point into the old CPU copy, as the pointers from
  // MapVertexStream do.
  BRIMO_FREE(kMemVertexData, m_CPUCopy);
  m_CPUCopy = copy;
  m_VertexSize = size;
  m_VertexCount = uint32_t(std::max(data.vertexCount, 0));
  m_ChannelMask = GetPresentChannelMask(data);
  // The offsets include the leading bytes, so the same values work from the start of the CPU copy
  // and from the start of a GL buffer, which receives those bytes too.
  GetInterleavedChannelOffsets(m_ChannelMask, kVBOLeadingBytesGLES20, m_ChannelOffsets);

  const int32_t wanted = streamed ? 3 : 1;
  // The existing stores can be refilled only if their size is unchanged; new names below have no
  // store yet and force a reallocation.
  bool reallocate = m_UploadedSize != size;
  if (m_BufferCount == 0)
  {
    GLES_CALL(glGenBuffers)(wanted, m_Buffers);
    reallocate = true;
  }
  else if (wanted > m_BufferCount)
  {
    // Keeps the names already in use and adds the missing ones behind them: from one buffer to
    // three, two names go into slots 1 and 2.
    GLES_CALL(glGenBuffers)(wanted - m_BufferCount, m_Buffers + m_BufferCount);
    reallocate = true;
  }
  else if (wanted < m_BufferCount)
  {
    GLES_CALL(glDeleteBuffers)(m_BufferCount - wanted, m_Buffers + wanted);
    std::fill(m_Buffers + wanted, std::end(m_Buffers), 0u);
  }
  m_BufferCount = wanted;
  UploadAll(reallocate);
}

// Takes 16-bit indices only; other element sizes, or a missing pointer with a non-zero size, leave
// the previous indices in use. The list is kept for Recreate, and its largest value lets DrawVBO
// check client-memory draws without scanning again.
void VBOGLES20::UpdateIndexData(const IndexBufferData& data)
{
  const size_t size = GetIndexBufferDataSize(data);
  if (data.elementSize != 2 || (size > 0 && data.indices == nullptr))
    return;
  const uint16_t* indices = static_cast<const uint16_t*>(data.indices);
  m_Indices.assign(indices, indices + size / 2);
  m_MaxIndex = m_Indices.empty() ? 0 : *std::max_element(m_Indices.begin(), m_Indices.end());
  if (m_IndexBuffer == 0)
    GLES_CALL(glGenBuffers)(1, &m_IndexBuffer);
  UploadBuffer(GL_ELEMENT_ARRAY_BUFFER, m_IndexBuffer, size, m_Indices.data(), GL_STATIC_DRAW, true);
  m_Device.GetFrameStats().AddUploadIB(int32_t(size));
  m_IndexSize = size;
  GLES_CALL(glBindBuffer)(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// A null base turns the channel pointers into plain offsets, which is how GL reads them while a
// vertex buffer is bound.
ChannelLayoutGLES20 VBOGLES20::Layout(const uint8_t* base) const
{
  return MakeInterleavedLayoutGLES(base, m_ChannelMask, m_ChannelOffsets, m_Stride);
}

// Draws a byte range of the mesh's own index buffer. The range test is done in 64 bits because the
// 32-bit sum could wrap. With 600 index bytes, a start at byte 300 with 150 indices ends exactly
// at 600 and is drawn; 151 indices end at 602 and are not.
void VBOGLES20::DrawVBO(const ChannelAssigns&, uint32_t firstIndexByte, uint32_t indexCount, int32_t topology,
                        uint32_t triangleCount, uint32_t, uint32_t vertexCount, uint32_t channelMask, int32_t)
{
  // Ranges come from the mesh: never let GL read past the index buffer.
  if (m_IndexBuffer == 0 || uint64_t(firstIndexByte) + uint64_t(indexCount) * 2 > m_IndexSize || m_CPUCopy == nullptr)
    return;
  const uint32_t buffer = CurrentBuffer();
  const uint8_t* base = buffer != 0 ? nullptr : m_CPUCopy;
  // With no GL buffer the vertices are read straight from the CPU copy, so an index beyond it
  // would read foreign memory. The test uses the maximum of the whole mesh, so one bad index stops
  // every range: a maximum of 4 needs at least 5 vertices.
  if (buffer == 0 && m_MaxIndex >= m_VertexCount)
  {
    ErrorString("OpenGL ES 2.0 device: a mesh's indices name vertices it does not have; not drawn");
    return;
  }
  // Masking with the stored channels drops those the caller asks for but the mesh lacks, which
  // have no valid offset.
  m_Device.DrawIndexed(topology != 0, Layout(base), channelMask & m_ChannelMask, buffer, m_IndexBuffer,
                       reinterpret_cast<const void*>(uintptr_t(firstIndexByte)), indexCount, vertexCount,
                       int32_t(triangleCount));
}

// Draws this mesh's vertices with indices supplied by the caller. On Adreno they are passed as a
// client pointer; elsewhere they are copied into the dynamic VBO's index memory first, which uses
// up a ring slot or orphans the mapped buffer.
void VBOGLES20::DrawCustomIndexed(const ChannelAssigns&, const uint16_t* indices, uint32_t indexCount, bool strip,
                                  uint32_t triangleCount, uint32_t, uint32_t vertexEnd, uint32_t,
                                  uint32_t channelMask, int32_t)
{
  if (indices == nullptr || indexCount == 0 || m_CPUCopy == nullptr)
    return;
  const uint32_t buffer = CurrentBuffer();
  if (buffer == 0 && *std::max_element(indices, indices + indexCount) >= m_VertexCount)
  {
    ErrorString("OpenGL ES 2.0 device: a batch's indices name vertices the buffer does not have; not drawn");
    return;
  }
  const ChannelLayoutGLES20 layout = Layout(buffer != 0 ? nullptr : m_CPUCopy);
  if (m_Adreno)
  {
    m_Device.DrawIndexed(strip, layout, channelMask & m_ChannelMask, buffer, 0, indices, indexCount, vertexEnd,
                         int32_t(triangleCount));
    return;
  }
  // The cast holds because GetDynamicVBO creates no other type.
  DynamicVBOGLES20& dynamic = static_cast<DynamicVBOGLES20&>(m_Device.GetDynamicVBO());
  const size_t bytes = size_t(indexCount) * 2;
  // Null when the indices exceed the chunk limit or the buffer cannot be mapped; the batch is then
  // skipped.
  void* memory = dynamic.GetRawMemory(true, bytes);
  if (memory == nullptr)
    return;
  std::memcpy(memory, indices, bytes);
  const uint32_t indexBuffer = dynamic.ReleaseRawMemory(bytes);
  // With an index buffer bound, GL takes the pointer as an offset, and the upload starts at byte
  // 0.
  const void* offset = indexBuffer != 0 ? nullptr : memory;
  m_Device.DrawIndexed(strip, layout, channelMask & m_ChannelMask, buffer, indexBuffer, offset, indexCount, vertexEnd,
                       int32_t(triangleCount));
}

// Hands out the CPU copy, not GL memory, and moves on to the next buffer, 0, 1, 2, 0 for a
// streamed mesh, so the upload avoids the one drawn from last. The caller must unmap before
// drawing, or the draw uses that buffer's older contents.
bool VBOGLES20::MapVertexStream(VertexBufferData& outData, uint32_t)
{
  if (m_CPUCopy == nullptr)
    return false;
  if (m_BufferCount > 1)
    m_Current = (m_Current + 1) % m_BufferCount;
  // The CPU copy is always what is written: unmapping uploads it, and it
  // stays whole for a re-creation after a context change.
  DescribeInterleavedVerticesGLES(outData, m_CPUCopy, m_ChannelMask, m_ChannelOffsets, m_Stride, m_VertexCount);
  m_IsStreamMapped = true;
  return true;
}

// Uploads the whole copy, leading bytes included, because nothing records which part was written.
// Only the current buffer is refreshed; the others keep older data until their turn comes.
void VBOGLES20::UnmapVertexStream(uint32_t)
{
  m_IsStreamMapped = false;
  const uint32_t buffer = CurrentBuffer();
  if (buffer == 0 || m_CPUCopy == nullptr)
    return;
  GLES_CALL(glBindBuffer)(GL_ARRAY_BUFFER, buffer);
  GLES_CALL(glBufferSubData)(GL_ARRAY_BUFFER, 0, GLsizeiptr(m_VertexSize), m_CPUCopy);
  m_Device.GetFrameStats().AddUploadVBO(int32_t(m_VertexSize));
  GLES_CALL(glBindBuffer)(GL_ARRAY_BUFFER, 0);
}

// Rebuilds the buffers from the CPU copy and the index list after a context change. The buffer
// count is read before it is cleared, so a streamed mesh gets its three buffers back.
void VBOGLES20::Recreate()
{
  // The old names died with their context.
  const int32_t count = m_BufferCount;
  std::fill(std::begin(m_Buffers), std::end(m_Buffers), 0u);
  m_BufferCount = 0;
  m_IndexBuffer = 0;
  if (m_VertexSize > 0 && m_CPUCopy != nullptr && count > 0)
  {
    GLES_CALL(glGenBuffers)(count, m_Buffers);
    m_BufferCount = count;
    UploadAll(true);
  }
  if (m_IndexSize > 0)
  {
    GLES_CALL(glGenBuffers)(1, &m_IndexBuffer);
    UploadBuffer(GL_ELEMENT_ARRAY_BUFFER, m_IndexBuffer, m_IndexSize, m_Indices.data(), GL_STATIC_DRAW, true);
    m_Device.GetFrameStats().AddUploadIB(int32_t(m_IndexSize));
    GLES_CALL(glBindBuffer)(GL_ELEMENT_ARRAY_BUFFER, 0);
  }
}

// --- GLESBufferRing ------------------------------------------------------------

GLESBufferRing::GLESBufferRing(uint32_t target, int32_t count, uint32_t size)
  : m_Target(target), m_Count(count), m_Size(uint32_t(RoundUp(size, 8))), m_Maps(false)
{
}

GLESBufferRing::~GLESBufferRing()
{
  Destroy();
}

// Gives each buffer its starting store. Mapping support is looked up here, not in the constructor,
// which makes no GL calls; staging memory is needed only without it.
void GLESBufferRing::Create()
{
  m_Maps = MapsBuffers();
  if (!m_Maps)
    m_Staging.assign(m_Size, 0);
  m_Buffers.assign(size_t(m_Count), 0);
  m_Sizes.assign(size_t(m_Count), m_Size);
  GLES_CALL(glGenBuffers)(m_Count, m_Buffers.data());
  for (uint32_t buffer : m_Buffers)
  {
    GLES_CALL(glBindBuffer)(m_Target, buffer);
    GLES_CALL(glBufferData)(m_Target, GLsizeiptr(m_Size), m_Maps ? nullptr : m_Staging.data(), GL_DYNAMIC_DRAW);
  }
  GLES_CALL(glBindBuffer)(m_Target, 0);
  m_Next = 0;
  m_Current = 0;
}

// The function table is tested because this also runs from the destructor, when the entry may not
// be loaded. Clearing the names makes the next Get create the ring again.
void GLESBufferRing::Destroy()
{
  if (!m_Buffers.empty() && gGLES.functions[kGLES_glDeleteBuffers] != nullptr)
    GLES_CALL(glDeleteBuffers)(GLsizei(m_Buffers.size()), m_Buffers.data());
  m_Buffers.clear();
  m_Sizes.clear();
}

// Lends write memory that stays valid until Release; a second Get before that reuses the same
// memory. Returns null if mapping fails.
void* GLESBufferRing::Get(uint32_t bytes)
{
  if (m_Buffers.empty())
    Create();
  m_Requested = bytes;
  if (m_Maps)
  {
    GLES_CALL(glBindBuffer)(m_Target, CurrentBuffer());
    // Respecifying the store with null data lets the driver detach the old one, so mapping need
    // not wait for draws still reading it. That is why the mapped path stays on one buffer and
    // does not rotate.
    GLES_CALL(glBufferData)(m_Target, GLsizeiptr(bytes), nullptr, GL_STREAM_DRAW);
    m_Sizes[size_t(m_Current)] = bytes;
    return reinterpret_cast<PFNGLMAPBUFFEROESPROC>(gGLES.functions[kGLES_glMapBufferOES])(m_Target, GL_WRITE_ONLY_OES);
  }
  const size_t needed = size_t(RoundUp(bytes, 8));
  if (m_Staging.size() < needed)
    m_Staging.resize(needed, 0);
  return m_Staging.data();
}

// Makes the written bytes available to GL. Zero, or more than was requested, means the whole
// request: after Get(3072), Release(0) handles 3072 bytes.
void GLESBufferRing::Release(uint32_t bytes)
{
  if (bytes == 0 || bytes > m_Requested)
    bytes = m_Requested;
  if (m_Maps)
  {
    GLES_CALL(glBindBuffer)(m_Target, CurrentBuffer());
    reinterpret_cast<PFNGLUNMAPBUFFEROESPROC>(gGLES.functions[kGLES_glUnmapBufferOES])(m_Target);
    GLES_CALL(glBindBuffer)(m_Target, 0);
    return;
  }
  // Advancing at release makes the buffer just filled the current one, which draws then use.
  m_Current = m_Next;
  m_Next = (m_Next + 1) % m_Count;
  const size_t at = size_t(m_Current);
  GLES_CALL(glBindBuffer)(m_Target, m_Buffers[at]);
  // A buffer grows only when an upload does not fit, and it keeps the larger size, so the buffers
  // of one ring can differ in size.
  if (m_Sizes[at] < bytes)
  {
    GLES_CALL(glBufferData)(m_Target, GLsizeiptr(bytes), m_Staging.data(), GL_DYNAMIC_DRAW);
    m_Sizes[at] = bytes;
  }
  else if (bytes > 0)
    GLES_CALL(glBufferSubData)(m_Target, 0, GLsizeiptr(bytes), m_Staging.data());
  GLES_CALL(glBindBuffer)(m_Target, 0);
}

// --- DynamicVBOGLES20 ----------------------------------------------------------

DynamicVBOGLES20::DynamicVBOGLES20(GfxDeviceGLES20& device)
  : m_Device(device),
    m_Adreno(IsAdrenoRendererGLES20()),
    m_SmallVertices(GL_ARRAY_BUFFER, kRingBuffers, kSmallVertexBytes),
    m_SmallIndices(GL_ELEMENT_ARRAY_BUFFER, kRingBuffers, kSmallIndexBytes),
    m_LargeVertices(GL_ARRAY_BUFFER, kRingBuffers, kLargeVertexBytes),
    m_LargeIndices(GL_ELEMENT_ARRAY_BUFFER, kRingBuffers, kLargeIndexBytes)
{
  // Adreno draws from client vectors, so its rings are never created. These sizes are only a
  // start: requests enlarge the vectors.
  if (m_Adreno)
  {
    m_ClientVertices.resize(8096);
    m_ClientIndices.resize(4096);
  }
  else
    Recreate();
}

DynamicVBOGLES20::~DynamicVBOGLES20()
{
  if (m_QuadBuffer != 0 && gGLES.functions[kGLES_glDeleteBuffers] != nullptr)
    GLES_CALL(glDeleteBuffers)(1, &m_QuadBuffer);
}

// The quad index buffer is only forgotten here; EnsureQuadBuffer makes it again at the next quad
// draw.
void DynamicVBOGLES20::Recreate()
{
  m_QuadBuffer = 0;
  if (m_Adreno)
    return;
  for (GLESBufferRing* ring : {&m_SmallVertices, &m_SmallIndices, &m_LargeVertices, &m_LargeIndices})
  {
    ring->Destroy();
    ring->Create();
  }
}

// Takes the small ring for requests of up to twice its next buffer, as long as that is still under
// half of the large ring's next buffer. With 8096 and 32768 bytes the limits are 16192 and 16384,
// so 16000 bytes go small and 17000 go large. Once the small buffer has grown to 16000, its double
// of 32000 is past 16384 and the large ring is used.
bool DynamicVBOGLES20::ChoosesSmallRing(bool indices, uint32_t bytes) const
{
  const GLESBufferRing& small = indices ? m_SmallIndices : m_SmallVertices;
  const GLESBufferRing& large = indices ? m_LargeIndices : m_LargeVertices;
  const uint64_t s = uint64_t(small.NextBufferSize()) * 2;
  const uint64_t l = uint64_t(large.NextBufferSize()) / 2;
  return bytes <= s && s < l;
}

GLESBufferRing& DynamicVBOGLES20::PickRing(bool indices, uint32_t bytes)
{
  const bool small = ChoosesSmallRing(indices, bytes);
  if (indices)
    return small ? m_SmallIndices : m_LargeIndices;
  return small ? m_SmallVertices : m_LargeVertices;
}

// Lends memory for one chunk, sized in steps of 1024 bytes: 100 vertices of 24 bytes need 2400 and
// get 3072. A maximum of 0 vertices is taken as 8. Index memory is lent only for indexed modes
// with a non-zero maximum.
bool DynamicVBOGLES20::GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, int32_t renderMode,
                                void** outVertices, void** outIndices)
{
  // Cleared first, so that after a failed request ReleaseChunk and DrawChunk do nothing.
  m_LendedChunk = false;
  m_LastChunkShaderChannelMask = 0;
  if (outVertices == nullptr || !IsValidRenderMode(renderMode))
    return false;
  const uint32_t stride = uint32_t(GetVertexStrideForChannelMask(channelMask));
  const uint64_t vertexBytes = RoundUp(uint64_t(maxVertices != 0 ? maxVertices : 8) * stride, 1024);
  const bool indexed = IsIndexedRenderMode(renderMode);
  const uint64_t indexBytes = indexed && maxIndices > 0 ? RoundUp(uint64_t(maxIndices) * 2, 1024) : 0;
  if (stride == 0 || vertexBytes > kMaxDynamicChunkBytesGLES || indexBytes > kMaxDynamicChunkBytesGLES ||
      (indexed && maxIndices > 0 && outIndices == nullptr))
    return false;
  void* vertices = nullptr;
  void* indices = nullptr;
  // Null rings tell ReleaseChunk and DrawChunk that the data is in client memory.
  m_VertexRing = m_IndexRing = nullptr;
  if (m_Adreno)
  {
    if (m_ClientVertices.size() < vertexBytes)
      m_ClientVertices.resize(size_t(vertexBytes));
    vertices = m_ClientVertices.data();
    if (indexBytes > 0)
    {
      if (m_ClientIndices.size() < indexBytes)
        m_ClientIndices.resize(size_t(indexBytes));
      indices = m_ClientIndices.data();
    }
  }
  else
  {
    m_VertexRing = &PickRing(false, uint32_t(vertexBytes));
    vertices = m_VertexRing->Get(uint32_t(vertexBytes));
    if (vertices == nullptr)
      return false;
    if (indexBytes > 0)
    {
      m_IndexRing = &PickRing(true, uint32_t(indexBytes));
      indices = m_IndexRing->Get(uint32_t(indexBytes));
      if (indices == nullptr)
      {
        // The vertex memory is already lent and may be mapped, so it has to be given back before
        // failing.
        m_VertexRing->Release(0);
        return false;
      }
    }
  }
  *outVertices = vertices;
  if (outIndices != nullptr)
    *outIndices = indices;
  m_ChunkVertexMemory = static_cast<uint8_t*>(vertices);
  m_ChunkMaxVertices = maxVertices != 0 ? maxVertices : 8;
  m_ChunkMaxIndices = indexBytes > 0 ? maxIndices : 0;
  m_ChunkVertexBytes = uint32_t(vertexBytes);
  m_ChunkIndexBytes = uint32_t(indexBytes);
  m_LastChunkShaderChannelMask = channelMask;
  m_LastChunkStride = stride;
  m_LastRenderMode = renderMode;
  m_LendedChunk = true;
  return true;
}

// Ends the loan and prepares the layout for DrawChunk. Counts beyond the lent maximum become 0. A
// chunk without index memory has a maximum of 0 indices, so any index count above that discards
// it.
void DynamicVBOGLES20::ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices)
{
  if (!m_LendedChunk)
    return;
  m_LendedChunk = false;
  // More than the chunk holds would read past what was written.
  const bool fits = actualVertices <= m_ChunkMaxVertices && actualIndices <= m_ChunkMaxIndices;
  if (!fits)
    actualVertices = actualIndices = 0;
  m_LastChunkVertices = actualVertices;
  m_LastChunkIndices = actualIndices;
  if (m_VertexRing != nullptr)
    m_VertexRing->Release(actualVertices * m_LastChunkStride != 0 ? actualVertices * m_LastChunkStride : 0);
  if (m_IndexRing != nullptr)
    m_IndexRing->Release(actualIndices * 2);
  const bool indexed = IsIndexedRenderMode(m_LastRenderMode);
  // The rings are released even for an empty chunk, because a buffer left mapped cannot be drawn
  // from; the cleared mask then makes DrawChunk skip it.
  if (actualVertices == 0 || (indexed && actualIndices == 0))
  {
    m_LastChunkShaderChannelMask = 0;
    return;
  }
  uint32_t offsets[kShaderChannelCount] = {};
  GetInterleavedChannelOffsets(m_LastChunkShaderChannelMask, 0, offsets);
  // The client address is stored in the layout, so the chunk must be drawn before another request
  // enlarges the vector and moves its data.
  const uint8_t* base = m_Adreno ? m_ClientVertices.data() : nullptr;
  m_Layout = MakeInterleavedLayoutGLES(base, m_LastChunkShaderChannelMask, offsets, int32_t(m_LastChunkStride));
}

// Built once on the first quad draw and shared by all later ones: six indices for each four
// vertices, the same for every chunk.
void DynamicVBOGLES20::EnsureQuadBuffer()
{
  if (m_QuadBuffer != 0)
    return;
  std::vector<uint16_t> indices(size_t(kQuadIndexQuadsGLES20) * 6);
  GfxDeviceGLES20::FillQuadIndices(indices.data(), kQuadIndexQuadsGLES20);
  GLES_CALL(glGenBuffers)(1, &m_QuadBuffer);
  GLES_CALL(glBindBuffer)(GL_ELEMENT_ARRAY_BUFFER, m_QuadBuffer);
  GLES_CALL(glBufferData)(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
}

// Draws the last released chunk and may be repeated. The ring's current buffer is looked up here,
// so the draw has to come before anything else is released on the same ring.
void DynamicVBOGLES20::DrawChunk(const ChannelAssigns&, uint32_t triangleCount)
{
  const uint32_t mask = m_LastChunkShaderChannelMask;
  if (mask == 0 || m_LastChunkVertices == 0)
    return;
  const uint32_t vertexBuffer = m_VertexRing != nullptr ? m_VertexRing->CurrentBuffer() : 0;
  const bool strip = m_LastRenderMode == kDrawIndexedTriangleStrip;
  switch (m_LastRenderMode)
  {
    case kDrawIndexedTriangles:
    case kDrawIndexedTriangleStrip:
    {
      const uint32_t indexBuffer = m_IndexRing != nullptr ? m_IndexRing->CurrentBuffer() : 0;
      const void* offset = indexBuffer != 0 ? nullptr : m_ClientIndices.data();
      m_Device.DrawIndexed(strip, m_Layout, mask, vertexBuffer, indexBuffer, offset, m_LastChunkIndices,
                           m_LastChunkVertices, int32_t(triangleCount));
      break;
    }
    case kDrawQuads:
    {
      EnsureQuadBuffer();
      // 16-bit indices reach only so far: larger chunks draw in pieces, each
      // with its pointers moved to the piece's first vertex.
      const uint32_t quads = m_LastChunkVertices / 4;
      for (uint32_t first = 0; first < quads; first += kQuadIndexQuadsGLES20)
      {
        const uint32_t piece = std::min<uint32_t>(quads - first, kQuadIndexQuadsGLES20);
        ChannelLayoutGLES20 layout = m_Layout;
        for (int32_t c = 0; c < kShaderChannelCount; ++c)
          if ((mask & (1u << c)) != 0)
            layout.channel[c] = OffsetPointer(layout.channel[c], size_t(first) * 4 * m_LastChunkStride);
        m_Device.DrawIndexed(false, layout, mask, vertexBuffer, m_QuadBuffer, nullptr, piece * 6, piece * 4,
                             int32_t(piece * 2));
      }
      break;
    }
    default:
    {
      m_Device.SetHasVertexColor((mask & (1u << kShaderChannelColor)) != 0);
      // Bound before the attributes are set up, because GL ties each attribute pointer to the
      // buffer bound at that moment.
      GLES_CALL(glBindBuffer)(GL_ARRAY_BUFFER, vertexBuffer);
      m_Device.SetupVertexAttributes(m_Layout, mask);
      m_Device.BeforeDrawCall(false);
      GLES_CALL(glDrawArrays)(GL_TRIANGLE_STRIP, 0, GLsizei(m_LastChunkVertices));
      m_Device.AddDrawStats(int32_t(triangleCount), int32_t(m_LastChunkVertices));
      break;
    }
  }
}

// Lends untyped memory outside the chunk bookkeeping, to be returned with ReleaseRawMemory before
// the next raw request.
void* DynamicVBOGLES20::GetRawMemory(bool indices, size_t bytes)
{
  if (bytes > kMaxDynamicChunkBytesGLES)
    return nullptr;
  if (m_Adreno)
  {
    std::vector<uint8_t>& client = indices ? m_ClientIndices : m_ClientVertices;
    if (client.size() < bytes)
      client.resize(bytes);
    return client.data();
  }
  m_RawRing = &PickRing(indices, uint32_t(bytes));
  return m_RawRing->Get(uint32_t(bytes));
}

// Returns the GL buffer that now holds the data, or 0 when it stayed in client memory and the
// caller must draw from the pointer it was lent.
uint32_t DynamicVBOGLES20::ReleaseRawMemory(size_t bytes)
{
  if (m_Adreno || m_RawRing == nullptr)
    return 0;
  m_RawRing->Release(uint32_t(bytes));
  return m_RawRing->CurrentBuffer();
}

// --- Device slots ----------------------------------------------------------------

VBO* GfxDeviceGLES20::CreateVBO()
{
  VBOGLES20* vbo = BRIMO_NEW(VBOGLES20, kMemRenderer)(*this);
  AddVBOToList(vbo);
  return vbo;
}

// Created on first use. Outside Adreno the constructor fills the rings, so the first call needs a
// current context.
DynamicVBO& GfxDeviceGLES20::GetDynamicVBO()
{
  if (m_DynamicVBO == nullptr)
    m_DynamicVBO = BRIMO_NEW(DynamicVBOGLES20, kMemRenderer)(*this);
  return *m_DynamicVBO;
}
