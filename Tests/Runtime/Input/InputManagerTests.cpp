// The input manager: key edges between frames, the axes' update and queries,
// and the stored axis layout.
#include <gtest/gtest.h>
#include "Runtime/Input/InputManager.h"
#include "Tests/Runtime/Misc/ShellTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/ByteBuilder.h"

namespace
{
// Drives the input manager the way a running game would: key, stick and mouse state goes in, the
// axes update, and queries by axis name or key code read the result. Most tests hold a fresh
// manager in a ScopedManager and rely on its default axes. Several of those share a name, so the
// lookup here needs the type as well. State lasts until InputEndFrame, which drops key edges, the
// mouse delta and the typed text, so axes have to be updated before it. The last two tests use an
// InputAxis alone, for its display names and its stored bytes.
InputAxis* FindAxis(InputManager& input, const char* name, int32_t type)
{
  for (InputAxis& axis : input.GetAxes())
    if (axis.m_Name == name && axis.type == type)
      return &axis;
  return nullptr;
}

// Plays one whole frame. The axes update first, while this frame's key state still stands; ending
// the frame first would drop a key that was pressed and released within it. The step dt is in
// seconds, so 0.1 at a rate of 3 per second moves a key axis by 0.3.
void Frame(InputManager& input, float dt)
{
  for (InputAxis& axis : input.GetAxes())
    axis.Update(input, dt);
  input.InputEndFrame();
}
}

TEST(InputManager, AKeyPressedAndReleasedBetweenFramesShowsAllThreeStates)
{
  ScopedManager<InputManager> input(kInputManagerSlot);
  input->SetKeyState(32, true);
  // The release arrives before any InputEndFrame, so it must not cancel the press: a tap shorter
  // than a frame would otherwise go unseen.
  input->SetKeyState(32, false);
  EXPECT_TRUE(input->GetKey(32)) << "held for the frame it went down in";
  EXPECT_TRUE(input->GetKeyDown(32));
  EXPECT_TRUE(input->GetKeyUp(32));
  EXPECT_TRUE(input->GetAnyKey());
  int32_t first = 0;
  EXPECT_TRUE(input->FindFirstKeyDown(first));
  EXPECT_EQ(32, first);
  input->InputEndFrame();
  EXPECT_FALSE(input->GetKey(32));
  EXPECT_FALSE(input->GetKeyDown(32));
  EXPECT_FALSE(input->GetKeyUp(32));
  EXPECT_FALSE(input->GetAnyKey());

  // A key capture names the joystick, not the button of any joystick.
  input->SetKeyState(KeyNameToCode("joystick button 2"), true);
  input->SetKeyState(KeyNameToCode("joystick 3 button 2"), true);
  EXPECT_TRUE(input->FindFirstKeyDown(first));
  // 392 is 350 + 2 * 20 + 2, button 2 of joystick 3. The generic button's code, 332, is lower and
  // went down too, yet it is passed over.
  EXPECT_EQ(392, first);
  input->InputEndFrame();
  // Both buttons are still held here; the search looks for fresh presses, not for held keys.
  EXPECT_FALSE(input->FindFirstKeyDown(first));

  input->SetKeyState(97, true);
  input->InputEndFrame();
  EXPECT_TRUE(input->GetKey(97)) << "held keys outlive the frame";
  EXPECT_FALSE(input->GetKeyDown(97));
  input->SetKeyState(97, true);
  EXPECT_FALSE(input->GetKeyDown(97)) << "a repeat is no new press";
}

// Code 0 is no key: the default axes leave buttons at 0, so a 0 that read
// held would fire Fire1, Fire2, Fire3 and Jump at once.
TEST(InputManager, KeyCodesOutsideTheTableReadFalseAndAreIgnored)
{
  ScopedManager<InputManager> input(kInputManagerSlot);
  // 0 and -1 lie below the usable codes, 570 is one past the last one (569, button 19 of joystick
  // 11), and 1 << 30 is far outside.
  for (int32_t code : {0, -1, 570, 1 << 30})
  {
    input->SetKeyState(code, true);
    EXPECT_FALSE(input->GetKey(code)) << code;
    EXPECT_FALSE(input->GetKeyDown(code)) << code;
    EXPECT_FALSE(input->GetKeyUp(code)) << code;
  }
  EXPECT_FALSE(input->GetAnyKey());
  for (const char* button : {"Fire1", "Fire2", "Fire3", "Jump"})
  {
    EXPECT_FALSE(input->GetButton(button)) << button;
    EXPECT_FALSE(input->GetButtonDown(button)) << button;
  }
  EXPECT_EQ(0.0f, input->GetJoystickAxis(12, 0));
  input->SetJoystickAxis(-1, 0, 1.0f);
  // Joystick -1 and axis 20 are out of range, so both writes are dropped without touching a
  // neighbouring entry.
  input->SetJoystickAxis(1, 20, 1.0f);
  EXPECT_EQ(0.0f, input->GetJoystickAxis(1, 19));
}

// The consistency check leaves nothing held and every axis at rest.
TEST(InputManager, CheckConsistencyResetsTheAxes)
{
  ScopedManager<InputManager> input(kInputManagerSlot);
  input->SetKeyState(KeyNameToCode("right"), true);
  Frame(*input, 0.1f);
  // Frame has already ended the previous frame, so this release leaves a fresh up edge. Together
  // with the moved axis, the held space key, the stick value and the two deltas, each kind of
  // state is now non-zero before the reset.
  input->SetKeyState(KeyNameToCode("right"), false);
  input->SetKeyState(KeyNameToCode("space"), true);
  input->SetJoystickAxis(3, 4, 0.5f);
  input->m_MouseDelta = Vector3f(1.0f, 2.0f, 3.0f);
  input->m_WindowMovementDelta = Vector2f(4.0f, 5.0f);
  ASSERT_NE(0.0f, input->GetAxis("Horizontal"));
  ASSERT_TRUE(input->GetKeyUp(KeyNameToCode("right")));

  // Called through the Object base, and it must still reach the manager's own reset.
  static_cast<Object&>(*input).CheckConsistency();
  for (const InputAxis& axis : input->GetAxes())
  {
    EXPECT_EQ(0.0f, axis.value) << axis.m_Name;
    EXPECT_EQ(0.0f, axis.rawValue) << axis.m_Name;
  }
  EXPECT_FALSE(input->GetAnyKey());
  EXPECT_FALSE(input->GetKeyUp(KeyNameToCode("right")));
  EXPECT_EQ(0.0f, input->GetJoystickAxis(3, 4));
  EXPECT_EQ(0.0f, input->m_MouseDelta.z);
  EXPECT_EQ(0.0f, input->m_WindowMovementDelta.y);
}

TEST(InputManager, SharedAxisNamesAnswerTheLargerMagnitude)
{
  ScopedManager<InputManager> input(kInputManagerSlot);
  InputAxis* keys = FindAxis(*input, "Horizontal", kAxisKeyOrMouseButton);
  InputAxis* stick = FindAxis(*input, "Horizontal", kAxisJoystickAxis);
  ASSERT_TRUE(keys && stick);
  // The values are set directly and no update runs, because GetAxis reads what the axes last
  // stored.
  keys->value = 0.5f;
  stick->value = -0.75f;
  // 0.75 beats 0.5 by magnitude, and the winner keeps its sign.
  EXPECT_EQ(-0.75f, input->GetAxis("Horizontal"));
  stick->value = -0.5f;
  EXPECT_EQ(0.5f, input->GetAxis("Horizontal")) << "on a tie the earlier axis wins";
  EXPECT_EQ(0.0f, input->GetAxis("horizontal")) << "names match exactly";
}

TEST(InputManager, SnapJumpsToZeroThenClimbs)
{
  ScopedManager<InputManager> input(kInputManagerSlot);
  InputAxis* axis = FindAxis(*input, "Horizontal", kAxisKeyOrMouseButton);
  input->SetKeyState(KeyNameToCode("left"), true);
  Frame(*input, 0.1f);
  // One frame with the negative key held: -1 * 3 * 0.1 = -0.3.
  EXPECT_NEAR(-0.3f, axis->value, 1e-6);
  input->SetKeyState(KeyNameToCode("left"), false);
  input->SetKeyState(KeyNameToCode("right"), true);
  // The opposite key now meets a value of -0.3. Snap puts it at 0 and uses up this frame, so the
  // climb starts with the next one, while the raw reading is already 1.
  Frame(*input, 0.1f);
  EXPECT_EQ(0.0f, axis->value) << "snap";
  EXPECT_EQ(1.0f, axis->rawValue);
  for (int i = 0; i < 3; ++i)
    Frame(*input, 0.1f);
  // Three frames of 0.3 each from 0. A fourth would give 1.2, which is held at 1.
  EXPECT_NEAR(0.9f, axis->value, 1e-6);
  Frame(*input, 0.1f);
  EXPECT_EQ(1.0f, axis->value) << "clamped";

  // Both directions: the value freezes and the raw reading is 0.
  input->SetKeyState(KeyNameToCode("a"), true);
  // The right key is still down, so "a", another key for the negative direction, makes both
  // directions held at once.
  Frame(*input, 0.1f);
  EXPECT_EQ(1.0f, axis->value);
  EXPECT_EQ(0.0f, input->GetAxisRaw("Horizontal"));

  // Released: gravity returns it to 0 and stops there.
  input->ResetInputAxes();
  // Set by hand to a value that one frame of gravity more than covers or just reaches; it must end
  // at exactly 0 and not cross to the negative side. The reset before it also has to drop the two
  // held keys, or the value would stay frozen at 0.2.
  axis->value = 0.2f;
  Frame(*input, 0.1f);
  EXPECT_EQ(0.0f, axis->value);
}

TEST(InputManager, InvertedKeyAxisIntegratesAcrossFrames)
{
  ScopedManager<InputManager> input(kInputManagerSlot);
  InputAxis* axis = FindAxis(*input, "Horizontal", kAxisKeyOrMouseButton);
  axis->invert = true;
  input->SetKeyState(KeyNameToCode("right"), true);
  Frame(*input, 0.1f);
  Frame(*input, 0.1f);
  // Two steps of -0.3 add up. Inverting the stored value again in each frame would instead undo
  // the first step and end at 0.
  EXPECT_NEAR(-0.6f, axis->value, 1e-6);
  EXPECT_EQ(-1.0f, axis->rawValue);
}

TEST(InputManager, JoystickDeadZoneAndSensitivity)
{
  ScopedManager<InputManager> input(kInputManagerSlot);
  InputAxis* axis = FindAxis(*input, "Horizontal", kAxisJoystickAxis);
  // The expected values in the table are worked out for this dead zone, so a changed default stops
  // the test here.
  ASSERT_EQ(0.19f, axis->dead);
  struct Case
  {
    float raw, sensitivity, expected;
  };
  // The range past the dead zone is stretched to 0..1, multiplied by the sensitivity and clamped.
  // For 0.595: (0.595 - 0.19) / 0.81 = 0.5. For 0.6 at sensitivity 2: 0.41 / 0.81 * 2 is about
  // 1.01, held at 1.
  const Case cases[] = {{0.19f, 1, 0}, {1, 1, 1}, {0.595f, 1, 0.5f}, {-0.595f, 1, -0.5f}, {-0.1f, 1, 0},
                        {0.6f, 2, 1}, {-0.9f, 2, -1}};
  for (const Case& c : cases)
  {
    axis->sensitivity = c.sensitivity;
    input->SetJoystickAxis(3, 0, c.raw);
    input->InputUpdate();
    EXPECT_NEAR(c.expected, axis->value, 1e-6) << c.raw << " x " << c.sensitivity;
    // The raw value is taken before the dead zone: a reading of -0.1 gives value 0 but stays -0.1
    // here.
    EXPECT_EQ(c.raw, axis->rawValue) << "row 0 combines the joysticks";
  }
  // The larger magnitude of two joysticks; the lower number on a tie.
  input->SetJoystickAxis(3, 1, 0.4f);
  input->SetJoystickAxis(5, 1, -0.6f);
  input->SetJoystickAxis(2, 1, 0.6f);
  input->InputUpdate();
  // Joysticks 5 and 2 tie at magnitude 0.6. Joystick 2 wins by its number although it was set
  // last, so the sign is positive.
  EXPECT_EQ(0.6f, input->GetJoystickAxis(0, 1));
}

TEST(InputManager, ButtonQueriesOverAxisTypes)
{
  ScopedManager<InputManager> input(kInputManagerSlot);
  InputAxis* stick = FindAxis(*input, "Horizontal", kAxisJoystickAxis);
  stick->positiveButton = KeyNameToCode("x");
  // No axis update runs in this test; the button queries look at the key state directly.
  input->SetKeyState(KeyNameToCode("x"), true);
  EXPECT_TRUE(input->GetButton("Horizontal")) << "any axis type counts for a held button";
  EXPECT_FALSE(input->GetButtonDown("Horizontal")) << "only key axes count for a press";

  input->SetKeyState(KeyNameToCode("joystick button 0"), true);
  EXPECT_TRUE(input->GetButtonDown("Fire1"));
  // The frame has not ended since the press, so the up edge is added beside the down edge.
  input->SetKeyState(KeyNameToCode("joystick button 0"), false);
  EXPECT_TRUE(input->GetButtonUp("Fire1"));
}

TEST(InputManager, AnEmptyAxisListAnswersNothing)
{
  ScopedManager<InputManager> input(kInputManagerSlot);
  input->GetAxes().clear();
  // With a key held, the empty answers come from the missing axes and not from an idle keyboard.
  input->SetKeyState(KeyNameToCode("space"), true);
  input->InputUpdate();
  EXPECT_EQ(0.0f, input->GetAxis("Jump"));
  EXPECT_EQ(0.0f, input->GetAxisRaw("Jump"));
  EXPECT_FALSE(input->GetButton("Jump"));
  EXPECT_FALSE(input->GetButtonDown("Jump"));
  EXPECT_FALSE(input->GetButtonUp("Jump"));
}

TEST(InputManager, MouseAxesScaleTheFrameDelta)
{
  ScopedManager<InputManager> input(kInputManagerSlot);
  // The mouse axes multiply by 0.1, giving 1.0, -0.4 and 0.2, with no frame time involved.
  input->m_MouseDelta = Vector3f(10.0f, -4.0f, 2.0f);
  input->InputUpdate();
  EXPECT_FLOAT_EQ(1.0f, input->GetAxis("Mouse X"));
  EXPECT_FLOAT_EQ(-0.4f, input->GetAxis("Mouse Y"));
  EXPECT_FLOAT_EQ(0.2f, input->GetAxisRaw("Mouse ScrollWheel")) << "only key axes have a raw reading of their own";
  input->m_InputString = "x";
  input->InputEndFrame();
  EXPECT_TRUE(input->m_InputString.empty());
  // Ending the frame cleared the mouse delta, so this update brings the axis back to 0.
  input->InputUpdate();
  EXPECT_EQ(0.0f, input->GetAxis("Mouse X"));
}

TEST(InputAxis, DescriptiveNames)
{
  InputAxis axis;
  axis.m_Name = "Turn";
  EXPECT_EQ("Turn", axis.GetDescriptiveName(false));
  EXPECT_EQ("Turn (-)", axis.GetDescriptiveName(true));
  axis.negativeButton = 276;
  // A negative button makes the axis two-way, so the positive side now needs a sign to tell it
  // apart.
  EXPECT_EQ("Turn (+)", axis.GetDescriptiveName(false));
  axis.descriptiveName = "Right";
  EXPECT_EQ("Right (+)", axis.GetDescriptiveName(false));
  EXPECT_EQ("Right (-)", axis.GetDescriptiveName(true));
  axis.descriptiveNegativeName = "Left";
  // Once each direction has a name of its own, the signs are dropped.
  EXPECT_EQ("Right", axis.GetDescriptiveName(false));
  EXPECT_EQ("Left", axis.GetDescriptiveName(true));
}

TEST(InputAxis, StoredBytesHoldKeyNames)
{
  // Laid out by hand: three names, four key names, three floats, two bools,
  // alignment, three integers.
  auto text = [](ByteBuilder& b, const std::string& s) { b.I32(int32_t(s.size())).Bytes(s.data(), s.size()).AlignTo(4); };
  ByteBuilder b;
  text(b, "Turn");
  text(b, "");
  text(b, "");
  text(b, "left");
  // Reads as 350 + 1 * 20 + 5 = 375.
  text(b, "joystick 2 button 5");
  text(b, "");        // alternative negative: a code without a name
  text(b, "Space");   // not a key name
  b.F32(3.0f).F32(0.19f).F32(2.0f).U8(1).U8(0).AlignTo(4).I32(2).I32(4).I32(1);

  InputAxis read;
  // The reader's byte count must match the whole buffer, which catches a skipped field or missing
  // alignment after the two bools.
  EXPECT_EQ(b.Size(), ReadStream<StreamReadTransfer>(b.Data(), read));
  EXPECT_EQ(276, read.negativeButton);
  EXPECT_EQ(375, read.positiveButton);
  EXPECT_EQ(0, read.altPositiveButton);
  EXPECT_EQ(0.19f, read.dead);
  EXPECT_TRUE(read.snap);
  EXPECT_EQ(4, read.axis);

  // 37 is a code without a name, so it is written as an empty string, just like 0. Such a code
  // does not survive being stored.
  read.altNegativeButton = 37;
  read.altPositiveButton = 0;
  ByteBuilder expected;
  text(expected, "Turn");
  text(expected, "");
  text(expected, "");
  text(expected, "left");
  text(expected, "joystick 2 button 5");
  text(expected, "");
  text(expected, "");
  expected.F32(3.0f).F32(0.19f).F32(2.0f).U8(1).U8(0).AlignTo(4).I32(2).I32(4).I32(1);
  EXPECT_EQ(expected.Data(), WriteStream<StreamWriteTransfer>(read));
}
