#include "Runtime/Filters/Mesh/TriStrip/TriangleAdjacency.h"

#include <algorithm>
#include "Runtime/Filters/Mesh/TriStrip/RadixSorter.h"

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

bool TriangleAdjacency::LinkEdges()
{
  const uint32_t edgeCount = uint32_t(m_Triangles.size()) * 3;
  // Edge records as three key columns: smaller vertex, larger vertex, triangle.
  std::vector<uint32_t> smaller(edgeCount), larger(edgeCount), owner(edgeCount);
  for (uint32_t t = 0; t < m_Triangles.size(); ++t)
  {
    const uint32_t* v = m_Triangles[t].v;
    const uint32_t ends[3][2] = {{v[0], v[1]}, {v[0], v[2]}, {v[1], v[2]}};
    for (int k = 0; k < 3; ++k)
    {
      const uint32_t e = t * 3 + uint32_t(k);
      smaller[e] = std::min(ends[k][0], ends[k][1]);
      larger[e] = std::max(ends[k][0], ends[k][1]);
      owner[e] = t;
    }
  }
  RadixSorter sorter;
  sorter.Sort(owner.data(), edgeCount, false);
  sorter.Sort(smaller.data(), edgeCount, false);
  const uint32_t* order = sorter.Sort(larger.data(), edgeCount, false);

  for (uint32_t start = 0; start < edgeCount;)
  {
    const uint32_t first = order[start];
    uint32_t end = start + 1;
    while (end < edgeCount && smaller[order[end]] == smaller[first] && larger[order[end]] == larger[first])
      ++end;
    if (end - start > 2)
      return false;
    if (end - start == 2)
    {
      const uint32_t second = order[start + 1];
      AdjacentTriangle& a = m_Triangles[owner[first]];
      AdjacentTriangle& b = m_Triangles[owner[second]];
      const int32_t edgeInA = a.FindEdge(smaller[first], larger[first]);
      const int32_t edgeInB = b.FindEdge(smaller[first], larger[first]);
      a.link[edgeInA] = owner[second] | (uint32_t(edgeInB) << 30);
      b.link[edgeInB] = owner[first] | (uint32_t(edgeInA) << 30);
    }
    start = end;
  }
  return true;
}
}
