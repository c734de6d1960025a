/*
 * Builds audio files in memory for tests. A sine generator supplies interleaved float samples, and
 * two encoders turn such samples into file bytes, one through libsndfile with callbacks that work
 * on a byte vector in place of a disk file, the other through libvorbis and libogg. A small
 * tracker module is written byte by byte without either library. The encoders return an empty
 * vector when the library refuses the settings.
 */
#include "Tests/Support/AudioFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <sndfile.h>
#include <vorbis/vorbisenc.h>

namespace AudioFixtures
{

// Each value comes from the frame number rather than a running phase, so rounding errors do not
// add up. At 1000 Hz and a rate of 8000, frame 2 is a quarter turn in and equals amplitude; in
// stereo it fills out[4] and out[5].
std::vector<float> Sine(double frequency, int rate, int frames, int channels, float amplitude)
{
  std::vector<float> out(size_t(frames) * size_t(channels));
  for (int i = 0; i < frames; ++i)
  {
    const float v = amplitude * float(std::sin(2.0 * 3.14159265358979323846 * frequency * double(i) / double(rate)));
    for (int c = 0; c < channels; ++c)
      out[size_t(i) * size_t(channels) + size_t(c)] = v;
  }
  return out;
}

namespace
{
struct MemoryFile
{
  std::vector<uint8_t> bytes;
  sf_count_t position = 0;
};

sf_count_t Length(void* user) { return sf_count_t(static_cast<MemoryFile*>(user)->bytes.size()); }
sf_count_t Tell(void* user) { return static_cast<MemoryFile*>(user)->position; }
sf_count_t Seek(sf_count_t offset, int whence, void* user)
{
  MemoryFile* f = static_cast<MemoryFile*>(user);
  sf_count_t base = whence == SEEK_CUR ? f->position : whence == SEEK_END ? sf_count_t(f->bytes.size()) : 0;
  f->position = base + offset;
  return f->position;
}
sf_count_t Read(void* ptr, sf_count_t count, void* user)
{
  MemoryFile* f = static_cast<MemoryFile*>(user);
  // Near the end only the rest is given: at position 8 of 10 bytes a request for 4 yields 2. The
  // outer max turns a position beyond the end into 0 instead of a negative count.
  sf_count_t n = std::max<sf_count_t>(0, std::min<sf_count_t>(count, sf_count_t(f->bytes.size()) - f->position));
  std::memcpy(ptr, f->bytes.data() + f->position, size_t(n));
  f->position += n;
  return n;
}
sf_count_t Write(const void* ptr, sf_count_t count, void* user)
{
  MemoryFile* f = static_cast<MemoryFile*>(user);
  // Grows the file only when the write passes its end, so a header rewritten at position 0 leaves
  // the audio after it in place.
  if (size_t(f->position + count) > f->bytes.size())
    f->bytes.resize(size_t(f->position + count));
  std::memcpy(f->bytes.data() + f->position, ptr, size_t(count));
  f->position += count;
  return count;
}
} // namespace

std::vector<uint8_t> EncodeWithSndfile(int format, const std::vector<float>& samples, int channels, int rate)
{
  MemoryFile file;
  SF_VIRTUAL_IO io = {&Length, &Seek, &Read, &Write, &Tell};
  SF_INFO info = {};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &file);
  if (sf == nullptr)
    return {};
  sf_writef_float(sf, samples.data(), sf_count_t(samples.size() / size_t(channels)));
  sf_close(sf);
  return file.bytes;
}

std::vector<uint8_t> EncodeOggVorbis(const std::vector<float>& samples, int channels, int rate, float quality)
{
  std::vector<uint8_t> out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0)
  {
    vorbis_info_clear(&vi);
    return out;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 76); // a fixed serial: the same input gives the same file
  ogg_packet header, comment, code;
  vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comment);
  ogg_stream_packetin(&os, &code);
  ogg_page page;
  auto append = [&out](const ogg_page& p) {
    out.insert(out.end(), p.header, p.header + p.header_len);
    out.insert(out.end(), p.body, p.body + p.body_len);
  };
  while (ogg_stream_flush(&os, &page) != 0)
    append(page);
  const size_t frames = samples.size() / size_t(channels);
  // The bound includes frames itself for one extra pass, where n is 0 and the encoder is told that
  // the input has ended. 2500 frames go in as 1024, 1024 and 452, then done is raised to 2501 and
  // the loop stops; empty input makes just the ending pass.
  for (size_t done = 0; done <= frames;)
  {
    const size_t n = std::min<size_t>(1024, frames - done);
    if (n == 0)
    {
      vorbis_analysis_wrote(&vd, 0);
      ++done;
    }
    else
    {
      float** buffer = vorbis_analysis_buffer(&vd, int(n));
      for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
          buffer[c][i] = samples[(done + i) * size_t(channels) + size_t(c)];
      vorbis_analysis_wrote(&vd, int(n));
      done += n;
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1)
    {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet) != 0)
      {
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &page) != 0)
          append(page);
      }
    }
  }
  while (ogg_stream_flush(&os, &page) != 0)
    append(page);
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

std::vector<uint8_t> MinimalMod()
{
  constexpr size_t kSampleBytes = 64;
  // 2172 bytes: title, 31 sample headers of 30 bytes, song length and restart byte, 128 orders,
  // the tag, one pattern of 64 rows by 4 channels by 4 bytes, and the sample data.
  std::vector<uint8_t> mod(20 + 31 * 30 + 2 + 128 + 4 + 1024 + kSampleBytes, 0);
  std::memcpy(mod.data(), "brimo test", 10);
  // Sample 1: its name, length in words (big-endian), no finetune, volume 64,
  // no loop (repeat length 1 word).
  uint8_t* sample = mod.data() + 20;
  std::memcpy(sample, "square", 6);
  sample[22] = 0;
  sample[23] = kSampleBytes / 2;
  sample[24] = 0;
  sample[25] = 64;
  sample[28] = 0;
  sample[29] = 1;
  for (int i = 1; i < 31; ++i)
    mod[20 + size_t(i) * 30 + 29] = 1;
  size_t at = 20 + 31 * 30;
  mod[at] = 1;       // song length: one position
  mod[at + 1] = 127; // restart byte
  at += 2 + 128;     // order table: pattern 0 only
  std::memcpy(mod.data() + at, "M.K.", 4);
  at += 4;
  // Row 0, channel 0: sample 1 at period 428 (C-2); every other cell empty.
  mod[at] = 0x01;
  // The period is split over two bytes, 0x1 and 0xAC, giving 256 + 172 = 428; the sample number
  // sits in the high half of the third byte.
  mod[at + 1] = 0xAC;
  mod[at + 2] = 0x10;
  mod[at + 3] = 0x00;
  at += 1024;
  // Signed 8-bit samples: 32 bytes at +64, then 32 at -64, one full square wave.
  for (size_t i = 0; i < kSampleBytes; ++i)
    mod[at + i] = i < kSampleBytes / 2 ? 0x40 : 0xC0;
  return mod;
}

} // namespace AudioFixtures
