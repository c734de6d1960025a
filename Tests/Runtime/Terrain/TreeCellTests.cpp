// The tree renderer's spatial tree of cells: how a forest is split into
// leaves, where injected trees go and when a leaf refuses one, the nine
// camera regions and the back-to-front quad order they give, the billboard
// vertex layout (pinned by hand-computed vertices), and a stack of trees too
// big for one mesh of 16-bit indices.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Terrain/TreeCell.h"
#include "Tests/Runtime/Terrain/TreeRenderingFixture.h"

namespace
{
// Runs the static functions of TreeCell directly on lists of trees, with no renderer between.
// Build turns a list into cells, Inject offers one more tree to a leaf, EnsureBillboardMesh gives
// a leaf its meshes, and SortBillboards then rewrites their indices for a camera region, so a test
// that sorts first ensures the meshes. What the calls share is the context, which points at the
// database's run-time prototypes and at the fixture's columns. Trees are placed in fractions of
// the terrain, while bounds, planes and cameras are in metres.
class TreeCellTest : public TreeRenderingTest
{
protected:
  void SetUp() override
  {
    TreeRenderingTest::SetUp();
    SetPrototypes({0.5f});
  }
  // Made afresh for each call, as it holds pointers and not copies: a test that changes the
  // prototypes asks for a context afterwards. With a size of 1000 x 100 x 1000, a tree at x 0.3
  // stands at 300 m and one at y 0.1 at 10 m.
  TreeBillboardContext Context() const
  {
    TreeBillboardContext context;
    context.prototypes = &m_Data->GetTreeDatabase().GetRuntimePrototypes();
    context.columns = &m_Columns;
    context.terrainSize = Vector3f(1000.0f, 100.0f, 1000.0f);
    return context;
  }
  // The deepest level reached, the root being 0, and the tree count of each leaf from left to
  // right.
  struct Shape
  {
    int32_t depth = 0;
    std::vector<size_t> leaves;
  };
  // Goes down the left child before the right, which fixes the order of the leaf counts the cases
  // compare. A root that is a leaf gives depth 0 and one count, even when it holds no trees.
  static void Walk(const TreeCell& cell, int32_t depth, Shape& shape)
  {
    shape.depth = std::max(shape.depth, depth);
    if (cell.IsLeaf())
    {
      shape.leaves.push_back(cell.trees.size());
      return;
    }
    EXPECT_TRUE(cell.trees.empty()) << "an inner cell gives up its trees";
    Walk(*cell.left, depth + 1, shape);
    Walk(*cell.right, depth + 1, shape);
  }
  // Trees at one point have no spread, so no plane can part them and the cell stays a leaf at any
  // count.
  static std::vector<TreeInstance> Stack(int32_t count, float x = 0.3f, float z = 0.6f)
  {
    return std::vector<TreeInstance>(size_t(count), TreeAt(x, z));
  }
  static std::vector<uint16_t> Indices(const Mesh& mesh)
  {
    const uint16_t* first = mesh.GetSubMeshIndexPointer(0);
    return std::vector<uint16_t>(first, first + mesh.GetSubMesh(0).indexCount);
  }

  // One column for the single prototype of the fixture: u starts at 0.1 and is 0.3 wide, so it
  // ends at 0.4.
  std::vector<Rectf> m_Columns{Rectf(0.1f, 0.0f, 0.3f, 1.0f)};
};
}  // namespace

TEST_F(TreeCellTest, BuildSplitsUntilEveryLeafHoldsTheLimitOrCannotSplit)
{
  // Trees stand at the centres of a 40 x 30 grid, so none lies on a split plane. The spread is
  // 0.975 in x and about 0.967 in z, so x is split first, into 600 and 600. Each half is then
  // 0.475 by 0.967 and is split in z, into 300 and 300.
  std::vector<TreeInstance> spread;
  for (int32_t j = 0; j < 30; ++j)
    for (int32_t i = 0; i < 40; ++i)
      spread.push_back(TreeAt((float(i) + 0.5f) / 40.0f, (float(j) + 0.5f) / 30.0f));
  struct Case
  {
    const char* name;
    std::vector<TreeInstance> trees;
    int32_t depth;
    std::vector<size_t> leaves;
  };
  // The limit is not a promise: 1200 trees at one point stay in one leaf. An empty list still
  // gives a root, which is a leaf without trees.
  const Case cases[] = {
    {"1200 spread evenly", spread, 2, {300, 300, 300, 300}},
    {"1200 at one point", Stack(1200), 0, {1200}},
    {"none", {}, 0, {0}},
  };
  for (const Case& c : cases)
  {
    const std::unique_ptr<TreeCell> root = TreeCell::Build(c.trees, Context(), TreeCell::kBuildLimit);
    Shape shape;
    Walk(*root, 0, shape);
    EXPECT_EQ(c.depth, shape.depth) << c.name;
    EXPECT_EQ(c.leaves, shape.leaves) << c.name;
  }
}

TEST_F(TreeCellTest, TheSplitPlaneCrossesTheWiderSpreadOfPositionsAtTheirCentre)
{
  struct Case
  {
    const char* name;
    float xSpread, zSpread;
    Vector3f normal;
  };
  const Case cases[] = {
    {"wider in x", 0.4f, 0.02f, Vector3f(1.0f, 0.0f, 0.0f)},
    {"equal", 0.4f, 0.4f, Vector3f(0.0f, 0.0f, 1.0f)},
    {"wider in z", 0.02f, 0.4f, Vector3f(0.0f, 0.0f, 1.0f)},
  };
  for (const Case& c : cases)
  {
    // 600 trees on the diagonal of a box from (0.1, 0.1) to (0.1, 0.1) + spread.
    std::vector<TreeInstance> trees;
    // Dividing by 599 puts the last tree exactly at the end of the spread. The centre falls
    // between trees 299 and 300, so no tree lies on the plane and each side gets 300.
    for (int32_t i = 0; i < 600; ++i)
      trees.push_back(TreeAt(0.1f + c.xSpread * float(i) / 599.0f, 0.1f + c.zSpread * float(i) / 599.0f));
    const std::unique_ptr<TreeCell> root = TreeCell::Build(trees, Context(), TreeCell::kBuildLimit);
    ASSERT_FALSE(root->IsLeaf()) << c.name;
    EXPECT_EQ(c.normal, root->splitNormal) << c.name;
    // For "wider in x" the centre is 1000 x (0.1 + 0.2) = 300 m, so the plane is x - 300 = 0 and
    // the stored distance is -300.
    const float centre = c.normal.x != 0.0f ? 1000.0f * (0.1f + c.xSpread * 0.5f) : 1000.0f * (0.1f + c.zSpread * 0.5f);
    EXPECT_NEAR(-centre, root->splitDistance, 1e-3f) << c.name;
    // The far side of the plane (normal . p + distance > 0) is the left child.
    for (const TreeInstance& tree : root->left->trees)
      EXPECT_GT(Dot(c.normal, tree.position * 1000.0f), centre) << c.name;
    EXPECT_EQ(300u, root->left->trees.size()) << c.name;
  }
}

TEST_F(TreeCellTest, ALeafTakesInjectedTreesUntilItHoldsTwiceTheLimit)
{
  // The leaf with 999 trees takes one more and then holds 1000. At 1000 it refuses, and the caller
  // learns that from the result alone, since the leaf is left as it was.
  for (const auto& [count, accepted] : {std::pair{999, true}, std::pair{1000, false}})
  {
    const std::unique_ptr<TreeCell> root = TreeCell::Build(Stack(count), Context(), TreeCell::kBuildLimit);
    ASSERT_TRUE(root->IsLeaf());
    EXPECT_EQ(accepted, TreeCell::Inject(*root, TreeAt(0.3f, 0.6f), Context(), TreeCell::kBuildLimit)) << count;
    EXPECT_EQ(size_t(accepted ? count + 1 : count), root->trees.size()) << count;
  }
}

TEST_F(TreeCellTest, TreesOfNoPrototypeAreLeftOutAndRefused)
{
  // The fixture has one prototype, so 0 is the only valid index; -1 and 1 fall on either side of
  // it. The leaf has plenty of room for the later injection, so that one is refused for its index
  // 7 alone.
  std::vector<TreeInstance> trees = {TreeAt(0.1f, 0.1f, 0), TreeAt(0.2f, 0.2f, -1), TreeAt(0.3f, 0.3f, 1)};
  const std::unique_ptr<TreeCell> root = TreeCell::Build(trees, Context(), TreeCell::kBuildLimit);
  ASSERT_EQ(1u, root->trees.size());
  EXPECT_EQ(std::vector<int32_t>{0}, root->prototypeIndices);
  EXPECT_FALSE(TreeCell::Inject(*root, TreeAt(0.5f, 0.5f, 7), Context(), TreeCell::kBuildLimit));
  EXPECT_EQ(1u, root->trees.size());
}

TEST_F(TreeCellTest, TheCameraRegionOrdersQuadsFarthestFirstAndRegionFourKeepsTheStoredOrder)
{
  // Three trees at x = 500, 200 and 800 m, z = 500 m.
  const std::unique_ptr<TreeCell> root =
    TreeCell::Build({TreeAt(0.5f, 0.5f), TreeAt(0.2f, 0.5f), TreeAt(0.8f, 0.5f)}, Context(), TreeCell::kBuildLimit);
  std::vector<TreeCell*> frameCells;
  // Sorting only rewrites the indices of existing meshes, so the mesh has to be made first. The
  // cell also enters itself in frameCells.
  TreeCell::EnsureBillboardMesh(*root, Context(), frameCells);
  ASSERT_EQ(1u, frameCells.size());
  ASSERT_EQ(1u, root->billboardMeshes.size());
  struct Case
  {
    Vector3f camera;
    int32_t region;
    std::vector<uint16_t> firstCorners;  // the first index of each quad, in draw order
  };
  // The regions here fit column + 3 x row, with columns 0 to 2 from -x to +x and rows 0 to 2 from
  // +z to -z: a camera at +x level with the cell is 2 + 3 x 1 = 5. All cases sort the same mesh in
  // turn, so region 1 giving 0, 4, 8 after region 3 gave 8, 0, 4 shows that equal keys fall back
  // to the stored trees, not to the last sort.
  const Case cases[] = {
    {Vector3f(500.0f, 50.0f, 500.0f), 4, {0, 4, 8}},
    {Vector3f(2000.0f, 50.0f, 500.0f), 5, {4, 0, 8}},   // camera at +x: smallest x first
    {Vector3f(-900.0f, 50.0f, 500.0f), 3, {8, 0, 4}},   // camera at -x: largest x first
    {Vector3f(500.0f, 50.0f, 2000.0f), 1, {0, 4, 8}},   // all keys equal: stored order
    {Vector3f(-900.0f, 50.0f, -900.0f), 6, {8, 0, 4}},
    {Vector3f(2000.0f, 50.0f, 2000.0f), 2, {4, 0, 8}},
  };
  for (const Case& c : cases)
  {
    const int32_t region = TreeCell::CameraRegion(root->bounds, c.camera);
    EXPECT_EQ(c.region, region);
    TreeCell::SortBillboards(*root, region, Context());
    const std::vector<uint16_t> indices = Indices(*root->billboardMeshes[0].Dereference());
    ASSERT_EQ(18u, indices.size());
    std::vector<uint16_t> firstCorners;
    for (size_t q = 0; q < 3; ++q)
    {
      const uint16_t k = indices[q * 6];
      // Sorting moves whole quads: the six indices keep their pattern of two triangles sharing the
      // edge k + 1, k + 2, and the vertices stay where they are.
      EXPECT_EQ((std::vector<uint16_t>{k, uint16_t(k + 1), uint16_t(k + 2), uint16_t(k + 2), uint16_t(k + 1), uint16_t(k + 3)}),
                std::vector<uint16_t>(indices.begin() + std::ptrdiff_t(q * 6), indices.begin() + std::ptrdiff_t(q * 6 + 6)));
      firstCorners.push_back(k);
    }
    EXPECT_EQ(c.firstCorners, firstCorners) << "region " << c.region;
  }
}

TEST_F(TreeCellTest, BillboardVerticesCarryTheColumnTheQuadCornersAndTheBounds)
{
  struct Case
  {
    const char* name;
    float aspect;  // W / H with H = T = 10
    Vector2f uv0[4];
    Vector2f uv1[4];
    AABB bounds;
  };
  // ws 2, hs 3 at (250, 10, 750); column u 0.1 .. 0.4.
  const Case cases[] = {
    // W 5 < H 10: M = 0, r = 2 x 10 x 0.5 = 10, hw = 5, bottom 0, top 30.
    {"taller than wide", 0.5f, {{0.1f, -10.0f}, {0.4f, -10.0f}, {0.1f, 10.0f}, {0.4f, 10.0f}},
     {{-5.0f, 0.0f}, {5.0f, 0.0f}, {-5.0f, 30.0f}, {5.0f, 30.0f}}, AABB(Vector3f(250.0f, 25.0f, 750.0f), Vector3f(5.0f, 15.0f, 5.0f))},
    // W 20 > H 10: M = 5, r = 20, hw = 20, bottom -(5 + 10 - 10) x 3 = -15, top (10 + 5) x 3 = 45.
    {"wider than tall", 2.0f, {{0.1f, -20.0f}, {0.4f, -20.0f}, {0.1f, 20.0f}, {0.4f, 20.0f}},
     {{-20.0f, -15.0f}, {20.0f, -15.0f}, {-20.0f, 45.0f}, {20.0f, 45.0f}}, AABB(Vector3f(250.0f, 25.0f, 750.0f), Vector3f(20.0f, 15.0f, 20.0f))},
  };
  for (const Case& c : cases)
  {
    // Set before Context() is called below, so that the context sees the prototype of this case.
    SetPrototypes({c.aspect});
    TreeInstance tree = TreeAt(0.25f, 0.75f);
    tree.position.y = 0.1f;
    tree.widthScale = 2.0f;
    tree.heightScale = 3.0f;
    tree.color = ColorRGBA32(255, 128, 0, 255);
    // The vertex colour is the product of both colours per channel: red 255 x 128 / 255 = 128,
    // green 128 x 255 / 255 = 128, blue 0.
    tree.lightmapColor = ColorRGBA32(128, 255, 255, 255);
    Mesh& mesh = *Keep(NewTerrainTestObject<Mesh>());
    TreeCell::WriteBillboardMesh(mesh, &tree, 1, Context(), true);
    // Asserted, not expected, because the getters below copy into arrays with room for four
    // vertices.
    ASSERT_EQ(4u, mesh.GetVertexCount()) << c.name;
    std::vector<Vector3f> positions(4);
    std::vector<Vector2f> uv0(4), uv1(4);
    std::vector<ColorRGBA32> colors(4);
    mesh.GetVertices(positions.data());
    mesh.GetUv(0, uv0.data());
    mesh.GetUv(1, uv1.data());
    mesh.GetColors32(colors.data());
    for (int32_t k = 0; k < 4; ++k)
    {
      // All four corners share the tree's base point. What sets them apart is in the two uv sets,
      // from which the quad is spread out at draw time.
      EXPECT_EQ(Vector3f(250.0f, 10.0f, 750.0f), positions[size_t(k)]) << c.name;
      EXPECT_EQ(ColorRGBA32(128, 128, 0, 255), colors[size_t(k)]) << c.name;
      EXPECT_NEAR(c.uv0[k].x, uv0[size_t(k)].x, 1e-6f) << c.name << " corner " << k;
      EXPECT_NEAR(c.uv0[k].y, uv0[size_t(k)].y, 1e-4f) << c.name << " corner " << k;
      EXPECT_NEAR(c.uv1[k].x, uv1[size_t(k)].x, 1e-4f) << c.name << " corner " << k;
      EXPECT_NEAR(c.uv1[k].y, uv1[size_t(k)].y, 1e-4f) << c.name << " corner " << k;
    }
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 2, 1, 3}), Indices(mesh)) << c.name;
    for (int32_t axis = 0; axis < 3; ++axis)
    {
      EXPECT_NEAR(c.bounds.GetCenter()[axis], mesh.GetBounds().GetCenter()[axis], 1e-3f) << c.name;
      EXPECT_NEAR(c.bounds.GetExtent()[axis], mesh.GetBounds().GetExtent()[axis], 1e-3f) << c.name;
    }
  }
}

TEST_F(TreeCellTest, TwentyThousandStackedTreesDrawThroughMeshesOfAtMost16384QuadsInRange)
{
  const std::unique_ptr<TreeCell> root = TreeCell::Build(Stack(20000), Context(), TreeCell::kBuildLimit);
  ASSERT_TRUE(root->IsLeaf());
  std::vector<TreeCell*> frameCells;
  TreeCell::EnsureBillboardMesh(*root, Context(), frameCells);
  TreeCell::SortBillboards(*root, TreeCell::CameraRegion(root->bounds, Vector3f(-50.0f, 0.0f, 0.0f)), Context());
  ASSERT_EQ(2u, root->billboardMeshes.size());
  // A quad has 4 vertices, so 16384 quads use 65536 of them and the highest index, 65535, just
  // fits 16 bits. The other 20000 - 16384 = 3616 trees go to a second mesh.
  const uint32_t quads[2] = {16384, 3616};
  for (size_t m = 0; m < 2; ++m)
  {
    const Mesh& mesh = *root->billboardMeshes[m].Dereference();
    EXPECT_EQ(quads[m] * 4, mesh.GetVertexCount());
    const std::vector<uint16_t> indices = Indices(mesh);
    ASSERT_EQ(size_t(quads[m]) * 6, indices.size());
    EXPECT_LT(*std::max_element(indices.begin(), indices.end()), mesh.GetVertexCount());
  }
  // Losing the cell's meshes destroys all of them.
  root->DestroyBillboardMeshes();
  EXPECT_TRUE(root->billboardMeshes.empty());
  EXPECT_EQ(0, root->billboardState);
}
