/*
 * Reads joysticks through the HID back end and the mouse through raw input packets. Open turns a
 * device's caps into a table from data index to button, axis slot or hat; Poll drains waiting
 * reports and ParseReport uses the table to update the shared InputJoystick and queue button
 * events. RawInput owns the devices, keyed by handle, and publishes their InputJoystick records in
 * m_Joysticks. A closed device stays in m_Devices with its path and number, which is how a
 * reconnect finds it again.
 */
#include "Runtime/Input/RawInput.h"
#include "Platform/Win32/RawInputApi.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "Runtime/Input/XInput.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

namespace
{
// Data indices are 16-bit: no device can name more entries than this.
constexpr size_t kMaxDataEntries = 65536;
constexpr int32_t kAxisSlots = 20;
constexpr int32_t kMaxReportPasses = 1000;

// Hat positions run clockwise from up: 0 is (0, 1), 2 is (1, 0), 4 is (0, -1). Diagonals use
// 0.7071 on both axes, so each direction has length 1.
const float kHatX[8] = {0.0f, 0.70710677f, 1.0f, 0.70710677f, 0.0f, -0.70710677f, -1.0f, -0.70710677f};
const float kHatY[8] = {1.0f, 0.70710677f, 0.0f, -0.70710677f, -1.0f, -0.70710677f, 0.0f, 0.70710677f};

struct AxisRecord
{
  int32_t kind;  // 0 axis, 1 slider, 2 hat
  int32_t index;
  uint16_t dataIndex;
  int64_t minimum;
  int64_t maximum;
};

// Which record a value's usage gives, if any; counts are the kind-1 and
// kind-2 records so far.
bool ClassifyValue(uint16_t topPage, uint16_t usage, const HidValueCaps& caps, int32_t sliders, int32_t hats, AxisRecord& out)
{
  // The maximum is read as an unsigned 16-bit number: a logicalMax of -1 becomes 65535. Axes and
  // sliders pair it with a minimum of 0 and ignore logicalMin.
  int64_t unsignedMax = static_cast<uint16_t>(caps.logicalMax);
  if (topPage == 1 && usage >= 0x30 && usage <= 0x35)
    out = AxisRecord{0, usage - 0x30, 0, 0, unsignedMax};
  else if ((topPage == 1 && usage >= 0x36 && usage <= 0x38) || (topPage == 2 && usage == 0xBB))
  {
    if (sliders >= 2)
      return false;
    out = AxisRecord{1, sliders, 0, 0, unsignedMax};
  }
  else if (topPage == 1 && usage == 0x39)
  {
    // A hat must have exactly eight positions, such as 0 to 7 or 1 to 8, to match the direction
    // tables. Its real minimum is kept so that ParseReport can make the position start at 0.
    if (hats >= 4 || static_cast<int64_t>(caps.logicalMax) - caps.logicalMin + 1 != 8)
      return false;
    out = AxisRecord{2, hats, 0, caps.logicalMin, caps.logicalMax};
  }
  else if (topPage == 2 && usage == 0xBA)
    out = AxisRecord{0, 2, 0, 0, unsignedMax};
  else
    return false;
  return true;
}

// Maps minimum to -1 and maximum to 1. With a range of 0 to 255, raw 255 gives (510 - 255) / 255 =
// 1, raw 0 gives -1 and raw 128 gives about 0.004.
float ScaleAxis(uint32_t value, int64_t minimum, int64_t maximum)
{
  int64_t range = maximum - minimum;
  // An empty logical range carries no position.
  if (range == 0)
    return 0.0f;
  // Subtracts in 32-bit unsigned arithmetic, where wrap-around is well defined, then widens so
  // that doubling the offset cannot overflow.
  int64_t offset = static_cast<int64_t>(static_cast<uint32_t>(value - static_cast<uint32_t>(minimum)));
  return static_cast<float>(static_cast<double>(2 * offset - range) / static_cast<double>(range));
}
}

bool IsJoystickUsage(uint16_t usagePage, uint16_t usage)
{
  return (usagePage == 1 && (usage == 4 || usage == 5)) || usagePage == 2;
}

std::string NormalizeDevicePath(const std::string& path)
{
  std::string normalized = path;
  // Only the second character differs between the two forms, so it is replaced in place. Paths
  // with another start, or shorter than three characters, come back unchanged.
  if (normalized.compare(0, 3, "\\??") == 0)
    normalized[1] = '\\';
  return normalized;
}

// Logs, undoes whatever Open had set up so far, and returns false so that Open can leave with a
// single return statement.
bool RawInputHidDevice::Fail(const char* message)
{
  ErrorString(message);
  Close();
  return false;
}

// Builds everything from the device's caps in steps, each of which can fail and leave the device
// closed. Bit n of xinputSlotsInUse marks pad slot n as taken. Each successful Open makes a new
// InputJoystick, so the caller must publish GetJoystick() again after a reopen.
bool RawInputHidDevice::Open(const std::string& path, uint32_t xinputSlotsInUse)
{
  Close();
  m_Path = path;
  HidBackend* backend = GetHidBackend();
  std::string error = "No device source.";
  if (backend != nullptr)
    m_Device = backend->OpenDevice(path, error);
  if (m_Device == nullptr)
    return Fail(FormatString("<RI.Hid> Failed to open device handle:\r\n%s", error.c_str()).c_str());
  std::string product;
  if (m_Device->GetProductString(product))
    m_ProductName = product;

  HidCaps caps;
  int32_t status = m_Device->GetCaps(caps);
  if (status != HIDP_STATUS_SUCCESS)
    return Fail(FormatString("<RI.Hid> Failed to get device caps (0x%.8x).", static_cast<uint32_t>(status)).c_str());
  if (!IsJoystickUsage(caps.usagePage, caps.usage))
    return Fail("<RI.Hid> Invalid device usage.");
  // Poll reads into this buffer and parses a report only when it fills the buffer completely.
  m_Report.assign(caps.inputReportByteLength, 0);

  std::vector<HidButtonCaps> buttonCaps;
  status = m_Device->GetButtonCaps(buttonCaps);
  if (status != HIDP_STATUS_SUCCESS)
    return Fail(FormatString("<RI.Hid> Failed to get button caps (0x%.8x).", static_cast<uint32_t>(status)).c_str());
  int32_t buttons = 0;
  // Buttons are numbered in caps order: a range with data indices 0 to 9 gives buttons 0 to 9, and
  // a single button after it becomes 10. The 32-bit index lets a range ending at 65535 finish
  // instead of wrapping to 0.
  for (const HidButtonCaps& button : buttonCaps)
  {
    uint32_t last = button.isRange ? button.dataIndexMax : button.dataIndexMin;
    for (uint32_t index = button.dataIndexMin; index <= last && static_cast<size_t>(buttons) < kMaxDataEntries; ++index)
      m_Handlers[static_cast<uint16_t>(index)] = Handler{kButtonHandler, buttons++, 0, 0};
  }
  // At least 20 bits, the number of buttons a joystick has among the key codes. The previous set
  // must have the same size because ParseReport compares the two bit by bit.
  m_Buttons.Resize(static_cast<size_t>(std::max(buttons, 20)));
  m_PreviousButtons.Resize(m_Buttons.size());

  std::vector<HidValueCaps> valueCaps;
  status = m_Device->GetValueCaps(valueCaps);
  if (status != HIDP_STATUS_SUCCESS)
    return Fail(FormatString("<RI.Hid> Failed to get value caps (0x%.8x).", static_cast<uint32_t>(status)).c_str());
  std::vector<AxisRecord> records;
  int32_t sliders = 0, hats = 0;
  for (const HidValueCaps& value : valueCaps)
  {
    uint32_t last = value.isRange ? value.dataIndexMax : value.dataIndexMin;
    // Usage and data index advance together: indices 10 to 12 with usages 0x30 to 0x32 pair up as
    // 10 with 0x30, 11 with 0x31 and 12 with 0x32. If the usages run out first, the last one
    // repeats.
    uint32_t usage = value.usageMin;
    for (uint32_t index = value.dataIndexMin; index <= last && records.size() < kMaxDataEntries; ++index)
    {
      AxisRecord record;
      if (ClassifyValue(caps.usagePage, static_cast<uint16_t>(usage), value, sliders, hats, record))
      {
        record.dataIndex = static_cast<uint16_t>(index);
        sliders += record.kind == 1;
        hats += record.kind == 2;
        records.push_back(record);
      }
      if (value.isRange && usage < value.usageMax)
        ++usage;
    }
  }
  // Orders axes before sliders before hats, each by index. The sort is stable, so two values with
  // the same usage keep their caps order.
  std::stable_sort(records.begin(), records.end(), [](const AxisRecord& a, const AxisRecord& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.index < b.index;
  });
  // Slots are handed out without gaps, so an index sets the order and not the slot: axes with
  // indices 0, 1 and 5 get slots 0, 1 and 2. A hat takes two slots, horizontal then vertical, and
  // its first slot is its key in m_Hats. Five axes, a slider and a hat use slots 0 to 4, 5, and 6
  // with 7.
  int32_t slot = 0;
  for (const AxisRecord& record : records)
  {
    if (record.kind == 2)
    {
      m_Handlers[record.dataIndex] = Handler{kHatHandler, slot, record.minimum, record.maximum};
      // -1 stands for a centred hat.
      m_Hats[slot] = -1;
      m_PreviousHats[slot] = -1;
      slot += 2;
    }
    else
    {
      m_Handlers[record.dataIndex] = Handler{kAxisHandler, slot, record.minimum, record.maximum};
      slot += 1;
    }
  }

  uint32_t dataLength = m_Device->MaxDataListLength();
  if (dataLength == 0)
    return Fail("<RI.Hid> Failed to get maximum data list length.");
  m_DataList.resize(std::min<size_t>(dataLength, kMaxDataEntries));

  m_Joystick = std::make_shared<InputJoystick>(m_Number);
  uint32_t xinputSlot = 0;
  if (IsXInputDevicePath(path) && FindFreeXInputSlot(xinputSlotsInUse, xinputSlot))
  {
    m_Joystick->isXInput = true;
    m_Joystick->xinputSlot = static_cast<int32_t>(xinputSlot);
  }
  return true;
}

// Keeps m_Path and m_Number, which a reconnect needs. Dropping m_Joystick releases just this
// reference; the record in RawInput::m_Joysticks lives on with its last axis values.
void RawInputHidDevice::Close()
{
  m_Device.reset();
  m_Buttons.Resize(0);
  m_PreviousButtons.Resize(0);
  m_Hats.clear();
  m_PreviousHats.clear();
  m_Joystick.reset();
  m_ProductName.clear();
  m_Handlers.clear();
  m_DataList.clear();
  m_Report.clear();
}

// Applies one report. The data list names the buttons that are down, so all buttons and hats are
// first reset and those not listed count as released; an axis that is not listed keeps its value.
// When decoding fails, the function returns before touching that state, so a bad report causes no
// false releases.
bool RawInputHidDevice::ParseReport(const uint8_t* report, size_t size)
{
  uint32_t count = 0;
  int32_t status = m_Device->GetData(report, size, m_DataList.data(), static_cast<uint32_t>(m_DataList.size()), count);
  if (status != HIDP_STATUS_SUCCESS)
  {
    ErrorString(FormatString("<RI.Hid> Failed to get report data (0x%.8x).", static_cast<uint32_t>(status)).c_str());
    return false;
  }
  m_PreviousButtons = m_Buttons;
  m_Buttons.SetAll(false);
  for (auto& hat : m_Hats)
  {
    m_PreviousHats[hat.first] = hat.second;
    hat.second = -1;
  }
  InputJoystick& joystick = *m_Joystick;
  count = std::min<uint32_t>(count, static_cast<uint32_t>(m_DataList.size()));
  for (uint32_t i = 0; i < count; ++i)
  {
    const HidData& data = m_DataList[i];
    auto found = m_Handlers.find(data.dataIndex);
    if (found == m_Handlers.end())
      continue;
    const Handler& handler = found->second;
    switch (handler.kind)
    {
    case kButtonHandler:
      if (static_cast<size_t>(handler.target) < m_Buttons.size())
        m_Buttons.Set(static_cast<size_t>(handler.target), data.on);
      break;
    case kAxisHandler:
      if (handler.target < kAxisSlots)
        joystick.axes[handler.target] = ScaleAxis(data.rawValue, handler.minimum, handler.maximum);
      break;
    case kHatHandler:
      // Makes the position start at 0: with a minimum of 1, raw 1 is position 0 and raw 8 is
      // position 7.
      m_Hats[handler.target] = static_cast<int64_t>(data.rawValue) - handler.minimum;
      break;
    }
  }
  // The pad state replaces whatever the report stored in axes 8 and 9. Trigger bytes 0 to 255
  // become 0 to 1, and a failed read gives 0.
  if (joystick.isXInput)
  {
    XInputState state;
    bool read = XInputGetStateSafe(static_cast<uint32_t>(joystick.xinputSlot), state) == 0;
    joystick.axes[8] = read ? state.leftTrigger / 255.0f : 0.0f;
    joystick.axes[9] = read ? state.rightTrigger / 255.0f : 0.0f;
  }
  // Queues an event just for buttons that changed since the previous report, so a held button is
  // sent once.
  for (size_t b = 0; b < m_Buttons.size(); ++b)
    if (m_Buttons.Test(b) != m_PreviousButtons.Test(b))
      joystick.buttonEvents.emplace_back(static_cast<int32_t>(b), m_Buttons.Test(b));
  for (const auto& hat : m_Hats)
  {
    if (hat.second == m_PreviousHats[hat.first])
      continue;
    // A position outside 0 to 7 centres the hat. Position 3 on key 6 sets axis 6 to 0.7071 and
    // axis 7 to -0.7071.
    bool known = hat.second >= 0 && hat.second < 8;
    int32_t key = hat.first;
    if (key < kAxisSlots)
      joystick.axes[key] = known ? kHatX[hat.second] : 0.0f;
    if (key + 1 < kAxisSlots)
      joystick.axes[key + 1] = known ? kHatY[hat.second] : 0.0f;
  }
  return true;
}

// Reads until nothing is pending. The pass limit keeps a device that reports without pause from
// holding up the frame; what remains is read by the next call. A closed device counts as success,
// so a disconnect gives false once.
bool RawInputHidDevice::Poll()
{
  if (!IsOpen())
    return true;
  for (int32_t pass = 0; pass < kMaxReportPasses; ++pass)
  {
    size_t bytesRead = 0;
    switch (m_Device->ReadReport(m_Report.data(), m_Report.size(), bytesRead))
    {
    case HidReadResult::kPending:
      return true;
    case HidReadResult::kNotConnected:
    {
      // Copied first, because Close clears m_ProductName.
      std::string name = m_ProductName;
      Close();
      WarningString(FormatString("Joystick disconnected (\"%s\").", name.c_str()).c_str());
      return false;
    }
    case HidReadResult::kFailed:
      ErrorString(FormatString("<RI.Hid> Failed to read input report:\r\n%s", m_Device->GetErrorText().c_str()).c_str());
      return false;
    case HidReadResult::kReport:
      // The result of ParseReport is ignored on purpose of draining: one undecodable report does
      // not stop the reports behind it.
      if (bytesRead == m_Report.size())
        ParseReport(m_Report.data(), bytesRead);
      break;
    }
  }
  return true;
}

// Clears the stored state without queueing release events. A button still held at the next report
// then differs from the cleared state and gives a new press.
void RawInputHidDevice::SetActive(bool active)
{
  if (active || !IsOpen())
    return;
  m_Buttons.SetAll(false);
  m_PreviousButtons.SetAll(false);
  for (auto& hat : m_Hats)
    hat.second = -1;
  for (auto& hat : m_PreviousHats)
    hat.second = -1;
}

// XInput is loaded before the devices are opened, since Open may claim a pad slot. Without a HID
// back end the list stays empty and start-up goes on with the mouse alone. A device that cannot be
// opened is skipped and does not fail the call.
bool RawInput::Initialize(HWND window)
{
  InputBackend::Initialize(window);
  LoadXInput();
  std::vector<HidDeviceEntry> devices;
  std::string error;
  if (HidBackend* backend = GetHidBackend(); backend != nullptr && !backend->GetDeviceList(devices, error))
  {
    LogPrintf("<RI> Failed to get device list:\r\n%s", error.c_str());
    Shutdown();
    return false;
  }
  for (const HidDeviceEntry& device : devices)
    if (device.isHid && IsJoystickUsage(device.usagePage, device.usage))
      AddJoystickDevice(device.handle, device.path, false);
  if (!RegisterMouse(window))
  {
    Shutdown();
    return false;
  }
  LogPrintf("<RI> Input initialized.\r\n");
  return true;
}

// Also run by the destructor, so it can run a second time after a failed Initialize.
void RawInput::Shutdown()
{
  UnloadXInput();
  m_Joysticks.clear();
  m_Devices.clear();
  m_Window = nullptr;
}

bool RawInput::RegisterMouse(HWND window)
{
  if (window == nullptr)
    return true;  // no window yet: the mouse is registered when one is bound
  // Page 1 usage 2 is the mouse. RIDEV_INPUTSINK delivers packets even when the window is not in
  // the foreground, and it requires a target window.
  RAWINPUTDEVICE mouse{1, 2, RIDEV_INPUTSINK, window};
  if (!RegisterRawInputDevices(&mouse, 1, sizeof(mouse)))
  {
    LogPrintf("<RI> Failed to register devices:\r\n%s", GetWindowsErrorMessage(GetLastError()).c_str());
    return false;
  }
  return true;
}

bool RawInput::SetWindow(bool fullscreen, HWND window)
{
  InputBackend::SetWindow(fullscreen, window);
  return RegisterMouse(window);
}

// The base class is activated before the devices and deactivated after them.
bool RawInput::SetActive(bool active)
{
  bool ok = true;
  if (active)
    ok = InputBackend::SetActive(true);
  for (auto& entry : m_Devices)
    entry.second->SetActive(active);
  if (!active)
    ok = InputBackend::SetActive(false) && ok;
  return ok;
}

bool RawInput::GetJoystickNames(std::vector<std::string>& names)
{
  names.clear();
  // m_Devices is ordered by handle, so the names are sorted by joystick number here. Closed
  // devices add no entry: with number 0 unplugged and 1 open, the first name belongs to number 1.
  std::map<int32_t, const RawInputHidDevice*> byNumber;
  for (const auto& entry : m_Devices)
    if (entry.second->IsOpen())
      byNumber[entry.second->GetNumber()] = entry.second.get();
  for (const auto& entry : byNumber)
    names.push_back(entry.second->GetProductName());
  return true;
}

// Adds relative movement to the running deltas; packets with other movement flags leave them
// alone. Wheel data is a signed value in an unsigned field: 65416 reads as -120 and is clamped to
// -1.
LRESULT RawInput::OnRawInput(HWND, UINT, WPARAM, LPARAM lParam)
{
  RAWINPUT packet;
  UINT size = sizeof(packet);
  if (GetRawInputData(reinterpret_cast<HRAWINPUT>(lParam), RID_INPUT, &packet, &size, sizeof(RAWINPUTHEADER)) == static_cast<UINT>(-1))
  {
    LogPrintf("<RI> Failed to get input data:\r\n%s", GetWindowsErrorMessage(GetLastError()).c_str());
    return 0;
  }
  if (packet.header.dwType != RIM_TYPEMOUSE)
    return 0;
  if (packet.mouse.usFlags == MOUSE_MOVE_RELATIVE)
  {
    m_MouseDeltaX += static_cast<float>(packet.mouse.lLastX);
    m_MouseDeltaY += static_cast<float>(packet.mouse.lLastY);
  }
  // One notch is one step, whatever the device's notch size.
  if (packet.mouse.usButtonFlags & RI_MOUSE_WHEEL)
    m_MouseWheel += static_cast<float>(std::clamp<int32_t>(static_cast<int16_t>(packet.mouse.usButtonData), -1, 1));
  return 0;
}

// Finds closed devices too, which is what makes a reconnect possible. The path must already be
// normalized, and the device stays owned by m_Devices.
RawInputHidDevice* RawInput::FindDeviceByPath(const std::string& path)
{
  for (auto& entry : m_Devices)
    if (entry.second->GetPath() == path)
      return entry.second.get();
  return nullptr;
}

const RawInputHidDevice* RawInput::FindDevice(int32_t number) const
{
  for (const auto& entry : m_Devices)
    if (entry.second->GetNumber() == number)
      return entry.second.get();
  return nullptr;
}

// Opens a device and publishes its joystick. On hot plug a known path reopens the existing device
// under its old number. A new device uses up a number only when it opens, so failures leave no
// gaps. The result is false just when reopening a known device fails.
bool RawInput::AddJoystickDevice(uint64_t handle, const std::string& name, bool hotPlug)
{
  std::string path = NormalizeDevicePath(name);
  uint32_t slotsInUse = 0;
  for (const auto& entry : m_Joysticks)
  {
    const InputJoystick& joystick = *entry.second;
    if (!joystick.isXInput)
      continue;
    const RawInputHidDevice* device = FindDevice(joystick.number);
    // An unplugged pad frees its slot. Open pads in slots 0 and 2 give the mask 1 + 4 = 5.
    if (device == nullptr || device->IsOpen())
      slotsInUse |= 1u << (joystick.xinputSlot & 3);
  }
  if (hotPlug)
  {
    if (RawInputHidDevice* known = FindDeviceByPath(path))
    {
      if (!known->Open(path, slotsInUse))
        return false;
      m_Joysticks[known->GetNumber()] = known->GetJoystick();
      LogString(FormatString("Joystick reconnected (\"%s\").", known->GetProductName().c_str()).c_str());
      return true;
    }
  }
  auto device = std::make_shared<RawInputHidDevice>(m_NextJoystickNumber);
  if (!device->Open(path, slotsInUse))
    return true;
  m_Devices[handle] = device;
  m_Joysticks[device->GetNumber()] = device->GetJoystick();
  ++m_NextJoystickNumber;
  if (hotPlug)
    LogString(FormatString("Joystick connected (\"%s\").", device->GetProductName().c_str()).c_str());
  return true;
}

// The change carries just a path, so an arrival looks up handle and usage in the device list. A
// removal closes the device but leaves its entry in m_Devices.
LRESULT RawInput::OnDeviceChange(const std::string& name, bool arrival)
{
  if (arrival)
  {
    HidBackend* backend = GetHidBackend();
    std::vector<HidDeviceEntry> devices;
    std::string error;
    if (backend == nullptr || !backend->GetDeviceList(devices, error))
    {
      LogPrintf("<RI> Failed to get device list:\r\n%s", error.c_str());
      return 1;
    }
    for (const HidDeviceEntry& device : devices)
    {
      if (device.isHid && IsJoystickUsage(device.usagePage, device.usage) && device.path == name)
      {
        AddJoystickDevice(device.handle, device.path, true);
        break;
      }
    }
    return 1;
  }
  RawInputHidDevice* device = FindDeviceByPath(NormalizeDevicePath(name));
  // Poll may have noticed the disconnect already; the IsOpen test avoids a second warning.
  if (device != nullptr && device->IsOpen())
  {
    std::string product = device->GetProductName();
    device->Close();
    WarningString(FormatString("Joystick disconnected (\"%s\").", product.c_str()).c_str());
  }
  return 1;
}

// Handling changes first means a device that has just arrived is read in the same call.
bool RawInput::PollDevices()
{
  if (HidBackend* backend = GetHidBackend())
  {
    std::vector<std::pair<std::string, bool>> changes;
    backend->TakeDeviceChanges(changes);
    for (const auto& change : changes)
      OnDeviceChange(change.first, change.second);
  }
  bool ok = true;
  for (auto& entry : m_Devices)
    ok = entry.second->Poll() && ok;
  return ok;
}
