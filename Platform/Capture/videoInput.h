#pragma once
// videoInput: the process-wide camera capture layer webcam textures use.
// It keeps 20 device records (indices 0 to 19), opens a camera through the
// installed CaptureSource, picks the capability closest to the requested
// size, and runs one streaming thread per opened camera. Frames pass from
// that thread to the main thread through one buffer: a mutex guards it and a
// manual-reset event carries the hand-off, so at most one untaken frame is
// kept and later samples are dropped until it is taken.
//
// A camera that stops delivering (unplugged, driver hung) is noticed by the
// frame polls and restarted with its settings; a restart that fails makes
// HasNewFrame return -1. GetPixels never waits more than 1000 ms.
//
// Every index is checked on entry; sizes a camera reports are checked
// (kMaxCaptureSize) before they size a buffer. Messages go to the engine log
// as errors. Main thread only, apart from the streaming threads.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>
#include "Platform/Capture/CaptureSource.h"
#include "Runtime/Threads/Thread.h"

namespace capture
{
// A manual-reset event: stays set until reset, wakes every waiter.
class ManualResetEvent
{
public:
  void Set();
  void Reset();
  bool IsSet();
  // False when the event was still clear after the wait.
  bool WaitFor(int32_t milliseconds);

private:
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  bool m_Set = false;
};

// What the streaming thread hands its samples to.
class SampleGrabberCallback
{
public:
  SampleGrabberCallback() = default;
  SampleGrabberCallback(const SampleGrabberCallback&) = delete;
  SampleGrabberCallback& operator=(const SampleGrabberCallback&) = delete;

  void SetupBuffer(int32_t expectedSize);
  void SampleCB(const uint8_t* data, int32_t length);

  int32_t freezeCheck = 0;
  int32_t latestBufferLength = 0;
  int32_t numBytes = 0;
  bool newFrame = false;
  bool bufferSetup = false;
  std::vector<uint8_t> pixels;
  std::mutex critSection;
  ManualResetEvent hasNewFrameEvent;
};

struct CaptureDevice
{
  CaptureDevice();
  ~CaptureDevice();
  CaptureDevice(const CaptureDevice&) = delete;
  CaptureDevice& operator=(const CaptureDevice&) = delete;

  void SetSize(int32_t width, int32_t height);
  void StopStreaming();

  int32_t videoSize = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t tryWidth = 0;
  int32_t tryHeight = 0;
  std::unique_ptr<CaptureStream> stream;
  Thread streamingThread;
  int32_t formatType = 0;
  std::unique_ptr<SampleGrabberCallback> sgCallback;
  bool tryDiffSize = false;
  bool useCrossbar = false;
  bool readyToCapture = false;
  bool sizeSet = false;
  bool setupStarted = false;
  bool analogStandardSet = false;
  bool autoReconnect = true;
  int32_t nFramesForReconnect = 60;
  int32_t nFramesRunning = 0;
  int32_t connection = 2;
  int32_t storeConn = 0;
  int32_t myID = -1;
  int64_t requestedFrameTime = -1;
  char nDeviceName[255] = {};
};

class videoInput
{
public:
  static constexpr int32_t kMaxDevices = 20;
  static constexpr int32_t kNameLength = 255;
  static constexpr int32_t kFramesBeforeFreezeCheck = 400;
  static constexpr int32_t kFrameWaitMilliseconds = 1000;

  explicit videoInput(std::unique_ptr<CaptureSource> source);
  ~videoInput();
  videoInput(const videoInput&) = delete;
  videoInput& operator=(const videoInput&) = delete;

  // Stops every device, then cameras come from the given source.
  void SetSource(std::unique_ptr<CaptureSource> source);
  CaptureSource& GetSource() { return *m_Source; }

  int32_t CountDevices();
  const char* GetDeviceName(int32_t index) const;
  void SetFrameRate(int32_t index, int32_t framesPerSecond);
  bool SetupDevice(int32_t index, int32_t width, int32_t height);
  bool SetupDeviceWithConnection(int32_t index, int32_t width, int32_t height, int32_t connectionIndex);
  int32_t GetWidth(int32_t index) const;
  int32_t GetHeight(int32_t index) const;
  int32_t HasNewFrame(int32_t index);
  bool GetPixels(int32_t index, uint8_t* destination, int32_t destinationRowLength);
  void StopDevice(int32_t index);
  bool RestartDevice(int32_t index);
  bool SetAnalogFormat(int32_t index, int32_t standardIndex);
  bool IsDeviceSetup(int32_t index) const;

  // The capability search: false when none applies.
  static bool FindClosestFormat(const std::vector<CaptureCapability>& capabilities, int32_t width, int32_t height,
                                int64_t requestedFrameTime, CaptureFormat& found);

private:
  bool ValidSetUpIndex(int32_t index) const;
  int32_t GetDeviceCount();
  bool BeginSetup(int32_t index);
  int32_t BuildCaptureGraph(int32_t index);
  int32_t FailSetup(int32_t index, const char* message);
  bool ApplyFormat(CaptureDevice& device, const CaptureFormat& format);
  void RouteCrossbar(CaptureDevice& device);

  std::unique_ptr<CaptureSource> m_Source;
  int32_t m_DevicesFound = 0;
  std::unique_ptr<CaptureDevice> m_Devices[kMaxDevices];
  char m_DeviceNames[kMaxDevices][kNameLength] = {};
};

// The player's capture layer, made on first use over the source the
// environment names: BRIMO_CAPTURE_SOURCE=synthetic gives one test-pattern
// camera that delivers frames by itself; anything else is V4L2.
videoInput& GetVideoInput();
}
