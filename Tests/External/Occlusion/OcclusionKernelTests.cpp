#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>
#include "External/Occlusion/OcclusionKernels.h"
#include "External/Occlusion/OcclusionLanes.h"
#include "Tests/External/Occlusion/OcclusionTestScenes.h"

namespace
{
// A camera at the origin looking down +z: clip (x, y, z - 1, z), no far plane,
// so a point maps to screen 63.5·x/z + 63.5.
OcclusionInternalCamera LookDownZ(const std::vector<std::array<float, 4>>& extra = {})
{
  return MakeInternalCamera(MakeOcclusionViewProjection(Vector3f(0, 0, 0), 0, 0, 1, 1, 0), Vector3f(0, 0, 0), extra);
}

// A context that dequantises q on each axis to q + minimum.
CellContext UnitContext(float mx, float my, float mz)
{
  CellContext context;
  const float minimum[3] = {mx, my, mz};
  for (int k = 0; k < 3; ++k)
  {
    for (int l = 0; l < 4; ++l)
    {
      context.minimum[k][l] = minimum[k];
      context.scale[k][l] = 1.0f;
    }
  }
  return context;
}

PortalRecord MakePortal(uint32_t axis, uint32_t plane, uint32_t lo3, uint32_t hi3, uint32_t lo4, uint32_t hi4)
{
  return PortalRecord{{axis << 30, plane, (hi3 << 16) | lo3, (hi4 << 16) | lo4}};
}

size_t CoverageAt(int x, int y) { return size_t(((y >> 2) * 32 + (x >> 2)) * 16 + (y & 3) * 4 + (x & 3)); }

template <class Core>
class OcclusionKernelTest : public ::testing::Test
{
};
using OcclusionForms = ::testing::Types<OcclusionVectorCore, OcclusionPlainCore>;
TYPED_TEST_SUITE(OcclusionKernelTest, OcclusionForms);

enum class Kernel { TestPlanes, Project, Clip, Portal };
constexpr int kAny = INT_MIN;

struct KernelCase
{
  const char* name;
  Kernel kernel;
  float min[3], max[3];           // boxes; portals: the context minimum in min
  std::vector<std::array<float, 4>> extra;
  PortalRecord portal;
  int result;
  OcclusionRect rect; // kAny: not checked
};

TYPED_TEST(OcclusionKernelTest, EdgeCases)
{
  const std::vector<KernelCase> cases = {
    {"box on an extra plane fails the plane test", Kernel::TestPlanes, {-0.5f, -0.5f, 2}, {0.5f, 0.5f, 3},
     {{1, 0, 0, -0.5f}}, {}, 0, {kAny, kAny, kAny, kAny}},
    {"box touching an extra plane passes clipping", Kernel::Clip, {-0.5f, -0.5f, 2}, {0.5f, 0.5f, 3},
     {{1, 0, 0, -0.5f}}, {}, 1, {kAny, kAny, kAny, kAny}},
    {"box outside an extra plane is clipped", Kernel::Clip, {-0.5f, -0.5f, 2}, {0.5f, 0.5f, 3},
     {{1, 0, 0, -0.6f}}, {}, 0, {kAny, kAny, kAny, kAny}},
    // 69.85 - 0.5, 50.8 - 0.5, 82.55 + 1.5, 76.2 + 1.5.
    {"projection margins", Kernel::Project, {0.1f, -0.2f, 1}, {0.3f, 0.2f, 1}, {}, {}, 1, {69, 50, 84, 77}},
    {"corner behind the eye spans the screen", Kernel::Project, {-0.1f, -0.1f, -1}, {0.1f, 0.1f, 2}, {}, {}, 2,
     {0, 0, 128, 128}},
    // Inside corners: x 0.2 at w 2 gives 69.85; y ±0.1 at w 2 and 3 gives 60.3 to 66.7.
    {"straddling the left plane", Kernel::Clip, {-5, -0.1f, 2}, {0.2f, 0.1f, 3}, {}, {}, 1, {0, 60, 69, 66}},
    {"passing the right plane", Kernel::Clip, {-0.2f, -0.1f, 2}, {5, 0.1f, 3}, {}, {}, 1, {57, 60, 127, 66}},
    {"every corner right of one plane", Kernel::Clip, {2, -0.1f, 1.5f}, {3, 0.1f, 1.8f}, {}, {}, 0,
     {kAny, kAny, kAny, kAny}},
    // Portal in z = 2, x from 0 to 10, y from -1 to 1.
    {"portal passing the right plane", Kernel::Portal, {-100, -100, 0}, {}, {}, MakePortal(2, 2, 100, 110, 99, 101), 1,
     {63, 31, 127, 95}},
    {"portal with every w below 0", Kernel::Portal, {-100, -100, -10}, {}, {}, MakePortal(2, 9, 100, 110, 99, 101), 0,
     {kAny, kAny, kAny, kAny}},
  };
  for (const KernelCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    const OcclusionInternalCamera camera = LookDownZ(c.extra);
    alignas(16) const float mn[4] = {c.min[0], c.min[1], c.min[2], 1};
    alignas(16) const float mx[4] = {c.max[0], c.max[1], c.max[2], 1};
    OcclusionRect rect{kAny, kAny, kAny, kAny};
    int result = 0;
    switch (c.kernel)
    {
      case Kernel::TestPlanes: result = TypeParam::TestBoxPlanes(camera, mn, mx) ? 1 : 0; break;
      case Kernel::Project: result = TypeParam::ProjectBoxRect(camera, rect, mn, mx); break;
      case Kernel::Clip: result = TypeParam::ClipBoxRect(camera, rect, mn, mx); break;
      case Kernel::Portal:
      {
        float key = -1;
        result = TypeParam::ProjectPortalRect(camera, rect, key, c.portal, UnitContext(c.min[0], c.min[1], c.min[2]));
        if (result == 1)
        {
          EXPECT_EQ(8.0f, key); // four corners at w = 2
        }
        break;
      }
    }
    EXPECT_EQ(c.result, result);
    const int32_t got[4] = {rect.x0, rect.y0, rect.x1, rect.y1};
    const int32_t want[4] = {c.rect.x0, c.rect.y0, c.rect.x1, c.rect.y1};
    for (int e = 0; e < 4; ++e)
    {
      if (want[e] != kAny)
      {
        EXPECT_EQ(want[e], got[e]) << "edge " << e;
      }
    }
  }
}

TYPED_TEST(OcclusionKernelTest, PlaneTestEntryFormsAndDepths)
{
  const OcclusionInternalCamera camera = LookDownZ();
  alignas(16) const float box[8] = {-0.5f, -0.5f, 2, 1, 0.5f, 0.5f, 4, 1};
  EXPECT_TRUE(TypeParam::TestBoxPlanes(camera, box));
  EXPECT_TRUE(TypeParam::TestBoxPlanes(camera, box, box + 4));
  EXPECT_EQ(1.0f, TypeParam::BoxNearDepth(camera, box, box + 4));
  EXPECT_EQ(3.0f, TypeParam::BoxFarDepth(camera, box, box + 4));
  // Stored bounds keep their fourth words: a 0 there drops the planes' d.
  alignas(16) const float flat[8] = {-0.5f, -0.5f, 2, 0, 0.5f, 0.5f, 4, 0};
  EXPECT_FALSE(TypeParam::TestBoxPlanes(camera, flat));
  // Behind the eye: depths are raised to 0.
  alignas(16) const float behind[8] = {-0.5f, -0.5f, -4, 1, 0.5f, 0.5f, -2, 1};
  EXPECT_FALSE(TypeParam::TestBoxPlanes(camera, behind));
  EXPECT_EQ(0.0f, TypeParam::BoxNearDepth(camera, behind, behind + 4));
}

// Counts before and after one raise over the single pixel (5, 6).
TYPED_TEST(OcclusionKernelTest, CoverageCounts)
{
  const bool plain = std::is_same_v<TypeParam, OcclusionPlainCore>;
  struct
  {
    uint8_t before, after;
    bool raised;
  } const cases[] = {{0, 0, false}, {1, 2, true}, {127, 128, true}, {128, uint8_t(plain ? 129 : 128), plain},
                     {255, uint8_t(plain ? 0 : 255), plain}};
  const OcclusionRect pixel{5, 6, 5, 6};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(int(c.before));
    alignas(16) uint8_t coverage[16384] = {};
    coverage[CoverageAt(5, 6)] = c.before;
    EXPECT_EQ(c.raised, TypeParam::CoverageAcquire(coverage, pixel));
    EXPECT_EQ(c.after, coverage[CoverageAt(5, 6)]);
    EXPECT_EQ(c.after != 0, TypeParam::CoverageAny(coverage, pixel));
  }
  alignas(16) uint8_t zero[16384] = {};
  TypeParam::CoverageRelease(zero, pixel);
  EXPECT_EQ(0, zero[CoverageAt(5, 6)]);
  EXPECT_FALSE(TypeParam::CoverageAny(zero, OcclusionRect{0, 0, 127, 127}));
  EXPECT_FALSE(TypeParam::CoverageAcquire(zero, OcclusionRect{0, 0, 127, 127}));
}

// Exactly the pixels of a rectangle are touched, across tile edges, and an
// empty rectangle touches none.
TYPED_TEST(OcclusionKernelTest, CoverageTouchesExactlyTheRectangle)
{
  const OcclusionRect rects[] = {{1, 2, 6, 9}, {4, 4, 7, 7}, {0, 0, 127, 127}, {125, 3, 127, 3}, {9, 9, 8, 9}};
  for (const OcclusionRect& r : rects)
  {
    SCOPED_TRACE(testing::Message() << r.x0 << "," << r.y0 << " " << r.x1 << "," << r.y1);
    alignas(16) uint8_t coverage[16384];
    std::memset(coverage, 1, sizeof(coverage));
    const bool empty = r.x1 < r.x0 || r.y1 < r.y0;
    EXPECT_EQ(!empty, TypeParam::CoverageAcquire(coverage, r));
    for (int y = 0; y < 128; ++y)
    {
      for (int x = 0; x < 128; ++x)
      {
        const bool inside = x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1;
        ASSERT_EQ(inside ? 2 : 1, coverage[CoverageAt(x, y)]) << x << "," << y;
      }
    }
    TypeParam::CoverageRelease(coverage, r);
    TypeParam::CoverageRelease(coverage, r);
    EXPECT_FALSE(TypeParam::CoverageAny(coverage, r));
    EXPECT_EQ(empty ? 1 : 0, coverage[CoverageAt(r.x0, r.y0)]);
  }
}

TYPED_TEST(OcclusionKernelTest, WriteCoverageDepthWritesWholeTiles)
{
  alignas(16) uint8_t coverage[16384] = {};
  alignas(16) uint16_t depth[16384] = {};
  coverage[CoverageAt(7, 7)] = 1;   // outside the rectangle, inside its tile
  coverage[CoverageAt(6, 4)] = 200; // third pixel of a tile row: covered
  coverage[CoverageAt(7, 5)] = 200; // fourth pixel, 128 or more: not covered
  coverage[CoverageAt(3, 3)] = 1;   // another tile
  depth[CoverageAt(7, 7)] = 0x5000; // deeper already: kept
  coverage[CoverageAt(5, 5)] = 1;
  TypeParam::WriteCoverageDepth(coverage, OcclusionRect{4, 4, 4, 4}, depth, 0x4000);
  EXPECT_EQ(0x5000, depth[CoverageAt(7, 7)]);
  EXPECT_EQ(0x4000, depth[CoverageAt(6, 4)]);
  EXPECT_EQ(0x4000, depth[CoverageAt(5, 5)]);
  EXPECT_EQ(0, depth[CoverageAt(7, 5)]);
  EXPECT_EQ(0, depth[CoverageAt(3, 3)]);
  EXPECT_EQ(0, depth[CoverageAt(4, 4)]); // in the rectangle but not covered
  TypeParam::WriteCoverageDepth(coverage, OcclusionRect{4, 4, 3, 4}, depth, 0x7000);
  EXPECT_EQ(0x4000, depth[CoverageAt(6, 4)]);
}

TEST(OcclusionCellContext, LoadQuantisesOncePerTile)
{
  const OcclusionDataPtr data = Load(BuildOcclusionData(MakeRoomsInARow(4, 2, false)));
  ASSERT_NE(nullptr, data);
  CellContext context;
  context.Reset(data.get(), Vector3f(1.5f, 0.25f, 0.5f));
  const CellRecord* cell = context.Load(0, 1);
  ASSERT_NE(nullptr, cell);
  EXPECT_EQ(data->GetTile(0)->GetCell(1), cell);
  // Tile 0 spans [0,2] x [0,1] x [0,1].
  EXPECT_EQ(int32_t(65535.0 / 2.0 * 1.5), context.camera[0]);
  EXPECT_EQ(int32_t(65535.0 * 0.25), context.camera[1]);
  EXPECT_FLOAT_EQ(2.0f * 1.5259021893e-5f, context.scale[0][3]);
  context.position[0] = 0.5f;
  context.Load(0, 0);
  EXPECT_EQ(int32_t(65535.0 / 2.0 * 1.5), context.camera[0]);
  context.Load(1, 0);
  EXPECT_EQ(int32_t(65535.0 / 2.0 * (0.5 - 2.0)), context.camera[0]); // outside the tile: below 0
  EXPECT_EQ(nullptr, context.Load(1, 99));
  EXPECT_EQ(nullptr, context.Load(7, 0));
}

// --- Where the plain form departs ------------------------------------------------

TEST(OcclusionPlainForm, ZeroWAndZeroXGivesTheScreenCentre)
{
  // Clip z = 0 everywhere, so a point at the eye (w = 0) is inside the view volume.
  Matrix4x4f flat = MakeOcclusionViewProjection(Vector3f(0, 0, 0), 0, 0, 1, 1, 0);
  for (int c = 0; c < 4; ++c)
    flat.Get(2, c) = 0;
  const OcclusionInternalCamera camera = MakeInternalCamera(flat);
  alignas(16) const float point[4] = {0, 0, 0, 1};
  OcclusionRect rect{};
  ASSERT_EQ(1, OcclusionPlainCore::ClipBoxRect(camera, rect, point, point));
  EXPECT_EQ(63, rect.x0);
  EXPECT_EQ(63, rect.x1);
  // The vector form's estimate of 1/0 is infinite: its coordinate is not a number.
  ASSERT_EQ(1, OcclusionVectorCore::ClipBoxRect(camera, rect, point, point));
  EXPECT_NE(63, rect.x0);
}

TEST(OcclusionPlainForm, ConversionsBeyondThe32BitRange)
{
  // Volatile, so that the compiler's folding of constants does not stand in for the processor.
  alignas(16) volatile float source[4] = {3.0e9f, -3.0e9f, 1.0e20f, std::nanf("")};
  alignas(16) float values[4];
  for (int l = 0; l < 4; ++l)
    values[l] = source[l];
  alignas(16) int32_t plain[4], vector[4];
  PlainLanes::IStore(plain, PlainLanes::Trunc(PlainLanes::Load(values)));
  SseLanes::IStore(vector, SseLanes::Trunc(SseLanes::Load(values)));
  EXPECT_EQ(int32_t(uint32_t(3000000000u)), plain[0]);
  EXPECT_EQ(-int32_t(uint32_t(3000000000u)), plain[1]);
  EXPECT_EQ(0, plain[2]);
  EXPECT_EQ(0, plain[3]);
  for (int l = 0; l < 4; ++l)
    EXPECT_EQ(INT32_MIN, vector[l]);
  // In range both truncate toward zero.
  alignas(16) const float inRange[4] = {-2.9f, 2.9f, 127.99f, -0.5f};
  PlainLanes::IStore(plain, PlainLanes::Trunc(PlainLanes::Load(inRange)));
  SseLanes::IStore(vector, SseLanes::Trunc(SseLanes::Load(inRange)));
  for (int l = 0; l < 4; ++l)
    EXPECT_EQ(vector[l], plain[l]);
}

// --- Both forms on a seeded table of cameras, boxes and portals -----------------

struct WorldPoint
{
  double x, y, z;
};

void ClipOf(const OcclusionInternalCamera& camera, const WorldPoint& p, double clip[4])
{
  for (int k = 0; k < 4; ++k)
    clip[k] = p.x * camera.rows[0][k] + p.y * camera.rows[1][k] + p.z * camera.rows[2][k] + camera.rows[3][k];
}

// The reciprocal estimate's relative error of 1.5 × 2^-12 moves a screen
// coordinate by 63.5·|x/w| times it: about 0.03 pixels inside the view,
// more for corners far outside it.
double ScreenTolerance(double ratio) { return std::max(0.03, 63.5 * std::fabs(ratio) * 1.5 / 4096 * 1.05); }

// Whether some corner in front of the eye maps, on axis, within its
// tolerance of a truncation step once one of the kernel's margins is added:
// the only place where the forms' reciprocals can disagree.
bool NearTruncationStep(const OcclusionInternalCamera& camera, const std::vector<WorldPoint>& corners, int axis,
                        std::initializer_list<double> margins, bool insideOnly)
{
  for (const WorldPoint& p : corners)
  {
    double clip[4];
    ClipOf(camera, p, clip);
    const double w = clip[3];
    if (w <= 0 || (insideOnly && std::fabs(clip[axis]) > w * (1 + 1e-6)))
      continue;
    const double ratio = clip[axis] / w;
    const double s = 63.5 * ratio + 63.5;
    for (double m : margins)
    {
      if (std::fabs(s + m - std::round(s + m)) < ScreenTolerance(ratio))
        return true;
    }
  }
  return false;
}

double MaxScreenRatio(const OcclusionInternalCamera& camera, const std::vector<WorldPoint>& corners)
{
  double ratio = 0;
  for (const WorldPoint& p : corners)
  {
    double clip[4];
    ClipOf(camera, p, clip);
    ratio = std::max({ratio, std::fabs(clip[0] / clip[3]), std::fabs(clip[1] / clip[3])});
  }
  return ratio;
}

// Edges may differ only next to a truncation step: by one pixel where only
// corners inside the view count, by the tolerance where outside ones do too.
void ExpectSameRect(const OcclusionInternalCamera& camera, const std::vector<WorldPoint>& corners, const OcclusionRect& a,
                    const OcclusionRect& b, std::initializer_list<double> margins, bool insideOnly, int& explained)
{
  const int32_t ea[4] = {a.x0, a.y0, a.x1, a.y1}, eb[4] = {b.x0, b.y0, b.x1, b.y1};
  const int32_t allowed = insideOnly ? 1 : 1 + int32_t(ScreenTolerance(MaxScreenRatio(camera, corners)));
  for (int e = 0; e < 4; ++e)
  {
    if (ea[e] == eb[e])
      continue;
    EXPECT_LE(std::abs(ea[e] - eb[e]), allowed) << "edge " << e;
    EXPECT_TRUE(NearTruncationStep(camera, corners, e % 2, margins, insideOnly)) << "edge " << e << ": " << ea[e] << " vs " << eb[e];
    ++explained;
  }
}

TEST(OcclusionForms, SeededTableGivesTheSameAnswers)
{
  std::mt19937 random(2812);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const auto range = [&](float lo, float hi) { return lo + (hi - lo) * unit(random); };
  int explained = 0, portals = 0;
  for (int cameraCase = 0; cameraCase < 40; ++cameraCase)
  {
    const Vector3f eye(range(-5, 5), range(-5, 5), range(-5, 5));
    const std::vector<std::array<float, 4>> extra = {{range(-1, 1), range(-1, 1), range(-1, 1), range(2, 6)}};
    const OcclusionInternalCamera camera = MakeInternalCamera(
      MakeOcclusionViewProjection(eye, range(-3, 3), range(-1, 1), range(0.5f, 2), 0.3f, cameraCase % 2 ? 60.0f : 0.0f),
      eye, cameraCase % 3 ? extra : std::vector<std::array<float, 4>>{});
    for (int boxCase = 0; boxCase < 100; ++boxCase)
    {
      alignas(16) float mn[4], mx[4];
      for (int k = 0; k < 3; ++k)
      {
        const float centre = eye[k] + range(-8, 8);
        const float half = range(0.01f, 2.0f);
        mn[k] = centre - half;
        mx[k] = centre + half;
      }
      mn[3] = mx[3] = 1;
      std::vector<WorldPoint> corners;
      for (int c = 0; c < 8; ++c)
        corners.push_back({(c & 1) ? mx[0] : mn[0], (c & 2) ? mx[1] : mn[1], (c & 4) ? mx[2] : mn[2]});
      EXPECT_EQ(OcclusionVectorCore::TestBoxPlanes(camera, mn, mx), OcclusionPlainCore::TestBoxPlanes(camera, mn, mx));
      EXPECT_EQ(OcclusionVectorCore::BoxNearDepth(camera, mn, mx), OcclusionPlainCore::BoxNearDepth(camera, mn, mx));
      EXPECT_EQ(OcclusionVectorCore::BoxFarDepth(camera, mn, mx), OcclusionPlainCore::BoxFarDepth(camera, mn, mx));
      OcclusionRect a{}, b{};
      const int clipA = OcclusionVectorCore::ClipBoxRect(camera, a, mn, mx);
      ASSERT_EQ(clipA, OcclusionPlainCore::ClipBoxRect(camera, b, mn, mx));
      if (clipA == 1)
        ExpectSameRect(camera, corners, a, b, {0.0}, true, explained);
      const int projectA = OcclusionVectorCore::ProjectBoxRect(camera, a, mn, mx);
      ASSERT_EQ(projectA, OcclusionPlainCore::ProjectBoxRect(camera, b, mn, mx));
      // Corners all in front but one nearly in the eye plane: coordinates
      // beyond the 32-bit range convert differently by design.
      if (projectA == 1 && MaxScreenRatio(camera, corners) > 1.0e7)
        continue;
      ExpectSameRect(camera, corners, a, b, {-0.5, 1.5, 0.0}, projectA == 2, explained);
    }
    for (int portalCase = 0; portalCase < 50; ++portalCase)
    {
      CellContext context;
      for (int k = 0; k < 3; ++k)
      {
        for (int l = 0; l < 4; ++l)
        {
          context.minimum[k][l] = eye[k] - 5.0f;
          context.scale[k][l] = 10.0f * 1.5259021893e-5f;
        }
      }
      const auto q = [&] { return uint32_t(range(0, 65535)); };
      const PortalRecord portal{{uint32_t(portalCase % 3) << 30, q(), (q() << 16) | q(), (q() << 16) | q()}};
      OcclusionRect a{}, b{};
      float keyA = -1, keyB = -1;
      const int resultA = OcclusionVectorCore::ProjectPortalRect(camera, a, keyA, portal, context);
      ASSERT_EQ(resultA, OcclusionPlainCore::ProjectPortalRect(camera, b, keyB, portal, context));
      if (resultA == 0)
        continue;
      ++portals;
      EXPECT_EQ(keyA, keyB);
      // The corners as the kernel dequantises them.
      const uint32_t axis = portal.words[0] >> 30;
      const uint32_t h3 = portal.words[2] >> 16, l3 = portal.words[2] & 0xFFFF;
      const uint32_t h4 = portal.words[3] >> 16, l4 = portal.words[3] & 0xFFFF;
      const uint32_t u[4] = {h3, l3, l3, h3}, v[4] = {h4, h4, l4, l4};
      std::vector<WorldPoint> corners;
      for (int c = 0; c < 4; ++c)
      {
        float world[3];
        world[axis] = float(portal.words[1] & 0xFFFF) * context.scale[axis][0] + context.minimum[axis][0];
        world[(axis + 1) % 3] = float(u[c]) * context.scale[(axis + 1) % 3][0] + context.minimum[(axis + 1) % 3][0];
        world[(axis + 2) % 3] = float(v[c]) * context.scale[(axis + 2) % 3][0] + context.minimum[(axis + 2) % 3][0];
        corners.push_back({world[0], world[1], world[2]});
      }
      ExpectSameRect(camera, corners, a, b, {0.0}, true, explained);
    }
  }
  // Enough portals pass the view volume for the comparison to mean something.
  EXPECT_GT(portals, 100);
  RecordProperty("explainedEdges", explained);
}
} // namespace
