// SDL2 audio as the kit's output: SDL's audio thread pulls the mix. Headless
// machines use SDL's "dummy" driver, which pulls at the device's pace too.
#include <SDL.h>

#include "Platform/AudioKit/AudioOutput.h"

namespace AudioKit
{

namespace
{
// Counts without a case of their own, such as 2, 3 or 7, come out as stereo.
SpeakerMode ModeOfChannels(int channels)
{
  switch (channels)
  {
    case 1: return SPEAKERMODE_MONO;
    case 4: return SPEAKERMODE_QUAD;
    case 5: return SPEAKERMODE_SURROUND;
    case 6: return SPEAKERMODE_5POINT1;
    case 8: return SPEAKERMODE_7POINT1;
    default: return SPEAKERMODE_STEREO;
  }
}

class SdlOutput final : public Output
{
public:
  ~SdlOutput() override
  {
    // The device closes before the subsystem and before this object goes, because SDL's audio
    // thread calls Pull with this pointer.
    Close();
    if (m_SubsystemUp)
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  int DriverCount() override
  {
    if (!EnsureSubsystem())
      return 0;
    int count = SDL_GetNumAudioDevices(0);
    // A driver that cannot list its devices still has its default one.
    return count < 0 ? 1 : count;
  }

  SpeakerMode ControlPanelSpeakerMode(int driver) override
  {
    SDL_AudioSpec deviceFormat;
    // A failed subsystem start or device query falls through to stereo.
    if (EnsureSubsystem() && SDL_GetAudioDeviceSpec(driver, 0, &deviceFormat) == 0)
      return ModeOfChannels(deviceFormat.channels);
    return SPEAKERMODE_STEREO;
  }

  Result Open(int driver, const OutputFormat& format, MixSource* source) override
  {
    if (!EnsureSubsystem())
      return ERR_OUTPUT_INIT;
    // The old device has to be closed before m_Source and m_Channels change, since its callback
    // reads both without a lock.
    Close();
    SDL_AudioSpec want = {};
    want.freq = format.sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = Uint8(format.channels);
    want.samples = Uint16(format.bufferLength);
    want.callback = &Pull;
    want.userdata = this;
    m_Source = source;
    m_Channels = format.channels;
    // SDL converts to what the device takes, so the mix keeps its format.
    const char* name = SDL_GetNumAudioDevices(0) > driver ? SDL_GetAudioDeviceName(driver, 0) : nullptr;
    SDL_AudioSpec have;
    // A null name asks SDL for the default device. That covers a driver that cannot list its
    // devices: the count is -1, so index 0 is not below it.
    m_Device = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (m_Device == 0)
      return ERR_OUTPUT_INIT;
    // SDL opens devices paused; Pull gets no calls until this line, when the fields it reads are
    // already set.
    SDL_PauseAudioDevice(m_Device, 0);
    return OK;
  }

  void Close() override
  {
    if (m_Device != 0)
      SDL_CloseAudioDevice(m_Device);
    m_Device = 0;
  }

  bool TakeDeviceListChanged() override
  {
    if (!m_SubsystemUp)
      return false;
    int count = SDL_GetNumAudioDevices(0);
    // The first call only records the count, as m_LastCount starts at -1. Counts of 2, 2 and 3 on
    // successive calls give false, false, true.
    bool changed = m_LastCount >= 0 && count != m_LastCount;
    m_LastCount = count;
    return changed;
  }

private:
  bool EnsureSubsystem()
  {
    // The flag pairs one successful init with one quit in the destructor. A failed init leaves it
    // false, so the next call tries again.
    if (!m_SubsystemUp)
      m_SubsystemUp = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    return m_SubsystemUp;
  }

  static void SDLCALL Pull(void* user, Uint8* stream, int length)
  {
    SdlOutput* self = static_cast<SdlOutput*>(user);
    // SDL gives the length in bytes, the mixer wants frames: in stereo a frame is 8 bytes, so 4096
    // bytes ask for 512 frames.
    const int frameBytes = int(sizeof(float)) * self->m_Channels;
    self->m_Source->MixInto(reinterpret_cast<float*>(stream), uint32_t(length / frameBytes));
  }

  bool m_SubsystemUp = false;
  SDL_AudioDeviceID m_Device = 0;
  MixSource* m_Source = nullptr;
  int m_Channels = 2;
  int m_LastCount = -1;
};
} // namespace

Output* CreateSdlOutput()
{
  return new SdlOutput;
}

} // namespace AudioKit
