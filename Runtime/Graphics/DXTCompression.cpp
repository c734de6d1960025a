#include "Runtime/Graphics/DXTCompression.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>

namespace
{

// a × b / 255, rounded.
inline int Mul8Bit(int a, int b)
{
  const int t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

DXTEncoderTables gTables;
std::once_flag gTablesBuilt;

// For every target value, the first (max, min) pair, min in the outer loop,
// whose colour at two thirds from max to min is nearest. Rather than trying
// every pair for every target, each reachable colour remembers the first pair
// that reaches it; a target then takes the nearest reachable colour, and of two
// at the same distance the one whose pair came first, which is the pair the
// exhaustive search would keep.
void BuildSingleColorMatch(uint8_t (&table)[256][2], const uint8_t* expand, int size)
{
  // Between the two end points, so always 0 … 255.
  int firstPair[256];
  std::fill(std::begin(firstPair), std::end(firstPair), -1);
  for (int mn = 0; mn < size; ++mn)
  {
    for (int mx = 0; mx < size; ++mx)
    {
      const int value = expand[mx] + Mul8Bit(expand[mn] - expand[mx], 85);
      if (firstPair[value] < 0)
        firstPair[value] = mn * size + mx;
    }
  }
  for (int target = 0; target < 256; ++target)
  {
    for (int distance = 0; distance < 256; ++distance)
    {
      const int below = target - distance >= 0 ? firstPair[target - distance] : -1;
      const int above = target + distance < 256 ? firstPair[target + distance] : -1;
      if (below < 0 && above < 0)
        continue;
      const int pair = below < 0 ? above : above < 0 ? below : std::min(below, above);
      table[target][0] = static_cast<uint8_t>(pair % size);
      table[target][1] = static_cast<uint8_t>(pair / size);
      break;
    }
  }
}

void BuildTables()
{
  DXTEncoderTables& t = gTables;
  for (int i = 0; i < 32; ++i)
    t.expandTo8From5[i] = static_cast<uint8_t>((i << 3) | (i >> 2));
  for (int i = 0; i < 64; ++i)
    t.expandTo8From6[i] = static_cast<uint8_t>((i << 2) | (i >> 4));
  for (int i = 0; i < 256 + 16; ++i)
  {
    const int v = std::clamp(i - 8, 0, 255);
    t.ditherQuantRB[i] = t.expandTo8From5[Mul8Bit(v, 31)];
    t.ditherQuantG[i] = t.expandTo8From6[Mul8Bit(v, 63)];
  }
  BuildSingleColorMatch(t.singleColorMatch5, t.expandTo8From5, 32);
  BuildSingleColorMatch(t.singleColorMatch6, t.expandTo8From6, 64);
}

inline uint16_t As16Bit(int r, int g, int b)
{
  return static_cast<uint16_t>((Mul8Bit(r, 31) << 11) + (Mul8Bit(g, 63) << 5) + Mul8Bit(b, 31));
}

// The 5:6:5 pair that best reproduces one colour at palette index 2.
void SingleColorEndPoints(const DXTEncoderTables& t, int r, int g, int b, uint16_t& max16, uint16_t& min16)
{
  max16 = static_cast<uint16_t>((t.singleColorMatch5[r][0] << 11) | (t.singleColorMatch6[g][0] << 5) |
                                t.singleColorMatch5[b][0]);
  min16 = static_cast<uint16_t>((t.singleColorMatch5[r][1] << 11) | (t.singleColorMatch6[g][1] << 5) |
                                t.singleColorMatch5[b][1]);
}

// Four RGB palette entries (3 bytes each, a 4th unused) of an encoder pair.
void EvalColors(const DXTEncoderTables& t, uint8_t (&color)[4][4], uint16_t c0, uint16_t c1)
{
  const uint16_t ends[2] = {c0, c1};
  for (int k = 0; k < 2; ++k)
  {
    color[k][0] = t.expandTo8From5[(ends[k] >> 11) & 31];
    color[k][1] = t.expandTo8From6[(ends[k] >> 5) & 63];
    color[k][2] = t.expandTo8From5[ends[k] & 31];
  }
  for (int ch = 0; ch < 3; ++ch)
  {
    color[2][ch] = static_cast<uint8_t>(color[0][ch] + Mul8Bit(color[1][ch] - color[0][ch], 0x55));
    color[3][ch] = static_cast<uint8_t>(color[0][ch] + Mul8Bit(color[1][ch] - color[0][ch], 0xAA));
  }
}

// Floyd–Steinberg over the block, channel by channel, into the 5:6:5 grid.
void DitherBlock(const DXTEncoderTables& t, uint8_t* dest, const uint8_t* block)
{
  for (int ch = 0; ch < 3; ++ch)
  {
    const uint8_t* quant = ch == 1 ? t.ditherQuantG : t.ditherQuantRB;
    int above[4] = {0, 0, 0, 0};
    for (int y = 0; y < 4; ++y)
    {
      int here[4];
      for (int x = 0; x < 4; ++x)
      {
        int diffused = 5 * above[x];
        if (x > 0)
          diffused += 7 * here[x - 1] + above[x - 1];
        if (x < 3)
          diffused += 3 * above[x + 1];
        // Every error lies in -8 … 8, so the looked-up value stays in the table's -8 … 263.
        const int value = block[(y * 4 + x) * 4 + ch] + (diffused >> 4);
        const int quantised = quant[value + 8];
        dest[(y * 4 + x) * 4 + ch] = static_cast<uint8_t>(quantised);
        here[x] = value - quantised;
      }
      std::memcpy(above, here, sizeof(above));
    }
  }
}

// End points at the extremes of the block along its principal axis.
void OptimizeColorsBlock(const uint8_t* block, uint16_t& max16, uint16_t& min16)
{
  int mu[3], mn[3], mx[3];
  for (int ch = 0; ch < 3; ++ch)
  {
    int sum = block[ch];
    mn[ch] = mx[ch] = block[ch];
    for (int i = 1; i < 16; ++i)
    {
      const int v = block[i * 4 + ch];
      sum += v;
      mn[ch] = std::min(mn[ch], v);
      mx[ch] = std::max(mx[ch], v);
    }
    mu[ch] = (sum + 8) >> 4;
  }

  int cov[6] = {0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 16; ++i)
  {
    const int r = block[i * 4 + 0] - mu[0];
    const int g = block[i * 4 + 1] - mu[1];
    const int b = block[i * 4 + 2] - mu[2];
    cov[0] += r * r;
    cov[1] += r * g;
    cov[2] += r * b;
    cov[3] += g * g;
    cov[4] += g * b;
    cov[5] += b * b;
  }
  float c[6];
  for (int i = 0; i < 6; ++i)
    c[i] = static_cast<float>(cov[i]) / 255.0f;

  float vr = static_cast<float>(mx[0] - mn[0]);
  float vg = static_cast<float>(mx[1] - mn[1]);
  float vb = static_cast<float>(mx[2] - mn[2]);
  for (int iteration = 0; iteration < 4; ++iteration)
  {
    const float r = vr * c[0] + vg * c[1] + vb * c[2];
    const float g = vr * c[1] + vg * c[3] + vb * c[4];
    const float b = vr * c[2] + vg * c[4] + vb * c[5];
    vr = r;
    vg = g;
    vb = b;
  }

  float magnitude = std::max(std::max(std::fabs(vr), std::fabs(vg)), std::fabs(vb));
  int axis[3];
  if (magnitude < 4.0f)
  {
    // Too little spread to trust the axis: luminance-like weights.
    axis[0] = 148;
    axis[1] = 300;
    axis[2] = 58;
  }
  else
  {
    magnitude = 512.0f / magnitude;
    axis[0] = static_cast<int>(vr * magnitude);
    axis[1] = static_cast<int>(vg * magnitude);
    axis[2] = static_cast<int>(vb * magnitude);
  }

  int minDot = 0x7FFFFFFF, maxDot = -0x7FFFFFFF;
  const uint8_t* minPixel = block;
  const uint8_t* maxPixel = block;
  for (int i = 0; i < 16; ++i)
  {
    const uint8_t* p = block + i * 4;
    const int dot = p[0] * axis[0] + p[1] * axis[1] + p[2] * axis[2];
    if (dot < minDot)
    {
      minDot = dot;
      minPixel = p;
    }
    if (dot > maxDot)
    {
      maxDot = dot;
      maxPixel = p;
    }
  }
  max16 = As16Bit(maxPixel[0], maxPixel[1], maxPixel[2]);
  min16 = As16Bit(minPixel[0], minPixel[1], minPixel[2]);
}

// Below half: 1 under c0Point, else 3; from half up: 2 under c3Point, else 0.
// The stops are ordered (c0Point <= halfPoint <= c3Point), so "below half"
// implies "below c3Point", and the index follows from the three comparisons
// without branches.
inline uint32_t ClassifyDot(int dot, int c0Point, int halfPoint, int c3Point)
{
  const uint32_t belowC0 = dot < c0Point, belowHalf = dot < halfPoint, belowC3 = dot < c3Point;
  return belowHalf ? 3u - 2u * belowC0 : 2u * belowC3;
}

// The 2-bit index of every pixel against the palette of (max16, min16).
uint32_t MatchColorsBlock(const DXTEncoderTables& t, const uint8_t* block, uint16_t max16, uint16_t min16,
                          bool dither)
{
  uint8_t color[4][4];
  EvalColors(t, color, max16, min16);
  const int dirR = color[0][0] - color[1][0];
  const int dirG = color[0][1] - color[1][1];
  const int dirB = color[0][2] - color[1][2];

  int dots[16];
  for (int i = 0; i < 16; ++i)
    dots[i] = block[i * 4 + 0] * dirR + block[i * 4 + 1] * dirG + block[i * 4 + 2] * dirB;
  int stops[4];
  for (int k = 0; k < 4; ++k)
    stops[k] = color[k][0] * dirR + color[k][1] * dirG + color[k][2] * dirB;

  int c0Point = (stops[1] + stops[3]) >> 1;
  int halfPoint = (stops[3] + stops[2]) >> 1;
  int c3Point = (stops[2] + stops[0]) >> 1;

  uint32_t mask = 0;
  if (!dither)
  {
    for (int i = 15; i >= 0; --i)
      mask = (mask << 2) | ClassifyDot(dots[i], c0Point, halfPoint, c3Point);
    return mask;
  }

  c0Point <<= 4;
  halfPoint <<= 4;
  c3Point <<= 4;
  int above[4] = {0, 0, 0, 0};
  for (int y = 0; y < 4; ++y)
  {
    int here[4];
    uint32_t rowMask = 0;
    for (int x = 0; x < 4; ++x)
    {
      const int dot = dots[y * 4 + x];
      int diffused = 16 * dot + 5 * above[x];
      if (x > 0)
        diffused += 7 * here[x - 1] + above[x - 1];
      if (x < 3)
        diffused += 3 * above[x + 1];
      const uint32_t index = ClassifyDot(diffused, c0Point, halfPoint, c3Point);
      here[x] = dot - stops[index];
      rowMask |= index << (2 * x);
    }
    std::memcpy(above, here, sizeof(above));
    mask |= rowMask << (8 * y);
  }
  return mask;
}

// One least-squares pass over the end points for the indices of `mask`;
// true when they changed.
bool RefineBlock(const DXTEncoderTables& t, const uint8_t* block, uint16_t& max16, uint16_t& min16, uint32_t mask)
{
  const uint16_t oldMax = max16;
  const uint16_t oldMin = min16;

  if ((mask ^ (mask << 2)) < 4)
  {
    // One index for all: the block's mean as a single colour.
    int sum[3] = {8, 8, 8};
    for (int i = 0; i < 16; ++i)
      for (int ch = 0; ch < 3; ++ch)
        sum[ch] += block[i * 4 + ch];
    SingleColorEndPoints(t, sum[0] >> 4, sum[1] >> 4, sum[2] >> 4, max16, min16);
    return oldMax != max16 || oldMin != min16;
  }

  static const int kWeight1[4] = {3, 0, 2, 1};
  // xx in bits 16 and up, yy in bits 8-15, xy in bits 0-7.
  static const int kProducts[4] = {0x090000, 0x000900, 0x040102, 0x010402};
  int akku = 0;
  int at1[3] = {0, 0, 0};
  int at2[3] = {0, 0, 0};
  uint32_t bits = mask;
  for (int i = 0; i < 16; ++i, bits >>= 2)
  {
    const int step = static_cast<int>(bits & 3);
    akku += kProducts[step];
    for (int ch = 0; ch < 3; ++ch)
    {
      at1[ch] += kWeight1[step] * block[i * 4 + ch];
      at2[ch] += block[i * 4 + ch];
    }
  }
  for (int ch = 0; ch < 3; ++ch)
    at2[ch] = 3 * at2[ch] - at1[ch];

  const int xx = akku >> 16;
  const int yy = (akku >> 8) & 0xff;
  const int xy = akku & 0xff;
  // Not all indices are equal, so the determinant is positive.
  const float frb = 3.0f * 31.0f / 255.0f / static_cast<float>(xx * yy - xy * xy);
  const float fg = frb * 63.0f / 31.0f;
  const float factor[3] = {frb, fg, frb};
  const int top[3] = {31, 63, 31};
  const int shift[3] = {11, 5, 0};

  int newMax = 0, newMin = 0;
  for (int ch = 0; ch < 3; ++ch)
  {
    const int hi = static_cast<int>(static_cast<float>(at1[ch] * yy - at2[ch] * xy) * factor[ch] + 0.5f);
    const int lo = static_cast<int>(static_cast<float>(at2[ch] * xx - at1[ch] * xy) * factor[ch] + 0.5f);
    newMax |= std::clamp(hi, 0, top[ch]) << shift[ch];
    newMin |= std::clamp(lo, 0, top[ch]) << shift[ch];
  }
  max16 = static_cast<uint16_t>(newMax);
  min16 = static_cast<uint16_t>(newMin);
  return oldMax != max16 || oldMin != min16;
}

inline void WriteLE16(uint8_t* dest, uint16_t v)
{
  dest[0] = static_cast<uint8_t>(v);
  dest[1] = static_cast<uint8_t>(v >> 8);
}

void CompressColorBlock(const DXTEncoderTables& t, uint8_t* dest, const uint8_t* block, bool dither)
{
  uint32_t pixels[16];
  std::memcpy(pixels, block, sizeof(pixels));
  bool constant = true;
  for (int i = 1; i < 16 && constant; ++i)
    constant = pixels[i] == pixels[0];

  uint16_t max16, min16;
  uint32_t mask;
  if (constant)
  {
    SingleColorEndPoints(t, block[0], block[1], block[2], max16, min16);
    mask = 0xAAAAAAAAu;
  }
  else
  {
    uint8_t dithered[64];
    const uint8_t* fit = block;
    if (dither)
    {
      DitherBlock(t, dithered, block);
      fit = dithered;
    }
    OptimizeColorsBlock(fit, max16, min16);
    mask = max16 != min16 ? MatchColorsBlock(t, block, max16, min16, dither) : 0;
    if (RefineBlock(t, fit, max16, min16, mask))
      mask = max16 != min16 ? MatchColorsBlock(t, block, max16, min16, dither) : 0;
  }

  // End point 0 above end point 1 keeps the four-colour mode.
  if (max16 < min16)
  {
    std::swap(max16, min16);
    mask ^= 0x55555555u;
  }
  WriteLE16(dest, max16);
  WriteLE16(dest + 2, min16);
  WriteLE16(dest + 4, static_cast<uint16_t>(mask));
  WriteLE16(dest + 6, static_cast<uint16_t>(mask >> 16));
}

void CompressAlphaBlock(uint8_t* dest, const uint8_t* block)
{
  int mn = block[3], mx = block[3];
  for (int i = 1; i < 16; ++i)
  {
    mn = std::min<int>(mn, block[i * 4 + 3]);
    mx = std::max<int>(mx, block[i * 4 + 3]);
  }
  dest[0] = static_cast<uint8_t>(mx);
  dest[1] = static_cast<uint8_t>(mn);
  dest += 2;

  const int dist = mx - mn;
  const int bias = mn * 7 - (dist >> 1);
  const int dist2 = dist * 2;
  const int dist4 = dist * 4;
  uint32_t packed = 0;
  int bits = 0;
  for (int i = 0; i < 16; ++i)
  {
    // Three halving steps, written without branches: alpha is noise to a predictor.
    int a = block[i * 4 + 3] * 7 - bias;
    const int step4 = a > dist4;
    a -= dist4 & -step4;
    const int step2 = a > dist2;
    a -= dist2 & -step2;
    const int position = step4 * 4 + step2 * 2 + (a > dist);
    // Position 0 (at mn) … 7 (at mx) as a DXT5 index: 1, 7, 6, … 2, 0.
    uint32_t index = static_cast<uint32_t>(-position) & 7;
    if (index < 2)
      index ^= 1;
    packed |= index << bits;
    bits += 3;
    if (bits >= 8)
    {
      *dest++ = static_cast<uint8_t>(packed);
      packed >>= 8;
      bits -= 8;
    }
  }
}

// The 4×4 block at block column bx, row by: short columns and rows repeat
// existing pixels so the edge pixels weigh as they would in a full block.
void GatherBlock(uint8_t (&block)[64], const uint8_t* source, int32_t width, int32_t height, int32_t bx, int32_t by)
{
  const int columns = static_cast<int>(std::min<int64_t>(4, int64_t(width) - int64_t(bx) * 4));
  const int rows = static_cast<int>(std::min<int64_t>(4, int64_t(height) - int64_t(by) * 4));
  for (int y = 0; y < rows; ++y)
  {
    uint8_t* row = block + y * 16;
    const size_t pixel = (static_cast<size_t>(by) * 4 + y) * static_cast<size_t>(width) + static_cast<size_t>(bx) * 4;
    std::memcpy(row, source + pixel * 4, static_cast<size_t>(columns) * 4);
    switch (columns)
    {
    case 1:
      std::memcpy(row + 4, row, 4);
      std::memcpy(row + 8, row, 4);
      std::memcpy(row + 12, row, 4);
      break;
    case 2:
      std::memcpy(row + 8, row, 8);
      break;
    case 3:
      std::memcpy(row + 12, row + 4, 4);
      break;
    default:
      break;
    }
  }
  for (int y = rows; y < 4; ++y)
    std::memcpy(block + y * 16, block + (y - rows) * 16, 16);
}

} // namespace

const DXTEncoderTables& GetDXTEncoderTables()
{
  std::call_once(gTablesBuilt, &BuildTables);
  return gTables;
}

void CompressImageDXT(int32_t width, int32_t height, const uint8_t* sourceRGBA, uint8_t* destination, bool alpha,
                      bool dither)
{
  if (width <= 0 || height <= 0 || sourceRGBA == nullptr || destination == nullptr)
    return;
  const DXTEncoderTables& t = GetDXTEncoderTables();
  const int32_t blockColumns = static_cast<int32_t>((int64_t(width) + 3) / 4);
  const int32_t blockRows = static_cast<int32_t>((int64_t(height) + 3) / 4);
  uint8_t* dest = destination;
  for (int32_t by = 0; by < blockRows; ++by)
  {
    for (int32_t bx = 0; bx < blockColumns; ++bx)
    {
      uint8_t block[64];
      GatherBlock(block, sourceRGBA, width, height, bx, by);
      if (alpha)
      {
        CompressAlphaBlock(dest, block);
        dest += 8;
      }
      CompressColorBlock(t, dest, block, dither);
      dest += 8;
    }
  }
}
