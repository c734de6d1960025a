// A clip streaming from a download whose bytes arrive in pieces the input
// sizes, possibly cut short: the decoders read through the engine's download
// file callbacks while the bytes grow, as a progressive stream (played after
// every piece) or a whole sample (made once the download ends). The input's
// first byte picks the piece sizes, its second the mode and the cut; the
// rest edits an Ogg Vorbis or WAV seed (Tests/Support/FuzzSeedEdits.h).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>
#include <sndfile.h>
#include "Platform/AudioKit/AudioDecoders.h"
#include "Platform/AudioKit/RenderToMemoryOutput.h"
#include "Runtime/Audio/AudioClip.h"
#include "Tests/Support/AudioFixtures.h"
#include "Tests/Support/FakeDownload.h"
#include "Tests/Support/FuzzSeedEdits.h"
#include "Tests/Support/FuzzSoundSystem.h"

namespace
{
AudioKit::RenderToMemoryOutput& Output()
{
  static AudioKit::RenderToMemoryOutput output(1);
  static AudioManager* audio = [] {
    AudioKit::SetMaxDecodedBytes(256 << 10);
    return StartFuzzSoundSystem(output);
  }();
  (void)audio;
  return output;
}

void PlayFor(AudioClip& clip, uint32_t frames)
{
  if (AudioKit::Channel* channel = clip.CreateChannel())
  {
    channel->setPaused(false);
    Output().renderFrames(frames);
    channel->stop();
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const std::vector<std::vector<uint8_t>> seeds = {
    AudioFixtures::EncodeOggVorbis(AudioFixtures::Sine(440.0, 22050, 4000, 1, 0.5f), 1, 22050, 0.0f),
    AudioFixtures::EncodeWithSndfile(SF_FORMAT_WAV | SF_FORMAT_PCM_16, AudioFixtures::Sine(440.0, 8000, 600, 2, 0.5f), 2, 8000),
  };
  if (size < 3)
    return 0;
  Output();
  const uint8_t pieces = data[0];
  const uint8_t mode = data[1];
  const std::vector<uint8_t> bytes = SeededFuzzInput(seeds, data + 2, size - 2);
  const bool progressive = (mode & 1) != 0;
  // The cut: the download ends (progress 1) with only this many bytes.
  const size_t arriving = (mode & 2) ? bytes.size() * (mode >> 2) / 63 : bytes.size();
  // Between 1 byte and a sixteenth of the file a piece, at most 64 pieces.
  const size_t piece = std::max<size_t>({size_t(1) + (bytes.size() * pieces) / (16 * 255), bytes.size() / 64, 1});

  FakeDownload download((mode & 0x80) ? "http://127.0.0.1/a.wav" : "http://127.0.0.1/a.ogg");
  AudioClip clip(kMemDefault, kCreateObjectDefault);
  clip.m_3D = false;
  if (!clip.InitStream(&download, nullptr, progressive, 0))
    return 0;
  for (size_t at = 0; at < arriving;)
  {
    const size_t n = std::min(piece, arriving - at);
    at += n;
    // Progress as the download reports it: 0 while the length is unknown.
    const float progress = at == arriving ? 1.0f : (mode & 0x40) ? 0.0f : float(double(at) / double(bytes.size()));
    download.Arrive(bytes.data() + at - n, n, progress);
    if (progressive && clip.ReadyToPlay())
      PlayFor(clip, 256);
  }
  download.SetProgress(1.0f);
  if (clip.ReadyToPlay())
    PlayFor(clip, 1024);
  return 0;
}
