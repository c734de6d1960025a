/*
 * Gives a test full control of the HID and pad sources that the code under test reads. Plug,
 * Unplug and SendReport change State records keyed by path, and OpenDevice hands out a Device that
 * shares the record. A report travels as a number: ReadReport moves the next data list into sent
 * and writes its index to the buffer, and GetData turns those bytes back into the list. A device
 * must be plugged before reports are sent to it. Pads are simpler: a test edits the pads map and
 * GetState looks the slot up.
 */
#pragma once
// A scripted device source and pad-state source: tests plug and unplug
// devices by path, give their caps, and send reports as data lists. While it
// lives, each is the process's source.

#include "Platform/Hid/HidApi.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct FakeHidDeviceLayout
{
  std::string path;
  std::string product;
  uint16_t usagePage = 1;
  uint16_t usage = 5;
  std::vector<HidButtonCaps> buttons;
  std::vector<HidValueCaps> values;
  uint32_t maxDataList = 64;
  // Returned by GetCaps alone: a failing status still leaves the caps filled in, and the button
  // and value queries still succeed.
  int32_t capsStatus = HIDP_STATUS_SUCCESS;
};

// One value capability: a single usage on the generic-desktop page.
inline HidValueCaps FakeValue(uint16_t usage, uint16_t dataIndex, int32_t logicalMin, int32_t logicalMax)
{
  HidValueCaps caps;
  caps.usagePage = 1;
  caps.usageMin = caps.usageMax = usage;
  caps.dataIndexMin = caps.dataIndexMax = dataIndex;
  caps.logicalMin = logicalMin;
  caps.logicalMax = logicalMax;
  return caps;
}

// With firstDataIndex 4 and count 10, usages 1 to 10 map to data indices 4 to 13. The count must
// be at least 1 for the range to hold anything.
inline HidButtonCaps FakeButtons(uint16_t firstDataIndex, uint16_t count)
{
  HidButtonCaps caps;
  caps.usagePage = 9;
  caps.isRange = true;
  caps.usageMin = 1;
  caps.usageMax = count;
  caps.dataIndexMin = firstDataIndex;
  caps.dataIndexMax = static_cast<uint16_t>(firstDataIndex + count - 1);
  return caps;
}

class FakeHidBackend : public HidBackend
{
public:
  // A report is 4 bytes naming the data list it stands for.
  static constexpr uint16_t kReportSize = 4;

  FakeHidBackend() { SetHidBackend(this); }
  // Clears the source and does not restore an earlier one, so the lifetimes of two such fakes
  // should not overlap.
  ~FakeHidBackend() override { SetHidBackend(nullptr); }

  // Plugged devices appear in the list and, with notify, as an arrival.
  void Plug(const FakeHidDeviceLayout& device, bool notify = true)
  {
    auto state = std::make_shared<State>();
    state->device = device;
    m_Plugged[device.path] = state;
    // Plugging a path again gives it a fresh State and a new handle: 100 for the first plug, then
    // 101 if the same device is replugged next.
    m_Handles[device.path] = m_NextHandle++;
    if (notify)
      m_Changes.emplace_back(device.path, true);
  }
  void Unplug(const std::string& path, bool notify = true)
  {
    auto found = m_Plugged.find(path);
    if (found == m_Plugged.end())
      return;
    // Open Device objects keep the State alive after the erase, and this flag is how their next
    // read learns of the unplug.
    found->second->connected = false;
    m_Plugged.erase(found);
    if (notify)
      m_Changes.emplace_back(path, false);
  }
  void SendReport(const std::string& path, std::vector<HidData> data)
  {
    // Reports for a path that is not plugged are dropped without an error.
    if (auto found = m_Plugged.find(path); found != m_Plugged.end())
      found->second->reports.push_back(std::move(data));
  }

  bool GetDeviceList(std::vector<HidDeviceEntry>& devices, std::string&) override
  {
    devices.clear();
    for (const auto& entry : m_Plugged)
    {
      HidDeviceEntry device;
      device.handle = m_Handles[entry.first];
      device.isHid = true;
      device.usagePage = entry.second->device.usagePage;
      device.usage = entry.second->device.usage;
      device.path = entry.first;
      devices.push_back(device);
    }
    return true;
  }
  std::unique_ptr<HidDevice> OpenDevice(const std::string& path, std::string& error) override
  {
    auto found = m_Plugged.find(path);
    if (found == m_Plugged.end())
    {
      error = "not plugged";
      return nullptr;
    }
    return std::make_unique<Device>(found->second);
  }
  void TakeDeviceChanges(std::vector<std::pair<std::string, bool>>& changes) override
  {
    changes.assign(m_Changes.begin(), m_Changes.end());
    m_Changes.clear();
  }

private:
  struct State
  {
    FakeHidDeviceLayout device;
    bool connected = true;
    std::deque<std::vector<HidData>> reports;
    std::vector<std::vector<HidData>> sent;
  };
  class Device : public HidDevice
  {
  public:
    explicit Device(std::shared_ptr<State> state) : m_State(std::move(state)) {}
    bool GetProductString(std::string& utf8) override
    {
      utf8 = m_State->device.product;
      return !utf8.empty();
    }
    int32_t GetCaps(HidCaps& caps) override
    {
      caps.usagePage = m_State->device.usagePage;
      caps.usage = m_State->device.usage;
      caps.inputReportByteLength = kReportSize;
      return m_State->device.capsStatus;
    }
    int32_t GetButtonCaps(std::vector<HidButtonCaps>& caps) override
    {
      caps = m_State->device.buttons;
      return HIDP_STATUS_SUCCESS;
    }
    int32_t GetValueCaps(std::vector<HidValueCaps>& caps) override
    {
      caps = m_State->device.values;
      return HIDP_STATUS_SUCCESS;
    }
    uint32_t MaxDataListLength() override { return m_State->device.maxDataList; }
    HidReadResult ReadReport(uint8_t* buffer, size_t size, size_t& bytesRead) override
    {
      bytesRead = 0;
      // Tested before the queue, so reports still waiting at the unplug are not delivered.
      if (!m_State->connected)
        return HidReadResult::kNotConnected;
      if (m_State->reports.empty())
        return HidReadResult::kPending;
      // The id is the index the list is about to take in sent, so it is read before the push.
      // Nothing is removed from sent, so a report can be decoded late or more than once.
      uint32_t id = static_cast<uint32_t>(m_State->sent.size());
      m_State->sent.push_back(std::move(m_State->reports.front()));
      m_State->reports.pop_front();
      // Low byte first, as GetData expects: id 258 becomes 2, 1, 0, 0.
      for (size_t i = 0; i < size && i < 4; ++i)
        buffer[i] = static_cast<uint8_t>(id >> (8 * i));
      bytesRead = kReportSize;
      return HidReadResult::kReport;
    }
    int32_t GetData(const uint8_t* report, size_t size, HidData* list, uint32_t capacity, uint32_t& count) override
    {
      count = 0;
      if (size != kReportSize)
        return HIDP_STATUS_INVALID_REPORT_LENGTH;
      uint32_t id = static_cast<uint32_t>(report[0] | report[1] << 8 | report[2] << 16 | report[3] << 24);
      // Entries past the capacity are left out and the status is still success: five entries with
      // room for three give a count of 3. An id that was not handed out makes at() throw.
      for (const HidData& data : m_State->sent.at(id))
        if (count < capacity)
          list[count++] = data;
      return HIDP_STATUS_SUCCESS;
    }

  private:
    std::shared_ptr<State> m_State;
  };

  std::map<std::string, std::shared_ptr<State>> m_Plugged;
  std::map<std::string, uint64_t> m_Handles;
  uint64_t m_NextHandle = 100;
  std::vector<std::pair<std::string, bool>> m_Changes;
};

// Pad states by slot; absent slots answer "not connected".
class FakeXInputSource : public XInputSource
{
public:
  explicit FakeXInputSource(bool loads = true) : m_Loads(loads) { SetXInputSource(this); }
  ~FakeXInputSource() override { SetXInputSource(nullptr); }
  bool Load() override { return m_Loads; }
  void Unload() override {}
  uint32_t GetState(uint32_t slot, XInputState& state) override
  {
    // The lookup does not depend on m_Loads; that flag only decides what Load answers.
    auto found = pads.find(slot);
    if (found == pads.end())
      return ERROR_XINPUT_NOT_CONNECTED;
    state = found->second;
    return 0;
  }
  std::map<uint32_t, XInputState> pads;

private:
  bool m_Loads;
};
