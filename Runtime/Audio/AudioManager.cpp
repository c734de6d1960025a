#include "Runtime/Audio/AudioManager.h"

#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(AudioManager)

namespace
{
AudioKit::SystemSettings g_KitSettings;

// A failed step logs its fixed message followed directly by the kit's text.
bool Failed(AudioKit::Result result, const char* message)
{
  if (result == AudioKit::OK)
    return false;
  ErrorString(FormatString("%s%s", message, GetFMODErrorString(result)).c_str());
  return true;
}

// Only a change in the list of output devices is handled: the system moves
// to the first device.
AudioKit::Result SystemCallback(AudioKit::System* system, int type, void*, void*)
{
  if (type != AudioKit::SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED)
    return AudioKit::OK;
  int drivers = 0;
  AudioKit::Result result = system->getNumDrivers(&drivers);
  if (result == AudioKit::OK && drivers > 0)
  {
    result = system->setDriver(0);
    if (result != AudioKit::OK)
      ErrorString(FormatString("FMOD failed to initialize default device...(%s)", GetFMODErrorString(result)).c_str());
  }
  return result;
}
} // namespace

AudioManager* GetAudioManagerPtr()
{
  return static_cast<AudioManager*>(GetManagerFromSlot(kAudioManagerSlot));
}

void AudioManager::SetKitSettings(const AudioKit::SystemSettings& settings)
{
  g_KitSettings = settings;
}

void AudioManager::LogFMODError(const char* message, AudioKit::Result result)
{
  ErrorString(FormatString("%s. result=%d (%s)", message, int(result), GetFMODErrorString(result)).c_str());
}

AudioManager::~AudioManager()
{
  CloseFMOD();
  if (m_System != nullptr)
    m_System->release();
  m_System = nullptr;
}

void AudioManager::PostLoad(PostLoadMode mode)
{
  Super::PostLoad(mode);
  ApplySettings();
}

bool AudioManager::InitNormal()
{
  int drivers = 0;
  if (Failed(m_System->getNumDrivers(&drivers), "FMOD failed to getting number of drivers fails ... "))
    return false;
  if (drivers == 0 && Failed(m_System->setOutput(AudioKit::OUTPUTTYPE_NOSOUND), "FMOD failed to initialize nosound device... "))
    return false;
  int driver = 0;
  uint32_t caps = 0;
  AudioKit::SpeakerMode controlPanel = AudioKit::SPEAKERMODE_STEREO;
  AudioKit::Result result = m_System->getDriver(&driver);
  if (result == AudioKit::OK)
    result = m_System->getDriverCaps(driver, &caps, &controlPanel);
  if (Failed(result, "FMOD failed to get driver capabilities ... "))
    return false;
  m_ControlPanelSpeakerMode = controlPanel;
  // The requested mode, lowered to what the control panel has, except the
  // matrix-encoded mode, which rides on stereo.
  int mode = m_DefaultSpeakerMode;
  if (mode != AudioKit::SPEAKERMODE_MATRIX && controlPanel < mode)
    mode = controlPanel;
  result = m_System->setSpeakerMode(AudioKit::SpeakerMode(mode));
  if (result != AudioKit::OK)
    WarningString(FormatString("FMOD failed to set speaker mode ... %s", GetFMODErrorString(result)).c_str());
  return !Failed(m_System->init(100, 0, nullptr), "FMOD failed to initialize ... ");
}

bool AudioManager::InitFMOD()
{
  AudioKit::Debug_SetLevel(0); // the kit has no debug output: the answer is ignored
  if (m_System == nullptr && Failed(AudioKit::System_Create(&m_System, g_KitSettings), "FMOD failed to initialize ... "))
    return false;
  if (!InitNormal())
    return false;
  if (Failed(m_System->setStreamBufferSize(64000, AudioKit::TIMEUNIT_RAWBYTES), "FMOD failed to initialize ... "))
    return false;
  if (Failed(m_System->setCallback(&SystemCallback), "FMOD failed to setup system callbacks ... "))
    return false;
  // The sources' rolloff callback comes with the audio source.
  AudioKit::Result result = m_System->getMasterChannelGroup(&m_MasterGroup);
  if (result == AudioKit::OK)
    result = m_System->createChannelGroup(nullptr, &m_IgnoreListenerVolumeGroup);
  if (Failed(result, "FMOD failed to setup channel groups ... "))
    return false;
  m_IgnoreListenerVolumeGroup->setVolume(1.0f);
  m_ActiveSpeakerMode = m_DefaultSpeakerMode;
  return true;
}

void AudioManager::CloseFMOD()
{
  if (m_System == nullptr)
    return;
  if (m_IgnoreListenerVolumeGroup != nullptr)
    m_IgnoreListenerVolumeGroup->release();
  if (m_MasterGroup != nullptr)
    m_MasterGroup->release();
  m_IgnoreListenerVolumeGroup = nullptr;
  m_MasterGroup = nullptr;
  m_System->close();
}

void AudioManager::ApplySettings()
{
  if (m_System == nullptr)
  {
    InitFMOD();
    m_IsPaused = false;
    if (m_System == nullptr)
      return;
  }
  // Nothing plays yet that a rebuild would have to restore.
  if (m_ActiveSpeakerMode != m_DefaultSpeakerMode)
  {
    CloseFMOD();
    InitFMOD();
  }
  SetListenerVolume(m_Volume);
  m_System->set3DSettings(m_DopplerFactor, 1.0f, m_RolloffScale);
}

void AudioManager::SetSpeakerMode(int mode)
{
  m_DefaultSpeakerMode = mode;
  if (mode != m_ActiveSpeakerMode && m_System != nullptr)
  {
    CloseFMOD();
    InitFMOD();
  }
}

void AudioManager::SetListenerVolume(float volume)
{
  if (m_System == nullptr || m_MasterGroup == nullptr)
    return;
  m_MasterGroup->setVolume(volume);
  m_ListenerVolume = volume;
}

void AudioManager::SetListenerAttributes(const AudioKit::Vector& position, const AudioKit::Vector& velocity,
                                         const AudioKit::Vector& up, const AudioKit::Vector& forward)
{
  if (m_System != nullptr)
    m_System->set3DListenerAttributes(0, &position, &velocity, &forward, &up);
}

void AudioManager::Update()
{
  if (m_System == nullptr)
    return;
  m_System->update();
}
