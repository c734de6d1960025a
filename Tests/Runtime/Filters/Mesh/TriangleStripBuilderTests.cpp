/*
 * Checks the code that turns triangle lists into strips, from the radix sort and the edge links
 * between triangles to the finished strip. Small lists are compared with strips worked out by
 * hand. Larger generated grids are stripped, turned back into lists and compared as sets of
 * triangles, with order and rotation ignored but winding kept. The edge links are checked against
 * a slow pairwise search that serves as the reference.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>
#include "Runtime/Filters/Mesh/TriStrip/RadixSorter.h"
#include "Runtime/Filters/Mesh/TriStrip/TriangleStripper.h"
#include "Runtime/Geometry/TriangleStrips.h"

namespace
{
typedef std::array<uint32_t, 3> Triangle;

// Runs the builder over a whole list and returns its one joined strip. When the list is refused,
// built is false and the result empty. The indices are copied out before the builder and its
// result go out of scope.
std::vector<uint32_t> StripOf(const std::vector<uint32_t>& faces, bool& built)
{
  TriStrip::TriangleStripBuilder builder;
  TriStrip::StripResult result;
  built = builder.Init(faces.data(), uint32_t(faces.size() / 3)) && builder.Compute(result);
  if (!built)
    return {};
  EXPECT_EQ(1u, result.stripCount);
  return std::vector<uint32_t>(result.indices, result.indices + result.length);
}

// The triangle with its smallest index first, winding kept.
Triangle Rotated(uint32_t a, uint32_t b, uint32_t c)
{
  // Turning the triangle keeps its winding: (5, 2, 9) becomes (2, 9, 5), never (2, 5, 9).
  if (b < a && b < c)
    return {b, c, a};
  if (c < a && c < b)
    return {c, a, b};
  return {a, b, c};
}

// Brings a list into a form that can be compared whatever the order of its triangles or their
// starting corner. Mirrored triangles stay different and duplicates are kept, so a flipped, lost
// or doubled triangle shows up.
std::vector<Triangle> SortedTriangles(const uint32_t* list, size_t indexCount)
{
  std::vector<Triangle> out;
  for (size_t i = 0; i + 2 < indexCount; i += 3)
    out.push_back(Rotated(list[i], list[i + 1], list[i + 2]));
  std::sort(out.begin(), out.end());
  return out;
}

// A closed-off grid of rows x columns quads, two triangles each, wound the same way.
std::vector<uint32_t> Grid(uint32_t rows, uint32_t columns)
{
  std::vector<uint32_t> faces;
  for (uint32_t r = 0; r < rows; ++r)
  {
    for (uint32_t c = 0; c < columns; ++c)
    {
      // a and b are the quad's corners on one row of vertices, d and e those on the next. With 2
      // columns the first quad is a=0, b=1, d=3, e=4, giving 0 1 3 and 3 1 4, which run along
      // their shared edge in opposite directions.
      const uint32_t a = r * (columns + 1) + c, b = a + 1, d = a + columns + 1, e = d + 1;
      faces.insert(faces.end(), {a, b, d, d, b, e});
    }
  }
  return faces;
}
}

TEST(TriangleStripBuilder, SmallListsGiveTheStripsWorkedOutByHand)
{
  struct Case
  {
    const char* name;
    std::vector<uint32_t> faces;
    // Every second triangle of a strip is read with its winding flipped. In 2 0 1 1 5 5 5 3 4 the
    // repeated indices form degenerate triangles that draw nothing, and the third 5 puts 5 3 4 at
    // the even position 6, so it keeps its winding.
    std::vector<uint32_t> strip;
  };
  const Case cases[] = {
    {"one triangle keeps its winding", {0, 1, 2}, {2, 0, 1}},
    {"two triangles sharing 1-2", {0, 1, 2, 2, 1, 3}, {3, 2, 1, 0}},
    {"two separate triangles are joined", {0, 1, 2, 3, 4, 5}, {2, 0, 1, 1, 5, 5, 5, 3, 4}},
    {"a neighbour wound the other way ends the strip", {0, 1, 2, 1, 2, 3}, {2, 0, 1, 1, 3, 3, 3, 1, 2}},
    {"degenerate triangles are left out", {0, 1, 2, 4, 4, 5, 2, 2, 2}, {2, 0, 1}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    bool built = false;
    EXPECT_EQ(c.strip, StripOf(c.faces, built));
    EXPECT_TRUE(built);
  }
}

TEST(TriangleStripBuilder, RefusesAnEdgeOfThreeTrianglesAndAListWithoutTriangles)
{
  // Starts as true, so the refusal has to be written by the call.
  bool built = true;
  StripOf({0, 1, 2, 1, 0, 3, 0, 1, 4}, built);
  EXPECT_FALSE(built);
  // The one triangle repeats an index and is left out, which leaves nothing to build from.
  StripOf({3, 3, 4}, built);
  EXPECT_FALSE(built);
  TriStrip::TriangleStripBuilder builder;
  EXPECT_FALSE(builder.BuildAdjacency(nullptr, -3));
}

TEST(TriangleStripBuilder, GeneratedAndShuffledMeshesComeBackAsTheSameTriangles)
{
  // A fixed seed gives the same number sequence on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (uint32_t size : {1u, 2u, 5u, 40u, 120u, 3u, 8u, 30u})
  {
    std::vector<uint32_t> faces = Grid(size, size + 3);
    // Shuffle the triangle order and rotate each triangle's indices; the
    // smaller grids also lose a third of their triangles, leaving holes.
    const bool holes = size == 3 || size == 8 || size == 30;
    std::vector<Triangle> triangles;
    for (size_t i = 0; i < faces.size(); i += 3)
    {
      if (holes && random() % 3 == 0)
        continue;
      // A turn of 1 makes a b d into b d a: another starting corner, same winding.
      const uint32_t turn = random() % 3;
      triangles.push_back({faces[i + turn], faces[i + (turn + 1) % 3], faces[i + (turn + 2) % 3]});
    }
    std::shuffle(triangles.begin(), triangles.end(), random);
    faces.clear();
    for (const Triangle& t : triangles)
      faces.insert(faces.end(), t.begin(), t.end());
    SCOPED_TRACE(size);

    bool built = false;
    const std::vector<uint32_t> strip = StripOf(faces, built);
    ASSERT_TRUE(built);
    // The strip functions take 16-bit indices. The largest grid, 120 by 123 quads, has 121 * 124 =
    // 15004 vertices, so nothing is cut off here.
    const std::vector<uint16_t> strip16(strip.begin(), strip.end());
    // Destripify is not told how much room it has, so the output is sized first from the number of
    // triangles in the strip.
    std::vector<uint16_t> list16(3 * size_t(CountTrianglesInStrip(strip16.data(), int32_t(strip16.size()))));
    Destripify(strip16.data(), int32_t(strip16.size()), list16.data());
    const std::vector<uint32_t> list(list16.begin(), list16.end());
    EXPECT_EQ(SortedTriangles(faces.data(), faces.size()), SortedTriangles(list.data(), list.size()));
    // Greedy strips over a grid need far fewer indices than the list.
    if (size >= 40 && !holes)
    {
      // For size 40 the list has 40 * 43 * 2 = 3440 triangles and 10320 indices, so the strip must
      // stay below 6880.
      EXPECT_LT(strip.size(), faces.size() * 2 / 3);
    }
  }
}

namespace
{
// The plain form of the adjacency: every pair of triangles compared edge by
// edge. An edge met three times refuses the list (empty result).
std::vector<std::array<uint32_t, 3>> ReferenceLinks(const std::vector<uint32_t>& faces)
{
  const size_t count = faces.size() / 3;
  std::vector<std::array<uint32_t, 3>> links(count, {TriStrip::kNoLink, TriStrip::kNoLink, TriStrip::kNoLink});
  const auto ends = [&](size_t t, int edge) {
    // Edge 0 joins corners 0 and 1, edge 1 corners 0 and 2, edge 2 corners 1 and 2. Ordering the
    // two ends makes the edge match in whichever direction a triangle runs along it.
    const uint32_t a = faces[t * 3 + (edge == 2 ? 1 : 0)], b = faces[t * 3 + (edge == 0 ? 1 : 2)];
    return std::make_pair(std::min(a, b), std::max(a, b));
  };
  std::vector<int> uses(count * 3, 0);
  for (size_t t = 0; t < count; ++t)
    for (int i = 0; i < 3; ++i)
      for (size_t u = 0; u < count; ++u)
        for (int j = 0; j < 3; ++j)
          if ((u != t || j != i) && ends(t, i) == ends(u, j))
          {
            // The count covers other uses of the same edge, so a second match means three
            // triangles meet there.
            if (++uses[t * 3 + i] > 1)
              return {};
            // The low 30 bits hold the neighbouring triangle and the top two its edge. For 0 1 2
            // and 2 1 3, edge 2 of the first links to triangle 1, edge 0, as 1; the way back is 0
            // | 2 << 30.
            links[t][i] = uint32_t(u) | (uint32_t(j) << 30);
          }
  return links;
}
}

TEST(TriangleAdjacency, LinksMatchThePairwiseComparisonOnATableOfLists)
{
  std::vector<uint32_t> shuffled = Grid(6, 9);
  {
    std::vector<Triangle> triangles;
    for (size_t i = 0; i < shuffled.size(); i += 3)
      triangles.push_back({shuffled[i], shuffled[i + 1], shuffled[i + 2]});
    std::shuffle(triangles.begin(), triangles.end(), std::mt19937(3));
    shuffled.clear();
    for (const Triangle& t : triangles)
      shuffled.insert(shuffled.end(), t.begin(), t.end());
  }
  std::vector<uint32_t> fan;
  // The remainder closes the fan: triangle 40 ends on vertex 1, so each edge is shared by exactly
  // two triangles.
  for (uint32_t i = 1; i <= 40; ++i)
    fan.insert(fan.end(), {0, i, i % 40 + 1});
  // Vertex numbers that share their low bits, far apart: one bucket.
  std::vector<uint32_t> spread;
  // Neighbouring triangles here share a vertex but no edge, so a link found between them would
  // come from mixing up different vertices.
  for (uint32_t i = 0; i < 30; ++i)
    spread.insert(spread.end(), {i << 20, (i + 1) << 20, 0xFFFFFFFFu - i});
  const struct
  {
    const char* name;
    std::vector<uint32_t> faces;
  } cases[] = {
    {"grid", Grid(5, 7)},
    {"shuffled grid", shuffled},
    {"fan of 40 around one vertex", fan},
    {"spread vertex numbers", spread},
    {"a triangle and its mirror", {0, 1, 2, 2, 1, 0}},
    {"the same triangle twice", {4, 5, 6, 4, 5, 6}},
    {"an edge of three triangles", {0, 1, 2, 1, 0, 3, 0, 1, 4}},
    {"separate triangles", {0, 1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::vector<std::array<uint32_t, 3>> expected = ReferenceLinks(c.faces);
    TriStrip::TriangleAdjacency adjacency;
    const bool built = adjacency.Build(c.faces.data(), uint32_t(c.faces.size() / 3));
    // An empty reference stands for a refusal. That is unambiguous because no list in the table is
    // empty.
    ASSERT_EQ(!expected.empty(), built);
    if (!built)
    {
      EXPECT_TRUE(adjacency.GetTriangles().empty());
      continue;
    }
    for (size_t t = 0; t < expected.size(); ++t)
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(expected[t][i], adjacency.GetTriangles()[t].link[i]) << "triangle " << t << " edge " << i;
  }
}

TEST(TriangleStripBuilder, StripifyTakesTheJoinedStripOfSeparateTriangles)
{
  const uint16_t list[] = {0, 1, 2, 3, 4, 5};
  // The strip is not empty at the start, so the exact comparison below shows that Stripify
  // replaces the old contents and does not append.
  dynamic_array<uint32_t> strip{42};
  TriStrip::TriangleStripBuilder builder;
  ASSERT_TRUE(Stripify(list, 6, strip, builder));
  EXPECT_EQ((std::vector<uint32_t>{2, 0, 1, 1, 5, 5, 5, 3, 4}), std::vector<uint32_t>(strip.begin(), strip.end()));
}

TEST(RadixSorter, RanksSignedAndUnsignedKeysAndKeepsThePreviousOrderAmongEqualKeys)
{
  TriStrip::RadixSorter sorter;
  const uint32_t mixed[] = {5, uint32_t(-1), 0x100, uint32_t(-300), 0};
  const uint32_t* ranks = sorter.Sort(mixed, 5, true);
  // The ranks are positions in the key array, smallest key first. As signed numbers the order is
  // -300, -1, 0, 5, 256; as unsigned ones, checked next, the two negative keys become the largest
  // and move to the end.
  EXPECT_EQ((std::vector<uint32_t>{3, 1, 4, 0, 2}), std::vector<uint32_t>(ranks, ranks + 5));
  ranks = sorter.Sort(mixed, 5, false);
  EXPECT_EQ((std::vector<uint32_t>{4, 0, 2, 3, 1}), std::vector<uint32_t>(ranks, ranks + 5));

  // By a first key, then by a second: equal second keys keep the first's order.
  const uint32_t first[] = {3, 1, 2, 0};
  const uint32_t second[] = {7, 7, 1, 7};
  // This sort leaves the order 3, 1, 2, 0. The next one puts key 1 (position 2) first and keeps 3,
  // 1, 0 for the equal sevens; from the natural order it would give 2, 0, 1, 3.
  sorter.Sort(first, 4, false);
  ranks = sorter.Sort(second, 4, false);
  EXPECT_EQ((std::vector<uint32_t>{2, 3, 1, 0}), std::vector<uint32_t>(ranks, ranks + 4));
  // Another count starts from the natural order, never from stale ranks.
  ranks = sorter.Sort(second, 2, false);
  // The old ranks began with 2 and 3, positions that lie outside a list of two keys.
  EXPECT_EQ((std::vector<uint32_t>{0, 1}), std::vector<uint32_t>(ranks, ranks + 2));
}
