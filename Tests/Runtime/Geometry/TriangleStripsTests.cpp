/*
 * Checks the conversion between triangle strips and triangle lists in both directions. Strips are
 * expanded by the real code and compared with hand-written lists, including degenerate windows and
 * strips too short for a triangle. The way back runs against a fake builder, so the tests can
 * choose its answers and see that a failure leaves the output untouched.
 */
#include "Runtime/Geometry/TriangleStrips.h"
#include <gtest/gtest.h>
#include <vector>
#include "Runtime/Filters/Mesh/TriangleStripBuilder.h"

namespace
{
struct StripCase
{
  std::vector<uint16_t> strip;
  std::vector<uint16_t> list;
};
}

TEST(TriangleStrips, DestripifyKeepsWindingAndSkipsDegenerateWindows)
{
  // Each three neighbouring indices form a window. Odd windows swap their first two indices to
  // keep the winding, so (1, 2, 3) becomes 2, 1, 3.
  const StripCase cases[] = {
    {{0, 1, 2, 3}, {0, 1, 2, 2, 1, 3}},
    // Windows 1 and 2 are degenerate; window 3 is odd, so its first two swap.
    {{0, 1, 2, 2, 3, 4}, {0, 1, 2, 3, 2, 4}},
    {{0, 1, 2, 2, 2, 3}, {0, 1, 2}},
    {{0, 1}, {}},
    {{}, {}},
  };
  for (const StripCase& c : cases)
  {
    SCOPED_TRACE(testing::PrintToString(c.strip));
    const int32_t n = int32_t(c.strip.size());
    EXPECT_EQ(CountTrianglesInStrip(c.strip.data(), n) * 3, int32_t(c.list.size()));
    // The extra element is a sentinel that shows a write past the last triangle.
    std::vector<uint16_t> out(c.list.size() + 1, 0xBEEF);
    uint16_t* end = Destripify(c.strip.data(), n, out.data());
    EXPECT_EQ(end - out.data(), std::ptrdiff_t(c.list.size()));
    EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + (end - out.data())), c.list);
    EXPECT_EQ(out.back(), 0xBEEF);

    // The leading 7 must survive, since this variant appends rather than replaces.
    dynamic_array<uint32_t> appended{7};
    DestripifyAppend32(c.strip.data(), n, appended);
    std::vector<uint32_t> expected{7};
    expected.insert(expected.end(), c.list.begin(), c.list.end());
    EXPECT_EQ(std::vector<uint32_t>(appended.begin(), appended.end()), expected);
  }
}

namespace
{
// Stands in for the mesh code's strip builder: answers what it is told and
// checks that Stripify always releases it.
class FakeStripBuilder : public TriangleStripBuilder
{
public:
  bool adjacencyOK = true;
  bool stripsOK = true;
  std::vector<int32_t> lengths;
  std::vector<uint32_t> indices;
  // Starts at -1 so that a builder never asked differs from one asked for 0 triangles.
  int32_t trianglesAsked = -1;
  int32_t releases = 0;

  bool BuildAdjacency(const uint16_t*, int32_t triangleCount) override
  {
    trianglesAsked = triangleCount;
    return adjacencyOK;
  }
  bool ComputeStrips(int32_t& stripCount, const int32_t*& stripLengths, const uint32_t*& stripIndices) override
  {
    // The returned pointers refer to this object's own vectors, so they hold only while it lives
    // and the vectors stay unchanged.
    stripCount = int32_t(lengths.size());
    stripLengths = lengths.data();
    stripIndices = indices.data();
    return stripsOK;
  }
  void Release() override { ++releases; }
};
}

TEST(TriangleStrips, StripifyTakesOnlyASingleStripFromTheBuilder)
{
  // Seven indices make two whole triangles; the trailing 9 is ignored.
  const uint16_t list[] = {0, 1, 2, 2, 1, 3, 9};
  struct Case
  {
    const char* name;
    bool adjacencyOK, stripsOK;
    std::vector<int32_t> lengths;
    bool expected;
  };
  const Case cases[] = {
    {"one strip", true, true, {4}, true},
    {"two strips", true, true, {3, 3}, false},
    {"no adjacency", false, true, {4}, false},
    {"no strips", true, false, {4}, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    FakeStripBuilder builder;
    builder.adjacencyOK = c.adjacencyOK;
    builder.stripsOK = c.stripsOK;
    builder.lengths = c.lengths;
    // More indices than the strip needs: the length 4 must decide how many are taken.
    builder.indices = {0, 1, 2, 3, 4, 5};
    dynamic_array<uint32_t> strip{42, 43};
    EXPECT_EQ(Stripify(list, 7, strip, builder), c.expected);
    EXPECT_EQ(builder.releases, 1);
    EXPECT_EQ(builder.trianglesAsked, 2);
    if (c.expected)
    {
      EXPECT_EQ(std::vector<uint32_t>(strip.begin(), strip.end()), (std::vector<uint32_t>{0, 1, 2, 3}));
      EXPECT_EQ(strip.capacity(), 4u);
    }
    else
    {
      EXPECT_EQ(std::vector<uint32_t>(strip.begin(), strip.end()), (std::vector<uint32_t>{42, 43}));
    }
  }
}
