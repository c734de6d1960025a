/*
 * Simulates cameras in memory, so that the capture layer can run without hardware. The source and
 * its streams share one locked state: Open hands out a stream for a camera, WaitSample renders a
 * test pattern into that stream's buffer, and ReleaseSample counts the frame as handled. Frames
 * come either at the format's own rate or one by one from StepFrame, which blocks until the
 * streaming thread has released the frame it asked for. Opening a camera again or unplugging it
 * kills its earlier streams, whose WaitSample then reports the camera lost.
 */
#include "Platform/Capture/SyntheticCapture.h"

#include <chrono>
#include <condition_variable>

namespace capture
{
// One slot per added camera. Unplugging only clears a flag and keeps the slot, so the indices held
// by streams and callers still match.
struct SyntheticCaptureSource::CameraState
{
  SyntheticCamera camera;
  bool plugged = true;
  bool frozen = false;
  bool wrongSize = false;
  int32_t openCount = 0;
  CaptureFormat format;
  // This and the analog standard stay -1 until a request matches the camera's list. Open does not
  // reset them, so they can be read after the stream is gone.
  int32_t routedInput = -1;
  int32_t analogStandard = -1;
  // The open stream, if any: streams of an older generation are dead.
  int32_t generation = 0;
  bool streaming = false;
  bool interrupted = false;
  // Frames asked for and frames released; when they are equal, a hand-stepped stream has nothing
  // to deliver.
  int64_t pendingFrames = 0;
  int64_t handledFrames = 0;
  // Open leaves this alone, so the pattern carries on where the last stream stopped.
  int32_t frameNumber = 0;
};

// Held by shared_ptr from the source and from each stream, so a stream may outlive its source. The
// lock guards everything in here.
struct SyntheticCaptureSource::Shared
{
  std::mutex lock;
  // Streaming threads and StepFrame callers of all cameras wait on this one condition, hence
  // notify_all: notify_one could wake a waiter that has nothing to do.
  std::condition_variable changed;
  std::vector<CameraState> cameras;
  bool selfStepping = false;
};

// Each channel wraps at 256, and the result depends only on the arguments, so a test can recompute
// any pixel. For x 5, row 3, frame 2: blue is 7, green 9, red (5 ^ 3) + 14 = 20.
void SyntheticPatternPixel(int32_t x, int32_t row, int32_t frame, uint8_t* bgrx)
{
  bgrx[0] = uint8_t(x + frame);
  bgrx[1] = uint8_t(row * 3);
  bgrx[2] = uint8_t((x ^ row) + 7 * frame);
  bgrx[3] = 0xFF;
}

// Minimum and maximum are equal, so only this exact size fits. Frame times run from 33.3 ms (about
// 30 frames a second) to 200 ms (5 a second).
CaptureCapability SyntheticCapability(int32_t width, int32_t height, int32_t step)
{
  CaptureCapability capability;
  capability.subtype = kSubtypeRGB32;
  capability.minWidth = capability.maxWidth = width;
  capability.minHeight = capability.maxHeight = height;
  capability.widthStep = capability.heightStep = step;
  capability.minFrameTime = 333333;
  capability.maxFrameTime = 2000000;
  return capability;
}

namespace
{
typedef SyntheticCaptureSource::Shared Shared;
typedef SyntheticCaptureSource::CameraState CameraState;

bool FitsCapability(const CaptureFormat& format, const CaptureCapability& capability)
{
  auto fits = [](int32_t value, int32_t minimum, int32_t maximum, int32_t step) {
    // Sizes count in steps from the minimum: with 160 to 640 in steps of 160, 480 fits and 500
    // does not. Without a step only the minimum fits.
    return value >= minimum && value <= maximum && (step <= 0 ? value == minimum : (value - minimum) % step == 0);
  };
  // The frame time is not compared, so any rate is accepted with a matching size and layout.
  return format.subtype == capability.subtype &&
         fits(format.width, capability.minWidth, capability.maxWidth, capability.widthStep) &&
         fits(format.height, capability.minHeight, capability.maxHeight, capability.heightStep);
}

class SyntheticStream : public CaptureStream
{
public:
  SyntheticStream(std::shared_ptr<Shared> shared, int32_t camera, int32_t generation)
    : m_Shared(std::move(shared)), m_Camera(camera), m_Generation(generation)
  {
  }

  ~SyntheticStream() override
  {
    std::lock_guard<std::mutex> hold(m_Shared->lock);
    // Only a live stream may clear the flag; a dead one would otherwise stop the stream that
    // replaced it.
    if (CameraState* state = Live())
      state->streaming = false;
    m_Shared->changed.notify_all();
  }

  bool GetCapabilities(std::vector<CaptureCapability>& capabilities) override
  {
    std::lock_guard<std::mutex> hold(m_Shared->lock);
    const CameraState* state = Live();
    if (state == nullptr)
      return false;
    capabilities = state->camera.capabilities;
    return true;
  }

  bool GetFormat(CaptureFormat& format) override
  {
    std::lock_guard<std::mutex> hold(m_Shared->lock);
    const CameraState* state = Live();
    if (state == nullptr)
      return false;
    format = state->format;
    return true;
  }

  bool SetFormat(const CaptureFormat& format) override
  {
    std::lock_guard<std::mutex> hold(m_Shared->lock);
    CameraState* state = Live();
    // Refused while streaming, because Start sizes the sample buffer from the format.
    if (state == nullptr || state->streaming)
      return false;
    for (const CaptureCapability& capability : state->camera.capabilities)
    {
      if (FitsCapability(format, capability))
      {
        state->format = format;
        return true;
      }
    }
    return false;
  }

  CrossbarResult RouteCrossbar(int32_t physicalType) override
  {
    std::lock_guard<std::mutex> hold(m_Shared->lock);
    CameraState* state = Live();
    if (state == nullptr || state->camera.crossbarInputs.empty())
      return CrossbarResult::kNoCrossbar;
    for (int32_t input : state->camera.crossbarInputs)
    {
      if (input == physicalType)
      {
        state->routedInput = physicalType;
        return CrossbarResult::kRouted;
      }
    }
    return CrossbarResult::kNoSuchInput;
  }

  bool SetAnalogStandard(int32_t standardIndex) override
  {
    std::lock_guard<std::mutex> hold(m_Shared->lock);
    CameraState* state = Live();
    if (state == nullptr)
      return false;
    for (int32_t listed : state->camera.analogStandards)
    {
      if (listed == standardIndex)
      {
        state->analogStandard = standardIndex;
        return true;
      }
    }
    return false;
  }

  bool Start() override
  {
    std::lock_guard<std::mutex> hold(m_Shared->lock);
    CameraState* state = Live();
    if (state == nullptr)
      return false;
    state->streaming = true;
    // Four bytes per pixel: 320 × 240 takes 307200 bytes. Render relies on this size and does not
    // check it.
    const size_t bytes = size_t(state->format.width) * size_t(state->format.height) * 4;
    m_Sample.resize(bytes);
    return true;
  }

  SampleResult WaitSample(const uint8_t*& data, int32_t& length) override
  {
    std::unique_lock<std::mutex> hold(m_Shared->lock);
    CameraState* state = Live();
    if (state == nullptr)
      return SampleResult::kLost;
    // Stays set until the camera is opened again, so an Interrupt that arrives between two waits
    // is not missed.
    if (state->interrupted)
      return SampleResult::kStopped;
    if (m_Shared->selfStepping)
    {
      // A format without a frame time runs at about 30 frames a second.
      const int64_t frameTime = state->format.frameTime > 0 ? state->format.frameTime : 333333;
      // Dividing 100-nanosecond units by 10 gives microseconds. The wait drops the lock, so the
      // state has to be looked up and checked again afterwards.
      m_Shared->changed.wait_for(hold, std::chrono::microseconds(frameTime / 10));
      state = Live();
      if (state == nullptr)
        return SampleResult::kLost;
      if (state->interrupted)
        return SampleResult::kStopped;
      if (state->frozen)
        return SampleResult::kTimedOut;
      // Counts the frame as asked for, which keeps the two counters in step once ReleaseSample
      // runs.
      ++state->pendingFrames;
    }
    else if (state->pendingFrames == state->handledFrames)
    {
      // Tests step frames by hand; a short wait keeps an idle stream cheap.
      m_Shared->changed.wait_for(hold, std::chrono::milliseconds(100));
      // Returned even when a frame or an interrupt ended the wait; the next call starts from the
      // top and picks it up.
      return SampleResult::kTimedOut;
    }
    Render(*state);
    data = m_Sample.data();
    // The simulated fault reports one pixel too few, such as 307196 bytes for 320 × 240, while the
    // buffer itself stays whole.
    length = int32_t(m_Sample.size()) - (state->wrongSize ? 4 : 0);
    return SampleResult::kSample;
  }

  void ReleaseSample() override
  {
    std::lock_guard<std::mutex> hold(m_Shared->lock);
    // This count is what StepFrame waits for, so a sample that is never released keeps its caller
    // blocked.
    if (CameraState* state = Live())
      ++state->handledFrames;
    m_Shared->changed.notify_all();
  }

  void Interrupt() override
  {
    std::lock_guard<std::mutex> hold(m_Shared->lock);
    if (CameraState* state = Live())
      state->interrupted = true;
    m_Shared->changed.notify_all();
  }

private:
  // Call with the lock held, and again after any wait. Null means the camera was unplugged or
  // opened anew since this stream was made.
  CameraState* Live()
  {
    CameraState& state = m_Shared->cameras[size_t(m_Camera)];
    return state.plugged && state.generation == m_Generation ? &state : nullptr;
  }

  void Render(CameraState& state)
  {
    const int32_t width = state.format.width;
    const int32_t height = state.format.height;
    uint8_t* out = m_Sample.data();
    for (int32_t row = 0; row < height; ++row)
      for (int32_t x = 0; x < width; ++x, out += 4)
        SyntheticPatternPixel(x, row, state.frameNumber, out);
    ++state.frameNumber;
  }

  std::shared_ptr<Shared> m_Shared;
  int32_t m_Camera;
  int32_t m_Generation;
  std::vector<uint8_t> m_Sample;
};
}

SyntheticCaptureSource::SyntheticCaptureSource(bool selfStepping) : m_Shared(std::make_shared<Shared>())
{
  m_Shared->selfStepping = selfStepping;
}

SyntheticCaptureSource::~SyntheticCaptureSource() = default;

void SyntheticCaptureSource::ListDevices(std::vector<std::string>& names)
{
  std::lock_guard<std::mutex> hold(m_Shared->lock);
  names.clear();
  for (const CameraState& state : m_Shared->cameras)
    if (state.plugged)
      names.push_back(state.camera.name);
}

std::unique_ptr<CaptureStream> SyntheticCaptureSource::Open(int32_t index)
{
  std::lock_guard<std::mutex> hold(m_Shared->lock);
  int32_t position = 0;
  for (size_t i = 0; i < m_Shared->cameras.size(); ++i)
  {
    CameraState& state = m_Shared->cameras[i];
    // Unplugged cameras do not advance the position, so indices match ListDevices: with slot 0
    // unplugged, index 0 opens slot 1. The stream keeps the slot number, which later unplugging
    // cannot shift.
    if (!state.plugged || position++ != index)
      continue;
    ++state.openCount;
    // From here on streams opened earlier on this camera are dead.
    ++state.generation;
    state.streaming = false;
    state.interrupted = false;
    state.pendingFrames = state.handledFrames = 0;
    state.format = state.camera.startFormat;
    // A camera without a start format takes the largest size and shortest frame time of its first
    // capability.
    if (state.format.width == 0 && !state.camera.capabilities.empty())
    {
      const CaptureCapability& first = state.camera.capabilities.front();
      state.format = {first.maxWidth, first.maxHeight, first.subtype, first.minFrameTime};
    }
    // Wakes a StepFrame still waiting on the previous generation.
    m_Shared->changed.notify_all();
    return std::make_unique<SyntheticStream>(m_Shared, int32_t(i), state.generation);
  }
  return nullptr;
}

// Returns the slot number that the control methods take. It differs from the device index once an
// earlier camera is unplugged.
int32_t SyntheticCaptureSource::AddCamera(const SyntheticCamera& camera)
{
  std::lock_guard<std::mutex> hold(m_Shared->lock);
  CameraState state;
  state.camera = camera;
  m_Shared->cameras.push_back(state);
  return int32_t(m_Shared->cameras.size()) - 1;
}

void SyntheticCaptureSource::SetFrozen(int32_t camera, bool frozen)
{
  std::lock_guard<std::mutex> hold(m_Shared->lock);
  // Here and in the methods below, at() throws std::out_of_range for a slot that was never added.
  m_Shared->cameras.at(size_t(camera)).frozen = frozen;
}

void SyntheticCaptureSource::SetWrongSize(int32_t camera, bool wrongSize)
{
  std::lock_guard<std::mutex> hold(m_Shared->lock);
  m_Shared->cameras.at(size_t(camera)).wrongSize = wrongSize;
}

void SyntheticCaptureSource::Unplug(int32_t camera)
{
  std::lock_guard<std::mutex> hold(m_Shared->lock);
  m_Shared->cameras.at(size_t(camera)).plugged = false;
  m_Shared->changed.notify_all();
}

// Asks for one frame and waits until it is released, so it must not run on the thread that handles
// the samples. False means no frame could be asked for, or the stream ended first.
bool SyntheticCaptureSource::StepFrame(int32_t camera)
{
  std::unique_lock<std::mutex> hold(m_Shared->lock);
  CameraState& state = m_Shared->cameras.at(size_t(camera));
  if (!state.plugged || !state.streaming || state.frozen || state.interrupted)
    return false;
  const int32_t generation = state.generation;
  const int64_t target = ++state.pendingFrames;
  m_Shared->changed.notify_all();
  // Besides the frame being handled, each way a stream can end must be listed here, or the caller
  // would wait forever.
  m_Shared->changed.wait(hold, [&] {
    return state.handledFrames >= target || state.generation != generation || !state.streaming ||
           state.interrupted || !state.plugged;
  });
  return state.handledFrames >= target;
}

int32_t SyntheticCaptureSource::GetOpenCount(int32_t camera)
{
  std::lock_guard<std::mutex> hold(m_Shared->lock);
  return m_Shared->cameras.at(size_t(camera)).openCount;
}

CaptureFormat SyntheticCaptureSource::GetFormat(int32_t camera)
{
  std::lock_guard<std::mutex> hold(m_Shared->lock);
  return m_Shared->cameras.at(size_t(camera)).format;
}

int32_t SyntheticCaptureSource::GetRoutedInput(int32_t camera)
{
  std::lock_guard<std::mutex> hold(m_Shared->lock);
  return m_Shared->cameras.at(size_t(camera)).routedInput;
}

int32_t SyntheticCaptureSource::GetAnalogStandard(int32_t camera)
{
  std::lock_guard<std::mutex> hold(m_Shared->lock);
  return m_Shared->cameras.at(size_t(camera)).analogStandard;
}

// Offers one camera with two fixed sizes. It has no crossbar inputs, so routing reports
// kNoCrossbar.
std::unique_ptr<CaptureSource> MakeSelfSteppingSyntheticSource()
{
  auto source = std::make_unique<SyntheticCaptureSource>(true);
  SyntheticCamera camera;
  camera.name = "Brimo Test Pattern";
  camera.capabilities.push_back(SyntheticCapability(320, 240));
  camera.capabilities.push_back(SyntheticCapability(640, 480));
  source->AddCamera(camera);
  return source;
}
}
