// Light probes: the walk to the cell that holds a point (against a
// brute-force search over generated cells), the open cells outside the hull,
// the blend, the coefficient setter, the roots, hostile cell data and the
// stored form.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <string>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Math/Random.h"
#include "Tests/Runtime/Camera/StoredFormExpectations.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/LightProbeFixtures.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/RenderingTestKit.h"

namespace
{
// Checks LightProbes against generated probe grids and small hand-made sets. Each test gets its
// own LightProbes object, fills it through Load and then asks it for cells, weights or blended
// coefficients. In the generated grid the closed cells come first and the open ones follow from
// closedCount on, so comparing an index with closedCount tells the two kinds apart. The walk is
// compared with CellsHoldingPoint, which shares no start cell or path with it. Later tests feed
// the object broken cells and pin its byte layout, both through SetBakedData and through a stream
// read.
class LightProbesTest : public testing::Test
{
protected:
  // The fixture owns the object that the member initializer created through the class registry, so
  // it goes back through DeleteObject.
  void TearDown() override { DeleteObject(m_Probes); }
  // Replaces the four arrays of the one object in place. References returned by earlier calls
  // therefore name the same object and see the new data.
  LightProbes& Load(const LightProbeFixture& fixture)
  {
    m_Probes->SetBakedData(fixture.positions, fixture.coefficients, fixture.cells, fixture.hullRays);
    return *m_Probes;
  }
  // Two cells that share a face, with the shared face's corners.
  static void FindSharedFace(const LightProbeFixture& fixture, int32_t& a, int32_t& b, int& cornerInA)
  {
    // The out parameters are the loop variables, so the return leaves them at the first match.
    // neighbors[k] is the cell across the face opposite corner k. If no face were shared, a would
    // end at closedCount, so callers need a fixture with at least two adjoining closed cells.
    for (a = 0; a < fixture.closedCount; ++a)
      for (cornerInA = 0; cornerInA < 4; ++cornerInA)
      {
        b = fixture.cells[a].neighbors[cornerInA];
        if (b < fixture.closedCount)
          return;
      }
  }

  LightProbes* m_Probes = static_cast<LightProbes*>(CreateObjectOfClass(LightProbes::kClassID, 0, kMemDefault, kCreateObjectDefault));
  LightProbeFixture m_Grid = BuildGridLightProbes(2);
};

float WeightSum(const Vector4f& w)
{
  return w.x + w.y + w.z + w.w;
}
}

TEST_F(LightProbesTest, TheGeneratedHullIsClosedAndEveryOutsidePointHasOneOpenCell)
{
  ASSERT_EQ(48, m_Grid.closedCount);
  // The 24 faces are six sides of 2 x 2 squares. Two triangles each make 48 hull triangles, and
  // each carries one open cell, on top of the 48 closed ones.
  EXPECT_EQ(48 + 48, int32_t(m_Grid.cells.size())) << "two hull triangles for each of 24 box faces";
  for (const Vector3f& point : {Vector3f(1.1f, 0.7f, 0.3f), Vector3f(9, 1, 1), Vector3f(-3, -3, 5)})
    EXPECT_FALSE(CellsHoldingPoint(m_Grid, point, 1e-6).empty()) << point.x;
}

// The walk against the brute force: from a random start, and from the
// previous point's cell as a moving renderer would.
TEST_F(LightProbesTest, RandomPointsInsideAndOutsideTheHullEndInTheCellThatHoldsThem)
{
  LightProbes& probes = Load(m_Grid);
  Xorshift128 random;
  // A fixed seed draws the same 300 points on every run, so a failing index can be reproduced.
  random.SetSeed(131);
  int32_t hint = -1;
  for (int i = 0; i < 300; ++i)
  {
    // Even rounds draw each coordinate from -0.2 to 2.2, close around the grid, and odd rounds
    // from -7 to 9, so that many points fall far outside.
    const float spread = i % 2 == 0 ? 1.2f : 8.0f;
    const Vector3f point(random.RangedFloat(1 - spread, 1 + spread), random.RangedFloat(1 - spread, 1 + spread),
                         random.RangedFloat(1 - spread, 1 + spread));
    // Round 0 is a multiple of 3 and takes a random start, so the rounds that reuse the hint find
    // a cell from an earlier lookup in it.
    const int32_t start = i % 3 == 0 ? random.RangedInt(0, probes.GetCellCount() - 1) : hint;
    const LightProbeLookup lookup = probes.FindCell(point, start);
    const std::vector<int32_t> holding = CellsHoldingPoint(m_Grid, point, 1e-4);
    // Must come before the next check, whose failure message reads holding.front().
    ASSERT_FALSE(holding.empty()) << i;
    // A point on or near a shared face is held by more than one cell within the tolerance, so the
    // walk may end in whichever of them it reaches.
    ASSERT_NE(holding.end(), std::find(holding.begin(), holding.end(), lookup.cell))
      << "point " << i << " (" << point.x << ", " << point.y << ", " << point.z << ") ended in " << lookup.cell
      << ", held by " << holding.front();
    EXPECT_NEAR(1.0f, WeightSum(lookup.weights), 1e-4f) << i;
    hint = lookup.cell;
  }
}

TEST_F(LightProbesTest, WalkCasesOnTheCellBoundariesAndOutsideTheHull)
{
  LightProbes& probes = Load(m_Grid);

  // A point on the face between two closed cells stays in whichever is reached first.
  int32_t a = 0, b = 0;
  int corner = 0;
  FindSharedFace(m_Grid, a, b, corner);
  const Tetrahedron& cellA = m_Grid.cells[a];
  // The face opposite a corner is made of the other three. For corner 2 the indices are 3, 0 and
  // 1.
  const Vector3f& f0 = m_Grid.positions[cellA.indices[(corner + 1) % 4]];
  const Vector3f& f1 = m_Grid.positions[cellA.indices[(corner + 2) % 4]];
  const Vector3f& f2 = m_Grid.positions[cellA.indices[(corner + 3) % 4]];
  // The factors are positive and add up to 1, which puts the point inside the triangle and off its
  // edges, where further cells could hold it too.
  const Vector3f onFace = f0 * 0.5f + f1 * 0.25f + f2 * 0.25f;
  const LightProbeLookup fromA = probes.FindCell(onFace, a);
  EXPECT_EQ(a, fromA.cell);
  // The corner opposite the face has no share in a point on it. A weight of exactly 0 has to count
  // as inside, or the walk would go on from a to b.
  EXPECT_EQ(0.0f, fromA.weights[corner]);
  EXPECT_EQ(b, probes.FindCell(onFace, b).cell);

  // On the inner side of an open cell's triangle: straight through neighbour 3.
  const int32_t open = m_Grid.closedCount;
  // Neighbour 3 of an open cell is the closed cell behind its hull triangle.
  const int32_t behind = m_Grid.cells[open].neighbors[3];
  Vector3f inside(0, 0, 0);
  for (int k = 0; k < 4; ++k)
    inside += m_Grid.positions[m_Grid.cells[behind].indices[k]] * 0.25f;
  float t = 0;
  // For a point on the inner side no blend is worked out. The fourth weight is the one negative
  // value, and it sends the walk to neighbour 3.
  EXPECT_EQ(Vector4f(0, 0, 0, -1), probes.CalculateWeights(open, inside, t));
  EXPECT_LT(t, 0.0f);
  EXPECT_EQ(behind, probes.FindCell(inside, open).cell);

  // Far outside: an open cell, three probes blended, the fourth weight 0.
  float out[LightProbeCoefficients::kCount];
  int32_t cell = -1;
  Vector4f weights;
  // With no cell hint and no renderer, the lookup has to find its own starting cell.
  probes.GetInterpolatedLightProbe(Vector3f(40, 1.3f, 0.6f), nullptr, out, cell, weights, t);
  ASSERT_GE(cell, m_Grid.closedCount);
  EXPECT_EQ(0.0f, weights.w);
  EXPECT_NEAR(1.0f, WeightSum(weights), 1e-5f);
  EXPECT_GT(t, 30.0f);
  const Tetrahedron& hit = m_Grid.cells[cell];
  // Probe i's coefficient k is i × (k + 1).
  float expected = 0;
  // The blend of i x (k + 1) is the blended probe index times (k + 1). Probes 2, 5 and 8 with
  // weights 0.5, 0.25 and 0.25 would give 4.25 for coefficient 0 and 114.75 for coefficient 26.
  // The loop stops at 3 because the fourth weight is 0.
  for (int k = 0; k < 3; ++k)
    expected += weights[k] * float(hit.indices[k]);
  EXPECT_NEAR(expected, out[0], 1e-3f);
  EXPECT_NEAR(expected * 27, out[26], 1e-2f);
}

TEST_F(LightProbesTest, TheRendererKeepsItsCellAndAnAssetWithoutCellsGivesNoLight)
{
  LightProbes& probes = Load(m_Grid);
  FakeRenderer renderer(nullptr, AABB(), 0, {});
  float out[LightProbeCoefficients::kCount];
  Vector4f weights;
  float t = 0;
  int32_t cell = -1;
  probes.GetInterpolatedLightProbe(Vector3f(0.2f, 0.3f, 0.4f), &renderer, out, cell, weights, t);
  ASSERT_GE(cell, 0);
  EXPECT_EQ(cell, renderer.GetLastLightProbeCell());
  // The weights depend on the point and its cell, not on the path, so a walk from cell 0 has to
  // give the same ones.
  EXPECT_NEAR(probes.FindCell(Vector3f(0.2f, 0.3f, 0.4f), 0).weights.x, weights.x, 1e-6f);

  // An unknown hint starts from the renderer's cell: the cell it holds is kept.
  int32_t unknown = 99999;
  probes.GetInterpolatedLightProbe(Vector3f(0.2f, 0.3f, 0.4f), &renderer, out, unknown, weights, t);
  EXPECT_EQ(cell, unknown);

  // This empties the same object. The renderer still remembers a cell of the old grid, and that
  // index must not be used now that there are no cells.
  LightProbes& empty = Load(LightProbeFixture());
  // Non-zero values in the outputs show that the call clears them instead of leaving them as they
  // were.
  out[5] = 7;
  weights = Vector4f(1, 1, 1, 1);
  empty.GetInterpolatedLightProbe(Vector3f(0, 0, 0), &renderer, out, unknown, weights, t);
  EXPECT_EQ(-1, unknown);
  EXPECT_EQ(Vector4f(0, 0, 0, 0), weights);
  EXPECT_EQ(0.0f, out[5]);
}

TEST(LightProbeRoots, CubicAndQuadratic)
{
  struct Case
  {
    bool cubic;
    // The cubic is t³ + at² + bt + c with a leading 1, while the quadratic is at² + bt + c. The
    // rows expect the largest real root, or 0 where there is none to give.
    float a, b, c, root;
  };
  const Case cases[] = {
    {true, 0, 0, -8, 2},            // t³ = 8: one real root
    {true, -6, 11, -6, 3},          // (t-1)(t-2)(t-3): the largest of three
    {true, 0, 0, 0, 0},             // t³ = 0: no 0/0
    {true, 0, 0, 8, -2},            // t³ = -8: the first cube root vanishes
    {false, 1, -3, 2, 2},           // (t-1)(t-2)
    {false, 0.000001f, 2, -4, 2},   // no square term: linear
    {false, 0, 0.000001f, 3, 0},    // nothing to solve
    {false, 1, 0, 1, 0},            // no real root
  };
  for (const Case& c : cases)
  {
    const float root = c.cubic ? LightProbes::SolveCubic(c.a, c.b, c.c) : LightProbes::SolveQuadratic(c.a, c.b, c.c);
    EXPECT_NEAR(c.root, root, 1e-5f) << c.cubic << " " << c.a << " " << c.b << " " << c.c;
  }
}

TEST_F(LightProbesTest, CoefficientSetsOfTheWrongLengthAreRefused)
{
  LightProbeFixture one;
  one.positions.push_back(Vector3f(0, 0, 0));
  one.coefficients.resize_initialized(1);
  // A marker that differs from floats[3], which is 3, so a refused call that still copied
  // something would show.
  one.coefficients[0].sh[3] = 5;
  LightProbes& probes = Load(one);

  float floats[27];
  for (int i = 0; i < 27; ++i)
    floats[i] = float(i);
  LogCapture log;
  // 26 floats hold no whole set of 27, which is why the message counts 0 sets against 1 probe. The
  // null pointer below has the right length and is refused as well.
  probes.SetCoefficients(floats, 26);
  probes.SetCoefficients(nullptr, 27);
  const std::vector<std::string> messages = log.Take();
  ASSERT_EQ(2u, messages.size());
  EXPECT_NE(std::string::npos,
            messages[0].find("Number of coefficient sets (0) has to be equal to current light probe count (1)."));
  EXPECT_EQ(5.0f, probes.GetCoefficients()[0].sh[3]);

  probes.SetCoefficients(floats, 27);
  EXPECT_TRUE(log.Take().empty());
  EXPECT_EQ(26.0f, probes.GetCoefficients()[0].sh[26]);
}

// Each fault in the cells is found on load: the cells go, with one error.
// Cyclic links pass the index checks; the walk gives up on them.
TEST_F(LightProbesTest, HostileCellsGiveNoLightAndEndTheWalk)
{
  struct Fault
  {
    const char* what;
    void (*apply)(LightProbeFixture&);
    // True where loading has to find the fault, false where the indices are valid and only the
    // walk can notice.
    bool dropped;
  };
  const Fault faults[] = {
    {"neighbour past the cells", [](LightProbeFixture& f) { f.cells[3].neighbors[1] = int32_t(f.cells.size()); }, true},
    {"negative neighbour", [](LightProbeFixture& f) { f.cells[10].neighbors[0] = -5; }, true},
    {"corner past the probes", [](LightProbeFixture& f) { f.cells[7].indices[2] = int32_t(f.positions.size()); }, true},
    {"closed corner past the probes", [](LightProbeFixture& f) { f.cells[7].indices[3] = 1000000; }, true},
    {"short coefficients", [](LightProbeFixture& f) { f.coefficients.resize_initialized(3); }, true},
    {"short hull rays", [](LightProbeFixture& f) { f.hullRays.resize_initialized(2); }, true},
    {"cyclic neighbours",
     [](LightProbeFixture& f) {
       for (Tetrahedron& cell : f.cells)
         for (int32_t& neighbour : cell.neighbors)
           neighbour = 0;
       // Cell 0 leads to 1 and the others lead to 0, so a walk from cell 2 goes 0, 1, 0, 1 without
       // end unless its steps are limited.
       for (int32_t& neighbour : f.cells[0].neighbors)
         neighbour = 1;
     },
     false},
  };
  for (const Fault& fault : faults)
  {
    LightProbeFixture fixture = BuildGridLightProbes(1);
    fault.apply(fixture);
    // Capturing starts before Load because the error is logged while the data is being set.
    LogCapture log;
    LightProbes& probes = Load(fixture);
    EXPECT_EQ(fault.dropped ? 1u : 0u, CountMessagesContaining(log.Take(), "their cells are dropped")) << fault.what;
    EXPECT_EQ(fault.dropped ? 0 : int32_t(fixture.cells.size()), probes.GetCellCount()) << fault.what;

    float out[LightProbeCoefficients::kCount];
    for (const Vector3f& point : {Vector3f(30, 30, 30), Vector3f(-4, 0.5f, 0.5f)})
    {
      // After a drop this hint lies past the zero cells left, while in the cyclic case it is a
      // valid start.
      int32_t cell = 2;
      Vector4f weights;
      float t = 0;
      probes.GetInterpolatedLightProbe(point, nullptr, out, cell, weights, t);
      EXPECT_EQ(-1, cell) << fault.what;
      for (float value : out)
        ASSERT_EQ(0.0f, value) << fault.what;
    }
  }
}

// bakedPositions, bakedCoefficients, tetrahedra (matrix row by row) and
// hullRays after the name, each array a count and its elements.
TEST_F(LightProbesTest, TheStoredFormIsTheFieldTable)
{
  LightProbeFixture fixture;
  fixture.positions = {Vector3f(1, 2, 3), Vector3f(4, 5, 6), Vector3f(7, 8, 9), Vector3f(0, 0, 1)};
  fixture.coefficients.resize_initialized(4);
  for (int k = 0; k < 27; ++k)
    fixture.coefficients[1].sh[k] = float(k);
  Tetrahedron tet;
  tet.indices[3] = 3;
  tet.indices[1] = 1;
  tet.indices[2] = 2;
  for (int32_t& neighbour : tet.neighbors)
    neighbour = 0;
  // Storage runs down the columns but the stream runs along the rows, so consecutive values make a
  // swapped order visible.
  for (int i = 0; i < 12; ++i)
    tet.matrix.m_Data[i] = float(i);  // column by column: e00 = 0, e10 = 1, e20 = 2, e01 = 3 ...
  fixture.cells.push_back(tet);
  fixture.hullRays = {Vector3f(0, 0, 1), Vector3f(0, 1, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 0)};
  LightProbes& probes = Load(fixture);
  probes.SetName("Probes");

  ByteBuilder expected;
  expected.I32(6).Bytes("Probes", 6).AlignTo(4);
  expected.I32(4).F32(1).F32(2).F32(3).F32(4).F32(5).F32(6).F32(7).F32(8).F32(9).F32(0).F32(0).F32(1);
  expected.I32(4).Zeros(27 * 4);
  for (int k = 0; k < 27; ++k)
    expected.F32(float(k));
  expected.Zeros(2 * 27 * 4);
  expected.I32(1).I32(0).I32(1).I32(2).I32(3).I32(0).I32(0).I32(0).I32(0);
  // Element (row, column) sits at column * 3 + row in memory, so the first stored row is 0, 3, 6,
  // 9.
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 4; ++column)
      expected.F32(float(column * 3 + row));
  expected.I32(4).F32(0).F32(0).F32(1).F32(0).F32(1).F32(0).F32(1).F32(0).F32(0).F32(0).F32(0).F32(0);
  EXPECT_EQ(expected.Data(), WriteStream<StreamWriteTransfer>(probes));

  LightProbes* read = static_cast<LightProbes*>(CreateObjectOfClass(LightProbes::kClassID, 0, kMemDefault, kCreateObjectDefault));
  ReadStream<StreamReadTransfer>(expected.Data(), *read);
  EXPECT_EQ(1, read->GetCellCount());
  // Row 0, column 1 is the fourth value in memory. A transposed read would give a different
  // number.
  EXPECT_EQ(3.0f, read->GetTetrahedra()[0].matrix.Get(0, 1));
  EXPECT_EQ(26.0f, read->GetCoefficients()[1].sh[26]);

  // A neighbour past the cells in the stored bytes: dropped on read.
  std::vector<uint8_t> bad = expected.Data();
  // Name 12 bytes, positions 52, coefficients 436, then the cell count 4 and four corner indices
  // 16: byte 520 is the low byte of the first neighbour.
  const size_t neighbourAt = 4 + 8 + 4 + 48 + 4 + 4 * 27 * 4 + 4 + 16;
  bad[neighbourAt] = 9;
  LogCapture log;
  // Reads over the object that has just held one valid cell, so the count of 0 below comes from
  // the drop.
  ReadStream<StreamReadTransfer>(bad, *read);
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "their cells are dropped"));
  EXPECT_EQ(0, read->GetCellCount());
  DeleteObject(read);

  const TypeTree tree = GenerateTree(probes);
  ExpectTypeNames(tree, {{"bakedPositions", "vector"}, {"bakedCoefficients.Array.data", "LightmapData"},
                         {"bakedCoefficients.Array.data.sh[26]", "float"}, {"tetrahedra.Array.data", "Tetrahedron"},
                         {"tetrahedra.Array.data.neighbors[3]", "int"}, {"tetrahedra.Array.data.matrix", "Matrix3x4f"},
                         {"tetrahedra.Array.data.matrix.e23", "float"}, {"hullRays.Array.data", "Vector3f"}});
}
