/*
 * Turns an indexed triangle list into a single strip. Init filters the list and builds the
 * neighbour links; Compute then visits the triangles in the order sorted by link count, and
 * BuildBestStrip grows a strip from each one still unused, calling Track once per direction.
 * m_Used marks triangles of finished strips, m_Stamps those taken by the start being tried.
 * JoinStrips merges the collected strips into m_Joined, which the results point into.
 */
#include "Runtime/Filters/Mesh/TriStrip/TriangleStripper.h"

#include <algorithm>
#include <cstdint>
#include "Runtime/Filters/Mesh/TriStrip/RadixSorter.h"

namespace TriStrip
{
template<class Index>
bool TriangleStripBuilder::InitFrom(const Index* faces, uint32_t triangleCount)
{
  Release();
  if (triangleCount >= kMaxTriangles || (triangleCount != 0 && faces == nullptr))
    return false;
  std::vector<uint32_t> kept;
  kept.reserve(size_t(triangleCount) * 3);
  for (uint32_t t = 0; t < triangleCount; ++t)
  {
    const uint32_t a = faces[size_t(t) * 3], b = faces[size_t(t) * 3 + 1], c = faces[size_t(t) * 3 + 2];
    if (a != b && a != c && b != c)
      kept.insert(kept.end(), {a, b, c});
  }
  // Triangle numbers from here on count the kept triangles, so they differ from the caller's
  // numbering once a degenerate one was dropped.
  return m_Adjacency.Build(kept.data(), uint32_t(kept.size() / 3));
}

bool TriangleStripBuilder::Init(const uint16_t* faces, uint32_t triangleCount)
{
  return InitFrom(faces, triangleCount);
}

bool TriangleStripBuilder::Init(const uint32_t* faces, uint32_t triangleCount)
{
  return InitFrom(faces, triangleCount);
}

// A negative count returns false before Init runs, so data of an earlier build is still held.
bool TriangleStripBuilder::BuildAdjacency(const uint16_t* indices, int32_t triangleCount)
{
  return triangleCount >= 0 && Init(indices, uint32_t(triangleCount));
}

bool TriangleStripBuilder::ComputeStrips(int32_t& stripCount, const int32_t*& stripLengths, const uint32_t*& indices)
{
  StripResult result;
  if (!Compute(result) || result.length > uint32_t(INT32_MAX))
    return false;
  m_JoinedLength = int32_t(result.length);
  stripCount = int32_t(result.stripCount);
  // The single length lives in a member because the caller reads it through a pointer after the
  // return.
  stripLengths = &m_JoinedLength;
  indices = result.indices;
  return true;
}

void TriangleStripBuilder::Release()
{
  m_Adjacency.Release();
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  std::vector<uint8_t>().swap(m_Used);
  std::vector<uint32_t>().swap(m_Stamps);
  for (Candidate& c : m_Candidates)
    c = Candidate();
  m_StripIndices.Clear();
  m_StripLengths.Clear();
  std::vector<uint32_t>().swap(m_Joined);
  m_JoinedLength = 0;
  m_Stamp = 0;
}

// Walks from t over the edge between the two newest vertices until it is open, the neighbour is
// taken or its winding disagrees. a and b must be vertices of t; flag is the parity of t's
// position. Returns the vertices written, two more than the triangles.
uint32_t TriangleStripBuilder::Track(uint32_t t, uint32_t a, uint32_t b, uint32_t flag, uint32_t* strip, uint32_t* faces)
{
  const std::vector<AdjacentTriangle>& triangles = m_Adjacency.GetTriangles();
  strip[0] = a;
  strip[1] = b;
  uint32_t count = 2;
  uint32_t faceCount = 0;
  for (;;)
  {
    const AdjacentTriangle& triangle = triangles[t];
    const uint32_t c = triangle.OppositeVertex(a, b);
    strip[count++] = c;
    faces[faceCount++] = t;
    m_Stamps[t] = m_Stamp;
    const int32_t edge = triangle.FindEdge(b, c);
    const uint32_t link = edge >= 0 ? triangle.link[edge] : kNoLink;
    flag ^= 1;
    if (link == kNoLink)
      break;
    const uint32_t next = link & kLinkTriangleMask;
    if (m_Used[next] != 0 || m_Stamps[next] == m_Stamp)
      break;
    // A neighbour wound the other way round would flip in the strip.
    const bool sameWinding = flag == 0 ? triangles[next].HasDirectedEdge(b, c) : triangles[next].HasDirectedEdge(c, b);
    if (!sameWinding)
      break;
    a = b;
    b = c;
    t = next;
  }
  return count;
}

void TriangleStripBuilder::BuildBestStrip(uint32_t t)
{
  const uint32_t* v = m_Adjacency.GetTriangles()[t].v;
  const uint32_t starts[3][2] = {{v[0], v[1]}, {v[2], v[0]}, {v[1], v[2]}};
  int32_t best = 0;
  for (int32_t k = 0; k < 3; ++k)
  {
    Candidate& c = m_Candidates[k];
    // A new stamp frees the triangles of the previous start without clearing m_Stamps. Both walks
    // of one start share it, so the backward walk cannot enter a triangle of the forward one.
    ++m_Stamp;
    uint32_t* strip = c.strip.get();
    uint32_t* faces = c.faces.get();
    const uint32_t forward = Track(t, starts[k][0], starts[k][1], 0, strip, faces);
    std::reverse(strip, strip + forward);
    std::reverse(faces, faces + forward - 2);
    // After the reversal the first triangle's three vertices come last. The backward walk starts
    // on them and writes them again, hence the 3 taken off: 5 forward and 4 backward vertices make
    // 6, for 4 triangles.
    const uint32_t backward = Track(t, strip[forward - 3], strip[forward - 2], 1, strip + forward - 3, faces + forward - 3);
    c.forward = forward;
    c.length = forward + backward - 3;
    if (c.length > m_Candidates[best].length)
      best = k;
  }

  Candidate& chosen = m_Candidates[best];
  for (uint32_t i = 0; i + 2 < chosen.length; ++i)
    m_Used[chosen.faces[i]] = 1;
  uint32_t* strip = chosen.strip.get();
  uint32_t length = chosen.length;
  // The backward walk left the first triangle wound the wrong way round when
  // the forward walk took an odd number of vertices.
  if ((chosen.forward & 1) != 0)
  {
    if (length <= 4)
      std::swap(strip[1], strip[2]);
    else
    {
      // Reversed, the first triangle starts at index length - forward, which must be even. With
      // length 6 and forward 5 it is 1, so everything moves up one place and the first index
      // appears twice.
      std::reverse(strip, strip + length);
      if (((length - chosen.forward) & 1) != 0)
      {
        std::copy_backward(strip, strip + length, strip + length + 1);
        ++length;
      }
    }
  }
  for (uint32_t i = 0; i < length; ++i)
    m_StripIndices.Add(strip[i]);
  m_StripLengths.Add(length);
}

void TriangleStripBuilder::JoinStrips()
{
  std::vector<uint32_t> indices(m_StripIndices.Size());
  std::vector<uint32_t> lengths(m_StripLengths.Size());
  m_StripIndices.CopyTo(indices.data());
  m_StripLengths.CopyTo(lengths.data());
  m_Joined.clear();
  m_Joined.reserve(indices.size() + 3 * lengths.size());
  size_t at = 0;
  for (size_t s = 0; s < lengths.size(); ++s)
  {
    const uint32_t* strip = indices.data() + at;
    uint32_t begin = 0;
    if (s != 0)
    {
      // Repeated indices make windows without area; the strip's first
      // triangle must start at an even position to keep its winding.
      m_Joined.push_back(m_Joined.back());
      m_Joined.push_back(strip[0]);
      // A first strip of 5 grows to 7 with the two repeats, so one more index makes the next strip
      // start at 8. A strip that already opens with a repeat drops its own instead.
      if ((m_Joined.size() & 1) != 0)
      {
        if (strip[0] == strip[1])
          begin = 1;
        else
          m_Joined.push_back(strip[0]);
      }
    }
    m_Joined.insert(m_Joined.end(), strip + begin, strip + lengths[s]);
    at += lengths[s];
  }
}

bool TriangleStripBuilder::Compute(StripResult& result)
{
  const std::vector<AdjacentTriangle>& triangles = m_Adjacency.GetTriangles();
  const uint32_t n = uint32_t(triangles.size());
  if (n == 0)
    return false;
  m_Used.assign(n, 0);
  m_Stamps.assign(n, 0);
  m_Stamp = 0;
  for (Candidate& c : m_Candidates)
  {
    // A strip of n triangles has n + 2 vertices; the third extra place is for the index
    // BuildBestStrip may repeat in front.
    c.strip.reset(new uint32_t[size_t(n) + 3]);
    c.faces.reset(new uint32_t[n]);
  }
  m_StripIndices.Clear();
  m_StripLengths.Clear();

  std::vector<uint32_t> linkCounts(n);
  for (uint32_t t = 0; t < n; ++t)
    linkCounts[t] = triangles[t].LinkedEdgeCount();
  RadixSorter sorter;
  const uint32_t* order = sorter.Sort(linkCounts.data(), n, false);
  for (uint32_t i = 0; i < n; ++i)
  {
    if (m_Used[order[i]] == 0)
      BuildBestStrip(order[i]);
  }
  JoinStrips();
  result.stripCount = 1;
  result.length = uint32_t(m_Joined.size());
  result.indices = m_Joined.data();
  return true;
}
}
