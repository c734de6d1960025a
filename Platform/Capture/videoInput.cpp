/*
 * Runs a polled camera layer over a CaptureSource, with a fixed set of device slots that each have
 * their own stream, streaming thread and sample buffer. A setup call opens the camera, settles the
 * format, sizes the buffer and then starts the thread. That thread copies samples into the slot's
 * SampleGrabberCallback, which holds one frame; HasNewFrame reports it and GetPixels takes it,
 * after which the next sample is let in. The callback's lock and event pass the frame between the
 * two sides. Frame rate and size requests count only before setup, and stopping replaces the
 * slot's device with a fresh one.
 */
#include "Platform/Capture/videoInput.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include "Platform/Capture/SyntheticCapture.h"
#include "Platform/Capture/V4L2Capture.h"
#include "Runtime/Utilities/LogAssert.h"

namespace capture
{
void ManualResetEvent::Set()
{
  {
    std::lock_guard<std::mutex> hold(m_Lock);
    m_Set = true;
  }
  m_Changed.notify_all();
}

void ManualResetEvent::Reset()
{
  std::lock_guard<std::mutex> hold(m_Lock);
  m_Set = false;
}

bool ManualResetEvent::IsSet()
{
  std::lock_guard<std::mutex> hold(m_Lock);
  return m_Set;
}

bool ManualResetEvent::WaitFor(int32_t milliseconds)
{
  std::unique_lock<std::mutex> hold(m_Lock);
  // The condition is tested before sleeping, so an event set earlier returns at once, and a
  // spurious wake-up goes back to waiting. False means the time ran out.
  return m_Changed.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return m_Set; });
}

void SampleGrabberCallback::SetupBuffer(int32_t expectedSize)
{
  std::lock_guard<std::mutex> hold(critSection);
  numBytes = expectedSize;
  pixels.assign(size_t(expectedSize), 0);
  newFrame = false;
  bufferSetup = true;
}

// Runs on the streaming thread. The event is set only after the copy is complete, so GetPixels
// wakes to a whole frame. A sample of the wrong length leaves freezeCheck alone, so a camera that
// sends nothing else ends up counted as frozen.
void SampleGrabberCallback::SampleCB(const uint8_t* data, int32_t length)
{
  // One untaken frame at most: later samples are dropped until it is taken.
  if (hasNewFrameEvent.IsSet() || data == nullptr)
    return;
  bool sizesMatch;
  {
    // SetupBuffer sizes the buffer under this lock from another thread: the
    // size is read with the copy it guards.
    std::lock_guard<std::mutex> hold(critSection);
    latestBufferLength = length;
    sizesMatch = length == numBytes;
    if (sizesMatch)
    {
      std::memcpy(pixels.data(), data, size_t(length));
      newFrame = true;
      freezeCheck = 1;
    }
  }
  if (!sizesMatch)
  {
    ErrorString("SampleCB() - buffer sizes do not match");
    return;
  }
  hasNewFrameEvent.Set();
}

CaptureDevice::CaptureDevice() : sgCallback(std::make_unique<SampleGrabberCallback>())
{
  streamingThread.SetName("Camera capture");
}

CaptureDevice::~CaptureDevice()
{
  StopStreaming();
}

void CaptureDevice::StopStreaming()
{
  // The order matters: the interrupt ends a pending WaitSample, the wait lets StreamingEntry
  // leave, and only then may the stream it uses be destroyed.
  if (stream != nullptr)
    stream->Interrupt();
  streamingThread.WaitForExit();
  stream.reset();
}

// Works once per CaptureDevice; a new size needs a fresh device from StopDevice. The buffer takes
// four bytes per pixel, 1228800 for 640 x 480, and both callers have checked the sides with
// ValidSize.
void CaptureDevice::SetSize(int32_t newWidth, int32_t newHeight)
{
  if (sizeSet)
  {
    ErrorString("Error camera size should not be set more than once");
    return;
  }
  width = newWidth;
  height = newHeight;
  videoSize = newWidth * newHeight * 4;
  sizeSet = true;
  if (!sgCallback->bufferSetup)
    sgCallback->SetupBuffer(videoSize);
}

namespace
{
// The streaming side: samples go to the device's callback until the layer
// interrupts the stream or the camera goes away.
void* StreamingEntry(void* userData)
{
  CaptureDevice& device = *static_cast<CaptureDevice*>(userData);
  for (;;)
  {
    const uint8_t* data = nullptr;
    int32_t length = 0;
    const SampleResult result = device.stream->WaitSample(data, length);
    if (result == SampleResult::kTimedOut)
      continue;
    // kStopped and kLost both end the thread. After a loss readyToCapture stays true, so the layer
    // notices only that frames no longer come, through HasNewFrame's freeze check.
    if (result != SampleResult::kSample)
      break;
    device.sgCallback->SampleCB(data, length);
    device.stream->ReleaseSample();
  }
  return nullptr;
}

bool ValidSize(int32_t width, int32_t height)
{
  return width > 0 && height > 0 && width <= kMaxCaptureSize && height <= kMaxCaptureSize;
}

// The value of [minimum, maximum] in steps of step closest to target; the
// first one on a tie.
int32_t ClosestStep(int32_t minimum, int32_t maximum, int32_t step, int32_t target, bool& exact)
{
  // From 160 to 640 in steps of 16, a target of 330 gives 336 (6 away, against 10 for 320), and
  // 328 gives 320 because a tie keeps the earlier value. step must be above 0 or the loop might
  // not end; the 64-bit counter cannot wrap near INT32_MAX.
  int32_t best = minimum;
  exact = false;
  for (int64_t value = minimum; value <= maximum; value += step)
  {
    if (value == target)
    {
      exact = true;
      return target;
    }
    if (std::abs(int64_t(target) - value) < std::abs(int64_t(target) - best))
      best = int32_t(value);
  }
  return best;
}

int64_t ClampFrameTime(int64_t requested, const CaptureCapability& capability)
{
  // A negative request means none was made. Otherwise the value is brought into the camera's
  // range: 166666 against 333333 to 2000000 gives 333333. The inner max keeps std::clamp's upper
  // bound from falling below its lower one.
  if (requested < 0)
    return -1;
  return std::clamp(requested, capability.minFrameTime, std::max(capability.minFrameTime, capability.maxFrameTime));
}
}

videoInput::videoInput(std::unique_ptr<CaptureSource> source) : m_Source(std::move(source))
{
  for (std::unique_ptr<CaptureDevice>& device : m_Devices)
    device = std::make_unique<CaptureDevice>();
}

videoInput::~videoInput() = default;

void videoInput::SetSource(std::unique_ptr<CaptureSource> source)
{
  for (int32_t i = 0; i < kMaxDevices; ++i)
    StopDevice(i);
  m_Source = std::move(source);
  m_DevicesFound = 0;
}

// Fills the name table that GetDeviceName and setup read, so names are as old as the last call.
// The returned count may exceed kMaxDevices, although no more names than that are kept.
int32_t videoInput::CountDevices()
{
  std::vector<std::string> names;
  m_Source->ListDevices(names);
  const size_t kept = std::min(names.size(), size_t(kMaxDevices));
  for (size_t i = 0; i < kept; ++i)
  {
    const size_t length = std::min(names[i].size(), size_t(kNameLength - 2));
    std::memcpy(m_DeviceNames[i], names[i].data(), length);
    m_DeviceNames[i][length] = 0;
  }
  return int32_t(std::min(names.size(), size_t(std::numeric_limits<int32_t>::max())));
}

const char* videoInput::GetDeviceName(int32_t index) const
{
  if (index < 0 || index >= kMaxDevices)
    return nullptr;
  return m_DeviceNames[index];
}

void videoInput::SetFrameRate(int32_t index, int32_t framesPerSecond)
{
  if (index < 0 || index >= kMaxDevices || m_Devices[index]->readyToCapture || framesPerSecond <= 0)
    return;
  m_Devices[index]->requestedFrameTime = 10000000 / framesPerSecond;
}

bool videoInput::SetupDevice(int32_t index, int32_t width, int32_t height)
{
  if (index < 0 || index >= kMaxDevices || m_Devices[index]->readyToCapture)
    return false;
  CaptureDevice& device = *m_Devices[index];
  device.tryWidth = width;
  device.tryHeight = height;
  device.tryDiffSize = true;
  return BeginSetup(index);
}

bool videoInput::SetupDeviceWithConnection(int32_t index, int32_t width, int32_t height, int32_t connectionIndex)
{
  if (index < 0 || index >= kMaxDevices || m_Devices[index]->readyToCapture)
    return false;
  // Connection index → physical type: composite, S-Video, tuner, USB, 1394.
  static constexpr int32_t kPhysicalTypes[] = {2, 3, 1, 11, 10};
  CaptureDevice& device = *m_Devices[index];
  if (connectionIndex >= 0 && connectionIndex < int32_t(std::size(kPhysicalTypes)))
  {
    device.connection = kPhysicalTypes[connectionIndex];
    device.storeConn = connectionIndex;
  }
  device.useCrossbar = true;
  device.tryWidth = width;
  device.tryHeight = height;
  device.tryDiffSize = true;
  return BeginSetup(index);
}

bool videoInput::ValidSetUpIndex(int32_t index) const
{
  return index >= 0 && index < m_DevicesFound && index < kMaxDevices && m_Devices[index]->readyToCapture;
}

bool videoInput::IsDeviceSetup(int32_t index) const
{
  return ValidSetUpIndex(index);
}

int32_t videoInput::GetWidth(int32_t index) const
{
  return ValidSetUpIndex(index) ? m_Devices[index]->width : 0;
}

int32_t videoInput::GetHeight(int32_t index) const
{
  return ValidSetUpIndex(index) ? m_Devices[index]->height : 0;
}

int32_t videoInput::GetDeviceCount()
{
  std::vector<std::string> names;
  m_Source->ListDevices(names);
  return int32_t(std::min(names.size(), size_t(std::numeric_limits<int32_t>::max())));
}

bool videoInput::BeginSetup(int32_t index)
{
  m_DevicesFound = GetDeviceCount();
  if (index >= m_DevicesFound)
  {
    ErrorString(FormatString("Device %d not found - you have %d devices available", index, m_DevicesFound).c_str());
    return false;
  }
  if (m_Devices[index]->readyToCapture)
  {
    ErrorString(FormatString("Can't setup, device %d is currently being used", index).c_str());
    return false;
  }
  return BuildCaptureGraph(index) == 0;
}

// StopDevice destroys the CaptureDevice, so a caller's reference to it is dead after this call and
// the caller must return at once.
int32_t videoInput::FailSetup(int32_t index, const char* message)
{
  ErrorString(message);
  StopDevice(index);
  return -1;
}

bool videoInput::ApplyFormat(CaptureDevice& device, const CaptureFormat& format)
{
  // The old format is read first because a failed SetFormat may have left the driver on another
  // one; restoring it lets BuildCaptureGraph fall back to the size it read earlier.
  CaptureFormat old;
  if (!device.stream->GetFormat(old))
    return false;
  CaptureFormat wanted = format;
  wanted.frameTime = device.requestedFrameTime >= 0 ? format.frameTime : -1;
  if (device.stream->SetFormat(wanted))
    return true;
  device.stream->SetFormat(old);
  return false;
}

void videoInput::RouteCrossbar(CaptureDevice& device)
{
  if (device.stream->RouteCrossbar(device.connection) == CrossbarResult::kNoSuchInput)
    ErrorString("Didn't find specified Physical Connection type. Using Default.");
}

// Returns 0 or, after FailSetup has replaced the slot's device, -1. The steps depend on each
// other: the input is routed before the format is read, the buffer is sized before samples can
// arrive, and readyToCapture is set last, once the streaming thread has been launched.
int32_t videoInput::BuildCaptureGraph(int32_t index)
{
  CaptureDevice& device = *m_Devices[index];
  device.myID = index;
  device.setupStarted = true;

  device.stream = m_Source->Open(index);
  if (device.stream == nullptr)
    return FailSetup(index, "ERROR - Could not find specified video device");
  std::strncpy(device.nDeviceName, m_DeviceNames[index], sizeof(device.nDeviceName) - 1);

  if (device.useCrossbar)
    RouteCrossbar(device);

  CaptureFormat current;
  if (!device.stream->GetFormat(current))
    return FailSetup(index, "Couldn't getFormat for pAmMediaType!");

  bool sized = false;
  if (device.tryDiffSize)
  {
    std::vector<CaptureCapability> capabilities;
    CaptureFormat closest;
    if (device.stream->GetCapabilities(capabilities) &&
        FindClosestFormat(capabilities, device.tryWidth, device.tryHeight, device.requestedFrameTime, closest) &&
        ValidSize(closest.width, closest.height) && ApplyFormat(device, closest))
    {
      device.SetSize(closest.width, closest.height);
      sized = true;
    }
  }
  if (!sized)
  {
    if (device.requestedFrameTime >= 0)
    {
      current.frameTime = device.requestedFrameTime;
      device.stream->SetFormat(current);
    }
    if (!ValidSize(current.width, current.height))
      return FailSetup(index, FormatString("The camera reports a frame size of %dx%d: at most %d pixels on a side "
                                           "are taken.", current.width, current.height, kMaxCaptureSize).c_str());
    device.SetSize(current.width, current.height);
  }

  if (!device.stream->Start())
    return FailSetup(index, "Could not start graph");
  device.streamingThread.Run(&StreamingEntry, &device);
  device.readyToCapture = true;
  return 0;
}

// Takes the first capability that holds the exact size, else the nearest by width difference plus
// height difference. For 800 x 600, 640 x 480 is 280 away and 1280 x 720 is 600 away, so the
// former wins; ties keep the earlier one. found is not written when the result is false.
bool videoInput::FindClosestFormat(const std::vector<CaptureCapability>& capabilities, int32_t width, int32_t height,
                                   int64_t requestedFrameTime, CaptureFormat& found)
{
  bool any = false;
  int64_t bestDistance = std::numeric_limits<int64_t>::max();
  for (const CaptureCapability& capability : capabilities)
  {
    if (width == 0 && height == 0)
    {
      found = {capability.maxWidth, capability.maxHeight, capability.subtype, ClampFrameTime(requestedFrameTime, capability)};
      return true;
    }
    if (capability.widthStep <= 0 || capability.heightStep <= 0)
      continue;
    bool exactWidth = false, exactHeight = false;
    const int32_t closestWidth =
      ClosestStep(capability.minWidth, capability.maxWidth, capability.widthStep, width, exactWidth);
    const int32_t closestHeight =
      ClosestStep(capability.minHeight, capability.maxHeight, capability.heightStep, height, exactHeight);
    const CaptureFormat candidate = {closestWidth, closestHeight, capability.subtype,
                                     ClampFrameTime(requestedFrameTime, capability)};
    if (exactWidth && exactHeight)
    {
      found = candidate;
      return true;
    }
    const int64_t distance = std::abs(int64_t(width) - closestWidth) + std::abs(int64_t(height) - closestHeight);
    if (distance < bestDistance)
    {
      bestDistance = distance;
      found = candidate;
      any = true;
    }
  }
  return any;
}

// Returns 1 for an untaken frame, 0 for none and -1 when a frozen camera could not be restarted.
// Freezing is measured in calls, not time: each call on a running device raises freezeCheck and
// each stored sample sets it back to 1.
int32_t videoInput::HasNewFrame(int32_t index)
{
  if (!ValidSetUpIndex(index))
    return 0;
  CaptureDevice& device = *m_Devices[index];
  SampleGrabberCallback& callback = *device.sgCallback;
  bool frozen = false;
  int32_t result = 0;
  {
    std::lock_guard<std::mutex> hold(callback.critSection);
    result = callback.newFrame ? 1 : 0;
    if (device.nFramesRunning > kFramesBeforeFreezeCheck && callback.freezeCheck > device.nFramesForReconnect)
      frozen = true;
    ++callback.freezeCheck;
  }
  ++device.nFramesRunning;
  // Done outside the lock because RestartDevice destroys this device and its callback, mutex
  // included. device and callback must not be used after it.
  if (frozen && device.autoReconnect && !RestartDevice(index))
    return -1;
  return result;
}

bool videoInput::GetPixels(int32_t index, uint8_t* destination, int32_t destinationRowLength)
{
  if (!ValidSetUpIndex(index) || destination == nullptr)
    return false;
  CaptureDevice& device = *m_Devices[index];
  if (int64_t(destinationRowLength) < int64_t(device.width) * 4)
    return false;
  SampleGrabberCallback& callback = *device.sgCallback;
  // HasNewFrame can report a frame just before SampleCB sets the event; the wait covers that gap
  // as well as a frame still to come.
  if (!callback.hasNewFrameEvent.WaitFor(kFrameWaitMilliseconds))
    return false;
  {
    std::lock_guard<std::mutex> hold(callback.critSection);
    const uint8_t* source = callback.pixels.data();
    for (int32_t row = 0; row < device.height; ++row)
    {
      uint8_t* out = destination + size_t(row) * size_t(destinationRowLength);
      for (int32_t x = 0; x < device.width; ++x, source += 4, out += 4)
      {
        // Source bytes run blue, green, red; the output has red, green, blue at offsets 1 to 3.
        // Byte 0 of each pixel is left as the caller had it.
        out[1] = source[2];
        out[2] = source[1];
        out[3] = source[0];
      }
    }
    callback.newFrame = false;
  }
  // Reset comes last: while the event is set SampleCB drops samples, so none can replace the frame
  // during the copy or be marked as taken unseen.
  callback.hasNewFrameEvent.Reset();
  return true;
}

void videoInput::StopDevice(int32_t index)
{
  if (index < 0 || index >= kMaxDevices)
    return;
  // The old device's destructor waits for its streaming thread, so this can block until a pending
  // WaitSample returns. Requested rate, reconnect settings and connection go back to their
  // defaults.
  m_Devices[index] = std::make_unique<CaptureDevice>();
}

bool videoInput::RestartDevice(int32_t index)
{
  if (!ValidSetUpIndex(index))
    return false;
  // What the new device needs is copied out first, since StopDevice destroys the object that
  // device refers to.
  const CaptureDevice& device = *m_Devices[index];
  const int32_t connection = device.storeConn;
  const int32_t width = device.width;
  const int32_t height = device.height;
  const int32_t standard = device.formatType;
  const bool standardSet = device.analogStandardSet;
  const bool reconnect = device.autoReconnect;
  const int64_t frameTime = device.requestedFrameTime;
  const int32_t framesAllowed = device.nFramesForReconnect;

  StopDevice(index);
  if (frameTime >= 0)
    m_Devices[index]->requestedFrameTime = frameTime;
  if (!SetupDeviceWithConnection(index, width, height, connection))
    return false;
  if (standardSet)
    SetAnalogFormat(index, standard);
  m_Devices[index]->autoReconnect = reconnect;
  m_Devices[index]->nFramesForReconnect = framesAllowed;
  return true;
}

bool videoInput::SetAnalogFormat(int32_t index, int32_t standardIndex)
{
  if (index < 0 || index >= kMaxDevices || !m_Devices[index]->readyToCapture || standardIndex < 0 ||
      standardIndex > 17)
    return false;
  CaptureDevice& device = *m_Devices[index];
  // Remembered before the camera is asked, so a restart requests the standard again even if it is
  // refused now.
  device.formatType = standardIndex;
  device.analogStandardSet = true;
  if (!device.stream->SetAnalogStandard(standardIndex))
  {
    ErrorString("Couldn't set requested camera format");
    return false;
  }
  return true;
}

videoInput& GetVideoInput()
{
  // Runs once, on the first call, so the environment variable has to be set before then; later
  // changes have no effect.
  static videoInput layer([]() -> std::unique_ptr<CaptureSource> {
    const char* chosen = std::getenv("BRIMO_CAPTURE_SOURCE");
    if (chosen != nullptr && std::strcmp(chosen, "synthetic") == 0)
      return MakeSelfSteppingSyntheticSource();
    return std::make_unique<V4L2CaptureSource>();
  }());
  return layer;
}
}
