#pragma once
// The device source over SDL's joystick API and the pad states over its game
// controller API. SDL gives counts of axes, hats and buttons, so the HID caps
// are made from them: buttons are one range on the button page, axes become
// the generic-desktop usages X, Y, Z, Rx, Ry, Rz, slider, dial, wheel in
// SDL's order (further axes have no usage and are left out), hats are hat
// switches with 8 positions (8 = centred, outside the logical range). A
// report is the device's whole state: each axis as SDL's value + 32768 in
// two bytes, each hat in one byte, the buttons as bits. The device path is
// SDL's, so a pad plugged back in is found again under its path.
//
// Nothing is read while the player lacks the focus: SDL drops joystick
// changes then (its background-events hint stays off).

#include "Platform/Hid/HidApi.h"

#include <set>

class SdlHidBackend : public HidBackend
{
public:
  SdlHidBackend();
  ~SdlHidBackend() override;

  bool GetDeviceList(std::vector<HidDeviceEntry>& devices, std::string& error) override;
  std::unique_ptr<HidDevice> OpenDevice(const std::string& path, std::string& error) override;
  void TakeDeviceChanges(std::vector<std::pair<std::string, bool>>& changes) override;

private:
  bool m_Started = false;
  std::set<std::string> m_Known;
};

// Up to four SDL game controllers in pad slots, in the order they appeared; a
// slot is freed when its controller is unplugged. Triggers (SDL 0 to 32767)
// are scaled to 0 to 255.
class SdlXInputSource : public XInputSource
{
public:
  ~SdlXInputSource() override;
  bool Load() override;
  void Unload() override;
  uint32_t GetState(uint32_t slot, XInputState& state) override;
  bool IsPadPath(const std::string& path) const override;

private:
  void RefreshSlots();

  bool m_Loaded = false;
  void* m_Slots[4] = {};
};

// SDL's trigger value as the pad state's byte.
uint8_t ScaleSdlTrigger(int16_t value);
// A hat's SDL bits as the HID hat position (0 up, clockwise; 8 centred).
uint8_t SdlHatToPosition(uint8_t hat);
