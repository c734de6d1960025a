/*
 * Checks pixel conversion, nearest scaling and the refusal rules of Blitter, together with the
 * shift and luminance tables behind them. Reference recomputes a conversion channel by channel
 * from the masks of both formats, using Low, Width, Field, Align and Place; Get and Put move
 * pixels between integers and byte rows. KnownPixels pins chosen results through ConvertOne, and
 * EveryPairMatchesTheReference compares whole rows for the pairs of different formats, plain and
 * scaled. In each case Setup has to succeed before Blit can convert a row.
 */
#include "External/ProphecySDK/src/prcore/Blitter.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/Support/PixelRowHarness.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace prcore;
using pixeltest::Tex;

namespace
{

// --- A plain reference, written from the rules rather than from the code ----

int Low(uint32_t m)
{
  int i = 0;
  while (m != 0 && (m & 1) == 0)
  {
    m >>= 1;
    ++i;
  }
  return i;
}

int Width(uint32_t m)
{
  int w = 0;
  // Counts the unbroken run of ones from the lowest set bit, so the masks are taken to have no
  // gaps.
  for (uint32_t x = m >> Low(m); x & 1; x >>= 1)
    ++w;
  return m == 0 ? 0 : w;
}

uint32_t Field(uint32_t p, uint32_t m)
{
  return m == 0 ? 0 : (p & m) >> Low(m);
}

// A field of `fromBits` bits aligned on its top bit into `toBits` bits.
uint32_t Align(uint32_t v, int fromBits, int toBits)
{
  // Widening fills with zeros: 5-bit 31 becomes 248 in 8 bits, not 255. Narrowing drops the low
  // bits, so 255 becomes 31 again.
  return toBits >= fromBits ? v << (toBits - fromBits) : v >> (fromBits - toBits);
}

// Places channel `s` of p into destination mask `d`.
uint32_t Place(uint32_t p, uint32_t s, uint32_t d)
{
  if (s == 0 || d == 0)
    return 0;
  return Align(Field(p, s), Width(s), Width(d)) << Low(d);
}

uint32_t Luminance(uint32_t r, uint32_t g, uint32_t b)
{
  // Each product is truncated before the sum. White gives 76 + 149 + 29 = 254, so full intensity
  // is not reached.
  return uint32_t(float(r) * 0.299f) + uint32_t(float(g) * 0.587f) + uint32_t(float(b) * 0.114f);
}

uint32_t Reference(const PixelFormat& s, const PixelFormat& d, uint32_t p)
{
  // An intensity source holds its value under the blue mask and feeds it to red and green too.
  const uint32_t sr = s.IsIntensity() ? s.bmask : s.rmask;
  const uint32_t sg = s.IsIntensity() ? s.bmask : s.gmask;
  // A source without alpha counts as opaque and sets every alpha bit of the destination. If the
  // destination has no alpha either, its mask is 0 and nothing is added.
  const uint32_t fill = s.amask == 0 ? d.amask : 0;
  if (d.IsIntensity())
  {
    // The channels are brought to 8 bits before they are weighted, and the sum is then aligned to
    // the destination's intensity field.
    const uint32_t lum = Luminance(Place(p, sr, 0xff), Place(p, sg, 0xff), Place(p, s.bmask, 0xff));
    return Place(lum, 0xff, d.bmask) | Place(p, s.amask, d.amask) | fill;
  }
  const uint32_t colour = Place(p, sr, d.rmask) | Place(p, sg, d.gmask) | Place(p, s.bmask, d.bmask);
  const int sp = FindNamedFormat(s), dp = FindNamedFormat(d);
  // Both formats must be named ones from position 2 on and differ from each other. This matters
  // only for alpha, since colour is aligned the same way on both paths.
  const bool special = sp >= 2 && dp >= 2 && sp != dp;
  if (!special || d.amask == 0 || s.amask == 0)
    return colour | Place(p, s.amask, d.amask) | fill;
  // Special pairs widen alpha by replication.
  const int ws = Width(s.amask), wd = Width(d.amask);
  const uint32_t a = Field(p, s.amask);
  // Scales full range to full range: the single bit of 1555 becomes 255 in 8 bits, and 4-bit 8
  // becomes 8 * 255 / 15 = 136, or 0x88. Alignment would give 128 in both cases.
  const uint32_t wide = wd > ws ? a * ((1u << wd) - 1) / ((1u << ws) - 1) : Align(a, ws, wd);
  return colour | wide << Low(d.amask);
}

uint32_t Get(const uint8_t* p, int bytes)
{
  // The lowest byte comes first, whatever the byte order of the machine, so the masks apply to the
  // assembled value.
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i)
    v |= uint32_t(p[i]) << (8 * i);
  return v;
}

void Put(uint8_t* p, int bytes, uint32_t v)
{
  for (int i = 0; i < bytes; ++i)
    p[i] = uint8_t(v >> (8 * i));
}

uint32_t ConvertOne(const PixelFormat& s, const PixelFormat& d, uint32_t pixel)
{
  Blitter b;
  EXPECT_TRUE(b.Setup(d, s, kBlitConvert));
  // The output starts as 0x55 so that a byte the blitter fails to write does not pass for a
  // converted zero.
  uint8_t in[4], out[4] = {0x55, 0x55, 0x55, 0x55};
  Put(in, s.GetBytes(), pixel);
  BlitRow row;
  row.dest = out;
  row.src0 = in;
  row.count = 1;
  b.Blit(row);
  return Get(out, d.GetBytes());
}

struct NamedCase
{
  std::string name;
  PixelFormat format;
};

// Mixes named formats with the engine's byte-order formats, so that pairs fall on both the special
// and the generic path. The names serve only the failure traces.
std::vector<NamedCase> AllFormats()
{
  return {{"Intensity8", Intensity8}, {"RGB332", RGB332},     {"RGB565", RGB565},
          {"RGB888", RGB888},         {"ARGB1555", ARGB1555}, {"ARGB4444", ARGB4444},
          {"ARGB8888", ARGB8888},     {"Alpha8", Tex(kTexFormatAlpha8)}, {"RGB24", Tex(kTexFormatRGB24)},
          {"RGBA32", Tex(kTexFormatRGBA32)}, {"ARGB32", Tex(kTexFormatARGB32)}};
}

// Every value of an 8- or 16-bit source; a random row for wider ones.
std::vector<uint32_t> SourceValues(int bytes, std::mt19937& rng)
{
  std::vector<uint32_t> values;
  if (bytes <= 2)
  {
    for (uint32_t v = 0; v < (1u << (8 * bytes)); ++v)
      values.push_back(v);
  }
  else
  {
    // All possible values would be too many here. Three-byte values keep their top byte clear,
    // because Put would drop it.
    for (int i = 0; i < 8192; ++i)
      values.push_back(rng() & (bytes == 3 ? 0xffffffu : 0xffffffffu));
  }
  return values;
}

} // namespace

TEST(ChannelShift, AlignsOnTopBits)
{
  struct Case
  {
    uint32_t source, dest;
    int left, right;
    uint32_t mask;
  };
  // Each shift moves the source's top bit onto the destination's top bit: 0x1f to 0xff goes from
  // bit 4 to bit 7, left by 3. The mask holds the destination bits that receive source bits, so it
  // is 0xf8 there, and 0 when either side lacks the channel.
  const Case cases[] = {
    {0x1f, 0xff, 3, 0, 0xf8},             // widen: zeros below
    {0xff, 0xf800, 8, 0, 0xf800},         // narrow and move up: top bits kept
    {0xff000000, 0xf000, 0, 16, 0xf000},  // move down
    {0xf0, 0x0f, 0, 4, 0x0f},
    {0, 0xff, 0, 0, 0},
    {0xff, 0, 0, 0, 0},
  };
  for (const Case& c : cases)
  {
    const ChannelShift s = MakeChannelShift(c.source, c.dest);
    EXPECT_EQ(c.left, s.left) << std::hex << c.source << ' ' << c.dest;
    EXPECT_EQ(c.right, s.right);
    EXPECT_EQ(c.mask, s.mask);
  }
  EXPECT_EQ(248u, MakeChannelShift(0x1f, 0xff).Apply(31));
  EXPECT_EQ(31u, MakeChannelShift(0xff, 0x1f).Apply(255));
}

TEST(PixelConversion, KnownPixels)
{
  struct Case
  {
    const char* what;
    PixelFormat source;
    uint32_t pixel;
    PixelFormat dest;
    uint32_t expected;
  };
  const PixelFormat alpha8 = Tex(kTexFormatAlpha8);
  // Several pixels appear twice to show where the paths differ: white 4444 gets alpha 0xff on the
  // special path but 0xf0 on the generic one. Intensity to intensity is no plain copy either,
  // since the value passes through the luminance weights and 255 comes back as 254.
  const Case cases[] = {
    {"565 white to RGB888 (special)", RGB565, 0xffff, RGB888, 0xf8fcf8},
    {"565 white to RGB24 (generic)", RGB565, 0xffff, Tex(kTexFormatRGB24), 0xf8fcf8},
    {"4444 white to ARGB8888 (special: alpha replicated)", ARGB4444, 0xffff, ARGB8888, 0xfff0f0f0},
    {"4444 white to RGBA32 (generic: alpha aligned)", ARGB4444, 0xffff, Tex(kTexFormatRGBA32), 0xf0f0f0f0},
    {"1555 alpha bit to RGBA32 (generic)", ARGB1555, 0x8000, Tex(kTexFormatRGBA32), 0x80000000},
    {"1555 alpha bit to ARGB8888 (special)", ARGB1555, 0x8000, ARGB8888, 0xff000000},
    {"RGB24 to BGRA32 is opaque", Tex(kTexFormatRGB24), 0x332211, Tex(kTexFormatBGRA32), 0xff112233},
    {"565 to 4444 is opaque", RGB565, 0x0000, ARGB4444, 0xf000},
    {"white RGB888 to intensity", RGB888, 0xffffff, Intensity8, 254},
    {"white ARGB8888 to intensity", ARGB8888, 0xffffffff, Intensity8, 254},
    {"white RGB24 to intensity", Tex(kTexFormatRGB24), 0xffffff, Intensity8, 254},
    {"intensity to intensity loses up to 2", Intensity8, 0xff, Intensity8, 254},
    {"intensity feeds red, green and blue", Intensity8, 0x80, ARGB8888, 0xff808080},
    {"Alpha8 to RGB565", alpha8, 0x80, RGB565, 0},
    {"Alpha8 to ARGB8888", alpha8, 0x80, ARGB8888, 0x80000000},
    {"Alpha8 to ARGB4444", alpha8, 0x80, ARGB4444, 0x8000},
    {"Alpha8 to ARGB1555", alpha8, 0xff, ARGB1555, 0x8000},
    {"Alpha8 to RGBA32", alpha8, 0x7f, Tex(kTexFormatRGBA32), 0x7f000000},
    {"ARGB8888 alpha dropped by RGB565", ARGB8888, 0x80ffffff, RGB565, 0xffff},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, ConvertOne(c.source, c.dest, c.pixel)) << c.what;
}

TEST(PixelConversion, OpaqueThenTransparent1555KeepsItsAlpha)
{
  // Both addresses 0 mod 4 (two pixels per word) and 2 mod 4 (one leading pixel).
  for (size_t offset : {size_t(0), size_t(2)})
  {
    // The alignment makes the offsets meaningful: without it, offset 0 need not be a multiple of
    // 4.
    alignas(4) uint8_t in[8] = {}, out[8] = {};
    Put(in + offset, 2, 0xffff);
    Put(in + offset + 2, 2, 0x7fff);
    Blitter b;
    ASSERT_TRUE(b.Setup(ARGB4444, ARGB1555, kBlitConvert));
    BlitRow row;
    row.dest = out + offset;
    row.src0 = in + offset;
    row.count = 2;
    b.Blit(row);
    EXPECT_EQ(0xffffu, Get(out + offset, 2));
    // The second pixel is transparent white. Its alpha must stay 0 although the pixel before it,
    // possibly handled in the same word, is opaque.
    EXPECT_EQ(0x0fffu, Get(out + offset + 2, 2));
  }
}

TEST(PixelConversion, EveryPairMatchesTheReference)
{
  std::mt19937 rng(39);
  const std::vector<NamedCase> formats = AllFormats();
  for (const NamedCase& s : formats)
  {
    const int sb = s.format.GetBytes();
    const std::vector<uint32_t> values = SourceValues(sb, rng);
    for (const NamedCase& d : formats)
    {
      if (s.format == d.format)
        continue;
      SCOPED_TRACE(s.name + " to " + d.name);
      const int db = d.format.GetBytes();
      const bool sixteen = sb == 2 && db == 2;
      // The whole-row runs end at the allocation's end, so ASan sees overreads.
      std::vector<uint8_t> source(values.size() * size_t(sb) + (sixteen ? 3 : 0));
      std::vector<uint32_t> expected(values.size());
      // Masking to the destination's size matches what Get can read back; four bytes avoid an
      // undefined shift by 32.
      for (size_t i = 0; i < values.size(); ++i)
        expected[i] = Reference(s.format, d.format, values[i]) & (db == 4 ? 0xffffffffu : (1u << (8 * db)) - 1);
      // The extra bytes leave room for start offsets of up to 3.
      std::vector<uint8_t> dest(values.size() * size_t(db) + 8);
      Blitter b;
      ASSERT_TRUE(b.Setup(d.format, s.format, kBlitConvert));

      // Every start address modulo 4 for source and destination, odd lengths.
      for (size_t so = 0; so < (sixteen ? 4u : 1u); ++so)
      {
        for (size_t dof = 0; dof < (sixteen ? 4u : 1u); ++dof)
        {
          // The row is written anew for each run, because its bytes lie elsewhere for each source
          // offset.
          for (size_t i = 0; i < values.size(); ++i)
            Put(source.data() + so + i * size_t(sb), sb, values[i]);
          // The odd length leaves a single pixel over when pixels are handled in pairs. At offsets
          // 0 and 0 the whole set of values is converted.
          const int count = sixteen && (so | dof) != 0 ? 1001 : int(values.size());
          BlitRow row;
          row.dest = dest.data() + dof;
          row.src0 = source.data() + so;
          row.count = count;
          b.Blit(row);
          int wrong = 0;
          // Stops after three wrong pixels, so that a broken pair does not flood the log with
          // thousands of failures.
          for (int i = 0; i < count && wrong < 3; ++i)
          {
            const uint32_t got = Get(dest.data() + dof + size_t(i) * size_t(db), db);
            if (got != expected[size_t(i)])
            {
              ++wrong;
              ADD_FAILURE() << "offsets " << so << ',' << dof << " pixel " << std::hex << values[size_t(i)] << " gave "
                            << got << " expected " << expected[size_t(i)];
            }
          }
        }
      }

      // The scaled variant reads source pixel u >> 16.
      Blitter scaled;
      ASSERT_TRUE(scaled.Setup(d.format, s.format, kBlitConvert | kBlitScale));
      const uint32_t du = 0x18000;
      BlitRow row;
      row.dest = dest.data();
      row.src0 = source.data();
      row.u = 0x8000;
      row.du = du;
      // Starting at 0.5 with a step of 1.5, the row reads columns 0, 2, 3, 5 and so on. For 256
      // values this gives 170 pixels, the last of them from column 254, inside the source.
      row.count = int((uint64_t(values.size() - 1) << 16) / du);
      // Puts the values back at offset 0, since the loops above may have left them shifted by up
      // to three bytes.
      for (size_t i = 0; i < values.size(); ++i)
        Put(source.data() + i * size_t(sb), sb, values[i]);
      scaled.Blit(row);
      for (int i = 0; i < row.count; ++i)
      {
        const size_t x = size_t((0x8000 + uint64_t(i) * du) >> 16);
        ASSERT_EQ(expected[x], Get(dest.data() + size_t(i) * size_t(db), db)) << "scaled pixel " << i;
      }
    }
  }
}

TEST(PixelConversion, NearestScaleCopiesWholePixels)
{
  // Each destination pixel takes the source pixel under its centre.
  pixeltest::Image source(3, 2, 3), dest(7, 4, 3);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      source.Set(x, y, 0x10203 * uint32_t(x + 1) + 0x400000 * uint32_t(y));
  Blitter b;
  ASSERT_TRUE(b.Setup(RGB888, RGB888, kBlitScale));
  pixeltest::RunRows(b, dest, source);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 7; ++x)
      EXPECT_EQ(source.Get((2 * x + 1) * 3 / 14, (2 * y + 1) * 2 / 8), dest.Get(x, y)) << x << ',' << y;
}

TEST(PixelConversion, RefusedSetups)
{
  struct Case
  {
    const char* what;
    PixelFormat dest, source;
    int operation;
  };
  // Bilinear filtering has to come with scaling and with the same format on both sides; the last
  // three cases each break one of these conditions.
  const Case cases[] = {
    {"four floats", Tex(kTexFormatARGBFloat), ARGB8888, kBlitConvert},
    {"no format", ARGB8888, PixelFormat(), kBlitConvert},
    {"no operation", ARGB8888, RGB565, 0},
    {"bilinear alone", ARGB8888, ARGB8888, kBlitBilinear},
    {"bilinear conversion", ARGB8888, RGB565, kBlitScale | kBlitConvert | kBlitBilinear},
    {"bilinear between formats", ARGB8888, RGB565, kBlitScale | kBlitBilinear},
  };
  for (const Case& c : cases)
  {
    Blitter b;
    EXPECT_FALSE(b.Setup(c.dest, c.source, c.operation)) << c.what;
    // A refused setup must leave the row function null, because the Blit call below relies on that
    // to do nothing.
    EXPECT_EQ(nullptr, b.rowFunction) << c.what;
    b.Blit(BlitRow()); // harmless without a row function
  }
}

TEST(LuminanceTable, BuiltOnceWithTruncatedWeights)
{
  // Each thread writes its own element, and the elements are read only after all joins, so the
  // test itself needs no lock.
  const LuminanceTable* seen[4] = {};
  std::vector<std::thread> threads;
  for (auto& s : seen)
    threads.emplace_back([&s] { s = &GetLuminanceTable(); });
  for (auto& t : threads)
    t.join();
  // The same address from all four threads shows that they share one table, even when their first
  // calls coincide.
  for (auto* s : seen)
    EXPECT_EQ(seen[0], s);
  const uint8_t* w255 = seen[0]->weights[255];
  // 255 * 0.114 is 29.07, 255 * 0.587 is 149.69 and 255 * 0.299 is 76.25, each cut to a whole
  // number. The fourth entry belongs to no colour and has to be 0.
  EXPECT_EQ(29, w255[kChannelBlue]);
  EXPECT_EQ(149, w255[kChannelGreen]);
  EXPECT_EQ(76, w255[kChannelRed]);
  EXPECT_EQ(0, w255[3]);
}
