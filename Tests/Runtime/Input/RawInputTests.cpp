// The HID back end over a scripted device source: how caps become joystick
// slots, how raw values scale, lasting joystick numbers across unplugging,
// the XInput trigger path, and the raw mouse wheel.
#include "Runtime/Input/RawInput.h"
#include "Platform/Win32/RawInputApi.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/PlatformJoystickNames.h"
#include "Runtime/Input/XInput.h"
#include "Tests/Runtime/Misc/ShellTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/FakeHid.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/TestWindows.h"

#include <gtest/gtest.h>

namespace
{
// A pad with X, Y and Rz on 0..255, one hat and four buttons (data indices 10..13).
FakeHidDeviceLayout Pad(const std::string& path, const std::string& product)
{
  FakeHidDeviceLayout device;
  device.path = path;
  device.product = product;
  // The arguments are usage, data index, and logical minimum and maximum. Reports address a
  // control by its data index, so these have to agree with the Value calls in the tests. The hat
  // counts eight positions, 0..7.
  device.values = {FakeValue(0x30, 0, 0, 255), FakeValue(0x31, 1, 0, 255), FakeValue(0x35, 2, 0, 255),
                 FakeValue(0x39, 3, 0, 7)};
  // Four buttons from data index 10 on, so index 11 in a report is button 1.
  device.buttons = {FakeButtons(10, 4)};
  return device;
}

// Builds the report entry of an axis or hat, which carries a raw number; buttons use the on flag
// instead and are written out in the tests.
HidData Value(uint16_t index, uint32_t raw)
{
  return HidData{index, raw, false};
}

// Null when no device has the number or it has no joystick. Otherwise the pointer leads into the
// joystick's live array, so a later poll shows through it without asking again.
const float* AxesOf(const RawInput& input, int32_t number)
{
  const RawInputHidDevice* device = input.FindDevice(number);
  return device != nullptr && device->GetJoystick() ? device->GetJoystick()->axes : nullptr;
}

std::vector<std::string> Names(RawInput& input)
{
  std::vector<std::string> names;
  input.GetJoystickNames(names);
  return names;
}
}

TEST(RawInputHid, AxesAndAHatTakeSlotsInUsageOrderAndScaleFromTheLogicalRange)
{
  FakeHidBackend devices;
  // Plugged in before Initialize, which finds the devices already present; number 0 goes to this
  // one.
  devices.Plug(Pad("pad0", "Pad"), false);
  RawInput input;
  ASSERT_TRUE(input.Initialize(nullptr));
  const RawInputHidDevice* device = input.FindDevice(0);
  ASSERT_NE(nullptr, device);

  // X, Y, Rz read 255, 0, 128; the hat points right; button 1 goes down.
  devices.SendReport("pad0", {Value(0, 255), Value(1, 0), Value(2, 128), Value(3, 2), HidData{11, 1, true}});
  ASSERT_TRUE(input.PollDevices());
  const float* axes = AxesOf(input, 0);
  EXPECT_FLOAT_EQ(1.0f, axes[0]);
  EXPECT_FLOAT_EQ(-1.0f, axes[1]);
  // 128 / 255 * 2 - 1 = 0.00392: a range of 0..255 has no exact middle value.
  EXPECT_NEAR(0.00392f, axes[2], 1e-5f);
  EXPECT_FLOAT_EQ(1.0f, axes[3]) << "hat x";
  EXPECT_FLOAT_EQ(0.0f, axes[4]) << "hat y";
  ASSERT_EQ(1u, device->GetJoystick()->buttonEvents.size());
  EXPECT_EQ(std::make_pair(1, true), device->GetJoystick()->buttonEvents[0]);

  // Up-left, then a position outside the table: centred.
  devices.SendReport("pad0", {Value(3, 7)});
  // Position 9 is outside the hat's 0..7. Both reports wait in the queue and one poll takes them
  // in order, so the later one decides the slots.
  devices.SendReport("pad0", {Value(3, 9)});
  ASSERT_TRUE(input.PollDevices());
  EXPECT_FLOAT_EQ(0.0f, axes[3]);
  EXPECT_FLOAT_EQ(0.0f, axes[4]);
  // The button came up in the second report.
  ASSERT_EQ(2u, device->GetJoystick()->buttonEvents.size());
  // Neither hat report lists data index 11, and a button missing from a report counts as released.
  // Events pile up until someone clears them, so the press is still entry 0.
  EXPECT_EQ(std::make_pair(1, false), device->GetJoystick()->buttonEvents[1]);
}

TEST(RawInputHid, UnusableCapsAreIgnoredAndAnEmptyRangeReadsZero)
{
  FakeHidBackend devices;
  FakeHidDeviceLayout device;
  device.path = "odd";
  // X with an empty range; three sliders; a 9-position hat; five good hats.
  device.values = {FakeValue(0x30, 0, 0, 0), FakeValue(0x36, 1, 0, 255), FakeValue(0x37, 2, 0, 255),
                 FakeValue(0x38, 3, 0, 255), FakeValue(0x39, 4, 0, 8)};
  for (uint16_t hat = 0; hat < 5; ++hat)
    device.values.push_back(FakeValue(0x39, static_cast<uint16_t>(5 + hat), 0, 7));
  devices.Plug(device, false);
  RawInput input;
  ASSERT_TRUE(input.Initialize(nullptr));

  // Slots: X 0, sliders 1 and 2, hats 3-4, 5-6, 7-8, 9-10; the rest have none.
  std::vector<HidData> report = {Value(0, 77), Value(1, 255), Value(2, 255), Value(3, 255), Value(4, 2)};
  // Position 2 points right, which puts 1 in the first slot of each hat that got a pair and 0 in
  // the second.
  for (uint16_t hat = 0; hat < 5; ++hat)
    report.push_back(Value(static_cast<uint16_t>(5 + hat), 2));
  devices.SendReport("odd", report);
  ASSERT_TRUE(input.PollDevices());
  const float* axes = AxesOf(input, 0);
  // Scaling would divide by the width of the range, here 0.
  EXPECT_EQ(0.0f, axes[0]) << "min = max reads 0";
  EXPECT_FLOAT_EQ(1.0f, axes[1]);
  EXPECT_FLOAT_EQ(1.0f, axes[2]);
  // The x slots of the four hats that fit; each hat takes two slots.
  for (int32_t slot : {3, 5, 7, 9})
    EXPECT_FLOAT_EQ(1.0f, axes[slot]) << slot;
  for (int32_t slot = 11; slot < 20; ++slot)
    EXPECT_EQ(0.0f, axes[slot]) << "no fifth hat, third slider or 9-position hat: " << slot;
}

TEST(RawInputHid, JoystickNumbersLastAcrossUnpluggingAndNamesSkipTheMissing)
{
  FakeHidBackend devices;
  for (const char* name : {"A", "B", "C"})
    devices.Plug(Pad(std::string("path") + name, name), false);
  RawInput input;
  ASSERT_TRUE(input.Initialize(nullptr));
  EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), Names(input));

  LogCapture log;
  devices.Unplug("pathB");
  // The unplugging takes effect in the poll, which also writes the log message.
  input.PollDevices();
  EXPECT_EQ((std::vector<std::string>{"A", "C"}), Names(input)) << "list index 1 is joystick 2";
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Joystick disconnected (\"B\")."));

  devices.Plug(Pad("pathD", "D"));
  input.PollDevices();
  // The new path gets number 3, although number 1 has no open device: that one stays reserved for
  // pathB.
  ASSERT_NE(nullptr, input.FindDevice(3));
  EXPECT_EQ("pathD", input.FindDevice(3)->GetPath());

  devices.Plug(Pad("pathB", "B"));
  input.PollDevices();
  // The known path returns to its old number, so a player's bindings to joystick 2 still apply.
  EXPECT_TRUE(input.FindDevice(1)->IsOpen());
  // Names come in order of number, not of arrival; D was plugged in before B came back.
  EXPECT_EQ((std::vector<std::string>{"A", "B", "C", "D"}), Names(input));
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Joystick reconnected (\"B\")."));
}

TEST(RawInputHid, ADeviceThatFailsToOpenIsDroppedWithoutUsingANumber)
{
  struct Case
  {
    const char* what;
    uint16_t usagePage, usage;
    int32_t capsStatus;
    uint32_t maxDataList;
    const char* error;
  };
  // Each row fails at a different step of opening: the usage check (usage 6 on page 1 is a
  // keyboard, 4 a joystick, 5 a gamepad), reading the caps, and the length of the data list.
  const Case cases[] = {
    {"a keyboard", 1, 6, HIDP_STATUS_SUCCESS, 64, "<RI.Hid> Invalid device usage."},
    {"caps refused", 1, 4, HIDP_STATUS_INVALID_REPORT_LENGTH, 64, "<RI.Hid> Failed to get device caps (0xc0110003)."},
    {"no data list", 1, 5, HIDP_STATUS_SUCCESS, 0, "<RI.Hid> Failed to get maximum data list length."},
  };
  for (const Case& c : cases)
  {
    FakeHidBackend devices;
    RawInput input;
    // Nothing is plugged in yet, so the device list starts empty and the devices below come in
    // through AddJoystickDevice alone.
    ASSERT_TRUE(input.Initialize(nullptr));
    FakeHidDeviceLayout bad = Pad("bad", "Bad");
    bad.usagePage = c.usagePage;
    bad.usage = c.usage;
    bad.capsStatus = c.capsStatus;
    bad.maxDataList = c.maxDataList;
    devices.Plug(bad, false);
    LogCapture log;
    // The call still answers true for a dropped device, so the log and the empty number 0 are what
    // show the failure.
    EXPECT_TRUE(input.AddJoystickDevice(1, "bad", true)) << c.what;
    EXPECT_EQ(nullptr, input.FindDevice(0)) << c.what;
    EXPECT_EQ(1u, CountMessagesContaining(log.Take(), c.error)) << c.what;
    devices.Plug(Pad("good", "Good"), false);
    EXPECT_TRUE(input.AddJoystickDevice(2, "good", true));
    EXPECT_NE(nullptr, input.FindDevice(0)) << c.what << ": the next device takes number 0";
  }
}

TEST(RawInputHid, LosingTheFocusReleasesButtonsSoTheNextReportPressesAgain)
{
  FakeHidBackend devices;
  devices.Plug(Pad("pad0", "Pad"), false);
  RawInput input;
  ASSERT_TRUE(input.Initialize(nullptr));
  InputJoystick& joystick = *input.FindDevice(0)->GetJoystick();
  devices.SendReport("pad0", {HidData{10, 1, true}});
  input.PollDevices();
  // Losing the focus marks button 0 as released inside the joystick, though the pad itself still
  // holds it.
  input.SetActive(false);
  input.SetActive(true);
  // Clears the first press and whatever the focus change added, so that only events from the next
  // report are counted.
  joystick.buttonEvents.clear();
  // The same report as before. Button events come from changes, so without the release above this
  // one would produce nothing.
  devices.SendReport("pad0", {HidData{10, 1, true}});
  input.PollDevices();
  ASSERT_EQ(1u, joystick.buttonEvents.size());
  EXPECT_EQ(std::make_pair(0, true), joystick.buttonEvents[0]);
}

// Joysticks past the eleventh have no key names: their buttons press only
// "joystick button n", never code 0, which the default Fire and Jump axes
// hold for their unset buttons.
TEST(RawInputHid, AButtonOfAJoystickWithoutKeyNamesSetsNoKeyCode)
{
  ScopedManager<InputManager> manager(kInputManagerSlot);
  FakeHidBackend devices;
  // Twelve pads take numbers 0 to 11; the last is joystick 12, one more than the key names cover.
  for (int32_t i = 0; i < 12; ++i)
    devices.Plug(Pad("pad" + std::to_string(i), "Pad"), false);
  RawInput input;
  ASSERT_TRUE(input.Initialize(nullptr));
  input.SetActive(true);
  const RawInputHidDevice* twelfth = input.FindDevice(11);
  ASSERT_NE(nullptr, twelfth);
  // With no key name to look up, the button's own code is 0, and pressing it must be skipped.
  ASSERT_EQ(0, twelfth->GetJoystick()->buttonCodes[0]);

  devices.SendReport(twelfth->GetPath(), {HidData{10, 1, true}});
  // Process goes further than PollDevices: it also hands the button events on to the input
  // manager.
  ASSERT_TRUE(input.Process(false));
  EXPECT_TRUE(manager->GetKey(KeyNameToCode("joystick button 0")));
  EXPECT_TRUE(manager->GetButton("Fire1")) << "the generic button is Fire1's joystick button";
  for (const char* button : {"Fire2", "Fire3", "Jump"})
    EXPECT_FALSE(manager->GetButton(button)) << button;
  EXPECT_FALSE(manager->GetKey(0));
  input.SetActive(false);
}

TEST(RawInputXInput, PadsTakeFreeSlotsAndTheirTriggersOverrideAxesEightAndNine)
{
  FakeHidBackend devices;
  FakeXInputSource pads;
  // Triggers are bytes scaled by 255, so 255 reads 1.0 and 51 reads 0.2.
  pads.pads[0].leftTrigger = 255;
  pads.pads[0].rightTrigger = 51;
  // Assigning a state, even one at rest, makes the second pad count as connected.
  pads.pads[1] = XInputState();
  // Six axes, two sliders and a hat: the hat's x lands on slot 8.
  auto xpad = [](const std::string& path) {
    FakeHidDeviceLayout device;
    device.path = path;
    device.product = path;
    // Eight usages fill slots 0 to 7, which leaves 8 and 9 for the hat, exactly where the triggers
    // go.
    for (uint16_t usage = 0x30; usage <= 0x37; ++usage)
      device.values.push_back(FakeValue(usage, static_cast<uint16_t>(usage - 0x30), 0, 255));
    device.values.push_back(FakeValue(0x39, 8, 0, 7));
    return device;
  };
  // "IG_" in a device path is the usual mark of a pad that XInput can also read.
  devices.Plug(xpad("HID#VID_1&IG_00"), false);
  devices.Plug(xpad("HID#VID_1&IG_01"), false);
  RawInput input;
  ASSERT_TRUE(input.Initialize(nullptr));
  const InputJoystick& first = *input.FindDevice(0)->GetJoystick();
  ASSERT_TRUE(first.isXInput);
  EXPECT_EQ(0, first.xinputSlot);
  EXPECT_EQ(1, input.FindDevice(1)->GetJoystick()->xinputSlot);

  // The report moves only X. Slots 8 and 9 are filled from the pad's state after it, replacing
  // what the hat left there.
  devices.SendReport("HID#VID_1&IG_00", {Value(0, 255)});
  input.PollDevices();
  EXPECT_FLOAT_EQ(1.0f, first.axes[8]);
  EXPECT_FLOAT_EQ(0.2f, first.axes[9]);

  // The first pad leaves; a new one may take its slot again.
  devices.Unplug("HID#VID_1&IG_00");
  devices.Plug(xpad("HID#VID_2&IG_00"));
  input.PollDevices();
  // The slot is reused while the joystick number is not: the new pad is number 2 on slot 0.
  EXPECT_EQ(0, input.FindDevice(2)->GetJoystick()->xinputSlot);

  // With every slot taken, a pad is read without the trigger path.
  devices.Plug(xpad("HID#VID_3&IG_00"));
  input.PollDevices();
  // Both connected pads are in use, by devices 1 and 2, so this one stays an ordinary joystick.
  EXPECT_FALSE(input.FindDevice(3)->GetJoystick()->isXInput);
}

TEST(RawInputXInput, WithoutXInputAPadIsAPlainJoystick)
{
  FakeHidBackend devices;
  // False makes XInput unavailable altogether, so even a path with "IG_" in it falls back to the
  // plain reading.
  FakeXInputSource pads(false);
  pads.pads[0].leftTrigger = 255;
  FakeHidDeviceLayout device;
  device.path = "HID#IG_00";
  for (uint16_t usage = 0x30; usage <= 0x37; ++usage)
    device.values.push_back(FakeValue(usage, static_cast<uint16_t>(usage - 0x30), 0, 255));
  device.values.push_back(FakeValue(0x39, 8, 0, 7));
  devices.Plug(device, false);
  RawInput input;
  ASSERT_TRUE(input.Initialize(nullptr));
  const InputJoystick& pad = *input.FindDevice(0)->GetJoystick();
  EXPECT_FALSE(pad.isXInput);
  XInputState state;
  // Without XInput the wrapper reports a pad that is not connected, so callers need no separate
  // check.
  EXPECT_EQ(ERROR_XINPUT_NOT_CONNECTED, XInputGetStateSafe(0, state));
  devices.SendReport("HID#IG_00", {Value(8, 2)});
  input.PollDevices();
  EXPECT_FLOAT_EQ(1.0f, pad.axes[8]) << "the hat's x, as the report left it";
  EXPECT_FLOAT_EQ(0.0f, pad.axes[9]);
}

TEST(RawInputMouse, RelativeMovesAddUpAndAWheelNotchIsOneStep)
{
  ScopedManager<InputManager> manager(kInputManagerSlot);
  TestWindows windows(u"RawMouseTest", PlainProc);
  HWND window = windows.Make(0, 0, 100, 100);
  RawInput input;
  // Raw mouse input is delivered as WM_INPUT messages to this window, so a real one is needed
  // here, unlike in the HID tests.
  ASSERT_TRUE(input.Initialize(window));
  input.SetActive(true);
  NotifyRawMouseInput(5, -3, 0);
  NotifyRawMouseInput(1, 1, 240);
  NotifyRawMouseInput(0, 0, -120);
  NotifyRawMouseInput(0, 0, 240);
  MSG msg;
  int32_t packets = 0;
  // Only WM_INPUT is taken from the queue, and each packet goes to the back end by hand, as the
  // window procedure does nothing with it.
  while (PeekMessageW(&msg, window, WM_INPUT, WM_INPUT, PM_REMOVE))
  {
    input.OnRawInput(window, msg.message, msg.wParam, msg.lParam);
    ++packets;
  }
  EXPECT_EQ(4, packets);
  // A packet is read once.
  EXPECT_EQ(0, input.OnRawInput(window, WM_INPUT, 0, msg.lParam));
  ASSERT_TRUE(input.Process(false));
  // The moves add up to 6 and -2. The manager gets half of that with y turned over: 3 and 1.
  EXPECT_FLOAT_EQ(3.0f, manager->m_MouseDelta.x);
  EXPECT_FLOAT_EQ(1.0f, manager->m_MouseDelta.y);
  // Each wheel packet is cut to one step before adding: 1 - 1 + 1 = 1. Adding the raw amounts
  // first would give 360 / 120 = 3.
  EXPECT_FLOAT_EQ(1.0f, manager->m_MouseDelta.z) << "240, -120, 240: one step each";
}

TEST(RawInputHid, ScriptsGetTheNamesOfThePlayersBackEnd)
{
  FakeHidBackend devices;
  devices.Plug(Pad("pathA", "Stick A"), false);
  devices.Plug(Pad("pathB", ""), false);
  // Sets up the player's shared back end, which GetPlatformJoystickNames asks; the other tests use
  // a local RawInput that it does not see.
  InitializeInput(nullptr);
  // Fetched before the shutdown, since afterwards the list is empty; the vector itself stays
  // usable.
  std::vector<LabeledString> names = GetPlatformJoystickNames();
  ShutdownInput();
  ASSERT_EQ(2u, names.size());
  EXPECT_EQ("Stick A", std::string(names[0].c_str()));
  // The nameless device keeps its entry, so the list still has one name for each connected
  // joystick.
  EXPECT_EQ("", std::string(names[1].c_str())) << "a device without a product string";
  EXPECT_TRUE(GetPlatformJoystickNames().empty()) << "no back end, no joysticks";
}
