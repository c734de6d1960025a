/*
 * Lends out CPU memory for per-frame geometry and draws it through OpenGL client arrays, with no
 * buffer object involved. The calls go in order: GetChunk lends the memory and fixes the layout
 * and limits, ReleaseChunk records how much was written, and DrawChunk draws that much. Both
 * memory blocks are reused from chunk to chunk, so a new GetChunk invalidates the previous chunk's
 * pointers and contents.
 */
#include "Runtime/GfxDevice/opengl/DynamicVBOGL.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/opengl/GLClientArrays.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/GfxDevice/opengl/VBOGL.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Callers that do not know their vertex count yet get room for a few.
constexpr uint32_t kDefaultChunkVertices = 8;
}

DynamicVBOGL::~DynamicVBOGL()
{
  Free(m_Vertices);
  Free(m_Indices);
}

bool DynamicVBOGL::Reserve(Block& block, uint64_t size)
{
  // Blocks only grow, and growing frees the old memory first, so earlier contents are not carried
  // over. On failure the block is left empty.
  if (block.memory != nullptr && block.capacity >= size)
    return true;
  Free(block);
  if (size > uint64_t(SIZE_MAX / 2))
    return false;
  // A request for zero bytes still allocates one, so success comes with a non-null pointer.
  block.memory = BRIMO_MALLOC_NULL(kMemVertexData, size_t(size != 0 ? size : 1), 16);
  if (block.memory == nullptr)
    return false;
  block.capacity = size_t(size);
  return true;
}

void DynamicVBOGL::Free(Block& block)
{
  if (block.memory != nullptr)
    BRIMO_FREE(kMemVertexData, block.memory);
  block = Block();
}

bool DynamicVBOGL::GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, int32_t renderMode,
                            void** outVertices, void** outIndices)
{
  *outVertices = nullptr;
  if (outIndices != nullptr)
    *outIndices = nullptr;
  // Cleared before any check, so a refused request leaves nothing to release or draw.
  m_LendedChunk = false;
  m_LastChunkVertices = m_LastChunkIndices = 0;
  if (!IsValidRenderMode(renderMode))
    return false;
  m_LastChunkShaderChannelMask = channelMask & ((1u << kShaderChannelCount) - 1);
  // Batches ask for the same layout chunk after chunk.
  if (m_LayoutMask != int64_t(m_LastChunkShaderChannelMask))
  {
    m_LayoutMask = m_LastChunkShaderChannelMask;
    // Stride and offsets depend on the mask alone and are recomputed only when it changes.
    m_LastChunkStride = uint32_t(GetVertexStrideForChannelMask(m_LastChunkShaderChannelMask));
    GetInterleavedChannelOffsets(m_LastChunkShaderChannelMask, 0, m_ChannelOffsets);
  }
  m_LastRenderMode = renderMode;
  m_ChunkMaxVertices = maxVertices != 0 ? maxVertices : kDefaultChunkVertices;
  // Modes without indices get a limit of 0, so ReleaseChunk rejects any index count for them.
  m_ChunkMaxIndices = IsIndexedRenderMode(renderMode) ? maxIndices : 0;
  if (!Reserve(m_Vertices, m_ChunkMaxVertices * m_LastChunkStride))
    return false;
  if (m_ChunkMaxIndices != 0)
  {
    // An indexed chunk is refused when the caller gives no place for the index pointer.
    if (outIndices == nullptr || !Reserve(m_Indices, m_ChunkMaxIndices * sizeof(uint16_t)))
      return false;
    *outIndices = m_Indices.memory;
  }
  *outVertices = m_Vertices.memory;
  m_LendedChunk = true;
  return true;
}

void DynamicVBOGL::ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices)
{
  // A release without a lent chunk is ignored and keeps the counts of the last one.
  if (!m_LendedChunk)
    return;
  m_LendedChunk = false;
  m_LastChunkVertices = m_LastChunkIndices = 0;
  // The counts are already zero here, so a rejected chunk draws nothing. A caller that asked for 0
  // vertices got room for 8, and releasing 9 ends here.
  if (actualVertices > m_ChunkMaxVertices || actualIndices > m_ChunkMaxIndices)
  {
    ErrorString("OpenGL device: a dynamic chunk was released with more vertices or indices than it asked for");
    return;
  }
  if (actualVertices == 0 || (IsIndexedRenderMode(m_LastRenderMode) && actualIndices == 0))
    return;
  m_LastChunkVertices = actualVertices;
  m_LastChunkIndices = actualIndices;
}

void DynamicVBOGL::DrawChunk(const ChannelAssigns& channels, uint32_t triangleCount)
{
  if (m_LastChunkVertices == 0)
    return;
  // While a buffer object is bound, OpenGL reads array pointers as offsets into it, so the targets
  // must be unbound before client memory is used.
  UnbindGLBufferTargets();
  const void* pointers[kShaderChannelCount];
  // Vertices are interleaved: each channel starts at its own offset in the block, and all share
  // one stride. The mask passed below tells which channels are present.
  for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
    pointers[channel] = static_cast<const uint8_t*>(m_Vertices.memory) + m_ChannelOffsets[channel];
  SetUpGLVertexArrays(m_Device, channels, pointers, int32_t(m_LastChunkStride), m_LastChunkShaderChannelMask);
  const GLsizei vertices = GLsizei(m_LastChunkVertices);
  const GLsizei indices = GLsizei(m_LastChunkIndices);
  switch (m_LastRenderMode)
  {
    case kDrawTriangleStrip: gGL.glDrawArrays(GL_TRIANGLE_STRIP, 0, vertices); break;
    case kDrawQuads: gGL.glDrawArrays(GL_QUADS, 0, vertices); break;
    case kDrawIndexedTriangleStrip:
      gGL.glDrawElements(GL_TRIANGLE_STRIP, indices, GL_UNSIGNED_SHORT, m_Indices.memory);
      break;
    // Any other mode that GetChunk accepted is drawn as an indexed triangle list.
    default: gGL.glDrawElements(GL_TRIANGLES, indices, GL_UNSIGNED_SHORT, m_Indices.memory); break;
  }
  m_Device.GetFrameStats().AddDrawCall(int32_t(triangleCount), int32_t(m_LastChunkVertices));
}
