/*
 * Drives a trail renderer by hand and checks which points it records, when they age out, when it
 * queues its object's destruction, what it draws and how it is stored. The fixture puts its own
 * clock, delayed-call queue and recording device in the global slots, and takes them out again
 * before they are destroyed. A test makes a trail, moves its transform, and steps frames that
 * advance the clock before the renderers update. Drawing is then judged from the calls the device
 * logged since they were last taken.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Filters/Misc/TrailRenderer.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Runtime/Filters/RendererTestSupport.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
// Game time in steps of a quarter second: the time manager's fixed capture
// rate, so no wall clock is read.
class TrailRendererTest : public RendererTest
{
protected:
  void SetUp() override
  {
    RendererTest::SetUp();
    SetGfxDevice(&m_Device);
    // Four frames a second make steps of 0.25, which binary floats hold exactly, so the tests can
    // compare time stamps with EXPECT_EQ.
    m_Time.SetCaptureFramerate(4);
    SetManagerInSlot(kTimeManagerSlot, &m_Time);
    SetManagerInSlot(kDelayedCallManagerSlot, &m_DelayedCalls);
  }
  void TearDown() override
  {
    // A test may leave a destruction queued, so the queue is emptied while the managers are still
    // in their slots.
    m_DelayedCalls.ClearAll();
    SetManagerInSlot(kDelayedCallManagerSlot, nullptr);
    SetManagerInSlot(kTimeManagerSlot, nullptr);
    SetGfxDevice(nullptr);
    RendererTest::TearDown();
  }

  TrailRenderer& MakeTrail()
  {
    TrailRenderer& trail = Add<TrailRenderer>(Make("trail"));
    // Points at the newest trail only: after a second MakeTrail, MoveTo no longer moves the first
    // one.
    m_Transform = trail.GetGameObject().QueryComponent<Transform>();
    return trail;
  }
  // One frame: the clock moves a quarter second, then the renderers update.
  void Frame()
  {
    m_Time.Update();
    UpdateDirtyRenderers();
  }
  void MoveTo(const Vector3f& position)
  {
    // The move comes before the frame, so the update in that frame already sees the new position.
    m_Transform->SetPosition(position);
    Frame();
  }
  std::vector<StripVertex> ReleasedStrip() { return ::ReleasedStrip(m_Device); }

  RecordingGfxDevice m_Device;
  TimeManager m_Time{kMemBaseObject, kCreateObjectDefault};
  DelayedCallManager m_DelayedCalls{kMemBaseObject, kCreateObjectDefault};
  ChannelAssigns m_Channels;
  Transform* m_Transform = nullptr;
};
}

TEST_F(TrailRendererTest, AnObjectThatNeverMovesGetsOnePointAndDrawsNothing)
{
  TrailRenderer& trail = MakeTrail();
  for (int i = 0; i < 4; ++i)
    Frame();
  EXPECT_EQ(1u, trail.GetPoints().size());
  // Taking the calls here drops those logged so far, so the count below covers the Render call
  // alone.
  m_Device.TakeCalls();
  trail.Render(0, m_Channels);
  EXPECT_EQ(0u, CountMessagesContaining(m_Device.TakeCalls(), "GetChunk"));
}

TEST_F(TrailRendererTest, APointIsRecordedOnlyBeyondTheMinimumDistance)
{
  struct Case
  {
    float move;
    size_t points;
  };
  // The minimum is 0.1 and must be exceeded: a move of exactly 0.1 leaves the single first point,
  // 0.11 adds a second.
  for (const Case& c : {Case{0.1f, 1}, Case{0.11f, 2}})
  {
    TrailRenderer& trail = MakeTrail();
    ASSERT_EQ(0.1f, trail.GetMinVertexDistance());
    Frame();
    MoveTo(Vector3f(c.move, 0, 0));
    EXPECT_EQ(c.points, trail.GetPoints().size()) << "a move of " << c.move;
  }
}

TEST_F(TrailRendererTest, APointAgesOutOnlyOnceNowIsPastItsStampPlusTheTime)
{
  TrailRenderer& trail = MakeTrail();
  trail.SetTime(0.5f);
  Frame();
  ASSERT_EQ(1u, trail.GetTimeStamps().size());
  EXPECT_EQ(0.25f, trail.GetTimeStamps()[0]);
  Frame();  // now 0.5
  Frame();  // now 0.75 = stamp + time: kept
  EXPECT_EQ(1u, trail.GetPoints().size());
  Frame();  // now 1.0
  EXPECT_EQ(0u, trail.GetPoints().size());
}

TEST_F(TrailRendererTest, AutodestructFiresOnlyAfterTheTrailHadThreePoints)
{
  TrailRenderer& shortTrail = MakeTrail();
  shortTrail.SetAutodestruct(true);
  // The points are stamped 0.25 and 0.5. At 0.75 the first is past 0.25 + 0.25 and goes, so the
  // trail never holds more than two.
  shortTrail.SetTime(0.25f);
  MoveTo(Vector3f(1, 0, 0));
  MoveTo(Vector3f(2, 0, 0));
  for (int i = 0; i < 4; ++i)
    Frame();
  EXPECT_EQ(0u, shortTrail.GetPoints().size());
  EXPECT_EQ(TrailRenderer::kAutodestructOn, shortTrail.GetAutodestructState());
  EXPECT_EQ(0u, m_DelayedCalls.GetQueuedCallCount()) << "never three points: never destroyed";

  TrailRenderer& trail = MakeTrail();
  trail.SetAutodestruct(true);
  // Stamps are 1.75, 2.0 and 2.25. At 2.25 the first is just kept, so three points exist together
  // and arm the trail. The last goes at 3.0, the third of the four frames below; the fourth shows
  // that nothing is queued again.
  trail.SetTime(0.5f);
  MoveTo(Vector3f(1, 0, 0));
  MoveTo(Vector3f(2, 0, 0));
  MoveTo(Vector3f(3, 0, 0));
  EXPECT_EQ(TrailRenderer::kAutodestructArmed, trail.GetAutodestructState());
  for (int i = 0; i < 4; ++i)
    Frame();
  EXPECT_EQ(1u, m_DelayedCalls.GetQueuedCallCount()) << "faded: the object's destruction is queued once";
  EXPECT_TRUE(trail.GetAutodestruct());
}

TEST_F(TrailRendererTest, TheDrawnStripStartsAtTheObjectAndItsBoxGrowsByTheWidestEnd)
{
  TrailRenderer& trail = MakeTrail();
  trail.SetStartWidth(1.0f);
  trail.SetEndWidth(3.0f);
  Frame();
  MoveTo(Vector3f(5, 0, 0));
  MoveTo(Vector3f(10, 0, 0));
  ASSERT_EQ(3u, trail.GetPoints().size());
  m_Device.TakeCalls();
  trail.Render(0, m_Channels);
  const std::vector<std::string> calls = m_Device.TakeCalls();
  // Three points at two vertices each make the 6.
  EXPECT_EQ(1u, CountMessagesContaining(calls, "GetChunk 13 6 0 1"));
  EXPECT_EQ(1u, CountMessagesContaining(calls, "DrawChunk 4 "));
  EXPECT_EQ(Vector3f(5, 0, 0), trail.GetWorldBox().GetCenter());
  // The points span x 0 to 10, a half length of 5; adding the wider end, 3, on each axis gives (8,
  // 3, 3).
  EXPECT_EQ(Vector3f(8, 3, 3), trail.GetWorldBox().GetExtent()) << "length 10, the wider end 3";

  // Between recorded points the strip still starts at the object.
  m_Transform->SetPosition(Vector3f(10.05f, 0, 0));
  // The move of 0.05 is below the minimum distance, so no point is added and the strip keeps six
  // vertices.
  Frame();
  EXPECT_EQ(3u, trail.GetPoints().size());
  trail.Render(0, m_Channels);
  const std::vector<StripVertex> strip = ReleasedStrip();
  ASSERT_EQ(6u, strip.size());
  // The first two vertices lie on either side of the trail's head, so their mean is the object's
  // position.
  EXPECT_FLOAT_EQ(10.05f, (strip[0].position.x + strip[1].position.x) * 0.5f);

  m_Device.GetRecordingDynamicVBO().SetRefuseChunks(true);
  m_Device.TakeCalls();
  trail.Render(0, m_Channels);
  EXPECT_EQ(0u, CountMessagesContaining(m_Device.TakeCalls(), "DrawChunk")) << "a refused chunk draws nothing";
  m_Device.GetRecordingDynamicVBO().SetRefuseChunks(false);
}

TEST_F(TrailRendererTest, StoredFormFollowsTheRendererFields)
{
  TrailRenderer& trail = MakeTrail();
  trail.SetAutodestruct(true);
  trail.SetColor(2, ColorRGBA32(1, 2, 3, 4));
  // Written through the base type, this gives the bytes that must come before the trail's own
  // fields.
  const std::vector<uint8_t> base = WriteStream<StreamWriteTransfer>(static_cast<Renderer&>(trail));
  ByteBuilder expected(ByteBuilder::kLittleEndian);
  expected.Bytes(base);
  expected.F32(5).F32(1).F32(1);
  expected.U8(255).U8(255).U8(255).U8(255).U8(255).U8(255).U8(255).U8(255);
  // Colour 2 as set above, then the untouched colours 3 and 4; the last has alpha 0.
  expected.U8(1).U8(2).U8(3).U8(4).U8(255).U8(255).U8(255).U8(255).U8(255).U8(255).U8(255).U8(0);
  expected.F32(0.1f).U8(1);
  EXPECT_EQ(expected.Data(), WriteStream<StreamWriteTransfer>(trail));

  const TypeTree tree = GenerateTree(trail);
  // Third from the end, because the minimum distance and the autodestruct flag follow the colours.
  const TypeTree& colors = *std::prev(tree.children.end(), 3);
  EXPECT_EQ("m_Colors", colors.fieldName);
  EXPECT_EQ("Gradient", colors.typeName);
  ASSERT_EQ(5u, colors.children.size());
  EXPECT_EQ("m_Color[4]", colors.children.back().fieldName);
  EXPECT_EQ(0x800u, colors.metaFlags);
}
