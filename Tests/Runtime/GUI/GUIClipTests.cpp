// The GUI clip stack: the root area, pushes cut to their parent with the
// contents kept in place, pops and unbalanced ends, the GUI matrix, the
// event's mouse in local coordinates, values from scripts that are not
// finite, the clip texture and its matrix, and the repaint projection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/GUIClipRect.h"
#include "Runtime/GUI/GUIEvent.h"
#include "Runtime/GfxDevice/BuiltinShaderParamValues.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
constexpr float kClipNaN = std::numeric_limits<float>::quiet_NaN();

// The mouse defaults to the origin for tests that do not look at it.
GUIEvent ClipTestEvent(int32_t type, float x = 0.0f, float y = 0.0f)
{
  GUIEvent event;
  event.type = type;
  event.mousePositionX = x;
  event.mousePositionY = y;
  return event;
}

// Compares field by field, so a failure names the wrong one. Exact equality works because the
// tests use small whole numbers, which floats hold exactly.
void ExpectRect(const Rectf& expected, const Rectf& actual)
{
  EXPECT_EQ(expected.x, actual.x);
  EXPECT_EQ(expected.y, actual.y);
  EXPECT_EQ(expected.width, actual.width);
  EXPECT_EQ(expected.height, actual.height);
}

// Gives each test a fresh clip state on a recording device, whose matrices, parameters and calls
// can be read back.
class GUIClipTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    SetGfxDevice(&m_Device);
    CreateGUIClipState();
  }
  // Undoes SetUp in reverse: the clip resources and state go while the device is still set. The
  // global device pointer is cleared last, because m_Device dies with the fixture.
  void TearDown() override
  {
    ReleaseGUIClipResources();
    DestroyGUIClipState();
    SetGfxDevice(nullptr);
  }

  RecordingGfxDevice m_Device;
};
}

TEST_F(GUIClipTest, PushesAreCutToTheirParentWithTheContentsKeptInPlace)
{
  GUIClipState& clip = GetGUIClipState();
  GUIEvent event = ClipTestEvent(kGUIMouseMove, 70.0f, 80.0f);
  clip.Begin(event);
  // Position and size, so the root area runs from -10000 to 30000 on both axes. Its local
  // coordinates are still screen coordinates, as the next two checks show.
  ExpectRect(Rectf(-10000, -10000, 40000, 40000), clip.visibleRect);
  EXPECT_EQ(Vector2f(10, 20), clip.Unclip(Vector2f(10, 20)));
  EXPECT_EQ(Vector2f(70, 80), Vector2f(event.mousePositionX, event.mousePositionY));
  EXPECT_TRUE(clip.enabled);

  // The parent for all cases below, covering 50 to 150 on both axes. The mouse at (70, 80) becomes
  // (20, 30) inside it.
  clip.Push(event, Rectf(50, 50, 100, 100), Vector2f(0, 0), Vector2f(0, 0), false);
  EXPECT_EQ(Vector2f(20, 30), Vector2f(event.mousePositionX, event.mousePositionY));

  // rect is relative to the parent area, while expectedScreen is in screen coordinates after the
  // cut. mouseInside refers to the mouse at screen (70, 80).
  struct PushCase
  {
    const char* name;
    Rectf rect;
    Rectf expectedScreen;
    Vector2f expectedScroll;
    bool mouseInside;
  };
  // In the second case x = -30 with width 60 spans 20 to 80 on the screen; the cut at 50 leaves 30
  // pixels and a scroll of -30. In the last, 80 + 50 = 130 leaves 150 - 130 = 20 pixels. A rect
  // wholly past the right or lower edge keeps its position and gets size 0, never a negative one.
  const PushCase cases[] = {
    {"inside the parent", Rectf(10, 20, 30, 40), Rectf(60, 70, 30, 40), Vector2f(0, 0), true},
    {"30 pixels left of the parent: its left edge, scroll 30 lower", Rectf(-30, 10, 60, 40), Rectf(50, 60, 30, 40),
     Vector2f(-30, 0), true},
    {"above the parent", Rectf(0, -5, 10, 10), Rectf(50, 50, 10, 5), Vector2f(0, -5), false},
    {"entirely right of the parent: no width", Rectf(200, 0, 50, 50), Rectf(250, 50, 0, 50), Vector2f(0, 0), false},
    {"entirely below the parent: no height", Rectf(0, 300, 50, 50), Rectf(50, 350, 50, 0), Vector2f(0, 0), false},
    {"passing the parent's right edge", Rectf(80, 0, 50, 10), Rectf(130, 50, 20, 10), Vector2f(0, 0), false},
  };
  for (const PushCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    clip.Push(event, c.rect, Vector2f(0, 0), Vector2f(0, 0), false);
    // The root, the parent area and this case. It is an ASSERT because the checks below read the
    // top entry.
    ASSERT_EQ(3u, clip.stack.size());
    ExpectRect(c.expectedScreen, clip.GetTopRect());
    EXPECT_EQ(c.expectedScroll, clip.stack.back().scrollOffset);
    EXPECT_EQ(c.mouseInside, clip.enabled);
    // Local (0, 0) lands where the unclipped rect put it.
    EXPECT_EQ(Vector2f(50 + c.rect.x, 50 + c.rect.y), clip.Unclip(Vector2f(0, 0)));
    // The visible rect is in local coordinates, so it starts at minus the scroll: (30, 0) for the
    // case cut on its left.
    ExpectRect(Rectf(-c.expectedScroll.x, -c.expectedScroll.y, c.expectedScreen.width, c.expectedScreen.height),
               clip.visibleRect);
    // Restores the parent as the top entry, so that no case builds on the one before.
    clip.Pop(event);
  }
  // Six pushes and pops later the event's mouse is back in the parent's coordinates, without
  // drift.
  EXPECT_EQ(Vector2f(20, 30), Vector2f(event.mousePositionX, event.mousePositionY));

  // Scroll offsets add up; the rect conversions leave the size alone.
  clip.Push(event, Rectf(10, 10, 50, 50), Vector2f(-5, -7), Vector2f(0, 0), true);
  EXPECT_EQ(Vector2f(-5, -7), clip.stack.back().globalScrollOffset);
  // The area starts at screen 50 + 10 = 60 on both axes, and the scroll of (-5, -7) moves the
  // contents to (55, 53).
  EXPECT_EQ(Vector2f(55, 53), clip.stack.back().renderOffset);
  // Unclip adds the scroll and the area's origin, giving (56, 55); Clip subtracts both, giving
  // (-54, -51) for the same rect.
  ExpectRect(Rectf(1 - 5 + 60, 2 - 7 + 60, 3, 4), clip.Unclip(Rectf(1, 2, 3, 4)));
  ExpectRect(Rectf(1 + 5 - 60, 2 + 7 - 60, 3, 4), clip.Clip(Rectf(1, 2, 3, 4)));
  EXPECT_EQ(Vector2f(70 + 5 - 60, 80 + 7 - 60), clip.Clip(Vector2f(70, 80)));
}

TEST_F(GUIClipTest, PopsEndsAndEmptyStacksLogAsTheTableSays)
{
  GUIClipState& clip = GetGUIClipState();
  // entries is the stack depth before End, with the root included; a null message means that
  // nothing may be logged.
  struct EndCase
  {
    const char* name;
    int32_t entries;
    int32_t type;
    const char* message;
    size_t entriesAfter;
  };
  // End removes one entry if there is one, whatever it logs: three become two. The type decides
  // whether an imbalance is reported, and its number appears in the message.
  const EndCase cases[] = {
    {"one entry ends silently", 1, kGUIRepaint, nullptr, 0},
    {"three entries: pushing more, one removed", 3, kGUIRepaint,
     "GUI Error: You are pushing more GUIClips than you are popping. Make sure they are balanced (type:7)", 2},
    {"none: popping more", 0, kGUIMouseDown,
     "GUI Error: You are popping more GUIClips than you are pushing. Make sure they are balanced (type:0)", 0},
    {"a used event never logs", 3, kGUIUsed, nullptr, 2},
    {"an ignored event never logs", 0, kGUIIgnore, nullptr, 0},
  };
  for (const EndCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    GUIEvent event = ClipTestEvent(kGUILayout);
    clip.Begin(event);
    // Begin already put the root on the stack, so counting starts at 1: three entries need two
    // pushes.
    for (int32_t i = 1; i < c.entries; ++i)
      clip.Push(event, Rectf(0, 0, 10, 10), Vector2f(0, 0), Vector2f(0, 0), false);
    // Begin leaves at least the root, so an empty stack takes this call as well.
    if (c.entries == 0)
      clip.EndThroughException();
    // Capturing starts after the stack is built, so only messages from End are counted.
    LogCapture log;
    // The type is passed separately and differs from the layout event that built the stack; the
    // logging follows the argument.
    clip.End(c.type);
    const std::vector<std::string> messages = log.Take();
    EXPECT_EQ(c.message != nullptr ? 1u : 0u, messages.size());
    // EXPECT_EQ does not stop the test, so the first message is read only if there is one.
    if (c.message != nullptr && !messages.empty())
    {
      EXPECT_EQ(c.message, messages[0]);
    }
    EXPECT_EQ(c.entriesAfter, clip.stack.size());
  }

  LogCapture log;
  GUIEvent event = ClipTestEvent(kGUILayout);
  // On the empty stack both the push and the pop are refused with a message. After Begin the pop
  // is refused too, since Pop does not take the root: one entry stays and three messages are
  // logged.
  clip.EndThroughException();
  clip.Push(event, Rectf(0, 0, 10, 10), Vector2f(0, 0), Vector2f(0, 0), false);
  clip.Pop(event);
  clip.Begin(event);
  clip.Pop(event);
  EXPECT_EQ(1u, clip.stack.size());
  const std::vector<std::string> messages = log.Take();
  ASSERT_EQ(3u, messages.size());
  EXPECT_EQ("GUIClip pushing empty stack not allowed.", messages[0]);
  EXPECT_EQ("Invalid GUIClip stack popping", messages[1]);
  EXPECT_EQ("Invalid GUIClip stack popping", messages[2]);
  // With no entry every conversion is zero.
  clip.EndThroughException();
  EXPECT_EQ(Vector2f(0, 0), clip.Unclip(Vector2f(5, 5)));
  EXPECT_EQ(Vector2f(0, 0), clip.Clip(Vector2f(5, 5)));
  ExpectRect(Rectf(), clip.GetTopRect());
}

TEST_F(GUIClipTest, TheMatrixMustBeInvertibleAndFiniteAndScriptValuesFinite)
{
  GUIClipState& clip = GetGUIClipState();
  GUIEvent event = ClipTestEvent(kGUIMouseMove, 40.0f, 60.0f);
  clip.Begin(event);
  Matrix4x4f scale = Matrix4x4f::identity;
  scale.Get(0, 0) = 2.0f;
  scale.Get(1, 1) = 2.0f;
  // Scaling by 2 halves the mouse on its way into local space, (40, 60) to (20, 30), and doubles
  // points on their way out, (10, 20) to (20, 40).
  clip.SetMatrix(event, scale);
  EXPECT_EQ(Vector2f(20, 30), Vector2f(event.mousePositionX, event.mousePositionY));
  EXPECT_EQ(Vector2f(20, 40), clip.Unclip(Vector2f(10, 20)));

  // A zero Z scale would not disturb flat GUI coordinates, but it leaves the matrix without an
  // inverse.
  Matrix4x4f flatZ = scale;
  flatZ.Get(2, 2) = 0.0f;
  Matrix4x4f withNaN = scale;
  withNaN.Get(0, 3) = kClipNaN;
  LogCapture log;
  for (const Matrix4x4f& bad : {flatZ, withNaN})
  {
    clip.SetMatrix(event, bad);
    // Compares all the bytes with the last accepted matrix. The inverse must stay with it, at 1 /
    // 2 = 0.5, or mouse and drawing would disagree.
    EXPECT_EQ(0, std::memcmp(scale.m_Data, clip.matrix.m_Data, sizeof(scale.m_Data)));
    EXPECT_EQ(0.5f, clip.inverseMatrix.Get(0, 0));
  }
  // One message for each bad matrix. Take also empties the log, so the count at the end covers
  // only the refusals below.
  EXPECT_EQ(2u, CountMessagesContaining(log.Take(), "Ignoring invalid matrix assinged to GUI.matrix - the matrix needs "
                                                    "to be invertible. Did you scale by 0 on Z-axis?"));

  // Rects, scrolls and offsets that are not finite are refused whole.
  clip.Push(event, Rectf(0, kClipNaN, 10, 10), Vector2f(0, 0), Vector2f(0, 0), false);
  clip.Push(event, Rectf(0, 0, 10, 10), Vector2f(std::numeric_limits<float>::infinity(), 0), Vector2f(0, 0), false);
  clip.Push(event, Rectf(0, 0, 10, 10), Vector2f(0, 0), Vector2f(0, kClipNaN), true);
  clip.SetAbsoluteGUIScroll(Vector2f(kClipNaN, 0));
  // Only the root is left: none of the three pushes got through, whether the bad value was in the
  // rect, the scroll or the render offset.
  EXPECT_EQ(1u, clip.stack.size());
  EXPECT_EQ(Vector2f(0, 0), clip.absoluteGUIScroll);
  // Three pushes and one absolute scroll, each logged once.
  EXPECT_EQ(4u, log.Take().size());
}

TEST_F(GUIClipTest, TheMouseDeltaFollowsTheAreaExceptForScrollWheels)
{
  GUIClipState& clip = GetGUIClipState();
  // Both types go through the same steps, so that only the treatment of the delta can differ.
  for (const int32_t type : {kGUIMouseDrag, kGUIScrollWheel})
  {
    SCOPED_TRACE(type);
    GUIEvent event = ClipTestEvent(type, 100.0f, 100.0f);
    event.deltaX = 3.0f;
    event.deltaY = -4.0f;
    clip.Begin(event);
    Matrix4x4f scale = Matrix4x4f::identity;
    scale.Get(0, 0) = 2.0f;
    scale.Get(1, 1) = 2.0f;
    clip.SetMatrix(event, scale);
    clip.Push(event, Rectf(10, 10, 100, 100), Vector2f(0, 0), Vector2f(0, 0), false);
    // The drag delta is halved by the scale, (3, -4) to (1.5, -2), and the push leaves it alone
    // because an offset cancels out in a difference. The wheel delta is kept as it came.
    const Vector2f expected = type == kGUIScrollWheel ? Vector2f(3.0f, -4.0f) : Vector2f(1.5f, -2.0f);
    EXPECT_EQ(expected, Vector2f(event.deltaX, event.deltaY));
    // The position is converted for both types: 100 / 2 = 50, less the area's offset of 10, gives
    // 40.
    EXPECT_EQ(Vector2f(40, 40), Vector2f(event.mousePositionX, event.mousePositionY));
  }
}

TEST_F(GUIClipTest, TheClipRectMatrixMapsTheRectInsideTheOpaqueTexels)
{
  // point is in the same space as rect; expected is the texture coordinate sampled there.
  struct MatrixCase
  {
    const char* name;
    Rectf rect;
    Vector2f point;
    Vector2f expected;
  };
  // The rect is spread over the 14 opaque texels of 16, from 1/16 to 15/16. For width 70 one pixel
  // is 0.875 / 70 = 0.0125, so x = 80 gives 0.0625 + 70 × 0.0125 = 0.9375. An axis without a
  // positive size gives -1 for any point, which clamping turns into the transparent border.
  const MatrixCase cases[] = {
    {"the top-left corner samples 1/16", Rectf(10, 20, 70, 140), Vector2f(10, 20), Vector2f(0.0625f, 0.0625f)},
    {"the bottom-right corner samples 15/16", Rectf(10, 20, 70, 140), Vector2f(80, 160), Vector2f(0.9375f, 0.9375f)},
    {"left of a zero-width rect samples the border", Rectf(10, 20, 0, 140), Vector2f(5, 20), Vector2f(-1.0f, 0.0625f)},
    {"on a zero-width rect samples the border", Rectf(10, 20, 0, 140), Vector2f(10, 20), Vector2f(-1.0f, 0.0625f)},
    {"below a zero-height rect samples the border", Rectf(10, 20, 70, -3), Vector2f(80, 90), Vector2f(0.9375f, -1.0f)},
  };
  for (const MatrixCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    SetGUIClipRect(c.rect);
    ExpectRect(c.rect, GetCurrentGUIClipRect());
    int32_t index = -1;
    // Looked up by name; without a valid index the matrix below could not be read, hence the
    // ASSERT.
    ASSERT_TRUE(FindBuiltinMatrixPropertyParam("_GUIClipTextureMatrix", &index));
    const Matrix4x4f& m = *m_Device.GetBuiltinParamValues().GetMatrixParam(index);
    const Vector3f sampled = m.MultiplyPoint3(Vector3f(c.point.x, c.point.y, 0.0f));
    EXPECT_FLOAT_EQ(c.expected.x, sampled.x);
    EXPECT_FLOAT_EQ(c.expected.y, sampled.y);
    EXPECT_EQ(1.0f, sampled.z);
  }

  // 16 × 16 alpha, point filtered, clamped, opaque inside a one-texel border.
  Texture2D* texture = GetGUIClipTexture();
  ASSERT_NE(nullptr, texture);
  // A second request returns the same object, so the texture is not built anew for each use.
  EXPECT_EQ(texture, GetGUIClipTexture());
  EXPECT_EQ(kTexFormatAlpha8, texture->GetTextureFormat());
  EXPECT_EQ(16, texture->GetDataWidth());
  EXPECT_EQ(16, texture->GetDataHeight());
  EXPECT_FALSE(texture->HasMipMap());
  EXPECT_EQ(0, texture->GetSettings().m_FilterMode);
  EXPECT_EQ(1, texture->GetSettings().m_WrapMode);
  EXPECT_EQ(kHideAndDontSave, texture->GetHideFlags());
  const uint8_t* texels = texture->GetRawImageData();
  // One byte per texel and 16 per row. The border has to be 0 because clamped sampling repeats it
  // everywhere outside the rect, which is what hides the pixels there.
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x)
      EXPECT_EQ(x == 0 || y == 0 || x == 15 || y == 15 ? 0 : 255, texels[y * 16 + x]) << x << ", " << y;
}

TEST_F(GUIClipTest, RepaintSetsTheProjectionThatPutsLocalPointsOnTheScreen)
{
  GUIClipState& clip = GetGUIClipState();
  GUIEvent event = ClipTestEvent(kGUIRepaint);
  clip.SetAbsoluteGUIScroll(Vector2f(0, 0));
  clip.Begin(event);
  // The area lies wholly inside the root, so nothing is cut and its scroll is just the (-4, -6)
  // given here.
  clip.Push(event, Rectf(20, 10, 50, 30), Vector2f(-4, -6), Vector2f(0, 0), false);
  // Without a screen manager the screen counts as one pixel: every value stays finite.
  Matrix4x4f projection;
  std::copy(m_Device.GetProjectionMatrix(), m_Device.GetProjectionMatrix() + 16, projection.m_Data);
  // A screen size of zero would show up here as infinities or NaN.
  for (int32_t i = 0; i < 16; ++i)
    EXPECT_TRUE(std::isfinite(projection.m_Data[i])) << i;
  // Local (u, v) lands at (u + scroll + x, v + scroll + y) in pixels of a one-pixel screen:
  // normalised x = 2 × pixel − 1, y upward.
  const Vector3f local = projection.MultiplyPoint3(Vector3f(0, 0, 0));
  // The local origin lands on pixel (16, 4): x = 2 × 16 - 1 = 31 and y = 1 - 2 × 4 = -7. Both lie
  // far outside the -1 to 1 range because the screen is one pixel wide.
  EXPECT_FLOAT_EQ(2.0f * (0 - 4 + 20) - 1.0f, local.x);
  EXPECT_FLOAT_EQ(1.0f - 2.0f * (0 - 6 + 10), local.y);
  // The clip rect handed to the shader is in local coordinates, so it starts at minus the scroll,
  // (4, 6), and keeps the full size.
  ExpectRect(Rectf(4, 6, 50, 30), GetCurrentGUIClipRect());
  // The whole screen as viewport, for the root and for the pushed area.
  EXPECT_EQ(2u, m_Device.CountCalls("SetViewport"));
}
