// Clips fed by downloads and movies: the type taken from the URL, the kit's
// file callbacks over a download's bytes, the movie PCM queue, and a real
// download from the loopback server arriving in held-back pieces.
#include <gtest/gtest.h>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include "Runtime/Audio/AudioClipStreams.h"
#include "Runtime/Audio/MovieAudioFeed.h"
#include "Tests/Runtime/Audio/AudioTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/AudioFixtures.h"
#include "Tests/Support/FakeDownload.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/LoopbackHttpServer.h"

namespace
{
using namespace AudioClipStreams;

// A movie whose decoder is the test: it reports a Vorbis stream's format and
// keeps what the clip and the source hand it.
class MovieDouble final : public MovieAudioFeed
{
public:
  MovieDouble(int rate, int channels, float duration) : m_Rate(rate), m_Channels(channels), m_Duration(duration) {}
  float GetMovieDuration() const override { return m_Duration; }
  int GetMovieAudioRate() const override { return m_Rate; }
  int GetMovieAudioChannelCount() const override { return m_Channels; }
  void SetAudioChannel(AudioKit::Channel* channel) override { audioChannel = channel; }
  void SetAudioClip(AudioClip* clip) override { audioClip = clip; }
  AudioKit::Channel* audioChannel = nullptr;
  AudioClip* audioClip = nullptr;

private:
  int m_Rate, m_Channels;
  float m_Duration;
};

// Owns one opened download handle and closes it at the end of the scope, so a failed ASSERT that
// leaves the test early closes it too. A null handle means that there is nothing to close.
struct OpenedFile
{
  void* handle = nullptr;
  void* state = nullptr;
  uint32_t size = 0;
  ~OpenedFile()
  {
    if (handle != nullptr)
      DownloadClose(handle, state);
  }
};

// Bytes that step by 13 modulo 256: 1, 14, 27 and so on. As 13 is odd, no value repeats within 256
// bytes, so a read from a wrong offset gives different bytes.
std::vector<uint8_t> Sequence(size_t count)
{
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i)
    bytes[i] = uint8_t(i * 13 + 1);
  return bytes;
}

// The largest absolute sample, or 0 for an empty buffer.
float Peak(const std::vector<float>& samples)
{
  float peak = 0.0f;
  for (float s : samples)
    peak = std::max(peak, std::fabs(s));
  return peak;
}
} // namespace

TEST(AudioClipStreams, TheTypeComesFromTheUrlsExtensionOrMustBeGiven)
{
  TestAudio test;
  struct Case
  {
    const char* url;
    // 0 leaves the choice to the URL.
    int given;
    int type; // 0: refused
  };
  const Case cases[] = {
    {"http://host/a/tone.ogg", 0, 14},
    {"http://host/tone.wav", 0, 20},
    {"http://host/tune.it", 0, 10},
    {"http://host/tune.xm", 0, 21},
    {"http://host/tune.s3m", 0, 17},
    {"http://host/tune.MOD", 0, 12},
    {"http://host/tone.OGG?x=1", 0, 0}, // the query is part of the extension
    {"http://host/tone", 0, 0},
    {"http://host.ogg/tone", 0, 0}, // a dot before the last slash is no extension
    {"http://host/tone", 13, 13},
    {"http://host/tone.ogg", 20, 20}, // a given type wins
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.url);
    FakeDownload download(c.url);
    LogCapture log;
    // Declared after the download, so the clip is destroyed first on the refusing path too.
    ClipPtr clip = NewClip();
    const bool accepted = clip->InitStream(&download, nullptr, false, c.given);
    const std::vector<std::string> messages = log.Take();
    EXPECT_EQ(c.type != 0, accepted);
    if (c.type == 0)
    {
      ASSERT_EQ(1u, messages.size());
      // The text is compared whole, including the space before its full stop.
      EXPECT_EQ("Unable to determine the audio type from the URL (" + std::string(c.url) + ") . Please specify the type.",
                messages[0]);
      EXPECT_EQ(1, download.References()) << "a refused download is not kept";
      EXPECT_EQ(nullptr, download.GetAudioClip());
      continue;
    }
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(c.type, clip->m_Type);
    // One reference is the test's own, the other the clip's.
    EXPECT_EQ(2, download.References());
    EXPECT_EQ(clip.get(), download.GetAudioClip());
    EXPECT_FALSE(clip->ReadyToPlay()) << "nothing has arrived";
    // The clip goes while the download still lives, so that the returned reference and the cleared
    // back pointer can be seen.
    clip.reset();
    EXPECT_EQ(1, download.References()) << "the clip gives its reference back when it goes";
    EXPECT_EQ(nullptr, download.GetAudioClip());
  }
}

TEST(AudioClipStreams, FileCallbacksReadOnlyWhatTheDownloadHolds)
{
  uint32_t size = 0;
  void* handle = nullptr;
  void* state = nullptr;
  uint8_t buffer[256];
  uint32_t read = 7;
  // Without a download every callback refuses.
  EXPECT_EQ(AudioKit::ERR_INVALID_PARAM, DownloadOpen(nullptr, 0, &size, &handle, &state));
  EXPECT_EQ(AudioKit::ERR_INVALID_PARAM, DownloadRead(nullptr, buffer, 16, &read, nullptr));
  EXPECT_EQ(AudioKit::ERR_INVALID_PARAM, DownloadSeek(nullptr, 0, nullptr));
  EXPECT_EQ(AudioKit::ERR_INVALID_PARAM, DownloadClose(nullptr, nullptr));

  FakeDownload download("http://host/tone.ogg");
  EXPECT_EQ(AudioKit::ERR_NOTREADY, DownloadOpen(&download, 0, &size, &handle, &state)) << "nothing downloaded yet";
  EXPECT_EQ(0, download.PartialLockDepth());

  const std::vector<uint8_t> bytes = Sequence(250);
  download.Arrive(bytes.data(), 100, 0.0f); // progress 0: the length is unknown
  {
    // The block closes this handle before the download is opened again below with a known
    // progress.
    OpenedFile file;
    ASSERT_EQ(AudioKit::OK, DownloadOpen(&download, 0, &file.size, &file.handle, &file.state));
    EXPECT_EQ(100u, file.size) << "no division by a progress of 0";
    EXPECT_EQ(&download, file.handle);
  }
  // At progress 0.25 the 100 bytes received count as a quarter of the file, so the size is
  // estimated as 100 / 0.25 = 400.
  download.SetProgress(0.25f);
  OpenedFile file;
  ASSERT_EQ(AudioKit::OK, DownloadOpen(&download, 0, &file.size, &file.handle, &file.state));
  EXPECT_EQ(400u, file.size);

  ASSERT_EQ(AudioKit::OK, DownloadRead(file.handle, buffer, 64, &read, file.state));
  EXPECT_EQ(64u, read);
  EXPECT_EQ(0, memcmp(buffer, bytes.data(), 64));
  // Only 100 - 64 = 36 bytes are left. The read delivers them and reports the end of the file in
  // the same call, so a caller has to look at the count even when the result is not OK.
  EXPECT_EQ(AudioKit::ERR_FILE_EOF, DownloadRead(file.handle, buffer, 64, &read, file.state));
  EXPECT_EQ(36u, read) << "never past the bytes received";
  EXPECT_EQ(0, memcmp(buffer, bytes.data() + 64, 36));
  // The download now holds 250 bytes. The handle's position stayed at 100, so the next read goes
  // on with the new bytes without being opened again.
  download.Arrive(bytes.data() + 100, 150, 0.5f);
  ASSERT_EQ(AudioKit::OK, DownloadRead(file.handle, buffer, 100, &read, file.state));
  EXPECT_EQ(0, memcmp(buffer, bytes.data() + 100, 100));

  // The limit is the size estimated when the handle was opened, 400. The new progress would give
  // 250 / 0.5 = 500, and 401 would then be accepted.
  EXPECT_EQ(AudioKit::ERR_FILE_COULDNOTSEEK, DownloadSeek(file.handle, 401, file.state)) << "past the size estimate";
  // Seeking to 300 succeeds although only 250 bytes are held: a seek is checked against the
  // estimate, a read against the bytes.
  ASSERT_EQ(AudioKit::OK, DownloadSeek(file.handle, 300, file.state));
  // A start value other than 0 shows that the failing read itself sets the count to 0.
  read = 7;
  EXPECT_EQ(AudioKit::ERR_NOTREADY, DownloadRead(file.handle, buffer, 16, &read, file.state)) << "position not reached";
  EXPECT_EQ(0u, read);
  // A read that was not ready leaves the handle usable: after a seek back to bytes already held,
  // it reads again.
  ASSERT_EQ(AudioKit::OK, DownloadSeek(file.handle, 10, file.state));
  ASSERT_EQ(AudioKit::OK, DownloadRead(file.handle, buffer, 4, &read, file.state));
  EXPECT_EQ(bytes[10], buffer[0]);
  EXPECT_EQ(0, download.PartialLockDepth()) << "every look at the bytes lets go of the lock";
}

// The handle was just opened and stands at 0, yet even a seek to 0 is refused. The refusal comes
// from the progressive clip attached to the download, not from the position.
TEST(AudioClipStreams, AProgressiveClipCannotSeek)
{
  TestAudio test;
  FakeDownload download("http://host/tone.ogg");
  ClipPtr clip = NewClip();
  ASSERT_TRUE(clip->InitStream(&download, nullptr, true, 0));
  const std::vector<uint8_t> bytes = Sequence(64);
  download.Arrive(bytes.data(), bytes.size(), 0.1f);
  OpenedFile file;
  ASSERT_EQ(AudioKit::OK, DownloadOpen(&download, 0, &file.size, &file.handle, &file.state));
  EXPECT_EQ(AudioKit::ERR_FILE_COULDNOTSEEK, DownloadSeek(file.handle, 0, file.state));
}

TEST(AudioClipStreams, AMovieQueuesPcmThatReachesTheOutput)
{
  TestAudio test;
  // Lives outside the block below, so that its clip pointer can still be checked after the clip is
  // destroyed.
  MovieDouble movie(8000, 1, 0.5f);
  {
    ClipPtr clip = NewClip();
    // A 2D clip, so that the level measured below comes from panning alone and not from a position
    // in space.
    clip->m_3D = false;
    clip->InitWithMovie(&movie);
    EXPECT_EQ(clip.get(), movie.audioClip);
    EXPECT_EQ(8000, clip->GetFrequency());
    EXPECT_EQ(1, clip->GetChannelCount());
    EXPECT_EQ(16, clip->GetBitsPerSample());
    ASSERT_TRUE(clip->InitStream(nullptr, &movie, false, 0));
    ASSERT_TRUE(clip->ReadyToPlay());
    uint32_t bytes = 0;
    ASSERT_EQ(AudioKit::OK, clip->GetSound()->getLength(&bytes, AudioKit::TIMEUNIT_PCMBYTES));
    EXPECT_EQ(8000u, bytes) << "0.5 s × 8000 Hz × 1 channel × 2 bytes, not twice that";
    // 0.5 s × 8000 Hz = 4000 frames, which at 2 bytes each agree with the 8000 bytes above.
    EXPECT_EQ(4000u, clip->GetSampleCount());
    EXPECT_FLOAT_EQ(0.5f, clip->GetLength());

    // The queue holds at most 65535 bytes; what does not fit is refused whole.
    const std::vector<uint8_t> block(65534, 0);
    EXPECT_TRUE(clip->QueueMovieAudio(block.data(), 65534));
    // 65534 + 2 = 65536 is one byte over the limit. Because the refused block leaves nothing
    // behind, one more byte still fits and fills the queue to 65535, after which even a single
    // byte is refused.
    EXPECT_FALSE(clip->QueueMovieAudio(block.data(), 2));
    EXPECT_TRUE(clip->QueueMovieAudio(block.data(), 1));
    EXPECT_FALSE(clip->QueueMovieAudio(block.data(), 1));
    // Empties the full queue, so that the pulls below see just the 10 bytes queued for them.
    clip->ClearMovieAudioQueue();

    // A pull above what is queued gets "not ready" and takes nothing.
    std::vector<int16_t> pcm(8000, 16384);
    // The count is in bytes: 10 bytes are five 16-bit samples of 16384, half of full scale.
    ASSERT_TRUE(clip->QueueMovieAudio(pcm.data(), 10));
    uint8_t out[16] = {};
    EXPECT_EQ(AudioKit::ERR_NOTREADY, MoviePCMRead(clip->GetSound(), out, 12));
    EXPECT_EQ(AudioKit::OK, MoviePCMRead(clip->GetSound(), out, 10));
    EXPECT_EQ(0, memcmp(out, pcm.data(), 10));
    EXPECT_EQ(AudioKit::ERR_NOTREADY, MoviePCMRead(clip->GetSound(), out, 2)) << "the 10 bytes were taken";

    // 8000 samples × 2 bytes = 16000 bytes, well within the queue's limit.
    ASSERT_TRUE(clip->QueueMovieAudio(pcm.data(), uint32_t(pcm.size() * 2)));
    AudioKit::Channel* channel = clip->CreateChannel();
    ASSERT_NE(nullptr, channel);
    channel->setPaused(false);
    // The samples are 16384 / 32768 = 0.5 of full scale, so the expected peak is 0.5 × 0.7071,
    // about 0.354.
    const std::vector<float>& mix = test.kit.output.renderFrames(2048);
    // Mono in the middle of two speakers: each at sqrt(1/2).
    EXPECT_NEAR(0.5f * std::sqrt(0.5f), Peak(mix), 0.01f) << "the movie's samples are heard";
  }
  EXPECT_EQ(nullptr, movie.audioClip) << "a destroyed clip is no longer fed";
}

// A rate and channel count of 0 describe a movie without sound. InitStream still succeeds, so its
// result does not promise a sound: callers have to ask ReadyToPlay, and GetSound gives null.
TEST(AudioClipStreams, AMovieWithoutSoundMakesNoClipSound)
{
  TestAudio test;
  MovieDouble silent(0, 0, 2.0f);
  ClipPtr clip = NewClip();
  clip->InitWithMovie(&silent);
  ASSERT_TRUE(clip->InitStream(nullptr, &silent, false, 0));
  EXPECT_FALSE(clip->ReadyToPlay());
  EXPECT_EQ(nullptr, clip->GetSound());
}

// --- A real download, held back half way ---------------------------------------

class AudioClipDownloads : public ::testing::Test
{
protected:
  // The server is started once and shared by the tests of the suite through the static pointer.
  static void SetUpTestSuite() { s_Server = new LoopbackHttpServer(BRIMO_LOOPBACK_HTTP_SERVER); }
  static void TearDownTestSuite()
  {
    delete s_Server;
    s_Server = nullptr;
  }
  static LoopbackHttpServer* s_Server;
};
LoopbackHttpServer* AudioClipDownloads::s_Server = nullptr;

namespace
{
// Waits (in bounded rounds) until the condition holds.
template<class Condition>
bool WaitFor(Condition condition)
{
  // 6000 rounds of 10 ms bound the wait to about a minute, plus the time spent in the condition
  // itself.
  for (int round = 0; round < 6000; ++round)
  {
    if (condition())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look, as the condition may have come true during the final sleep.
  return condition();
}

// Holds the reference that WWW::Create returns and releases it at the end of the scope. The test
// declares its requests before its clips, so the clips are destroyed first.
struct Request
{
  WWW* www;
  explicit Request(const std::string& url) : www(WWW::Create(url, nullptr, -1, WWWHeaders(), false, 0)) {}
  ~Request() { www->Release(); }
};
} // namespace

// Two requests fetch the same file and stop at the same byte. The clips differ only in the
// progressive flag, so any difference in readiness comes from that flag.
TEST_F(AudioClipDownloads, WholeClipsWaitForTheFileWhileProgressiveOnesPlayWhatArrived)
{
  ASSERT_TRUE(s_Server->Started());
  // Noise, so that the file runs to many pages and the first three quarters
  // hold whole pages of sound.
  std::vector<float> noise(22050 * 5);
  // A fixed seed gives the same noise in each run. The unsigned arithmetic below wraps modulo
  // 2^32, which this generator relies on.
  uint32_t seed = 12345;
  for (float& sample : noise)
  {
    seed = seed * 1664525u + 1013904223u;
    // Takes the upper 24 bits, since the low bits of such a generator are its least random. 0 to
    // 2^24 - 1, less 2^23 and divided by 2^24, gives -0.5 to just under 0.5, clear of clipping.
    sample = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 24);
  }
  const std::vector<uint8_t> ogg = AudioFixtures::EncodeOggVorbis(noise, 1, 22050);
  s_Server->AddFile("tone.ogg", ogg);
  // The headers and some of the sound; the rest is held back.
  const size_t first = ogg.size() * 3 / 4;
  // Guards the premise of the test: with too small a first part, the progressive clip could fail
  // to open for want of data.
  ASSERT_GT(first, 6000u);
  const std::string url = s_Server->Url("/gate?name=tone.ogg&first=" + std::to_string(first));

  TestAudio test;
  Request whole(url);
  Request progressive(url);
  // Both first parts must have arrived before the clips are made, or the readiness checks below
  // would depend on timing.
  ASSERT_TRUE(WaitFor([&] {
    return whole.www->GetPartialSize() >= first && progressive.www->GetPartialSize() >= first;
  }));

  ClipPtr wholeClip = NewClip("whole");
  wholeClip->m_3D = false;
  // The type is given because this URL ends in a query, from which no type can be taken.
  ASSERT_TRUE(wholeClip->InitStream(whole.www, nullptr, false, AudioKit::SOUND_TYPE_OGGVORBIS));
  ClipPtr streamClip = NewClip("progressive");
  streamClip->m_3D = false;
  ASSERT_TRUE(streamClip->InitStream(progressive.www, nullptr, true, AudioKit::SOUND_TYPE_OGGVORBIS));

  EXPECT_LT(whole.www->GetProgress(), 1.0f);
  EXPECT_FALSE(wholeClip->ReadyToPlay()) << "a whole clip waits for progress 1";
  ASSERT_TRUE(streamClip->ReadyToPlay()) << "a progressive clip opens from what arrived";

  AudioKit::Channel* streaming = streamClip->CreateChannel();
  ASSERT_NE(nullptr, streaming);
  // The progressive download refuses seeks in its file callback, and the channel passes the same
  // error on.
  EXPECT_EQ(AudioKit::ERR_FILE_COULDNOTSEEK, streaming->setPosition(100, AudioKit::TIMEUNIT_PCM));
  streaming->setPaused(false);
  EXPECT_GT(Peak(test.kit.output.renderFrames(4096)), 0.2f) << "the bytes that arrived are heard";
  // Stopped so that the peak measured at the end comes from the whole clip alone.
  streaming->stop();

  // Adding a file of this name opens the gate, and the server sends the part held back.
  s_Server->AddFile("tone.ogg.open", {});
  ASSERT_TRUE(WaitFor([&] { return whole.www->IsDone(); }));
  EXPECT_FLOAT_EQ(1.0f, whole.www->GetProgress());
  ASSERT_TRUE(wholeClip->ReadyToPlay());
  // The length is exact once the whole file is there: 5 s × 22050 Hz = 110250 mono frames.
  EXPECT_EQ(22050u * 5, wholeClip->GetSampleCount());
  AudioKit::Channel* channel = wholeClip->CreateChannel();
  ASSERT_NE(nullptr, channel);
  channel->setPaused(false);
  EXPECT_GT(Peak(test.kit.output.renderFrames(4096)), 0.2f);
}
