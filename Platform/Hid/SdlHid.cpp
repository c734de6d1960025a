/*
 * Presents SDL joysticks as HID devices and SDL game controllers as pad slots. The backend lists
 * devices and opens one by path; the opened device makes up its capabilities from SDL's counts,
 * packs the current state into a report in ReadReport and unpacks it again in GetData. Those two
 * must agree on the byte layout: axes, then hats, then button bits. Data indices follow another
 * order, buttons first, then axes, then hats, and the capability methods and GetData must number
 * them alike. The pad source works apart from the backend, with its own controller handles and its
 * own hold on an SDL subsystem.
 */
#include "Platform/Hid/SdlHid.h"

#include <SDL.h>
#include <cstring>

namespace
{
constexpr int32_t kSdlAxisUsages = 9;  // X..Rz, slider, dial, wheel
constexpr uint16_t kGenericDesktop = 1;
constexpr uint16_t kButtonPage = 9;

// SDL's device index shifts as devices come and go, so callers keep the path and turn it back into
// an index when they need one.
std::string DevicePath(int32_t index)
{
  if (const char* path = SDL_JoystickPathForIndex(index))
    return path;
  // No path from the driver: the GUID at least names the model.
  char guid[64];
  // A GUID prints as 32 hex digits, so the buffer has room for it and its terminator.
  SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof(guid));
  return std::string("sdl:") + guid;
}

// Gives the device's index at this moment, or -1 when no connected device has the path.
int32_t FindIndexOfPath(const std::string& path)
{
  for (int32_t i = 0; i < SDL_NumJoysticks(); ++i)
    if (DevicePath(i) == path)
      return i;
  return -1;
}

// Owns the open joystick and closes it when destroyed. The control counts are read once, in the
// constructor, and fix the report size and the data indices for the object's life.
class SdlHidDevice : public HidDevice
{
public:
  SdlHidDevice(SDL_Joystick* joystick, bool gamePad) : m_Joystick(joystick), m_GamePad(gamePad)
  {
    // SDL returns a negative count on error; here and below that is taken as none.
    m_Buttons = SDL_JoystickNumButtons(joystick) > 0 ? SDL_JoystickNumButtons(joystick) : 0;
    int32_t axes = SDL_JoystickNumAxes(joystick);
    m_Axes = axes < 0 ? 0 : axes > kSdlAxisUsages ? kSdlAxisUsages : axes;
    int32_t hats = SDL_JoystickNumHats(joystick);
    m_Hats = hats > 0 ? hats : 0;
    // Two bytes per axis, one per hat, and the button bits rounded up to whole bytes: 6 axes, 1
    // hat and 11 buttons take 12 + 1 + 2 = 15.
    m_ReportSize = static_cast<size_t>(m_Axes) * 2 + static_cast<size_t>(m_Hats) + (static_cast<size_t>(m_Buttons) + 7) / 8;
    // A device without controls still has a report of one zero byte.
    if (m_ReportSize == 0)
      m_ReportSize = 1;
  }
  ~SdlHidDevice() override { SDL_JoystickClose(m_Joystick); }

  bool GetProductString(std::string& utf8) override
  {
    const char* name = SDL_JoystickName(m_Joystick);
    if (name == nullptr)
      return false;
    utf8 = name;
    return true;
  }
  int32_t GetCaps(HidCaps& caps) override
  {
    caps.usagePage = kGenericDesktop;
    // Generic-desktop usage 5 is a game pad and 4 a joystick; GetDeviceList makes the same choice
    // for its entries.
    caps.usage = m_GamePad ? 5 : 4;
    caps.inputReportByteLength = static_cast<uint16_t>(m_ReportSize);
    return HIDP_STATUS_SUCCESS;
  }
  int32_t GetButtonCaps(std::vector<HidButtonCaps>& caps) override
  {
    caps.clear();
    if (m_Buttons > 0)
    {
      HidButtonCaps range;
      range.usagePage = kButtonPage;
      range.isRange = true;
      // Usages count from 1 and data indices from 0: 11 buttons get usages 1..11 and indices
      // 0..10.
      range.usageMin = 1;
      range.usageMax = static_cast<uint16_t>(m_Buttons);
      range.dataIndexMin = 0;
      range.dataIndexMax = static_cast<uint16_t>(m_Buttons - 1);
      caps.push_back(range);
    }
    return HIDP_STATUS_SUCCESS;
  }
  int32_t GetValueCaps(std::vector<HidValueCaps>& caps) override
  {
    caps.clear();
    for (int32_t i = 0; i < m_Axes + m_Hats; ++i)
    {
      HidValueCaps value;
      value.usagePage = kGenericDesktop;
      bool hat = i >= m_Axes;
      // The nine axis usages run on without a gap from 0x30 to 0x38: axis 5 is 0x35 and axis 6 is
      // 0x36. Every hat has usage 0x39, so several hats differ only in their data index.
      value.usageMin = value.usageMax = hat ? 0x39 : static_cast<uint16_t>(i < 6 ? 0x30 + i : 0x36 + (i - 6));
      // Axes and hats are numbered after the buttons: with 11 buttons and 6 axes, the axes are
      // 11..16 and the first hat is 17.
      value.dataIndexMin = value.dataIndexMax = static_cast<uint16_t>(m_Buttons + i);
      value.logicalMin = 0;
      value.logicalMax = hat ? 7 : 65535;
      caps.push_back(value);
    }
    return HIDP_STATUS_SUCCESS;
  }
  // GetData writes at most one entry per control, so a list of this length holds any report.
  uint32_t MaxDataListLength() override { return static_cast<uint32_t>(m_Buttons + m_Axes + m_Hats); }

  // Samples the state SDL holds and does not refresh it, so SDL's joysticks must be updated
  // elsewhere, as TakeDeviceChanges does, for a new report to appear.
  HidReadResult ReadReport(uint8_t* buffer, size_t size, size_t& bytesRead) override
  {
    bytesRead = 0;
    if (!SDL_JoystickGetAttached(m_Joystick))
      return HidReadResult::kNotConnected;
    std::vector<uint8_t> report(m_ReportSize, 0);
    size_t at = 0;
    for (int32_t i = 0; i < m_Axes; ++i)
    {
      // Widened before the shift from signed to unsigned: -32768 becomes 0, 0 becomes 32768 and
      // 32767 becomes 65535. The low byte goes first, so a centred axis is stored as 0x00, 0x80.
      uint16_t raw = static_cast<uint16_t>(static_cast<int32_t>(SDL_JoystickGetAxis(m_Joystick, i)) + 32768);
      report[at++] = static_cast<uint8_t>(raw & 0xFF);
      report[at++] = static_cast<uint8_t>(raw >> 8);
    }
    for (int32_t i = 0; i < m_Hats; ++i)
      report[at++] = SdlHatToPosition(SDL_JoystickGetHat(m_Joystick, i));
    // Button bits start after the last hat, lowest bit first: button 10 is bit 2 of the second
    // button byte.
    for (int32_t i = 0; i < m_Buttons; ++i)
      if (SDL_JoystickGetButton(m_Joystick, i))
        report[at + static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(1u << (i % 8));
    // A report only when something changed, as a device sends them.
    if (m_Delivered && report == m_Last)
      return HidReadResult::kPending;
    // Failing here leaves m_Last as it was, so the same state is offered again on the next call.
    if (size < report.size())
    {
      m_Error = "The report buffer is too small.";
      return HidReadResult::kFailed;
    }
    std::memcpy(buffer, report.data(), report.size());
    bytesRead = report.size();
    m_Last.swap(report);
    m_Delivered = true;
    return HidReadResult::kReport;
  }

  // Undoes ReadReport's packing and accepts only a report of exactly this device's size. Axes and
  // hats always yield an entry, buttons only while held, so a button missing from the list is up.
  int32_t GetData(const uint8_t* report, size_t size, HidData* list, uint32_t capacity, uint32_t& count) override
  {
    count = 0;
    if (size != m_ReportSize)
      return HIDP_STATUS_INVALID_REPORT_LENGTH;
    // Entries past capacity are dropped while the call still succeeds. Buttons are added last, so
    // they are the first to be lost from a short list.
    auto add = [&](uint16_t index, uint32_t value, bool on) {
      if (count < capacity)
        list[count++] = HidData{index, value, on};
    };
    size_t at = 0;
    for (int32_t i = 0; i < m_Axes; ++i, at += 2)
      add(static_cast<uint16_t>(m_Buttons + i), static_cast<uint32_t>(report[at] | (report[at + 1] << 8)), false);
    for (int32_t i = 0; i < m_Hats; ++i)
      add(static_cast<uint16_t>(m_Buttons + m_Axes + i), report[at++], false);
    for (int32_t i = 0; i < m_Buttons; ++i)
      if (report[at + static_cast<size_t>(i / 8)] & (1u << (i % 8)))
        add(static_cast<uint16_t>(i), 1, true);
    return HIDP_STATUS_SUCCESS;
  }

  std::string GetErrorText() const override { return m_Error; }

private:
  SDL_Joystick* m_Joystick;
  bool m_GamePad;
  int32_t m_Buttons = 0, m_Axes = 0, m_Hats = 0;
  size_t m_ReportSize = 1;
  std::vector<uint8_t> m_Last;
  bool m_Delivered = false;
  std::string m_Error;
};
}

// Rounds to the nearest step: 16384 gives 128 and 32767 gives 255. Negative values count as a
// released trigger.
uint8_t ScaleSdlTrigger(int16_t value)
{
  if (value <= 0)
    return 0;
  return static_cast<uint8_t>((static_cast<int32_t>(value) * 255 + 16383) / 32767);
}

uint8_t SdlHatToPosition(uint8_t hat)
{
  switch (hat)
  {
  case SDL_HAT_UP: return 0;
  case SDL_HAT_RIGHTUP: return 1;
  case SDL_HAT_RIGHT: return 2;
  case SDL_HAT_RIGHTDOWN: return 3;
  case SDL_HAT_DOWN: return 4;
  case SDL_HAT_LEFTDOWN: return 5;
  case SDL_HAT_LEFT: return 6;
  case SDL_HAT_LEFTUP: return 7;
  // Besides centred, this catches combinations that name no direction, such as up with down.
  default: return 8;
  }
}

SdlHidBackend::SdlHidBackend()
{
  m_Started = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
}

SdlHidBackend::~SdlHidBackend()
{
  // SDL counts subsystem starts, so only a start that succeeded may be undone.
  if (m_Started)
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

bool SdlHidBackend::GetDeviceList(std::vector<HidDeviceEntry>& devices, std::string& error)
{
  devices.clear();
  if (!m_Started)
  {
    error = SDL_GetError();
    return false;
  }
  SDL_JoystickUpdate();
  // The listing becomes the baseline for TakeDeviceChanges, so devices returned here are not
  // announced again as arrivals.
  m_Known.clear();
  for (int32_t i = 0; i < SDL_NumJoysticks(); ++i)
  {
    HidDeviceEntry entry;
    entry.handle = static_cast<uint64_t>(SDL_JoystickGetDeviceInstanceID(i));
    entry.isHid = true;
    entry.usagePage = kGenericDesktop;
    entry.usage = SDL_IsGameController(i) ? 5 : 4;
    entry.path = DevicePath(i);
    m_Known.insert(entry.path);
    devices.push_back(std::move(entry));
  }
  return true;
}

std::unique_ptr<HidDevice> SdlHidBackend::OpenDevice(const std::string& path, std::string& error)
{
  int32_t index = m_Started ? FindIndexOfPath(path) : -1;
  if (index < 0)
  {
    error = "No such device.";
    return nullptr;
  }
  SDL_Joystick* joystick = SDL_JoystickOpen(index);
  if (joystick == nullptr)
  {
    error = SDL_GetError();
    return nullptr;
  }
  // The new object takes over the joystick handle; nothing else closes it.
  return std::make_unique<SdlHidDevice>(joystick, SDL_IsGameController(index) == SDL_TRUE);
}

// Compares the connected paths with m_Known, then makes them the new baseline. Removals come
// before arrivals, each group in path order. If no list was ever read, every connected device
// counts as an arrival.
void SdlHidBackend::TakeDeviceChanges(std::vector<std::pair<std::string, bool>>& changes)
{
  changes.clear();
  if (!m_Started)
    return;
  SDL_JoystickUpdate();
  std::set<std::string> now;
  for (int32_t i = 0; i < SDL_NumJoysticks(); ++i)
    now.insert(DevicePath(i));
  for (const std::string& path : m_Known)
    if (now.count(path) == 0)
      changes.emplace_back(path, false);
  for (const std::string& path : now)
    if (m_Known.count(path) == 0)
      changes.emplace_back(path, true);
  m_Known.swap(now);
}

SdlXInputSource::~SdlXInputSource()
{
  Unload();
}

// Repeated calls start the subsystem once, which matches the single SDL_QuitSubSystem in Unload.
bool SdlXInputSource::Load()
{
  if (m_Loaded)
    return true;
  m_Loaded = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  return m_Loaded;
}

void SdlXInputSource::Unload()
{
  if (!m_Loaded)
    return;
  // Controllers are closed while their subsystem is still running. The slots are nulled so that a
  // later Load starts with empty ones.
  for (void*& slot : m_Slots)
  {
    if (slot != nullptr)
      SDL_GameControllerClose(static_cast<SDL_GameController*>(slot));
    slot = nullptr;
  }
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  m_Loaded = false;
}

// First frees the slots of unplugged controllers, then gives each controller not yet held the
// first empty slot. Controllers that stay connected keep their slot number; with all four taken,
// further ones are passed over.
void SdlXInputSource::RefreshSlots()
{
  for (void*& slot : m_Slots)
  {
    if (slot != nullptr && !SDL_GameControllerGetAttached(static_cast<SDL_GameController*>(slot)))
    {
      SDL_GameControllerClose(static_cast<SDL_GameController*>(slot));
      slot = nullptr;
    }
  }
  for (int32_t i = 0; i < SDL_NumJoysticks(); ++i)
  {
    if (!SDL_IsGameController(i))
      continue;
    // Held controllers are recognised by instance ID, which stays the same while a device is
    // connected, unlike its index.
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
    bool held = false;
    for (void* slot : m_Slots)
      held = held || (slot != nullptr && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(static_cast<SDL_GameController*>(slot))) == id);
    if (held)
      continue;
    for (void*& slot : m_Slots)
    {
      if (slot == nullptr)
      {
        // A failed open leaves the slot null, so the next refresh tries again.
        slot = SDL_GameControllerOpen(i);
        break;
      }
    }
  }
}

uint32_t SdlXInputSource::GetState(uint32_t slot, XInputState& state)
{
  if (!m_Loaded || slot >= 4)
    return ERROR_XINPUT_NOT_CONNECTED;
  RefreshSlots();
  SDL_GameController* pad = static_cast<SDL_GameController*>(m_Slots[slot]);
  if (pad == nullptr)
    return ERROR_XINPUT_NOT_CONNECTED;
  // Clears what the caller passed in; the packet number and buttons stay 0, as only triggers and
  // sticks are filled.
  state = XInputState();
  state.leftTrigger = ScaleSdlTrigger(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
  state.rightTrigger = ScaleSdlTrigger(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
  state.thumbLX = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
  state.thumbLY = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY);
  state.thumbRX = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX);
  state.thumbRY = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY);
  return 0;
}

// Replaces the base class's test of the path text with a lookup among connected devices, so an
// unplugged pad's path gives false, as does any path before Load.
bool SdlXInputSource::IsPadPath(const std::string& path) const
{
  if (!m_Loaded)
    return false;
  int32_t index = FindIndexOfPath(path);
  return index >= 0 && SDL_IsGameController(index);
}
