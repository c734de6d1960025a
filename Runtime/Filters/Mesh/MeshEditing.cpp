// Mesh editing: the operations scripts and engine code change a mesh's
// geometry with. Each checks its input first, logs a refusal and leaves the
// mesh unchanged, and tells the mesh's users what changed.
#include "Runtime/Filters/Mesh/Mesh.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Filters/Mesh/MeshSkinning.h"
#include "Runtime/Filters/Mesh/TriStrip/TriangleStripper.h"
#include "Runtime/Geometry/TriangleStrips.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char kVerticesTooLarge[] = "Mesh.vertices is too large. A mesh may not have more than 65000 vertices.";
const char kVerticesTooSmall[] =
  "Mesh.vertices is too small. The supplied vertex array has less vertices than are referenced by the triangles array.";
const char kIndicesOutOfBounds[] = "Failed setting triangles. Some indices are referencing out of bounds vertices.";
const char kGetSubMeshOutOfBounds[] = "Failed getting triangles. Submesh index is out of bounds.";

// A tag, not a converter: SetChannel recognises the type at compile time and copies the elements
// byte for byte.
struct CopyAsIs
{
};

// Copies count elements of channel from one vertex data into another; with
// a normal matrix the first three floats of each are multiplied by it and
// renormalised (zero stays zero) and any further bytes copied.
void CopyChannelElements(const VertexData& from, VertexData& to, int32_t channel, uint32_t count,
                         const Matrix3x3f* normalMatrix)
{
  const uint8_t* source = from.GetChannelPointer(channel);
  uint8_t* destination = to.GetChannelPointer(channel);
  if (source == nullptr || destination == nullptr)
    return;
  const uint32_t sourceStride = from.GetChannel(channel).stride, destinationStride = to.GetChannel(channel).stride;
  const size_t size = size_t(GetVertexChannelSize(channel));
  for (uint32_t i = 0; i < count; ++i)
  {
    // Holds the largest element copied here, a tangent of four floats. With a normal matrix the
    // element must have at least three floats; a tangent's fourth, at byte 12, passes through
    // unchanged.
    uint8_t element[16];
    memcpy(element, source + size_t(i) * sourceStride, size);
    if (normalMatrix != nullptr)
    {
      Vector3f v;
      memcpy(&v, element, sizeof(v));
      v = NormalizeVector3fOrZero(normalMatrix->MultiplyVector3(v));
      memcpy(element, &v, sizeof(v));
    }
    memcpy(destination + size_t(i) * destinationStride, element, size);
  }
}

// Appends count 16-bit indices (any alignment) widened to 32 bits.
void AppendWidened(const uint16_t* indices, uint32_t count, dynamic_array<uint32_t>& out)
{
  // Grows the array once and then fills it, keeping what earlier submeshes have appended.
  const size_t at = out.size();
  out.resize_uninitialized(at + count);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(indices);
  for (uint32_t i = 0; i < count; ++i)
  {
    uint16_t index;
    memcpy(&index, bytes + size_t(i) * 2, 2);
    out[at + i] = index;
  }
}
}

// Shared by the setters of normals, tangents, texture coordinates and colours. An array must have
// one element per vertex, so positions have to be set first. A null or empty array writes no
// elements but still marks the mesh dirty and notifies its users; a negative count is refused even
// with a null array.
template<class T, class Convert>
void Mesh::SetChannel(int32_t channel, const char* name, const T* values, int32_t count, Convert convert)
{
  // Comes before any change to the vertex data, which the render thread may still be using.
  WaitOnRenderThreadUse();
  const uint32_t bit = 1u << channel;
  if (count < 0 || (values != nullptr && count != 0))
  {
    if (count < 0 || uint32_t(count) != GetVertexCount())
    {
      ErrorStringObject(FormatString("Mesh.%s is out of bounds. The supplied array needs to be the same size as the "
                                     "Mesh.vertices array.", name).c_str(), GetInstanceID());
      return;
    }
    if ((GetAvailableChannels() & bit) == 0)
      FormatVertices(GetAvailableChannels() | bit);
    // Pointer and stride are fetched after formatting, because adding a channel can move the data
    // and change its layout.
    uint8_t* destination = m_VertexData.GetChannelPointer(channel);
    const uint32_t stride = m_VertexData.GetChannel(channel).stride;
    for (int32_t i = 0; i < count; ++i)
    {
      // The test has to be made at compile time, as CopyAsIs has no call operator and the other
      // branch would not compile for it.
      if constexpr (std::is_same_v<Convert, CopyAsIs>)
        memcpy(destination + size_t(i) * stride, &values[i], sizeof(T));
      else
        convert(destination + size_t(i) * stride, values[i]);
    }
  }
  else
  {
    // Formatting only ever adds channels: the channel and its contents stay.
    FormatVertices(GetAvailableChannels() & ~bit);
  }
  m_VerticesDirty = true;
  NotifyObjectUsers(kOnDidModifyMesh);
}

void Mesh::SetNormals(const Vector3f* normals, int32_t count)
{
  SetChannel(kShaderChannelNormal, "normals", normals, count, CopyAsIs());
}

void Mesh::SetTangents(const Vector4f* tangents, int32_t count)
{
  SetChannel(kShaderChannelTangent, "tangents", tangents, count, CopyAsIs());
}

void Mesh::SetUv(uint32_t set, const Vector2f* uv, int32_t count)
{
  // Only sets 0 and 1 exist; a higher number is ignored without an error.
  if (set > 1)
    return;
  SetChannel(UvChannel(set), set == 0 ? "uv" : "uv2", uv, count, CopyAsIs());
}

void Mesh::SetColors32(const ColorRGBA32* colors, int32_t count)
{
  // The channel stays in the order the device was given.
  const bool swizzled = m_VertexColorsSwizzled;
  // In a swizzled mesh red, 255 0 0 255, is stored as 0 0 255 255. Storing plain order there would
  // swap red and blue for whoever reads the channel by the flag.
  SetChannel(kShaderChannelColor, "colors", colors, count, [swizzled](uint8_t* out, const ColorRGBA32& c) {
    const ColorRGBA32 stored = swizzled ? ColorRGBA32(c.b, c.g, c.r, c.a) : c;
    memcpy(out, &stored, sizeof(stored));
  });
}

void Mesh::SetColors(const ColorRGBAf* colors, int32_t count)
{
  const bool swizzled = m_VertexColorsSwizzled;
  SetChannel(kShaderChannelColor, "colors", colors, count, [swizzled](uint8_t* out, const ColorRGBAf& f) {
    // The float colour is reduced to four bytes first, so the swap is the same as in SetColors32.
    const ColorRGBA32 c(f);
    const ColorRGBA32 stored = swizzled ? ColorRGBA32(c.b, c.g, c.r, c.a) : c;
    memcpy(out, &stored, sizeof(stored));
  });
}

void Mesh::SetVertices(const Vector3f* positions, int32_t count)
{
  if (positions == nullptr)
    count = 0;
  // A negative count is read as the huge one it stands for.
  if (count < 0 || uint32_t(count) > kMaxVertexCount)
  {
    ErrorStringObject(kVerticesTooLarge, GetInstanceID());
    return;
  }
  const uint32_t newCount = uint32_t(count);
  const uint32_t old = GetVertexCount();
  // Only shrinking can leave indices without a vertex. If a triangle uses vertex 9, the mesh must
  // keep at least 10 vertices, so a caller making it smaller sets or clears the triangles first.
  if (newCount < old && !CheckIndicesInRange(newCount))
  {
    ErrorStringObject(kVerticesTooSmall, GetInstanceID());
    return;
  }
  WaitOnRenderThreadUse();
  const uint32_t channels = GetAvailableChannels() | kMeshChannelPosition;
  if (newCount != old)
  {
    ResizeVertices(newCount, channels);
    // The positions are overwritten below, but the other channels have no data for the added
    // vertices. Growing from 4 to 6 vertices gives defaults to vertices 4 and 5 and leaves 0 to 3
    // alone.
    const uint32_t others = channels & ~kMeshChannelPosition;
    if (old != 0 && newCount > old && others != 0)
      InitChannelsToDefault(old, newCount - old, others);
  }
  else
    FormatVertices(channels);
  CopyIntoChannel(m_VertexData, kShaderChannelVertex, positions, sizeof(Vector3f), std::min(newCount, GetVertexCount()));
  SetChannelsDirty(kMeshChannelPosition, false);
  // The bounds are refreshed here only when the count changes. A caller that moves the same number
  // of vertices calls RecalculateBounds itself when it needs a new box.
  if (newCount != old)
    RecalculateBounds();
}

void Mesh::Clear(bool keepVertexLayout)
{
  WaitOnRenderThreadUse();
  // Read before the vertex data goes, so that the channels which disappear can still be marked as
  // changed at the end.
  const uint32_t channels = GetAvailableChannels();
  m_SubMeshes.clear();
  // One empty submesh remains, because code such as GetSubMeshClamped relies on there being at
  // least one.
  m_SubMeshes.push_back(SubMesh());
  m_IndexBuffer.clear();
  if (GetVertexCount() != 0)
  {
    if (keepVertexLayout)
      ResizeVertices(0, channels);
    else
    {
      // The swap hands the old vertex data to a local, which releases it at the end of the block
      // and leaves the mesh without any channels.
      VertexData empty;
      m_VertexData.Swap(empty);
    }
  }
  m_Skin.clear_dealloc();
  m_VertexColorsSwizzled = false;
  ClearCachedData();
  SetChannelsDirty(channels, true);
}

bool Mesh::SetTriangles(const uint32_t* indices, int32_t count, uint32_t submesh, bool strip)
{
  // Checked before the cast, where -1 would turn into 4294967295 indices.
  if (count < 0)
  {
    ErrorStringObject(kIndicesOutOfBounds, GetInstanceID());
    return false;
  }
  return SetIndices(indices, uint32_t(count), submesh, kMeshIndicesInvalidateCollision | (strip ? kMeshIndicesStrip : 0u));
}

bool Mesh::SetTriangles(const uint16_t* indices, int32_t count, uint32_t submesh, bool strip)
{
  if (count < 0)
  {
    ErrorStringObject(kIndicesOutOfBounds, GetInstanceID());
    return false;
  }
  // The 16-bit flag tells SetIndices how wide the elements behind the pointer are; without it the
  // array would be read as 32-bit indices.
  return SetIndices(indices, uint32_t(count), submesh,
                    kMeshIndices16Bit | kMeshIndicesInvalidateCollision | (strip ? kMeshIndicesStrip : 0u));
}

// Adds to the array without clearing it, which lets GetTriangles join all submeshes into one list.
// Strips are converted on the way, so the result is always a triangle list. A submesh without
// readable indices adds nothing and logs nothing.
void Mesh::AppendTriangles(dynamic_array<uint32_t>& out, uint32_t submesh) const
{
  if (submesh >= GetSubMeshCount())
  {
    ErrorStringObject(kGetSubMeshOutOfBounds, GetInstanceID());
    return;
  }
  const SubMesh& s = m_SubMeshes[submesh];
  const uint16_t* indices = GetSubMeshIndexPointer(submesh);
  if (indices == nullptr)
    return;
  if (s.isTriStrip != 0)
  {
    DestripifyAppend32(indices, int32_t(s.indexCount), out);
    return;
  }
  AppendWidened(indices, s.indexCount, out);
}

void Mesh::GetTriangles(dynamic_array<uint32_t>& out) const
{
  out.clear();
  for (uint32_t i = 0; i < GetSubMeshCount(); ++i)
    AppendTriangles(out, i);
}

void Mesh::GetTriangles(dynamic_array<uint32_t>& out, uint32_t submesh) const
{
  out.clear();
  AppendTriangles(out, submesh);
}

void Mesh::GetTriangleStrip(dynamic_array<uint32_t>& out, uint32_t submesh) const
{
  out.clear();
  if (submesh >= GetSubMeshCount())
  {
    ErrorStringObject(kGetSubMeshOutOfBounds, GetInstanceID());
    return;
  }
  const SubMesh& s = m_SubMeshes[submesh];
  const uint16_t* indices = GetSubMeshIndexPointer(submesh);
  // A submesh stored as a list gives an empty result and no error, so an empty array does not mean
  // the submesh has no triangles.
  if (s.isTriStrip == 0 || indices == nullptr)
    return;
  AppendWidened(indices, s.indexCount, out);
}

// Triangles of all submeshes are gathered as lists and handed to the kernel in one call, so it
// sees every triangle a vertex belongs to, whichever submesh it is in. An empty mesh skips the
// work but is still marked dirty and reported to its users.
void Mesh::RecalculateNormals()
{
  const uint32_t vertexCount = GetVertexCount();
  if (vertexCount != 0)
  {
    // Without positions there is nothing to take normals from.
    if (m_VertexData.GetChannelPointer(kShaderChannelVertex) == nullptr)
      return;
    // The normal channel has to exist before its pointer is taken below, and formatting may move
    // the positions too, so both pointers are fetched afterwards.
    FormatVertices(GetAvailableChannels() | (1u << kShaderChannelNormal));
    dynamic_array<uint32_t> triangles(kMemTempAlloc);
    GetTriangles(triangles);
    static_assert(sizeof(int32_t) == sizeof(uint32_t));
    // Indices are below 65536, so they read the same as int32.
    RecalculateNormalsKernel(m_VertexData.GetChannelPointer(kShaderChannelVertex),
                             m_VertexData.GetChannel(kShaderChannelVertex).stride,
                             reinterpret_cast<const int32_t*>(triangles.data()), vertexCount,
                             uint32_t(triangles.size() / 3), m_VertexData.GetChannelPointer(kShaderChannelNormal),
                             m_VertexData.GetChannel(kShaderChannelNormal).stride);
  }
  m_VerticesDirty = true;
  NotifyObjectUsers(kOnDidModifyMesh);
}

// Turns list submeshes into strips one by one; the builder and the strip array are shared by the
// whole loop. Submeshes that are strips already, are empty or have no readable indices are passed
// over, and one that Stripify reports false for stays a list.
void Mesh::Optimize()
{
  WaitOnRenderThreadUse();
  RecalculateBounds();
  TriStrip::TriangleStripBuilder builder;
  dynamic_array<uint32_t> strip(kMemTempAlloc);
  for (uint32_t i = 0; i < GetSubMeshCount(); ++i)
  {
    const SubMesh& s = m_SubMeshes[i];
    const uint16_t* list = GetSubMeshIndexPointer(i);
    if (s.isTriStrip != 0 || s.indexCount == 0 || list == nullptr)
      continue;
    // The submesh's own 16-bit list is the list Stripify reads.
    if (Stripify(list, int32_t(std::min<uint32_t>(s.indexCount, INT32_MAX)), strip, builder))
      SetIndices(strip.data(), uint32_t(strip.size()), i, kMeshIndicesStrip | kMeshIndicesInvalidateCollision);
  }
  // No vertex channel has changed, hence the mask of 0; only indices were replaced.
  SetChannelsDirty(0, true);
}

// Triangles are numbered from 0 through all submeshes in order, strips counted as converted lists.
// Each call converts the whole mesh, so a loop over many triangles does better to call
// GetTriangles once. On false, out is left untouched.
bool Mesh::GetTriangle(uint32_t t, uint32_t out[3]) const
{
  dynamic_array<uint32_t> triangles(kMemTempAlloc);
  GetTriangles(triangles);
  // Triangle 2 needs 9 indices and reads 6, 7 and 8. In 32 bits, t = 1431655765 would wrap the
  // needed count to 2 and pass the test.
  if (uint64_t(triangles.size()) < 3 * uint64_t(t) + 3)
    return false;
  for (int k = 0; k < 3; ++k)
    out[k] = triangles[size_t(t) * 3 + size_t(k)];
  return true;
}

void Mesh::CopyTransformed(const Mesh& source, const Matrix4x4f& matrix)
{
  const VertexData& from = source.m_VertexData;
  const uint32_t count = from.GetVertexCount();
  const uint32_t channels = from.GetChannelMask();
  VertexStreamsLayout layout;
  // The stream layout is copied along with the channel mask, so the vertices are arranged here as
  // they are in the source.
  for (uint32_t s = 0; s < kMaxVertexStreams; ++s)
    layout.streams[s] = from.GetStream(int32_t(s));
  ResizeVertices(count, channels, &layout);

  if (const uint8_t* positions = from.GetChannelPointer(kShaderChannelVertex))
    TransformPoints3x4Strided(matrix, positions, from.GetChannel(kShaderChannelVertex).stride,
                              m_VertexData.GetChannelPointer(kShaderChannelVertex),
                              m_VertexData.GetChannel(kShaderChannelVertex).stride, count);
  Matrix3x3f normalMatrix(matrix);
  // The inverse transpose keeps normals perpendicular under uneven scale; CopyChannelElements then
  // brings them back to unit length.
  normalMatrix.InvertTranspose();
  CopyChannelElements(from, m_VertexData, kShaderChannelNormal, count, &normalMatrix);
  CopyChannelElements(from, m_VertexData, kShaderChannelTangent, count, &normalMatrix);
  for (int32_t channel : {kShaderChannelColor, kShaderChannelTexCoord0, kShaderChannelTexCoord1})
    CopyChannelElements(from, m_VertexData, channel, count, nullptr);

  // When a mesh is transformed in place, these arrays are already its own.
  if (&source != this)
  {
    m_IndexBuffer = source.m_IndexBuffer;
    m_SubMeshes = source.m_SubMeshes;
    m_Skin = source.m_Skin;
  }
  // Colours were copied byte for byte, so the flag that says their order has to come along.
  m_VertexColorsSwizzled = source.m_VertexColorsSwizzled;
  m_LocalAABB = source.m_LocalAABB;
  SetChannelsDirty(channels, true);
  ClearCachedData();
}

// Gives an owner a mesh it can change without affecting others. A mesh already marked with this
// owner is returned as it is, otherwise a named copy is made; with no mesh but an owner, the
// result is a new mesh under the owner's name. The caller must keep the returned pointer, since
// passing the old mesh again makes another copy.
Mesh* Mesh::GetInstanceForOwner(Mesh* mesh, Object* owner)
{
  const int32_t ownerID = owner != nullptr ? owner->GetInstanceID() : 0;
  if (mesh != nullptr && mesh->m_Owner == ownerID)
    return mesh;
  if (mesh == nullptr && owner == nullptr)
    return nullptr;
  Mesh* copy = static_cast<Mesh*>(ProduceObject<Mesh>(kMemBaseObject, kCreateObjectDefault));
  if (copy == nullptr)
    return nullptr;
  AssignInstanceId(copy);
  if (mesh != nullptr)
  {
    CopyObjectSerialized(*mesh, *copy);
    copy->SetName(FormatString("%s Instance", mesh->GetName()).c_str());
    // This mark is what makes the next call with the copy return it unchanged. It is set after the
    // copying, so nothing taken from the source can replace it.
    copy->m_Owner = ownerID;
    return copy;
  }
  copy->Reset();
  copy->SetName(owner->GetName());
  copy->m_Owner = ownerID;
  copy->PostLoad(kPostLoadCreated);
  return copy;
}
