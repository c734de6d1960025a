#pragma once
// TriangleAdjacency: the neighbours of every triangle of an indexed list,
// found by bucketing the edges by their smaller end and sorting each bucket. Edge 0 of a triangle runs v0-v1,
// edge 1 v0-v2, edge 2 v1-v2. A link holds the neighbour's triangle index in
// bits 0-29 and the number of the shared edge within the neighbour in bits
// 30-31; kNoLink marks an open edge. An edge shared by three or more
// triangles refuses the whole list, and so does a list of 2^30 or more
// triangles, whose indices would not fit a link.

#include <cstdint>
#include <vector>

namespace TriStrip
{
inline constexpr uint32_t kNoLink = 0xFFFFFFFFu;
inline constexpr uint32_t kLinkTriangleMask = 0x3FFFFFFFu;
inline constexpr uint32_t kMaxTriangles = 1u << 30;

struct AdjacentTriangle
{
  uint32_t v[3];
  uint32_t link[3];

  // The edge (0, 1 or 2) joining a and b in either order, -1 when none does.
  int32_t FindEdge(uint32_t a, uint32_t b) const;
  // The vertex that is neither a nor b.
  uint32_t OppositeVertex(uint32_t a, uint32_t b) const;
  // Whether from-to is one of v0-v1, v1-v2, v2-v0 in that direction.
  bool HasDirectedEdge(uint32_t from, uint32_t to) const;
  uint32_t LinkedEdgeCount() const;
};

class TriangleAdjacency
{
public:
  // Any previous data is dropped first; false when refused (see above).
  bool Build(const uint16_t* faces, uint32_t triangleCount);
  bool Build(const uint32_t* faces, uint32_t triangleCount);
  const std::vector<AdjacentTriangle>& GetTriangles() const { return m_Triangles; }
  void Release();

private:
  template<class Index>
  bool BuildFrom(const Index* faces, uint32_t triangleCount);
  bool LinkEdges();

  std::vector<AdjacentTriangle> m_Triangles;
};
}
