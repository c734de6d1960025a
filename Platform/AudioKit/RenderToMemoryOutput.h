#pragma once
// An output that mixes only when asked: renderFrames(n) mixes n frames on the
// calling thread into a buffer the caller reads. Deterministic, so tests and
// benchmarks drive the mixer through it; it reports the driver count and the
// control-panel speaker mode it is given.

#include <cstdint>
#include <mutex>
#include <vector>
#include "Platform/AudioKit/AudioOutput.h"

namespace AudioKit
{

class RenderToMemoryOutput final : public Output
{
public:
  explicit RenderToMemoryOutput(int driverCount = 1, SpeakerMode controlPanelMode = SPEAKERMODE_STEREO)
    : m_DriverCount(driverCount), m_ControlPanelMode(controlPanelMode) {}

  int DriverCount() override { return m_DriverCount; }
  SpeakerMode ControlPanelSpeakerMode(int) override { return m_ControlPanelMode; }
  Result Open(int driver, const OutputFormat& format, MixSource* source) override;
  void Close() override;
  bool TakeDeviceListChanged() override;

  // Mixes n frames; the result (n × channels interleaved floats) stays valid
  // until the next call. Nothing is mixed while the output is closed.
  const std::vector<float>& renderFrames(uint32_t frames);
  int channels() const { return m_Format.channels; }
  int sampleRate() const { return m_Format.sampleRate; }
  bool isOpen() const { return m_Source != nullptr; }
  // Makes the next update report a device-list change.
  void notifyDeviceListChanged() { m_DeviceListChanged = true; }

private:
  int m_DriverCount;
  SpeakerMode m_ControlPanelMode;
  OutputFormat m_Format;
  MixSource* m_Source = nullptr;
  bool m_DeviceListChanged = false;
  std::vector<float> m_Buffer;
};

} // namespace AudioKit
