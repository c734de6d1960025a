#pragma once
// The audio kit: the sound system the audio code drives. A system mixes
// channels (playing sounds or DSP units) through a tree of channel groups,
// each with a serial chain of DSP units, into one output: SDL2 audio, a
// render-to-memory output that tests step by hand, or no sound at all.
//
// The mixer is ours; encoded audio comes through Debian's decoders
// (libvorbisfile, libmpg123, libsndfile, libopenmpt). Every byte of a sound's
// data is outside input: a decoder refuses truncated data, zero channels, a
// zero or absurd rate, a declared length beyond the bytes present and a
// decoded size above kMaxDecodedBytes, each with a result code; nothing is
// allocated from a size the data merely claims.
//
// Threads: every operation takes the system's mixer lock, which the mixer
// holds for each block it mixes; the engine's callbacks (rolloff, DSP read,
// PCM read, file callbacks) run on the mixing thread with that lock held.
// lockDSP/unlockDSP hold it across several operations, so that starts
// scheduled against one mixer-clock reading begin sample-exactly together.

#include <cstdint>

namespace AudioKit
{

// Result codes 0 to 95. The values the engine names are fixed; the others are
// this kit's own numbering. GetFMODErrorString gives each one's text.
enum Result : int
{
  OK = 0,
  ERR_ALREADYLOCKED = 1,
  ERR_BADCOMMAND = 2,
  ERR_CHANNEL_ALLOC = 8,
  ERR_CHANNEL_STOLEN = 9,
  ERR_DSP_CONNECTION = 11,
  ERR_DSP_FORMAT = 12,
  ERR_DSP_NOTFOUND = 13,
  ERR_FILE_BAD = 17,
  ERR_FILE_COULDNOTSEEK = 20,
  ERR_FILE_EOF = 22,
  ERR_FILE_NOTFOUND = 23,
  ERR_FORMAT = 25,
  ERR_INITIALIZATION = 31,
  ERR_INITIALIZED = 32,
  ERR_INTERNAL = 33,
  ERR_INVALID_HANDLE = 36,
  ERR_INVALID_PARAM = 37,
  ERR_INVALID_POSITION = 38,
  ERR_INVALID_SPEAKER = 39,
  ERR_MEMORY = 43,
  ERR_NEEDS3D = 46,
  ERR_NOTREADY = 54,
  ERR_OUTPUT_ALLOCATED = 55,
  ERR_OUTPUT_CREATEBUFFER = 56,
  ERR_OUTPUT_DRIVERCALL = 57,
  ERR_OUTPUT_FORMAT = 59,
  ERR_OUTPUT_INIT = 60,
  ERR_OUTPUT_NODRIVERS = 62,
  ERR_RECORD = 66,
  ERR_UNINITIALIZED = 74,
  ERR_UNSUPPORTED = 77,
  ERR_FILE_UNWANTED = 81,
  ERR_TOOMANYCHANNELS = 86,
  kResultCount = 96
};

// Mode bits for sounds and channels.
enum Mode : uint32_t
{
  MODE_DEFAULT = 0x0,
  MODE_LOOP_OFF = 0x1,
  MODE_LOOP_NORMAL = 0x2,
  MODE_LOOP_BIDI = 0x4,
  MODE_2D = 0x8,
  MODE_3D = 0x10,
  MODE_SOFTWARE = 0x40,
  MODE_CREATESTREAM = 0x80,
  MODE_CREATESAMPLE = 0x100,
  MODE_CREATECOMPRESSEDSAMPLE = 0x200,
  MODE_OPENUSER = 0x400,
  MODE_OPENMEMORY = 0x800,
  MODE_OPENRAW = 0x1000,
  MODE_MPEGSEARCH = 0x8000,
  MODE_IGNORETAGS = 0x2000000,
  MODE_3D_CUSTOMROLLOFF = 0x4000000
};

// Sound types (the numbers the engine stores with its clips).
enum SoundType : int
{
  SOUND_TYPE_UNKNOWN = 0,
  SOUND_TYPE_AIFF = 2,
  SOUND_TYPE_IT = 10,
  SOUND_TYPE_MOD = 12,
  SOUND_TYPE_MPEG = 13,
  SOUND_TYPE_OGGVORBIS = 14,
  SOUND_TYPE_RAW = 16,
  SOUND_TYPE_S3M = 17,
  SOUND_TYPE_USER = 19,
  SOUND_TYPE_WAV = 20,
  SOUND_TYPE_XM = 21
};

enum SoundFormat : int
{
  SOUND_FORMAT_NONE = 0,
  SOUND_FORMAT_PCM8 = 1,
  SOUND_FORMAT_PCM16 = 2,
  SOUND_FORMAT_PCM24 = 3,
  SOUND_FORMAT_PCM32 = 4,
  SOUND_FORMAT_PCMFLOAT = 5
};

// The bytes of one sample of a PCM format; 0 for any other value.
int BytesPerSample(SoundFormat format);

enum TimeUnit : uint32_t
{
  TIMEUNIT_MS = 1,
  TIMEUNIT_PCM = 2,
  TIMEUNIT_PCMBYTES = 4,
  TIMEUNIT_RAWBYTES = 8
};

enum OutputType : int
{
  OUTPUTTYPE_AUTODETECT = 0,
  OUTPUTTYPE_NOSOUND = 2,
  // The output the system was created with (SDL2 audio or render to memory).
  OUTPUTTYPE_DEVICE = 10
};

// 0 raw, 1 mono, 2 stereo, 3 quad, 4 surround, 5 5.1, 6 7.1, 7 a
// matrix-encoded surround mode carried over stereo.
enum SpeakerMode : int
{
  SPEAKERMODE_RAW = 0,
  SPEAKERMODE_MONO = 1,
  SPEAKERMODE_STEREO = 2,
  SPEAKERMODE_QUAD = 3,
  SPEAKERMODE_SURROUND = 4,
  SPEAKERMODE_5POINT1 = 5,
  SPEAKERMODE_7POINT1 = 6,
  SPEAKERMODE_MATRIX = 7,
  kSpeakerModeCount = 8
};

// Channel start delays: 0 a delay in milliseconds, 1 start at a mixer-clock
// value, 2 end at a mixer-clock value.
enum DelayType : int
{
  DELAYTYPE_END_MS = 0,
  DELAYTYPE_DSPCLOCK_START = 1,
  DELAYTYPE_DSPCLOCK_END = 2
};

enum SystemCallbackType : int
{
  SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED = 0
};

enum DSPFFTWindow : int
{
  DSP_FFT_WINDOW_RECT = 0,
  DSP_FFT_WINDOW_TRIANGLE = 1,
  DSP_FFT_WINDOW_HAMMING = 2,
  DSP_FFT_WINDOW_HANNING = 3,
  DSP_FFT_WINDOW_BLACKMAN = 4,
  DSP_FFT_WINDOW_BLACKMANHARRIS = 5,
  kDSPFFTWindowCount = 6
};

// Built-in effect units, numbered as the engine stores them. Their
// parameters (index: meaning, range, default) are listed with EffectInfo in
// AudioEffects.h; setParameter clamps a value into its range.
enum DSPType : int
{
  DSP_TYPE_UNKNOWN = 0,
  DSP_TYPE_MIXER = 1,
  DSP_TYPE_LOWPASS = 3, // resonant low-pass biquad: cutoff Hz, Q
  DSP_TYPE_HIGHPASS = 5, // resonant high-pass biquad: cutoff Hz, Q
  DSP_TYPE_ECHO = 6,
  DSP_TYPE_DISTORTION = 8,
  DSP_TYPE_CHORUS = 12,
  DSP_TYPE_SFXREVERB = 17
};

struct Vector
{
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

class System;
class Sound;
class Reverb;
class Channel;
class ChannelGroup;
class DSP;

using SystemCallback = Result (*)(System* system, int type, void* data1, void* data2);
// Answers the gain (0 to 1) of a 3D channel with custom rolloff at a distance.
using RolloffCallback = float (*)(Channel* channel, float distance);
using PCMReadCallback = Result (*)(Sound* sound, void* data, uint32_t byteLength);
using PCMSetPositionCallback = Result (*)(Sound* sound, int subSound, uint32_t position, uint32_t unit);
// File callbacks: "name" is whatever the caller handed createSound.
using FileOpenCallback = Result (*)(const void* name, int unicode, uint32_t* fileSize, void** handle, void** userData);
using FileCloseCallback = Result (*)(void* handle, void* userData);
using FileReadCallback = Result (*)(void* handle, void* buffer, uint32_t wanted, uint32_t* read, void* userData);
using FileSeekCallback = Result (*)(void* handle, uint32_t position, void* userData);

// What a DSP read callback sees: the unit and its user data.
struct DSPState
{
  DSP* instance = nullptr;
  void* userData = nullptr;
};
// Interleaved floats; length in sample frames.
using DSPReadCallback = Result (*)(DSPState* state, float* in, float* out, uint32_t length, int inChannels, int outChannels);

struct DSPDescription
{
  char name[32] = {};
  int channels = 0; // 0: any channel count (the unit's input's)
  DSPReadCallback read = nullptr;
  void* userData = nullptr;
};

// The properties of a 3D reverb: 80 bytes, the layout the engine's preset
// table is written in. Levels in millibels, times in seconds, diffusion and
// density in percent. instance, environment, environmentDiffusion,
// decayLFRatio, modulation and flags are kept but do not change the sound.
struct ReverbProperties
{
  int32_t instance = 0;
  int32_t environment = -1;
  float environmentDiffusion = 1.0f;
  int32_t room = -1000;
  int32_t roomHF = -100;
  int32_t roomLF = 0;
  float decayTime = 1.49f;
  float decayHFRatio = 0.83f;
  float decayLFRatio = 1.0f;
  int32_t reflections = -2602;
  float reflectionsDelay = 0.007f;
  int32_t reverb = 200;
  float reverbDelay = 0.011f;
  float modulationTime = 0.25f;
  float modulationDepth = 0.0f;
  float hfReference = 5000.0f;
  float lfReference = 250.0f;
  float diffusion = 100.0f;
  float density = 100.0f;
  uint32_t flags = 0x3f;
};
static_assert(sizeof(ReverbProperties) == 80, "the reverb properties record is 80 bytes");

// Extended creation information: every field optional (zero), size must be
// sizeof(CreateSoundExInfo).
struct CreateSoundExInfo
{
  uint32_t size = 0;
  uint32_t length = 0;     // bytes of memory data, of a file region, or of user PCM
  uint32_t fileOffset = 0; // where a file's region begins
  int numChannels = 0;
  int defaultFrequency = 0;
  SoundFormat format = SOUND_FORMAT_NONE;
  uint32_t decodeBufferSize = 0; // PCM frames a stream decodes at a time
  PCMReadCallback pcmReadCallback = nullptr;
  PCMSetPositionCallback pcmSetPositionCallback = nullptr;
  SoundType suggestedSoundType = SOUND_TYPE_UNKNOWN;
  FileOpenCallback userOpen = nullptr;
  FileCloseCallback userClose = nullptr;
  FileReadCallback userRead = nullptr;
  FileSeekCallback userSeek = nullptr;
  void* userData = nullptr;
};

class Sound
{
public:
  Result release();
  // Byte regions of a decompressed sample: the second is set when the range
  // runs past the sound's end and continues at its start. Held until unlock.
  Result lock(uint32_t offset, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1, uint32_t* len2);
  Result unlock(void* ptr1, void* ptr2, uint32_t len1, uint32_t len2);
  Result getDefaults(float* frequency, int* priority);
  Result getLength(uint32_t* length, uint32_t unit);
  Result getFormat(SoundType* type, SoundFormat* format, int* channels, int* bits);
  Result setMode(uint32_t mode);
  Result getMode(uint32_t* mode);
  Result setUserData(void* userData);
  Result getUserData(void** userData);
  // Memory the sound holds (all categories), in bytes.
  Result getMemoryInfo(uint32_t* memoryUsed);

protected:
  Sound() = default;
  ~Sound() = default;
};

class Channel
{
public:
  Result stop();
  Result setPaused(bool paused);
  Result getPaused(bool* paused);
  Result setVolume(float volume);
  Result getVolume(float* volume);
  Result setFrequency(float frequency);
  Result getFrequency(float* frequency);
  Result setPan(float pan);
  Result getPan(float* pan);
  Result setDelay(DelayType type, uint32_t high, uint32_t low);
  Result getDelay(DelayType type, uint32_t* high, uint32_t* low);
  Result setMute(bool mute);
  Result getMute(bool* mute);
  Result setPriority(int priority);
  Result getPriority(int* priority);
  Result setPosition(uint32_t position, uint32_t unit);
  Result getPosition(uint32_t* position, uint32_t unit);
  Result setChannelGroup(ChannelGroup* group);
  Result getChannelGroup(ChannelGroup** group);
  Result set3DAttributes(const Vector* position, const Vector* velocity);
  Result get3DAttributes(Vector* position, Vector* velocity);
  Result set3DMinMaxDistance(float minDistance, float maxDistance);
  Result get3DMinMaxDistance(float* minDistance, float* maxDistance);
  Result set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume);
  Result get3DConeSettings(float* insideAngle, float* outsideAngle, float* outsideVolume);
  Result set3DConeOrientation(const Vector* orientation);
  Result set3DSpread(float degrees);
  Result get3DSpread(float* degrees);
  Result set3DPanLevel(float level);
  Result get3DPanLevel(float* level);
  Result set3DDopplerLevel(float level);
  Result get3DDopplerLevel(float* level);
  Result isPlaying(bool* playing);
  Result getSpectrum(float* spectrum, int count, int channelOffset, DSPFFTWindow window);
  Result getWaveData(float* wave, int count, int channelOffset);
  Result setMode(uint32_t mode);
  Result getMode(uint32_t* mode);
  Result setUserData(void* userData);
  Result getUserData(void** userData);

protected:
  Channel() = default;
  ~Channel() = default;
};

class ChannelGroup
{
public:
  Result release();
  Result setVolume(float volume);
  Result getVolume(float* volume);
  Result addGroup(ChannelGroup* child);
  Result getParentGroup(ChannelGroup** parent);
  // Appends the unit to the group's serial chain (the group's mix runs
  // through the chain in the order units were added).
  Result addDSP(DSP* unit);
  Result getSpectrum(float* spectrum, int count, int channelOffset, DSPFFTWindow window);
  Result getWaveData(float* wave, int count, int channelOffset);

protected:
  ChannelGroup() = default;
  ~ChannelGroup() = default;
};

class DSP
{
public:
  Result release();
  // Takes the unit out of whatever chain or channel it is in.
  Result remove();
  Result setParameter(int index, float value);
  Result getParameter(int index, float* value);
  Result setBypass(bool bypass);
  Result getBypass(bool* bypass);
  Result setUserData(void* userData);
  Result getUserData(void** userData);

protected:
  DSP() = default;
  ~DSP() = default;
};

// A reverb placed in the world. The listener hears every active one by its
// distance: full inside the minimum distance, fading out linearly to none at
// the maximum. The mixer morphs the properties of the reverbs heard, weighted
// that way, into one reverb fed from the master group's mix; the sum of the
// weights (at most 1) is that reverb's send level.
class Reverb
{
public:
  Result release();
  Result setActive(bool active);
  Result getActive(bool* active);
  Result set3DAttributes(const Vector* position, float minDistance, float maxDistance);
  Result get3DAttributes(Vector* position, float* minDistance, float* maxDistance);
  Result setProperties(const ReverbProperties* properties);
  Result getProperties(ReverbProperties* properties);

protected:
  Reverb() = default;
  ~Reverb() = default;
};

class System
{
public:
  Result setStreamBufferSize(uint32_t size, uint32_t unit);
  Result getStreamBufferSize(uint32_t* size, uint32_t* unit);
  Result setCallback(SystemCallback callback);
  Result set3DRolloffCallback(RolloffCallback callback);
  Result getNumDrivers(int* count);
  Result setOutput(OutputType output);
  Result getOutput(OutputType* output);
  Result getDriver(int* driver);
  Result setDriver(int driver);
  Result getDriverCaps(int driver, uint32_t* caps, SpeakerMode* controlPanelSpeakerMode);
  Result setSpeakerMode(SpeakerMode mode);
  Result getSpeakerMode(SpeakerMode* mode);
  Result init(int maxChannels, uint32_t flags, void* driverData);
  Result update();
  Result close();
  Result release();
  Result set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale);
  Result set3DListenerAttributes(int listener, const Vector* position, const Vector* velocity,
                                 const Vector* forward, const Vector* up);
  Result getSoftwareFormat(int* sampleRate, SoundFormat* format, int* outputChannels, int* maxInputChannels, int* resampler);
  Result setSoftwareFormat(int sampleRate, SoundFormat format, int outputChannels, int maxInputChannels, int resampler);
  Result getDSPBufferSize(uint32_t* length, int* count);
  Result setDSPBufferSize(uint32_t length, int count);
  Result getMasterChannelGroup(ChannelGroup** group);
  Result createChannelGroup(const char* name, ChannelGroup** group);
  // nameOrData: a path, the memory itself (MODE_OPENMEMORY), ignored for
  // MODE_OPENUSER, or handed to the file callbacks when they are set.
  Result createSound(const void* nameOrData, uint32_t mode, const CreateSoundExInfo* exInfo, Sound** sound);
  Result playSound(int channelIndex, Sound* sound, bool paused, Channel** channel);
  Result playDSP(int channelIndex, DSP* unit, bool paused, Channel** channel);
  Result createDSP(const DSPDescription* description, DSP** unit);
  Result createDSPByType(DSPType type, DSP** unit);
  // A new 3D reverb, inactive until setActive(true); it lives until released
  // or the system closes.
  Result createReverb(Reverb** reverb);
  Result lockDSP();
  Result unlockDSP();
  // The mixer clock: output frames mixed since init.
  Result getDSPClock(uint32_t* high, uint32_t* low);
  // Recording drivers (the capture driver of SystemSettings). A recording
  // writes mono samples into a user sample (MODE_OPENUSER, not a stream) in
  // the sound's format, from its start; it wraps when looping, else stops at
  // the sound's end. Releasing the sound ends its recording.
  Result getRecordNumDrivers(int* count);
  // The driver's name, cut to nameLength - 1 bytes and terminated.
  Result getRecordDriverInfo(int id, char* name, int nameLength);
  Result getRecordDriverCaps(int id, uint32_t* caps, int* minFrequency, int* maxFrequency);
  Result recordStart(int id, Sound* sound, bool loop);
  Result recordStop(int id);
  // Frames written into the sound so far (modulo its length when looping).
  Result getRecordPosition(int id, uint32_t* position);
  Result isRecording(int id, bool* recording);

protected:
  System() = default;
  ~System() = default;
};

// Capability bits of a recording driver: the sample formats it can deliver.
enum RecordCaps : uint32_t
{
  CAPS_PCM8 = 0x8,
  CAPS_PCM16 = 0x10,
  CAPS_PCM24 = 0x20,
  CAPS_PCM32 = 0x40,
  CAPS_PCMFLOAT = 0x80
};

// Which output a new system mixes into. The SDL output opens SDL2's audio
// device; tests hand a render-to-memory output (RenderToMemoryOutput.h).
class Output;
class CaptureDriver;
struct SystemSettings
{
  Output* output = nullptr; // null: SDL2 audio
  CaptureDriver* capture = nullptr; // null: SDL2 audio capture
  // The number of output drivers to report, or -1 for the output's own count.
  int driverCountOverride = -1;
  // The clock the no-sound output advances the mixer by (nanoseconds); null
  // for the steady clock. Tests inject theirs.
  uint64_t (*nanosecondClock)() = nullptr;
};

Result System_Create(System** system, const SystemSettings& settings = SystemSettings());
// The kit has no debug output to tune: answers ERR_UNSUPPORTED.
Result Debug_SetLevel(int level);

} // namespace AudioKit

// The kit's text for a result code; codes outside 0 to 95 get a text saying so.
const char* GetFMODErrorString(int result);
