/*
 * Keeps a mesh's vertex channels, 16-bit index buffer, submeshes and skin in step with each other,
 * and moves them to the graphics device and to and from storage. An edit such as SetIndices waits
 * for the render thread, changes the arrays, sets a dirty flag and notifies the mesh's users.
 * GetSharedVBO reads the dirty flags and uploads only the side that changed. Transfer handles the
 * current and older stored versions and ends a read in CheckLoadedData, which empties a mesh whose
 * parts do not fit together. PostLoad drops the derived caches and fills the device buffer.
 */
#include "Runtime/Filters/Mesh/Mesh.h"

#include <algorithm>
#include <cstring>
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Geometry/TriangleStrips.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Copies the two bytes instead of dereferencing a uint16_t pointer, so the address need not be
// even.
uint16_t ReadIndex16(const uint8_t* bytes)
{
  uint16_t value;
  memcpy(&value, bytes, 2);
  return value;
}

// Reads index i from a 32-bit array when wide is set, else from a 16-bit one: i = 3 starts at byte
// 12 or at byte 6. The offset is computed in size_t so that a large i does not wrap in 32 bits.
uint32_t ReadIndex(const void* indices, uint32_t i, bool wide)
{
  uint32_t value;
  if (wide)
    memcpy(&value, static_cast<const uint8_t*>(indices) + size_t(i) * 4, 4);
  else
    value = ReadIndex16(static_cast<const uint8_t*>(indices) + size_t(i) * 2);
  return value;
}
}

// With a count of 0 the results stay at their start values, 0xFFFF and 0, so the minimum is above
// the maximum. Callers must treat an empty range on their own before they compute max - min + 1.
void GetIndexMinMax(const uint16_t* indices, uint32_t count, uint32_t& minIndex, uint32_t& maxIndex)
{
  minIndex = 0xFFFF;
  maxIndex = 0;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(indices);
  for (uint32_t i = 0; i < count; ++i)
  {
    const uint32_t index = ReadIndex16(bytes + size_t(i) * 2);
    minIndex = std::min(minIndex, index);
    maxIndex = std::max(maxIndex, index);
  }
}

// A bone index maximum of -1 means "not computed yet" to GetMaxBoneIndex. Both dirty flags start
// set, so the first GetSharedVBO that gets past its early return uploads vertices and indices.
Mesh::Mesh(MemLabelId label, ObjectCreationMode mode)
  : NamedObject(label, mode),
    m_MeshCompression(0),
    m_MeshUsageFlags(0),
    m_IndexBuffer(kMemVertexData),
    m_SubMeshes(kMemGeometry),
    m_BindPose(kMemGeometry),
    m_CachedBonesAABB(kMemGeometry),
    m_Skin(kMemGeometry),
    m_CachedSkin2(kMemGeometry),
    m_CachedSkin1(kMemGeometry),
    m_MaxBoneIndex(-1),
    m_MinBoneIndex(0),
    m_VBO(nullptr),
    m_VBOChannels(0),
    m_VBOMissingChannels(0),
    m_Owner(0),
    m_CurrentCPUFence(0),
    m_WaitOnCPUFence(false),
    m_VerticesDirty(true),
    m_IndicesDirty(true),
    m_VertexColorsSwizzled(false)
{
  // A new mesh has one empty submesh, so SetIndices on submesh 0 works without a call to
  // SetSubMeshCount. MakeEmpty restores the same state.
  m_SubMeshes.push_back(SubMesh());
}

// The order matters: the render thread must be done with the buffer before it is deleted, and the
// users are told while the buffer and the user list still exist.
Mesh::~Mesh()
{
  WaitOnRenderThreadUse();
  NotifyObjectUsers(kOnDidModifyMeshDelete);
  if (m_VBO != nullptr)
  {
    // A buffer that outlived its device is already out of the device's list.
    if (IsGfxDevice())
      GetGfxDevice().DeleteVBO(m_VBO);
    else
      BRIMO_DELETE(m_VBO, kMemRenderer);
    m_VBO = nullptr;
  }
  m_ObjectUsers.clear();
  // Each unlinks itself.
  while (!m_IntermediateUsers.empty())
    m_IntermediateUsers.front()->OnMeshDestroyed();
}

// The call to GetSharedVBO is made for its upload alone, so its result is dropped. Without a
// device m_VBO stays null and that call returns at once.
void Mesh::PostLoad(PostLoadMode mode)
{
  if (m_VBO == nullptr && IsGfxDevice())
    m_VBO = GetGfxDevice().CreateVBO();
  ClearCachedData();
  m_CollisionMesh.PostLoad(mode);
  uint32_t missing = 0;
  GetSharedVBO(GetAvailableChannels(), missing);
}

// --- Channel access -------------------------------------------------------------

namespace
{
// Converts each element to U through its constructor. The output must have room for one element
// per vertex, since only the input range ends the loop.
template<class T, class U>
void CopyChannel(StrideIterator<const T> begin, StrideIterator<const T> end, U* out)
{
  for (; begin != end; ++begin)
    *out++ = U(*begin);
}
}

void Mesh::GetVertices(Vector3f* out) const
{
  CopyChannel(GetVertexBegin(), GetVertexEnd(), out);
}

void Mesh::GetUv(uint32_t set, Vector2f* out) const
{
  CopyChannel(GetUvBegin(set), GetUvEnd(set), out);
}

// Gives red, green, blue, alpha whatever order the mesh holds: while the stored colours are
// swizzled, exchanging the first and third component again undoes it.
void Mesh::GetColors32(ColorRGBA32* out) const
{
  for (StrideIterator<const ColorRGBA32> it = GetColorBegin(), end = GetColorEnd(); it != end; ++it)
  {
    const ColorRGBA32 c = *it;
    *out++ = m_VertexColorsSwizzled ? ColorRGBA32(c.b, c.g, c.r, c.a) : c;
  }
}

void Mesh::GetColors(ColorRGBAf* out) const
{
  for (StrideIterator<const ColorRGBA32> it = GetColorBegin(), end = GetColorEnd(); it != end; ++it)
  {
    const ColorRGBA32 c = *it;
    *out++ = (m_VertexColorsSwizzled ? ColorRGBA32(c.b, c.g, c.r, c.a) : c).ToColorRGBAf();
  }
}

// Returns null unless the whole range lies in the buffer and starts at an even byte. A submesh at
// byte 6 with 3 indices needs a buffer of at least 12 bytes. The pointer holds only until the
// index buffer is next resized.
const uint16_t* Mesh::GetSubMeshIndexPointer(uint32_t submesh) const
{
  if (submesh >= GetSubMeshCount())
    return nullptr;
  const SubMesh& s = m_SubMeshes[submesh];
  if (uint64_t(s.firstByte) + 2 * uint64_t(s.indexCount) > m_IndexBuffer.size() || m_IndexBuffer.empty() ||
      s.firstByte % 2 != 0)
    return nullptr;
  return reinterpret_cast<const uint16_t*>(m_IndexBuffer.begin() + s.firstByte);
}

uint32_t Mesh::GetTotalTriangleCount() const
{
  uint32_t total = 0;
  for (const SubMesh& s : m_SubMeshes)
    total += s.triangleCount;
  return total;
}

// Scans the skin once and keeps both ends of the range until ClearCachedData sets the maximum back
// to -1. A mesh without a skin gives 0 for both.
int32_t Mesh::GetMaxBoneIndex()
{
  if (m_MaxBoneIndex != -1)
    return m_MaxBoneIndex;
  if (m_Skin.empty())
  {
    m_MinBoneIndex = 0;
    m_MaxBoneIndex = 0;
    return 0;
  }
  int32_t smallest = m_Skin[0].boneIndex[0];
  int32_t largest = smallest;
  for (const BoneInfluence& influence : m_Skin)
    for (int32_t index : influence.boneIndex)
    {
      smallest = std::min(smallest, index);
      largest = std::max(largest, index);
    }
  m_MinBoneIndex = smallest;
  m_MaxBoneIndex = largest;
  return largest;
}

int32_t Mesh::GetMinBoneIndex()
{
  // Called for its side effect: it fills m_MinBoneIndex when the cached range is stale.
  GetMaxBoneIndex();
  return m_MinBoneIndex;
}

// A null indices pointer means the mesh's own index buffer, and count is then ignored: 12 bytes
// are checked as 6 indices. An index equal to vertexCount already fails, as vertices are numbered
// from 0.
bool Mesh::CheckIndicesInRange(uint32_t vertexCount, const uint16_t* indices, uint32_t count) const
{
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(indices);
  if (indices == nullptr)
  {
    bytes = m_IndexBuffer.begin();
    count = uint32_t(m_IndexBuffer.size() / 2);
  }
  for (uint32_t i = 0; i < count; ++i)
  {
    if (ReadIndex16(bytes + size_t(i) * 2) >= vertexCount)
      return false;
  }
  return true;
}

// --- Channel format -------------------------------------------------------------

uint32_t Mesh::FormatVertices(uint32_t channels)
{
  const uint32_t current = GetAvailableChannels();
  // Only channels that are asked for, not yet present and known to the shader mask are added.
  // Existing ones are kept, and when nothing is new there is no resize and no message.
  const uint32_t added = channels & ~current & kAllShaderChannelsMask;
  if (added == 0)
    return 0;
  ResizeVertices(GetVertexCount(), current | added);
  // The device's copy described the old buffer.
  m_VerticesDirty = true;
  NotifyObjectUsers(kOnDidModifyMesh);
  return added;
}

// Fills the given channels of a vertex range: colours become white, the second texture coordinates
// copy the first when those exist, and the rest becomes 0. Channels the mesh lacks are skipped.
void Mesh::InitChannelsToDefault(uint32_t begin, uint32_t count, uint32_t channels)
{
  const uint32_t vertexCount = GetVertexCount();
  if (begin >= vertexCount)
    return;
  // Clamping count against what is left, rather than clamping begin + count, avoids a 32-bit
  // overflow. With 10 vertices, begin 8 and count 5 give an end of 10.
  const uint32_t end = begin + std::min(count, vertexCount - begin);
  for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
  {
    uint8_t* data = (channels & (1u << channel)) != 0 ? m_VertexData.GetChannelPointer(channel) : nullptr;
    if (data == nullptr)
      continue;
    const uint32_t stride = m_VertexData.GetChannel(channel).stride;
    const size_t size = size_t(GetVertexChannelSize(channel));
    const uint8_t* copyFrom = nullptr;
    uint32_t copyStride = 0;
    if (channel == kShaderChannelTexCoord1)
    {
      copyFrom = m_VertexData.GetChannelPointer(kShaderChannelTexCoord0);
      copyStride = m_VertexData.GetChannel(kShaderChannelTexCoord0).stride;
    }
    const uint32_t white = 0xFFFFFFFFu;
    for (uint32_t v = begin; v < end; ++v)
    {
      uint8_t* element = data + size_t(v) * stride;
      if (copyFrom != nullptr)
        memcpy(element, copyFrom + size_t(v) * copyStride, size);
      else if (channel == kShaderChannelColor)
        memcpy(element, &white, size);
      else
        memset(element, 0, size);
    }
  }
}

void Mesh::InitVertexBufferData(uint32_t channels)
{
  // Only colours and second texture coordinates are made up when a request finds them absent.
  // Other absent channels are left for GetVertexBufferData to report as missing.
  const uint32_t addable = (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord1);
  const uint32_t add = channels & addable & ~GetAvailableChannels();
  if (add != 0)
  {
    FormatVertices(GetAvailableChannels() | add);
    InitChannelsToDefault(0, GetVertexCount(), add);
  }
  // White reads the same in either order, so colours filled in just above are not harmed by the
  // swap. Transfer turns the colours back before it stores them.
  if (GetGraphicsCaps().needsToSwizzleVertexColors && !m_VertexColorsSwizzled)
    SwizzleVertexColors(true);
}

// --- Vertex buffers ---------------------------------------------------------------

void Mesh::GetVertexBufferData(VertexBufferData& out, uint32_t channels, uint32_t& missing)
{
  // This must come before any channel pointer is taken, since adding a channel resizes the vertex
  // data and can move it.
  InitVertexBufferData(channels);
  out = VertexBufferData();
  out.channelFormat[kShaderChannelColor] = kChannelFormatColor;
  for (uint32_t s = 0; s < kMaxVertexStreams; ++s)
  {
    const StreamInfo& stream = m_VertexData.GetStream(int32_t(s));
    out.streams[s] = VertexStreamData{stream.channelMask, stream.offset, stream.stride};
  }
  out.vertexSize = int32_t(m_VertexData.GetVertexSize());
  missing = 0;
  // Every supplied channel sharing one stride makes it the common stride.
  int32_t common = -1;
  for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
  {
    if ((channels & (1u << channel)) == 0)
      continue;
    uint8_t* data = m_VertexData.GetChannelPointer(channel);
    if (data == nullptr)
    {
      missing |= 1u << channel;
      continue;
    }
    const int32_t stride = int32_t(m_VertexData.GetChannel(channel).stride);
    out.channel[channel] = data;
    out.channelStride[channel] = stride;
    // -1 means no channel seen yet and 0 means the strides differ. Strides 24, 24, 12 give 24, 24,
    // 0, and a later 12 does not match 0, so the result stays 0.
    common = common == -1 || common == stride ? stride : 0;
  }
  out.stride = common > 0 ? common : 0;
  out.vertexCount = int32_t(GetVertexCount());
}

void Mesh::GetIndexBufferData(IndexBufferData& out) const
{
  out.indices = m_IndexBuffer.empty() ? nullptr : m_IndexBuffer.begin();
  out.count = int32_t(m_IndexBuffer.size() / 2);
  out.elementSize = 2;
}

// Returns the mesh's own device buffer, brought up to date for at least the given channels, or
// null when there are no indices or no buffer. On null, missing is not written, so the caller
// should set it beforehand.
VBO* Mesh::GetSharedVBO(uint32_t channels, uint32_t& missing)
{
  if (m_IndexBuffer.empty() || m_VBO == nullptr)
    return nullptr;
  if (channels == 0)
    channels = kMeshChannelPosition;
  // The channel set only grows: a request for positions followed by one for normals uploads both.
  // Users that alternate between different sets therefore do not force an upload on each call.
  const uint32_t wanted = channels | m_VBOChannels;
  // A buffer whose device storage went (a device reset) is filled again.
  const bool lost = m_VBO->IsVertexBufferLost();
  if (!m_VerticesDirty && !m_IndicesDirty && !lost && wanted == m_VBOChannels)
  {
    // The buffer may lack channels that another caller asked for, so only those this caller wants
    // are reported.
    missing = m_VBOMissingChannels & channels;
    return m_VBO;
  }
  VertexBufferData vertices;
  uint32_t wantedMissing = 0;
  // This runs before the dirty flag is tested because it can add a channel through FormatVertices,
  // which sets m_VerticesDirty. Testing first could leave the device with the old layout.
  GetVertexBufferData(vertices, wanted, wantedMissing);
  if (m_VerticesDirty || lost || wanted != m_VBOChannels)
    m_VBO->UpdateVertexData(vertices);
  if (m_IndicesDirty || lost)
  {
    IndexBufferData indices;
    GetIndexBufferData(indices);
    m_VBO->UpdateIndexData(indices);
  }
  m_VBOChannels = wanted;
  m_VerticesDirty = false;
  m_IndicesDirty = false;
  m_VBOMissingChannels = wantedMissing;
  missing = wantedMissing & channels;
  return m_VBO;
}

// Uploads both sides into the caller's buffer without looking at the dirty flags or clearing them,
// so the mesh's shared buffer still gets its own update later. When there are no indices it
// returns false and leaves missing unwritten.
bool Mesh::CopyToVBO(uint32_t channels, uint32_t& missing, VBO& vbo)
{
  if (m_IndexBuffer.empty())
    return false;
  VertexBufferData vertices;
  GetVertexBufferData(vertices, channels, missing);
  vbo.UpdateVertexData(vertices);
  IndexBufferData indices;
  GetIndexBufferData(indices);
  vbo.UpdateIndexData(indices);
  return true;
}

// Must run before memory that the render thread may still read is changed or released. The flag is
// cleared after the wait, so further edits do not wait again until it is set anew.
void Mesh::WaitOnRenderThreadUse()
{
  if (!m_WaitOnCPUFence)
    return;
  if (IsGfxDevice())
    GetGfxDevice().WaitOnCPUFence(m_CurrentCPUFence);
  m_WaitOnCPUFence = false;
}

void Mesh::NotifyObjectUsers(const MessageIdentifier& message)
{
  // A user may leave the list while it handles the message.
  for (IntrusiveList<Object>::iterator it = m_ObjectUsers.begin(); it != m_ObjectUsers.end();)
  {
    Object* user = it->GetData();
    ++it;
    // Listed objects that are not components get no message.
    if (Component* component = dynamic_cast<Component*>(user))
    {
      MessageData data;
      SendMessageToComponent(*component, message, data);
    }
  }
}

// Drops what was derived from the skin and bounds, to be computed again on demand. It must follow
// a change of the skin, or GetMaxBoneIndex keeps answering for the old one.
void Mesh::ClearCachedData()
{
  m_CachedBonesAABB.clear_dealloc();
  m_CachedSkin1.clear_dealloc();
  m_CachedSkin2.clear_dealloc();
  m_MaxBoneIndex = -1;
}

void Mesh::SetChannelsDirty(uint32_t changedChannels, bool indicesChanged)
{
  if (changedChannels != 0)
    m_VerticesDirty = true;
  if (indicesChanged)
    m_IndicesDirty = true;
  // The collision mesh and the bone bounds are dropped only when positions or indices change. A
  // change of colours or normals alone keeps them and costs just a vertex upload.
  if ((changedChannels & (1u << kShaderChannelVertex)) != 0 || indicesChanged)
  {
    m_CollisionMesh.Invalidate();
    m_CachedBonesAABB.clear_dealloc();
  }
  NotifyObjectUsers(kOnDidModifyMesh);
}

// Exchanges the first and third byte of each colour. The swap is its own inverse, so the flag must
// tell truly which order is held: a second swap in the same direction would undo the first. The
// flag changes even when the mesh has no colours.
void Mesh::SwizzleVertexColors(bool swizzled)
{
  if (swizzled == m_VertexColorsSwizzled)
    return;
  if (uint8_t* colors = m_VertexData.GetChannelPointer(kShaderChannelColor))
  {
    const uint32_t stride = m_VertexData.GetChannel(kShaderChannelColor).stride;
    for (uint32_t i = 0; i < m_VertexData.GetVertexCount(); ++i)
      std::swap(colors[size_t(i) * stride], colors[size_t(i) * stride + 2]);
  }
  m_VertexColorsSwizzled = swizzled;
}

// Returns the channels that were not there before, so that a caller can fill them. The layout is
// used only when the vertex count or the channel set changes.
uint32_t Mesh::ResizeVertices(uint32_t count, uint32_t channels, const VertexStreamsLayout* layout)
{
  const uint32_t previous = m_VertexData.GetChannelMask();
  if (count != m_VertexData.GetVertexCount() || channels != previous)
  {
    WaitOnRenderThreadUse();
    m_VertexData.Resize(count, channels, layout);
    // A skin holds one influence per vertex, so an existing one follows the new count. An empty
    // skin stays empty, which marks a mesh without one.
    if (!m_Skin.empty())
      m_Skin.resize_initialized(count, BoneInfluence());
  }
  return channels & ~previous;
}

// Relies on submeshes lying in the index buffer in order and without gaps, as SetIndices leaves
// them.
void Mesh::SetSubMeshCount(uint32_t count)
{
  WaitOnRenderThreadUse();
  const uint32_t current = GetSubMeshCount();
  if (count == 0)
  {
    m_IndexBuffer.clear();
    m_SubMeshes.clear();
  }
  else if (count < current)
  {
    // All indices from the first dropped submesh on are cut off. Its firstByte must be read before
    // the submesh array shrinks.
    m_IndexBuffer.resize_uninitialized(m_SubMeshes[count].firstByte);
    m_SubMeshes.resize_uninitialized(count);
  }
  else if (count > current)
  {
    SubMesh added;
    // Added submeshes all start at the end of the buffer with no indices. SetIndices moves the
    // later ones along as it fills an earlier one.
    added.firstByte = uint32_t(m_IndexBuffer.size());
    m_SubMeshes.resize_initialized(count, added);
    RecalculateBounds();
  }
}

// Replaces one submesh's indices and shifts those of the submeshes behind it. All checks come
// before the first change, so a refused call leaves the mesh as it was.
bool Mesh::SetIndices(const void* indices, uint32_t count, uint32_t submesh, uint32_t flags)
{
  const bool wide = (flags & kMeshIndices16Bit) == 0;
  const bool strip = (flags & kMeshIndicesStrip) != 0;
  const bool noData = (flags & kMeshIndicesNoData) != 0;
  if (indices == nullptr && count != 0 && !noData)
  {
    ErrorStringObject("failed setting triangles. triangles is NULL", GetInstanceID());
    return false;
  }
  if (submesh >= GetSubMeshCount())
  {
    ErrorStringObject("Failed setting triangles. Submesh index is out of bounds.", GetInstanceID());
    return false;
  }
  if (!strip && count % 3 != 0)
  {
    ErrorStringObject("Failed setting triangles. The number of supplied triangle indices must be a multiple of 3.", GetInstanceID());
    return false;
  }
  // With kMeshIndicesNoData the given pointer is never read and the buffer is only resized, so
  // there are no values to check.
  if (!noData)
  {
    const uint32_t vertexCount = GetVertexCount();
    for (uint32_t i = 0; i < count; ++i)
    {
      if (ReadIndex(indices, i, wide) >= vertexCount)
      {
        ErrorStringObject("Failed setting triangles. Some indices are referencing out of bounds vertices.", GetInstanceID());
        return false;
      }
    }
  }

  WaitOnRenderThreadUse();
  SubMesh& target = m_SubMeshes[submesh];
  // The size change in bytes, signed and 64 bits wide so that shrinking gives a negative number:
  // going from 3 indices to 6 gives 6, from 6 to 3 gives -6.
  const int64_t delta = 2 * (int64_t(count) - int64_t(target.indexCount));
  if (delta > 0)
  {
    const dynamic_array<uint8_t> zeros(size_t(delta), uint8_t(0), kMemTempAlloc);
    // The room is made right behind the submesh's old indices, so those of later submeshes move up
    // unchanged.
    uint8_t* at = m_IndexBuffer.begin() + target.firstByte + 2 * size_t(target.indexCount);
    m_IndexBuffer.insert(at, zeros.begin(), zeros.end());
  }
  else if (delta < 0)
  {
    uint8_t* at = m_IndexBuffer.begin() + target.firstByte;
    m_IndexBuffer.erase(at, at + size_t(-delta));
  }
  target.indexCount = count;
  target.isTriStrip = flags & kMeshIndicesStrip;
  // Each later submesh starts where the one before it ends. With index counts 3, 6 and 3 from byte
  // 0, the starts are 0, 6 and 18.
  for (uint32_t k = submesh + 1; k < GetSubMeshCount(); ++k)
    m_SubMeshes[k].firstByte = m_SubMeshes[k - 1].firstByte + 2 * m_SubMeshes[k - 1].indexCount;

  // Taken anew, because the insertion above may have moved the buffer.
  uint8_t* range = m_IndexBuffer.begin() + target.firstByte;
  if (!noData)
  {
    for (uint32_t i = 0; i < count; ++i)
    {
      // Each index was found to be below the vertex count, so with at most 65535 vertices
      // narrowing to 16 bits loses nothing.
      const uint16_t value = uint16_t(ReadIndex(indices, i, wide));
      memcpy(range + size_t(i) * 2, &value, 2);
    }
  }
  const uint16_t* range16 = reinterpret_cast<const uint16_t*>(range);
  // A strip is counted from the stored copy, so this has to follow the copying. A list of 12
  // indices is simply 4 triangles.
  target.triangleCount = strip ? uint32_t(CountTrianglesInStrip(range16, int32_t(count))) : count / 3;

  // This flag spares the scan of indices and positions: the submesh claims all vertices and takes
  // the mesh's current box, which the caller must have set. No bounds message is sent here.
  if ((flags & kMeshIndicesWholeMeshBounds) != 0)
  {
    target.firstVertex = 0;
    target.vertexCount = GetVertexCount();
    target.localAABB = m_LocalAABB;
  }
  else
  {
    uint32_t minIndex = 0, maxIndex = 0;
    GetIndexMinMax(range16, count, minIndex, maxIndex);
    target.firstVertex = count != 0 ? minIndex : 0;
    // The vertex range spans from the lowest to the highest index, used or not: indices 4, 7, 5
    // give a first vertex of 4 and a count of 4.
    target.vertexCount = count != 0 ? maxIndex - minIndex + 1 : 0;
    RecalculateSubMeshBounds(submesh);
    NotifyObjectUsers(kOnDidModifyMeshBounds);
  }
  SetChannelsDirty(0, true);
  return true;
}

void Mesh::RecalculateBounds()
{
  MinMaxAABB box;
  if (const uint8_t* positions = m_VertexData.GetChannelPointer(kShaderChannelVertex))
  {
    const uint32_t stride = m_VertexData.GetChannel(kShaderChannelVertex).stride;
    for (uint32_t i = 0; i < GetVertexCount(); ++i)
    {
      Vector3f p;
      memcpy(&p, positions + size_t(i) * stride, sizeof(p));
      box.Encapsulate(p);
    }
  }
  // With no vertices the box never becomes valid, and a default AABB is stored in its place.
  m_LocalAABB = box.IsValid() ? AABB(box) : AABB();
  // The submesh boxes are renewed before the message, so users that react to it see mesh and
  // submesh bounds that agree.
  for (uint32_t i = 0; i < GetSubMeshCount(); ++i)
    RecalculateSubMeshBounds(i);
  NotifyObjectUsers(kOnDidModifyMeshBounds);
}

// Sends no message itself, so that a loop over submeshes does not notify users once per submesh.
void Mesh::RecalculateSubMeshBounds(uint32_t submesh)
{
  SubMesh& target = m_SubMeshes[submesh];
  MinMaxAABB box;
  const uint8_t* positions = m_VertexData.GetChannelPointer(kShaderChannelVertex);
  // Only indices inside the buffer and below the vertex count are followed:
  // older stored versions reach here before their data is checked.
  const uint64_t end = uint64_t(target.firstByte) + 2 * uint64_t(target.indexCount);
  if (positions != nullptr && end <= m_IndexBuffer.size())
  {
    const uint32_t stride = m_VertexData.GetChannel(kShaderChannelVertex).stride;
    for (uint32_t i = 0; i < target.indexCount; ++i)
    {
      const uint32_t index = ReadIndex16(m_IndexBuffer.begin() + target.firstByte + size_t(i) * 2);
      if (index >= GetVertexCount())
        continue;
      Vector3f p;
      memcpy(&p, positions + size_t(index) * stride, sizeof(p));
      box.Encapsulate(p);
    }
  }
  target.localAABB = box.IsValid() ? AABB(box) : AABB();
}

// Sets the box of the whole mesh only; the submesh boxes keep their values.
void Mesh::SetBounds(const AABB& aabb)
{
  m_LocalAABB = aabb;
  NotifyObjectUsers(kOnDidModifyMeshBounds);
}

void Mesh::MakeEmpty()
{
  VertexData empty;
  // The old vertex data moves into the local object and is released when this method returns.
  m_VertexData.Swap(empty);
  m_IndexBuffer.clear_dealloc();
  m_SubMeshes.clear();
  m_SubMeshes.push_back(SubMesh());
  m_Skin.clear_dealloc();
  m_BindPose.clear_dealloc();
  ClearCachedData();
  m_LocalAABB = AABB();
  m_VertexColorsSwizzled = false;
  m_VerticesDirty = true;
  m_IndicesDirty = true;
}

// Takes the reason a read already failed for, or null, and looks for one itself. The first reason
// found is kept and stops the later checks. Returns false after emptying the mesh; a mesh that
// only loses its skin still returns true.
bool Mesh::CheckLoadedData(const char* reason)
{
  if (reason == nullptr)
    reason = m_VertexData.GetReadError();
  // Older versions size the vertices from their arrays.
  if (reason == nullptr && GetVertexCount() > kMaxVertexCount)
    reason = "its vertex count is above 65535";
  if (reason == nullptr && m_IndexBuffer.size() % 2 != 0)
    reason = "its index buffer holds an odd number of bytes";
  for (uint32_t i = 0; reason == nullptr && i < GetSubMeshCount(); ++i)
  {
    const SubMesh& s = m_SubMeshes[i];
    // The sum is taken in 64 bits. In 32 bits a firstByte of 0xFFFFFFFE with 3 indices would wrap
    // to 4 and pass.
    if (uint64_t(s.firstByte) + 2 * uint64_t(s.indexCount) > m_IndexBuffer.size())
      reason = "a submesh lies outside the index buffer";
    // The index check below reads whole indices from even bytes: a submesh
    // starting between them would be drawn from indices it never saw.
    else if (s.firstByte % 2 != 0)
      reason = "a submesh starts at an odd byte of the index buffer";
    else if (s.isTriStrip == 0 && s.indexCount % 3 != 0)
      reason = "a triangle-list submesh's index count is not a multiple of 3";
  }
  const uint32_t vertexCount = GetVertexCount();
  for (size_t i = 0; reason == nullptr && i + 1 < m_IndexBuffer.size(); i += 2)
  {
    if (ReadIndex16(m_IndexBuffer.begin() + i) >= vertexCount)
      reason = "an index refers to a vertex past the vertex count";
  }
  if (reason != nullptr)
  {
    ErrorStringObject(FormatString("Mesh '%s' is refused: %s.", GetName(), reason).c_str(), GetInstanceID());
    MakeEmpty();
    return false;
  }
  // A skin of the wrong size is no reason to refuse the mesh: the geometry can be used without it,
  // so only the skin goes.
  if (!m_Skin.empty() && m_Skin.size() != vertexCount)
  {
    ErrorStringObject(FormatString("Mesh '%s' has %zu skin weights for %u vertices; its skin is dropped.", GetName(),
                                   m_Skin.size(), vertexCount).c_str(), GetInstanceID());
    m_Skin.clear_dealloc();
  }
  return true;
}

// Reverses the two bytes of each index. An odd last byte stays as it is, and calling this twice
// restores the buffer.
void Mesh::SwapIndexBufferBytes()
{
  for (size_t i = 0; i + 1 < m_IndexBuffer.size(); i += 2)
    std::swap(m_IndexBuffer[i], m_IndexBuffer[i + 1]);
}

template<class TransferFunction>
void Mesh::TransferLegacyChannels(TransferFunction& transfer)
{
  dynamic_array<Vector3f> vertices(kMemDynamicArray);
  dynamic_array<Vector2f> uv(kMemDynamicArray);
  dynamic_array<Vector2f> uv1(kMemDynamicArray);
  dynamic_array<Vector4f> tangents(kMemDynamicArray);
  dynamic_array<Vector3f> normals(kMemDynamicArray);
  dynamic_array<ColorRGBA32> colors(kMemDynamicArray);
  transfer.Transfer(vertices, "m_Vertices");
  transfer.Transfer(uv, "m_UV");
  transfer.Transfer(uv1, "m_UV1");
  transfer.Transfer(tangents, "m_Tangents");
  transfer.Transfer(normals, "m_Normals");
  transfer.Transfer(colors, "m_Colors");

  uint32_t channels = 0;
  channels |= vertices.empty() ? 0 : 1u << kShaderChannelVertex;
  channels |= normals.empty() ? 0 : 1u << kShaderChannelNormal;
  channels |= colors.empty() ? 0 : 1u << kShaderChannelColor;
  channels |= uv.empty() ? 0 : 1u << kShaderChannelTexCoord0;
  channels |= uv1.empty() ? 0 : 1u << kShaderChannelTexCoord1;
  channels |= tangents.empty() ? 0 : 1u << kShaderChannelTangent;
  // The position array alone sets the vertex count. For the other arrays, at most that many
  // elements are copied: with 100 vertices and 60 normals, 60 normals are copied.
  const uint32_t count = uint32_t(vertices.size());
  if (count != GetVertexCount() || channels != GetAvailableChannels())
    ResizeVertices(count, channels);
  const auto copy = [&](int32_t channel, const auto& array) {
    CopyIntoChannel(m_VertexData, channel, array.data(), sizeof(array[0]), std::min<size_t>(count, array.size()));
  };
  copy(kShaderChannelVertex, vertices);
  copy(kShaderChannelNormal, normals);
  copy(kShaderChannelColor, colors);
  copy(kShaderChannelTexCoord0, uv);
  copy(kShaderChannelTexCoord1, uv1);
  copy(kShaderChannelTangent, tangents);
}

// Rebuilds submeshes and indices from the first detail level; further levels are read and dropped.
// The vertices must be in place already, since SetIndices refuses indices at or past the vertex
// count.
template<class TransferFunction>
void Mesh::TransferLegacyLODs(TransferFunction& transfer)
{
  std::vector<LOD> lods;
  transfer.Transfer(lods, "m_LODData");
  // Emptied first, so that SetSubMeshCount below grows from nothing and gives each entry a fresh
  // submesh at byte 0.
  m_IndexBuffer.clear();
  m_SubMeshes.clear();
  if (lods.empty())
    return;
  const std::vector<MeshData>& entries = lods[0].m_MeshData;
  SetSubMeshCount(uint32_t(entries.size()));
  for (uint32_t i = 0; i < entries.size(); ++i)
  {
    const MeshData& entry = entries[i];
    // An entry with faces becomes a triangle list, and its strips are then ignored. Without faces
    // its strip is used, which may be empty.
    if (!entry.faces.empty())
    {
      std::vector<uint16_t> list;
      list.reserve(entry.faces.size() * 3);
      for (const Face& face : entry.faces)
        list.insert(list.end(), {face.v1, face.v2, face.v3});
      SetIndices(list.data(), uint32_t(list.size()), i, kMeshIndices16Bit);
    }
    else
      SetIndices(entry.strips.data(), uint32_t(entry.strips.size()), i, kMeshIndices16Bit | kMeshIndicesStrip);
  }
}

// Works out each submesh's vertex range and box from its indices. A range outside the index buffer
// gets 0 for both values here, and CheckLoadedData later refuses the mesh for it.
void Mesh::ConvertLegacySubMeshRanges()
{
  for (uint32_t i = 0; i < GetSubMeshCount(); ++i)
  {
    SubMesh& s = m_SubMeshes[i];
    s.firstVertex = 0;
    s.vertexCount = 0;
    if (s.indexCount != 0 && uint64_t(s.firstByte) + 2 * uint64_t(s.indexCount) <= m_IndexBuffer.size())
    {
      uint32_t minIndex = 0, maxIndex = 0;
      GetIndexMinMax(reinterpret_cast<const uint16_t*>(m_IndexBuffer.begin() + s.firstByte), s.indexCount, minIndex, maxIndex);
      s.firstVertex = minIndex;
      s.vertexCount = maxIndex - minIndex + 1;
    }
    RecalculateSubMeshBounds(i);
  }
}

template<class TransferFunction>
void Mesh::TransferLegacyTangentSpace(TransferFunction& transfer)
{
  std::vector<Tangent> tangents;
  transfer.Transfer(tangents, "m_TangentSpace");
  // A stored tree without the array (or an empty one) keeps the vertices:
  // resizing to no records would throw them all away.
  if (tangents.empty())
    return;
  const uint32_t normalAndTangent = (1u << kShaderChannelNormal) | (1u << kShaderChannelTangent);
  // The record count becomes the vertex count, which keeps the channels already there and adds
  // normals and tangents.
  ResizeVertices(uint32_t(tangents.size()), GetAvailableChannels() | normalAndTangent);
  dynamic_array<Vector3f> normals(tangents.size(), kMemTempAlloc);
  dynamic_array<Vector4f> packed(tangents.size(), kMemTempAlloc);
  for (size_t i = 0; i < tangents.size(); ++i)
  {
    normals[i] = tangents[i].normal;
    // The handedness goes into the fourth component of the tangent.
    packed[i] = Vector4f(tangents[i].tangent.x, tangents[i].tangent.y, tangents[i].tangent.z, tangents[i].handedness);
  }
  CopyIntoChannel(m_VertexData, kShaderChannelNormal, normals.data(), sizeof(Vector3f), normals.size());
  CopyIntoChannel(m_VertexData, kShaderChannelTangent, packed.data(), sizeof(Vector4f), packed.size());
}

template<class TransferFunction>
void Mesh::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.DeclareVersion(kStoredVersion);
  // Stored colours are always red, green, blue, alpha.
  SwizzleVertexColors(false);
  transfer.Transfer(m_SubMeshes, "m_SubMeshes", kMetaPlainData);

  constexpr bool kSafeRead = TransferFunction::IsSafeRead();
  constexpr bool kReading = TransferFunction::IsReading();
  const bool swapped = transfer.ConvertEndianess();
  if (kSafeRead && transfer.StoredVersionAtMost(3))
    m_MeshCompression = 0;
  else
    transfer.Transfer(m_MeshCompression, "m_MeshCompression", kMetaPlainData);
  transfer.Align();

  if (m_MeshCompression == 0)
  {
    // Swapping before and after cancels out for any bytes the transfer leaves untouched, while
    // newly read ones are swapped once. The vertex data below is handled the same way.
    if (kSafeRead && swapped)
      SwapIndexBufferBytes();
    transfer.Transfer(m_IndexBuffer, "m_IndexBuffer", kMetaPlainData);
    if (kReading && swapped)
      SwapIndexBufferBytes();
    transfer.Align();
    transfer.Transfer(m_Skin, "m_Skin", kMetaPlainData);
    transfer.Transfer(m_BindPose, "m_BindPose", kMetaPlainData);
    if (kSafeRead && transfer.StoredVersionAtMost(5))
      TransferLegacyChannels(transfer);
    else
    {
      if (kSafeRead && swapped)
        m_VertexData.SwapEndianness();
      transfer.Transfer(m_VertexData, "m_VertexData", kMetaPlainData);
      if (kReading && swapped)
        m_VertexData.SwapEndianness();
    }
  }
  else
  {
    // Compressed: the plain fields hold empty placeholders (the bind poses
    // are real); what a reader finds in them is dropped.
    dynamic_array<uint8_t> indexBuffer(kMemTempAlloc);
    dynamic_array<BoneInfluence> skin(kMemTempAlloc);
    VertexData vertexData;
    transfer.Transfer(indexBuffer, "m_IndexBuffer", kMetaPlainData);
    transfer.Align();
    transfer.Transfer(skin, "m_Skin", kMetaPlainData);
    transfer.Transfer(m_BindPose, "m_BindPose", kMetaPlainData);
    transfer.Transfer(vertexData, "m_VertexData", kMetaPlainData);
  }

  transfer.Align();
  // A fresh record for each write and read; only a written one is filled.
  CompressedMesh compressed;
  if constexpr (TransferFunction::IsWriting())
  {
    // The record is filled from the mesh itself, which keeps its uncompressed arrays after the
    // write.
    if (m_MeshCompression != 0)
      compressed.Compress(*this, m_MeshCompression);
  }
  transfer.Transfer(compressed, "m_CompressedMesh", kMetaPlainData);
  transfer.Transfer(m_LocalAABB, "m_LocalAABB", kMetaPlainData);
  transfer.Transfer(m_MeshUsageFlags, "m_MeshUsageFlags", kMetaPlainData);

  if constexpr (kSafeRead)
  {
    // Later steps build on earlier ones: a version 1 mesh gets its submeshes from the detail
    // levels, then its vertex ranges, then its normals and tangents. All of this uses the vertices
    // read above.
    if (transfer.StoredVersionIs(1))
      TransferLegacyLODs(transfer);
    if (transfer.StoredVersionAtMost(4))
      ConvertLegacySubMeshRanges();
    if (transfer.StoredVersionAtMost(2))
      TransferLegacyTangentSpace(transfer);
  }

  if constexpr (kReading)
  {
    // Decompress runs first, as the argument, so the checks see the rebuilt arrays. Its result,
    // null on success, is passed on as the reason for refusal.
    CheckLoadedData(m_MeshCompression != 0 ? compressed.Decompress(*this) : nullptr);
    // Set even after a refusal, so that no device copy of the previous contents counts as current.
    m_VerticesDirty = true;
    m_IndicesDirty = true;
  }
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(Mesh)
