#pragma once
// The input back end with joysticks: relative mouse movement and the wheel
// from raw mouse packets, and every HID joystick or game pad read through the
// device source (Platform/Hid). Each device gets a lasting joystick number in
// the order devices were first seen; a device that is unplugged keeps its
// number (and its last axis values) and gets it back when the same path
// returns. Buttons, axes and hat switches map onto the input manager's
// joystick rows by the usage classification below; XInput pads take their
// triggers from the pad state.
//
// Device caps are outside input: counts that would size memory are bounded
// by the 16-bit data indices, slots past the input manager's 20 axes are
// dropped, and an axis whose logical range is empty reads 0.

#include <map>
#include <memory>
#include <string>
#include <vector>
#include "Platform/Hid/HidApi.h"
#include "Runtime/Input/WinInput.h"
#include "Runtime/Utilities/BitSet.h"

class RawInputHidDevice
{
public:
  explicit RawInputHidDevice(int32_t number) : m_Number(number) {}
  ~RawInputHidDevice() { Close(); }
  RawInputHidDevice(const RawInputHidDevice&) = delete;
  RawInputHidDevice& operator=(const RawInputHidDevice&) = delete;

  // False (logged, closed) when the device cannot be opened or is no joystick.
  bool Open(const std::string& path, uint32_t xinputSlotsInUse);
  void Close();
  // Drains the completed reports; false when reading failed or the device left.
  bool Poll();
  bool ParseReport(const uint8_t* report, size_t size);
  // Inactive: every button and hat is released, so focus returning sends fresh presses.
  void SetActive(bool active);

  bool IsOpen() const { return m_Device != nullptr; }
  int32_t GetNumber() const { return m_Number; }
  const std::string& GetPath() const { return m_Path; }
  const std::string& GetProductName() const { return m_ProductName; }
  const std::shared_ptr<InputJoystick>& GetJoystick() const { return m_Joystick; }

private:
  enum HandlerKind { kButtonHandler, kAxisHandler, kHatHandler };
  struct Handler
  {
    HandlerKind kind;
    int32_t target;  // button index, axis slot or hat key
    int64_t minimum;
    int64_t maximum;
  };
  bool Fail(const char* message);

  int32_t m_Number;
  std::string m_Path;
  std::string m_ProductName;
  std::unique_ptr<HidDevice> m_Device;
  std::vector<uint8_t> m_Report;
  std::map<uint16_t, Handler> m_Handlers;
  std::vector<HidData> m_DataList;
  BitSet m_Buttons, m_PreviousButtons;
  std::map<int32_t, int64_t> m_Hats, m_PreviousHats;
  std::shared_ptr<InputJoystick> m_Joystick;
};

class RawInput : public InputBackend
{
public:
  ~RawInput() override { Shutdown(); }

  bool Initialize(HWND window) override;
  void Shutdown() override;
  bool GetJoystickNames(std::vector<std::string>& names) override;
  bool SetActive(bool active) override;
  bool SetWindow(bool fullscreen, HWND window) override;
  LRESULT OnRawInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  // Hot plug of one device path; answers 1.
  LRESULT OnDeviceChange(const std::string& name, bool arrival);
  // Device changes first, then every device's reports.
  bool PollDevices() override;

  bool AddJoystickDevice(uint64_t handle, const std::string& name, bool hotPlug);
  const RawInputHidDevice* FindDevice(int32_t number) const;

private:
  bool RegisterMouse(HWND window);
  RawInputHidDevice* FindDeviceByPath(const std::string& path);

  std::map<uint64_t, std::shared_ptr<RawInputHidDevice>> m_Devices;
  int32_t m_NextJoystickNumber = 0;
};

// Page 1 usage 4 (joystick) or 5 (game pad), or anything on page 2.
bool IsJoystickUsage(uint16_t usagePage, uint16_t usage);
// The device-notification form of a path ("\??\...") in the device-list form ("\\?\...").
std::string NormalizeDevicePath(const std::string& path);
