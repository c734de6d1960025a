// Pixel reads and writes, mip chains, border padding and raw block moves over
// engine images (declared in Image.h).

#include "Runtime/Graphics/Image.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Graphics/DXTCompression.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace
{

const char kUnsupportedWriteFormat[] = "Unsupported texture format - needs to be ARGB32, RGBA32, RGB24 or Alpha8";
const char kUnsupportedReadFormat[] =
  "Unsupported texture format - needs to be ARGB32, RGBA32, BGRA32, RGB24, Alpha8 or DXT";
// Shared by the block reader and the block writer, so both report an empty rectangle in the same
// words.
const char kSizeNotPositive[] = "Width and height must be positive";

const ColorRGBA32 kWhite32(255, 255, 255, 255);

bool IsWritablePixelFormat(int32_t format)
{
  // This list must match the cases of WritePixel: a format added here without its own case there
  // would be stored in RGBA32 byte order.
  return format == kTexFormatARGB32 || format == kTexFormatRGBA32 || format == kTexFormatRGB24 ||
         format == kTexFormatAlpha8;
}

bool IsReadablePixelFormat(int32_t format)
{
  // Readable is wider than writable: BGRA32 and the DXT formats can be sampled, but the pixel
  // setters refuse them.
  return IsWritablePixelFormat(format) || format == kTexFormatBGRA32 || GetDXTBlockBytes(format) != 0;
}

// Brings each layout to RGBA order. Channels the format lacks read as 255, so an Alpha8 pixel is
// white with its stored alpha and an RGB24 pixel is opaque. The default case takes any other
// format as four RGBA bytes, so callers check the format first.
ColorRGBA32 ReadPixel(const uint8_t* p, int32_t format)
{
  switch (format)
  {
  case kTexFormatAlpha8: return ColorRGBA32(255, 255, 255, p[0]);
  case kTexFormatRGB24: return ColorRGBA32(p[0], p[1], p[2], 255);
  case kTexFormatARGB32: return ColorRGBA32(p[1], p[2], p[3], p[0]);
  case kTexFormatBGRA32: return ColorRGBA32(p[2], p[1], p[0], p[3]);
  default: return ColorRGBA32(p[0], p[1], p[2], p[3]);   // RGBA32 and decoded DXT
  }
}

void WritePixel(uint8_t* p, int32_t format, const ColorRGBAf& color)
{
  // The float colour becomes bytes once, before the layout is chosen. Alpha8 then keeps alpha
  // alone and RGB24 drops it.
  const ColorRGBA32 c(color);
  switch (format)
  {
  case kTexFormatAlpha8: p[0] = c.a; break;
  case kTexFormatRGB24: p[0] = c.r; p[1] = c.g; p[2] = c.b; break;
  case kTexFormatARGB32: p[0] = c.a; p[1] = c.r; p[2] = c.g; p[3] = c.b; break;
  default: p[0] = c.r; p[1] = c.g; p[2] = c.b; p[3] = c.a; break;
  }
}

// Coordinates already inside skip the wrap call and its division. The input is 64-bit because
// bilinear sampling can ask for pixels far beyond the 32-bit range.
int32_t WrapIfOutside(int64_t coordinate, int32_t size, int32_t wrapMode)
{
  if (coordinate >= 0 && coordinate < size)
    return static_cast<int32_t>(coordinate);
  return WrapTextureCoordinate(coordinate, size, wrapMode == kImageWrapClamp);
}

// Byte offset in an image whose rows follow each other without padding. The 64-bit parameters keep
// large images from overflowing: 30000 × 30000 pixels of 4 bytes is 3.6 billion bytes, more than
// an int32_t holds.
inline size_t PixelOffset(int64_t x, int64_t y, int64_t width, int64_t bytesPerPixel)
{
  return static_cast<size_t>((y * width + x) * bytesPerPixel);
}

// One pixel of a readable format at coordinates already inside the image.
ColorRGBA32 ReadImagePixel(const uint8_t* data, int32_t width, int32_t format, int32_t x, int32_t y)
{
  // A DXT pixel can't be addressed alone, so its whole 4×4 block is decoded and one pixel taken.
  // With width 10, pixel (9, 5) has 3 blocks per row and lies in block 1 * 3 + 2 = 5, at index 1 *
  // 4 + 1 = 5 of the decoded sixteen.
  const int32_t blockBytes = GetDXTBlockBytes(format);
  if (blockBytes == 0)
    return ReadPixel(data + PixelOffset(x, y, width, GetBytesFromTextureFormat(format)), format);
  const int64_t blocksPerRow = (int64_t(width) + 3) / 4;
  const uint8_t* block = data + static_cast<size_t>((int64_t(y / 4) * blocksPerRow + x / 4) * blockBytes);
  uint8_t pixels[16 * 4];
  DecompressDXTImage(format, 4, 4, block, 4, pixels);
  return ReadPixel(pixels + ((y % 4) * 4 + x % 4) * 4, kTexFormatRGBA32);
}

// Each axis wraps on its own, so a point outside in x alone keeps its row.
ColorRGBA32 ReadWrappedPixel(const uint8_t* data, int32_t width, int32_t height, int32_t format, int32_t wrapMode,
                             int64_t x, int64_t y)
{
  return ReadImagePixel(data, width, format, WrapIfOutside(x, width, wrapMode), WrapIfOutside(y, height, wrapMode));
}

// Largest and smallest values saturate; the caller has removed non-finite ones.
int64_t FloorToInt64(float value)
{
  // Converting a float outside the int64_t range is undefined, hence the tests before the cast.
  // 2^63 itself doesn't fit and saturates, while -2^63 is exactly INT64_MIN and may be cast, so
  // one test is >= and the other a strict <.
  constexpr float kLimit = 9223372036854775808.0f;   // 2^63
  if (value >= kLimit)
    return INT64_MAX;
  if (value < -kLimit)
    return INT64_MIN;
  return static_cast<int64_t>(value);
}

// The covering 4×4 blocks of a DXT rectangle decoded into RGBA32, then the
// rectangle's pixels picked out.
bool ReadDXTRectangle(const uint8_t* data, int32_t width, int32_t format, int32_t x, int32_t y, int32_t blockWidth,
                      int32_t blockHeight, ColorRGBAf* colors)
{
  const int32_t blockBytes = GetDXTBlockBytes(format);
  const int64_t blocksPerRow = (int64_t(width) + 3) / 4;
  // The first block is rounded down and the end rounded up, so partly covered blocks are included.
  // For x = 3 and blockWidth = 2 the first column is 0 and columns is (3 + 2 + 3) / 4 - 0 = 2, as
  // pixels 3 and 4 lie in different blocks.
  const int64_t firstColumn = x / 4, firstRow = y / 4;
  const int64_t columns = (int64_t(x) + blockWidth + 3) / 4 - firstColumn;
  const int64_t rows = (int64_t(y) + blockHeight + 3) / 4 - firstRow;
  const int64_t tempWidth = columns * 4;
  const int64_t tempPixels = tempWidth * rows * 4;

  // Small rectangles avoid the allocator. The pixel count is a multiple of 16, so the largest that
  // stays on the stack is 496 pixels, or 31 blocks.
  constexpr int64_t kStackPixels = 500;
  uint8_t stackPixels[kStackPixels * 4];
  uint8_t* temp = stackPixels;
  if (tempPixels >= kStackPixels)
  {
    // On a failed allocation the function returns before any colour is written.
    temp = static_cast<uint8_t*>(BRIMO_MALLOC_NULL(kMemTempAlloc, static_cast<size_t>(tempPixels) * 4, 16));
    if (temp == nullptr)
      return false;
  }
  // Decoded one block row at a time, because the rectangle's blocks are contiguous only within a
  // row: the next row starts blocksPerRow blocks later in the source, but only four lines of
  // tempWidth pixels later in temp.
  for (int64_t row = 0; row < rows; ++row)
  {
    const uint8_t* blocks = data + static_cast<size_t>(((firstRow + row) * blocksPerRow + firstColumn) * blockBytes);
    DecompressDXTImage(format, int32_t(tempWidth), 4, blocks, int32_t(tempWidth),
                       temp + static_cast<size_t>(row * 4 * tempWidth * 4));
  }
  // Position of the rectangle inside the decoded blocks, 0 to 3 on each axis.
  const int64_t offsetX = x - firstColumn * 4, offsetY = y - firstRow * 4;
  for (int64_t j = 0; j < blockHeight; ++j)
    for (int64_t i = 0; i < blockWidth; ++i)
      colors[j * blockWidth + i] =
        ReadPixel(temp + PixelOffset(offsetX + i, offsetY + j, tempWidth, 4), kTexFormatRGBA32).ToColorRGBAf();
  // Only a heap buffer is freed; temp may still point at the stack array.
  if (temp != stackPixels)
    BRIMO_FREE(kMemTempAlloc, temp);
  return true;
}

} // namespace

int32_t WrapTextureCoordinate(int64_t coordinate, int32_t size, bool clamp)
{
  // An empty axis gives 0, which also keeps the remainder below from dividing by zero.
  if (size <= 0)
    return 0;
  // The minimum is taken in 64 bits before the cast, so a huge coordinate ends at size - 1 instead
  // of being truncated.
  if (clamp)
    return coordinate < 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(coordinate, size - 1));
  // The remainder taken towards negative infinity: -1 of 4 is 3.
  int64_t wrapped = coordinate % size;
  // The C++ remainder has the sign of the dividend: -5 % 4 is -1 and becomes 3, while -4 % 4 is 0
  // and must stay 0. That is why the remainder is tested and not the coordinate.
  if (wrapped < 0)
    wrapped += size;
  return static_cast<int32_t>(wrapped);
}

// Writes one pixel, wrapping outside coordinates by wrapMode. Rows are found through the image's
// own row size, so padded rows work here, unlike in SetImagePixelBlock, which takes them as
// tightly packed.
void SetImagePixel(ImageReference& image, int32_t x, int32_t y, int32_t wrapMode, const ColorRGBAf& color)
{
  const int32_t format = image.GetFormat();
  if (!IsWritablePixelFormat(format))
  {
    ErrorString(kUnsupportedWriteFormat);
    return;
  }
  if (image.GetImageData() == nullptr)
    return;
  // Held in 64 bits so that the row offset below is also multiplied in 64 bits.
  const int64_t px = WrapIfOutside(x, image.GetWidth(), wrapMode);
  const int64_t py = WrapIfOutside(y, image.GetHeight(), wrapMode);
  WritePixel(image.GetImageData() + py * image.GetRowBytes() + px * GetBytesFromTextureFormat(format), format, color);
}

// White stands for every failure. An unsupported format is also logged, while missing data or an
// empty size is silent.
ColorRGBA32 GetImagePixel(const uint8_t* data, int32_t width, int32_t height, int32_t format, int32_t wrapMode,
                          int32_t x, int32_t y)
{
  if (!IsReadablePixelFormat(format))
  {
    ErrorString(kUnsupportedReadFormat);
    return kWhite32;
  }
  if (data == nullptr || width <= 0 || height <= 0)
    return kWhite32;
  return ReadWrappedPixel(data, width, height, format, wrapMode, x, y);
}

// Blends the four pixels around (u * width, v * height). There is no half-pixel shift: with width
// 4, u = 0.5 gives x = 2 and returns column 2 unmixed, and u = 0.6 gives x = 2.4, mixing 0.6 of
// column 2 with 0.4 of column 3.
ColorRGBAf GetImagePixelBilinear(const uint8_t* data, int32_t width, int32_t height, int32_t format,
                                 int32_t wrapMode, float u, float v)
{
  const ColorRGBAf white(1.0f, 1.0f, 1.0f, 1.0f);
  if (!IsReadablePixelFormat(format))
  {
    ErrorString(kUnsupportedReadFormat);
    return white;
  }
  if (data == nullptr || width <= 0 || height <= 0)
    return white;

  // A script may pass anything: NaN and infinities sample the origin.
  const float x = std::isfinite(u) ? u * static_cast<float>(width) : 0.0f;
  const float y = std::isfinite(v) ? v * static_cast<float>(height) : 0.0f;
  const float floorX = std::floor(x), floorY = std::floor(y);
  // A product past the float range has no fraction.
  const float fx = std::isfinite(x) ? x - floorX : 0.0f;
  const float fy = std::isfinite(y) ? y - floorY : 0.0f;
  const int64_t x0 = FloorToInt64(floorX), y0 = FloorToInt64(floorY);
  // Guards the + 1 against signed overflow when the floor has saturated at INT64_MAX.
  const int64_t x1 = x0 == INT64_MAX ? x0 : x0 + 1;
  const int64_t y1 = y0 == INT64_MAX ? y0 : y0 + 1;

  ColorRGBAf s[4];
  // The result of the block read needs no check: format, data and bounds are already known to be
  // good, and a 2×2 rectangle covers at most four blocks, 64 pixels, which fit the stack buffer,
  // so no allocation can fail.
  if (GetDXTBlockBytes(format) != 0 && x0 >= 0 && x1 < width && y0 >= 0 && y1 < height)
  {
    // Inside the image: one decode of the covering blocks serves all four.
    GetImagePixelBlock(data, width, height, format, int32_t(x0), int32_t(y0), 2, 2, s);
  }
  else
  {
    // Each neighbour is wrapped separately, so at the last column of a repeating image x1 becomes
    // column 0. The order matches the row order of the 2×2 block above.
    s[0] = ReadWrappedPixel(data, width, height, format, wrapMode, x0, y0).ToColorRGBAf();
    s[1] = ReadWrappedPixel(data, width, height, format, wrapMode, x1, y0).ToColorRGBAf();
    s[2] = ReadWrappedPixel(data, width, height, format, wrapMode, x0, y1).ToColorRGBAf();
    s[3] = ReadWrappedPixel(data, width, height, format, wrapMode, x1, y1).ToColorRGBAf();
  }
  // Blends along x within both rows, then along y between the two results.
  return LerpColorRGBAf(LerpColorRGBAf(s[0], s[1], fx), LerpColorRGBAf(s[2], s[3], fx), fy);
}

// Reads a rectangle into colors, row by row with blockWidth entries to a row. Nothing is wrapped:
// a rectangle that leaves the image is refused, and every refusal comes before the first colour is
// written.
bool GetImagePixelBlock(const uint8_t* data, int32_t width, int32_t height, int32_t format, int32_t x, int32_t y,
                        int32_t blockWidth, int32_t blockHeight, ColorRGBAf* colors)
{
  if (blockWidth < 1 || blockHeight < 1)
  {
    ErrorString(kSizeNotPositive);
    return false;
  }
  // When several edges are out, the last one formed is reported.
  LabeledString outOfBounds;
  if (x < 0)
    outOfBounds = FormatString("Texture rectangle is out of bounds (%d < 0)", x);
  if (y < 0)
    outOfBounds = FormatString("Texture rectangle is out of bounds (%d < 0)", y);
  // Summed in 64 bits, since x + blockWidth near INT32_MAX would overflow in 32 bits and could
  // slip past the test.
  if (int64_t(x) + blockWidth > width)
    outOfBounds = FormatString("Texture rectangle is out of bounds (%d + %d > %d)", x, blockWidth, width);
  if (int64_t(y) + blockHeight > height)
    outOfBounds = FormatString("Texture rectangle is out of bounds (%d + %d > %d)", y, blockHeight, height);
  if (!outOfBounds.empty())
  {
    ErrorString(outOfBounds.c_str());
    return false;
  }
  if (!IsReadablePixelFormat(format))
  {
    ErrorString(kUnsupportedReadFormat);
    return false;
  }
  // Null pointers fail without a message, unlike the checks above.
  if (data == nullptr || colors == nullptr)
    return false;

  if (GetDXTBlockBytes(format) != 0)
    return ReadDXTRectangle(data, width, format, x, y, blockWidth, blockHeight, colors);
  const int32_t bytesPerPixel = GetBytesFromTextureFormat(format);
  for (int64_t j = 0; j < blockHeight; ++j)
    for (int64_t i = 0; i < blockWidth; ++i)
      colors[j * blockWidth + i] = ReadPixel(data + PixelOffset(x + i, y + j, width, bytesPerPixel), format).ToColorRGBAf();
  return true;
}

bool SetImagePixelBlock(uint8_t* data, int32_t width, int32_t height, int32_t format, int32_t x, int32_t y,
                        int32_t blockWidth, int32_t blockHeight, int32_t colorCount, const ColorRGBAf* colors)
{
  // Tested first, so a compressed format is reported as such whatever the sizes and the array are.
  if (IsAnyCompressedTextureFormat(format))
  {
    ErrorString(kUnsupportedWriteFormat);
    return false;
  }
  if (blockWidth < 1 || blockHeight < 1)
  {
    ErrorString(kSizeNotPositive);
    return false;
  }
  // In 32 bits, 65536 × 65536 would overflow and could pass for a small count; colors must hold at
  // least this many entries.
  const int64_t count = int64_t(blockWidth) * blockHeight;
  if (count > INT32_MAX || colorCount < count)
  {
    ErrorString("Array size must be at least width*height");
    return false;
  }
  if (x < 0 || y < 0 || int64_t(x) + blockWidth > width || int64_t(y) + blockHeight > height)
  {
    ErrorString("Texture rectangle is out of bounds");
    return false;
  }
  // Catches the uncompressed formats that WritePixel has no case for, such as BGRA32.
  if (!IsWritablePixelFormat(format))
  {
    ErrorString(kUnsupportedWriteFormat);
    return false;
  }
  if (data == nullptr || colors == nullptr)
    return false;
  const int32_t bytesPerPixel = GetBytesFromTextureFormat(format);
  for (int64_t j = 0; j < blockHeight; ++j)
    for (int64_t i = 0; i < blockWidth; ++i)
      WritePixel(data + PixelOffset(x + i, y + j, width, bytesPerPixel), format, colors[j * blockWidth + i]);
  return true;
}

// Fills the levels below the base, which must already be in data. They follow it without gaps, so
// the buffer must hold the full chain: 8×4 at 4 bytes takes 128 bytes, then 32, 8 and 4, or 172 in
// all.
void BuildImageMipChain(uint8_t* data, int32_t width, int32_t height, int32_t depth, int32_t format)
{
  const int64_t bytesPerPixel = GetBytesFromTextureFormat(format);
  // The row size must fit the int32_t that ImageReference takes. Later levels are never wider, so
  // checking the base is enough.
  if (data == nullptr || width <= 0 || height <= 0 || !IsImageViewFormat(format) ||
      int64_t(width) * bytesPerPixel > INT32_MAX)
    return;
  if (depth != 1)
  {
    ErrorString("Mip chains are built for 2D images only");
    return;
  }
  uint8_t* level = data;
  int32_t w = width, h = height;
  while (w > 1 || h > 1)
  {
    // Halves round down but stop at 1, so a long image goes on shrinking along one axis: 8×1
    // becomes 4×1, 2×1 and 1×1.
    const int32_t nextW = std::max(1, w / 2), nextH = std::max(1, h / 2);
    uint8_t* next = level + static_cast<size_t>(int64_t(w) * h * bytesPerPixel);
    const ImageReference source(w, h, int32_t(w * bytesPerPixel), format, level);
    // Each level is made from the one just before it, so the levels must be built in this order.
    ImageReference(nextW, nextH, int32_t(nextW * bytesPerPixel), format, next).BlitImage(source, 2);
    level = next;
    w = nextW;
    h = nextH;
  }
}

// Width and height give the used area at the start of the image. Its last column and row are
// repeated over the rest: with 3 used columns of 5, columns 3 and 4 become copies of column 2.
void PadImageBorder(ImageReference& image, int32_t width, int32_t height)
{
  uint8_t* data = image.GetImageData();
  if (data == nullptr || width < 1 || height < 1 || width > image.GetWidth() || height > image.GetHeight())
    return;
  const size_t bytesPerPixel = static_cast<size_t>(GetBytesFromTextureFormat(image.GetFormat()));
  const size_t rowBytes = static_cast<size_t>(image.GetRowBytes());
  for (int32_t row = 0; row < height; ++row)
  {
    uint8_t* line = data + row * rowBytes;
    const uint8_t* edge = line + (width - 1) * bytesPerPixel;
    for (int32_t column = width; column < image.GetWidth(); ++column)
      std::memcpy(line + column * bytesPerPixel, edge, bytesPerPixel);
  }
  // Runs after the columns are padded, so the copied row is already complete to the right edge and
  // fills the corner too. Only pixel bytes are copied; padding at the end of a row is left alone.
  const uint8_t* top = data + (height - 1) * rowBytes;
  for (int32_t row = height; row < image.GetHeight(); ++row)
    std::memcpy(data + row * rowBytes, top, bytesPerPixel * image.GetWidth());
}

namespace
{
// An image measured in its smallest separately stored units: the bytes of one unit and how many
// lie across and down.
struct BlockGrid
{
  int64_t blockBytes;
  int64_t columns;
  int64_t rows;
};

// Blocks (4×4) or tiles (the tiled formats' own size) of an image.
BlockGrid GetBlockGrid(int32_t format, int32_t width, int32_t height)
{
  // Negative sizes count as empty and give a grid of no blocks.
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (const int32_t bits = GetTiledFormatBitsPerPixel(format); bits != 0)
  {
    int32_t tileW = 0, tileH = 0, paddedW = 0, paddedH = 0;
    // Padding a 1×1 image yields the size of a single tile, so the tile dimensions needn't be
    // repeated here.
    GetTiledFormatPaddedSize(format, 1, 1, tileW, tileH);
    GetTiledFormatPaddedSize(format, width, height, paddedW, paddedH);
    return {int64_t(tileW) * tileH * bits / 8, paddedW / tileW, paddedH / tileH};
  }
  // Every format that is neither tiled nor named here is counted at 16 bytes a block, so a new
  // 8-byte format must be added to this test. Partial blocks round up: width 5 needs 2 columns.
  const bool eightByte = format == kTexFormatDXT1 || format == kTexFormatETC_RGB4 || format == kTexFormatATC_RGB4;
  return {eightByte ? 8 : 16, (int64_t(width) + 3) / 4, (int64_t(height) + 3) / 4};
}
} // namespace

// Copies the blocks both images share, starting at the first block, with no scaling or decoding.
// Without zeroFill, the destination's other blocks keep their old bytes. The buffers must not
// overlap.
void BlitCopyCompressedImage(int32_t format, const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
                             uint8_t* destination, int32_t destinationWidth, int32_t destinationHeight, bool zeroFill)
{
  if (source == nullptr || destination == nullptr)
    return;
  const BlockGrid from = GetBlockGrid(format, sourceWidth, sourceHeight);
  const BlockGrid to = GetBlockGrid(format, destinationWidth, destinationHeight);
  // Each image advances by its own row size. A DXT1 source 16 wide has rows of 32 bytes; into a
  // destination 8 wide, 16 bytes are copied per row and the source still advances by 32.
  const size_t sourceRowBytes = static_cast<size_t>(from.columns * from.blockBytes);
  const size_t destRowBytes = static_cast<size_t>(to.columns * to.blockBytes);
  // Only what both images have: a whole source row would overrun a narrower destination.
  const size_t copyBytes = static_cast<size_t>(std::min(from.columns, to.columns) * to.blockBytes);
  const int64_t copyRows = std::min(from.rows, to.rows);
  for (int64_t row = 0; row < copyRows; ++row)
  {
    uint8_t* dest = destination + row * destRowBytes;
    std::memcpy(dest, source + row * sourceRowBytes, copyBytes);
    if (zeroFill)
      std::memset(dest + copyBytes, 0, destRowBytes - copyBytes);
  }
  // Clears the block rows below the copied ones; the loop has cleared only the ends of rows it
  // copied.
  if (zeroFill && to.rows > copyRows)
    std::memset(destination + copyRows * destRowBytes, 0, static_cast<size_t>(to.rows - copyRows) * destRowBytes);
}

// Rewrites each 8-byte block as a 16-byte one without decoding. The destination height isn't
// passed, so the buffer must have room for as many block rows as the source. Columns beyond the
// narrower image are not written.
void ConvertDXT1BlocksToDXT5(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, uint8_t* destination,
                             int32_t destinationWidth)
{
  if (source == nullptr || destination == nullptr)
    return;
  const BlockGrid from = GetBlockGrid(kTexFormatDXT1, sourceWidth, sourceHeight);
  // Only the column count of this grid is used, so the height can be 0.
  const BlockGrid to = GetBlockGrid(kTexFormatDXT5, destinationWidth, 0);
  const int64_t columns = std::min(from.columns, to.columns);
  for (int64_t row = 0; row < from.rows; ++row)
  {
    for (int64_t column = 0; column < columns; ++column)
    {
      // Alpha fills the first half of a DXT5 block and colour the second, so the source block goes
      // in unchanged at offset 8.
      uint8_t* dest = destination + static_cast<size_t>((row * to.columns + column) * 16);
      // Both alpha end points 255: every alpha index decodes to opaque.
      std::memset(dest, 0xFF, 8);
      std::memcpy(dest + 8, source + static_cast<size_t>((row * from.columns + column) * 8), 8);
    }
  }
}

// Multiplies each colour by four times its alpha fraction, in place, and makes the pixel opaque. A
// colour of 100 with alpha 128 gives 100 * 128 * 8 / 510 = 200; with alpha 255 it would be 400 and
// stops at 255.
void ExpandAlphaScaledColors(int32_t width, int32_t height, uint8_t* pixels, int32_t rowBytes,
                             const prcore::PixelFormat& format)
{
  // A zero alpha mask has no lowest bit to shift by, and the loop reads and writes whole 32-bit
  // words, so other formats are left untouched.
  if (pixels == nullptr || width <= 0 || height <= 0 || format.GetBits() != 32 || !format.IsInteger() ||
      format.amask == 0)
    return;
  const uint32_t masks[3] = {format.rmask, format.gmask, format.bmask};
  const int alphaShift = LowestBit(format.amask);
  for (int32_t y = 0; y < height; ++y)
  {
    uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(rowBytes);
    for (int32_t x = 0; x < width; ++x)
    {
      uint32_t word;
      // Copied through memcpy because a row need not be aligned for 32-bit access.
      std::memcpy(&word, row + x * 4, 4);
      const uint32_t alpha = (word & format.amask) >> alphaShift;
      // Starts with every alpha bit set, so the scale just applied can't be applied again by
      // whoever reads the pixel.
      uint32_t expanded = format.amask;
      for (uint32_t mask : masks)
      {
        if (mask == 0)
          continue;
        const int shift = LowestBit(mask);
        const uint32_t c = (word & mask) >> shift;
        // The final mask keeps a channel narrower than eight bits from spilling into its
        // neighbour.
        expanded |= (std::min<uint32_t>(255, c * alpha * 8 / 510) << shift) & mask;
      }
      std::memcpy(row + x * 4, &expanded, 4);
    }
  }
}
