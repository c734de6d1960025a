#pragma once
// Where the kit's recording drivers come from: SDL2 audio capture, or a
// scripted driver that tests fill with device names, capability bits and a
// signal they pump by hand. A driver delivers mono floats to a sink on
// whatever thread it likes; the kit writes them into the recording sound.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>
#include "Platform/AudioKit/AudioKit.h"

namespace AudioKit
{

struct CaptureDeviceInfo
{
  std::string name;
  uint32_t caps = 0; // RecordCaps bits
  int minFrequency = 0;
  int maxFrequency = 0;
};

class CaptureSink
{
public:
  virtual void Deliver(const float* mono, uint32_t frames) = 0;

protected:
  ~CaptureSink() = default;
};

class CaptureDriver
{
public:
  virtual ~CaptureDriver() = default;
  virtual int DeviceCount() = 0;
  virtual bool Describe(int device, CaptureDeviceInfo* info) = 0;
  // Starts capturing mono at the rate into the sink until Stop.
  virtual Result Start(int device, int rate, CaptureSink* sink) = 0;
  // Returns once the sink will be called no more for the device.
  virtual void Stop(int device) = 0;
};

// SDL2 audio capture (its own callback thread per open device).
CaptureDriver* CreateSdlCaptureDriver();

// A driver for tests: its devices and signal are set before use; Pump hands
// every started device the next frames of the signal on the calling thread.
class ScriptedCaptureDriver final : public CaptureDriver
{
public:
  void AddDevice(const CaptureDeviceInfo& info);
  // The sample at a frame of the recording (frames count from its start).
  void SetSignal(std::function<float(uint64_t frame)> signal);
  // The next Start answers this instead of starting (OK: start as usual).
  void FailNextStart(Result result);
  void Pump(uint32_t frames);
  // The rate the device was last started at, 0 when it is not running.
  int RunningRate(int device) const;

  int DeviceCount() override;
  bool Describe(int device, CaptureDeviceInfo* info) override;
  Result Start(int device, int rate, CaptureSink* sink) override;
  void Stop(int device) override;

private:
  struct Running
  {
    int device;
    int rate;
    CaptureSink* sink;
    uint64_t frame;
  };
  mutable std::mutex m_Lock;
  std::vector<CaptureDeviceInfo> m_Devices;
  std::function<float(uint64_t)> m_Signal;
  Result m_NextStart = OK;
  std::vector<Running> m_Running;
};

} // namespace AudioKit
