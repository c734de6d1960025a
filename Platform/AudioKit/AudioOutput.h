#pragma once
// Where a system's mix goes. An output is opened for a format and asks the
// system for blocks (AudioKitMixer::Mix); it decides on which thread.

#include <cstdint>
#include "Platform/AudioKit/AudioKit.h"

namespace AudioKit
{

// The mixer an output pulls from: fills frames × channels interleaved floats.
class MixSource
{
public:
  virtual void MixInto(float* out, uint32_t frames) = 0;

protected:
  ~MixSource() = default;
};

struct OutputFormat
{
  int sampleRate = 48000;
  int channels = 2;
  uint32_t bufferLength = 1024; // frames per block
  int bufferCount = 4;
};

class Output
{
public:
  virtual ~Output() = default;
  virtual int DriverCount() = 0;
  virtual SpeakerMode ControlPanelSpeakerMode(int driver) = 0;
  // Opens the output; the source is pulled from then on until Close.
  virtual Result Open(int driver, const OutputFormat& format, MixSource* source) = 0;
  virtual void Close() = 0;
  // True when the driver list changed since the last call (polled by update).
  virtual bool TakeDeviceListChanged() = 0;
};

// SDL2 audio on its own callback thread (the "dummy" driver when headless).
Output* CreateSdlOutput();

} // namespace AudioKit
