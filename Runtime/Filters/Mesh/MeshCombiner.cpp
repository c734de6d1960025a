/*
 * Merges meshes into one output mesh by two routes that share the channel writers at the top.
 * CombineMeshes works in one call: it first adds up vertices, bind poses and indices, refusing
 * what does not fit, then clears the output and writes vertices, skin and indices at the offsets
 * found. Static batching takes two calls, CombineVertices and then CombineIndices, which checks
 * its indices against the vertices already in the output. Indices are shifted by a vertex offset
 * to reach their mesh's vertices in the output, so passes over the same inputs must agree on which
 * entries they skip.
 */
#include "Runtime/Filters/Mesh/MeshCombiner.h"

#include <algorithm>
#include <cstring>
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Geometry/TriangleStrips.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Stands for no lightmap placement; an instance whose value equals it keeps its coordinates as
// they are.
const Vector4f kNoTilingOffset(1, 1, 0, 0);
const ColorRGBA32 kWhite(255, 255, 255, 255);

bool HasChannel(const Mesh& mesh, int32_t channel)
{
  return (mesh.GetAvailableChannels() & (1u << channel)) != 0;
}

// A 16-bit index buffer holds at most 65535 vertices; more would wrap.
bool RefuseVertexCount(uint64_t count)
{
  // The count arrives in 64 bits, so a sum over many meshes cannot wrap round to a small number
  // and pass. True means refused and already logged, and the caller only has to return.
  if (count <= kMaxVertexCount)
    return false;
  ErrorString(FormatString("Combined mesh needs %llu vertices, but 16-bit indices address at most %u!",
                           static_cast<unsigned long long>(count), kMaxVertexCount).c_str());
  return true;
}

bool IsSubMeshIndexValid(const Mesh& mesh, int32_t subMesh)
{
  return subMesh >= 0 && uint32_t(subMesh) < mesh.GetSubMeshCount();
}

// A submesh's indices; none when its range is not in the buffer.
struct IndexRange
{
  const uint16_t* indices;
  uint32_t count;
  bool strip;
};

// The submesh index must have been checked before. A missing index range gives count 0 but still
// reports the submesh's own strip flag, so an empty strip does not turn a strip combine into a
// list one.
IndexRange SubMeshIndices(const Mesh& mesh, uint32_t subMesh)
{
  const uint16_t* indices = mesh.GetSubMeshIndexPointer(subMesh);
  const SubMesh& s = mesh.GetSubMesh(subMesh);
  return IndexRange{indices, indices != nullptr ? s.indexCount : 0, s.isTriStrip != 0};
}

// Writes count elements of one output channel from vertex first on: each
// input element through convert, or fallback where the input lacks the
// channel. Nothing is written for a channel the output lacks.
template<class T, class Convert>
void WriteChannel(VertexData& out, int32_t channel, uint32_t first, uint32_t count, const VertexData& in,
                  int32_t inChannel, const T& fallback, Convert convert)
{
  // T has to match the channel's stored element, because sizeof(T) bytes are copied per vertex
  // while the steps between vertices come from each side's own stride. Copying with memcpy also
  // works where an interleaved element is not aligned for T.
  uint8_t* destination = out.GetChannelPointer(channel);
  if (destination == nullptr)
    return;
  const size_t destinationStride = out.GetChannel(channel).stride;
  destination += size_t(first) * destinationStride;
  const uint8_t* source = in.GetChannelPointer(inChannel);
  if (source == nullptr)
  {
    // The fallback is written as given, without convert, so callers pass it in its final form, as
    // CombineVertices does with the lightmap offset.
    for (uint32_t i = 0; i < count; ++i)
      memcpy(destination + i * destinationStride, &fallback, sizeof(T));
    return;
  }
  const size_t sourceStride = in.GetChannel(inChannel).stride;
  for (uint32_t i = 0; i < count; ++i)
  {
    T value;
    memcpy(&value, source + i * sourceStride, sizeof(T));
    value = convert(value);
    memcpy(destination + i * destinationStride, &value, sizeof(T));
  }
}

struct Unchanged
{
  template<class T>
  T operator()(const T& value) const
  {
    return value;
  }
};

// Positions moved by matrix (or copied without one); none written where the
// input has none.
void WritePositions(VertexData& out, uint32_t first, const Mesh& mesh, const Matrix4x4f* matrix)
{
  const VertexData& in = mesh.GetVertexData();
  uint8_t* destination = out.GetChannelPointer(kShaderChannelVertex);
  const uint8_t* source = in.GetChannelPointer(kShaderChannelVertex);
  if (destination == nullptr || source == nullptr)
    return;
  const size_t stride = out.GetChannel(kShaderChannelVertex).stride;
  if (matrix != nullptr)
  {
    // Positions start at first times the stride: with 24 vertices before this mesh and a 32-byte
    // stride, at byte 768.
    TransformPoints3x4Strided(*matrix, source, in.GetChannel(kShaderChannelVertex).stride, destination + first * stride,
                              stride, mesh.GetVertexCount());
    return;
  }
  WriteChannel(out, kShaderChannelVertex, first, mesh.GetVertexCount(), in, kShaderChannelVertex, Vector3f::zero,
               Unchanged());
}

// Colours as red, green, blue, alpha, whatever order the input keeps them in.
void WriteColors(VertexData& out, uint32_t first, const Mesh& mesh)
{
  // Swapping red and blue undoes itself: a swizzled 10, 20, 30, 255 is written as 30, 20, 10, 255.
  // The output must be marked as not swizzled for this to read back correctly, and both vertex
  // combiners see to that by calling Clear first.
  const bool swizzled = mesh.GetVertexColorsSwizzled();
  WriteChannel(out, kShaderChannelColor, first, mesh.GetVertexCount(), mesh.GetVertexData(), kShaderChannelColor, kWhite,
               [swizzled](const ColorRGBA32& c) { return swizzled ? ColorRGBA32(c.b, c.g, c.r, c.a) : c; });
}

// Normals and the direction of tangents through normalMatrix, w kept.
void WriteNormalsAndTangents(VertexData& out, uint32_t first, const Mesh& mesh, const Matrix3x3f& normalMatrix,
                             bool renormalize, const Vector4f& tangentFallback)
{
  // Renormalising is for matrices that change lengths, such as the inverse transpose. A vector
  // that the matrix takes to zero stays zero instead of dividing by zero.
  auto direction = [&normalMatrix, renormalize](const Vector3f& v) {
    const Vector3f moved = normalMatrix.MultiplyVector3(v);
    return renormalize ? NormalizeVector3fOrZero(moved) : moved;
  };
  const VertexData& in = mesh.GetVertexData();
  WriteChannel(out, kShaderChannelNormal, first, mesh.GetVertexCount(), in, kShaderChannelNormal, Vector3f::yAxis,
               direction);
  WriteChannel(out, kShaderChannelTangent, first, mesh.GetVertexCount(), in, kShaderChannelTangent, tangentFallback,
               [&direction](const Vector4f& t) {
                 const Vector3f d = direction(Vector3f(t.x, t.y, t.z));
                 return Vector4f(d.x, d.y, d.z, t.w);
               });
}

// The upper 3x3 of matrix with each column of unit length: rotation and
// reflection without the scale.
Matrix3x3f NormalizedColumns(const Matrix4x4f& matrix)
{
  // A column of (2, 0, 0) becomes (1, 0, 0), while a mirrored (-2, 0, 0) becomes (-1, 0, 0) and
  // keeps its reflection.
  const Matrix3x3f m(matrix);
  Matrix3x3f result;
  result.SetColumns(NormalizeSafe(m.GetColumn(0)), NormalizeSafe(m.GetColumn(1)), NormalizeSafe(m.GetColumn(2)));
  return result;
}

// The inverse transpose of matrix's affine part; zeros when it is singular.
Matrix3x3f InverseTranspose(const Matrix4x4f& matrix)
{
  // Normals need this matrix to stay perpendicular under uneven scale. With x scaled by 2, the
  // normal (1, 1, 0) becomes (0.5, 1, 0), and the surface direction (1, -1, 0) becomes (2, -1, 0);
  // their dot product is still 0.
  Matrix4x4f inverse;
  InvertMatrix3D(matrix, inverse);
  Matrix3x3f result(inverse);
  result.Transpose();
  return result;
}
}

// --- CombineMeshes ---------------------------------------------------------------

// The combiner lays indices, submeshes and skin into the output directly.
struct MeshCombiner
{
  struct Entry
  {
    // An entry borrows its mesh and its matrix, which points into the caller's instances, so it is
    // good only for the length of the call.
    const Mesh* mesh;
    uint32_t subMesh;
    const Matrix4x4f* matrix;
    // The number of vertices in the entries before this one, added to each of its indices. Inputs
    // of 24 and 100 vertices start at 0 and 24.
    uint32_t firstVertex;
    // The number of bind poses before this entry, added to its bone indices.
    uint32_t firstBindPose;
    // Where a strip's converted list lies in the converted indices.
    uint32_t convertedStart;
    uint32_t convertedCount;
  };

  // An instance's own submesh: its indices from start on, its vertices.
  static SubMesh InstanceSubMesh(const Entry& entry, uint32_t start, uint32_t indexCount, bool strip, uint32_t triangles)
  {
    SubMesh s;
    // Submesh ranges start at a byte, not an index: two bytes per index, so index 6 is byte 12.
    // The vertex range below spans the whole input mesh even if the submesh uses a part of it,
    // since all its vertices are copied.
    s.firstByte = start * 2;
    s.indexCount = indexCount;
    s.isTriStrip = strip ? 1 : 0;
    s.triangleCount = triangles;
    s.firstVertex = entry.firstVertex;
    s.vertexCount = entry.mesh->GetVertexCount();
    return s;
  }

  static void Combine(std::span<const CombineInstance> instances, Mesh& output, bool mergeSubMeshes, bool useMatrices);
  static void WriteSkin(const dynamic_array<Entry>& entries, uint32_t bindPoseTotal, Mesh& output);
  static uint32_t WriteStrips(const dynamic_array<Entry>& entries, bool mergeSubMeshes, Mesh& output);
  static void WriteLists(const dynamic_array<Entry>& entries, const dynamic_array<uint32_t>& converted,
                         bool mergeSubMeshes, Mesh& output);
};

void MeshCombiner::Combine(std::span<const CombineInstance> instances, Mesh& output, bool mergeSubMeshes, bool useMatrices)
{
  output.ClearCachedData();

  dynamic_array<Entry> entries(kMemTempAlloc);
  uint32_t channels = 0;
  uint64_t vertexTotal = 0, bindPoseTotal = 0, stripTotal = 0;
  bool hasSkin = false, allStrips = true;
  for (const CombineInstance& instance : instances)
  {
    const Mesh* mesh = instance.mesh;
    if (mesh == nullptr)
      continue;
    // The output is cleared before the inputs' vertices are copied, so an input that is also the
    // output would be emptied first.
    if (mesh == &output)
    {
      ErrorString("Output mesh can't be the same as one of the input meshes!");
      return;
    }
    // The submesh index is checked before any entry is read.
    entries.push_back(Entry{mesh, uint32_t(instance.subMeshIndex), &instance.transform, uint32_t(std::min<uint64_t>(vertexTotal, UINT32_MAX)),
                            uint32_t(std::min<uint64_t>(bindPoseTotal, UINT32_MAX)), 0, 0});
    // The output gets the union of the inputs' channels; an input without normals, tangents,
    // texture coordinates or colours is filled with the fallback of its writer.
    channels |= mesh->GetAvailableChannels();
    vertexTotal += mesh->GetVertexCount();
    // Skin counts only together with bind poses, as its bone indices refer to them.
    hasSkin = hasSkin || (!mesh->GetSkin().empty() && !mesh->GetBindPose().empty());
    // Every input's bind poses count, so none is written past the array.
    bindPoseTotal += mesh->GetBindPose().size();
    // After the first list the strip total no longer matters. Submesh indices not checked here are
    // checked in the second pass below.
    if (!allStrips)
      continue;
    if (!IsSubMeshIndexValid(*mesh, instance.subMeshIndex))
    {
      ErrorString(FormatString("Submesh index out of range: %d!", instance.subMeshIndex).c_str());
      return;
    }
    const IndexRange range = SubMeshIndices(*mesh, uint32_t(instance.subMeshIndex));
    if (!range.strip)
      allStrips = false;
    else if (range.count > 0)
      stripTotal += (stripTotal == 0 ? 0 : stripTotal % 2 == 0 ? 2 : 3) + range.count;
  }

  // The strip total includes the joining indices and must follow the same rule as WriteStrips,
  // which fills a buffer of exactly this size. Strips of 5 and 4 indices need 5 + 3 + 4 = 12,
  // strips of 4 and 4 need 4 + 2 + 4 = 10.
  uint64_t indexTotal = stripTotal;
  dynamic_array<uint32_t> converted(kMemTempAlloc);
  if (!allStrips)
  {
    indexTotal = 0;
    // Counts entries, not instances: instances without a mesh have no entry, so both loops must
    // skip them alike.
    size_t e = 0;
    for (const CombineInstance& instance : instances)
    {
      if (instance.mesh == nullptr)
        continue;
      Entry& entry = entries[e++];
      if (!IsSubMeshIndexValid(*instance.mesh, instance.subMeshIndex))
      {
        ErrorString("Submesh index out of range!");
        return;
      }
      const IndexRange range = SubMeshIndices(*instance.mesh, uint32_t(instance.subMeshIndex));
      if (range.strip)
      {
        entry.convertedStart = uint32_t(converted.size());
        DestripifyAppend32(range.indices, int32_t(range.count), converted);
        entry.convertedCount = uint32_t(converted.size()) - entry.convertedStart;
        indexTotal += entry.convertedCount;
      }
      else
        indexTotal += range.count;
    }
  }
  if (RefuseVertexCount(vertexTotal))
    return;
  // Submesh starts are 32-bit byte offsets at two bytes per index, so half the 32-bit range is the
  // limit.
  if (indexTotal > UINT32_MAX / 2)
  {
    ErrorString("Combined mesh needs more indices than one index buffer holds!");
    return;
  }

  // Everything that can refuse is above this line; from here on the output is overwritten.
  // Clearing also drops the old skin, which would otherwise remain when no input is skinned.
  output.Clear(true);
  output.ResizeVertices(uint32_t(vertexTotal), channels);
  VertexData& vertices = output.m_VertexData;
  for (const Entry& entry : entries)
  {
    const Mesh& mesh = *entry.mesh;
    const Matrix4x4f* matrix = useMatrices ? entry.matrix : nullptr;
    WritePositions(vertices, entry.firstVertex, mesh, matrix);
    // Without matrices the identity lets normals and tangents go through the same writer
    // unchanged.
    Matrix3x3f normalMatrix;
    normalMatrix.SetIdentity();
    if (matrix != nullptr)
      normalMatrix = NormalizedColumns(*matrix);
    WriteNormalsAndTangents(vertices, entry.firstVertex, mesh, normalMatrix, false, Vector4f(1, 0, 0, 1));
    for (int32_t channel : {kShaderChannelTexCoord0, kShaderChannelTexCoord1})
      WriteChannel(vertices, channel, entry.firstVertex, mesh.GetVertexCount(), mesh.GetVertexData(), channel,
                   Vector2f(0, 0), Unchanged());
    WriteColors(vertices, entry.firstVertex, mesh);
  }
  if (hasSkin)
    WriteSkin(entries, uint32_t(bindPoseTotal), output);

  output.m_IndexBuffer.resize_uninitialized(size_t(indexTotal) * 2);
  if (mergeSubMeshes)
    output.m_SubMeshes.resize_initialized(1);
  else
    output.m_SubMeshes.resize_initialized(entries.size());
  if (allStrips)
  {
    const uint32_t written = WriteStrips(entries, mergeSubMeshes, output);
    if (mergeSubMeshes)
    {
      SubMesh& merged = output.m_SubMeshes[0];
      merged = SubMesh();
      merged.indexCount = written;
      merged.isTriStrip = 1;
      merged.triangleCount = uint32_t(CountTrianglesInStrip(
        reinterpret_cast<const uint16_t*>(output.m_IndexBuffer.data()), int32_t(written)));
    }
  }
  else
  {
    WriteLists(entries, converted, mergeSubMeshes, output);
    if (mergeSubMeshes)
    {
      SubMesh& merged = output.m_SubMeshes[0];
      merged = SubMesh();
      merged.indexCount = uint32_t(indexTotal);
      merged.triangleCount = uint32_t(indexTotal / 3);
    }
  }
  if (mergeSubMeshes)
    output.m_SubMeshes[0].vertexCount = uint32_t(vertexTotal);

  // The buffers were filled directly and not through the mesh's setters, so cached data, dirty
  // marks and bounds are brought up to date here. The bounds come last because they depend on the
  // new positions.
  output.ClearCachedData();
  output.SetChannelsDirty(output.GetAvailableChannels(), true);
  output.RecalculateBounds();
}

void MeshCombiner::WriteSkin(const dynamic_array<Entry>& entries, uint32_t bindPoseTotal, Mesh& output)
{
  // An input without skin gives its vertices weight 0 on bone 0.
  output.m_Skin.resize_initialized(output.GetVertexCount(), BoneInfluence());
  // Leaving the array uninitialised is fine because the total is the sum of the entries' poses,
  // and each entry copies all of its own, skinned or not.
  output.m_BindPose.resize_uninitialized(bindPoseTotal);
  for (const Entry& entry : entries)
  {
    const dynamic_array<BoneInfluence>& skin = entry.mesh->GetSkin();
    // Limits the copy to the entry's own vertices, so a longer skin array cannot run into the next
    // entry's.
    const size_t count = std::min<size_t>(skin.size(), entry.mesh->GetVertexCount());
    for (size_t i = 0; i < count; ++i)
    {
      // Works on a copy, as the input mesh must keep its own bone numbers. After a mesh with 3
      // bind poses, bone 1 of the next mesh becomes bone 4.
      BoneInfluence influence = skin[i];
      for (int32_t& bone : influence.boneIndex)
        bone += int32_t(entry.firstBindPose);
      output.m_Skin[entry.firstVertex + i] = influence;
    }
    const dynamic_array<Matrix4x4f>& poses = entry.mesh->GetBindPose();
    std::copy(poses.begin(), poses.end(), output.m_BindPose.begin() + entry.firstBindPose);
  }
}

uint32_t MeshCombiner::WriteStrips(const dynamic_array<Entry>& entries, bool mergeSubMeshes, Mesh& output)
{
  uint16_t* out = reinterpret_cast<uint16_t*>(output.m_IndexBuffer.data());
  uint32_t written = 0;
  for (size_t e = 0; e < entries.size(); ++e)
  {
    const Entry& entry = entries[e];
    const IndexRange range = SubMeshIndices(*entry.mesh, entry.subMesh);
    // Neither the cast nor the sums below lose bits as long as the indices lie within their mesh,
    // because Combine has refused vertex totals beyond 16-bit reach.
    const uint16_t offset = uint16_t(entry.firstVertex);
    if (range.count > 0 && written > 0)
    {
      // Degenerate triangles join the strips; a third index keeps the
      // next strip's winding when an odd count came before.
      const bool odd = written % 2 != 0;
      // Joining 0 1 2 3 and 4 5 6 7 gives 0 1 2 3 3 4 4 5 6 7. The next strip then starts at an
      // even position, 6, where triangles wind as they do at the start of a strip. After 5 indices
      // the third joining index moves the start from 7 to 8.
      const uint16_t first = uint16_t(range.indices[0] + offset);
      out[written] = out[written - 1];
      out[written + 1] = first;
      written += 2;
      if (odd)
        out[written++] = first;
    }
    // Taken after the joining indices, so an unmerged submesh covers its own strip and leaves them
    // out.
    const uint32_t start = written;
    for (uint32_t i = 0; i < range.count; ++i)
      out[written++] = uint16_t(range.indices[i] + offset);
    if (!mergeSubMeshes)
      output.m_SubMeshes[e] = InstanceSubMesh(entry, start, range.count, true,
                                              uint32_t(CountTrianglesInStrip(range.indices, int32_t(range.count))));
  }
  return written;
}

void MeshCombiner::WriteLists(const dynamic_array<Entry>& entries, const dynamic_array<uint32_t>& converted,
                              bool mergeSubMeshes, Mesh& output)
{
  uint16_t* out = reinterpret_cast<uint16_t*>(output.m_IndexBuffer.data());
  uint32_t written = 0;
  for (size_t e = 0; e < entries.size(); ++e)
  {
    const Entry& entry = entries[e];
    const IndexRange range = SubMeshIndices(*entry.mesh, entry.subMesh);
    const uint32_t start = written;
    const uint32_t offset = entry.firstVertex;
    // Strips were turned into lists by Combine, which needed their length to size the buffer. The
    // converted indices still count from the input mesh's first vertex, so the offset is added
    // here as for lists.
    if (range.strip)
    {
      for (uint32_t i = 0; i < entry.convertedCount; ++i)
        out[written++] = uint16_t(converted[entry.convertedStart + i] + offset);
    }
    else
    {
      for (uint32_t i = 0; i < range.count; ++i)
        out[written++] = uint16_t(range.indices[i] + offset);
    }
    if (!mergeSubMeshes)
      output.m_SubMeshes[e] = InstanceSubMesh(entry, start, written - start, false, (written - start) / 3);
  }
}

void CombineMeshes(std::span<const CombineInstance> instances, Mesh& output, bool mergeSubMeshes, bool useMatrices)
{
  MeshCombiner::Combine(instances, output, mergeSubMeshes, useMatrices);
}

// --- Static batching ---------------------------------------------------------------

void CombineVertices(std::span<const MeshInstance> instances, const char* name, Mesh& output)
{
  uint64_t vertexTotal = 0;
  uint32_t present = 0;
  // One placed instance is enough to give the whole output a second texture set.
  bool tiled = false;
  for (const MeshInstance& instance : instances)
  {
    if (instance.mesh == nullptr)
      continue;
    vertexTotal += instance.mesh->GetVertexCount();
    present |= instance.mesh->GetAvailableChannels();
    tiled = tiled || instance.lightmapTilingOffset != kNoTilingOffset;
  }
  if (RefuseVertexCount(vertexTotal))
    return;
  constexpr uint32_t kTaken = (1u << kShaderChannelNormal) | (1u << kShaderChannelTangent) |
                              (1u << kShaderChannelTexCoord0) | (1u << kShaderChannelColor) |
                              (1u << kShaderChannelTexCoord1);
  // Positions are asked for even if no input has them, and channels outside the taken set are
  // dropped.
  uint32_t channels = kMeshChannelPosition | (present & kTaken);
  if (tiled)
    channels |= 1u << kShaderChannelTexCoord1;
  // Saves inverting a matrix per instance when the output has neither normals nor tangents.
  const bool needsNormalMatrix = (channels & ((1u << kShaderChannelNormal) | (1u << kShaderChannelTangent))) != 0;

  output.Clear(true);
  output.ResizeVertices(uint32_t(vertexTotal), channels);
  if (name != nullptr)
    output.SetName(name);
  VertexData& vertices = output.GetVertexData();
  // Runs on by each mesh's vertex count, and these starts are the vertex offsets CombineIndices
  // expects: 0, 24 and 124 for meshes whose first two have 24 and 100 vertices.
  uint32_t first = 0;
  for (const MeshInstance& instance : instances)
  {
    if (instance.mesh == nullptr)
      continue;
    const Mesh& mesh = *instance.mesh;
    const uint32_t count = mesh.GetVertexCount();
    WritePositions(vertices, first, mesh, &instance.transform);
    if (needsNormalMatrix)
      WriteNormalsAndTangents(vertices, first, mesh, InverseTranspose(instance.transform), true, Vector4f(0, 0, 1, 0));
    WriteChannel(vertices, kShaderChannelTexCoord0, first, count, mesh.GetVertexData(), kShaderChannelTexCoord0,
                 Vector2f(0, 0), Unchanged());
    // The lightmap coordinates: set 1, else set 0, placed in the lightmap.
    const int32_t lightmapSource = HasChannel(mesh, kShaderChannelTexCoord1) ? kShaderChannelTexCoord1 : kShaderChannelTexCoord0;
    // Coordinates are scaled, then offset: with (0.5, 0.5, 0.25, 0), the point (1, 1) lands on
    // (0.75, 0.5). The fallback is the offset itself, which is where (0, 0) would land.
    const Vector4f st = instance.lightmapTilingOffset;
    // A mesh without coordinates sits at the corner of its own lightmap rectangle.
    if (st != kNoTilingOffset)
      WriteChannel(vertices, kShaderChannelTexCoord1, first, count, mesh.GetVertexData(), lightmapSource,
                   Vector2f(st.z, st.w),
                   [&st](const Vector2f& uv) { return Vector2f(uv.x * st.x + st.z, uv.y * st.y + st.w); });
    else
      WriteChannel(vertices, kShaderChannelTexCoord1, first, count, mesh.GetVertexData(), lightmapSource, Vector2f(0, 0),
                   Unchanged());
    WriteColors(vertices, first, mesh);
    first += count;
  }
  output.SetChannelsDirty(channels, false);
  // The box must hold the new vertices: the static batch culls by it.
  output.RecalculateBounds();
}

void CombineIndices(std::span<const SubMeshInstance> instances, bool useStrips, Mesh& output)
{
  // Strips and lists are not mixed in one output: a single list entry makes every submesh a list.
  bool strips = useStrips;
  for (const SubMeshInstance& instance : instances)
  {
    if (instance.mesh == nullptr)
      continue;
    if (!IsSubMeshIndexValid(*instance.mesh, instance.subMeshIndex))
    {
      ErrorString("Submesh index out of range!");
      return;
    }
    strips = strips && SubMeshIndices(*instance.mesh, uint32_t(instance.subMeshIndex)).strip;
  }

  // Every entry's indices first, so a refusal leaves the output untouched.
  dynamic_array<uint16_t> indices(kMemTempAlloc);
  // Where each entry's indices end in the shared array. An entry without a mesh repeats the
  // previous end, which makes its submesh empty and keeps the numbering.
  dynamic_array<uint32_t> ends(kMemTempAlloc);
  dynamic_array<uint32_t> source(kMemTempAlloc);
  const uint32_t vertexCount = output.GetVertexCount();
  for (const SubMeshInstance& instance : instances)
  {
    source.clear();
    if (instance.mesh != nullptr)
    {
      const uint32_t subMesh = uint32_t(instance.subMeshIndex);
      if (strips)
        instance.mesh->GetTriangleStrip(source, subMesh);
      else
        instance.mesh->GetTriangles(source, subMesh);
    }
    uint32_t largest = 0;
    for (uint32_t index : source)
      largest = std::max(largest, index);
    // Added in 64 bits, since a 32-bit index plus a signed offset could wrap.
    const int64_t reach = int64_t(largest) + instance.vertexOffset;
    // The highest index needs one vertex more than its own value, hence the plus one. The negative
    // test comes first, so a negative reach is never passed on as a huge unsigned count. Entries
    // without indices skip these checks, as their offset is not used.
    if (!source.empty() && (instance.vertexOffset < 0 || RefuseVertexCount(uint64_t(reach) + 1)))
    {
      if (instance.vertexOffset < 0)
        ErrorString(FormatString("Vertex offset %d is negative!", instance.vertexOffset).c_str());
      return;
    }
    if (!source.empty() && reach >= int64_t(vertexCount))
    {
      ErrorString(FormatString("Combined indices reach vertex %lld, but the output has %u vertices!",
                               static_cast<long long>(reach), vertexCount).c_str());
      return;
    }
    const uint16_t offset = uint16_t(instance.vertexOffset);
    // A strip with its first index doubled, or a list read backwards,
    // reverses the winding of every triangle.
    if (instance.flip && strips && !source.empty())
      indices.push_back(uint16_t(source[0] + offset));
    // The list 0 1 2 3 4 5 becomes 5 4 3 2 1 0, which reverses the order of the triangles as well
    // as their winding. The strip 0 1 2 3 becomes 0 0 1 2 3: each triangle moves on by one place
    // and so takes the opposite winding, and the added first triangle is degenerate.
    if (instance.flip && !strips)
      std::reverse(source.begin(), source.end());
    for (uint32_t index : source)
      indices.push_back(uint16_t(index + offset));
    ends.push_back(uint32_t(indices.size()));
  }

  // The submeshes have to exist before SetIndices can fill them by number; there is one end per
  // instance, so each gets its indices.
  output.SetSubMeshCount(uint32_t(instances.size()));
  uint32_t start = 0;
  for (size_t i = 0; i < ends.size(); ++i)
  {
    output.SetIndices(indices.data() + start, ends[i] - start, uint32_t(i),
                      kMeshIndices16Bit | (strips ? uint32_t(kMeshIndicesStrip) : 0u));
    start = ends[i];
  }
}
