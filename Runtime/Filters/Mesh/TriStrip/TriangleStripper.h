#pragma once
// The mesh code's triangle-strip builder: turns an indexed triangle list into
// one strip. It finds every triangle's neighbours by sorting edges, grows
// strips greedily from the least connected triangles (the longest of three
// starts, forwards then backwards), keeps the winding of the first triangle
// of each strip and joins the strips into one with repeated indices.
//
// Degenerate triangles (two equal indices) draw nothing and are left out
// before the neighbours are found, so they can neither link to themselves
// nor make an edge look shared three times. A list with an edge shared by
// three or more triangles is refused, and so is a list with no triangle left.
// Every walk tags the triangle it takes and never enters a tagged one, so
// each ends within the triangle count.

#include <cstdint>
#include <memory>
#include <vector>
#include "Runtime/Filters/Mesh/TriStrip/ChainedIntArray.h"
#include "Runtime/Filters/Mesh/TriStrip/TriangleAdjacency.h"
#include "Runtime/Filters/Mesh/TriangleStripBuilder.h"

namespace TriStrip
{
struct StripResult
{
  uint32_t stripCount = 0;  // 1 on success
  uint32_t length = 0;
  const uint32_t* indices = nullptr;  // valid until the builder is released or reused
};

class TriangleStripBuilder : public ::TriangleStripBuilder
{
public:
  // Any previous data is released first; false when the adjacency is refused.
  bool Init(const uint16_t* faces, uint32_t triangleCount);
  bool Init(const uint32_t* faces, uint32_t triangleCount);
  bool Compute(StripResult& result);

  bool BuildAdjacency(const uint16_t* indices, int32_t triangleCount) override;
  bool ComputeStrips(int32_t& stripCount, const int32_t*& stripLengths, const uint32_t*& indices) override;
  void Release() override;

private:
  struct Candidate
  {
    // Scratch the walks write before they read: left uninitialised.
    std::unique_ptr<uint32_t[]> strip;
    std::unique_ptr<uint32_t[]> faces;
    uint32_t length = 0;
    uint32_t forward = 0;
  };
  template<class Index>
  bool InitFrom(const Index* faces, uint32_t triangleCount);
  uint32_t Track(uint32_t t, uint32_t a, uint32_t b, uint32_t flag, uint32_t* strip, uint32_t* faces);
  void BuildBestStrip(uint32_t t);
  void JoinStrips();

  TriangleAdjacency m_Adjacency;
  std::vector<uint8_t> m_Used;
  // Triangles taken by the start being tried: those whose stamp is current.
  std::vector<uint32_t> m_Stamps;
  uint32_t m_Stamp = 0;
  Candidate m_Candidates[3];
  ChainedIntArray m_StripIndices;
  ChainedIntArray m_StripLengths;
  std::vector<uint32_t> m_Joined;
  int32_t m_JoinedLength = 0;
};
}
