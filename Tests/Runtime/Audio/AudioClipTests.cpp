/*
 * Checks how clips are read from old and current stored forms, how their samples are converted and
 * copied, and how they hand out channels for playback. Legacy records pass through ReadLegacyClip
 * and the safe reader, while the current layout is compared byte by byte and read back with the
 * stream reader. Tests that need a sound create a TestAudio first, as without a sound system a
 * clip only keeps its bytes. The script callbacks are shared state, so the test that sets them
 * also resets them.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Runtime/Audio/AudioTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/AudioFixtures.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/StoredLegacyAudioClip.h"
#include "Tests/Support/TemporaryFolder.h"

namespace
{
// Built from single bytes, so the result depends on neither the host's byte order nor alignment.
// Each byte is widened to unsigned before its shift, as a byte of 0x80 or more shifted by 24 would
// not fit an int.
uint32_t LE32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t LE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Takes ints, so that one list can mix characters, hex and decimal numbers; each is cut to its low
// 8 bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
  std::vector<uint8_t> out;
  for (int v : values)
    out.push_back(uint8_t(v));
  return out;
}

// Stores the legacy clip in either byte order (a big-endian writer stored
// 16-bit samples big-endian too) and reads it with the safe reader.
ClipPtr ReadLegacyClip(StoredLegacyAudioClip stored, bool swapped, bool swapSamples)
{
  // The record was passed by value, so the caller's samples stay unswapped for comparison. The
  // bound i + 1 leaves an odd last byte in place.
  if (swapped && swapSamples)
    for (size_t i = 0; i + 1 < stored.audioData.size(); i += 2)
      std::swap(stored.audioData[i], stored.audioData[i + 1]);
  ClipPtr clip = NewClip();
  SafeReadAs(stored, *clip, swapped);
  return clip;
}

// A tenth of a second of mono sound: 2205 frames at 22050 Hz. Tests damage copies of it at fixed
// offsets within the first Ogg page, which starts at byte 0.
std::vector<uint8_t> OggMono()
{
  return AudioFixtures::EncodeOggVorbis(AudioFixtures::Sine(440, 22050, 2205, 1, 0.5f), 1, 22050);
}
} // namespace

// Versions 1 and 2 store a format index: 1 and 2 are mono, 3 and 4 stereo, with 8 bits for the odd
// and 16 for the even ones, and 5 is Ogg. Raw samples become a 16-bit WAV file and Ogg bytes stay
// as they are. In these cases a mono clip turns 3D and a stereo one 2D.
TEST(AudioClipStoredForm, OlderVersionsBecomeTheClipsOfToday)
{
  // Four little-endian samples: 1, 32767, -32768 and 0x1234. The extremes expose a lost sign, the
  // last one swapped bytes.
  const std::vector<uint8_t> stereo16 = Bytes({0x01, 0x00, 0xFF, 0x7F, 0x00, 0x80, 0x34, 0x12});
  std::vector<uint8_t> oggNotFirstPage = OggMono();
  // Byte 5 holds the page's flags. With this bit set the clip counts as stereo, and therefore as
  // 2D, although the sound is mono.
  oggNotFirstPage[5] |= 1; // a continued page: the channel byte is not trusted
  struct Case
  {
    const char* name;
    int version, legacyIndex;
    std::vector<uint8_t> data;
    int format, type, channels;
    bool threeD;
    std::vector<uint8_t> samples; // after the WAV header; empty for Ogg
  };
  // Widening makes the signed 8-bit sample the high byte and 0 the low one: 0x7F becomes 0x7F00,
  // stored as 00 7F, and 0x80 (-128) becomes 0x8000 (-32768).
  const Case cases[] = {
    {"v1 16-bit stereo", 1, 4, stereo16, 2, 20, 2, false, stereo16},
    {"v2 16-bit mono", 2, 2, stereo16, 2, 20, 1, true, stereo16},
    {"v1 8-bit mono, widened", 1, 1, Bytes({0x7F, 0x80, 0x00}), 2, 20, 1, true, Bytes({0x00, 0x7F, 0x00, 0x80, 0x00, 0x00})},
    {"v2 8-bit stereo, widened", 2, 3, Bytes({0x01, 0xFF}), 2, 20, 2, false, Bytes({0x00, 0x01, 0x00, 0xFF})},
    {"v2 Ogg on a plain first page", 2, 5, OggMono(), 2, 14, 1, true, {}},
    {"v1 Ogg not on a plain first page", 1, 5, oggNotFirstPage, 2, 14, 2, false, {}},
  };
  for (const Case& c : cases)
  {
    // The byte order of the record must not show in the result, so both runs expect the same clip.
    for (bool swapped : {false, true})
    {
      SCOPED_TRACE(testing::Message() << c.name << (swapped ? " swapped" : ""));
      StoredLegacyAudioClip stored;
      stored.version = c.version;
      stored.format = c.legacyIndex;
      stored.audioData = c.data;
      stored.size = uint32_t(c.data.size());
      stored.frequency = 11025;
      // Without decompression on load, the clip must come out with m_Stream 1.
      stored.decompressOnLoad = false;
      LogCapture log;
      // Only these two forms hold 16-bit samples. Swapping pairs of bytes in 8-bit or Ogg data
      // would damage it.
      const bool sixteenBit = c.legacyIndex == 2 || c.legacyIndex == 4;
      ClipPtr clip = ReadLegacyClip(stored, swapped, sixteenBit);
      EXPECT_TRUE(log.Take().empty());
      EXPECT_EQ(clip->m_Format, c.format);
      EXPECT_EQ(clip->m_Type, c.type);
      EXPECT_EQ(clip->GetChannelCount(), c.channels);
      EXPECT_EQ(clip->m_3D, c.threeD);
      EXPECT_EQ(clip->m_Stream, 1);
      const dynamic_array<uint8_t>& data = clip->GetAudioData();
      // Ogg data gets no WAV header, so it is compared whole and the header checks are skipped.
      if (c.samples.empty())
      {
        EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.end()), c.data);
        continue;
      }
      // The 44-byte header, field by field.
      ASSERT_EQ(data.size(), 44 + c.samples.size());
      EXPECT_EQ(0, memcmp(data.data(), "RIFF", 4));
      // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 bytes of header plus the
      // samples, so 44 for 8 bytes of samples.
      EXPECT_EQ(LE32(&data[4]), 36 + c.samples.size());
      EXPECT_EQ(0, memcmp(&data[8], "WAVEfmt ", 8));
      // The format chunk is 16 bytes long, and the tag 1 after it means plain PCM.
      EXPECT_EQ(LE32(&data[16]), 16u);
      EXPECT_EQ(LE16(&data[20]), 1u);
      EXPECT_EQ(LE16(&data[22]), uint32_t(c.channels));
      EXPECT_EQ(LE32(&data[24]), 11025u);
      // Bytes per second: 11025 frames × channels × 2, which is 44100 for stereo. The next field
      // is the size of one frame, 4 bytes for stereo.
      EXPECT_EQ(LE32(&data[28]), 11025u * c.channels * 2);
      EXPECT_EQ(LE16(&data[32]), uint32_t(c.channels * 2));
      EXPECT_EQ(LE16(&data[34]), 16u);
      EXPECT_EQ(0, memcmp(&data[36], "data", 4));
      EXPECT_EQ(LE32(&data[40]), c.samples.size());
      EXPECT_EQ(std::vector<uint8_t>(data.begin() + 44, data.end()), c.samples);
    }
  }

  // Version 3: an encoded file, decompressed on load or not.
  StoredLegacyAudioClip v3;
  // Version 3 stores the type and the 3D flag itself, so nothing is derived from the channels:
  // this mono Ogg stays 2D, while the version 2 one above became 3D.
  v3.version = 3;
  v3.format = 2;
  v3.type = 14;
  v3.threeD = false;
  v3.audioData = OggMono();
  v3.decompressOnLoad = false;
  ClipPtr clip = ReadLegacyClip(v3, false, false);
  EXPECT_EQ(clip->m_Type, 14);
  EXPECT_FALSE(clip->m_3D);
  EXPECT_EQ(clip->m_Stream, 1);
  EXPECT_EQ(clip->GetAudioData().size(), v3.audioData.size());
}

// Each refusal gives one message and leaves the clip without data, so that no half-converted
// samples remain.
TEST(AudioClipStoredForm, LegacyClipsThatCannotPlayAreRefused)
{
  struct Case
  {
    const char* name;
    int legacyIndex, frequency;
    uint32_t size;
    std::vector<uint8_t> data;
  };
  std::vector<uint8_t> noChannels = OggMono();
  // The channel count of the first Vorbis header: 28 bytes of page header, 7 of packet type and
  // "vorbis" and 4 of version come before it.
  noChannels[39] = 0;
  // Each record is wrong in one way. A size of 5000 over 4 stored bytes, if believed, would make
  // the conversion read past the array.
  const Case cases[] = {
    {"frequency 0", 2, 0, 4, Bytes({1, 2, 3, 4})},
    {"size past the stored bytes", 2, 8000, 5000, Bytes({1, 2, 3, 4})},
    {"unknown format index", 9, 8000, 4, Bytes({1, 2, 3, 4})},
    {"Ogg with 0 channels", 5, 8000, uint32_t(noChannels.size()), noChannels},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    StoredLegacyAudioClip stored;
    stored.format = c.legacyIndex;
    stored.frequency = c.frequency;
    stored.size = c.size;
    stored.audioData = c.data;
    LogCapture log;
    ClipPtr clip = ReadLegacyClip(stored, false, false);
    EXPECT_EQ(CountMessagesContaining(log.Take(), "is refused"), 1u);
    EXPECT_TRUE(clip->GetAudioData().empty());
  }
}

// The stored layout of today's version, byte by byte.
TEST(AudioClipStoredForm, TheCurrentLayoutIsPinned)
{
  // Numbers are little-endian. The name and the data are a 4-byte count, their bytes and zeros up
  // to a multiple of 4, so "a" takes 4 + 1 + 3 = 8 bytes.
  const std::vector<uint8_t> expected = Bytes({
    1, 0, 0, 0, 'a', 0, 0, 0, // m_Name, padded
    2, 0, 0, 0,               // m_Format
    14, 0, 0, 0,              // m_Type
    0, 1, 0, 0,               // m_3D, m_UseHardware, padding
    1, 0, 0, 0,               // m_Stream
    3, 0, 0, 0, 7, 8, 9, 0,   // m_AudioData, padded
  });
  ClipPtr clip = NewClip("a");
  // No sound system here: the clip keeps its bytes and makes no sound.
  EXPECT_FALSE(clip->InitFromData(Bytes({7, 8, 9}).data(), 3, false, true, 1, false, 14, 2));
  EXPECT_EQ(WriteStream<StreamWriteTransfer>(*clip), expected);

  ClipPtr read = NewClip();
  BlockedBytes blocks(expected, 4);
  StreamReadTransfer reader;
  reader.InitRead(blocks.Reader(), 0, expected.size());
  reader.TransferRoot(*read);
  // Ending exactly at the last byte shows that the reader skips the same padding that the writer
  // adds.
  EXPECT_EQ(reader.EndRead(), expected.size());
  EXPECT_EQ(std::string(read->GetName()), "a");
  EXPECT_EQ(read->m_Type, 14);
  EXPECT_FALSE(read->m_3D);
  EXPECT_TRUE(read->m_UseHardware);
  EXPECT_EQ(read->GetAudioData().size(), 3u);

  // Every field but the data carries meta flag 0x10.
  const TypeTree tree = GenerateTree(*clip);
  EXPECT_EQ(tree.version, 4);
  for (const TypeTree& child : tree.children)
  {
    if (child.fieldName != "m_Name")
    {
      EXPECT_EQ((child.metaFlags & 0x10) != 0, child.fieldName != "m_AudioData") << child.fieldName.c_str();
    }
  }
}

// With m_Stream 2 a clip stores the size and offset of a region in a separate file instead of its
// bytes. The region must lie within that file, here 100 bytes long.
TEST(AudioClipStoredForm, AStreamedClipNamesARegionOfTheStreamedImage)
{
  TemporaryFolder folder;
  const LabeledString path = folder.Child("level0.resS");
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const std::vector<uint8_t> image(100, 0);
  fwrite(image.data(), 1, image.size(), f);
  fclose(f);
  ResourceImage streamed(path.c_str(), true);

  struct Case
  {
    uint32_t size, offset;
    bool accepted;
  };
  // 60 + 40 = 100 ends exactly at the end of the file, and 60 + 41 = 101 is one byte too far. The
  // last offset would be -16 if it were taken as signed, and would then pass a check of the end
  // alone.
  for (const Case& c : {Case{40, 60, true}, Case{41, 60, false}, Case{4, 0xFFFFFFF0u, false}})
  {
    SCOPED_TRACE(testing::Message() << c.size << " at " << c.offset);
    // The record up to m_Stream; the loop below appends the size and then the offset, each as four
    // little-endian bytes.
    std::vector<uint8_t> bytes = Bytes({1, 0, 0, 0, 's', 0, 0, 0, 2, 0, 0, 0, 14, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0});
    for (uint32_t word : {c.size, c.offset})
      for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(word >> (8 * i)));
    ClipPtr clip = NewClip();
    BlockedBytes blocks(bytes);
    StreamReadTransfer reader;
    reader.SetResourceImage(kResourceImageStreamed, &streamed);
    reader.InitRead(blocks.Reader(), 0, bytes.size());
    LogCapture log;
    reader.TransferRoot(*clip);
    // A refused region does not stop the read: the record is still consumed to its end, and the
    // clip is left without a path.
    EXPECT_EQ(reader.EndRead(), bytes.size());
    EXPECT_EQ(log.Take().size(), c.accepted ? 0u : 1u);
    EXPECT_EQ(clip->GetStreamedResourcePath().empty(), !c.accepted);
    if (c.accepted)
    {
      EXPECT_EQ(clip->GetStreamedResourceOffset(), c.offset);
      EXPECT_EQ(clip->GetStreamedResourceSize(), c.size);
      // Of these two bits only the stream bit may be set, since the sound is opened from a file
      // and not from bytes in memory.
      EXPECT_EQ(clip->CalculateMode() & (AudioKit::MODE_CREATESTREAM | AudioKit::MODE_OPENMEMORY), AudioKit::MODE_CREATESTREAM);
    }
  }
}

TEST(AudioClipHelpers, ExtensionsHeadersAndModes)
{
  // Case does not matter, and 0 means that the extension is unknown; a mere beginning such as "og"
  // does not match.
  const std::pair<const char*, int> extensions[] = {{"ogg", 14}, {"OGG", 14}, {"wav", 20}, {"it", 10}, {"xm", 21},
                                                    {"S3m", 17}, {"mod", 12}, {"mp3", 0}, {"og", 0}, {"", 0}};
  for (const auto& [extension, type] : extensions)
    EXPECT_EQ(AudioTypeFromExtension(extension), type) << extension;

  const std::vector<uint8_t> ogg = OggMono();
  EXPECT_EQ(ReadOggVorbisChannels(ogg.data(), ogg.size()), 1);
  // 39 bytes end just before the channel count at offset 39. The answer is then the fallback of 2,
  // which differs from the file's true count of 1.
  EXPECT_EQ(ReadOggVorbisChannels(ogg.data(), 39), 2);
  // Offsets 0 and 4 are in the page's signature and version, 28 and 29 in the packet type and the
  // start of "vorbis". Flipping one bit in any of them must give the fallback of 2.
  for (size_t at : {0u, 4u, 28u, 29u})
  {
    std::vector<uint8_t> damaged = ogg;
    damaged[at] ^= 0x40;
    EXPECT_EQ(ReadOggVorbisChannels(damaged.data(), damaged.size()), 2) << at;
  }

  // Base bits: loop, software, MPEG search, custom rolloff, then 2D or 3D.
  const uint32_t base = 0x2 | 0x40 | 0x8000 | 0x4000000;
  struct Case
  {
    int stream, type;
    bool threeD;
    uint32_t mode;
  };
  // 3D sets 0x10 and 2D 0x8. With m_Stream 1, type 14 adds 0x80, the stream bit, while types 20
  // and 13 add 0x200. With m_Stream 2 but no region read, neither is added.
  const Case modes[] = {
    {0, 14, true, base | 0x10 | 0x800},
    {1, 14, false, base | 0x8 | 0x800 | 0x80},
    {1, 20, false, base | 0x8 | 0x800 | 0x200},
    {1, 13, false, base | 0x8 | 0x800 | 0x200},
    {2, 20, false, base | 0x8 | 0x800},
  };
  for (const Case& c : modes)
  {
    ClipPtr clip = NewClip();
    clip->m_Stream = c.stream;
    clip->m_Type = c.type;
    clip->m_3D = c.threeD;
    EXPECT_EQ(clip->CalculateMode(), c.mode) << c.stream << " " << c.type;
  }
}

TEST(AudioClipSamples, ConversionsClampAndKeepTheirSign)
{
  const float values[] = {1.0f, -1.0f, 0.5f, -0.25f, 0.0f, 2.0f, -3.0f};
  // One row for each format from 1 to 5: signed integers of 8, 16, 24 and 32 bits, then floats.
  // Integers clamp to their range, so 1 and 2 both give 127 / 128 in 8 bits, while -1 is exact. At
  // 32 bits the top value reads back as 1, as a float cannot hold the difference. Floats are not
  // clamped: 2 and -3 survive.
  const float expectedBack[][7] = {
    {127 / 128.0f, -1, 0.5f, -0.25f, 0, 127 / 128.0f, -1},
    {32767 / 32768.0f, -1, 0.5f, -0.25f, 0, 32767 / 32768.0f, -1},
    {8388607 / 8388608.0f, -1, 0.5f, -0.25f, 0, 8388607 / 8388608.0f, -1},
    {1.0f, -1, 0.5f, -0.25f, 0, 1.0f, -1},
    {1.0f, -1, 0.5f, -0.25f, 0, 2.0f, -3.0f},
  };
  for (int format = 1; format <= 5; ++format)
  {
    SCOPED_TRACE(format);
    // 4 bytes for each of the 7 samples, enough for the widest format.
    uint8_t stored[7 * 4] = {};
    float back[7] = {};
    ASSERT_TRUE(ConvertSamplesFromFloat(format, values, stored, 7));
    ASSERT_TRUE(ConvertSamplesToFloat(format, stored, back, 7));
    for (int i = 0; i < 7; ++i)
      EXPECT_FLOAT_EQ(back[i], expectedBack[format - 1][i]) << i;
  }
  // Looks at the stored integer itself: 1.0 × 32768 does not fit 16 bits and without the clamp
  // could wrap to -32768.
  int16_t one = 0;
  ConvertSamplesFromFloat(2, values, reinterpret_cast<uint8_t*>(&one), 1);
  EXPECT_EQ(one, 32767);
  // Formats 0 and 6 lie just outside the range: both directions return false and leave the target
  // as it was.
  uint8_t untouched[4] = {9, 9, 9, 9};
  float none = 7.0f;
  EXPECT_FALSE(ConvertSamplesFromFloat(6, values, untouched, 1));
  EXPECT_FALSE(ConvertSamplesToFloat(0, untouched, &none, 1));
  EXPECT_EQ(untouched[0], 9);
  EXPECT_EQ(none, 7.0f);
}

// Decompressed on load or kept in memory, a PCM clip reads and writes its
// samples.
TEST(AudioClipSamples, GetAndSetDataRoundTripAndWrap)
{
  TestAudio test;
  for (const int loadType : {0, 1})
  {
    SCOPED_TRACE(loadType == 0 ? "decompressed on load" : "kept in memory");
    ClipPtr clip = NewClip("tone");
    const std::vector<uint8_t> wav = Wav16({0, 1000, -1000, 32767, -32768, 5, 6, 7}, 1, 8000);
    ASSERT_TRUE(clip->InitFromData(wav.data(), uint32_t(wav.size()), false, false, loadType, false, 20, 2));
    if (loadType == 0)
    {
      EXPECT_TRUE(clip->GetAudioData().empty()); // decoded: the encoded bytes went
    }
    ASSERT_EQ(clip->GetSampleCount(), 8u);
    EXPECT_EQ(clip->GetFrequency(), 8000);
    EXPECT_EQ(clip->GetBitsPerSample(), 16);

    std::vector<float> read(8);
    clip->GetData(read.data(), 8, 0);
    // Stored integers are divided by 32768, so 1000 gives about 0.0305 and -32768 exactly -1.
    EXPECT_FLOAT_EQ(read[1], 1000 / 32768.0f);
    EXPECT_FLOAT_EQ(read[4], -1.0f);

    const std::vector<float> written = {0.1f, -0.2f, 0.3f, -0.4f, 0.5f, -0.6f, 0.7f, -0.8f};
    clip->SetData(written.data(), 8, 0);
    clip->GetData(read.data(), 8, 0);
    // Rounding to 16 bits moves a value by at most one step, 1 / 32768.
    for (int i = 0; i < 8; ++i)
      EXPECT_NEAR(read[i], written[i], 1.0 / 32768) << i;

    // Four frames at frame 6: 6, 7, then the start.
    const float tail[4] = {1.0f, -1.0f, 0.25f, -0.25f};
    // The clip has 8 frames, so two samples land in frames 6 and 7 and the other two wrap to 0 and
    // 1. Frame 2 must keep its 0.3.
    clip->SetData(tail, 4, 6);
    clip->GetData(read.data(), 8, 0);
    // Not exactly 1, because the 16-bit clamp stores 32767 / 32768.
    EXPECT_NEAR(read[6], 1.0f, 1.0 / 32768);
    EXPECT_FLOAT_EQ(read[7], -1.0f);
    EXPECT_FLOAT_EQ(read[0], 0.25f);
    EXPECT_FLOAT_EQ(read[1], -0.25f);
    EXPECT_NEAR(read[2], 0.3f, 1.0 / 32768);

    LogCapture log;
    // 12 samples against 8 frames: writing discards 12 - 8 = 4 and reading copies 8, which the two
    // messages report.
    std::vector<float> twelve(12, 0.5f);
    clip->SetData(twelve.data(), 12, 0);
    clip->GetData(twelve.data(), 12, 0);
    const std::vector<std::string> messages = log.Take();
    EXPECT_EQ(CountMessagesContaining(messages, "Data too long to fit the audioclip: tone. 4 sample(s) discarded"), 1u);
    EXPECT_EQ(CountMessagesContaining(messages, "Data longer than the AudioClip: tone. 8 sample(s) copied"), 1u);
    EXPECT_EQ(twelve[7], 0.5f);
  }
}

// The stored format is kept over the decoded one; one whose samples are
// wider than the sound's is refused rather than read past the sound.
TEST(AudioClipSamples, AStoredFormatWiderThanTheDecodedSamplesIsRefused)
{
  TestAudio test;
  ClipPtr clip = NewClip("wide");
  const std::vector<uint8_t> wav = Wav16({0, 1000, -1000, 32767, -32768, 5, 6, 7}, 1, 8000);
  // The given format says 4-byte floats while the decoded samples have 2 bytes. Reading 8 frames
  // as floats would take 32 bytes from a sound of 16.
  ASSERT_TRUE(clip->InitFromData(wav.data(), uint32_t(wav.size()), false, false, 0, false, 20,
                                 AudioKit::SOUND_FORMAT_PCMFLOAT));
  ASSERT_EQ(clip->GetBitsPerSample(), 16);
  LogCapture log;
  std::vector<float> samples(8, 0.5f);
  clip->GetData(samples.data(), 8, 0);
  clip->SetData(samples.data(), 8, 0);
  // One message from GetData and one from SetData.
  EXPECT_EQ(CountMessagesContaining(log.Take(), "Conversion from this format NOT supported"), 2u);
  // The refused read leaves the caller's buffer as it was.
  EXPECT_EQ(samples, std::vector<float>(8, 0.5f));
}

TEST(AudioClipSamples, ThirtyTwoBitAndStreamedClips)
{
  TestAudio test;
  // A script clip holds 32-bit floats; a 32-bit integer one reads back with its sign.
  ClipPtr clip = NewClip();
  ASSERT_TRUE(clip->CreateUserSound("script", 4, 1, 8000, false, false));
  ASSERT_EQ(clip->GetSampleCount(), 4u);
  const float values[4] = {1.0f, -1.0f, 0.5f, -0.5f};
  clip->SetData(values, 4, 0);
  float back[4] = {};
  clip->GetData(back, 4, 0);
  // Compared exactly, as floats are stored without conversion.
  EXPECT_EQ(std::vector<float>(back, back + 4), std::vector<float>(values, values + 4));

  ClipPtr stream = NewClip("stream");
  const std::vector<uint8_t> ogg = OggMono();
  // The same load type 1 kept the WAV clip above readable in memory, but it makes this Ogg clip a
  // stream, whose samples can be neither read nor set.
  ASSERT_TRUE(stream->InitFromData(ogg.data(), uint32_t(ogg.size()), false, false, 1, false, 14, 2));
  EXPECT_TRUE(stream->IsStreaming());
  EXPECT_EQ(stream->GetAudioData().size(), ogg.size()); // a stream keeps its bytes
  LogCapture log;
  stream->GetData(back, 4, 0);
  stream->SetData(values, 4, 0);
  const std::vector<std::string> messages = log.Take();
  EXPECT_EQ(CountMessagesContaining(messages, "Cannot get data from streamed sample"), 1u);
  EXPECT_EQ(CountMessagesContaining(messages, "Cannot set data on streamed sample"), 1u);
}

TEST(AudioClipChannels, EachPlaybackOfAStreamHasItsOwnSoundAndFinishedOnesAreReused)
{
  TestAudio test;
  ClipPtr clip = NewClip();
  const std::vector<uint8_t> ogg = OggMono();
  ASSERT_TRUE(clip->InitFromData(ogg.data(), uint32_t(ogg.size()), true, false, 1, false, 14, 2));
  // Loading has already made one sound, which the first playback uses. The second overlaps it and
  // needs a sound of its own, so the pool grows to 2.
  EXPECT_EQ(clip->GetStreamPoolSize(), 1u);
  AudioKit::Channel* first = clip->CreateChannel();
  ASSERT_NE(first, nullptr);
  AudioKit::Channel* second = clip->CreateChannel();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(clip->GetStreamPoolSize(), 2u);
  // The sound added for the second playback must carry the clip's 3D mode as well, not just the
  // one made at load.
  uint32_t mode = 0;
  ASSERT_EQ(second->getMode(&mode), AudioKit::OK);
  EXPECT_NE(mode & AudioKit::MODE_3D, 0u);
  // Stopping frees the first sound for the third playback, so the pool stays at 2 instead of
  // growing with each one.
  first->stop();
  EXPECT_NE(clip->CreateChannel(), nullptr);
  EXPECT_EQ(clip->GetStreamPoolSize(), 2u);
  clip->ReleaseSound();
  EXPECT_EQ(clip->GetStreamPoolSize(), 0u);
  EXPECT_EQ(clip->GetSound(), nullptr);
}

TEST(AudioClipScript, ASampleReadsItsScriptsSamplesAtCreation)
{
  TestAudio test;
  AudioClipScriptCallbacks callbacks;
  // The count is in samples, not frames: 4 frames × 2 channels give 8 values, the ramp from 0 to 7
  // / 8.
  callbacks.read = [](AudioClip&, float* samples, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
      samples[i] = float(i) / 8.0f;
    return true;
  };
  SetAudioClipScriptCallbacks(callbacks);
  ClipPtr clip = NewClip();
  clip->CreateUserSound("ramp", 4, 2, 8000, true, false);
  // Reset right after the creation: the samples checked below can only have been read while the
  // clip was being made, and the clips that follow are not fed by this callback.
  SetAudioClipScriptCallbacks(AudioClipScriptCallbacks());
  EXPECT_FALSE(clip->IsStreaming());
  EXPECT_EQ(std::string(clip->GetName()), "ramp");
  EXPECT_EQ(clip->GetChannelCount(), 2);
  float back[8] = {};
  // Asks for 4 frames, which fill all 8 floats with the two channels interleaved.
  clip->GetData(back, 4, 0);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(back[i], float(i) / 8.0f) << i;
  ClipPtr streamed = NewClip();
  // With the last argument true the clip is a stream, and it gives a channel even with no read
  // callback set.
  streamed->CreateUserSound("live", 4, 1, 8000, false, true);
  EXPECT_TRUE(streamed->IsStreaming());
  EXPECT_NE(streamed->CreateChannel(), nullptr);
}
