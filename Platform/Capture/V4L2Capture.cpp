/*
 * Finds V4L2 capture nodes and turns the frames of one opened node into packed blue, green, red,
 * fourth-byte pixels, bottom row first. The source probes the nodes afresh for each listing and
 * each open, then gives the opened descriptor to a stream. A stream needs a format accepted
 * through GetFormat or SetFormat before Start, because Negotiated records the sizes that the
 * buffers and converters rely on. After Start, WaitSample takes a driver buffer, converts it into
 * m_Sample and queues the buffer again. Interrupt may come from another thread, and the destructor
 * must run after the last WaitSample has returned.
 */
#include "Platform/Capture/V4L2Capture.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <jpeglib.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace capture
{
namespace
{
// Bounds on what a driver's enumerations may make us walk.
constexpr uint32_t kMaxEnumerated = 256;
constexpr uint32_t kBufferCount = 4;
constexpr int32_t kPollMilliseconds = 100;

// Repeats a call that a signal broke off (EINTR), so callers can take -1 as a real refusal and
// read errno for its cause.
int Ioctl(int fd, unsigned long request, void* argument)
{
  int result;
  do
    result = ioctl(fd, request, argument);
  while (result == -1 && errno == EINTR);
  return result;
}

bool IsRgb32(uint32_t pixelFormat)
{
  // Each of these lays a pixel out as blue, green, red and a fourth byte.
  return pixelFormat == V4L2_PIX_FMT_BGR32 || pixelFormat == V4L2_PIX_FMT_XBGR32 ||
         pixelFormat == V4L2_PIX_FMT_ABGR32;
}

// Motion JPEG: each buffer holds one whole JPEG image (many webcams offer
// nothing else at their larger sizes).
bool IsJpeg(uint32_t pixelFormat)
{
  return pixelFormat == V4L2_PIX_FMT_MJPEG || pixelFormat == V4L2_PIX_FMT_JPEG;
}

// The gate for layouts: GetCapabilities lists, SetFormat requests and Negotiated keeps only what
// passes here. A new layout also needs its row size in Negotiated and a branch in WaitSample or
// Convert, whose fallback copies four bytes per pixel.
bool IsConvertible(uint32_t pixelFormat)
{
  return pixelFormat == V4L2_PIX_FMT_YUYV || IsRgb32(pixelFormat) || IsJpeg(pixelFormat);
}

struct JpegErrors
{
  // Must stay the first member: libjpeg only knows the address of manager, and JpegErrorExit casts
  // that address back to the whole struct to reach jump.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg expects this handler not to return, and its standard one ends the process. The jump
// lands at the setjmp in DecodeMjpegFrame, which must still be on the stack.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo)
{
  std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

// A damaged frame is dropped, not reported: the next one follows at once.
void IgnoreJpegMessage(j_common_ptr) {}

// The scanline loop, apart from the function that holds the jump so that
// nothing it owns lives across a longjmp.
bool DecodeJpegRows(jpeg_decompress_struct& cinfo, int32_t width, int32_t height, uint8_t* bgrx)
{
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK)
    return false;
  // The frame must be the negotiated picture: a camera switching size
  // mid-stream never writes past the sample.
  if (cinfo.image_width != JDIMENSION(width) || cinfo.image_height != JDIMENSION(height) ||
      (cinfo.jpeg_color_space != JCS_YCbCr && cinfo.jpeg_color_space != JCS_GRAYSCALE &&
       cinfo.jpeg_color_space != JCS_RGB))
    return false;
  cinfo.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_width != JDIMENSION(width) || cinfo.output_height != JDIMENSION(height) ||
      cinfo.output_components != 4)
    return false;
  // For a height of 480, scanline 0 goes to row 479 and scanline 479 to row 0. jpeg_read_scanlines
  // advances output_scanline, so the address is worked out anew on each pass.
  while (cinfo.output_scanline < cinfo.output_height)
  {
    // The layer's rows run from the bottom of the picture up.
    JSAMPROW row = bgrx + size_t(height - 1 - int32_t(cinfo.output_scanline)) * size_t(width) * 4;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1)
      return false;
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

bool ValidSize(uint32_t width, uint32_t height)
{
  return width > 0 && height > 0 && width <= uint32_t(kMaxCaptureSize) && height <= uint32_t(kMaxCaptureSize);
}

// Turns an interval in seconds into units of 100 nanoseconds, rounded down: 1/30 gives 333333 and
// 1/5 gives 2000000. A zero denominator gives 0, which AddFrameTimes skips and SetFormat does not
// pass to the driver.
int64_t FrameTimeOf(const v4l2_fract& interval)
{
  if (interval.denominator == 0)
    return 0;
  return int64_t(interval.numerator) * 10000000 / int64_t(interval.denominator);
}

// The node numbers of dev/videoN, in number order.
std::vector<int32_t> VideoNodeNumbers(const std::string& folder)
{
  std::vector<int32_t> numbers;
  DIR* directory = opendir(folder.c_str());
  if (directory == nullptr)
    return numbers;
  while (dirent* entry = readdir(directory))
  {
    const char* name = entry->d_name;
    if (std::strncmp(name, "video", 5) != 0 || name[5] == 0)
      continue;
    char* end = nullptr;
    // The whole rest of the name has to be a number, so video1x is passed over. The upper limit
    // also turns away the LONG_MAX that strtol returns on overflow, before the cast to int32_t.
    const long number = std::strtol(name + 5, &end, 10);
    if (*end == 0 && number >= 0 && number < 4096)
      numbers.push_back(int32_t(number));
  }
  closedir(directory);
  // readdir promises no order; sorting by number puts video2 before video10 and keeps camera
  // indexes steady between listings of the same nodes.
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// capabilities describes the whole physical device, device_caps just the opened node. Using the
// latter where the driver fills it keeps out sibling nodes that do not capture video themselves.
uint32_t CapabilitiesOf(const v4l2_capability& capability)
{
  return (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? capability.device_caps : capability.capabilities;
}

// Analog standard index → the standard's bits.
constexpr v4l2_std_id kStandards[] = {
  V4L2_STD_NTSC_M,  V4L2_STD_PAL_B,   V4L2_STD_PAL_D,   V4L2_STD_PAL_G,   V4L2_STD_PAL_H,    V4L2_STD_PAL_I,
  V4L2_STD_PAL_M,   V4L2_STD_PAL_N,   V4L2_STD_PAL_Nc,  V4L2_STD_SECAM_B, V4L2_STD_SECAM_D,  V4L2_STD_SECAM_G,
  V4L2_STD_SECAM_H, V4L2_STD_SECAM_K, V4L2_STD_SECAM_K1, V4L2_STD_SECAM_L, V4L2_STD_NTSC_M_JP, V4L2_STD_NTSC_443,
};

// One opened camera. It owns the descriptor it is given, the wake event and the mappings, and
// releases them in its destructor, which also cleans up after a Start that failed halfway.
class V4L2Stream : public CaptureStream
{
public:
  V4L2Stream(int fd) : m_Fd(fd), m_Wake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

  ~V4L2Stream() override
  {
    if (m_Streaming)
    {
      v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      Ioctl(m_Fd, VIDIOC_STREAMOFF, &type);
    }
    for (const Mapping& mapping : m_Mappings)
      munmap(mapping.start, mapping.length);
    if (m_Wake >= 0)
      close(m_Wake);
    close(m_Fd);
  }

  bool GetCapabilities(std::vector<CaptureCapability>& capabilities) override
  {
    capabilities.clear();
    for (uint32_t f = 0; f < kMaxEnumerated; ++f)
    {
      v4l2_fmtdesc description = {};
      description.index = f;
      description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      // The call fails past the last index, which is the normal end of the list. An empty list
      // still returns true; setup then falls back to the camera's current format.
      if (Ioctl(m_Fd, VIDIOC_ENUM_FMT, &description) != 0)
        break;
      if (IsConvertible(description.pixelformat))
        AddSizes(description.pixelformat, capabilities);
    }
    return true;
  }

  // Reads the driver's format and, through Negotiated, also makes it the stream's own, so Start
  // can follow without any SetFormat. frameTime stays -1 when the driver does not report a rate.
  bool GetFormat(CaptureFormat& format) override
  {
    v4l2_format current = {};
    current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(m_Fd, VIDIOC_G_FMT, &current) != 0)
      return false;
    format.width = int32_t(std::min<uint32_t>(current.fmt.pix.width, INT32_MAX));
    format.height = int32_t(std::min<uint32_t>(current.fmt.pix.height, INT32_MAX));
    format.subtype = current.fmt.pix.pixelformat;
    format.frameTime = -1;
    v4l2_streamparm parameters = {};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(m_Fd, VIDIOC_G_PARM, &parameters) == 0)
      format.frameTime = FrameTimeOf(parameters.parm.capture.timeperframe);
    // A layout we cannot convert is switched to one we can, at this size.
    if (!IsConvertible(format.subtype))
    {
      CaptureFormat convertible = format;
      convertible.frameTime = -1;
      for (uint32_t subtype :
           {uint32_t(V4L2_PIX_FMT_YUYV), uint32_t(V4L2_PIX_FMT_BGR32), uint32_t(V4L2_PIX_FMT_MJPEG)})
      {
        convertible.subtype = subtype;
        if (SetFormat(convertible))
          return GetFormat(format);
      }
      return false;
    }
    return Negotiated(current);
  }

  bool SetFormat(const CaptureFormat& format) override
  {
    if (m_Streaming || !IsConvertible(format.subtype) || !ValidSize(uint32_t(format.width), uint32_t(format.height)))
      return false;
    v4l2_format wanted = {};
    wanted.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    wanted.fmt.pix.width = uint32_t(format.width);
    wanted.fmt.pix.height = uint32_t(format.height);
    wanted.fmt.pix.pixelformat = format.subtype;
    wanted.fmt.pix.field = V4L2_FIELD_NONE;
    // S_FMT may succeed with another size or layout than asked. That counts as a refusal here, but
    // the driver then already holds the altered format, so the caller has to put the old one back,
    // as videoInput::ApplyFormat does.
    if (Ioctl(m_Fd, VIDIOC_S_FMT, &wanted) != 0 || wanted.fmt.pix.pixelformat != format.subtype ||
        int32_t(wanted.fmt.pix.width) != format.width || int32_t(wanted.fmt.pix.height) != format.height ||
        !Negotiated(wanted))
      return false;
    if (format.frameTime > 0)
    {
      v4l2_streamparm parameters = {};
      parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      parameters.parm.capture.timeperframe.numerator = uint32_t(std::min<int64_t>(format.frameTime, UINT32_MAX));
      parameters.parm.capture.timeperframe.denominator = 10000000;
      // Drivers without frame-rate control keep their own: not a failure.
      Ioctl(m_Fd, VIDIOC_S_PARM, &parameters);
    }
    return true;
  }

  CrossbarResult RouteCrossbar(int32_t) override { return CrossbarResult::kNoCrossbar; }

  bool SetAnalogStandard(int32_t standardIndex) override
  {
    if (standardIndex < 0 || standardIndex >= int32_t(std::size(kStandards)))
      return false;
    v4l2_std_id wanted = kStandards[standardIndex];
    // A driver may list one entry that covers several standards, so an entry matches when it
    // shares a bit with the wanted one. Only the wanted bits are then set, not the whole entry.
    for (uint32_t i = 0; i < kMaxEnumerated; ++i)
    {
      v4l2_standard standard = {};
      standard.index = i;
      if (Ioctl(m_Fd, VIDIOC_ENUMSTD, &standard) != 0)
        return false;
      if ((standard.id & wanted) != 0)
        return Ioctl(m_Fd, VIDIOC_S_STD, &wanted) == 0;
    }
    return false;
  }

  bool Start() override
  {
    if (m_Wake < 0 || m_Width == 0)
      return false;
    v4l2_requestbuffers request = {};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (Ioctl(m_Fd, VIDIOC_REQBUFS, &request) != 0 || request.count == 0 || request.count > 32)
      return false;
    for (uint32_t i = 0; i < request.count; ++i)
    {
      v4l2_buffer buffer = {};
      buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buffer.memory = V4L2_MEMORY_MMAP;
      buffer.index = i;
      if (Ioctl(m_Fd, VIDIOC_QUERYBUF, &buffer) != 0 || buffer.length < m_ImageSize)
        return false;
      void* start = mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_Fd, buffer.m.offset);
      if (start == MAP_FAILED)
        return false;
      m_Mappings.push_back({static_cast<uint8_t*>(start), buffer.length});
      if (Ioctl(m_Fd, VIDIOC_QBUF, &buffer) != 0)
        return false;
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(m_Fd, VIDIOC_STREAMON, &type) != 0)
      return false;
    m_Streaming = true;
    // For 640 x 480 this is 1228800 bytes, the same figure CaptureDevice::SetSize computes;
    // SampleCB drops samples of any other length.
    m_Sample.resize(size_t(m_Width) * size_t(m_Height) * 4);
    return true;
  }

  SampleResult WaitSample(const uint8_t*& data, int32_t& length) override
  {
    pollfd waits[2] = {{m_Fd, POLLIN, 0}, {m_Wake, POLLIN, 0}};
    const int ready = poll(waits, 2, kPollMilliseconds);
    if (ready < 0)
      return errno == EINTR ? SampleResult::kTimedOut : SampleResult::kLost;
    // Checked ahead of the camera so that a stop wins over a waiting frame. The event is never
    // read back, so it stays signalled and each later call that gets this far also returns
    // kStopped.
    if ((waits[1].revents & POLLIN) != 0)
      return SampleResult::kStopped;
    if (ready == 0)
      return SampleResult::kTimedOut;
    if ((waits[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
      return SampleResult::kLost;

    v4l2_buffer buffer = {};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    // The descriptor is non-blocking, so a wake without a finished buffer gives EAGAIN and counts
    // as a timeout, not as a lost camera.
    if (Ioctl(m_Fd, VIDIOC_DQBUF, &buffer) != 0)
      return errno == EAGAIN ? SampleResult::kTimedOut : SampleResult::kLost;
    if (buffer.index >= m_Mappings.size())
      return SampleResult::kLost;
    const Mapping& mapping = m_Mappings[buffer.index];
    const uint32_t used = std::min(buffer.bytesused, mapping.length);
    if (IsJpeg(m_PixelFormat))
    {
      // A frame that does not decode to the picture goes on at its own
      // length, so the layer drops it as it drops a short one.
      const bool decoded = DecodeMjpegFrame(mapping.start, used, int32_t(m_Width), int32_t(m_Height), m_Sample.data());
      length = decoded ? int32_t(m_Sample.size()) : int32_t(used);
    }
    else if (used >= m_ImageSize)
    {
      Convert(mapping.start);
      length = int32_t(m_Sample.size());
    }
    else
    {
      // A short frame: handed on at its own length so the layer drops it.
      length = int32_t(used);
    }
    data = m_Sample.data();
    // data points into m_Sample, not into the mapping, so the driver gets its buffer back at once
    // and ReleaseSample has nothing to do. The next WaitSample may overwrite the bytes.
    if (Ioctl(m_Fd, VIDIOC_QBUF, &buffer) != 0)
      return SampleResult::kLost;
    return SampleResult::kSample;
  }

  void ReleaseSample() override {}

  void Interrupt() override
  {
    const uint64_t one = 1;
    if (m_Wake >= 0)
      (void)!write(m_Wake, &one, sizeof(one));
  }

private:
  struct Mapping
  {
    uint8_t* start;
    uint32_t length;
  };

  // Keeps a format the driver agreed to once its line and image sizes hold
  // the picture.
  bool Negotiated(const v4l2_format& format)
  {
    const v4l2_pix_format& pix = format.fmt.pix;
    if (!ValidSize(pix.width, pix.height) || !IsConvertible(pix.pixelformat))
      return false;
    // A JPEG frame's length varies; its rows are only known once decoded.
    const uint32_t bytesPerPixel = pix.pixelformat == V4L2_PIX_FMT_YUYV ? 2 : 4;
    // A driver's line length may include padding but is not taken below the bare row: 640 YUYV
    // pixels need at least 1280 bytes. The 64-bit product below catches images too large for
    // m_ImageSize.
    const uint32_t stride =
      IsJpeg(pix.pixelformat) ? pix.width * 4 : std::max(pix.bytesperline, pix.width * bytesPerPixel);
    const uint64_t image = uint64_t(stride) * pix.height;
    if (image > UINT32_MAX)
      return false;
    m_Width = pix.width;
    m_Height = pix.height;
    m_PixelFormat = pix.pixelformat;
    m_Stride = stride;
    m_ImageSize = uint32_t(image);
    return true;
  }

  void Convert(const uint8_t* frame)
  {
    for (uint32_t row = 0; row < m_Height; ++row)
    {
      // The layer's rows run from the bottom of the picture up.
      const uint8_t* in = frame + size_t(m_Stride) * row;
      uint8_t* out = m_Sample.data() + size_t(m_Height - 1 - row) * size_t(m_Width) * 4;
      if (m_PixelFormat == V4L2_PIX_FMT_YUYV)
        ConvertYuyvRow(in, int32_t(m_Width), out);
      else
        std::memcpy(out, in, size_t(m_Width) * 4);
    }
  }

  void AddSizes(uint32_t pixelFormat, std::vector<CaptureCapability>& capabilities)
  {
    for (uint32_t s = 0; s < kMaxEnumerated; ++s)
    {
      v4l2_frmsizeenum size = {};
      size.index = s;
      size.pixel_format = pixelFormat;
      if (Ioctl(m_Fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0)
        return;
      CaptureCapability capability;
      capability.subtype = pixelFormat;
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE)
      {
        capability.minWidth = capability.maxWidth = int32_t(std::min<uint32_t>(size.discrete.width, INT32_MAX));
        capability.minHeight = capability.maxHeight = int32_t(std::min<uint32_t>(size.discrete.height, INT32_MAX));
        capability.widthStep = capability.heightStep = 1;
      }
      else
      {
        const v4l2_frmsize_stepwise& range = size.stepwise;
        if (!ValidSize(range.min_width, range.min_height) || !ValidSize(range.max_width, range.max_height))
          continue;
        capability.minWidth = int32_t(range.min_width);
        capability.maxWidth = int32_t(range.max_width);
        capability.minHeight = int32_t(range.min_height);
        capability.maxHeight = int32_t(range.max_height);
        capability.widthStep = size.type == V4L2_FRMSIZE_TYPE_CONTINUOUS ? 1 : int32_t(std::min<uint32_t>(range.step_width, kMaxCaptureSize));
        capability.heightStep = size.type == V4L2_FRMSIZE_TYPE_CONTINUOUS ? 1 : int32_t(std::min<uint32_t>(range.step_height, kMaxCaptureSize));
      }
      if (!ValidSize(uint32_t(capability.minWidth), uint32_t(capability.minHeight)) ||
          !ValidSize(uint32_t(capability.maxWidth), uint32_t(capability.maxHeight)) ||
          capability.minWidth > capability.maxWidth || capability.minHeight > capability.maxHeight)
        continue;
      AddFrameTimes(capability);
      capabilities.push_back(capability);
      if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE)
        return;
    }
  }

  // Gathers the span of frame times the driver offers at the capability's smallest size. Intervals
  // of 1/30, 1/15 and 1/5 give 333333 to 2000000. If none is usable both ends stay 0;
  // ClampFrameTime then yields 0 for a request and SetFormat leaves the rate alone.
  void AddFrameTimes(CaptureCapability& capability)
  {
    int64_t shortest = 0, longest = 0;
    for (uint32_t i = 0; i < kMaxEnumerated; ++i)
    {
      v4l2_frmivalenum interval = {};
      interval.index = i;
      interval.pixel_format = capability.subtype;
      interval.width = uint32_t(capability.minWidth);
      interval.height = uint32_t(capability.minHeight);
      if (Ioctl(m_Fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) != 0)
        break;
      int64_t low, high;
      if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE)
        low = high = FrameTimeOf(interval.discrete);
      else
      {
        low = FrameTimeOf(interval.stepwise.min);
        high = FrameTimeOf(interval.stepwise.max);
      }
      if (low <= 0 || high < low)
        continue;
      shortest = shortest == 0 ? low : std::min(shortest, low);
      longest = std::max(longest, high);
      if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE)
        break;
    }
    capability.minFrameTime = shortest;
    capability.maxFrameTime = longest;
  }

  int m_Fd;
  int m_Wake;
  bool m_Streaming = false;
  uint32_t m_Width = 0;
  uint32_t m_Height = 0;
  uint32_t m_PixelFormat = 0;
  uint32_t m_Stride = 0;
  uint32_t m_ImageSize = 0;
  std::vector<Mapping> m_Mappings;
  std::vector<uint8_t> m_Sample;
};

inline uint8_t Clamp255(int32_t value)
{
  return uint8_t(std::clamp(value, 0, 255));
}
}

void ConvertYuyvRow(const uint8_t* source, int32_t width, uint8_t* bgrx)
{
  for (int32_t x = 0; x < width; ++x, bgrx += 4)
  {
    // Two pixels share four bytes: for x = 3 the group starts at byte 4, the brightness is byte 6,
    // and U and V are bytes 5 and 7, the same as for x = 2.
    const uint8_t* pair = source + size_t(x / 2) * 4;
    // The factors are scaled by 256, and the added 128 rounds the later shift by 8. With U and V
    // at 128, Y = 16 gives 128 >> 8 = 0 and Y = 235 gives 65390 >> 8 = 255. Strong colours fall
    // outside 0 to 255, hence the clamp.
    const int32_t c = 298 * (int32_t(pair[(x & 1) * 2]) - 16) + 128;
    const int32_t d = int32_t(pair[1]) - 128;
    const int32_t e = int32_t(pair[3]) - 128;
    bgrx[0] = Clamp255((c + 516 * d) >> 8);
    bgrx[1] = Clamp255((c - 100 * d - 208 * e) >> 8);
    bgrx[2] = Clamp255((c + 409 * e) >> 8);
    bgrx[3] = 0xFF;
  }
}

bool DecodeMjpegFrame(const uint8_t* data, size_t size, int32_t width, int32_t height, uint8_t* bgrx)
{
  if (data == nullptr || size < 2 || width <= 0 || height <= 0)
    return false;
  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = &JpegErrorExit;
  errors.manager.output_message = &IgnoreJpegMessage;
  // A libjpeg error raised from here on comes back through this branch. It is armed before
  // jpeg_create_decompress so that errors there land here too.
  if (setjmp(errors.jump) != 0)
  {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  const bool decoded = DecodeJpegRows(cinfo, width, height, bgrx);
  jpeg_destroy_decompress(&cinfo);
  return decoded;
}

V4L2CaptureSource::V4L2CaptureSource(std::string deviceFolder) : m_DeviceFolder(std::move(deviceFolder)) {}

void V4L2CaptureSource::ListNodes(std::vector<std::string>& paths, std::vector<std::string>& names) const
{
  paths.clear();
  names.clear();
  for (int32_t number : VideoNodeNumbers(m_DeviceFolder))
  {
    const std::string path = m_DeviceFolder + "/video" + std::to_string(number);
    // A node that cannot be opened is left out of both lists, so indexes count usable cameras, not
    // node numbers: with video0 unusable, a usable video1 becomes index 0.
    const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      continue;
    v4l2_capability capability = {};
    const bool camera = Ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0 &&
                        (CapabilitiesOf(capability) & V4L2_CAP_VIDEO_CAPTURE) != 0 &&
                        (CapabilitiesOf(capability) & V4L2_CAP_STREAMING) != 0;
    close(fd);
    if (!camera)
      continue;
    const char* card = reinterpret_cast<const char*>(capability.card);
    paths.push_back(path);
    names.emplace_back(card, strnlen(card, sizeof(capability.card)));
  }
}

void V4L2CaptureSource::ListDevices(std::vector<std::string>& names)
{
  std::vector<std::string> paths;
  ListNodes(paths, names);
}

std::unique_ptr<CaptureStream> V4L2CaptureSource::Open(int32_t index)
{
  std::vector<std::string> paths, names;
  // The nodes are probed again, so index applies to the cameras present now; one that came or went
  // since the caller's listing may have shifted it.
  ListNodes(paths, names);
  if (index < 0 || size_t(index) >= paths.size())
    return nullptr;
  const int fd = open(paths[size_t(index)].c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  return std::make_unique<V4L2Stream>(fd);
}
}
