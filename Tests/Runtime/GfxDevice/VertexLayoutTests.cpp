/*
 * Checks the CPU-side helpers behind vertex buffers and matrices: channel sizes and strides,
 * interleaved copies, the immediate shapes, the matrix stacks and the cached world-view product.
 * The shape tests draw on a recording device, read its text calls back into points and test
 * position and winding from those. The matrix tests compare raw bits, using matrices that differ
 * in every element. The GL matrix stacks and the processor features outlive a single test, so
 * pushes are balanced and the features are put back at the end.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/MatrixStack.h"
#include "Runtime/GfxDevice/TransformState.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Math/ProcessorFeatures.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
struct Point
{
  float x, y, z;
};

Point Sub(const Point& a, const Point& b)
{
  return Point{a.x - b.x, a.y - b.y, a.z - b.z};
}

// The order of the arguments sets the sign: x cross y gives +z, y cross x gives -z. The winding
// check depends on it.
Point Cross(const Point& a, const Point& b)
{
  return Point{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const Point& a, const Point& b)
{
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The vertices of the recorded "ImmediateVertex x y z" calls, in order.
std::vector<Point> RecordedVertices(const std::vector<std::string>& calls)
{
  std::vector<Point> points;
  for (const std::string& call : calls)
  {
    Point p;
    // sscanf returns the number of fields it filled, so begin, normal and end calls stop at the
    // literal text, give 0 and are skipped.
    if (std::sscanf(call.c_str(), "ImmediateVertex %f %f %f", &p.x, &p.y, &p.z) == 3)
      points.push_back(p);
  }
  return points;
}

// Every polygon of `corners` vertices faces away from the centre when its
// first three corners turn counter-clockwise seen from outside.
void ExpectWoundOutwards(const std::vector<Point>& points, size_t corners, const Point& centre)
{
  // An incomplete last polygon is ignored and an empty list passes unchecked, so callers confirm
  // the number of points first.
  for (size_t first = 0; first + corners <= points.size(); first += corners)
  {
    // For the cube's first quad at (1, 2, 3) with size 2, the edges are (-4, 0, 0) and (0, 4, 0)
    // and their cross product is (0, 0, -16). The first corner lies (2, -2, -2) from the centre,
    // so the dot product is 32, which is outwards. A polygon without area gives 0 and fails.
    const Point normal = Cross(Sub(points[first + 1], points[first]), Sub(points[first + 2], points[first + 1]));
    EXPECT_GT(Dot(normal, Sub(points[first], centre)), 0.0f) << "polygon " << first / corners;
  }
}

Matrix4x4f MakeMatrix(float seed)
{
  Matrix4x4f m;
  // Seed 1 gives 1, 1.5, 2 and so on up to 8.5. Multiples of one half are exact in a float, so
  // results can be compared bit for bit.
  for (int32_t i = 0; i < 16; ++i)
    m.m_Data[i] = seed + float(i) * 0.5f;
  return m;
}

void ExpectSameMatrix(const float* expected, const float* actual)
{
  // A bitwise comparison has no tolerance, and it tells 0 from -0.
  EXPECT_EQ(0, std::memcmp(expected, actual, 16 * sizeof(float)));
}
}

TEST(VertexLayout, ChannelTablesAndStrides)
{
  // The entries are indexed by channel: position, normal, colour, two texture coordinates,
  // tangent. The byte size is not dimension times format size: a normal has 3 components and
  // format size 2, yet takes 12 bytes.
  const int32_t sizes[] = {12, 12, 4, 8, 8, 16};
  const int32_t dimensions[] = {3, 3, 1, 2, 2, 4};
  const int32_t formatSizes[] = {4, 2, 2, 1, 1, 4};
  for (int32_t i = 0; i < kShaderChannelCount; ++i)
  {
    EXPECT_EQ(sizes[i], GetVertexChannelSize(i));
    EXPECT_EQ(dimensions[i], GetVertexChannelDimension(i));
    EXPECT_EQ(formatSizes[i], GetVertexChannelFormatSize(i));
  }
  // These are the nearest values on either side of the valid channels 0 to 5.
  for (int32_t outside : {-1, 6})
  {
    EXPECT_EQ(0, GetVertexChannelSize(outside));
    EXPECT_EQ(0, GetVertexChannelFormatSize(outside));
  }

  // The stride depends on which channel pointers are set, not on what they point to, so one array
  // can stand for all of them. Position and colour give 12 + 4 = 16 bytes, times 3 vertices 48;
  // all six channels give 60.
  float any[16] = {};
  VertexBufferData data;
  data.channel[kShaderChannelVertex] = any;
  data.channel[kShaderChannelColor] = any;
  data.vertexCount = 3;
  EXPECT_EQ(16, GetInterleavedVertexStride(data));
  EXPECT_EQ(48u, GetInterleavedVertexDataSize(data));
  for (void*& channel : data.channel)
    channel = any;
  EXPECT_EQ(60, GetInterleavedVertexStride(data));
  EXPECT_EQ(60, GetVertexStrideForChannelMask(0x3F));
  // A negative count has to give 0 rather than wrap round to a huge unsigned size.
  data.vertexCount = -5;
  EXPECT_EQ(0u, GetInterleavedVertexDataSize(data));

  uint16_t indices[3] = {};
  // Three 16-bit indices take 6 bytes. Without an index pointer the size is 0, although the count
  // is still 3.
  EXPECT_EQ(6u, GetIndexBufferDataSize(IndexBufferData{indices, 3, 2}));
  EXPECT_EQ(0u, GetIndexBufferDataSize(IndexBufferData{nullptr, 3, 2}));
}

TEST(VertexLayout, InterleavingPacksPresentChannelsAndStepsByTheRoundedCommonStride)
{
  // Two vertices, position then colour, stored 18 bytes apart: the copy steps
  // 16 bytes, the common stride rounded down to whole words.
  uint8_t source[64];
  // Each byte holds its own offset, so an output byte tells where it was read from.
  for (int32_t i = 0; i < 64; ++i)
    source[i] = uint8_t(i);
  VertexBufferData shared;
  shared.channel[kShaderChannelVertex] = source;
  shared.channel[kShaderChannelColor] = source + 12;
  shared.stride = 18;
  shared.vertexCount = 2;
  uint8_t out[32];
  ASSERT_EQ(16, CopyVertexDataInterleaved(shared, out));
  // The second vertex starts at out[16] and must hold 16, not 18, because reading advances by the
  // rounded stride too.
  for (int32_t i = 0; i < 32; ++i)
    EXPECT_EQ(i, out[i]) << i;

  // Without a common stride each channel is packed by itself.
  float positions[2][3] = {{1, 2, 3}, {4, 5, 6}};
  uint32_t colors[2] = {0x11223344u, 0x55667788u};
  float uvs[2][2] = {{7, 8}, {9, 10}};
  VertexBufferData separate;
  separate.channel[kShaderChannelVertex] = positions;
  separate.channel[kShaderChannelColor] = colors;
  separate.channel[kShaderChannelTexCoord0] = uvs;
  separate.vertexCount = 2;
  uint8_t packed[48];
  // The stride is 12 + 4 + 8 = 24, so two vertices fill the 48 bytes exactly.
  ASSERT_EQ(24, CopyVertexDataInterleaved(separate, packed));
  float position[3];
  uint32_t color;
  float uv[2];
  // The second vertex starts at byte 24, with its colour at 24 + 12 = 36 and its coordinates at
  // 40. memcpy avoids reading floats from a byte array that may not be aligned for them.
  std::memcpy(position, packed + 24, 12);
  std::memcpy(&color, packed + 36, 4);
  std::memcpy(uv, packed + 40, 8);
  EXPECT_EQ(4.0f, position[0]);
  EXPECT_EQ(6.0f, position[2]);
  EXPECT_EQ(0x55667788u, color);
  EXPECT_EQ(10.0f, uv[1]);
}

namespace
{
// Draws a shape of size 2 at (1, 2, 3); the calls when they are framed by one
// begin with the primitive, one zero normal and one end around `vertices`.
std::vector<std::string> DrawFramedShape(int32_t kind, int32_t primitive, size_t vertices)
{
  RecordingGfxDevice device;
  device.ImmediateShape(1, 2, 3, 2, kind);
  std::vector<std::string> calls = device.TakeCalls();
  EXPECT_EQ(vertices + 3, calls.size());
  // ASSERT macros need a function returning void, so a wrong count returns an empty list instead,
  // and the callers assert on that before they index it.
  if (calls.size() != vertices + 3)
    return {};
  EXPECT_EQ("ImmediateBegin " + std::to_string(primitive), calls[0]);
  EXPECT_EQ("ImmediateNormal 0 0 0", calls[1]);
  EXPECT_EQ("ImmediateEnd", calls.back());
  return calls;
}
}

TEST(ImmediateShape, TheCubeIsSixQuadsInTheGivenOrder)
{
  const std::vector<std::string> calls = DrawFramedShape(0, kPrimitiveQuads, 24);
  ASSERT_FALSE(calls.empty());
  const int32_t offsets[24][3] = {
    {1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1},
    {-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1},
    {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}, {1, 1, -1}, {-1, 1, -1}, {-1, 1, 1}, {1, 1, 1},
  };
  for (int32_t i = 0; i < 24; ++i)
  {
    char expected[64];
    // Each corner is the centre plus size times the offset, so size is half an edge: (1, -1, -1)
    // becomes 3 0 1.
    std::snprintf(expected, sizeof(expected), "ImmediateVertex %d %d %d", 1 + 2 * offsets[i][0], 2 + 2 * offsets[i][1],
                  3 + 2 * offsets[i][2]);
    EXPECT_EQ(expected, calls[2 + i]) << i;
  }
  ExpectWoundOutwards(RecordedVertices(calls), 4, Point{1, 2, 3});
}

TEST(ImmediateShape, TheDodecahedronIsThirtySixTrianglesAroundItsInscribedSphere)
{
  // Twelve pentagons of three triangles each give 36 triangles, or 108 vertices.
  const std::vector<Point> points = RecordedVertices(DrawFramedShape(1, kPrimitiveTriangles, 108));
  ASSERT_EQ(108u, points.size());
  const Point centre{1, 2, 3};
  // The size is the radius of the inscribed sphere, so the corners lie further out, about 2.517
  // from the centre.
  const float radius = 2.0f * 1.258408f;
  // The first corner of the first pentagon is corner 0, (0.607, 0, 0.795) of r;
  // the last triangle is (15 17 16): 16 is (-0.188, 0.577, -0.795) of r.
  EXPECT_NEAR(1 + 0.607f * radius, points[0].x, 1e-4);
  EXPECT_NEAR(3 + 0.795f * radius, points[0].z, 1e-4);
  EXPECT_NEAR(1 - 0.188f * radius, points[107].x, 1e-4);
  EXPECT_NEAR(2 + 0.577f * radius, points[107].y, 1e-4);
  EXPECT_NEAR(3 - 0.795f * radius, points[107].z, 1e-4);
  for (const Point& p : points)
    EXPECT_NEAR(radius, std::sqrt(Dot(Sub(p, centre), Sub(p, centre))), 0.01f);
  ExpectWoundOutwards(points, 3, centre);
}

TEST(ImmediateShape, AnUnknownKindIsReportedAndDrawsNothing)
{
  RecordingGfxDevice device;
  LogCapture log;
  // Kinds 0 and 1 are the cube and the dodecahedron; 2 is the first value after them. Not even a
  // begin call may be recorded.
  device.ImmediateShape(0, 0, 0, 1, 2);
  EXPECT_TRUE(device.Calls().empty());
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Unknown ImmediateShape"));
}

TEST(MatrixStack, RefusesASeventeenthLevelAndAPopBelowTheBase)
{
  LogCapture log;
  MatrixStack stack;
  EXPECT_EQ(1, stack.GetDepth());
  ExpectSameMatrix(Matrix4x4f().SetIdentity().m_Data, stack.GetTop().m_Data);

  const Matrix4x4f a = MakeMatrix(1);
  const Matrix4x4f b = MakeMatrix(2);
  stack.Push(a.m_Data);
  stack.Push(b.m_Data);
  // Popping back to the second level shows b, not a: a push leaves the given matrix in the level
  // that was current and then opens another. The last pop therefore shows a in the base level,
  // where the identity was.
  stack.Pop();
  ExpectSameMatrix(b.m_Data, stack.GetTop().m_Data);
  stack.Pop();
  ExpectSameMatrix(a.m_Data, stack.GetTop().m_Data);
  EXPECT_EQ(1, stack.GetDepth());
  EXPECT_TRUE(log.Take().empty());
  stack.Pop();
  EXPECT_EQ(1, stack.GetDepth());
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Matrix stack empty"));

  // The base level counts towards the depth, so 15 pushes fill the 16 levels.
  for (int32_t i = 1; i < MatrixStack::kMaxDepth; ++i)
    stack.Push(a.m_Data);
  EXPECT_EQ(16, stack.GetDepth());
  EXPECT_TRUE(log.Take().empty());
  stack.Push(b.m_Data);
  EXPECT_EQ(16, stack.GetDepth());
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Matrix stack full depth reached"));
}

TEST(MatrixStack, GLPushAndPopKeepTheDeviceMatricesAcrossAnInvalidation)
{
  RecordingGfxDevice device;
  const Matrix4x4f view = MakeMatrix(3);
  const Matrix4x4f world = MakeMatrix(4);
  const Matrix4x4f projection = MakeMatrix(5);
  // The view goes first because setting it can reset the world matrix.
  device.SetViewMatrix(view.m_Data);
  device.SetWorldMatrix(world.m_Data);
  device.SetProjectionMatrix(projection.m_Data, false);

  GLPushMatrix(device);
  const Matrix4x4f other = MakeMatrix(9);
  device.SetViewMatrix(other.m_Data);
  device.SetWorldMatrix(other.m_Data);
  device.SetProjectionMatrix(other.m_Data, false);
  GLPopMatrix(device);
  ExpectSameMatrix(view.m_Data, device.GetViewMatrix());
  ExpectSameMatrix(world.m_Data, device.GetWorldMatrix());
  ExpectSameMatrix(projection.m_Data, device.GetProjectionMatrix());

  // Empties the record, so the count below covers the invalidation alone.
  device.TakeCalls();
  GLInvalidateState(device);
  EXPECT_EQ(1u, device.CountCalls("InvalidateState"));
  ExpectSameMatrix(world.m_Data, device.GetWorldMatrix());
  EXPECT_EQ(1, GetGLMatrixStack(kGLViewMatrixStack).GetDepth());
}

TEST(TransformState, TheWorldViewProductIsCachedUntilAMatrixChanges)
{
  const ProcessorFeatures detected = GetProcessorFeatures();
  for (bool sse : {false, true})
  {
    ProcessorFeatures features = detected;
    // A processor without SSE takes the plain path in both passes.
    features.hasSSE = sse && detected.hasSSE;
    SetProcessorFeaturesForTests(features);

    TransformState state;
    const Matrix4x4f view = MakeMatrix(1);
    const Matrix4x4f world = MakeMatrix(-2);
    state.SetViewMatrix(view.m_Data);
    state.SetWorldMatrix(world.m_Data);
    state.UpdateWorldViewMatrix();
    Matrix4x4f expected;
    // The entries are multiples of one half and their products multiples of one quarter, small
    // enough to be exact in a float. The order of the additions therefore cannot change a bit
    // between the two paths.
    MultiplyMatrices4x4(view, world, expected);
    ExpectSameMatrix(expected.m_Data, state.worldViewMatrix.m_Data);
    EXPECT_EQ(0u, state.dirtyFlags);

    // Not marked dirty: the cached product stays.
    state.worldMatrix.SetIdentity();
    state.UpdateWorldViewMatrix();
    ExpectSameMatrix(expected.m_Data, state.worldViewMatrix.m_Data);
    // Setting the view resets the world to identity.
    state.SetViewMatrix(view.m_Data);
    EXPECT_EQ(uint32_t(TransformState::kWorldDirty | TransformState::kViewDirty), state.dirtyFlags);
    state.UpdateWorldViewMatrix();
    // With the world back at identity, the product is the view itself.
    ExpectSameMatrix(view.m_Data, state.worldViewMatrix.m_Data);
  }
  // The override affects the whole process. An ASSERT inside the loop would return before this
  // line and leave it in place for later tests.
  SetProcessorFeaturesForTests(detected);
}
