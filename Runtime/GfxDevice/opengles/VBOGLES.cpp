/*
 * Draws meshes, per-frame chunks and immediate-mode vertices through the fixed-function client
 * arrays of OpenGL ES 1.x. GLESVBO keeps an interleaved copy of a mesh and, unless it is streamed,
 * a GL buffer filled from that copy. DynamicGLESVBO lends out its own memory, and its calls must
 * run in the order GetChunk, ReleaseChunk, DrawChunk. Indexed draws from both end in the device's
 * DrawIndexed, which sets up the arrays first. The device records the enabled arrays and the
 * selected client unit, so that SetupClientArrays sends only the enables that differ.
 */
#include "Runtime/GfxDevice/opengles/VBOGLES.h"
#include <algorithm>
#include <cstring>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLESCalls.h"
#include "Runtime/GfxDevice/opengles20/VBOGLES20.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Starting sizes of the dynamic buffer's two areas; Grow replaces an area when a chunk needs more.
constexpr size_t kInitialVertexBytes = 32768;
constexpr size_t kInitialIndexBytes = 8096;

// In a strip each index after the second adds a triangle, so 5 indices give 3, and fewer than 3
// give 0 rather than a negative count. In a list an incomplete last triangle is dropped: 5 indices
// give 1.
int32_t TrianglesOf(bool strip, uint32_t indexCount)
{
  return strip ? std::max<int32_t>(int32_t(indexCount) - 2, 0) : int32_t(indexCount / 3);
}
}

// --- The device's draw operations ----------------------------------------------------

void GfxDeviceGLES::ActivateClientUnit(int32_t unit)
{
  // Texture coordinate pointers and their enable apply to the client unit selected last, so this
  // must be called before either is changed for a unit.
  if (unit != m_ClientUnit)
  {
    GLES_CALL(glClientActiveTexture)(GL_TEXTURE0 + GLenum(unit));
    m_ClientUnit = unit;
  }
}

// The caller must have bound the right array buffer, or 0, beforehand. Each pointer call captures
// that binding: with a buffer bound, the layout's values are taken as offsets into it, and with
// none as memory addresses. The pointers are sent on every call, while the enables go out only
// when they change.
void GfxDeviceGLES::SetupClientArrays(const ChannelAssigns& channels, const ChannelLayoutGLES20& layout,
                                      uint32_t presentMask)
{
  const int32_t units = GetGraphicsCaps().maxTexUnits > 2 ? kMaxTextureUnitsGLES : 2;
  uint32_t wanted = 0;
  // The channel a component reads, when the vertices have it.
  auto source = [&](int32_t component) {
    const int32_t channel = channels.GetSourceForTarget(component);
    return channel >= 0 && channel < kShaderChannelCount && (presentMask & (1u << channel)) != 0 ? channel : -1;
  };
  const int32_t position = source(1);
  if (position >= 0)
  {
    GLES_CALL(glVertexPointer)(3, GL_FLOAT, layout.stride, layout.channel[position]);
    wanted |= kClientArrayVertexGLES;
  }
  const int32_t color = source(2);
  // The colour array is declared as four unsigned bytes, so it is fed from the colour channel
  // alone. The normal and texture coordinate arrays are declared as floats and turn that channel
  // away.
  if (color == kShaderChannelColor)
  {
    GLES_CALL(glColorPointer)(4, GL_UNSIGNED_BYTE, layout.stride, layout.channel[color]);
    wanted |= kClientArrayColorGLES;
  }
  const int32_t normal = source(3);
  if (normal >= 0 && normal != kShaderChannelColor)
  {
    GLES_CALL(glNormalPointer)(GL_FLOAT, layout.stride, layout.channel[normal]);
    wanted |= kClientArrayNormalGLES;
  }
  for (int32_t unit = 0; unit < units; ++unit)
  {
    // Texgen units take positions or normals as three-float coordinates.
    const uint32_t bit = 1u << unit;
    // If a unit is marked for both kinds of texgen, positions win. When the vertices lack the
    // needed channel, the unit gets no coordinate array at all instead of falling back to its
    // assigned source.
    int32_t channel = -1;
    GLint size = 2;
    if ((m_PositionTexGenMask & bit) != 0 || (m_NormalTexGenMask & bit) != 0)
    {
      channel = (m_PositionTexGenMask & bit) != 0 ? kShaderChannelVertex : kShaderChannelNormal;
      size = 3;
      if ((presentMask & (1u << channel)) == 0)
        channel = -1;
    }
    else
    {
      // Texture coordinates of unit 0 are component 5, those of unit 1 component 6, and so on. The
      // size is capped at 4, the most that glTexCoordPointer accepts.
      channel = source(5 + unit);
      if (channel == kShaderChannelColor)
        channel = -1;
      else if (channel >= 0)
        size = GLint(std::min(GetVertexChannelDimension(channel), 4));
    }
    if (channel < 0)
      continue;
    ActivateClientUnit(unit);
    GLES_CALL(glTexCoordPointer)(size, GL_FLOAT, layout.stride, layout.channel[channel]);
    wanted |= kClientArrayTexCoord0GLES << unit;
  }
  // The exclusive-or leaves the arrays whose state must flip. Going from vertex and colour to
  // vertex and normal, the vertex bit cancels out, colour is switched off and normal is switched
  // on.
  const uint32_t changed = wanted ^ m_ClientArrays;
  auto toggle = [&](uint32_t bit, GLenum array) {
    if ((changed & bit) == 0)
      return;
    if ((wanted & bit) != 0)
      GLES_CALL(glEnableClientState)(array);
    else
      GLES_CALL(glDisableClientState)(array);
  };
  toggle(kClientArrayVertexGLES, GL_VERTEX_ARRAY);
  toggle(kClientArrayColorGLES, GL_COLOR_ARRAY);
  toggle(kClientArrayNormalGLES, GL_NORMAL_ARRAY);
  // This loop goes over all units the record can hold, not just those set up above, so that a unit
  // left enabled by an earlier draw is switched off. Units the device does not have are skipped,
  // and the client unit is selected before its array is toggled.
  for (int32_t unit = 0; unit < kMaxTextureUnitsGLES; ++unit)
  {
    const uint32_t bit = kClientArrayTexCoord0GLES << unit;
    if ((changed & bit) == 0 || unit >= std::max(GetGraphicsCaps().maxTexUnits, 1))
      continue;
    ActivateClientUnit(unit);
    toggle(bit, GL_TEXTURE_COORD_ARRAY);
  }
  m_ClientArrays = wanted;
}

// Switches off only the arrays recorded as enabled, so the record has to be accurate when this is
// called. Afterwards it is 0, and the next SetupClientArrays enables whatever it needs from
// scratch.
void GfxDeviceGLES::DisableClientArrays()
{
  if ((m_ClientArrays & kClientArrayVertexGLES) != 0)
    GLES_CALL(glDisableClientState)(GL_VERTEX_ARRAY);
  if ((m_ClientArrays & kClientArrayColorGLES) != 0)
    GLES_CALL(glDisableClientState)(GL_COLOR_ARRAY);
  if ((m_ClientArrays & kClientArrayNormalGLES) != 0)
    GLES_CALL(glDisableClientState)(GL_NORMAL_ARRAY);
  const int32_t units = std::clamp(GetGraphicsCaps().maxTexUnits, 1, kMaxTextureUnitsGLES);
  for (int32_t unit = 0; unit < units; ++unit)
  {
    if ((m_ClientArrays & (kClientArrayTexCoord0GLES << unit)) == 0)
      continue;
    ActivateClientUnit(unit);
    GLES_CALL(glDisableClientState)(GL_TEXTURE_COORD_ARRAY);
  }
  m_ClientArrays = 0;
}

void GfxDeviceGLES::DrawIndexed(uint32_t arrayBuffer, const ChannelAssigns& channels, const ChannelLayoutGLES20& layout,
                                uint32_t presentMask, const uint16_t* indices, uint32_t indexCount, bool strip, uint32_t vertexCount,
                                int32_t triangleCount)
{
  // The buffer must be bound before the arrays are set up, since the pointer calls capture the
  // binding; 0 makes the layout's values plain addresses. The indices are a memory address in
  // either case, which requires that no element array buffer is bound.
  GLES_CALL(glBindBuffer)(GL_ARRAY_BUFFER, arrayBuffer);
  SetupClientArrays(channels, layout, presentMask);
  BeforeDrawCall(false);
  GLES_CALL(glDrawElements)(strip ? GL_TRIANGLE_STRIP : GL_TRIANGLES, GLsizei(indexCount), GL_UNSIGNED_SHORT, indices);
  // A triangle count of 0 or less means the caller gave none, and the statistics then use one
  // derived from the indices.
  AddDrawStats(triangleCount > 0 ? triangleCount : TrianglesOf(strip, indexCount), int32_t(vertexCount));
}

// --- Immediate mode ----------------------------------------------------------------------

void GfxDeviceGLES::ImmediateBegin(GfxPrimitiveType type)
{
  m_Immediate.Begin(type);
}

void GfxDeviceGLES::ImmediateVertex(float x, float y, float z)
{
  // 252 vertices close whole lines, triangles and quads alike.
  if (m_Immediate.Count() >= 252)
  {
    // 252 divides by 2, 3 and 4, which makes 126 lines, 84 triangles or 63 quads. ImmediateEnd
    // draws and empties the vertices but leaves the primitive type, so it can be read back to open
    // the next batch, where the 253rd vertex becomes the first.
    ImmediateEnd();
    ImmediateBegin(m_Immediate.Primitive());
  }
  m_Immediate.Add(x, y, z);
}

void GfxDeviceGLES::ImmediateNormal(float x, float y, float z)
{
  m_Immediate.Normal(x, y, z);
}

void GfxDeviceGLES::ImmediateColor(float r, float g, float b, float a)
{
  m_Immediate.Color(r, g, b, a);
}

void GfxDeviceGLES::ImmediateTexCoordAll(float x, float y, float z)
{
  m_Immediate.TexCoordAll(x, y, z);
}

void GfxDeviceGLES::ImmediateTexCoord(int32_t unit, float x, float y, float z)
{
  if (!m_Immediate.TexCoord(unit, x, y, z))
    LogMessage("Invalid unit for texcoord", 0, kGLESDeviceFile, 1878, kLogModeError);
}

void GfxDeviceGLES::ImmediateEnd()
{
  const int32_t count = m_Immediate.Count();
  if (count == 0)
    return;
  const uint8_t* base = m_Immediate.Data();
  const GLsizei stride = kImmediateVertexSizeGLES;
  // The vertices lie in ordinary memory. With a buffer still bound, the addresses below would be
  // taken as offsets into it.
  GLES_CALL(glBindBuffer)(GL_ARRAY_BUFFER, 0);
  // Byte layout of a vertex: position at 0, normal at 12, colour at 24, and from 28 on two floats
  // per unit, so unit 3 starts at 28 + 3 * 8 = 52. It has to match what ImmediateVerticesGLES
  // writes.
  GLES_CALL(glVertexPointer)(3, GL_FLOAT, stride, base);
  GLES_CALL(glNormalPointer)(GL_FLOAT, stride, base + 12);
  GLES_CALL(glColorPointer)(4, GL_UNSIGNED_BYTE, stride, base + 24);
  GLES_CALL(glEnableClientState)(GL_VERTEX_ARRAY);
  GLES_CALL(glEnableClientState)(GL_NORMAL_ARRAY);
  GLES_CALL(glEnableClientState)(GL_COLOR_ARRAY);
  uint32_t arrays = kClientArrayVertexGLES | kClientArrayNormalGLES | kClientArrayColorGLES;
  const int32_t units = std::clamp(GetGraphicsCaps().maxTexUnits, 1, kMaxTextureUnitsGLES);
  for (int32_t unit = 0; unit < units; ++unit)
  {
    ActivateClientUnit(unit);
    GLES_CALL(glTexCoordPointer)(2, GL_FLOAT, stride, base + 28 + unit * 8);
    GLES_CALL(glEnableClientState)(GL_TEXTURE_COORD_ARRAY);
    arrays |= kClientArrayTexCoord0GLES << unit;
  }
  // The arrays were enabled without consulting the record, so it is overwritten here.
  // DisableClientArrays further down relies on it to know what to switch off.
  m_ClientArrays = arrays;
  BeforeDrawCall(true);
  int32_t primitives = 0;
  switch (m_Immediate.Primitive())
  {
    case kPrimitiveQuads:
    {
      // The index list is the same for each batch, so it is built at the first quad draw and kept.
      if (m_ImmediateQuadIndices.empty())
      {
        m_ImmediateQuadIndices.resize(size_t(kImmediateQuadCountGLES) * 6);
        GfxDeviceGLES20::FillQuadIndices(m_ImmediateQuadIndices.data(), kImmediateQuadCountGLES);
      }
      // Only whole quads are drawn, and no more than the index list covers. 10 vertices give 2
      // quads, drawn with 12 indices and counted as 4 triangles; the last 2 vertices are dropped.
      const int32_t quads = std::min(count / 4, kImmediateQuadCountGLES);
      GLES_CALL(glDrawElements)(GL_TRIANGLES, quads * 6, GL_UNSIGNED_SHORT, m_ImmediateQuadIndices.data());
      primitives = quads * 2;
      break;
    }
    case kPrimitiveTriangleStripDeprecated:
      GLES_CALL(glDrawArrays)(GL_TRIANGLE_STRIP, 0, count);
      primitives = std::max(count - 2, 0);
      break;
    case kPrimitiveLines:
      GLES_CALL(glDrawArrays)(GL_LINES, 0, count);
      primitives = count / 2;
      break;
    default:
      GLES_CALL(glDrawArrays)(GL_TRIANGLES, 0, count);
      primitives = count / 3;
      break;
  }
  AddDrawStats(primitives, count);
  // The pointers refer to the immediate vertices' own storage, which is refilled and may move as
  // it grows. Switching the arrays off keeps a later draw from reading through them.
  DisableClientArrays();
  m_Immediate.Clear();
}

// --- GLESVBO ---------------------------------------------------------------------------------

GLESVBO::GLESVBO(GfxDeviceGLES& device) : m_Device(device)
{
}

GLESVBO::~GLESVBO()
{
  ReleaseAPIObjects();
}

// The copy goes along with the GL buffer, so Recreate has nothing to restore after this, and the
// draw methods return early until UpdateVertexData supplies vertices again.
void GLESVBO::ReleaseAPIObjects()
{
  if (m_Buffer != 0)
    GLES_CALL(glDeleteBuffers)(1, &m_Buffer);
  m_Buffer = 0;
  BRIMO_FREE(kMemVertexData, m_CPUCopy);
  m_CPUCopy = nullptr;
  m_VertexSize = 0;
}

// Needs a buffer name and a copy in place. It ends with no buffer bound, so that pointers into
// memory set afterwards are not taken as offsets.
void GLESVBO::Upload()
{
  GLES_CALL(glBindBuffer)(GL_ARRAY_BUFFER, m_Buffer);
  GLES_CALL(glBufferData)(GL_ARRAY_BUFFER, GLsizeiptr(m_VertexSize), m_CPUCopy, GL_STATIC_DRAW);
  GLES_CALL(glBindBuffer)(GL_ARRAY_BUFFER, 0);
  m_Device.GetFrameStats().AddUploadVBO(int32_t(m_VertexSize));
}

void GLESVBO::UpdateVertexData(const VertexBufferData& data)
{
  const size_t size = GetInterleavedVertexDataSize(data);
  // Data of the same size is written over the existing copy. Otherwise the copy is replaced
  // without carrying over its contents, as all of it is rewritten below. With no data or a failed
  // allocation the copy is null and its size 0, which the draw methods test before drawing.
  if (size != m_VertexSize || m_CPUCopy == nullptr)
  {
    BRIMO_FREE(kMemVertexData, m_CPUCopy);
    m_CPUCopy = size > 0 ? static_cast<uint8_t*>(BRIMO_MALLOC_NULL(kMemVertexData, size, 32)) : nullptr;
    m_VertexSize = m_CPUCopy != nullptr ? size : 0;
    if (m_CPUCopy == nullptr)
      return;
  }
  // Stride, count, mask and offsets all describe the copy just written and must change together
  // with it, because Layout builds the array pointers from them. The offsets depend on the new
  // mask, so the mask is set first.
  m_Stride = CopyVertexDataInterleaved(data, m_CPUCopy);
  m_VertexCount = uint32_t(std::max(data.vertexCount, 0));
  m_ChannelMask = GetPresentChannelMask(data);
  GetInterleavedChannelOffsets(m_ChannelMask, 0, m_ChannelOffsets);
  if (IsStreamed())
  {
    // A mesh that turned streamed draws from its copy from now on.
    if (m_Buffer != 0)
      GLES_CALL(glDeleteBuffers)(1, &m_Buffer);
    m_Buffer = 0;
    return;
  }
  // The buffer name is created once and reused; Upload gives it new storage each time, so a
  // changed size needs no new name.
  if (m_Buffer == 0)
    GLES_CALL(glGenBuffers)(1, &m_Buffer);
  Upload();
}

void GLESVBO::UpdateIndexData(const IndexBufferData& data)
{
  const size_t size = GetIndexBufferDataSize(data);
  // Only 16-bit indices are taken. Refused data leaves the previous indices in place, while valid
  // data of size 0 empties the list, after which DrawVBO draws nothing.
  if (data.elementSize != 2 || (size > 0 && data.indices == nullptr))
    return;
  // A copy: the mesh may free or move its indices without telling the buffer.
  const uint16_t* indices = static_cast<const uint16_t*>(data.indices);
  m_Indices.assign(indices, indices + size / 2);
  // The largest index is found once here, so that DrawVBO can check a draw without scanning the
  // list each time.
  m_MaxIndex = m_Indices.empty() ? 0 : *std::max_element(m_Indices.begin(), m_Indices.end());
}

ChannelLayoutGLES20 GLESVBO::Layout() const
{
  // Offsets into the GL buffer, or pointers into the copy without one.
  return MakeInterleavedLayoutGLES(m_Buffer != 0 ? nullptr : m_CPUCopy, m_ChannelMask, m_ChannelOffsets, m_Stride);
}

void GLESVBO::DrawVBO(const ChannelAssigns& channels, uint32_t firstIndexByte, uint32_t indexCount, int32_t topology,
                      uint32_t triangleCount, uint32_t, uint32_t vertexCount, uint32_t, int32_t)
{
  // Ranges come from the mesh: never let GL read past the indices.
  const uint64_t indexBytes = uint64_t(m_Indices.size()) * 2;
  // The sum is taken in 64 bits so that it cannot wrap around. With 8 indices, or 16 bytes, a
  // start at byte 6 with 6 indices ends at 18 and is refused. An odd start would fall in the
  // middle of an index.
  if (m_Indices.empty() || m_CPUCopy == nullptr || (firstIndexByte & 1) != 0 ||
      uint64_t(firstIndexByte) + uint64_t(indexCount) * 2 > indexBytes)
    return;
  // Applies when GL reads straight from the copy, where an index past the last vertex would read
  // beyond the allocation. With 4 vertices the highest valid index is 3. The test covers the whole
  // index list, not just the range being drawn.
  if (m_Buffer == 0 && m_MaxIndex >= m_VertexCount)
  {
    ErrorString("OpenGL ES device: a mesh's indices name vertices it does not have; not drawn");
    return;
  }
  // The byte offset becomes an index position, so byte 6 is index 3. A topology other than 0 is
  // drawn as a strip.
  m_Device.DrawIndexed(m_Buffer, channels, Layout(), m_ChannelMask, m_Indices.data() + firstIndexByte / 2, indexCount, topology != 0,
                       vertexCount, int32_t(triangleCount));
}

void GLESVBO::DrawCustomIndexed(const ChannelAssigns& channels, const uint16_t* indices, uint32_t indexCount, bool strip,
                                uint32_t triangleCount, uint32_t, uint32_t vertexEnd, uint32_t, uint32_t, int32_t)
{
  if (indices == nullptr || indexCount == 0 || m_CPUCopy == nullptr)
    return;
  // These indices belong to the caller and have no stored maximum, so they are scanned on each
  // draw from the copy. The null and zero-count test above must come first, since the scan
  // dereferences its result.
  if (m_Buffer == 0 && *std::max_element(indices, indices + indexCount) >= m_VertexCount)
  {
    ErrorString("OpenGL ES device: a batch's indices name vertices the buffer does not have; not drawn");
    return;
  }
  m_Device.DrawIndexed(m_Buffer, channels, Layout(), m_ChannelMask, indices, indexCount, strip, vertexEnd, int32_t(triangleCount));
}

// The caller is given pointers into the copy, not memory mapped by GL. Its writes reach a GL
// buffer only through UnmapVertexStream, so the two calls must be paired; until then m_Buffer
// stays bound.
bool GLESVBO::MapVertexStream(VertexBufferData& outData, uint32_t)
{
  if (m_CPUCopy == nullptr)
    return false;
  GLES_CALL(glBindBuffer)(GL_ARRAY_BUFFER, m_Buffer);
  DescribeInterleavedVerticesGLES(outData, m_CPUCopy, m_ChannelMask, m_ChannelOffsets, m_Stride, m_VertexCount);
  m_IsStreamMapped = true;
  return true;
}

void GLESVBO::UnmapVertexStream(uint32_t)
{
  m_IsStreamMapped = false;
  // The whole copy is sent again, however little of it was written. Without a GL buffer nothing
  // needs sending, because draws read the copy directly.
  if (m_Buffer != 0 && m_CPUCopy != nullptr)
  {
    GLES_CALL(glBindBuffer)(GL_ARRAY_BUFFER, m_Buffer);
    GLES_CALL(glBufferData)(GL_ARRAY_BUFFER, GLsizeiptr(m_VertexSize), m_CPUCopy, GL_STATIC_DRAW);
  }
  GLES_CALL(glBindBuffer)(GL_ARRAY_BUFFER, 0);
}

// For use after the GL context was lost. The name is zeroed rather than deleted, as the same
// number could belong to another object in the new context. The buffer is then refilled from the
// copy, which is why the copy is kept after an upload.
void GLESVBO::Recreate()
{
  // The old name died with its context.
  m_Buffer = 0;
  if (IsStreamed() || m_CPUCopy == nullptr)
    return;
  GLES_CALL(glGenBuffers)(1, &m_Buffer);
  Upload();
}

// --- DynamicGLESVBO ---------------------------------------------------------------------------

DynamicGLESVBO::DynamicGLESVBO(GfxDeviceGLES& device) : m_Device(device)
{
  Grow(m_Vertices, m_VertexCapacity, kInitialVertexBytes);
  Grow(m_Indices, m_IndexCapacity, kInitialIndexBytes);
}

DynamicGLESVBO::~DynamicGLESVBO()
{
  BRIMO_FREE(kMemVertexData, m_Vertices);
  BRIMO_FREE(kMemVertexData, m_Indices);
}

// Makes room for at least the given number of bytes and never shrinks. The old contents are not
// carried over, and pointers lent out earlier become invalid when the area is replaced. The new
// block is allocated before the old one is freed, so a failure leaves area and capacity as they
// were.
bool DynamicGLESVBO::Grow(uint8_t*& area, size_t& capacity, uint64_t bytes)
{
  if (capacity >= bytes)
    return true;
  uint8_t* grown = static_cast<uint8_t*>(BRIMO_MALLOC_NULL(kMemVertexData, size_t(bytes), 32));
  if (grown == nullptr)
    return false;
  BRIMO_FREE(kMemVertexData, area);
  area = grown;
  capacity = size_t(bytes);
  return true;
}

uint64_t DynamicGLESVBO::ChunkVertexBytes(uint32_t maxVertices, uint32_t stride)
{
  // A request for 0 vertices counts as 8, and the size is rounded up to a multiple of 8: 3
  // vertices of 20 bytes take 60, rounded to 64. The result 0 means too large, or a stride of 0,
  // and GetChunk refuses both.
  const uint64_t bytes = (uint64_t(maxVertices != 0 ? maxVertices : 8) * stride + 7) / 8 * 8;
  return bytes <= kMaxDynamicChunkBytesGLES ? bytes : 0;
}

bool DynamicGLESVBO::GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, int32_t renderMode,
                              void** outVertices, void** outIndices)
{
  // Cleared before anything can fail. Grow may replace the memory that the last layout points to,
  // and with the mask at 0 DrawChunk does not touch that layout.
  m_LendedChunk = false;
  m_LastChunkShaderChannelMask = 0;
  if (outVertices == nullptr || !IsValidRenderMode(renderMode))
    return false;
  const uint32_t stride = uint32_t(GetVertexStrideForChannelMask(channelMask));
  const uint64_t vertexBytes = ChunkVertexBytes(maxVertices, stride);
  const bool indexed = IsIndexedRenderMode(renderMode);
  const uint64_t indexBytes = indexed ? uint64_t(maxIndices) * 2 : 0;
  // The limits are tested before the two Grow calls, so an oversized request allocates nothing.
  // For modes without indices indexBytes is 0, which Grow accepts at once.
  if (stride == 0 || vertexBytes == 0 || indexBytes > kMaxDynamicChunkBytesGLES || (indexBytes > 0 && outIndices == nullptr) ||
      !Grow(m_Vertices, m_VertexCapacity, vertexBytes) || !Grow(m_Indices, m_IndexCapacity, indexBytes))
    return false;
  *outVertices = m_Vertices;
  if (outIndices != nullptr)
    *outIndices = indexBytes > 0 ? m_Indices : nullptr;
  // These limits are what ReleaseChunk checks the written counts against, so a request for 0
  // vertices allows up to 8.
  m_ChunkMaxVertices = maxVertices != 0 ? maxVertices : 8;
  m_ChunkMaxIndices = indexBytes > 0 ? maxIndices : 0;
  m_LastChunkShaderChannelMask = channelMask;
  m_LastChunkStride = stride;
  m_LastRenderMode = renderMode;
  m_LendedChunk = true;
  return true;
}

void DynamicGLESVBO::ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices)
{
  if (!m_LendedChunk)
    return;
  m_LendedChunk = false;
  // More than the chunk holds would read past what was written.
  if (actualVertices > m_ChunkMaxVertices || actualIndices > m_ChunkMaxIndices)
    actualVertices = actualIndices = 0;
  m_LastChunkVertices = actualVertices;
  m_LastChunkIndices = actualIndices;
  const bool indexed = IsIndexedRenderMode(m_LastRenderMode);
  // A mask of 0 is the mark for nothing to draw, which DrawChunk tests first. An indexed chunk
  // needs both vertices and indices to count as filled.
  if (actualVertices == 0 || (indexed && actualIndices == 0))
  {
    m_LastChunkShaderChannelMask = 0;
    return;
  }
  uint32_t offsets[kShaderChannelCount] = {};
  GetInterleavedChannelOffsets(m_LastChunkShaderChannelMask, 0, offsets);
  // The layout holds addresses inside m_Vertices, so it is good only until the next GetChunk,
  // which may replace that memory.
  m_Layout = MakeInterleavedLayoutGLES(m_Vertices, m_LastChunkShaderChannelMask, offsets, int32_t(m_LastChunkStride));
}

// Drawing does not use up the chunk: it can be drawn again, with other channels too, until the
// next GetChunk.
void DynamicGLESVBO::DrawChunk(const ChannelAssigns& channels, uint32_t triangleCount)
{
  const uint32_t mask = m_LastChunkShaderChannelMask;
  if (mask == 0 || m_LastChunkVertices == 0)
    return;
  const uint16_t* indices = reinterpret_cast<const uint16_t*>(m_Indices);
  switch (m_LastRenderMode)
  {
    case kDrawIndexedTriangles:
    case kDrawIndexedTriangleStrip:
      m_Device.DrawIndexed(0, channels, m_Layout, mask, indices, m_LastChunkIndices,
                           m_LastRenderMode == kDrawIndexedTriangleStrip, m_LastChunkVertices, int32_t(triangleCount));
      break;
    case kDrawQuads:
    {
      if (m_QuadIndices.empty())
      {
        m_QuadIndices.resize(size_t(kQuadIndexQuadsGLES) * 6);
        GfxDeviceGLES20::FillQuadIndices(m_QuadIndices.data(), kQuadIndexQuadsGLES);
      }
      // Whole quads only, in pieces the 16-bit list reaches, each with its
      // pointers moved to the piece's first vertex.
      const uint32_t quads = m_LastChunkVertices / 4;
      // The index list starts at vertex 0 for each piece, so a copy of the layout is moved on by
      // first * 4 vertices. With a stride of 20, each quad already drawn moves the pointers by 80
      // bytes. The triangle count passed in is not used here; each quad counts as 2.
      for (uint32_t first = 0; first < quads; first += kQuadIndexQuadsGLES)
      {
        const uint32_t piece = std::min<uint32_t>(quads - first, kQuadIndexQuadsGLES);
        ChannelLayoutGLES20 layout = m_Layout;
        for (int32_t c = 0; c < kShaderChannelCount; ++c)
          if ((mask & (1u << c)) != 0)
            layout.channel[c] += size_t(first) * 4 * m_LastChunkStride;
        m_Device.DrawIndexed(0, channels, layout, mask, m_QuadIndices.data(), piece * 6, false, piece * 4,
                             int32_t(piece * 2));
      }
      break;
    }
    // Handles the modes without indices other than quads, drawn as one strip over all vertices.
    // The steps mirror DrawIndexed: buffer 0 is bound first so that the layout's addresses are
    // read as such. The triangle count goes into the statistics as given, with no fallback.
    default:
      GLES_CALL(glBindBuffer)(GL_ARRAY_BUFFER, 0);
      m_Device.SetupClientArrays(channels, m_Layout, mask);
      m_Device.BeforeDrawCall(false);
      GLES_CALL(glDrawArrays)(GL_TRIANGLE_STRIP, 0, GLsizei(m_LastChunkVertices));
      m_Device.AddDrawStats(int32_t(triangleCount), int32_t(m_LastChunkVertices));
      break;
  }
}

// --- Device slots ------------------------------------------------------------------------------

VBO* GfxDeviceGLES::CreateVBO()
{
  GLESVBO* vbo = BRIMO_NEW(GLESVBO, kMemRenderer)(*this);
  AddVBOToList(vbo);
  return vbo;
}

DynamicVBO& GfxDeviceGLES::GetDynamicVBO()
{
  // Created at the first request and then shared by all callers. As it holds a single chunk, one
  // user has to finish drawing before another calls GetChunk.
  if (m_DynamicVBO == nullptr)
    m_DynamicVBO = BRIMO_NEW(DynamicGLESVBO, kMemRenderer)(*this);
  return *m_DynamicVBO;
}
