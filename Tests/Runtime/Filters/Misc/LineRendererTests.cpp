/*
 * Drives LineRenderer through its setters and checks what comes out: scene membership, bounds,
 * draw calls, strip vertices and serialized bytes. The fixture installs a recording device for the
 * length of a test. Drawing tests set the points, call Render directly, then read either the
 * device's call log or the strip it was given.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <limits>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/Filters/Misc/LineRenderer.h"
#include "Runtime/Filters/Misc/StripDrawing.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Runtime/Filters/RendererTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
class LineRendererTest : public RendererTest
{
protected:
  void SetUp() override
  {
    RendererTest::SetUp();
    // The global device pointer refers to a member of this fixture, so TearDown must clear it
    // before the fixture is destroyed.
    SetGfxDevice(&m_Device);
  }
  void TearDown() override
  {
    SetGfxDevice(nullptr);
    RendererTest::TearDown();
  }

  LineRenderer& MakeLine(const char* name)
  {
    return Add<LineRenderer>(Make(name));
  }
  // The leading :: picks the free function; without it the member would hide that function and the
  // call would not compile.
  std::vector<StripVertex> ReleasedStrip() { return ::ReleasedStrip(m_Device); }

  RecordingGfxDevice m_Device;
  ChannelAssigns m_Channels;
};
}

TEST_F(LineRendererTest, VertexCountSwitchesSceneMembershipAtTwoPoints)
{
  LineRenderer& line = MakeLine("line");
  EXPECT_EQ(2, line.GetVertexCount()) << "a new line has two points";
  UpdateDirtyRenderers();
  ASSERT_TRUE(line.IsInScene());

  line.SetVertexCount(1);
  EXPECT_FALSE(line.IsInScene()) << "one point leaves the scene at once";
  // Index 0 is still valid with one point, and its value has to survive the growth back to two
  // points.
  line.SetPosition(0, Vector3f(4, 4, 4));
  line.SetVertexCount(2);
  EXPECT_FALSE(line.IsInScene()) << "back only at the next update";
  UpdateDirtyRenderers();
  EXPECT_TRUE(line.IsInScene());
  EXPECT_EQ(Vector3f(4, 4, 4), line.GetPosition(0));
  EXPECT_EQ(Vector3f::zero, line.GetPosition(1)) << "the new point";

  // Capture starts after the valid calls, so the counts below cover the refused ones. Each refusal
  // must log an error and leave the count, the points and the scene membership as they were.
  LogCapture log;
  line.SetVertexCount(-1);
  // More than one chunk of the dynamic buffer serves: refused, not allocated.
  line.SetVertexCount(std::numeric_limits<int32_t>::max());
  // One above the limit is the smallest count refused for size; together with the int32 maximum it
  // makes the two "more than" errors.
  line.SetVertexCount(int32_t(kMaxStripPoints) + 1);
  // With two points, index 2 is the first one past the end.
  line.SetPosition(2, Vector3f(1, 1, 1));
  line.SetPosition(-1, Vector3f(1, 1, 1));
  const std::vector<std::string> errors = log.Take();
  EXPECT_EQ(2u, CountMessagesContaining(errors, "LineRenderer.SetPosition index out of bounds!"));
  EXPECT_EQ(1u, CountMessagesContaining(errors, "LineRenderer.SetVertexCount count must not be negative!"));
  EXPECT_EQ(2u, CountMessagesContaining(errors, "LineRenderer.SetVertexCount count must not be more than 1048576!"));
  EXPECT_EQ(2, line.GetVertexCount());
  EXPECT_EQ(Vector3f(4, 4, 4), line.GetPosition(0));
  EXPECT_EQ(Vector3f::zero, line.GetPosition(1));
  EXPECT_TRUE(line.IsInScene());
}

TEST_F(LineRendererTest, BoundsHoldThePointsWithoutTheWidth)
{
  LineRenderer& line = MakeLine("line");
  line.GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, 3));
  // If the width counted, the box would also extend in y; the expected extent there stays 0.
  line.SetWidth(5.0f, 5.0f);
  line.SetPosition(0, Vector3f(0, 0, 0));
  line.SetPosition(1, Vector3f(10, 0, 0));
  // The box is given as centre and extent: x from 0 to 10 becomes 5 and 5.
  EXPECT_EQ(AABB(Vector3f(5, 0, 0), Vector3f(5, 0, 0)), line.GetWorldAABB()) << "world points ignore the transform";

  line.SetUseWorldSpace(false);
  EXPECT_EQ(AABB(Vector3f(5, 0, 3), Vector3f(5, 0, 0)), line.GetWorldAABB()) << "local points follow it";
  // The local box leaves out the transform's shift of 3 in z, which the world box above includes.
  EXPECT_EQ(AABB(Vector3f(5, 0, 0), Vector3f(5, 0, 0)), line.GetTransformInfo().localAABB);
}

TEST_F(LineRendererTest, DrawsOneStripChunkOfTwoVerticesPerPoint)
{
  LineRenderer& line = MakeLine("line");
  line.SetVertexCount(3);
  line.SetPosition(0, Vector3f(0, 0, -5));
  line.SetPosition(1, Vector3f(1, 0, -5));
  line.SetPosition(2, Vector3f(2, 0, -5));
  // Empties the log, so the counts below come from this Render call and not from the setup.
  m_Device.TakeCalls();
  line.Render(0, m_Channels);
  const std::vector<std::string> calls = m_Device.TakeCalls();
  EXPECT_EQ(1u, CountMessagesContaining(calls, "GetChunk 13 6 0 1"));
  EXPECT_EQ(1u, CountMessagesContaining(calls, "ReleaseChunk 6 0"));
  // The trailing space keeps the match from accepting a longer number that starts with 4.
  EXPECT_EQ(1u, CountMessagesContaining(calls, "DrawChunk 4 "));
  EXPECT_EQ(6u, ReleasedStrip().size());

  m_Device.GetRecordingDynamicVBO().SetRefuseChunks(true);
  line.Render(0, m_Channels);
  EXPECT_EQ(0u, CountMessagesContaining(m_Device.TakeCalls(), "DrawChunk")) << "a refused chunk draws nothing";
  // Chunks are available again for the last case, so its result depends on the point count and not
  // on the refusal.
  m_Device.GetRecordingDynamicVBO().SetRefuseChunks(false);

  line.SetVertexCount(1);
  line.Render(0, m_Channels);
  EXPECT_EQ(0u, CountMessagesContaining(m_Device.TakeCalls(), "GetChunk")) << "one point draws nothing";
}

TEST_F(LineRendererTest, LocalPointsFollowTheScaleButTheWidthDoesNot)
{
  LineRenderer& line = MakeLine("line");
  line.GetGameObject().QueryComponent<Transform>()->SetLocalScale(Vector3f(2, 2, 2));
  line.SetUseWorldSpace(false);
  line.SetWidth(1.0f, 1.0f);
  line.SetPosition(0, Vector3f(0, 0, -5));
  line.SetPosition(1, Vector3f(1, 0, -5));
  line.Render(0, m_Channels);
  const std::vector<StripVertex> strip = ReleasedStrip();
  ASSERT_EQ(4u, strip.size());
  // Vertices 2 and 3 belong to point 1. Scale 2 takes (1, 0, -5) to (2, 0, -10), but width 1 still
  // gives 0.5 to each side; scaling the width too would give 1.
  EXPECT_EQ(Vector3f(2, -0.5f, -10), strip[2].position) << "twice the distance, half-width 0.5";
  EXPECT_EQ(Vector3f(2, 0.5f, -10), strip[3].position);

  // Both points are now equal, so the segment has no direction to widen across and the pair of
  // vertices falls together.
  line.SetPosition(1, Vector3f(0, 0, -5));
  line.Render(0, m_Channels);
  EXPECT_EQ(ReleasedStrip()[0].position, ReleasedStrip()[1].position) << "coinciding points: zero width";
}

TEST_F(LineRendererTest, StoredFormFollowsTheRendererFields)
{
  LineRenderer& line = MakeLine("line");
  line.SetPosition(1, Vector3f(1.0f, 2.0f, 3.0f));
  line.SetWidth(0.5f, 2.0f);
  line.SetColors(ColorRGBAf(1.0f, 0.0f, 0.0f, 1.0f), ColorRGBAf(0.0f, 0.0f, 1.0f, 0.5f));
  line.SetUseWorldSpace(false);

  // The base class part is written from the same object and used as the expected prefix. The test
  // therefore pins what LineRenderer adds after it and keeps passing when the Renderer fields
  // change.
  const std::vector<uint8_t> renderer = WriteStream<StreamWriteTransfer>(static_cast<Renderer&>(line));
  ByteBuilder expected(ByteBuilder::kLittleEndian);
  expected.Bytes(renderer);
  // The point count comes first, then x, y and z of each point.
  expected.I32(2).F32(0).F32(0).F32(0).F32(1).F32(2).F32(3);
  // Widths are stored as floats, colours as one byte per channel: alpha 0.5 is 127.5, rounded to
  // 128.
  expected.F32(0.5f).F32(2.0f).U8(255).U8(0).U8(0).U8(255).U8(0).U8(0).U8(255).U8(128);
  // The world space flag takes a single byte, and no padding follows it.
  expected.U8(0);
  EXPECT_EQ(expected.Data(), WriteStream<StreamWriteTransfer>(line));

  const TypeTree tree = GenerateTree(line);
  // Counted from the end, so fields added to the base class do not move it; the parameters must
  // stay directly before the world space flag.
  const TypeTree& parameters = *std::prev(tree.children.end(), 2);
  EXPECT_EQ("m_Parameters", parameters.fieldName);
  EXPECT_EQ("LineParameters", parameters.typeName);
  ASSERT_EQ(4u, parameters.children.size());
  EXPECT_EQ("m_EndColor", parameters.children.back().fieldName);
  EXPECT_EQ(0x800u, parameters.children.back().metaFlags);
  EXPECT_EQ("m_UseWorldSpace", tree.children.back().fieldName);
}
