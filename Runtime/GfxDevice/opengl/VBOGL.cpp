/*
 * Stores a mesh's vertices and 16-bit indices and draws them with glDrawElements, from buffer
 * objects in VBOGL and from plain memory in VBOClientGL. An update packs the vertices and records
 * the stride and channel positions; a later draw turns these into array pointers through
 * SetUpGLVertexArrays, so nothing is drawn before a vertex upload. The bound buffers decide
 * whether GL reads a pointer as an offset or as an address, so both draw paths set their bindings
 * before they set up the arrays.
 */
#include "Runtime/GfxDevice/opengl/VBOGL.h"
#include <algorithm>
#include <cstring>
#include <limits>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/GfxDevice/opengl/GLClientArrays.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGLInternal.h"

using namespace GfxDeviceGLDetail;

namespace
{
// Absent channels point at the start of the buffer, so these bytes keep
// their reads inside it.
constexpr uint32_t kVertexDataOffset = 32;
// Divisible by 3 and even, and DrawGLIndexedSplit needs both: a triangle list breaks between
// triangles (21000 per call), and a strip advances by 62998, an even step that keeps the winding
// of its triangles.
constexpr uint32_t kMaxIndicesPerDraw = 63000;
constexpr uint32_t kAllChannels = (1u << kShaderChannelCount) - 1;

int32_t ClampToInt32(size_t value)
{
  return int32_t(std::min<size_t>(value, size_t(std::numeric_limits<int32_t>::max())));
}

// Whether indexCount 16-bit indices from firstIndexByte lie inside storedBytes
// and start on a whole index: from an odd byte each index would be made of two
// stored ones, which no check of the stored indices has seen.
bool IndexRangeFits(uint32_t firstIndexByte, uint32_t indexCount, size_t storedBytes)
{
  // The sum is made in 64 bits, so large arguments cannot wrap around and pass. With 12 bytes
  // stored, start 6 and 3 indices end at 12 and fit; 4 indices would end at 14 and do not.
  return firstIndexByte % 2 == 0 && uint64_t(firstIndexByte) + 2 * uint64_t(indexCount) <= storedBytes;
}

// The vertex count a draw reports to the frame stats. vertexEnd is exclusive: 10 to 25 gives 15,
// while an empty or reversed range falls back to vertexTotal.
uint32_t SpannedVertices(uint32_t firstVertex, uint32_t vertexEnd, uint32_t vertexTotal)
{
  return vertexEnd > firstVertex ? vertexEnd - firstVertex : vertexTotal;
}

// Writes size bytes at offset of the buffer bound to target through a map.
// Re-specifying the buffer already dropped its old contents, so when the map
// fails (or the unmap reports the contents lost) the bytes go up from a
// temporary copy with glBufferSubDataARB instead.
template<class Fill>
void UploadToBoundBuffer(GLenum target, size_t offset, size_t size, Fill fill)
{
  void* mapped = gGLExt.glMapBufferARB(target, GL_WRITE_ONLY_ARB);
  if (mapped != nullptr)
  {
    // fill may run twice, here and again below when the unmap fails, so it must write the same
    // bytes each time and keep no state between calls.
    fill(static_cast<uint8_t*>(mapped) + offset);
    if (gGLExt.glUnmapBufferARB(target) == GL_TRUE)
      return;
  }
  if (size == 0)
    return;
  ScratchBuffer copy(size, 0);
  fill(copy.Get());
  gGLExt.glBufferSubDataARB(target, GLintptrARB(offset), GLsizeiptrARB(size), copy.Get());
}

// Makes the buffer on first use, binds it through the cache and re-specifies
// it with size bytes and no data.
void RespecifyBuffer(GLenum target, uint32_t& buffer, size_t size, GLenum usage)
{
  if (buffer == 0)
    gGLExt.glGenBuffersARB(1, &buffer);
  BindGLBuffer(target, buffer);
  gGLExt.glBufferDataARB(target, GLsizeiptrARB(size), nullptr, usage);
}

void DeleteBuffer(uint32_t& buffer)
{
  if (buffer == 0)
    return;
  if (gGLExt.glDeleteBuffersARB != nullptr)
    gGLExt.glDeleteBuffersARB(1, &buffer);
  // GL may hand a deleted name out again, so the binding cache must not go on treating it as
  // bound.
  ForgetGLBuffer(buffer);
  buffer = 0;
}

void FreeBlock(void*& block)
{
  if (block != nullptr)
    BRIMO_FREE(kMemVertexData, block);
  block = nullptr;
}

// A copy of size bytes of source in block (re-allocated when the size
// changes); false, with the block freed, when memory runs out.
bool CopyIntoBlock(void*& block, size_t& blockSize, size_t size, const void* source)
{
  if (size != blockSize)
  {
    FreeBlock(block);
    // Cleared before the allocation, so a failure leaves a null block with size 0 and the next
    // call with a non-zero size tries again.
    blockSize = 0;
    // An empty request succeeds with a null block, so callers have to check the pointer as well as
    // the result.
    if (size == 0)
      return true;
    block = BRIMO_MALLOC_NULL(kMemVertexData, size, 16);
    if (block == nullptr)
    {
      ErrorString("OpenGL device: out of memory for a client vertex buffer");
      return false;
    }
    blockSize = size;
  }
  if (source != nullptr && size != 0)
    std::memcpy(block, source, size);
  return true;
}
}

void SetUpGLVertexArrays(GfxDeviceGL& device, const ChannelAssigns& channels, const void* const pointers[],
                         int32_t stride, uint32_t presentMask)
{
  uint32_t targets = channels.GetTargetMap();
  while (targets != 0)
  {
    const int32_t component = __builtin_ctz(targets);
    targets &= targets - 1;
    const int32_t channel = channels.GetSourceForTarget(component);
    if (channel >= 0 && channel < kShaderChannelCount && (presentMask & (1u << channel)) != 0)
      SetGLVertexComponent(component, channel, pointers[channel], stride);
  }
  ApplyGLClientArrays();
  device.BeforeDrawCall(false);
}

void DrawGLIndexedSplit(const void* indices, uint32_t indexCount, bool strip)
{
  const GLenum mode = strip ? GL_TRIANGLE_STRIP : GL_TRIANGLES;
  const uintptr_t base = reinterpret_cast<uintptr_t>(indices);
  uint32_t first = 0;
  while (first < indexCount)
  {
    const uint32_t count = std::min(kMaxIndicesPerDraw, indexCount - first);
    gGL.glDrawElements(mode, GLsizei(count), GL_UNSIGNED_SHORT,
                       reinterpret_cast<const void*>(base + uintptr_t(first) * sizeof(uint16_t)));
    // Needed for strips: stepping back two indices after the last call would leave first below
    // indexCount. A strip of 10 would go on to first = 8, count = 2, and then advance by 0 for
    // ever.
    if (first + count >= indexCount)
      break;
    first += strip ? count - 2 : count;
  }
}

VBOGL::~VBOGL()
{
  DeleteBuffer(m_VertexBuffer);
  DeleteBuffer(m_IndexBuffer);
}

void VBOGL::UpdateVertexData(const VertexBufferData& data)
{
  // Worked out before RespecifyBuffer creates the buffer: the first upload counts as static, and a
  // later one shows that the data changes, so it becomes dynamic. Stream mode 1 is dynamic from
  // the start.
  const GLenum usage = m_StreamMode == 1 || m_VertexBuffer != 0 ? GL_DYNAMIC_DRAW_ARB : GL_STATIC_DRAW_ARB;
  const size_t dataSize = GetInterleavedVertexDataSize(data);
  m_VertexBufferSize = dataSize + kVertexDataOffset;
  RespecifyBuffer(GL_ARRAY_BUFFER_ARB, m_VertexBuffer, m_VertexBufferSize, usage);
  m_Device.GetFrameStats().AddUploadVBO(ClampToInt32(m_VertexBufferSize));
  UploadToBoundBuffer(GL_ARRAY_BUFFER_ARB, kVertexDataOffset, dataSize,
                      [&data](uint8_t* destination) { CopyVertexDataInterleaved(data, destination); });
  // The offsets already include the 32 leading bytes, so no present channel sits at 0 and
  // MapVertexStream can take 0 to mean absent.
  GetInterleavedChannelOffsets(GetPresentChannelMask(data), kVertexDataOffset, m_ChannelOffsets);
  m_Stride = GetInterleavedVertexStride(data);
  m_VertexCount = std::max(data.vertexCount, 0);
}

void VBOGL::UpdateIndexData(const IndexBufferData& data)
{
  const size_t size = GetIndexBufferDataSize(data);
  if (size == 0)
    return;
  const GLenum usage = m_IndexBuffer == 0 ? GL_STATIC_DRAW_ARB : GL_DYNAMIC_DRAW_ARB;
  RespecifyBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, m_IndexBuffer, size, usage);
  m_IndexBufferSize = size;
  m_Device.GetFrameStats().AddUploadIB(ClampToInt32(size));
  UploadToBoundBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, 0, size,
                      [&data, size](uint8_t* destination) { std::memcpy(destination, data.indices, size); });
}

// Shared end of both draws. The caller has already bound the element buffer, or 0 when indices is
// a client pointer; the vertices come from m_VertexBuffer either way.
void VBOGL::DrawIndices(const ChannelAssigns& channels, const void* indices, uint32_t indexCount, bool strip,
                        uint32_t triangleCount, uint32_t vertexCount)
{
  BindGLBuffer(GL_ARRAY_BUFFER_ARB, m_VertexBuffer);
  const void* pointers[kShaderChannelCount];
  for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
    pointers[channel] = reinterpret_cast<const void*>(uintptr_t(m_ChannelOffsets[channel]));
  // All channels are passed as present: an absent one has offset 0 and reads from the start of the
  // buffer, where VBOClientGL would leave its component off.
  SetUpGLVertexArrays(m_Device, channels, pointers, m_Stride, kAllChannels);
  DrawGLIndexedSplit(indices, indexCount, strip);
  m_Device.GetFrameStats().AddDrawCall(int32_t(triangleCount), int32_t(vertexCount));
}

void VBOGL::DrawVBO(const ChannelAssigns& channels, uint32_t firstIndexByte, uint32_t indexCount, int32_t topology,
                    uint32_t triangleCount, uint32_t, uint32_t vertexCount, uint32_t, int32_t)
{
  if (m_IndexBufferSize == 0 || m_VertexBuffer == 0 || !IndexRangeFits(firstIndexByte, indexCount, m_IndexBufferSize))
    return;
  BindGLBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, m_IndexBuffer);
  DrawIndices(channels, reinterpret_cast<const void*>(uintptr_t(firstIndexByte)), indexCount, topology != 0,
              triangleCount, vertexCount);
}

void VBOGL::DrawCustomIndexed(const ChannelAssigns& channels, const uint16_t* indices, uint32_t indexCount,
                              bool strip, uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexEnd,
                              uint32_t vertexTotal, uint32_t, int32_t)
{
  if (indices == nullptr || indexCount == 0 || m_VertexBuffer == 0)
    return;
  // With an element buffer still bound, GL would take the indices address as an offset into it.
  BindGLBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  DrawIndices(channels, indices, indexCount, strip, triangleCount, SpannedVertices(firstVertex, vertexEnd, vertexTotal));
}

bool VBOGL::MapVertexStream(VertexBufferData& outData, uint32_t)
{
  if (m_VertexBuffer == 0)
    return false;
  BindGLBuffer(GL_ARRAY_BUFFER_ARB, m_VertexBuffer);
  // Drops the old contents, which lets the driver give new storage rather than wait for draws
  // still using the old. The mapped memory starts out undefined, so the caller must write each
  // vertex it means to draw.
  gGLExt.glBufferDataARB(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(m_VertexBufferSize), nullptr, GL_DYNAMIC_DRAW_ARB);
  uint8_t* base = static_cast<uint8_t*>(
    gGLExt.glMapBufferARB(GL_ARRAY_BUFFER_ARB, m_StreamMode == 1 ? GL_WRITE_ONLY_ARB : GL_READ_WRITE_ARB));
  if (base == nullptr)
    return false;
  for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
    outData.channel[channel] = m_ChannelOffsets[channel] != 0 ? base + m_ChannelOffsets[channel] : nullptr;
  outData.stride = m_Stride;
  outData.vertexCount = m_VertexCount;
  m_IsStreamMapped = true;
  m_Device.GetFrameStats().AddUploadVBO(ClampToInt32(m_VertexBufferSize));
  return true;
}

void VBOGL::UnmapVertexStream(uint32_t)
{
  if (!m_IsStreamMapped)
    return;
  m_IsStreamMapped = false;
  // Other buffers may have been bound since the map, and glUnmapBufferARB works on whatever is
  // bound.
  BindGLBuffer(GL_ARRAY_BUFFER_ARB, m_VertexBuffer);
  gGLExt.glUnmapBufferARB(GL_ARRAY_BUFFER_ARB);
}

int32_t VBOGL::GetRuntimeMemorySize() const
{
  return ClampToInt32(m_VertexBufferSize + m_IndexBufferSize);
}

VBOClientGL::~VBOClientGL()
{
  void* vertices = m_Vertices;
  void* indices = m_Indices;
  FreeBlock(vertices);
  FreeBlock(indices);
}

void VBOClientGL::UpdateVertexData(const VertexBufferData& data)
{
  // Reset first, because the copy below may free or replace the block that the old channel
  // pointers lead into.
  m_Data = VertexBufferData();
  m_Stride = 0;
  void* block = m_Vertices;
  const size_t size = GetInterleavedVertexDataSize(data);
  const bool copied = CopyIntoBlock(block, m_VertexBytes, size, nullptr);
  m_Vertices = static_cast<uint8_t*>(block);
  if (!copied || m_Vertices == nullptr)
    return;
  m_Stride = CopyVertexDataInterleaved(data, m_Vertices);
  uint32_t offsets[kShaderChannelCount];
  const uint32_t present = GetPresentChannelMask(data);
  // The base is 0 here, with no leading bytes, so a present channel can have offset 0. Absence
  // therefore has to come from the mask and not from the offset as in VBOGL.
  GetInterleavedChannelOffsets(present, 0, offsets);
  for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
    m_Data.channel[channel] = (present & (1u << channel)) != 0 ? m_Vertices + offsets[channel] : nullptr;
  m_Data.stride = m_Stride;
  m_Data.vertexCount = data.vertexCount;
}

void VBOClientGL::UpdateIndexData(const IndexBufferData& data)
{
  void* block = m_Indices;
  CopyIntoBlock(block, m_IndexBytes, GetIndexBufferDataSize(data), data.indices);
  m_Indices = static_cast<uint16_t*>(block);
  // Found once per upload so that DrawVBO needs no scan: indices 0, 1, 2, 2, 1, 3 give 3, which
  // needs at least 4 vertices. With no indices it stays 0.
  m_MaxIndex = 0;
  for (size_t i = 0, count = m_Indices != nullptr ? m_IndexBytes / sizeof(uint16_t) : 0; i < count; ++i)
    m_MaxIndex = std::max<uint32_t>(m_MaxIndex, m_Indices[i]);
}

// Tests the largest of all stored indices, not just those in the range, so one bad index stops the
// draw of any part of the mesh. The test is made here because vertices and indices can be updated
// separately.
void VBOClientGL::DrawVBO(const ChannelAssigns& channels, uint32_t firstIndexByte, uint32_t indexCount,
                          int32_t topology, uint32_t triangleCount, uint32_t, uint32_t vertexCount, uint32_t,
                          int32_t)
{
  if (m_Indices == nullptr || !IndexRangeFits(firstIndexByte, indexCount, m_IndexBytes))
    return;
  // The driver reads client arrays straight from this process's memory.
  if (m_MaxIndex >= uint32_t(std::max(m_Data.vertexCount, 0)))
  {
    ErrorString("OpenGL device: a mesh's indices name vertices it does not have; not drawn");
    return;
  }
  const uint8_t* first = reinterpret_cast<const uint8_t*>(m_Indices) + firstIndexByte;
  DrawClientIndices(channels, reinterpret_cast<const uint16_t*>(first), indexCount, topology != 0, triangleCount,
                    vertexCount);
}

void VBOClientGL::DrawCustomIndexed(const ChannelAssigns& channels, const uint16_t* indices, uint32_t indexCount,
                                    bool strip, uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexEnd,
                                    uint32_t vertexTotal, uint32_t, int32_t)
{
  if (indices == nullptr || indexCount == 0 || m_Vertices == nullptr)
    return;
  // The caller's indices (a static batch's) were never checked against these vertices.
  const uint32_t maxIndex = *std::max_element(indices, indices + indexCount);
  if (maxIndex >= uint32_t(std::max(m_Data.vertexCount, 0)))
  {
    ErrorString("OpenGL device: a batch's indices name vertices the buffer does not have; not drawn");
    return;
  }
  DrawClientIndices(channels, indices, indexCount, strip, triangleCount,
                    SpannedVertices(firstVertex, vertexEnd, vertexTotal));
}

void VBOClientGL::DrawClientIndices(const ChannelAssigns& channels, const uint16_t* indices, uint32_t indexCount,
                                    bool strip, uint32_t triangleCount, uint32_t vertexCount)
{
  if (indices == nullptr || indexCount == 0 || m_Vertices == nullptr)
    return;
  // With a buffer bound, GL would read the vertex and index addresses as offsets into it.
  UnbindGLBufferTargets();
  // An absent channel has no client memory to point at: its component stays off.
  SetUpGLVertexArrays(m_Device, channels, m_Data.channel, m_Stride, GetPresentChannelMask(m_Data));
  gGL.glDrawElements(strip ? GL_TRIANGLE_STRIP : GL_TRIANGLES, GLsizei(indexCount), GL_UNSIGNED_SHORT, indices);
  m_Device.GetFrameStats().AddDrawCall(int32_t(triangleCount), int32_t(vertexCount));
}

int32_t VBOClientGL::GetRuntimeMemorySize() const
{
  return ClampToInt32(m_VertexBytes + m_IndexBytes);
}
