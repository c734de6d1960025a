#pragma once
// The camera side of the capture layer: what videoInput asks of a camera,
// whatever reaches it (our synthetic test-pattern device, or V4L2). A source
// lists cameras and opens one as a stream; a stream reports its capabilities,
// takes a format, routes its inputs and hands samples to the layer's
// streaming thread.
//
// Samples are always in the layer's byte layout: width × height 4-byte
// pixels, blue, green and red in the first three bytes, rows from the bottom
// of the picture up. A stream converts whatever its camera delivers.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace capture
{
// Four-character codes of the pixel layouts a camera offers.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
  return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) | (uint32_t(uint8_t(d)) << 24);
}
constexpr uint32_t kSubtypeRGB32 = MakeFourCC('R', 'G', 'B', '4');
constexpr uint32_t kSubtypeYUYV = MakeFourCC('Y', 'U', 'Y', 'V');

// Largest picture side a camera may report; larger sizes are refused where
// they enter, before they size a buffer.
constexpr int32_t kMaxCaptureSize = 8192;

// One range of sizes and frame times a camera offers in one pixel layout.
// Frame times are in 100-nanosecond units.
struct CaptureCapability
{
  uint32_t subtype = 0;
  int32_t minWidth = 0, maxWidth = 0, widthStep = 0;
  int32_t minHeight = 0, maxHeight = 0, heightStep = 0;
  int64_t minFrameTime = 0, maxFrameTime = 0;
};

// A format to apply; frameTime -1 leaves the camera's rate alone.
struct CaptureFormat
{
  int32_t width = 0;
  int32_t height = 0;
  uint32_t subtype = 0;
  int64_t frameTime = -1;
};

enum class CrossbarResult
{
  kNoCrossbar,   // the camera has no input switch: nothing to route
  kRouted,
  kNoSuchInput,  // a switch without an input of that physical type
};

enum class SampleResult
{
  kSample,    // data and length are valid until ReleaseSample
  kTimedOut,  // nothing yet; ask again
  kStopped,   // Interrupt was called
  kLost,      // the camera went away: no sample will ever come
};

class CaptureStream
{
public:
  virtual ~CaptureStream() = default;
  virtual bool GetCapabilities(std::vector<CaptureCapability>& capabilities) = 0;
  virtual bool GetFormat(CaptureFormat& format) = 0;
  virtual bool SetFormat(const CaptureFormat& format) = 0;
  // Physical connection types as the layer names them: 1 tuner, 2 composite,
  // 3 S-Video, 10 IEEE 1394, 11 USB.
  virtual CrossbarResult RouteCrossbar(int32_t physicalType) = 0;
  // Standard index 0 to 17 (NTSC M ... NTSC 4.43); false when the camera
  // does not list it or refuses it.
  virtual bool SetAnalogStandard(int32_t standardIndex) = 0;
  virtual bool Start() = 0;
  // Streaming thread only. Waits a short while for the next sample.
  virtual SampleResult WaitSample(const uint8_t*& data, int32_t& length) = 0;
  virtual void ReleaseSample() = 0;
  // Any thread: the waiting or next WaitSample returns kStopped.
  virtual void Interrupt() = 0;
};

class CaptureSource
{
public:
  virtual ~CaptureSource() = default;
  // The cameras' names, in a stable order: position i is device index i.
  virtual void ListDevices(std::vector<std::string>& names) = 0;
  // Null when the camera at that position cannot be opened (gone, busy).
  virtual std::unique_ptr<CaptureStream> Open(int32_t index) = 0;
};
}
