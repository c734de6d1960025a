/*
 * Chooses the form a texture goes up in, cuts its mip chain to fit, and turns each level into
 * pixels for the target. TextureLevelChain carries the state between the steps: FitTextureToMemory
 * moves it to the first level to upload, LevelData gives that level's bytes and NextTextureLevel
 * moves on. Source and target sizes are kept apart because a texture with no smaller level left
 * has to be scaled, which BlitTextureLevel does when the two differ. The caller owns the scratch
 * image, so one buffer can serve a whole chain.
 */
#include "Runtime/GfxDevice/TextureUploadUtils.h"

#include <algorithm>
#include <climits>
#include "External/ProphecySDK/src/prcore/PixelFormat.h"
#include "Runtime/GfxDevice/GfxDeviceStats.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/DXTCompression.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
bool IsDXTFormat(int32_t format)
{
  return format >= kTexFormatDXT1 && format <= kTexFormatDXT5;
}

// Formats no desktop device samples: always decoded to RGBA32.
bool IsForeignCompressedFormat(int32_t format)
{
  return (format >= kTexFormatTiledFormat13 && format <= kTexFormatTiledFormat20) ||
         (format >= kTexFormatPVRTC_RGB2 && format <= kTexFormatATC_RGBA8) || IsTextureFormat38To40(format);
}

// Works in place, so callers hand it their own 32-bit copy and not the stored source.
void DecodeRGBM(ImageReference& image)
{
  prcore::PixelFormat format;
  TextureFormatToPixelFormat(format, image.GetFormat());
  ExpandAlphaScaledColors(image.GetWidth(), image.GetHeight(), image.GetImageData(), image.GetRowBytes(), format);
}

int32_t Halve(int32_t size)
{
  // Rounds down but stays at 1: 5 gives 2, and 1 gives 1, so a 4 × 1 level is followed by 2 × 1.
  return std::max(1, size / 2);
}

// The source moves one level down; the target stays.
void SkipSourceLevel(TextureLevelChain& chain)
{
  // The offset must move first: LevelSize reads the source sizes that the next two lines halve.
  chain.offset += chain.LevelSize();
  chain.sourceWidth = Halve(chain.sourceWidth);
  chain.sourceHeight = Halve(chain.sourceHeight);
  --chain.levelCount;
}

int32_t ClampToInt(int64_t value)
{
  // The log line prints with %i, so a larger 64-bit figure shows as the nearest int32_t limit.
  return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}
}

void DecideTextureUploadFormat(int32_t format, int32_t& usageMode, int32_t colorSpace, bool& compressed,
                               bool& decompress)
{
  const GraphicsCaps& caps = GetGraphicsCaps();
  compressed = IsDXTFormat(format);
  // A device that decodes RGBM in its fixed-function passes keeps the data as stored.
  if (usageMode != 2 || (caps.maxTexUnits > 2 && caps.decodesRGBMInFixedFunction))
    usageMode = 0;
  // Holds for DXT data unless the next test clears it. DXT5 with usage 2, on a device that cannot
  // decode RGBM itself, keeps usage 2 and so stays true even with S3TC support.
  decompress = true;
  if (!compressed || (caps.hasS3TCCompression && usageMode == 0))
    decompress = IsForeignCompressedFormat(format);
  if (compressed && colorSpace == 2)
    decompress = true;
}

TextureLevelChain::TextureLevelChain(const uint8_t* data_, int64_t dataSize_, int32_t width, int32_t height,
                                     int32_t format_, int32_t mipCount)
  : data(data_), dataSize(data_ != nullptr ? std::max<int64_t>(dataSize_, 0) : 0), format(format_),
    sourceWidth(std::max(width, 1)), sourceHeight(std::max(height, 1)), targetWidth(sourceWidth),
    targetHeight(sourceHeight),
    levelCount(std::clamp(mipCount, 1, CalculateMipMapCount3D(sourceWidth, sourceHeight, 1)))
{
}

int64_t TextureLevelChain::LevelSize() const
{
  return CalculateImageSize(sourceWidth, sourceHeight, format);
}

const uint8_t* TextureLevelChain::LevelData() const
{
  // Compared with the bytes left instead of adding offset and size, which could overflow. With 100
  // bytes of data, offset 80 and size 32, only 20 are left and the result is null.
  const int64_t size = LevelSize();
  if (data == nullptr || offset < 0 || size <= 0 || offset > dataSize || size > dataSize - offset)
    return nullptr;
  return data + offset;
}

void NextTextureLevel(TextureLevelChain& chain)
{
  // Nothing here stops at the last level: levelCount reaches 0 after it, and the caller has to end
  // its walk there.
  SkipSourceLevel(chain);
  chain.targetWidth = Halve(chain.targetWidth);
  chain.targetHeight = Halve(chain.targetHeight);
}

bool FitTextureToMemory(TextureLevelChain& chain, int32_t uploadFormat, bool compressedUpload, int32_t skipMipLevels,
                        const GfxDeviceStats& stats)
{
  const GraphicsCaps& caps = GetGraphicsCaps();
  int32_t skip = std::max(skipMipLevels, 0);
  // A compressed level of 3 pixels or less is less than a block.
  if (compressedUpload)
    while (skip > 0 && ((chain.sourceWidth >> skip) <= 3 || (chain.sourceHeight >> skip) <= 3))
      --skip;
  // At least one source level stays, whatever number was asked for.
  skip = std::min(skip, chain.levelCount - 1);
  for (int32_t i = 0; i < skip; ++i)
    NextTextureLevel(chain);

  int64_t neededBytes = CalculateImageSize(chain.targetWidth, chain.targetHeight, uploadFormat);
  // The smaller levels add 1/4 + 1/16 + ... of the first, close to a third: 2048 × 2048 RGBA32
  // needs 16384 KB alone and 21845 KB with mips.
  if (chain.levelCount > 1)
    neededBytes += neededBytes / 3;
  int64_t neededKB = neededBytes / 1024;
  const int64_t usedKB = (stats.GetScreenBytes() + stats.GetRenderTextureBytes()) / 1024;
  // Negative when more is in use than the card has; the clamp below then leaves a budget of 1 KB.
  // With 256 MB and 56 MB used, 204800 KB are free and 81920 KB allowed.
  const double freeKB = double(caps.videoMemoryMB) * 1024.0 - double(usedKB);
  const int64_t allowedKB = std::max<int64_t>(1, int64_t(std::clamp(0.4 * freeKB, 0.0, double(INT32_MAX))));

  bool reduced = false;
  while (chain.targetWidth > caps.maxTextureSize || chain.targetHeight > caps.maxTextureSize ||
         (neededKB > allowedKB && uploadFormat != kTexFormatAlpha8))
  {
    LogPrintf("Texture2D %ix%i won't fit, reducing size (needed mem=%i used mem=%i allowedmem=%i)\n",
              chain.targetWidth, chain.targetHeight, ClampToInt(neededKB), ClampToInt(usedKB), ClampToInt(allowedKB));
    // With a single level left only the target shrinks, so a 4096 source may go up at 2048 and is
    // scaled in the blit.
    if (chain.levelCount > 1)
      SkipSourceLevel(chain);
    chain.targetWidth = Halve(chain.targetWidth);
    chain.targetHeight = Halve(chain.targetHeight);
    neededKB /= 4;
    reduced = true;
    // Gives up at 4 × 4 even if the budget is still exceeded. Halve never goes below 1, so a size
    // limit of 0 would otherwise loop forever.
    if (chain.targetWidth <= 4 && chain.targetHeight <= 4)
      break;
  }
  return reduced;
}

bool DecompressTextureLevel(const uint8_t* source, int32_t width, int32_t height, int32_t format, int32_t usageMode,
                            Image& scratch, int32_t& rowPixels)
{
  if (source == nullptr || width <= 0 || height <= 0 || !IsDXTFormat(format))
    return false;
  // Width 5 gives 8 and width 2 gives 4, the whole blocks the decoder writes.
  rowPixels = (std::max(width, 4) + 3) & ~3;
  const int32_t rows = (std::max(height, 4) + 3) & ~3;
  // Kept when large enough: the first (largest) level sizes it for the chain.
  scratch.SetSizeAndFormat(rowPixels, rows, kTexFormatRGBA32, false);
  if (scratch.GetImageData() == nullptr ||
      !DecompressDXTImage(format, width, height, source, rowPixels, scratch.GetImageData()))
    return false;
  if (usageMode == 2)
  {
    // Covers only the real width × height, while the row length still counts the padding pixels.
    ImageReference decoded(width, height, rowPixels * 4, kTexFormatRGBA32, scratch.GetImageData());
    DecodeRGBM(decoded);
  }
  return true;
}

bool ConvertTextureLevel(const ImageReference& source, ImageReference& target, int32_t usageMode, int32_t colorSpace,
                         Image& scratch)
{
  if (usageMode == 0 && colorSpace != 2)
    return false;
  // Mode 0 copies at equal size; mode 2 is used when the blit has to scale.
  const int mode = source.GetWidth() == target.GetWidth() && source.GetHeight() == target.GetHeight() ? 0 : 2;
  if (target.GetFormat() == kTexFormatRGBA32 || target.GetFormat() == kTexFormatARGB32)
  {
    target.BlitImage(source, mode);
    if (usageMode == 2)
      DecodeRGBM(target);
    return true;
  }
  // The RGBM multiplier sits in alpha, which the target format may not hold, so decoding happens
  // in RGBA32 before the final conversion.
  scratch.SetSizeAndFormat(target.GetWidth(), target.GetHeight(), kTexFormatRGBA32, false);
  scratch.BlitImage(source, mode);
  if (usageMode == 2)
    DecodeRGBM(scratch);
  target.BlitImage(scratch, 0);
  return true;
}

bool BlitTextureLevel(const ImageReference& source, ImageReference& target, int32_t usageMode, int32_t colorSpace,
                      Image& scratch)
{
  if (source.GetImageData() == nullptr || target.GetImageData() == nullptr)
    return false;
  if (ConvertTextureLevel(source, target, usageMode, colorSpace, scratch))
    return true;
  const int mode = source.GetWidth() == target.GetWidth() && source.GetHeight() == target.GetHeight() ? 0 : 2;
  return target.BlitImage(source, mode);
}
