#pragma once
// Cameras through Video4Linux2: the /dev/video* nodes that capture and
// stream are listed by card name (in node number order); a stream offers
// the YUYV, 32-bit BGR and motion-JPEG layouts the driver lists, streams through
// memory-mapped buffers and converts each frame into the layer's byte layout
// (bottom row first). Every size, count and buffer length the driver reports
// is checked before it sizes or indexes anything; a camera that goes away
// ends its stream with SampleResult::kLost.

#include <cstddef>
#include "Platform/Capture/CaptureSource.h"

namespace capture
{
class V4L2CaptureSource : public CaptureSource
{
public:
  // The folder whose video* nodes are cameras (tests point it elsewhere).
  explicit V4L2CaptureSource(std::string deviceFolder = "/dev");

  void ListDevices(std::vector<std::string>& names) override;
  std::unique_ptr<CaptureStream> Open(int32_t index) override;

private:
  // The paths of the capture nodes, index for index with their names.
  void ListNodes(std::vector<std::string>& paths, std::vector<std::string>& names) const;

  std::string m_DeviceFolder;
};

// YUYV (4:2:2, Y0 U Y1 V) rows to the layer's layout, BT.601 studio range.
void ConvertYuyvRow(const uint8_t* source, int32_t width, uint8_t* bgrx);

// One motion-JPEG frame into width × height pixels of the layer's layout
// (bottom row first); false, with nothing promised of bgrx, for a frame that
// is damaged or is not a colour or grey picture of exactly that size.
bool DecodeMjpegFrame(const uint8_t* data, size_t size, int32_t width, int32_t height, uint8_t* bgrx);
}
