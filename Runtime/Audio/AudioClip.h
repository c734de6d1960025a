#pragma once
// AudioClip (class 83): the audio asset. It keeps an encoded audio file (or,
// from older files, raw samples wrapped into a WAV file on reading) with the
// kit's sound type and sample format, and turns it into a kit sound:
// decompressed on load, kept compressed in memory, or streamed from memory or
// from a region of the data file's streamed resource image. Scripts can make
// clips whose samples come from managed callbacks, and read and write the
// samples of a loaded clip.
//
// What it refuses of outside data: a legacy clip with 0 channels or frequency
// 0, a legacy size beyond the stored bytes, a streamed-resource region that
// does not lie inside the resource image (each with an error; the clip stays
// without data). Encoded bytes are the kit's to check: its decoders refuse
// truncated data and cap what a decompressed sound may grow to. Legacy 8-bit
// samples are widened to 16 bits, the width the WAV header declares.

#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>
#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Utilities/LabeledString.h"
#include "Runtime/Utilities/dynamic_array.h"

class AudioClip;
class AudioManager;
class MovieAudioFeed;
class WWW;

// Where a script clip's PCM callbacks go: the scripting side installs these
// (they run on kit threads). Each returns false when the call threw, which
// leaves the kit's buffer untouched.
struct AudioClipScriptCallbacks
{
  // Fills samples[0, count) with the script's samples.
  bool (*read)(AudioClip& clip, float* samples, uint32_t count) = nullptr;
  void (*setPosition)(AudioClip& clip, uint32_t position) = nullptr;
  // A script made a clip on the main thread: the current script domain is
  // the one its callbacks run in.
  void (*clipCreated)() = nullptr;
};
void SetAudioClipScriptCallbacks(const AudioClipScriptCallbacks& callbacks);

class AudioClip : public NamedObject
{
  BRIMO_OBJECT_CLASS(AudioClip, NamedObject, 83)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  AudioClip(MemLabelId label, ObjectCreationMode mode);
  ~AudioClip() override;

  void PostLoad(PostLoadMode mode) override;
  void ThreadAwake() override;
  size_t GetRuntimeMemorySize() const override;

  // The kit's mode bits for creating the sound.
  uint32_t CalculateMode() const;
  AudioKit::CreateSoundExInfo BuildExtendedInfo() const;
  AudioKit::Sound* CreateFMODSound();
  // Releases the old sounds, creates and inspects a new one.
  bool LoadSound();
  void ReleaseSound();
  // A paused channel for a source to play, or null.
  AudioKit::Channel* CreateChannel(void* source = nullptr);
  // Reads the clip again from its file when its bytes were freed, then
  // creates its sound again.
  void Reload();

  float GetLength() const;
  uint32_t GetSampleCount() const;
  int GetChannelCount() const { return m_Channels; }
  int GetFrequency() const { return m_Frequency; }
  int GetBitsPerSample() const { return m_BitsPerSample; }
  // True for a clip fed by neither a download nor a movie, or once its sound
  // exists; otherwise tries to make the sound now.
  bool ReadyToPlay();
  bool IsStreaming() const { return (CalculateMode() & AudioKit::MODE_CREATESTREAM) != 0; }

  // frames × channels interleaved floats at offsetFrames.
  void SetData(const float* samples, uint32_t frames, uint32_t offsetFrames);
  void GetData(float* samples, uint32_t frames, uint32_t offsetFrames);

  // Adopts a sound made elsewhere (a recording): its description becomes
  // the clip's, and its user data the clip.
  void InitWithSound(AudioKit::Sound* sound);
  bool CreateUserSound(const char* name, uint32_t lengthFrames, int channels, int frequency, bool threeD, bool stream);
  bool InitFromData(const uint8_t* bytes, uint32_t byteCount, bool threeD, bool useHardware, int loadType,
                    bool streamSource, int type, int format);

  // Download and movie streams. InitStream takes the sound type from the
  // download's URL when type is 0, and refuses (false, logged) when it
  // cannot; the clip retains the download until it goes.
  bool InitStream(WWW* download, MovieAudioFeed* movie, bool progressive, int type);
  // The clip becomes the movie's 16-bit PCM track; null detaches the movie.
  void InitWithMovie(MovieAudioFeed* movie);
  // The movie decoder's 16-bit PCM: refused (false, nothing taken) when the
  // queue would pass kMaxMovieQueueBytes.
  bool QueueMovieAudio(const void* bytes, uint32_t count);
  void ClearMovieAudioQueue();
  // The kit's pull: exactly count bytes from the queue's front, or false
  // and nothing taken when fewer are queued.
  bool ReadMovieAudio(void* buffer, uint32_t count);
  static constexpr uint32_t kMaxMovieQueueBytes = 65535;
  WWW* GetDownload() const { return m_Download; }
  MovieAudioFeed* GetMovie() const { return m_Movie; }
  bool IsProgressive() const { return m_Progressive; }

  AudioKit::Sound* GetSound() const { return m_Sound; }
  size_t GetStreamPoolSize() const { return m_StreamPool.size(); }
  const dynamic_array<uint8_t>& GetAudioData() const { return m_AudioData; }
  const LabeledString& GetStreamedResourcePath() const { return m_StreamedResourcePath; }
  uint32_t GetStreamedResourceOffset() const { return m_StreamedResourceOffset; }
  uint32_t GetStreamedResourceSize() const { return m_StreamedResourceSize; }

  int32_t m_Type = 0;
  int32_t m_Format = 0;
  bool m_3D = true;
  bool m_UseHardware = false;
  // 0 decompress on load, 1 compressed in memory, 2 stream from disk.
  int32_t m_Stream = 0;

private:
  template<class TransferFunction>
  void TransferLegacyRaw(TransferFunction& transfer);
  void ReadSoundInfo();
  void ConvertLegacySamples(int legacyIndex, bool swapped);
  struct SampleLock
  {
    void* ptr1 = nullptr;
    void* ptr2 = nullptr;
    uint32_t len1 = 0;
    uint32_t len2 = 0;
    uint64_t wanted = 0;
  };
  // The checks, warnings and kit lock that reading and writing samples share;
  // false when nothing is locked.
  bool LockSamples(bool writing, uint32_t frames, uint32_t offsetFrames, SampleLock& lock);
  AudioKit::Sound* CreateStreamSourceSound(AudioManager& manager);
  // A movie's length in sample frames (0 while it is unknown).
  uint32_t MovieFrames() const;
  // Lets go of the download and the movie (the destructor and InitWithMovie).
  void DetachStreamSources();
  static AudioKit::Result PCMRead(AudioKit::Sound* sound, void* data, uint32_t byteLength);
  static AudioKit::Result PCMSetPosition(AudioKit::Sound* sound, int subSound, uint32_t position, uint32_t unit);

  struct StreamEntry
  {
    AudioKit::Sound* sound;
    AudioKit::Channel* channel;
  };

  int m_Frequency = 0;
  int m_Channels = 0;
  int m_BitsPerSample = 0;
  dynamic_array<uint8_t> m_AudioData{kMemAudioData};
  uint32_t m_StreamedResourceOffset = 0;
  uint32_t m_StreamedResourceSize = 0;
  LabeledString m_StreamedResourcePath;
  bool m_ScriptClip = false;
  uint32_t m_ScriptSampleCount = 0;
  bool m_ScriptStream = true;
  bool m_StreamSource = false;
  bool m_Progressive = false;
  AudioKit::Sound* m_Sound = nullptr;
  int m_OpenState = 3;
  std::vector<StreamEntry> m_StreamPool;
  WWW* m_Download = nullptr;
  MovieAudioFeed* m_Movie = nullptr;
  std::mutex m_QueueLock;
  std::vector<uint8_t> m_MovieQueue; // guarded by m_QueueLock
};

// The sound type for a file extension ("ogg" 14, "wav" 20, "it" 10, "xm" 21,
// "s3m" 17, "mod" 12), compared whole and case-blind; 0 for anything else.
int AudioTypeFromExtension(std::string_view extension);
// A 44-byte RIFF/WAVE header for byteCount bytes of PCM.
std::vector<uint8_t> BuildWavHeader(int frequency, uint32_t byteCount, int channels, int bits);
// The channel count in a plain first Ogg page's Vorbis identification
// header, or 2 when the bytes are not one.
int ReadOggVorbisChannels(const uint8_t* bytes, size_t size);

// Sample conversion between the kit's formats and floats; counts in samples.
// False for a format without a conversion (nothing is written).
bool ConvertSamplesToFloat(int format, const uint8_t* from, float* to, size_t count);
bool ConvertSamplesFromFloat(int format, const float* from, uint8_t* to, size_t count);
