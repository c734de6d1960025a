// The terrain renderer's patch meshes: 17 x 17 vertices of the heightmap at
// the patch's stride, with one of 16 shared index sets chosen by the edge
// mask. A stitched edge (mask bit clear) borders a patch drawn one level
// coarser: it uses only its even vertices, so its triangles meet the
// neighbour's edge exactly and leave no crack.

#include "Runtime/Graphics/Heightmap/Heightmap.h"

#include <array>
#include <cstring>
#include <vector>
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/TriStrip/TriangleStripper.h"
#include "Runtime/Geometry/TriangleStrips.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainRenderer.h"

namespace
{
constexpr int32_t kPatchLast = Heightmap::kPatchSize - 1;
constexpr uint32_t kPatchMeshChannels =
  (1u << kShaderChannelVertex) | (1u << kShaderChannelNormal) | (1u << kShaderChannelTexCoord0);

struct PatchGridPoint
{
  int32_t r, c;
};

// Collects triangles of the patch grid, each wound so that it faces +Y:
// with x along r and z along c, (B - A) x (C - A) has y = dBc * dCr - dBr * dCc.
class PatchTriangleList
{
public:
  void Add(PatchGridPoint a, PatchGridPoint b, PatchGridPoint c)
  {
    const int32_t up = (b.c - a.c) * (c.r - a.r) - (b.r - a.r) * (c.c - a.c);
    if (up < 0)
      std::swap(b, c);
    for (const PatchGridPoint& p : {a, b, c})
      m_Indices.push_back(uint16_t(p.r * Heightmap::kPatchSize + p.c));
  }
  const std::vector<uint16_t>& GetIndices() const { return m_Indices; }

private:
  std::vector<uint16_t> m_Indices;
};

// Edges in the order their stitches are laid: r = 0, r = 16, c = 16, c = 0,
// with their mask bits. Along an edge, a is the distance in from it and b
// the position along it.
constexpr uint32_t kEdgeBits[4] = {1, 2, 4, 8};

PatchGridPoint EdgePoint(int32_t edge, int32_t a, int32_t b)
{
  switch (edge)
  {
    case 0: return {a, b};
    case 1: return {kPatchLast - a, b};
    case 2: return {b, kPatchLast - a};
    default: return {b, a};
  }
}

void AddEdgeStitches(PatchTriangleList& list, int32_t edge)
{
  // Pairs of cells 2..13 along the edge fan from the inner row's middle
  // vertex; the odd edge vertex between them is skipped.
  for (int32_t b = 2; b <= 12; b += 2)
  {
    const auto p = [edge](int32_t a, int32_t along) { return EdgePoint(edge, a, along); };
    list.Add(p(1, b), p(0, b), p(1, b + 1));
    list.Add(p(0, b), p(0, b + 2), p(1, b + 1));
    list.Add(p(0, b + 2), p(1, b + 2), p(1, b + 1));
  }
}

// The corner at (cornerR, cornerC): u runs along the edge c = cornerC, v
// along the edge r = cornerR, both away from the corner vertex.
void AddCornerFan(PatchTriangleList& list, int32_t cornerR, int32_t cornerC, bool stitchedAlongU, bool stitchedAlongV)
{
  if (!stitchedAlongU && !stitchedAlongV)
    return;
  const int32_t dr = cornerR == 0 ? 1 : -1;
  const int32_t dc = cornerC == 0 ? 1 : -1;
  const auto p = [&](int32_t u, int32_t v) { return PatchGridPoint{cornerR + dr * u, cornerC + dc * v}; };
  const PatchGridPoint inner = p(1, 1);
  if (stitchedAlongU && stitchedAlongV)
  {
    list.Add(inner, p(2, 1), p(2, 0));
    list.Add(inner, p(2, 0), p(0, 0));
    list.Add(inner, p(0, 0), p(0, 2));
    list.Add(inner, p(0, 2), p(1, 2));
  }
  else if (stitchedAlongU)
  {
    list.Add(inner, p(2, 1), p(2, 0));
    list.Add(inner, p(2, 0), p(0, 0));
    list.Add(inner, p(0, 0), p(0, 1));
  }
  else
  {
    list.Add(inner, p(1, 2), p(0, 2));
    list.Add(inner, p(0, 2), p(0, 0));
    list.Add(inner, p(0, 0), p(1, 0));
  }
}

std::vector<uint16_t> BuildPatchTriangles(uint32_t mask)
{
  PatchTriangleList list;
  for (int32_t edge = 0; edge < 4; ++edge)
    if ((mask & kEdgeBits[edge]) == 0)
      AddEdgeStitches(list, edge);

  const bool stitchedR0 = (mask & 1) == 0, stitchedR16 = (mask & 2) == 0;
  const bool stitchedC16 = (mask & 4) == 0, stitchedC0 = (mask & 8) == 0;
  AddCornerFan(list, 0, kPatchLast, stitchedC16, stitchedR0);
  AddCornerFan(list, kPatchLast, kPatchLast, stitchedC16, stitchedR16);
  AddCornerFan(list, 0, 0, stitchedC0, stitchedR0);
  AddCornerFan(list, kPatchLast, 0, stitchedC0, stitchedR16);

  const int32_t r0 = stitchedR0 ? 1 : 0, r1 = stitchedR16 ? kPatchLast - 1 : kPatchLast;
  const int32_t c0 = stitchedC0 ? 1 : 0, c1 = stitchedC16 ? kPatchLast - 1 : kPatchLast;
  for (int32_t r = r0; r < r1; ++r)
  {
    for (int32_t c = c0; c < c1; ++c)
    {
      // Split along (r, c) - (r+1, c+1), as the interpolated height is.
      list.Add({r, c}, {r, c + 1}, {r + 1, c + 1});
      list.Add({r, c}, {r + 1, c + 1}, {r + 1, c});
    }
  }
  return list.GetIndices();
}

struct PatchIndexCacheEntry
{
  std::vector<uint16_t> indices;
  PatchIndexStrip view;
  bool built = false;
};

std::array<PatchIndexCacheEntry, 16> gPatchIndexCache;
}  // namespace

const PatchIndexStrip& Heightmap::GetPatchIndexStrip(uint32_t mask)
{
  PatchIndexCacheEntry& entry = gPatchIndexCache[mask & 15];
  if (entry.built)
    return entry.view;
  const std::vector<uint16_t> list = BuildPatchTriangles(mask & 15);
  TriStrip::TriangleStripBuilder builder;
  dynamic_array<uint32_t> strip(kMemTempAlloc);
  entry.view.strip = Stripify(list.data(), int32_t(list.size()), strip, builder);
  if (entry.view.strip)
    entry.indices.assign(strip.begin(), strip.end());
  else
    entry.indices = list;
  entry.view.indices = entry.indices.data();
  entry.view.count = uint32_t(entry.indices.size());
  entry.built = true;
  return entry.view;
}

void Heightmap::SetPatchIndices(Mesh& mesh, uint32_t mask)
{
  const PatchIndexStrip& entry = GetPatchIndexStrip(mask);
  const uint32_t flags = kMeshIndices16Bit | kMeshIndicesWholeMeshBounds | (entry.strip ? kMeshIndicesStrip : 0u);
  mesh.SetIndices(entry.indices, entry.count, 0, flags);
}

float Heightmap::GetHeightRespectingNeighbors(int32_t x, int32_t y, const TerrainRenderer* renderer) const
{
  const Heightmap* current = this;
  const auto heightmapOf = [](const TerrainRenderer* neighbour) -> const Heightmap* {
    const TerrainData* data = neighbour != nullptr ? neighbour->GetTerrainData() : nullptr;
    return data != nullptr ? &data->GetHeightmap() : nullptr;
  };
  if (renderer != nullptr)
  {
    if (x < 0)
    {
      if (const Heightmap* left = heightmapOf(renderer->GetLeftNeighbor()))
      {
        x += left->m_Width - 1;
        current = left;
        renderer = renderer->GetLeftNeighbor();
      }
    }
    else if (x >= current->m_Width)
    {
      if (const Heightmap* right = heightmapOf(renderer->GetRightNeighbor()))
      {
        x += 1 - current->m_Width;
        current = right;
        renderer = renderer->GetRightNeighbor();
      }
    }
    if (y < 0)
    {
      if (const Heightmap* bottom = heightmapOf(renderer->GetBottomNeighbor()))
      {
        y += bottom->m_Height - 1;
        current = bottom;
      }
    }
    else if (y >= current->m_Height)
    {
      if (const Heightmap* top = heightmapOf(renderer->GetTopNeighbor()))
      {
        y += 1 - current->m_Height;
        current = top;
      }
    }
  }
  return current->GetHeight(x, y);
}

Vector3f Heightmap::GetNormalRespectingNeighbors(int32_t x, int32_t y, const TerrainRenderer* renderer) const
{
  return GetNormalFromHeights(x, y, [this, renderer](int32_t a, int32_t b) { return GetHeightRespectingNeighbors(a, b, renderer); });
}

void Heightmap::UpdatePatchMesh(Mesh& mesh, int32_t x, int32_t y, int32_t level, const TerrainRenderer* renderer) const
{
  constexpr uint32_t kVertexCount = uint32_t(kPatchSize * kPatchSize);
  mesh.ResizeVertices(kVertexCount, mesh.GetAvailableChannels() | kPatchMeshChannels);
  VertexData& vertices = mesh.GetVertexData();
  uint8_t* position = vertices.GetChannelPointer(kShaderChannelVertex);
  uint8_t* normal = vertices.GetChannelPointer(kShaderChannelNormal);
  uint8_t* uv = vertices.GetChannelPointer(kShaderChannelTexCoord0);
  if (position == nullptr || normal == nullptr || uv == nullptr)
    return;
  const uint32_t positionStride = vertices.GetChannel(kShaderChannelVertex).stride;
  const uint32_t normalStride = vertices.GetChannel(kShaderChannelNormal).stride;
  const uint32_t uvStride = vertices.GetChannel(kShaderChannelTexCoord0).stride;

  const int32_t stride = 1 << level;
  const float heightScale = m_Scale.y / float(kMaxHeight);
  for (int32_t r = 0; r < kPatchSize; ++r)
  {
    const int32_t sx = stride * (16 * x + r);
    for (int32_t c = 0; c < kPatchSize; ++c)
    {
      const int32_t sy = stride * (16 * y + c);
      const Vector3f p(float(sx) * m_Scale.x, float(GetRawHeight(sx, sy)) * heightScale, float(sy) * m_Scale.z);
      const Vector3f n = GetNormalRespectingNeighbors(sx, sy, renderer);
      const Vector2f t(float(sx) / float(m_Width - 1), float(sy) / float(m_Height - 1));
      std::memcpy(position, &p, sizeof(p));
      std::memcpy(normal, &n, sizeof(n));
      std::memcpy(uv, &t, sizeof(t));
      position += positionStride;
      normal += normalStride;
      uv += uvStride;
    }
  }
  mesh.SetBounds(GetPatchBounds(x, y, level));
  mesh.SetChannelsDirty(kPatchMeshChannels, false);
}
