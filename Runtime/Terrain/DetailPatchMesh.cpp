// The detail database's patch meshes: every instance of every layer of one
// render mode in one patch, placed, sized, coloured and turned, in one
// vertex and index buffer. Placement is deterministic: the generator is
// reseeded for every sample cell, so a patch always gives the same mesh for
// the same data. A counting pass sizes the mesh first; the filling pass then
// writes straight into its vertex channels, using the same per-cell rule so
// the two agree exactly.

#include "Runtime/Terrain/DetailDatabase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "Runtime/Allocator/ScratchBuffer.h"
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Terrain/PerlinNoise.h"
#include "Runtime/Terrain/TerrainData.h"

namespace
{
// Vertex layout for both mesh modes; ResizeVertices and SetChannelsDirty must get the same mask,
// and FillPatchMesh writes each channel named here.
constexpr uint32_t kDetailMeshChannels = (1u << kShaderChannelVertex) | (1u << kShaderChannelNormal) |
                                         (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord0) |
                                         (1u << kShaderChannelTexCoord1);
// Billboards add the tangent channel, which holds each vertex's corner offset.
constexpr uint32_t kDetailBillboardChannels = kDetailMeshChannels | (1u << kShaderChannelTangent);

// The 8 x 8 ordered-dither matrix, rows by y.
constexpr uint8_t kDetailDither[8][8] = {
  {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
  {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
  {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};

// Density outside 0..1 (NaN too) would make the dithered count meaningless.
float ClampDetailDensity(float density) { return density >= 0.0f ? std::min(density, 1.0f) : 0.0f; }

// Instances of a cell of value c at density, given the vertices counted so
// far: the dithered count, cut to what still fits.
int32_t DetailCellInstances(int32_t x, int32_t y, uint8_t c, float density, int32_t verticesSoFar, int32_t templateVertices)
{
  // A shortcut only: with c at 0 the sum below stays under 1 and would truncate to 0 anyway.
  if (c == 0)
    return 0;
  // The threshold runs from 0.5/64 to 63.5/64, never reaching 1, so full density gives exactly c.
  // Fractions are spread over neighbouring cells instead: with c = 3 and density 0.5, a matrix
  // entry of 31 gives int(1.992) = 1 and an entry of 32 gives int(2.008) = 2.
  const float d = (float(kDetailDither[y & 7][x & 7]) + 0.5f) / 64.0f;
  const int32_t wanted = int32_t(d + float(c) * density);
  // Integer division keeps only whole instances: at 49990 vertices a 4-vertex template still gets
  // 10 / 4 = 2. The divisor cannot be 0 because FindLayerPrototype rejects templates without
  // vertices.
  return std::min(wanted, (DetailDatabase::kMaxPatchVertices - verticesSoFar) / templateVertices);
}

// A channel of the mesh's vertex data, written one vertex at a time.
template<class T>
class DetailChannelWriter
{
public:
  DetailChannelWriter(VertexData& data, int32_t channel)
      : m_Pointer(data.GetChannelPointer(channel)), m_Stride(data.GetChannel(channel).stride)
  {
  }
  bool IsValid() const { return m_Pointer != nullptr; }
  // Does no bounds check: the caller must write at most as many values as the mesh was sized for.
  // The stride then leads to the same channel of the next vertex.
  void Write(const T& value)
  {
    std::memcpy(m_Pointer, &value, sizeof(T));
    m_Pointer += m_Stride;
  }

private:
  uint8_t* m_Pointer;
  uint32_t m_Stride;
};
}  // namespace

// The result points into m_DetailPrototypes, so it holds only while that list is left unchanged.
const DetailPrototype* DetailDatabase::FindLayerPrototype(uint8_t prototypeIndex, int32_t renderMode) const
{
  if (prototypeIndex >= m_DetailPrototypes.size())
    return nullptr;
  const DetailPrototype& prototype = m_DetailPrototypes[prototypeIndex];
  return prototype.renderMode == renderMode && !prototype.vertices.empty() ? &prototype : nullptr;
}

// Must visit slots, rows and cells in the same order as FillPatchMesh, and skip the same layers.
// The vertex cap depends on what was counted before, so another order could cut different
// instances and make the buffers the wrong size. Earlier slots use up the cap first.
DetailDatabase::PatchMeshSize DetailDatabase::ComputePatchMeshSize(const DetailPatch& patch, int32_t renderMode, float density) const
{
  PatchMeshSize size;
  density = ClampDetailDensity(density);
  const int32_t s = m_PatchSamples;
  const size_t cells = size_t(s) * s;
  for (size_t slot = 0; slot < patch.layerIndices.size(); ++slot)
  {
    const DetailPrototype* prototype = FindLayerPrototype(patch.layerIndices[slot], renderMode);
    if (prototype == nullptr)
      continue;
    const int32_t pv = int32_t(prototype->vertices.size()), pi = int32_t(prototype->triangles.size());
    // Each slot owns one block of s * s values, in slot order; skipped layers still occupy theirs,
    // so the offset uses the slot and not a running count.
    const uint8_t* values = patch.numberOfObjects.data() + slot * cells;
    for (int32_t y = 0; y < s; ++y)
      for (int32_t x = 0; x < s; ++x)
      {
        const int32_t k = DetailCellInstances(x, y, values[y * s + x], density, size.vertexCount, pv);
        size.vertexCount += k * pv;
        size.indexCount += k * pi;
      }
  }
  return size;
}

// Works from the templates as they stand and does not refresh the prototypes itself. The new mesh
// is handed to the caller; no pointer to it is kept here.
Mesh* DetailDatabase::BuildPatchMesh(int32_t x, int32_t y, const Vector3f& size, int32_t, int32_t renderMode, float density)
{
  if (x < 0 || y < 0 || x >= m_PatchCount || y >= m_PatchCount)
    return nullptr;
  // FillPatchMesh uses the density as given, so it has to be clamped here for both passes to reach
  // the same counts.
  density = ClampDetailDensity(density);
  const PatchMeshSize counts = ComputePatchMeshSize(m_Patches[size_t(y) * m_PatchCount + x], renderMode, density);
  if (counts.vertexCount == 0 || counts.indexCount == 0)
    return nullptr;
  Mesh* mesh = CreateHiddenObject<Mesh>();
  if (mesh == nullptr)
    return nullptr;
  FillPatchMesh(*mesh, x, y, size, renderMode, density, counts);
  return mesh;
}

void DetailDatabase::FillPatchMesh(Mesh& mesh, int32_t px, int32_t py, const Vector3f& size, int32_t renderMode, float density,
                                   const PatchMeshSize& counts)
{
  const bool billboard = renderMode == kDetailBillboard;
  mesh.Clear(false);
  mesh.ResizeVertices(uint32_t(counts.vertexCount), billboard ? kDetailBillboardChannels : kDetailMeshChannels);
  VertexData& data = mesh.GetVertexData();
  DetailChannelWriter<Vector3f> positions(data, kShaderChannelVertex), normals(data, kShaderChannelNormal);
  DetailChannelWriter<ColorRGBA32> colors(data, kShaderChannelColor);
  DetailChannelWriter<Vector2f> uv0(data, kShaderChannelTexCoord0), uv1(data, kShaderChannelTexCoord1);
  // Other modes have no tangent channel; pointing the writer at the positions just lets the
  // validity check below pass, and it is never written through then.
  DetailChannelWriter<Vector4f> tangents(data, billboard ? kShaderChannelTangent : kShaderChannelVertex);
  if (!positions.IsValid() || !normals.IsValid() || !colors.IsValid() || !uv0.IsValid() || !uv1.IsValid() || !tangents.IsValid())
    return;
  ScratchBuffer indexBuffer(size_t(counts.indexCount) * sizeof(uint16_t), 0);
  uint16_t* indices = reinterpret_cast<uint16_t*>(indexBuffer.Get());

  const Heightmap& heightmap = m_Owner->GetHeightmap();
  const DetailPatch& patch = m_Patches[size_t(py) * m_PatchCount + px];
  const int32_t n = m_PatchCount, s = m_PatchSamples;
  const size_t cells = size_t(s) * s;
  // One sample cell in 0..1 terrain coordinates: 4 patches of 8 samples give 1/32.
  const float cellSize = 1.0f / float(n * s);
  int32_t written = 0, indexWritten = 0;
  float largestHalfWidth = 0.0f, largestHeight = 0.0f;
  for (size_t slot = 0; slot < patch.layerIndices.size(); ++slot)
  {
    const DetailPrototype* prototype = FindLayerPrototype(patch.layerIndices[slot], renderMode);
    if (prototype == nullptr)
      continue;
    const int32_t pv = int32_t(prototype->vertices.size());
    const uint8_t* values = patch.numberOfObjects.data() + slot * cells;
    for (int32_t y = 0; y < s; ++y)
      for (int32_t x = 0; x < s; ++x)
      {
        const int32_t k = DetailCellInstances(x, y, values[y * s + x], density, written, pv);
        if (k <= 0)
          continue;
        // The seed depends on patch, slot and cell but not on density, so lowering the density
        // drops a cell's last instances and leaves the others in place. The patch term is n * px +
        // py, unlike the row order of m_Patches; changing it would move existing instances.
        m_Random.SetSeed(uint32_t(n * px + py) * 1013u + uint32_t(slot * cells + size_t(y) * s + size_t(x)));
        // The cell's corner in terrain coordinates: with n = 4, s = 8, px = 1 and x = 2 this is
        // 2/32 + 1/4 = 0.3125.
        const float ub = float(x) / float(n * s) + float(px) / float(n);
        const float vb = float(y) / float(n * s) + float(py) / float(n);
        for (int32_t instance = 0; instance < k; ++instance)
        {
          // The draws are taken in a fixed order, u, v and then the angle for meshes; reordering
          // them changes the placement.
          const float u = ub + m_Random.NextUnitFloat() * cellSize;
          const float v = vb + m_Random.NextUnitFloat() * cellSize;
          // Only size.x and size.z scale the position; the height is used as the heightmap returns
          // it.
          const Vector3f p(size.x * u, heightmap.GetInterpolatedHeight(u, v), size.z * v);
          // Noise of -0.69 maps to 0 and 0.793 to 1, without clamping. The same t blends the
          // colour and the size, so an instance near the healthy colour is also near its maximum
          // width and height.
          const float t = (PerlinNoise(p.x * prototype->noiseSpread, p.z * prototype->noiseSpread) + 0.69f) / 1.483f;
          const ColorRGBAf blend = prototype->healthyColor * t + prototype->dryColor * (1.0f - t);
          const ColorRGBA32 tint(blend);
          const Vector2f base(u, v);
          for (int32_t j = 0; j < pv; ++j)
          {
            uv1.Write(base);
            uv0.Write(prototype->uvs[size_t(j)]);
            colors.Write(MultiplyColorRGBA32(prototype->colors[size_t(j)], tint));
          }
          if (billboard)
          {
            // Half the width, since the corners lie on both sides of the base point: widths 1 to 2
            // at t = 0.5 give 0.75, while h is the full height.
            const float w = t * (prototype->maxWidth - prototype->minWidth) * 0.5f + prototype->minWidth * 0.5f;
            const float h = t * (prototype->maxHeight - prototype->minHeight) + prototype->minHeight;
            const Vector3f normal = heightmap.GetInterpolatedNormal(u, v);
            const Vector4f corners[4] = {Vector4f(-w, 0.0f, 0.0f, 0.0f), Vector4f(-w, h, 0.0f, 0.0f), Vector4f(w, h, 0.0f, 0.0f),
                                         Vector4f(w, 0.0f, 0.0f, 0.0f)};
            for (int32_t j = 0; j < pv; ++j)
            {
              positions.Write(p);
              normals.Write(normal);
              tangents.Write(corners[j & 3]);
            }
            largestHalfWidth = std::max(largestHalfWidth, w);
            largestHeight = std::max(largestHeight, h);
          }
          else
          {
            const float angle = m_Random.NextUnitFloat() * 6.2831855f;
            // A turn about the vertical axis only; a quaternion takes the sine and cosine of half
            // the angle.
            const Quaternionf q(0.0f, std::sin(angle / 2.0f), 0.0f, std::cos(angle / 2.0f));
            const float ws = prototype->minWidth * (1.0f - t) + prototype->maxWidth * t;
            const float hs = prototype->minHeight * (1.0f - t) + prototype->maxHeight * t;
            Matrix4x4f matrix;
            matrix.SetTRS(p, q, Vector3f(ws, hs, ws));
            const Vector3f terrainNormal = renderMode == kDetailMeshGrass ? heightmap.GetInterpolatedNormal(u, v) : Vector3f();
            for (int32_t j = 0; j < pv; ++j)
            {
              positions.Write(matrix.MultiplyPoint3(prototype->vertices[size_t(j)]));
              // Grass takes the ground's normal at its base for every vertex. Other meshes turn
              // the template's normals by q alone, leaving out the scale, and use straight up
              // where the template has none.
              if (renderMode == kDetailMeshGrass)
                normals.Write(terrainNormal);
              else
                normals.Write(size_t(j) < prototype->normals.size() ? RotateVectorByQuat(q, prototype->normals[size_t(j)])
                                                                   : Vector3f(0.0f, 1.0f, 0.0f));
            }
          }
          // Template indices count from 0, so they are shifted by the vertices written before this
          // instance. The cap of 50000 vertices keeps the sum within 16 bits.
          for (uint16_t index : prototype->triangles)
            indices[indexWritten++] = uint16_t(index + written);
          // Advances only after the triangles, which need the instance's first vertex; it is also
          // the count that the next cell's cap is worked out from.
          written += pv;
        }
      }
  }

  mesh.SetTriangles(indices, indexWritten, 0, false);
  mesh.SetChannelsDirty(billboard ? kDetailBillboardChannels : kDetailMeshChannels, true);
  mesh.RecalculateBounds();
  if (billboard)
  {
    // Every vertex sits at its base point; the quad's corners ride in the
    // tangents, so the bounds must cover them too.
    const float m = std::max(largestHalfWidth, largestHeight);
    // Raising the centre and the y extent by the same half height keeps the bottom and lifts only
    // the top. With a half width of 1 and a height of 2, the box grows by 2 on each side in x and
    // z and by 2 upwards.
    AABB bounds = mesh.GetBounds();
    bounds.GetExtent() += Vector3f(m, largestHeight / 2.0f, m);
    bounds.GetCenter().y += largestHeight / 2.0f;
    mesh.SetBounds(bounds);
  }
}
