#include "Runtime/Filters/Mesh/TriStrip/TriangleAdjacency.h"

#include <algorithm>
#include <memory>

namespace TriStrip
{
int32_t AdjacentTriangle::FindEdge(uint32_t a, uint32_t b) const
{
  const auto joins = [&](uint32_t x, uint32_t y) { return (x == a && y == b) || (x == b && y == a); };
  if (joins(v[0], v[1]))
    return 0;
  if (joins(v[0], v[2]))
    return 1;
  if (joins(v[1], v[2]))
    return 2;
  return -1;
}

uint32_t AdjacentTriangle::OppositeVertex(uint32_t a, uint32_t b) const
{
  for (uint32_t vertex : v)
  {
    if (vertex != a && vertex != b)
      return vertex;
  }
  return v[2];
}

bool AdjacentTriangle::HasDirectedEdge(uint32_t from, uint32_t to) const
{
  return (v[0] == from && v[1] == to) || (v[1] == from && v[2] == to) || (v[2] == from && v[0] == to);
}

uint32_t AdjacentTriangle::LinkedEdgeCount() const
{
  return uint32_t(link[0] != kNoLink) + uint32_t(link[1] != kNoLink) + uint32_t(link[2] != kNoLink);
}

bool TriangleAdjacency::Build(const uint16_t* faces, uint32_t triangleCount)
{
  return BuildFrom(faces, triangleCount);
}

bool TriangleAdjacency::Build(const uint32_t* faces, uint32_t triangleCount)
{
  return BuildFrom(faces, triangleCount);
}

void TriangleAdjacency::Release()
{
  std::vector<AdjacentTriangle>().swap(m_Triangles);
}

template<class Index>
bool TriangleAdjacency::BuildFrom(const Index* faces, uint32_t triangleCount)
{
  Release();
  if (triangleCount >= kMaxTriangles || (triangleCount != 0 && faces == nullptr))
    return false;
  m_Triangles.resize(triangleCount);
  for (uint32_t t = 0; t < triangleCount; ++t)
  {
    AdjacentTriangle& triangle = m_Triangles[t];
    for (int k = 0; k < 3; ++k)
    {
      triangle.v[k] = faces[size_t(t) * 3 + k];
      triangle.link[k] = kNoLink;
    }
  }
  if (!LinkEdges())
  {
    Release();
    return false;
  }
  return true;
}

namespace
{
// Edge e of a list is edge e % 3 of triangle e / 3; its key holds the smaller
// end in the high word and the larger in the low one, so equal keys are the
// same edge.
void SortBucket(uint32_t* edges, uint32_t count, const uint64_t* keys)
{
  const auto before = [keys](uint32_t a, uint32_t b) { return keys[a] != keys[b] ? keys[a] < keys[b] : a < b; };
  if (count > 16)
  {
    std::sort(edges, edges + count, before);
    return;
  }
  for (uint32_t i = 1; i < count; ++i)
  {
    const uint32_t edge = edges[i];
    uint32_t j = i;
    for (; j > 0 && before(edge, edges[j - 1]); --j)
      edges[j] = edges[j - 1];
    edges[j] = edge;
  }
}

bool HasDistinctVertices(const AdjacentTriangle& triangle)
{
  return triangle.v[0] != triangle.v[1] && triangle.v[0] != triangle.v[2] && triangle.v[1] != triangle.v[2];
}
}

bool TriangleAdjacency::LinkEdges()
{
  const uint32_t edgeCount = uint32_t(m_Triangles.size()) * 3;
  if (edgeCount == 0)
    return true;
  // Edges are bucketed by the low bits of their smaller end in one counting
  // pass; a bucket then holds the edges of a few vertices, which a small sort
  // by key pairs up. Meshes number their vertices densely, so buckets stay a
  // handful of edges; a list that piles its edges into one bucket costs one
  // comparison sort of that bucket, never more.
  uint32_t bucketBits = 6;
  while (bucketBits < 24 && (1u << bucketBits) < edgeCount / 2)
    ++bucketBits;
  const uint32_t bucketMask = (1u << bucketBits) - 1u;
  std::unique_ptr<uint64_t[]> keys(new uint64_t[edgeCount]);
  std::unique_ptr<uint32_t[]> edges(new uint32_t[edgeCount]);
  std::vector<uint32_t> ends(size_t(bucketMask) + 2, 0);
  for (uint32_t t = 0, e = 0; t < m_Triangles.size(); ++t)
  {
    const uint32_t* v = m_Triangles[t].v;
    const uint32_t pairs[3][2] = {{v[0], v[1]}, {v[0], v[2]}, {v[1], v[2]}};
    for (int k = 0; k < 3; ++k, ++e)
    {
      const uint32_t smaller = std::min(pairs[k][0], pairs[k][1]);
      keys[e] = (uint64_t(smaller) << 32) | std::max(pairs[k][0], pairs[k][1]);
      ++ends[(smaller & bucketMask) + 1];
    }
  }
  for (size_t b = 1; b < ends.size(); ++b)
    ends[b] += ends[b - 1];
  // Scattering moves each bucket's start to its end: afterwards bucket b
  // spans [ends[b - 1], ends[b]).
  for (uint32_t e = 0; e < edgeCount; ++e)
    edges[ends[uint32_t(keys[e] >> 32) & bucketMask]++] = e;

  uint32_t begin = 0;
  for (uint32_t b = 0; b <= bucketMask; ++b)
  {
    const uint32_t end = ends[b];
    SortBucket(edges.get() + begin, end - begin, keys.get());
    for (uint32_t start = begin; start < end;)
    {
      const uint32_t first = edges[start];
      uint32_t stop = start + 1;
      while (stop < end && keys[edges[stop]] == keys[first])
        ++stop;
      if (stop - start > 2)
        return false;
      if (stop - start == 2)
      {
        const uint32_t second = edges[start + 1];
        const uint32_t ownerA = first / 3, ownerB = second / 3;
        AdjacentTriangle& a = m_Triangles[ownerA];
        AdjacentTriangle& b = m_Triangles[ownerB];
        // A triangle with three distinct corners numbers its edges as they
        // were made; one with a repeated corner is asked, as it may hold the
        // same edge twice.
        const uint32_t smaller = uint32_t(keys[first] >> 32), larger = uint32_t(keys[first]);
        const int32_t edgeInA = HasDistinctVertices(a) ? int32_t(first % 3) : a.FindEdge(smaller, larger);
        const int32_t edgeInB = HasDistinctVertices(b) ? int32_t(second % 3) : b.FindEdge(smaller, larger);
        a.link[edgeInA] = ownerB | (uint32_t(edgeInB) << 30);
        b.link[edgeInB] = ownerA | (uint32_t(edgeInA) << 30);
      }
      start = stop;
    }
    begin = end;
  }
  return true;
}
}
