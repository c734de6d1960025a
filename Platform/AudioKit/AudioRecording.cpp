// Recording: the capture drivers (SDL2 capture and the scripted one of the
// tests) and the system's record operations, which write what a driver
// delivers into a user sample.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include "Platform/AudioKit/AudioKitInternal.h"

namespace AudioKit
{

namespace
{
// One float in a sample layout, clamped to its range.
void StoreSample(SoundFormat format, float value, uint8_t* out)
{
  // clamp passes NaN through, and turning NaN into an integer is undefined, so NaN is stored as
  // silence.
  const double v = std::isnan(value) ? 0.0 : std::clamp(double(value), -1.0, 1.0);
  switch (format)
  {
    // Full scale is lopsided in two's complement: -1.0 gives -128, but 1.0 would give 128, which
    // int8_t cannot hold, so the top is capped at 127. The wider integer layouts cap theirs for
    // the same reason.
    case SOUND_FORMAT_PCM8: out[0] = uint8_t(int8_t(std::min(v * 128.0, 127.0))); break;
    case SOUND_FORMAT_PCM16:
    {
      const int16_t s = int16_t(std::min(v * 32768.0, 32767.0));
      std::memcpy(out, &s, 2);
      break;
    }
    case SOUND_FORMAT_PCM24:
    {
      // Going through int32_t keeps the sign: -1.0 becomes 0xFF800000, and its low three bytes are
      // written lowest first as 00 00 80.
      const uint32_t s = uint32_t(int32_t(std::min(v * 8388608.0, 8388607.0)));
      out[0] = uint8_t(s);
      out[1] = uint8_t(s >> 8);
      out[2] = uint8_t(s >> 16);
      break;
    }
    case SOUND_FORMAT_PCM32:
    {
      // The arithmetic must stay in double: a float cannot hold 2147483647 and would round it up
      // to 2147483648, past the end of int32_t.
      const int32_t s = int32_t(std::min(v * 2147483648.0, 2147483647.0));
      std::memcpy(out, &s, 4);
      break;
    }
    case SOUND_FORMAT_PCMFLOAT:
    {
      const float f = float(v);
      std::memcpy(out, &f, 4);
      break;
    }
    default: break;
  }
}

// SDL2 capture: one device opened per started driver index.
class SdlCapture final : public CaptureDriver
{
public:
  ~SdlCapture() override
  {
    // Devices still open are closed before the subsystem goes down, which also ends their
    // callbacks into the sinks.
    for (auto& open : m_Open)
      SDL_CloseAudioDevice(open.id);
    if (m_SubsystemUp)
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  int DeviceCount() override
  {
    if (!EnsureSubsystem())
      return 0;
    // SDL answers -1 when it cannot list the devices; that counts as none. The argument 1 asks for
    // capture devices, not playback.
    return std::max(SDL_GetNumAudioDevices(1), 0);
  }
  bool Describe(int device, CaptureDeviceInfo* info) override
  {
    if (device < 0 || device >= DeviceCount())
      return false;
    const char* name = SDL_GetAudioDeviceName(device, 1);
    info->name = name != nullptr ? name : "";
    // SDL converts to whatever is asked: the formats the kit writes.
    info->caps = CAPS_PCM16 | CAPS_PCMFLOAT;
    info->minFrequency = 8000;
    info->maxFrequency = 48000;
    return true;
  }
  Result Start(int device, int rate, CaptureSink* sink) override
  {
    if (device < 0 || device >= DeviceCount())
      return ERR_INVALID_PARAM;
    // A device has at most one entry in m_Open, so a restart closes the earlier one first and Stop
    // has a single id to find.
    Stop(device);
    SDL_AudioSpec want = {};
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 1024;
    want.callback = &Captured;
    want.userdata = sink;
    SDL_AudioSpec have;
    // The last argument allows SDL no changes to the format, so it converts by itself and Captured
    // can rely on mono floats at the asked rate, whatever the hardware delivers.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(SDL_GetAudioDeviceName(device, 1), 1, &want, &have, 0);
    if (id == 0)
      return ERR_RECORD;
    m_Open.push_back({device, id});
    // SDL opens devices paused; the callback starts to run only from here.
    SDL_PauseAudioDevice(id, 0);
    return OK;
  }
  void Stop(int device) override
  {
    auto it = std::find_if(m_Open.begin(), m_Open.end(), [&](const OpenDevice& open) { return open.device == device; });
    if (it == m_Open.end())
      return;
    SDL_CloseAudioDevice(it->id); // joins the callback thread
    m_Open.erase(it);
  }

private:
  struct OpenDevice
  {
    int device;
    SDL_AudioDeviceID id;
  };
  bool EnsureSubsystem()
  {
    // Only a success is remembered, so a failed start of the subsystem is tried again on the next
    // call.
    if (!m_SubsystemUp)
      m_SubsystemUp = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    return m_SubsystemUp;
  }
  static void SDLCALL Captured(void* user, Uint8* stream, int length)
  {
    // The length is in bytes, and with one channel a float is a frame: 4096 bytes are 1024 frames.
    static_cast<CaptureSink*>(user)->Deliver(reinterpret_cast<const float*>(stream), uint32_t(length) / sizeof(float));
  }
  bool m_SubsystemUp = false;
  std::vector<OpenDevice> m_Open;
};

// The recording on a driver, or null.
Recording* RecordingOn(SystemImpl* s, int driver)
{
  // A recording that reached its sound's end is still found here, with a null sound, until
  // recordStop or StopRecordings removes it.
  for (auto& recording : s->recordings)
    if (recording->driver == driver)
      return recording.get();
  return nullptr;
}

// The initialized check comes first so that a system not yet opened does not create a capture
// driver just to be asked for its count.
Result CheckDriver(SystemImpl* s, int id)
{
  if (!s->initialized)
    return ERR_UNINITIALIZED;
  const int count = s->Capture()->DeviceCount();
  return id >= 0 && id < count ? OK : ERR_INVALID_PARAM;
}
} // namespace

// The caller owns the driver; SystemImpl::Capture keeps it in ownedCapture.
CaptureDriver* CreateSdlCaptureDriver()
{
  return new SdlCapture;
}

// --- The scripted driver ------------------------------------------------------

void ScriptedCaptureDriver::AddDevice(const CaptureDeviceInfo& info)
{
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Devices.push_back(info);
}

void ScriptedCaptureDriver::SetSignal(std::function<float(uint64_t)> signal)
{
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Signal = std::move(signal);
}

void ScriptedCaptureDriver::FailNextStart(Result result)
{
  std::lock_guard<std::mutex> guard(m_Lock);
  // Used up by the next Start, whichever device that is for; later starts succeed again.
  m_NextStart = result;
}

void ScriptedCaptureDriver::Pump(uint32_t frames)
{
  std::vector<Running> running;
  std::function<float(uint64_t)> signal;
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    // The copies are taken before the counters move on, so each block begins where the last one
    // ended: Pump(256) twice feeds the signal 0 to 255, then 256 to 511.
    running = m_Running;
    signal = m_Signal;
    for (Running& r : m_Running)
      r.frame += frames;
  }
  // Delivered outside the lock: the sink takes the system's lock, which a
  // record start holds while it starts this driver.
  std::vector<float> block(frames);
  for (const Running& r : running)
  {
    for (uint32_t i = 0; i < frames; ++i)
      block[i] = signal ? signal(r.frame + i) : 0.0f;
    r.sink->Deliver(block.data(), frames);
  }
}

int ScriptedCaptureDriver::RunningRate(int device) const
{
  std::lock_guard<std::mutex> guard(m_Lock);
  for (const Running& r : m_Running)
    if (r.device == device)
      return r.rate;
  // Zero means that the device is not running.
  return 0;
}

int ScriptedCaptureDriver::DeviceCount()
{
  std::lock_guard<std::mutex> guard(m_Lock);
  return int(m_Devices.size());
}

bool ScriptedCaptureDriver::Describe(int device, CaptureDeviceInfo* info)
{
  std::lock_guard<std::mutex> guard(m_Lock);
  if (device < 0 || device >= int(m_Devices.size()))
    return false;
  *info = m_Devices[size_t(device)];
  return true;
}

Result ScriptedCaptureDriver::Start(int device, int rate, CaptureSink* sink)
{
  std::lock_guard<std::mutex> guard(m_Lock);
  // The planned failure is taken and reset to OK in one step, before the device index is even
  // checked.
  const Result answer = std::exchange(m_NextStart, OK);
  if (answer != OK)
    return answer;
  if (device < 0 || device >= int(m_Devices.size()))
    return ERR_INVALID_PARAM;
  // Starting a running device replaces its entry, so it is delivered to one sink and its signal
  // begins again at frame 0.
  std::erase_if(m_Running, [&](const Running& r) { return r.device == device; });
  m_Running.push_back({device, rate, sink, 0});
  return OK;
}

void ScriptedCaptureDriver::Stop(int device)
{
  std::lock_guard<std::mutex> guard(m_Lock);
  std::erase_if(m_Running, [&](const Running& r) { return r.device == device; });
}

// --- Recording into a sound ---------------------------------------------------------

void Recording::Deliver(const float* mono, uint32_t frames)
{
  // This runs on the driver's thread and waits for the system's lock. Whoever stops a driver must
  // therefore let the lock go first, or the two wait for each other.
  AUDIOKIT_LOCK(system);
  SoundImpl* target = sound;
  // The block is dropped and the position stays put when the recording was stopped or its sound
  // released, or while the sound is locked. The zero length check also protects the modulo below.
  if (target == nullptr || target->locked || target->frames == 0)
    return;
  const int bytes = BytesPerSample(target->format.format);
  const uint32_t frameBytes = target->FrameBytes();
  for (uint32_t i = 0; i < frames; ++i)
  {
    // The position counts the frames written since the start and does not wrap. In a looped sound
    // of 1000 frames, position 2500 writes frame 500.
    uint64_t frame = position;
    if (frame >= target->frames)
    {
      if (!loop)
      {
        sound = nullptr; // a recording that is not looped ends at the sound's end
        return;
      }
      frame %= target->frames;
    }
    // Every channel of the frame gets the mono sample.
    uint8_t* out = target->samples.data() + size_t(frame) * frameBytes;
    // In stereo PCM16 a frame is 4 bytes, and the two copies go to offsets 0 and 2.
    for (int c = 0; c < target->format.channels; ++c)
      StoreSample(target->format.format, mono[i], out + size_t(c) * size_t(bytes));
    ++position;
  }
}

CaptureDriver* SystemImpl::Capture()
{
  // The driver is chosen once, on first use: the one from the settings if given, which stays its
  // giver's, otherwise an SDL driver owned by the system.
  if (capture == nullptr)
  {
    capture = settings.capture;
    if (capture == nullptr)
    {
      ownedCapture.reset(CreateSdlCaptureDriver());
      capture = ownedCapture.get();
    }
  }
  return capture;
}

void SystemImpl::StopRecordings()
{
  // The driver numbers are copied out because the lock is let go below, and the list should not be
  // walked without it.
  std::vector<int> running;
  for (auto& recording : recordings)
    if (recording->running)
      running.push_back(recording->driver);
  if (!running.empty())
  {
    // Stop may wait for a driver thread that is itself waiting for this lock in Deliver.
    UnlockedScope unlocked(this);
    for (int driver : running)
      capture->Stop(driver);
  }
  // The drivers hold plain pointers to these objects as their sinks, so they are destroyed only
  // after every driver has stopped.
  recordings.clear();
}

// Before init this answers zero drivers and OK, not an error.
Result System::getRecordNumDrivers(int* count)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  if (count == nullptr)
    return ERR_INVALID_PARAM;
  *count = s->initialized ? s->Capture()->DeviceCount() : 0;
  return OK;
}

Result System::getRecordDriverInfo(int id, char* name, int nameLength)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  if (name == nullptr || nameLength <= 0)
    return ERR_INVALID_PARAM;
  // Cleared before the driver is checked, so a failed call leaves an empty string behind.
  name[0] = '\0';
  if (Result r = CheckDriver(s, id); r != OK)
    return r;
  CaptureDeviceInfo info;
  if (!s->Capture()->Describe(id, &info))
    return ERR_RECORD;
  // A long name is cut to leave room for the terminator: a buffer of 8 gets at most 7 characters.
  const size_t n = std::min(info.name.size(), size_t(nameLength - 1));
  std::memcpy(name, info.name.data(), n);
  name[n] = '\0';
  return OK;
}

Result System::getRecordDriverCaps(int id, uint32_t* caps, int* minFrequency, int* maxFrequency)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  if (Result r = CheckDriver(s, id); r != OK)
    return r;
  CaptureDeviceInfo info;
  if (!s->Capture()->Describe(id, &info))
    return ERR_RECORD;
  Fill(caps, info.caps);
  Fill(minFrequency, info.minFrequency);
  Fill(maxFrequency, info.maxFrequency);
  return OK;
}

Result System::recordStart(int id, Sound* sound, bool loop)
{
  SystemImpl* s = Impl(this);
  // Before the lock: stopping waits for the driver's thread, which may wait for it.
  recordStop(id);
  AUDIOKIT_LOCK(s);
  if (Result r = CheckDriver(s, id); r != OK)
    return r;
  SoundImpl* target = static_cast<SoundImpl*>(sound);
  // Only samples made with MODE_OPENUSER can be recorded into; streams, compressed sounds and
  // empty samples are refused.
  if (target == nullptr || target->kind != SoundImpl::kSample || target->frames == 0 || (target->mode & MODE_OPENUSER) == 0)
    return ERR_INVALID_PARAM;
  auto recording = std::make_unique<Recording>();
  recording->system = s;
  recording->driver = id;
  recording->sound = target;
  recording->loop = loop;
  // The lock stays held during the start, so a driver thread that delivers at once waits in
  // Deliver until the recording is in the list. If the start fails, the recording is simply
  // destroyed.
  Result r = s->Capture()->Start(id, target->format.rate, recording.get());
  if (r != OK)
    return r;
  recording->running = true;
  // Moving the unique_ptr leaves the Recording at its address, which the driver already holds as
  // its sink.
  s->recordings.push_back(std::move(recording));
  return OK;
}

Result System::recordStop(int id)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  auto it = std::find_if(s->recordings.begin(), s->recordings.end(), [&](auto& r) { return r->driver == id; });
  // Nothing to stop is a success, which lets recordStart call this without asking first.
  if (it == s->recordings.end())
    return OK;
  // Taken out of the list under the lock, so no other call can find it, but kept alive here until
  // the driver has stopped using it as a sink.
  std::unique_ptr<Recording> recording = std::move(*it);
  s->recordings.erase(it);
  // A block already waiting in Deliver finds no sound once the lock is let go, and is dropped.
  recording->sound = nullptr;
  if (recording->running)
  {
    UnlockedScope unlocked(s);
    s->capture->Stop(id);
  }
  return OK;
}

Result System::getRecordPosition(int id, uint32_t* position)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  if (position == nullptr)
    return ERR_INVALID_PARAM;
  *position = 0;
  const Recording* recording = RecordingOn(s, id);
  if (recording == nullptr)
    return OK;
  // A recording that ended by itself has no sound any more; its position is then given as it
  // stands, which is the sound's full length.
  const uint64_t frames = recording->sound != nullptr ? recording->sound->frames : 0;
  uint64_t at = recording->position;
  if (recording->loop && frames > 0)
    at %= frames;
  *position = uint32_t(std::min<uint64_t>(at, UINT32_MAX));
  return OK;
}

Result System::isRecording(int id, bool* recording)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  // The entry alone is not enough: it outlives the end of an unlooped recording and the release of
  // its sound.
  const Recording* on = RecordingOn(s, id);
  return Answer(recording, on != nullptr && on->sound != nullptr);
}

} // namespace AudioKit
