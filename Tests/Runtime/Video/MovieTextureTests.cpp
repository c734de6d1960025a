/*
 * Plays generated movies from file bytes to shown pixels and rendered sound. A MovieRecipe
 * describes picture and sound, WriteMovie encodes it, and a movie loads the bytes while the tests
 * move the clocks by hand. Each frame has one flat luma that depends on its index, so the red byte
 * of a single pixel tells which frame is on show. The sound tests also render the audio output in
 * step with the clocks. The rest covers the stored layout, downloads, the duration comment and
 * input that cannot be played.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include "Runtime/Audio/AudioClipStreams.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Runtime/Audio/AudioTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Runtime/Video/VideoTestSupport.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/FakeDownload.h"

using MovieFixtures::MovieRecipe;
using MovieFixtures::WriteMovie;

namespace
{
typedef VideoTest MovieTextureTest;

// A picture without sound; callers add channels and seconds when they need them.
MovieRecipe SmallVideo(int frames = 5)
{
  MovieRecipe recipe;
  recipe.width = 32;
  recipe.height = 16;
  recipe.frames = frames;
  // Frame times and clock steps of 1/16 s add up exactly.
  recipe.framesPerSecond = 16;
  return recipe;
}

// Long enough that its headers and first pages pass 16384 bytes.
MovieRecipe SoundAndPicture()
{
  MovieRecipe recipe = SmallVideo(32);
  // 96 frames at 16 per second last 6 s, as long as the sound below.
  recipe.frames = 96;
  recipe.channels = 2;
  recipe.seconds = 6.0;
  return recipe;
}

// The red byte of the bottom-left pixel: the frame's flat luma, converted.
int ShownRed(const MovieTexture& movie)
{
  // Byte 0 is alpha, so red is byte 1. The movie must have a frame buffer, because the pointer is
  // not checked.
  return reinterpret_cast<const uint8_t*>(movie.GetImageBuffer())[1];
}

int RedOfLuma(int luma)
{
  // The converter's luma term with neutral chroma: luma 200 gives (59600 - 4768) >> 8 = 214. The
  // clamp matters below 16 and above 235.
  return std::clamp((298 * luma - 4768) >> 8, 0, 255);
}

// One player frame: both clocks move on, then the loop's video step.
constexpr double kFrameStep = 0.0625;
// The clocks move before UpdateAll, so that the update sees the new time. The default step is
// exactly one frame of SmallVideo. UpdateAll works through the shared list and not on one chosen
// movie.
void PlayerFrame(ManualMovieClock& clock, double step = kFrameStep)
{
  clock.realtime += step;
  clock.frameTime += step;
  BaseVideoTexture::UpdateAll();
}

// The largest distance from zero, 0 when there are no samples.
float Peak(const std::vector<float>& samples)
{
  float peak = 0.0f;
  for (float s : samples)
    peak = std::max(peak, std::fabs(s));
  return peak;
}

TEST_F(MovieTextureTest, TheStoredLayoutMatchesTheHandComputedBytes)
{
  MoviePtr movie = NewMovie(&clock);
  movie->SetName("mv");
  movie->SetLoop(true);
  const uint8_t data[] = {1, 2, 3};
  movie->GetMovieData().assign(data, data + 3);
  movie->SetStoredColorSpaceNoApply(1);
  // Name (length, bytes, padding), loop and padding, the clip reference
  // (file id, path id), the data (length, bytes, padding), the colour space.
  ByteBuilder b(ByteBuilder::kLittleEndian);
  // The parts end at bytes 4, 8, 12, 20, 24, 28 and 32: name length, padded name, padded flag,
  // reference, data length, padded data and colour space. No clip is set, so both halves of the
  // reference are 0.
  b.I32(2).Bytes("mv", 2).AlignTo(4).U8(1).AlignTo(4).I32(0).I32(0).I32(3).U8(1).U8(2).U8(3).AlignTo(4).I32(1);
  ASSERT_EQ(32u, b.Data().size());
  EXPECT_EQ(b.Data(), WriteStream<StreamWriteTransfer>(*movie));

  const TypeTree tree = GenerateTree(*movie);
  EXPECT_EQ("MovieTexture", std::string(tree.typeName.c_str()));
  EXPECT_EQ("Base", std::string(tree.fieldName.c_str()));
  // The order has to match the order of the bytes above, because the tree describes that same
  // stream.
  const std::pair<const char*, const char*> fields[] = {{"string", "m_Name"},
                                                        {"bool", "m_Loop"},
                                                        {"PPtr<AudioClip>", "m_AudioClip"},
                                                        {"vector", "m_MovieData"},
                                                        {"int", "m_ColorSpace"}};
  // Asserted first, so that the walk below cannot run past the last child.
  ASSERT_EQ(std::size(fields), tree.children.size());
  auto node = tree.children.begin();
  for (const auto& field : fields)
  {
    EXPECT_EQ(field.first, std::string(node->typeName.c_str()));
    EXPECT_EQ(field.second, std::string(node->fieldName.c_str()));
    ++node;
  }

  // Reading the loop flag goes through the playback.
  MoviePtr read = NewMovie(&clock);
  // Read into a fresh movie, so that each value checked below has to come from the stream or the
  // movie's own defaults.
  ReadStream<StreamReadTransfer>(b.Data(), *read);
  EXPECT_TRUE(read->GetLoop());
  EXPECT_EQ(3u, read->GetMovieData().size());
  EXPECT_EQ(1, read->GetStoredColorSpace());
  // The 32 bytes hold no wrap mode, so the movie itself must set it.
  EXPECT_EQ(1, read->GetSettings().m_WrapMode) << "movies clamp";
}

TEST_F(MovieTextureTest, AMovieLoadsItsPictureSize)
{
  struct Case
  {
    int width, height;
  };
  // Both sizes round up to a 512 x 256 texture; the odd one also has a last column and row that
  // share no full chroma block.
  for (const Case c : {Case{320, 240}, Case{321, 241}})
  {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    MovieRecipe recipe;
    recipe.width = c.width;
    recipe.height = c.height;
    recipe.frames = 2;
    recipe.framesPerSecond = 16;
    recipe.lumaStart = 200;
    // Hides the fixture's clock, so that each size starts with fresh times.
    ManualMovieClock clock;
    MoviePtr movie = LoadedMovie(WriteMovie(recipe), &clock);
    ASSERT_TRUE(movie->GetMoviePlayback().HasVideo());
    EXPECT_FALSE(movie->GetMoviePlayback().HasAudio());
    EXPECT_EQ(c.width, movie->GetVideoWidth());
    EXPECT_EQ(c.height, movie->GetVideoHeight());
    EXPECT_EQ(512, movie->GetTextureWidth());
    EXPECT_EQ(256, movie->GetTextureHeight());
    movie->Play();
    PlayerFrame(clock);
    ASSERT_TRUE(movie->DidUpdateThisFrame());
    // Every pixel of the picture shows the frame, the corners included.
    const uint8_t* buffer = reinterpret_cast<const uint8_t*>(movie->GetImageBuffer());
    // The codec is lossy, so a difference of 3 is accepted. The corners are where a wrong stride
    // or a row left out would show.
    for (int row : {0, c.height - 1})
      for (int x : {0, c.width - 1})
        EXPECT_NEAR(RedOfLuma(200), buffer[(size_t(row) * movie->GetPaddedWidth() + x) * 4 + 1], 3)
          << "row " << row << " x " << x;
  }
}

TEST_F(MovieTextureTest, EveryChromaLayoutShowsItsQuadrantsInTheirColours)
{
  // A 64 x 64 picture of flat luma 120 whose quadrants differ in chroma: a
  // converter that reads the planes with another layout's steps takes the
  // colour of the wrong quadrant. Expected: the studio-range terms of
  // 120 with each Cb, Cr, within what the encoder's rounding moves.
  struct Colour
  {
    uint8_t cb, cr;
    int r, g, b;
  };
  // The luma term of 120 is 30992 >> 8 = 121. At the top left a Cr of 200 lies 72 above neutral
  // and adds about 1.596 * 72 = 115, which gives red 236.
  const Colour quadrants[4] = {{90, 200, 236, 77, 44},     // top left
                               {200, 90, 60, 124, 255},    // top right
                               {90, 90, 60, 167, 44},      // bottom left
                               {170, 170, 188, 71, 206}};  // bottom right
  // Chroma is stored at half width and height, at half width only, and at full size.
  for (int layout : {420, 422, 444})
  {
    SCOPED_TRACE(layout);
    MovieRecipe recipe;
    recipe.width = 64;
    recipe.height = 64;
    recipe.frames = 1;
    recipe.framesPerSecond = 16;
    recipe.lumaStart = 120;
    recipe.chromaFormat = layout;
    for (int q = 0; q < 4; ++q)
    {
      recipe.quadrantCb[q] = quadrants[q].cb;
      recipe.quadrantCr[q] = quadrants[q].cr;
    }
    ManualMovieClock clock;
    MoviePtr movie = LoadedMovie(WriteMovie(recipe), &clock);
    ASSERT_TRUE(movie->GetMoviePlayback().HasVideo());
    movie->Play();
    PlayerFrame(clock);
    ASSERT_TRUE(movie->DidUpdateThisFrame());
    const uint8_t* buffer = reinterpret_cast<const uint8_t*>(movie->GetImageBuffer());
    for (int q = 0; q < 4; ++q)
    {
      // The buffer runs bottom-up: the top quadrants are its upper rows.
      const int x = q % 2 == 0 ? 16 : 48;
      // Buffer row 47 is source row 63 - 47 = 16, the middle of the top half. Points in the middle
      // of a quadrant stay clear of colours that mix along the borders.
      const int row = q < 2 ? 47 : 16;
      const uint8_t* pixel = buffer + (size_t(row) * movie->GetPaddedWidth() + x) * 4;
      EXPECT_NEAR(quadrants[q].r, pixel[1], 6) << "quadrant " << q;
      EXPECT_NEAR(quadrants[q].g, pixel[2], 6) << "quadrant " << q;
      EXPECT_NEAR(quadrants[q].b, pixel[3], 6) << "quadrant " << q;
    }
  }
}

TEST_F(MovieTextureTest, ALoopingMoviePlaysTwiceOneUploadPerDueFrame)
{
  const MovieRecipe recipe = SmallVideo(5);
  for (bool loop : {true, false})
  {
    SCOPED_TRACE(loop ? "looping" : "once");
    ManualMovieClock clock;
    MoviePtr movie = LoadedMovie(WriteMovie(recipe), &clock);
    movie->SetLoop(loop);
    movie->Play();
    // Forgets the calls made by loading, so that the loop counts only what the player frames
    // upload.
    device.TakeCalls();
    std::vector<int> shown;
    // Eleven steps for ten expected uploads: in two passes one step brings no new picture. When
    // not looping, the five frames run out early and leave time for the movie to stop.
    for (int frame = 0; frame < 11; ++frame)
    {
      PlayerFrame(clock);
      const size_t uploads = CallsNamed("UploadTextureSubData2D").size();
      EXPECT_LE(uploads, 1u) << "at most one frame per player frame";
      if (uploads == 1)
        shown.push_back(ShownRed(*movie));
      // CallsNamed looks at what was recorded since the last TakeCalls, so this makes the next
      // count start at zero.
      device.TakeCalls();
    }
    const size_t passes = loop ? 2 : 1;
    ASSERT_EQ(5 * passes, shown.size());
    // The index modulo 5 expects the second pass to show the same frames in the same order as the
    // first.
    for (size_t i = 0; i < shown.size(); ++i)
      EXPECT_NEAR(RedOfLuma(MovieFixtures::FrameLuma(recipe, int(i % 5))), shown[i], 3) << "upload " << i;
    EXPECT_EQ(loop, movie->IsPlaying());
  }
}

TEST_F(MovieTextureTest, TheClockFollowsCaptureTimeAndSkipsNoHitch)
{
  MoviePlayback playback;
  playback.SetTimeSource(&clock);
  // Far from the frame times used below, so a playback that read real time while capturing would
  // give another value on the first step.
  clock.realtime = 100.0;
  clock.captureFramerate = 30;
  // Capture time: the game's frame time, at most 0.1 s per query.
  struct Step
  {
    double frameTime, clock;
  };
  // The jump from 0.10 to 1.0 counts as 0.1 and gives 0.2, and the next 0.05 gives 0.25. When the
  // frame time falls back to 0.5, the movie clock still moves on by 0.1, to 0.35.
  for (const Step& s : {Step{0.05, 0.05}, Step{0.10, 0.10}, Step{1.0, 0.2}, Step{1.05, 0.25}, Step{0.5, 0.35}})
  {
    clock.frameTime = s.frameTime;
    EXPECT_NEAR(s.clock, playback.GetMovieTime(false), 1e-9) << "frame time " << s.frameTime;
  }
  // Without capture, real time; a 2 s hitch moves the movie on by 0.1 s only.
  clock.captureFramerate = 0;
  // A new playback, because the first one already carries a movie time and a last reading.
  MoviePlayback hitch;
  hitch.SetTimeSource(&clock);
  clock.realtime = 0.05;
  EXPECT_NEAR(0.05, hitch.GetMovieTime(false), 1e-9);
  clock.realtime = 2.05;
  EXPECT_NEAR(0.15, hitch.GetMovieTime(false), 1e-9);
  // The step is measured from the last real reading, 2.05, and not from the capped movie time, so
  // the 1.9 s lost in the hitch are not caught up later.
  clock.realtime = 2.10;
  EXPECT_NEAR(0.20, hitch.GetMovieTime(false), 1e-9);
}

TEST_F(MovieTextureTest, StopThenPlayStartsAgainAtTheFirstFrame)
{
  const MovieRecipe recipe = SmallVideo(4);
  MoviePtr movie = LoadedMovie(WriteMovie(recipe), &clock);
  movie->Play();
  PlayerFrame(clock);
  PlayerFrame(clock);
  // Shows that playback has left the first frame; otherwise the last check could pass for a movie
  // that stood still.
  EXPECT_NEAR(RedOfLuma(MovieFixtures::FrameLuma(recipe, 1)), ShownRed(*movie), 3);
  movie->Stop();
  EXPECT_FALSE(movie->IsPlaying());
  movie->Play();
  PlayerFrame(clock);
  // A new picture must have come in this player frame, so that the pixel below is not left over
  // from before the stop.
  ASSERT_TRUE(movie->DidUpdateThisFrame());
  EXPECT_NEAR(RedOfLuma(MovieFixtures::FrameLuma(recipe, 0)), ShownRed(*movie), 3);
}

TEST_F(MovieTextureTest, ADownloadLoadsOnceSixteenKilobytesHaveArrived)
{
  const std::vector<uint8_t> bytes = WriteMovie(SoundAndPicture());
  // The pieces below read up to byte 16384, so the movie has to be longer than that.
  ASSERT_GT(bytes.size(), 16384u);
  FakeDownload download("http://127.0.0.1/movie.ogv");
  // One byte short of the amount at which loading starts.
  download.Arrive(bytes.data(), 16383, 0.5f);
  // Declared after the download, so it is destroyed first, while the download it refers to still
  // exists.
  MoviePlayback playback;
  playback.SetTimeSource(&clock);
  EXPECT_FALSE(playback.LoadMovieData(&download));
  EXPECT_FALSE(playback.IsActive());
  // One reference is the test's own and the other the playback's, taken even though loading has
  // not succeeded yet.
  EXPECT_EQ(2, download.References()) << "the playback holds the download";
  download.Arrive(bytes.data() + 16383, 1, 0.5f);
  // The same download is passed again: a refused attempt must leave the playback able to start
  // over.
  EXPECT_TRUE(playback.LoadMovieData(&download));
  EXPECT_TRUE(playback.HasVideo());
  // Each lock on the partly arrived data must have been released, also on the attempt that failed.
  EXPECT_EQ(0, download.PartialLockDepth());
}

TEST_F(MovieTextureTest, ReadinessOfADownloadNeedsProgress)
{
  const std::vector<uint8_t> bytes = WriteMovie(SoundAndPicture());
  FakeDownload download("http://127.0.0.1/movie.ogv");
  // Comes after the download for the same reason as in the test above: it has to go first.
  MoviePtr movie = NewMovie(&clock);
  movie->SetMovieStream(&download);
  ASSERT_NE(nullptr, movie->GetMovieAudioClip()) << "a clip is made for the download's sound";
  EXPECT_FALSE(movie->IsReadyToPlay()) << "nothing arrived: no division by a progress of 0";
  download.Arrive(bytes.data(), bytes.size(), 1.0f);
  EXPECT_TRUE(movie->IsReadyToPlay());
  // No ClipPtr holds this clip, so the test deletes it itself, while the movie is still alive.
  DeleteObject(movie->GetMovieAudioClip());
}

TEST_F(MovieTextureTest, TheDurationCommentIsMatchedWithCase)
{
  struct Case
  {
    const char* comment;
    bool audio;
    float duration;
  };
  // The key must be upper case and followed by an equals sign; otherwise the duration is -1. 12.5
  // has an exact float value.
  const Case cases[] = {
    {"DURATION=12.5", true, 12.5f}, {"duration=12.5", true, -1.0f}, {"DURATION12.5", true, -1.0f},
    {"DURATION=12.5", false, 12.5f}, {"Duration=12.5", false, -1.0f},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.comment << (c.audio ? " in the sound" : " in the picture"));
    MovieRecipe recipe;
    // A recipe has either sound or a picture, so the duration can only come from the stream named
    // in the trace.
    if (c.audio)
    {
      recipe.channels = 1;
      recipe.seconds = 0.2;
      recipe.audioComments = {c.comment};
    }
    else
    {
      recipe = SmallVideo(2);
      recipe.videoComments = {c.comment};
    }
    const std::vector<uint8_t> bytes = WriteMovie(recipe);
    MoviePlayback playback;
    ASSERT_TRUE(playback.LoadMoveData(bytes.data(), int32_t(bytes.size())));
    EXPECT_FLOAT_EQ(c.duration, playback.GetMovieDuration());
  }
}

TEST_F(MovieTextureTest, DamagedMoviesAreRefusedWithTheirMessages)
{
  MovieRecipe corrupt = SmallVideo(2);
  corrupt.corruptTheoraHeader = true;
  std::vector<uint8_t> truncated = WriteMovie(SmallVideo(2));
  // At 200 bytes the file ends before the codec headers are complete.
  truncated.resize(200);
  struct Case
  {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* logged;   // an error entry
    const char* printed;  // the log's plain output
    const char* stderrText;
  };
  // The failures are reported through different channels: an error entry in the log, plain output,
  // or standard error. A null entry means that the log's messages are not compared for that row.
  const Case cases[] = {
    {"empty", {}, "LoadMoveData got NULL!", "", ""},
    {"corrupt", WriteMovie(corrupt), nullptr, "Error parsing Theora stream headers; corrupt stream?\n", ""},
    {"truncated", truncated, nullptr, "", "End of file while searching for codec headers.\n"},
    {"not a movie", std::vector<uint8_t>(5000, 0x5A), nullptr, "", ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    LogCapture log;
    // GoogleTest allows one capture per stream at a time, so both are ended by their GetCaptured
    // calls before the next row begins. Loading has to happen between the two pairs.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    MoviePtr movie = LoadedMovie(c.bytes, &clock);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(movie->GetMoviePlayback().IsActive());
    EXPECT_NE(std::string::npos, out.find(c.printed));
    EXPECT_NE(std::string::npos, err.find(c.stderrText));
    const std::vector<std::string> messages = log.Take();
    if (c.logged != nullptr)
    {
      ASSERT_EQ(1u, messages.size());
      EXPECT_EQ(c.logged, messages[0]);
    }
    // Nothing loaded: playing does nothing, and there is no picture.
    movie->Play();
    EXPECT_FALSE(movie->IsPlaying());
    EXPECT_EQ(nullptr, movie->GetImageBuffer());
  }
}

// The sound: the clip plays on a kit channel; the movie's PCM reaches the
// render-to-memory output, and the channel's clock drives the picture.
struct SoundMovie
{
  // Builds the parts in the order they depend on each other: bytes, clip, movie, then the channel.
  // CreateChannel may return null, so a test that needs the channel has to assert it.
  SoundMovie(const MovieRecipe& recipe, ManualMovieClock& clock) : bytes(WriteMovie(recipe)), clip(NewClip("movie sound"))
  {
    // Played as a 2D sound, so that no listener position affects the level that Peak measures.
    clip->m_3D = false;
    movie = NewMovie(&clock);
    movie->GetMovieData().assign(bytes.data(), bytes.data() + bytes.size());
    movie->SetMovieAudioClip(clip.get());
    // PostLoad is what loads the movie here, so its data and its clip have to be in place before.
    movie->PostLoad(kPostLoadFromFile);
    channel = clip->CreateChannel();
    if (channel != nullptr)
    {
      // The playback learns of the channel before the channel starts to run.
      movie->GetMoviePlayback().SetAudioChannel(channel);
      channel->setPaused(false);
    }
  }
  // Members are destroyed in reverse order, so the movie goes before the clip that refers to it.
  std::vector<uint8_t> bytes;
  ClipPtr clip;
  MoviePtr movie;
  AudioKit::Channel* channel = nullptr;
};

TEST_F(MovieTextureTest, MovieSoundIsHeardAndEndsThePlayback)
{
  struct Case
  {
    int channels;
    int width;
  };
  // Stereo with a picture; six channels alone, whose frames never fill the
  // PCM buffer to its exact size.
  for (const Case c : {Case{2, 32}, Case{6, 0}, Case{1, 0}})
  {
    SCOPED_TRACE(testing::Message() << c.channels << " channels" << (c.width != 0 ? " with a picture" : ""));
    // Declared before the SoundMovie, so the audio system outlives the clip and the channel made
    // in it.
    TestAudio audio;
    MovieRecipe recipe;
    recipe.channels = c.channels;
    recipe.seconds = 1.0;
    if (c.width != 0)
    {
      recipe.width = c.width;
      recipe.height = 16;
      recipe.frames = 16;
      recipe.framesPerSecond = 16;
    }
    SoundMovie sound(recipe, clock);
    ASSERT_NE(nullptr, sound.channel);
    // NewClip was given only a name, so the channel count and the rate must have come from the
    // movie.
    EXPECT_EQ(c.channels, sound.clip->GetChannelCount());
    EXPECT_EQ(recipe.rate, sound.clip->GetFrequency());
    sound.movie->Play();
    float peak = 0.0f;
    int uploads = 0;
    int frames = 0;
    // 100 steps are 6.25 s, far more than the one second of sound. The limit ends the loop if the
    // movie does not stop by itself.
    for (; frames < 100 && sound.movie->IsPlaying(); ++frames)
    {
      device.TakeCalls();
      PlayerFrame(clock);
      uploads += int(CallsNamed("UploadTextureSubData2D").size());
      // Renders as much sound as the clocks have just moved, 1/16 s, so that sound and picture
      // keep the same pace.
      peak = std::max(peak, Peak(audio.kit.output.renderFrames(uint32_t(recipe.rate * kFrameStep))));
    }
    EXPECT_LT(frames, 100) << "the movie ends";
    EXPECT_GT(peak, 0.1f) << "its sound was heard";
    // Only 5 of the 16 frames are required, as the picture goes by the sound's position and may
    // skip some.
    if (c.width != 0)
      EXPECT_GE(uploads, 5) << "pictures follow the sound";
    else
      EXPECT_EQ(nullptr, sound.movie->GetImageBuffer()) << "no picture, no frame buffer";
  }
}

TEST_F(MovieTextureTest, AMovieThatGoesFirstLeavesItsClipWithoutIt)
{
  TestAudio audio;
  MovieRecipe recipe;
  recipe.channels = 1;
  recipe.seconds = 0.5;
  SoundMovie sound(recipe, clock);
  // Makes sure the link exists, so that the null after the reset means it was cut.
  ASSERT_EQ(&sound.movie->GetMoviePlayback(), sound.clip->GetMovie());
  // Destroys the movie while its clip lives on, as happens when the two are deleted in this order.
  sound.movie.reset();
  EXPECT_EQ(nullptr, sound.clip->GetMovie()) << "the clip would reach into the freed movie when it goes";
}

TEST_F(MovieTextureTest, TheClipQueueTakesThreeBuffersWhileNothingPlaysThem)
{
  TestAudio audio;
  MovieRecipe recipe;
  recipe.channels = 2;
  recipe.seconds = 2.0;
  SoundMovie sound(recipe, clock);
  ASSERT_NE(nullptr, sound.channel);
  sound.channel->setPaused(false);
  sound.movie->Play();
  // Nothing renders: the queue fills with three 16384-byte buffers and the
  // fourth waits.
  for (int frame = 0; frame < 10; ++frame)
    PlayerFrame(clock);
  // Three buffers are 3 * 16384 = 49152 bytes; the extra byte is room for a request that is one
  // too large.
  std::vector<uint8_t> pcm(49152 + 1);
  // A request for more than is queued is refused whole and takes nothing, since the full 49152
  // bytes can still be read right after. The single byte asked for next then finds the queue
  // empty.
  EXPECT_FALSE(sound.clip->ReadMovieAudio(pcm.data(), 49153));
  EXPECT_TRUE(sound.clip->ReadMovieAudio(pcm.data(), 49152));
  EXPECT_FALSE(sound.clip->ReadMovieAudio(pcm.data(), 1));
  // One more update is needed, because the waiting buffer is handed over during an update and not
  // by the read that made room.
  PlayerFrame(clock);
  EXPECT_TRUE(sound.clip->ReadMovieAudio(pcm.data(), 16384)) << "the waiting buffer went in once there was room";
}
}
