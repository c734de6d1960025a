#pragma once
// The device side of joystick input, shaped like the HID parser library the
// input back end was written against: a list of input devices with their
// top-level usage, and per open device its capabilities (button and value
// caps with data indices and logical ranges), non-blocking report reads, and
// the parse of a report into a data list. A second small interface stands in
// for the XInput pad states that carry a pad's two triggers.
//
// Realisations: SDL's joystick and game-controller API for the player
// (SdlHid.h), scripted fakes for tests. Device numbers, counts and ranges a
// device reports are outside input: the back end checks them where it uses
// them.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

inline constexpr int32_t HIDP_STATUS_SUCCESS = 0x00110000;
inline constexpr int32_t HIDP_STATUS_INVALID_REPORT_LENGTH = static_cast<int32_t>(0xC0110003u);
inline constexpr uint32_t ERROR_XINPUT_NOT_CONNECTED = 1167;  // ERROR_DEVICE_NOT_CONNECTED

struct HidCaps
{
  uint16_t usage = 0;
  uint16_t usagePage = 0;
  uint16_t inputReportByteLength = 0;
};

// One button or value capability; a range covers usageMin..usageMax with
// dataIndexMin..dataIndexMax, a single one uses the Min fields alone.
struct HidButtonCaps
{
  uint16_t usagePage = 0;
  bool isRange = false;
  uint16_t usageMin = 0, usageMax = 0;
  uint16_t dataIndexMin = 0, dataIndexMax = 0;
};

struct HidValueCaps
{
  uint16_t usagePage = 0;
  bool isRange = false;
  uint16_t usageMin = 0, usageMax = 0;
  uint16_t dataIndexMin = 0, dataIndexMax = 0;
  int32_t logicalMin = 0, logicalMax = 0;
};

// One entry of a parsed report: a button's on state or a value's raw number.
struct HidData
{
  uint16_t dataIndex = 0;
  uint32_t rawValue = 0;
  bool on = false;
};

// One input device as the raw-input device list names it.
struct HidDeviceEntry
{
  uint64_t handle = 0;
  bool isHid = false;  // false for the mouse and keyboard entries
  uint16_t usagePage = 0;
  uint16_t usage = 0;
  std::string path;
};

enum class HidReadResult
{
  kReport,        // one whole report was read
  kPending,       // nothing new yet
  kNotConnected,  // the device is gone
  kFailed
};

class HidDevice
{
public:
  virtual ~HidDevice() = default;
  // False when the device has no product string.
  virtual bool GetProductString(std::string& utf8) = 0;
  virtual int32_t GetCaps(HidCaps& caps) = 0;
  virtual int32_t GetButtonCaps(std::vector<HidButtonCaps>& caps) = 0;
  virtual int32_t GetValueCaps(std::vector<HidValueCaps>& caps) = 0;
  virtual uint32_t MaxDataListLength() = 0;
  // Takes the next completed report without waiting; bytesRead is its size.
  virtual HidReadResult ReadReport(uint8_t* buffer, size_t size, size_t& bytesRead) = 0;
  // At most capacity entries; count is how many were written.
  virtual int32_t GetData(const uint8_t* report, size_t size, HidData* list, uint32_t capacity, uint32_t& count) = 0;
  // The text of the last failure, for the log.
  virtual std::string GetErrorText() const { return std::string(); }
};

class HidBackend
{
public:
  virtual ~HidBackend() = default;
  // False, with the reason in error, when the list cannot be read.
  virtual bool GetDeviceList(std::vector<HidDeviceEntry>& devices, std::string& error) = 0;
  // Null, with the reason in error, when the device cannot be opened.
  virtual std::unique_ptr<HidDevice> OpenDevice(const std::string& path, std::string& error) = 0;
  // Arrivals (true) and removals (false) by device path since the last call, in order.
  virtual void TakeDeviceChanges(std::vector<std::pair<std::string, bool>>& changes) = 0;
};

// The process's device source (null: no joysticks). Main thread.
void SetHidBackend(HidBackend* backend);
HidBackend* GetHidBackend();

// The part of a pad's state the input back end reads: the two triggers, 0 to 255.
struct XInputState
{
  uint32_t packetNumber = 0;
  uint16_t buttons = 0;
  uint8_t leftTrigger = 0;
  uint8_t rightTrigger = 0;
  int16_t thumbLX = 0, thumbLY = 0, thumbRX = 0, thumbRY = 0;
};

class XInputSource
{
public:
  virtual ~XInputSource() = default;
  // False when pad states cannot be read on this machine.
  virtual bool Load() = 0;
  virtual void Unload() = 0;
  // 0 when a pad is in the slot (0 to 3), else ERROR_XINPUT_NOT_CONNECTED.
  virtual uint32_t GetState(uint32_t slot, XInputState& state) = 0;
  // Whether the HID device with this path is one of this source's pads.
  virtual bool IsPadPath(const std::string& path) const;
};

void SetXInputSource(XInputSource* source);
XInputSource* GetXInputSource();
