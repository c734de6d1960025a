// Recording from the kit's recording drivers into new clips, behind the
// scripts' Microphone class. Nothing is listed or recorded without the
// user's microphone permission.
#include <cstdio>
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Misc/UserAuthorization.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// One sample format a driver can announce: the caps bit to test, the format the sound is created
// with, and the bytes that one mono sample takes.
struct RecordFormat
{
  uint32_t cap;
  AudioKit::SoundFormat format;
  int bytesPerSample;
};
// First match wins; a driver with none of these records 16-bit.
constexpr RecordFormat kRecordFormats[] = {
  {AudioKit::CAPS_PCM16, AudioKit::SOUND_FORMAT_PCM16, 2},  {AudioKit::CAPS_PCM8, AudioKit::SOUND_FORMAT_PCM8, 1},
  {AudioKit::CAPS_PCM24, AudioKit::SOUND_FORMAT_PCM24, 3},  {AudioKit::CAPS_PCM32, AudioKit::SOUND_FORMAT_PCM32, 4},
  {AudioKit::CAPS_PCMFLOAT, AudioKit::SOUND_FORMAT_PCMFLOAT, 4},
};

// Table order decides, not quality: a driver with both the PCM16 and PCMFLOAT bits records in
// PCM16, at 2 bytes a sample.
RecordFormat FormatForCaps(uint32_t caps)
{
  for (const RecordFormat& format : kRecordFormats)
    if (caps & format.cap)
      return format;
  return kRecordFormats[0];
}

bool MicrophoneAllowed()
{
  return GetUserAuthorizationManager().HasUserAuthorization(kUserAuthorizationMicrophone);
}
} // namespace

// Lists the drivers under unique names and rebuilds m_RecordDevices, the map from name to driver
// index that GetMicrophoneDeviceID searches. Without a sound system, permission or a driver count,
// both the result and the map end up empty.
std::vector<std::string> AudioManager::GetRecordDevices()
{
  // Cleared before the early return, so names from an earlier listing do not outlast a withdrawn
  // permission.
  m_RecordDevices.clear();
  std::vector<std::string> names;
  int count = 0;
  if (m_System == nullptr || !MicrophoneAllowed() || m_System->getRecordNumDrivers(&count) != AudioKit::OK)
    return names;
  for (int driver = 0; driver < count; ++driver)
  {
    char reported[255] = {};
    m_System->getRecordDriverInfo(driver, reported, int(sizeof(reported)));
    std::string name = reported;
    // Always the reported name with the next count, so two "Mic 1"s never
    // become "Mic 1 1".
    for (int suffix = 1; m_RecordDevices.count(name) != 0; ++suffix)
    {
      // Large enough for 254 characters of reported name, a space, up to 11 characters of number
      // and the terminator: 267 in all.
      char buffer[300];
      std::snprintf(buffer, sizeof(buffer), "%s %i", reported, suffix);
      name = buffer;
    }
    names.push_back(name);
    // Three drivers that all report "Mic" are stored as "Mic", "Mic 1" and "Mic 2", with indices
    // 0, 1 and 2.
    m_RecordDevices[name] = driver;
  }
  return names;
}

// Lists the devices only while the map is empty, so an index is as old as the last
// GetRecordDevices call. An unknown name gives 0, which is also the first driver's index.
int AudioManager::GetMicrophoneDeviceID(const std::string& name)
{
  if (m_RecordDevices.empty())
    GetRecordDevices();
  auto it = m_RecordDevices.find(name);
  return it != m_RecordDevices.end() ? it->second : 0;
}

// Uses m_System unchecked, so StartRecording tests it first. Each failure is logged and gives
// null; on success the caller has to release the sound if it cannot use it.
AudioKit::Sound* AudioManager::CreateRecordSound(int driver, int lengthSec, int frequency)
{
  uint32_t caps = 0;
  AudioKit::Result result = m_System->getRecordDriverCaps(driver, &caps, nullptr, nullptr);
  if (result != AudioKit::OK)
  {
    LogFMODError("Failed to get record driver caps", result);
    return nullptr;
  }
  const RecordFormat format = FormatForCaps(caps);
  // In 64 bits: an hour at 384 kHz in 32-bit samples does not fit in 32.
  const uint64_t bytes = uint64_t(format.bytesPerSample) * uint64_t(lengthSec) * uint64_t(frequency);
  // Ten seconds at 44100 Hz in PCM16 need 2 * 10 * 44100 = 882000 bytes. StartRecording has
  // already refused negative values, which the unsigned casts would turn into huge ones.
  if (bytes > kMaxRecordingBytes)
  {
    ErrorString(FormatString("A recording of %d s at %d Hz needs %llu bytes; at most %llu can be recorded", lengthSec,
                             frequency, static_cast<unsigned long long>(bytes),
                             static_cast<unsigned long long>(kMaxRecordingBytes)).c_str());
    return nullptr;
  }
  AudioKit::CreateSoundExInfo info;
  info.size = sizeof(info);
  info.numChannels = 1;
  info.format = format.format;
  info.defaultFrequency = frequency;
  // This narrowing loses nothing only while kMaxRecordingBytes itself fits in 32 bits.
  info.length = uint32_t(bytes);
  AudioKit::Sound* sound = nullptr;
  result = m_System->createSound(nullptr, AudioKit::MODE_OPENUSER | AudioKit::MODE_SOFTWARE | AudioKit::MODE_2D, &info, &sound);
  if (result != AudioKit::OK)
  {
    LogFMODError("Failed to create sound clip for recording", result);
    return nullptr;
  }
  return sound;
}

// The clip object is made last, once the driver is recording, so a refused or failed start leaves
// no clip behind. A missing sound system or permission returns null without a message from here.
AudioClip* AudioManager::StartRecording(int driver, bool loop, int lengthSec, int frequency)
{
  if (m_System == nullptr || !MicrophoneAllowed())
    return nullptr;
  if (lengthSec <= 0)
  {
    ErrorString("Length of the recording must be greater than zero (0)");
    return nullptr;
  }
  if (frequency <= 0)
  {
    ErrorString("Frequency must be greater than zero (0)");
    return nullptr;
  }
  AudioKit::Sound* sound = CreateRecordSound(driver, lengthSec, frequency);
  if (sound == nullptr)
    return nullptr;
  const AudioKit::Result result = m_System->recordStart(driver, sound, loop);
  if (result != AudioKit::OK)
  {
    LogFMODError("Starting Microphone failed", result);
    sound->release(); // nothing may be left of a failed start
    return nullptr;
  }
  AudioClip* clip = static_cast<AudioClip*>(CreateObjectOfClass(AudioClip::kClassID, 0, kMemAudio, kCreateObjectDefault));
  clip->InitWithSound(sound);
  clip->SetName("Microphone");
  DontDestroyOnLoadIfPlaying(clip);
  return clip;
}
