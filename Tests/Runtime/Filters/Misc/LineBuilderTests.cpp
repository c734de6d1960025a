/*
 * Runs BuildLineStrip on short point lists and compares the two vertices it writes per point with
 * values worked out by hand. Build wraps each call: it supplies the output memory, checks its
 * edges and hands back just the strip, so vertices 2i and 2i+1 belong to point i. The last test
 * calls the small vector and colour helpers directly.
 */
#include <gtest/gtest.h>

#include <vector>
#include "Runtime/Filters/Misc/LineBuilder.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

namespace
{
struct StripCase
{
  const char* what;
  std::vector<Vector3f> points;  // camera space (the camera matrix is identity)
  float startWidth, endWidth;
  // Expected half-width offset in y at each point (x stays the point's).
  std::vector<float> halfWidths;
};

// Takes the parameters by value, so the output pointers set here never reach the caller's copy,
// which can be reused for another build.
std::vector<StripVertex> Build(LineParameters parameters, const std::vector<Vector3f>& points, MinMaxAABB* box = nullptr)
{
  // One spare vertex on each side shows a write outside the 2 x n.
  const StripVertex guard{Vector3f(99, 99, 99), ColorRGBA32(1, 2, 3, 4), 9.0f, 9.0f};
  std::vector<StripVertex> vertices(points.size() * 2 + 2, guard);
  parameters.outVertices = vertices.data() + 1;
  parameters.outAABB = box;
  BuildLineStrip(parameters, points.data(), int32_t(points.size()));
  // Compares x alone, so a stray write of exactly 99 in x would pass; keep test points away from
  // that value.
  EXPECT_EQ(99.0f, vertices.front().position.x);
  EXPECT_EQ(99.0f, vertices.back().position.x);
  return std::vector<StripVertex>(vertices.begin() + 1, vertices.end() - 1);
}
}

TEST(LineBuilder, StripFacesTheCameraWithInterpolatedWidth)
{
  // In the third case point 1 also gets zero width although point 0 lies apart from it: its
  // direction comes from the next point, which coincides. A last point has no next one and uses
  // the segment before it.
  const StripCase cases[] = {
    {"widths 1 and 1", {{0, 0, -5}, {1, 0, -5}}, 1.0f, 1.0f, {0.5f, 0.5f}},
    {"widths 2 and 0", {{0, 0, -5}, {1, 0, -5}}, 2.0f, 0.0f, {1.0f, 0.0f}},
    {"a repeated last point has no direction", {{0, 0, -5}, {1, 0, -5}, {1, 0, -5}}, 1.0f, 1.0f, {0.5f, 0.0f, 0.0f}},
  };
  for (const StripCase& c : cases)
  {
    LineParameters parameters;
    parameters.startWidth = c.startWidth;
    parameters.endWidth = c.endWidth;
    const std::vector<StripVertex> strip = Build(parameters, c.points);
    for (size_t i = 0; i < c.points.size(); ++i)
    {
      const StripVertex& below = strip[2 * i];
      const StripVertex& above = strip[2 * i + 1];
      // Needs at least two points, or this divides by zero. Three points give 0, 0.5 and 1.
      const float t = float(i) / float(c.points.size() - 1);
      EXPECT_FLOAT_EQ(c.points[i].y - c.halfWidths[i], below.position.y) << c.what << " point " << i;
      EXPECT_FLOAT_EQ(c.points[i].y + c.halfWidths[i], above.position.y) << c.what << " point " << i;
      EXPECT_EQ(c.points[i].x, below.position.x) << c.what;
      EXPECT_EQ(c.points[i].z, above.position.z) << c.what << ": the point's depth";
      EXPECT_EQ(t, below.u) << c.what;
      EXPECT_EQ(1.0f, below.v) << c.what;
      EXPECT_EQ(0.0f, above.v) << c.what;
    }
  }
}

TEST(LineBuilder, ColoursFromThePlainPairOrTheGradient)
{
  const std::vector<Vector3f> points{{0, 0, -5}, {1, 0, -5}, {2, 0, -5}};
  LineParameters parameters;
  parameters.color1 = ColorRGBA32(0, 0, 0, 255);
  parameters.color2 = ColorRGBA32(255, 255, 255, 255);
  std::vector<StripVertex> strip = Build(parameters, points);
  EXPECT_EQ(ColorRGBA32(0, 0, 0, 255), strip[0].color);
  // Vertex 2 belongs to the middle of three points: halfway from 0 to 255 is 127.5, stored as 128.
  EXPECT_EQ(ColorRGBA32(128, 128, 128, 255), strip[2].color) << "half way, rounded";
  EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), strip[5].color);

  const ColorRGBA32 gradient[5] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {200, 100, 0, 255}};
  parameters.gradient = gradient;
  strip = Build(parameters, points);
  EXPECT_EQ(LerpColorRGBA32(gradient[3], gradient[4], 255), strip[4].color) << "the end: entries 3 and 4, fraction 255";
  // 200 * 255 / 256 is 199.2 and 100 * 255 / 256 is 99.6; both lose their fraction.
  EXPECT_EQ(ColorRGBA32(199, 99, 0, 254), strip[4].color) << "the packed lerp stops at 255/256";

  GetGraphicsCaps().needsToSwizzleVertexColors = true;
  strip = Build(parameters, points);
  // The capability is global, so it is cleared before the check; left on, it would swap channels
  // in later builds.
  GetGraphicsCaps().needsToSwizzleVertexColors = false;
  EXPECT_EQ(ColorRGBA32(0, 99, 199, 254), strip[4].color) << "red and blue exchanged for such a device";
}

TEST(LineBuilder, BoxGrowsByTheInputPointsNotTheCameraPoints)
{
  LineParameters parameters;
  parameters.cameraTransform.SetTranslate(Vector3f(0, 0, -10));
  MinMaxAABB box;
  Build(parameters, {{1, 2, 3}, {-1, 0, 5}}, &box);
  // Camera-space points would give z from -7 to -5. A box starting at the origin would give a
  // minimum z of 0.
  EXPECT_EQ(Vector3f(-1, 0, 3), box.GetMin());
  EXPECT_EQ(Vector3f(1, 2, 5), box.GetMax());
}

TEST(LineBuilder, SmallHelpers)
{
  EXPECT_EQ(ColorRGBA32(10, 20, 30, 40), LerpColorRGBA32(ColorRGBA32(10, 20, 30, 40), ColorRGBA32(250, 0, 90, 0), 0));
  // The weight counts in 256ths, so 128 is half: 10 + (250 - 10) / 2 = 130.
  EXPECT_EQ(ColorRGBA32(130, 10, 60, 20), LerpColorRGBA32(ColorRGBA32(10, 20, 30, 40), ColorRGBA32(250, 0, 90, 0), 128));
  const Vector2f n = NormalizeXY(Vector3f(3, 4, 7));
  EXPECT_FLOAT_EQ(0.6f, n.x);
  EXPECT_FLOAT_EQ(0.8f, n.y);
  // With no length in x and y the result is zero instead of a division by zero.
  EXPECT_EQ(0.0f, NormalizeXY(Vector3f(0, 0, 5)).x);
  const Vector2f p = CalcScaledPerpendicularXY(Vector3f(0, 0, -1), Vector3f(1, 0, 0), 2.0f);
  EXPECT_FLOAT_EQ(0.0f, p.x);
  EXPECT_FLOAT_EQ(-2.0f, p.y);
  EXPECT_EQ(0.0f, InvSqrtSafe(-0.0f));
  // The sign is dropped before the root: 1 / sqrt(4) = 0.5.
  EXPECT_FLOAT_EQ(0.5f, InvSqrtSafe(-4.0f));
}
