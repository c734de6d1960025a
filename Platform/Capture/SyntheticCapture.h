#pragma once
// The synthetic camera source: cameras with an injected name and capability
// list that show a test pattern. Tests step frames one at a time (StepFrame
// returns once the layer's streaming thread has handled the frame, so no
// test waits on a clock) and flip switches: a frozen camera delivers
// nothing, a wrong-size camera delivers samples 4 bytes short, an unplugged
// camera leaves the list, fails to open and ends its open stream. The source
// records what the layer asked of each camera (opens, format, crossbar
// input, analog standard).
//
// The player's self-stepping form (BRIMO_CAPTURE_SOURCE=synthetic) has one
// camera, "Brimo Test Pattern", that delivers a frame every frame time.

#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "Platform/Capture/CaptureSource.h"

namespace capture
{
struct SyntheticCamera
{
  std::string name;
  std::vector<CaptureCapability> capabilities;
  // The format the camera starts in; a zero size means the first
  // capability's largest.
  CaptureFormat startFormat;
  // Physical connection types the camera's input switch offers; none means
  // it has no switch.
  std::vector<int32_t> crossbarInputs;
  // Analog standard indices the camera lists.
  std::vector<int32_t> analogStandards;
};

// The pattern's bytes (blue, green, red, fourth) at a sample position; the
// fourth byte is always 0xFF.
void SyntheticPatternPixel(int32_t x, int32_t row, int32_t frame, uint8_t* bgrx);

// One capability of discrete size and a 30 to 5 frames per second range.
CaptureCapability SyntheticCapability(int32_t width, int32_t height, int32_t step = 1);

class SyntheticCaptureSource : public CaptureSource
{
public:
  explicit SyntheticCaptureSource(bool selfStepping = false);
  ~SyntheticCaptureSource() override;

  void ListDevices(std::vector<std::string>& names) override;
  std::unique_ptr<CaptureStream> Open(int32_t index) override;

  // Camera number (its position among every camera added, plugged or not).
  int32_t AddCamera(const SyntheticCamera& camera);
  void SetFrozen(int32_t camera, bool frozen);
  void SetWrongSize(int32_t camera, bool wrongSize);
  void Unplug(int32_t camera);
  // Delivers one frame to the camera's running stream and waits until the
  // streaming thread has handed it on or dropped it. False when the camera
  // has no running stream or is frozen.
  bool StepFrame(int32_t camera);

  int32_t GetOpenCount(int32_t camera);
  CaptureFormat GetFormat(int32_t camera);
  int32_t GetRoutedInput(int32_t camera);
  int32_t GetAnalogStandard(int32_t camera);

  struct CameraState;
  struct Shared;

private:
  std::shared_ptr<Shared> m_Shared;
};

std::unique_ptr<CaptureSource> MakeSelfSteppingSyntheticSource();
}
