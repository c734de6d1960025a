// The SDL device source under the HID back end, with SDL's virtual
// joysticks standing in for plugged-in pads: caps made from SDL's counts,
// reports of the whole state, unplugging, and triggers through the pad slots.
#include "Platform/Hid/SdlHid.h"
#include "Runtime/Input/RawInput.h"

#include <SDL.h>
#include <gtest/gtest.h>

// Runs the HID back end on SDL devices instead of a scripted source. SDL's trigger and hat values
// are first converted to the byte range and the position numbers the back end expects. Then a
// virtual pad goes through its whole life: found at Initialize, polled for state, detached, and
// its pad slot given back. The HID and pad sources are installed as global pointers, so they must
// outlive the RawInput that reads through them.
TEST(SdlJoystick, TriggersAndHatsConvertToThePadStateAndHatPositions)
{
  struct
  {
    int16_t sdl;
    uint8_t byte;
  } triggers[] = {{0, 0}, {-5, 0}, {32767, 255}, {16384, 128}, {129, 1}};
  // Negative values give 0, and the rest of the range maps to 0..255: 16384 becomes 128.
  for (const auto& t : triggers)
    EXPECT_EQ(t.byte, ScaleSdlTrigger(t.sdl)) << t.sdl;
  struct
  {
    uint8_t hat, position;
  } hats[] = {{SDL_HAT_UP, 0}, {SDL_HAT_RIGHTUP, 1}, {SDL_HAT_RIGHT, 2}, {SDL_HAT_LEFTDOWN, 5},
              {SDL_HAT_LEFTUP, 7}, {SDL_HAT_CENTERED, 8}, {SDL_HAT_UP | SDL_HAT_DOWN, 8}};
  // Positions run clockwise from up, 0 to 7. Centred and contradictory directions give 8, just
  // outside that range, which reads as centred.
  for (const auto& h : hats)
    EXPECT_EQ(h.position, SdlHatToPosition(h.hat)) << int(h.hat);
}

TEST(SdlJoystick, AVirtualPadIsReadThroughTheHidShapeUntilItIsUnplugged)
{
  SdlHidBackend backend;
  SetHidBackend(&backend);
  SdlXInputSource pads;
  SetXInputSource(&pads);
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = 6;
  desc.nbuttons = 4;
  desc.nhats = 1;
  desc.name = "Virtual Pad";
  int32_t index = SDL_JoystickAttachVirtualEx(&desc);
  ASSERT_GE(index, 0) << SDL_GetError();
  // The test's own handle, used to move the virtual controls.
  SDL_Joystick* joystick = SDL_JoystickOpen(index);
  ASSERT_NE(nullptr, joystick);
  {
    // The inner scope destroys the input before the sources are uninstalled below.
    RawInput input;
    ASSERT_TRUE(input.Initialize(nullptr));
    const RawInputHidDevice* device = input.FindDevice(0);
    ASSERT_NE(nullptr, device);
    EXPECT_EQ("Virtual Pad", device->GetProductName());
    const InputJoystick& pad = *device->GetJoystick();
    EXPECT_TRUE(pad.isXInput) << "a game controller reads its triggers from its pad slot";

    SDL_JoystickSetVirtualAxis(joystick, 0, 32767);
    SDL_JoystickSetVirtualAxis(joystick, 1, -32768);
    SDL_JoystickSetVirtualAxis(joystick, 4, 32767);  // the left trigger
    SDL_JoystickSetVirtualHat(joystick, 0, SDL_HAT_RIGHT);
    SDL_JoystickSetVirtualButton(joystick, 2, SDL_PRESSED);
    ASSERT_TRUE(input.PollDevices());
    // The signed 16-bit ends reach exactly 1 and -1, although -32768 is one step further from 0
    // than 32767.
    EXPECT_FLOAT_EQ(1.0f, pad.axes[0]);
    EXPECT_FLOAT_EQ(-1.0f, pad.axes[1]);
    EXPECT_FLOAT_EQ(1.0f, pad.axes[6]) << "the hat follows the six axes";
    EXPECT_FLOAT_EQ(0.0f, pad.axes[7]);
    EXPECT_FLOAT_EQ(1.0f, pad.axes[8]) << "left trigger";
    ASSERT_EQ(1u, pad.buttonEvents.size());
    EXPECT_EQ(std::make_pair(2, true), pad.buttonEvents[0]);

    // Nothing changed: no report, no new button events.
    ASSERT_TRUE(input.PollDevices());
    EXPECT_EQ(1u, pad.buttonEvents.size());

    // The test's handle is closed before the device is detached; the next poll then notices the
    // loss.
    SDL_JoystickClose(joystick);
    SDL_JoystickDetachVirtual(index);
    input.PollDevices();
    std::vector<std::string> names;
    input.GetJoystickNames(names);
    EXPECT_TRUE(names.empty());
    XInputState state;
    EXPECT_EQ(ERROR_XINPUT_NOT_CONNECTED, pads.GetState(0, state)) << "the slot is freed";
  }
  // Both sources are locals, so the global pointers are cleared before they go out of scope.
  SetXInputSource(nullptr);
  SetHidBackend(nullptr);
}
