// A movie texture loads arbitrary bytes (or an edited Ogg movie seed: a
// picture, a sound, or both) and runs 200 decode steps on a clock the input
// moves, with its sound clip on a kit channel whose queue the input drains or
// leaves full. The input's first byte picks the mode: channel, loop, clock
// steps with hitches, how the queue is drained; the rest edits a seed
// (Tests/Support/FuzzSeedEdits.h). Every step must end: the decoder may not
// spin on any input.
#include <cstddef>
#include <cstdint>
#include <vector>
#include "Platform/AudioKit/RenderToMemoryOutput.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Video/MovieTexture.h"
#include "Tests/Support/FuzzSeedEdits.h"
#include "Tests/Support/FuzzSoundSystem.h"
#include "Tests/Support/ManualMovieClock.h"
#include "Tests/Support/MovieFixtures.h"

namespace
{
AudioKit::RenderToMemoryOutput& Output()
{
  static AudioKit::RenderToMemoryOutput output(1);
  static AudioManager* audio = StartFuzzSoundSystem(output);
  (void)audio;
  return output;
}

std::vector<std::vector<uint8_t>> Seeds()
{
  MovieFixtures::MovieRecipe picture;
  picture.width = 17;
  picture.height = 9;
  picture.frames = 3;
  MovieFixtures::MovieRecipe sound;
  sound.channels = 3;
  sound.rate = 8000;
  sound.seconds = 0.3;
  sound.audioComments = {"DURATION=0.3"};
  MovieFixtures::MovieRecipe both = picture;
  both.channels = 1;
  both.rate = 8000;
  both.seconds = 0.3;
  return {MovieFixtures::WriteMovie(picture), MovieFixtures::WriteMovie(sound), MovieFixtures::WriteMovie(both)};
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const std::vector<std::vector<uint8_t>> seeds = Seeds();
  if (size < 2)
    return 0;
  Output();
  const uint8_t mode = data[0];
  const std::vector<uint8_t> bytes = SeededFuzzInput(seeds, data + 1, size - 1);

  ManualMovieClock clock;
  clock.captureFramerate = (mode & 0x40) != 0 ? 30 : 0;
  AudioClip clip(kMemDefault, kCreateObjectDefault);
  clip.m_3D = false;
  {
    MovieTexture movie(kMemDefault, kCreateObjectDefault);
    MoviePlayback& playback = movie.GetMoviePlayback();
    playback.SetTimeSource(&clock);
    playback.SetAudioClip(&clip);
    movie.GetMovieData().assign(bytes.data(), bytes.data() + bytes.size());
    movie.LoadMovie();
    AudioKit::Channel* channel = (mode & 1) != 0 ? clip.CreateChannel() : nullptr;
    if (channel != nullptr)
    {
      playback.SetAudioChannel(channel);
      channel->setPaused(false);
    }
    movie.SetLoop((mode & 2) != 0);
    movie.Play();
    std::vector<uint8_t> pcm(4096);
    for (int step = 0; step < 200; ++step)
    {
      // A 2-second hitch every 16 steps when asked, else 1/16 s.
      clock.realtime += (mode & 4) != 0 && step % 16 == 15 ? 2.0 : 0.0625;
      clock.frameTime = clock.realtime;
      movie.UpdateFrame();
      if ((mode & 8) != 0)
        clip.ReadMovieAudio(pcm.data(), uint32_t(pcm.size()));
      if ((mode & 0x10) != 0 && step % 8 == 0)
      {
        movie.Stop();
        movie.Play();
      }
    }
    if (channel != nullptr)
      channel->stop();
  }
  return 0;
}
