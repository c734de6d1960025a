/*
 * Encodes short tones in several file formats and checks that the sound system reports and plays
 * them correctly, whether they come from memory, a region of a file, file callbacks or PCM
 * callbacks. The table from Fixtures drives most tests, and ExpectDescribes compares a created
 * sound with its row. Download stands in for a file that is still arriving: a test raises its
 * arrived count between calls, and the callbacks answer from that count. The last tests feed
 * damaged or oversized input and expect a particular result code. The PCM callbacks share two
 * globals, which must be reset before each use.
 */
#include <sndfile.h>
#include <cstdio>
#include <cstring>
#include <string>
#include "Platform/AudioKit/AudioDecoders.h"
#include "Tests/Platform/AudioKit/AudioKitTestSystem.h"
#include "Tests/Support/AudioFixtures.h"
#include "Tests/Support/TemporaryFolder.h"

using namespace AudioKit;

namespace
{
constexpr int kRate = 44100;
// The 22050 Hz and 48000 Hz fixtures use this same frame count, so they last 1 s and about 0.46 s
// instead.
constexpr int kFrames = 22050; // half a second

// One encoded file and what the system must report about it. The format is that of the decoded
// samples, so ogg and mp3 rows expect PCM16 although their bytes are compressed.
struct Fixture
{
  const char* name;
  std::vector<uint8_t> bytes;
  SoundType type;
  SoundFormat format;
  int channels;
  int rate;
  uint32_t frames;
  // 0 demands the exact frame count. The mp3 row allows two frames of 1152 samples, 2304 in all.
  uint32_t slack; // frames a lossy codec may add or drop at the ends
};

std::vector<Fixture> Fixtures()
{
  const std::vector<float> mono = AudioFixtures::Sine(440.0, kRate, kFrames, 1, 0.5f);
  const std::vector<float> stereo = AudioFixtures::Sine(440.0, kRate, kFrames, 2, 0.5f);
  const double modFrames = AudioFixtures::kMinimalModSeconds * 44100.0;
  return {
    {"wav u8", AudioFixtures::EncodeWithSndfile(SF_FORMAT_WAV | SF_FORMAT_PCM_U8, mono, 1, kRate), SOUND_TYPE_WAV, SOUND_FORMAT_PCM8, 1, kRate, kFrames, 0},
    {"wav 16", AudioFixtures::EncodeWithSndfile(SF_FORMAT_WAV | SF_FORMAT_PCM_16, stereo, 2, kRate), SOUND_TYPE_WAV, SOUND_FORMAT_PCM16, 2, kRate, kFrames, 0},
    {"wav 24", AudioFixtures::EncodeWithSndfile(SF_FORMAT_WAV | SF_FORMAT_PCM_24, mono, 1, 22050), SOUND_TYPE_WAV, SOUND_FORMAT_PCM24, 1, 22050, kFrames, 0},
    {"wav 32", AudioFixtures::EncodeWithSndfile(SF_FORMAT_WAV | SF_FORMAT_PCM_32, stereo, 2, kRate), SOUND_TYPE_WAV, SOUND_FORMAT_PCM32, 2, kRate, kFrames, 0},
    {"wav float", AudioFixtures::EncodeWithSndfile(SF_FORMAT_WAV | SF_FORMAT_FLOAT, mono, 1, 48000), SOUND_TYPE_WAV, SOUND_FORMAT_PCMFLOAT, 1, 48000, kFrames, 0},
    {"aiff 16", AudioFixtures::EncodeWithSndfile(SF_FORMAT_AIFF | SF_FORMAT_PCM_16, stereo, 2, kRate), SOUND_TYPE_AIFF, SOUND_FORMAT_PCM16, 2, kRate, kFrames, 0},
    {"ogg", AudioFixtures::EncodeOggVorbis(stereo, 2, kRate), SOUND_TYPE_OGGVORBIS, SOUND_FORMAT_PCM16, 2, kRate, kFrames, 0},
    {"mp3", AudioFixtures::EncodeWithSndfile(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, mono, 1, kRate), SOUND_TYPE_MPEG, SOUND_FORMAT_PCM16, 1, kRate, kFrames, 2 * 1152},
    {"mod", AudioFixtures::MinimalMod(), SOUND_TYPE_MOD, SOUND_FORMAT_PCMFLOAT, 2, 44100, uint32_t(modFrames), 4410}, // the library renders a tenth of a second of tail
  };
}

// The ASSERT macros leave only this helper, not the test that called it, so a caller goes on with
// its sound after a failure here.
void ExpectDescribes(Sound* sound, const Fixture& f)
{
  SoundType type = SOUND_TYPE_UNKNOWN;
  SoundFormat format = SOUND_FORMAT_NONE;
  int channels = 0, bits = 0;
  ASSERT_EQ(sound->getFormat(&type, &format, &channels, &bits), OK);
  EXPECT_EQ(type, f.type);
  EXPECT_EQ(format, f.format);
  EXPECT_EQ(channels, f.channels);
  EXPECT_EQ(bits, BytesPerSample(f.format) * 8);
  float frequency = 0.0f;
  ASSERT_EQ(sound->getDefaults(&frequency, nullptr), OK);
  EXPECT_EQ(frequency, float(f.rate));
  uint32_t frames = 0, ms = 0;
  ASSERT_EQ(sound->getLength(&frames, TIMEUNIT_PCM), OK);
  EXPECT_NEAR(double(frames), double(f.frames), double(f.slack));
  ASSERT_EQ(sound->getLength(&ms, TIMEUNIT_MS), OK);
  // The expected milliseconds come from the length the sound reported, not from the fixture, so
  // codec slack does not matter here: 22050 frames at 44100 Hz give 500. The 64-bit product is
  // needed because frames * 1000 passes 32 bits above 4294967 frames.
  EXPECT_EQ(ms, uint32_t(uint64_t(frames) * 1000u / uint64_t(f.rate)));
}
} // namespace

using AudioKitDecoders = AudioKitTestSystem;

TEST_F(AudioKitDecoders, EachFixtureDecodesWithItsLengthChannelsAndRate)
{
  for (const Fixture& f : Fixtures())
  {
    SCOPED_TRACE(f.name);
    ASSERT_FALSE(f.bytes.empty());
    // Found by its first bytes, and named by the caller.
    for (SoundType suggested : {SOUND_TYPE_UNKNOWN, f.type})
    {
      AudioKit::CreateSoundExInfo info = InfoFor(f.bytes);
      info.suggestedSoundType = suggested;
      Sound* sound = nullptr;
      ASSERT_EQ(system->createSound(f.bytes.data(), MODE_OPENMEMORY, &info, &sound), OK);
      ExpectDescribes(sound, f);
      ASSERT_EQ(sound->release(), OK);
    }
  }
}

// Renders each fixture from memory first as the reference, then demands the same output from a
// stream and from a compressed sample that read the same bytes out of a file.
TEST_F(AudioKitDecoders, StreamsAndCompressedSamplesFromAFileRegionPlayLikeTheSample)
{
  TemporaryFolder folder;
  for (const Fixture& f : Fixtures())
  {
    SCOPED_TRACE(f.name);
    // The file region starts after 100 bytes of something else, as in a
    // resource file.
    const std::string path = folder.Child("region.bin").c_str();
    {
      FILE* file = std::fopen(path.c_str(), "wb");
      ASSERT_NE(file, nullptr);
      const std::vector<uint8_t> junk(100, 0xAB);
      std::fwrite(junk.data(), 1, junk.size(), file);
      std::fwrite(f.bytes.data(), 1, f.bytes.size(), file);
      // Closing flushes the buffered bytes. The system opens the file by its path below and would
      // otherwise see it short.
      std::fclose(file);
    }
    Sound* sample = SoundFromMemory(f.bytes);
    ASSERT_NE(sample, nullptr);
    // Starts the sound, mixes 8192 frames and stops the channel again. Without the stop, the sound
    // would still be mixed into the next render and no comparison would hold.
    auto render = [&](Sound* sound) {
      Channel* channel = Play(sound);
      std::vector<float> frames = output.renderFrames(8192);
      EXPECT_EQ(channel->stop(), OK);
      return frames;
    };
    const std::vector<float> reference = render(sample);
    for (uint32_t mode : {uint32_t(MODE_CREATESTREAM), uint32_t(MODE_CREATECOMPRESSEDSAMPLE)})
    {
      SCOPED_TRACE(mode == MODE_CREATESTREAM ? "stream" : "compressed sample");
      AudioKit::CreateSoundExInfo info;
      info.size = sizeof info;
      // Offset and length together select the region. With the offset left at 0 the decoder would
      // meet the 0xAB filler instead of the file's first bytes.
      info.fileOffset = 100;
      info.length = uint32_t(f.bytes.size());
      Sound* sound = nullptr;
      ASSERT_EQ(system->createSound(path.c_str(), mode, &info, &sound), OK);
      ExpectDescribes(sound, f);
      // Twice: a stream played again starts over.
      for (int pass = 0; pass < 2; ++pass)
      {
        const std::vector<float> frames = render(sound);
        for (size_t i = 0; i < frames.size(); ++i)
          ASSERT_NEAR(frames[i], reference[i], 1e-6) << "sample " << i << " pass " << pass;
      }
      ASSERT_EQ(sound->release(), OK);
    }
    ASSERT_EQ(sample->release(), OK);
  }
}

namespace
{
// File callbacks over a byte vector that answer "not ready" until told how
// many bytes have arrived, "end of data" on short reads, and refuse to seek
// when asked to.
struct Download
{
  std::vector<uint8_t> bytes;
  // Length of the prefix of bytes that Read may hand out. While it is 0, Open refuses as well.
  size_t arrived = 0;
  bool seekable = true;
  size_t position = 0;
  // Only successful opens are counted, so equal counts mean that each opened handle was closed.
  int opens = 0, closes = 0;
};

// The name is the Download itself, passed through createSound as an opaque pointer. The size
// reported is that of the whole file, however little of it has arrived.
Result Open(const void* name, int, uint32_t* size, void** handle, void** userData)
{
  Download* d = static_cast<Download*>(const_cast<void*>(name));
  if (d->arrived == 0)
    return ERR_NOTREADY;
  ++d->opens;
  d->position = 0;
  *size = uint32_t(d->bytes.size());
  *handle = d;
  *userData = nullptr;
  return OK;
}
Result Close(void* handle, void*)
{
  ++static_cast<Download*>(handle)->closes;
  return OK;
}
Result Read(void* handle, void* buffer, uint32_t wanted, uint32_t* read, void*)
{
  Download* d = static_cast<Download*>(handle);
  // A seek may have gone beyond what has arrived. Leaving here also keeps the unsigned subtraction
  // below from wrapping around.
  if (d->arrived < d->position)
    return ERR_NOTREADY;
  const size_t n = std::min<size_t>(wanted, d->arrived - d->position);
  std::memcpy(buffer, d->bytes.data() + d->position, n);
  d->position += n;
  *read = uint32_t(n);
  // With 100 of 200 bytes arrived and the position at 90, a read of 20 copies 10 and answers end
  // of data. The next read copies nothing and answers not ready, since more is still to come. Once
  // all bytes have arrived, a short read means end of data even when it copies nothing.
  if (n < wanted)
    return d->arrived < d->bytes.size() && n == 0 ? ERR_NOTREADY : ERR_FILE_EOF;
  return OK;
}
Result Seek(void* handle, uint32_t position, void*)
{
  Download* d = static_cast<Download*>(handle);
  // The limit is the full size, not what has arrived: a seek into the part still missing succeeds,
  // and the next Read answers not ready. The end itself is a valid position.
  if (!d->seekable || position > d->bytes.size())
    return ERR_FILE_COULDNOTSEEK;
  d->position = position;
  return OK;
}

// No length is set, as Open reports the size.
CreateSoundExInfo CallbackInfo(SoundType type)
{
  CreateSoundExInfo info;
  info.size = sizeof info;
  info.suggestedSoundType = type;
  info.userOpen = &Open;
  info.userClose = &Close;
  info.userRead = &Read;
  info.userSeek = &Seek;
  return info;
}
} // namespace

TEST_F(AudioKitDecoders, FileCallbacksAnswerNotReadyEndOfDataAndCannotSeek)
{
  for (const Fixture& f : Fixtures())
  {
    SCOPED_TRACE(f.name);
    Download download{f.bytes};
    CreateSoundExInfo info = CallbackInfo(f.type);
    Sound* sound = nullptr;
    // Nothing has arrived, so Open refuses and creation must pass that code on without producing a
    // sound. The same download and info then serve for the retry.
    EXPECT_EQ(system->createSound(&download, MODE_CREATESAMPLE, &info, &sound), ERR_NOTREADY);
    EXPECT_EQ(sound, nullptr);
    download.arrived = download.bytes.size();
    ASSERT_EQ(system->createSound(&download, MODE_CREATESAMPLE, &info, &sound), OK);
    EXPECT_EQ(download.closes, download.opens); // a sample is read whole, then the file closed
    ExpectDescribes(sound, f);
    ASSERT_EQ(sound->release(), OK);
  }
}

TEST_F(AudioKitDecoders, AStreamFromCallbacksStarvesInSilenceAndResumes)
{
  const std::vector<float> stereo = AudioFixtures::Sine(1000.0, 48000, 4 * 48000, 2, 0.5f);
  Download download{AudioFixtures::EncodeOggVorbis(stereo, 2, 48000)};
  // The headers (some 8 kB) and about a second of the four.
  download.arrived = download.bytes.size() * 3 / 4;
  // From here Seek refuses every call, so the stream has to open and play by reading forward only.
  download.seekable = false;
  CreateSoundExInfo info = CallbackInfo(SOUND_TYPE_OGGVORBIS);
  Sound* sound = nullptr;
  ASSERT_EQ(system->createSound(&download, MODE_CREATESTREAM, &info, &sound), OK);
  Channel* channel = Play(sound);
  EXPECT_GT(Rms(ChannelOf(output.renderFrames(1024), 0)), 0.1);
  // Play until what arrived runs out.
  int blocks = 0;
  // The limit of 100 blocks is 102400 frames, about 2.1 s of the 4 s tone, so a stream that never
  // starves ends the loop too. The assertion after it tells the two cases apart. Comparing with
  // exactly 0.0 works because starvation yields pure silence, not a faded tone.
  while (Rms(ChannelOf(output.renderFrames(1024), 0)) > 0.0 && blocks < 100)
    ++blocks;
  ASSERT_LT(blocks, 100);
  const std::vector<float> starved = output.renderFrames(4096);
  EXPECT_EQ(Rms(ChannelOf(starved, 0)), 0.0);
  bool playing = false;
  ASSERT_EQ(channel->isPlaying(&playing), OK);
  // Running dry must not end the channel, or the data that arrives later could not be heard.
  EXPECT_TRUE(playing);
  download.arrived = download.bytes.size();
  EXPECT_GT(Rms(ChannelOf(output.renderFrames(4096), 0)), 0.1);
  // Played through to its end, the stream stops; it cannot seek back.
  for (int i = 0; i < 60; ++i)
    output.renderFrames(4096);
  // The loop above renders 60 * 4096 = 245760 frames, more than the 192000 of the whole tone. A
  // channel that has ended answers with an invalid handle, not with OK and false.
  EXPECT_EQ(channel->isPlaying(&playing), ERR_INVALID_HANDLE);
  EXPECT_EQ(sound->release(), OK);
  EXPECT_EQ(download.closes, 1);
}

namespace
{
// The callbacks below keep their state in globals. The largest request is recorded so that the
// test can check its bound.
uint32_t g_LargestRead = 0;
uint64_t g_Phase = 0;
// Continues the 1000 Hz sine where the last call stopped, so consecutive requests join without a
// jump whatever their size. It writes 4-byte mono floats, and one step of the phase is one frame.
Result SineRead(Sound*, void* data, uint32_t bytes)
{
  g_LargestRead = std::max(g_LargestRead, bytes);
  float* out = static_cast<float*>(data);
  for (uint32_t i = 0; i < bytes / 4; ++i, ++g_Phase)
    out[i] = 0.5f * float(std::sin(2.0 * 3.14159265358979323846 * 1000.0 * double(g_Phase) / 48000.0));
  return OK;
}
// Moves the generator to the wanted frame. For mono data the position can serve directly as the
// phase.
Result SetPosition(Sound*, int, uint32_t position, uint32_t)
{
  g_Phase = position;
  return OK;
}
} // namespace

TEST_F(AudioKitDecoders, UserPCMCallbacksFeedASampleOrAStream)
{
  for (uint32_t mode : {uint32_t(MODE_OPENUSER), uint32_t(MODE_OPENUSER | MODE_CREATESTREAM | MODE_LOOP_NORMAL)})
  {
    SCOPED_TRACE(mode);
    // The first mode leaves both globals changed, and the second must start from the same state.
    g_Phase = 0;
    g_LargestRead = 0;
    CreateSoundExInfo info;
    info.size = sizeof info;
    info.numChannels = 1;
    info.defaultFrequency = 48000;
    info.format = SOUND_FORMAT_PCMFLOAT;
    // The length counts bytes: 192000 bytes of mono float are the 48000 frames checked below, one
    // second.
    info.length = 48000 * 4;
    info.pcmReadCallback = &SineRead;
    info.pcmSetPositionCallback = &SetPosition;
    Sound* sound = nullptr;
    ASSERT_EQ(system->createSound(nullptr, mode, &info, &sound), OK);
    uint32_t frames = 0;
    ASSERT_EQ(sound->getLength(&frames, TIMEUNIT_PCM), OK);
    EXPECT_EQ(frames, 48000u);
    Play(sound);
    const std::vector<float> rendered = output.renderFrames(4800);
    // A sine of amplitude 0.5 has an RMS of 0.3536, and a centred mono sound reaches each side at
    // sqrt(0.5), which leaves 0.25. The 4800 frames hold exactly 100 periods, so no partial period
    // disturbs the RMS.
    EXPECT_NEAR(Rms(ChannelOf(rendered, 0)), 0.5 / std::sqrt(2.0) * std::sqrt(0.5), 1e-4);
    // The engine's script read array holds 4096 floats.
    EXPECT_LE(g_LargestRead, 4096u * 4u);
    ASSERT_EQ(sound->release(), OK);
  }
}

// Data whose header is unusable or unknown must give ERR_FORMAT. Data that is recognised but holds
// less than it promises must give ERR_FILE_BAD.
TEST_F(AudioKitDecoders, MalformedDataIsRefusedWithAResultCode)
{
  const std::vector<float> mono = AudioFixtures::Sine(440.0, kRate, 4410, 1, 0.5f);
  const std::vector<uint8_t> wav = AudioFixtures::EncodeWithSndfile(SF_FORMAT_WAV | SF_FORMAT_PCM_16, mono, 1, kRate);
  const std::vector<uint8_t> aiff = AudioFixtures::EncodeWithSndfile(SF_FORMAT_AIFF | SF_FORMAT_PCM_16, mono, 1, kRate);
  const std::vector<uint8_t> ogg = AudioFixtures::EncodeOggVorbis(mono, 1, kRate);
  // Works on its own copy, so the intact file stays usable for the next case.
  auto patched = [](std::vector<uint8_t> bytes, size_t at, std::initializer_list<uint8_t> values) {
    for (uint8_t v : values)
      bytes[at++] = v;
    return bytes;
  };
  auto cut = [](const std::vector<uint8_t>& bytes, size_t size) { return std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(size)); };
  // libsndfile's canonical WAV: "fmt " at 12 (channels at 22, rate at 24),
  // "data" at 36 with its size at 40.
  ASSERT_EQ(std::memcmp(wav.data() + 36, "data", 4), 0);
  struct Case
  {
    const char* what;
    std::vector<uint8_t> bytes;
    Result expected;
  };
  // The patched numbers are little-endian: 00 00 10 00 claims 1048576 bytes of data where 4410
  // frames of 16 bits hold 8820. The cut at 30 falls inside the "fmt " chunk, after its channels
  // and rate but before its end.
  const Case cases[] = {
    {"wav cut inside its header", cut(wav, 30), ERR_FORMAT},
    {"wav with 0 channels", patched(wav, 22, {0, 0}), ERR_FORMAT},
    {"wav at 0 Hz", patched(wav, 24, {0, 0, 0, 0}), ERR_FORMAT},
    {"wav data chunk longer than the file", patched(wav, 40, {0x00, 0x00, 0x10, 0x00}), ERR_FILE_BAD},
    {"wav cut inside its data", cut(wav, wav.size() - 100), ERR_FILE_BAD},
    {"aiff cut inside its data", cut(aiff, aiff.size() - 100), ERR_FILE_BAD},
    {"ogg cut inside its headers", cut(ogg, 30), ERR_FORMAT},
    {"nothing any decoder takes", std::vector<uint8_t>(2000, 0x11), ERR_FORMAT},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // Streams and compressed samples must also fail at creation, not later during playback.
    for (uint32_t mode : {uint32_t(0), uint32_t(MODE_CREATESTREAM), uint32_t(MODE_CREATECOMPRESSEDSAMPLE)})
    {
      AudioKit::CreateSoundExInfo info = InfoFor(c.bytes);
      Sound* sound = nullptr;
      EXPECT_EQ(system->createSound(c.bytes.data(), MODE_OPENMEMORY | mode, &info, &sound), c.expected) << mode;
      EXPECT_EQ(sound, nullptr);
    }
  }
  // Raw data is described by the caller: 0 channels or 0 Hz are refused.
  for (auto [channels, rate] : {std::pair{0, 44100}, std::pair{1, 0}, std::pair{17, 44100}})
  {
    AudioKit::CreateSoundExInfo info = InfoFor(wav);
    info.format = SOUND_FORMAT_PCM16;
    info.numChannels = channels;
    info.defaultFrequency = rate;
    Sound* sound = nullptr;
    EXPECT_EQ(system->createSound(wav.data(), MODE_OPENMEMORY | MODE_OPENRAW, &info, &sound), ERR_FORMAT);
    info.length = 4096;
    EXPECT_EQ(system->createSound(nullptr, MODE_OPENUSER, &info, &sound), ERR_INVALID_PARAM);
  }
  // A missing file, and a region past its end.
  AudioKit::CreateSoundExInfo info;
  info.size = sizeof info;
  Sound* sound = nullptr;
  EXPECT_EQ(system->createSound("/nonexistent/brimo.ogg", 0, &info, &sound), ERR_FILE_NOTFOUND);
  EXPECT_EQ(system->createSound(nullptr, MODE_OPENMEMORY, &info, &sound), ERR_INVALID_PARAM);
  // The structure states its own size, and 8 is less than the real one.
  info.size = 8;
  EXPECT_EQ(system->createSound(wav.data(), MODE_OPENMEMORY, &info, &sound), ERR_INVALID_PARAM);
}

TEST_F(AudioKitDecoders, ADecodedSizeAboveTheCapIsRefusedNotAllocated)
{
  // A user sample claiming 4 GB is refused before anything is read.
  AudioKit::CreateSoundExInfo info;
  info.size = sizeof info;
  info.format = SOUND_FORMAT_PCMFLOAT;
  info.numChannels = 2;
  info.defaultFrequency = 48000;
  // This is 16 bytes short of 4 GB and a multiple of the 8-byte frame, so the size is a whole
  // number of frames and only its amount is at issue.
  info.length = 0xFFFFFFF0u;
  Sound* sound = nullptr;
  EXPECT_EQ(system->createSound(nullptr, MODE_OPENUSER, &info, &sound), ERR_MEMORY);

  // Each decoder stops at the cap while decoding.
  const uint64_t cap = MaxDecodedBytes();
  // Low enough for the fixtures to exceed it: even the 8-bit mono file decodes to 22050 bytes.
  SetMaxDecodedBytes(10000);
  for (const Fixture& f : Fixtures())
  {
    SCOPED_TRACE(f.name);
    // The assignment replaces the format, channels and length left from the user sample above, and
    // the next call uses the same info again.
    EXPECT_EQ(system->createSound(f.bytes.data(), MODE_OPENMEMORY, &(info = InfoFor(f.bytes)), &sound), ERR_MEMORY);
    EXPECT_EQ(system->createSound(f.bytes.data(), MODE_OPENMEMORY | MODE_CREATECOMPRESSEDSAMPLE, &info, &sound), ERR_MEMORY);
  }
  // The cap outlives this test's system, so later tests would fail if it stayed low. The checks in
  // the loop are EXPECTs, which do not return early, so this line is still reached after a
  // failure.
  SetMaxDecodedBytes(cap);
}
