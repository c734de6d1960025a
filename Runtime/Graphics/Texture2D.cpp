/*
 * Holds a texture's pixels in one block of memory, image after image, and turns them into device
 * textures. Pixels get their memory in InitTexture, or in Transfer, which checks a stored record
 * before it replaces the old state; PostLoad or an update method then leads to UploadTexture. A
 * size that is not a power of two is rebuilt there as a scaled and a padded copy. The upload frees
 * the pixels unless m_IsReadable is set, so work that needs them must come first, and
 * ReloadToGfxDevice may have to read the file again.
 */
#include "Runtime/Graphics/Texture2D.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/DXTCompression.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Fields the editor keeps to itself; carried into type trees.
constexpr TransferMetaFlags kMetaHideInEditor = 0x10;
// Pixel data is handed to the device and the block codecs in whole aligned blocks.
constexpr size_t kTextureDataAlignment = 32;

int32_t Log2OfNextPowerOfTwo(int32_t value)
{
  return HighestBit(uint32_t(NextPowerOfTwo(value)));
}

// The level of a width × height chain whose size best matches the destination.
int32_t ChooseSourceMipLevel(int32_t width, int32_t height, int32_t destWidth, int32_t destHeight, int32_t levelCount)
{
  // Each axis counts the halvings from source to destination, and the smaller count wins, so the
  // axis that shrinks less keeps its detail: 256 × 64 to 64 × 64 gives min(2, 0) = 0. Sizes are
  // rounded up first, so 100 × 100 to 64 × 64 gives 7 - 6 = 1, the 50 × 50 level.
  const int32_t level = std::min(Log2OfNextPowerOfTwo(width) - Log2OfNextPowerOfTwo(destWidth),
                                 Log2OfNextPowerOfTwo(height) - Log2OfNextPowerOfTwo(destHeight));
  // A destination larger than the source gives a negative level, which becomes 0. The inner max
  // keeps the upper bound from falling below the lower one, which std::clamp requires.
  return std::clamp(level, 0, std::max(levelCount - 1, 0));
}

// Formats whose levels are whole 4×4 blocks or tiles, as the raw block copy
// lays them out. The others (PVRTC, ETC, 38-40) are sized by other rules: a
// block copy would run past their levels, so their padded copy stays blank.
bool HasBlockLayout(int32_t format)
{
  return (format >= kTexFormatDXT1 && format <= kTexFormatTiledFormat20) || IsATCTextureFormat(format);
}

int64_t ImageSizeFor(int32_t width, int32_t height, int32_t format, bool mipMap)
{
  return mipMap ? CalculateImageMipMapSize(width, height, format) : CalculateImageSize(width, height, format, 1);
}

// A buffer of the memory manager's, freed with its owner.
class TextureScratch
{
public:
  TextureScratch() = default;
  ~TextureScratch() { Free(); }
  TextureScratch(const TextureScratch&) = delete;
  TextureScratch& operator=(const TextureScratch&) = delete;
  // Replaces whatever the buffer held. The bytes start as zero, so a level that UploadTexture
  // cannot fill goes up blank and not as stray memory. Sizes above INT32_MAX fail, which lets the
  // caller narrow the image sizes to int32_t.
  bool Allocate(int64_t size)
  {
    Free();
    if (size <= 0 || size > INT32_MAX)
      return false;
    m_Data = static_cast<uint8_t*>(BRIMO_MALLOC_NULL(kMemTexture, size_t(size), kTextureDataAlignment));
    if (m_Data != nullptr)
      std::memset(m_Data, 0, size_t(size));
    return m_Data != nullptr;
  }
  uint8_t* Get() const { return m_Data; }

private:
  void Free()
  {
    if (m_Data != nullptr)
      BRIMO_FREE(kMemTexture, m_Data);
    m_Data = nullptr;
  }
  uint8_t* m_Data = nullptr;
};

// Borrows its pixels from m_TexData or a TextureScratch and must not outlive them. imageSize
// covers one image with its mip chain, not all the images.
struct UploadImage
{
  const uint8_t* data;
  int32_t width;
  int32_t height;
  int32_t format;
  int32_t imageSize;
};
}

void SwapTextureDataInPlace(uint8_t* data, int64_t byteCount, int32_t format)
{
  if (data == nullptr || byteCount <= 0)
    return;
  if (format == kTexFormatARGB4444 || format == kTexFormatRGB565)
  {
    for (int64_t i = 0; i + 1 < byteCount; i += 2)
      std::swap(data[i], data[i + 1]);
  }
  else if (format == kTexFormatARGBFloat)
  {
    // Reverses each group of four: bytes 1 2 3 4 become 4 3 2 1. A remainder of fewer than four is
    // left alone.
    for (int64_t i = 0; i + 3 < byteCount; i += 4)
    {
      std::swap(data[i], data[i + 3]);
      std::swap(data[i + 1], data[i + 2]);
    }
  }
}

// Only the texture cache label is carried over to the pixels; any other puts them under
// kMemTexture. m_DataLabel must not change afterwards, because the pixels are freed with the label
// they were allocated with. The second device id is made up front, though only a size that is not
// a power of two uploads to it.
Texture2D::Texture2D(MemLabelId label, ObjectCreationMode mode)
  : Texture(label, mode), m_TextureFormat(kTexFormatARGB32),
    m_DataLabel(label == kMemTextureCache ? kMemTextureCache : kMemTexture)
{
  if (IsGfxDevice())
    m_UnscaledTexID = GetGfxDevice().CreateTextureID();
}

Texture2D::~Texture2D()
{
  // The device textures are deleted while their ids still exist; the second id is freed next, and
  // the base destructor frees m_TexID after this body.
  DestroyTexture();
  if (m_UnscaledTexID.IsValid() && IsGfxDevice())
    GetGfxDevice().FreeTextureID(m_UnscaledTexID);
}

void Texture2D::Reset()
{
  Texture::Reset();
  m_TextureSettings.Reset();
}

// --- Storage -----------------------------------------------------------------------

bool Texture2D::AllocateTextureData(int64_t size, int32_t format)
{
  // The slack is room beyond the pixels and is not counted in m_CompleteImageSize. The caller must
  // have freed the old pixels, since m_TexData is overwritten. An empty texture still gets at
  // least one byte, so a null m_TexData keeps meaning that there are no pixels.
  const int64_t total = size + GetTextureFormatAllocationSlack(format);
  if (size < 0 || total > INT32_MAX)
    return false;
  m_TexData = static_cast<uint8_t*>(BRIMO_MALLOC_NULL(m_DataLabel, size_t(std::max<int64_t>(total, 1)),
                                                      kTextureDataAlignment));
  return m_TexData != nullptr;
}

// Both ids are kept for the next upload. With the flags cleared, that upload counts as the first
// one, and GetTextureID goes back to m_TexID.
void Texture2D::DeleteGfxTextures()
{
  if (!IsGfxDevice())
  {
    m_TextureUploaded = m_UnscaledTextureUploaded = false;
    return;
  }
  if (m_TextureUploaded)
    GetGfxDevice().DeleteTexture(m_TexID);
  if (m_UnscaledTextureUploaded)
    GetGfxDevice().DeleteTexture(m_UnscaledTexID);
  m_TextureUploaded = m_UnscaledTextureUploaded = false;
}

void Texture2D::DestroyTexture()
{
  if (m_TexData != nullptr)
    BRIMO_FREE(m_DataLabel, m_TexData);
  m_TexData = nullptr;
  DeleteGfxTextures();
}

// Derives all that follows from the size, so the fields agree: 100 × 64 gives m_PowerOfTwo false,
// a device size of 128 × 64 and texel sizes of 1/128 and 1/64. A width of 0 is not a power of two
// and gives a device width of 1, which keeps the division defined.
void Texture2D::SetSizeFields(int32_t width, int32_t height)
{
  m_Width = width;
  m_Height = height;
  m_PowerOfTwo = IsPowerOfTwoSize(width) && IsPowerOfTwoSize(height);
  m_GLWidth = NextPowerOfTwo(width);
  m_GLHeight = NextPowerOfTwo(height);
  m_TexelSizeX = 1.0f / float(m_GLWidth);
  m_TexelSizeY = 1.0f / float(m_GLHeight);
}

// Checks everything before it frees anything, so a refused size, format or count leaves the old
// texture whole. Only a failed allocation comes after the old pixels are gone, and it sets the
// image size and count to 0.
bool Texture2D::InitTexture(int32_t width, int32_t height, int32_t format, int32_t options, int32_t imageCount)
{
  if (width < 0 || height < 0 || width > kMaxTextureSize || height > kMaxTextureSize)
  {
    ErrorStringObject("Texture has out of range widht / height", GetInstanceID());
    return false;
  }
  if (!IsValidTextureFormat(format))
  {
    ErrorStringObject("TextureFormat is invalid!", GetInstanceID());
    return false;
  }
  if (imageCount < 0)
  {
    ErrorStringObject("Texture has an out of range image count", GetInstanceID());
    return false;
  }
  const bool mipMap = (options & kMipmapMask) != 0;
  // The sums are in 64 bits because the total can pass what int32_t holds: eight 8192 × 8192
  // RGBA32 images without mip maps take 2147483648 bytes, one more than INT32_MAX, and are refused
  // without a log.
  const int64_t imageSize = ImageSizeFor(width, height, format, mipMap);
  const int64_t total = imageSize * imageCount;
  if (imageSize > INT32_MAX || total + GetTextureFormatAllocationSlack(format) > INT32_MAX)
    return false;

  // The old pixels have no other owner: with kNoDestroy only the device
  // textures stay.
  if ((options & kNoDestroy) != 0)
  {
    if (m_TexData != nullptr)
      BRIMO_FREE(m_DataLabel, m_TexData);
    m_TexData = nullptr;
  }
  else
  {
    DestroyTexture();
  }
  if (!AllocateTextureData(total, format))
  {
    m_CompleteImageSize = 0;
    m_ImageCount = 0;
    ErrorStringObject("Texture memory could not be allocated", GetInstanceID());
    return false;
  }
  m_TextureFormat = format;
  m_CompleteImageSize = int32_t(imageSize);
  m_ImageCount = imageCount;
  m_TextureDimension = kTexDim2D;
  m_MipMap = mipMap;
  SetSizeFields(width, height);
  return true;
}

int32_t Texture2D::CountMipmaps() const
{
  return m_MipMap ? CalculateMipMapCount3D(m_Width, m_Height, 1) : 1;
}

// The device chain can be longer than the stored one: 100 × 100 has the levels 100, 50, 25, 12, 6,
// 3 and 1, while its 128 × 128 device size has eight.
int32_t Texture2D::CountGLMipmaps() const
{
  return m_MipMap ? CalculateMipMapCount3D(m_GLWidth, m_GLHeight, 1) : 1;
}

bool Texture2D::GetImageReference(ImageReference* image, int32_t imageIndex, int32_t mipLevel) const
{
  if (m_TexData == nullptr || IsAnyCompressedTextureFormat(m_TextureFormat) || imageIndex < 0 ||
      imageIndex >= m_ImageCount || mipLevel < 0 || mipLevel >= CountMipmaps())
    return false;
  const int32_t width = std::max(1, m_Width >> mipLevel);
  const int32_t height = std::max(1, m_Height >> mipLevel);
  // The level's offset counts from the start of its own image. The reference points into m_TexData
  // and is good only until the pixels are freed, which an upload may do.
  const int64_t offset = int64_t(imageIndex) * m_CompleteImageSize +
                         CalculateMipMapOffset(m_Width, m_Height, m_TextureFormat, mipLevel);
  *image = ImageReference(width, height, int32_t(GetRowBytesFromWidthAndFormat(width, m_TextureFormat)),
                          m_TextureFormat, m_TexData + offset);
  return true;
}

bool ExtractTextureImage(const TextureImageView& image, ImageReference& destination, bool scale)
{
  if (image.data == nullptr || image.width <= 0 || image.height <= 0)
    return false;
  const int32_t level =
    ChooseSourceMipLevel(image.width, image.height, destination.GetWidth(), destination.GetHeight(), image.mipCount);
  const int32_t width = std::max(1, image.width >> level);
  const int32_t height = std::max(1, image.height >> level);
  const uint8_t* levelData = image.data + CalculateMipMapOffset(image.width, image.height, image.format, level);

  Image decompressed;
  ImageReference source;
  if (IsAnyCompressedTextureFormat(image.format))
  {
    // Decoding works in whole 4 × 4 blocks, so the buffer is rounded up: a width of 10 becomes (10
    // + 3) & ~3 = 12, with rows of 48 bytes. The source view keeps the true width of 10, so the
    // filler columns stay out of the destination.
    const int32_t blockWidth = (width + 3) & ~3;
    const int32_t blockHeight = (height + 3) & ~3;
    decompressed.SetSizeAndFormat(blockWidth, blockHeight, kTexFormatRGBA32, true);
    if (decompressed.GetImageData() == nullptr ||
        !DecompressDXTImage(image.format, width, height, levelData, blockWidth, decompressed.GetImageData()))
      return false;
    source = ImageReference(width, height, blockWidth * 4, kTexFormatRGBA32, decompressed.GetImageData());
  }
  else
  {
    source = ImageReference(width, height, int32_t(GetRowBytesFromWidthAndFormat(width, image.format)), image.format,
                            const_cast<uint8_t*>(levelData));
  }

  if (scale)
    return destination.BlitImage(source, 2);
  // The plain copy covers only the corner; repeating its border keeps filtering at the edge from
  // mixing in unrelated pixels.
  const bool copied = destination.BlitImage(source, 0);
  PadImageBorder(destination, width, height);
  return copied;
}

bool Texture2D::ExtractImageInternal(ImageReference& destination, bool scale, int32_t imageIndex) const
{
  if (m_TexData == nullptr)
  {
    ErrorString("Texture is not accessible.");
    return false;
  }
  if (imageIndex < 0 || imageIndex >= m_ImageCount)
    return false;
  TextureImageView image;
  image.data = m_TexData + int64_t(imageIndex) * m_CompleteImageSize;
  image.width = m_Width;
  image.height = m_Height;
  image.format = m_TextureFormat;
  image.mipCount = CountMipmaps();
  return ExtractTextureImage(image, destination, scale);
}

// --- Upload ---------------------------------------------------------------------------

bool Texture2D::CheckPixelsToUpload() const
{
  if (m_TexData != nullptr)
    return true;
  ErrorStringObject("No Texture memory available to upload", GetInstanceID());
  return false;
}

void Texture2D::UploadTexture(bool force)
{
  if (!CheckPixelsToUpload())
    return;
  if (m_Width == 0 || m_Height == 0 || m_ImageCount < 1 || !IsGfxDevice())
    return;
  GfxDevice& device = GetGfxDevice();
  const TextureDimension dimension = GetDimension();
  const int32_t colorSpace = GetActiveTextureColorSpace();

  TextureScratch scaledBuffer, paddedBuffer;
  UploadImage scaled = { m_TexData, m_Width, m_Height, m_TextureFormat, m_CompleteImageSize };
  UploadImage padded = scaled;
  if (m_PowerOfTwo)
  {
    m_TexelSizeX = 1.0f / float(m_Width);
    m_TexelSizeY = 1.0f / float(m_Height);
  }
  else
  {
    const bool compressed = IsAnyCompressedTextureFormat(m_TextureFormat);
    // Scaling needs single pixels, so a compressed texture is scaled as RGBA32 while its padded
    // copy keeps the block format. A 100 × 100 DXT1 texture goes up as 128 × 128 RGBA32 on m_TexID
    // and 128 × 128 DXT1 on m_UnscaledTexID.
    const int32_t scaledFormat = compressed ? int32_t(kTexFormatRGBA32) : m_TextureFormat;
    const int64_t scaledSize = ImageSizeFor(m_GLWidth, m_GLHeight, scaledFormat, m_MipMap);
    const int64_t paddedSize = ImageSizeFor(m_GLWidth, m_GLHeight, m_TextureFormat, m_MipMap);
    // Both buffers are obtained before any device call, so running out of memory leaves the device
    // textures as they were.
    if (!scaledBuffer.Allocate(scaledSize * m_ImageCount) || !paddedBuffer.Allocate(paddedSize * m_ImageCount))
    {
      ErrorStringObject("No Texture memory available to upload", GetInstanceID());
      return;
    }
    scaled = { scaledBuffer.Get(), m_GLWidth, m_GLHeight, scaledFormat, int32_t(scaledSize) };
    padded = { paddedBuffer.Get(), m_GLWidth, m_GLHeight, m_TextureFormat, int32_t(paddedSize) };
    const int32_t glLevels = CountGLMipmaps();
    for (int32_t image = 0; image < m_ImageCount; ++image)
    {
      // Each device level is built from a matching stored level, not by halving the device level
      // above, so mip levels that a caller filled in itself are kept. Where the device chain is
      // longer, its tail comes from the last stored level.
      for (int32_t level = 0; level < glLevels; ++level)
      {
        const int32_t width = std::max(1, m_GLWidth >> level);
        const int32_t height = std::max(1, m_GLHeight >> level);
        uint8_t* scaledLevel = scaledBuffer.Get() + int64_t(image) * scaledSize +
                               CalculateMipMapOffset(m_GLWidth, m_GLHeight, scaledFormat, level);
        ImageReference scaledView(width, height, int32_t(GetRowBytesFromWidthAndFormat(width, scaledFormat)),
                                  scaledFormat, scaledLevel);
        ExtractImageInternal(scaledView, true, image);

        uint8_t* paddedLevel = paddedBuffer.Get() + int64_t(image) * paddedSize +
                               CalculateMipMapOffset(m_GLWidth, m_GLHeight, m_TextureFormat, level);
        if (compressed && HasBlockLayout(m_TextureFormat))
        {
          // The same choice that ExtractTextureImage makes, so the scaled and the padded level
          // come from one stored level.
          const int32_t source = ChooseSourceMipLevel(m_Width, m_Height, width, height, CountMipmaps());
          const uint8_t* sourceLevel = m_TexData + int64_t(image) * m_CompleteImageSize +
                                       CalculateMipMapOffset(m_Width, m_Height, m_TextureFormat, source);
          BlitCopyCompressedImage(m_TextureFormat, sourceLevel, std::max(1, m_Width >> source),
                                  std::max(1, m_Height >> source), paddedLevel, width, height, true);
        }
        else if (!compressed)
        {
          ImageReference paddedView(width, height, int32_t(GetRowBytesFromWidthAndFormat(width, m_TextureFormat)),
                                    m_TextureFormat, paddedLevel);
          ExtractImageInternal(paddedView, false, image);
        }
      }
    }
  }

  // Set when the caller forces it or no device texture has been made yet; a plain update of an
  // uploaded texture passes 0.
  uint32_t flags = force || !m_TextureUploaded ? 1u : 0u;
  device.UploadTexture2D(m_TexID, dimension, scaled.data, scaled.imageSize, scaled.width, scaled.height,
                         scaled.format, CountGLMipmaps(), flags, GetMasterTextureLimit(), m_LightmapFormat,
                         colorSpace);
  m_TextureSettings.Apply(m_TexID, dimension, m_MipMap, colorSpace);
  m_TextureUploaded = true;

  if (!m_PowerOfTwo)
  {
    flags = force || !m_UnscaledTextureUploaded ? 1u : 0u;
    // From here on GetTextureID answers with the padded texture, and ApplySettings covers both
    // ids.
    m_UnscaledTextureUploaded = true;
    device.UploadTexture2D(m_UnscaledTexID, dimension, padded.data, padded.imageSize, padded.width, padded.height,
                           padded.format, CountGLMipmaps(), flags, GetMasterTextureLimit(), m_LightmapFormat,
                           colorSpace);
    m_TextureSettings.Apply(m_UnscaledTexID, dimension, m_MipMap, colorSpace);
  }

  // Must come after the uploads, because scaled.data is m_TexData itself for a power of two. Size,
  // format and image count stay, so their getters still answer; null pixels with m_IsReadable
  // false are what send ReloadToGfxDevice to the file.
  if (!m_IsReadable)
  {
    BRIMO_FREE(m_DataLabel, m_TexData);
    m_TexData = nullptr;
    m_CompleteImageSize = 0;
  }
}

void Texture2D::UpdateImageData()
{
  // The mip chains come first, because the upload may free the pixels they are made from.
  RebuildMipMap();
  UploadTexture(false);
}

void Texture2D::UpdateImageDataKeepMipmaps()
{
  UploadTexture(false);
}

void Texture2D::PostLoad(PostLoadMode mode)
{
  Texture::PostLoad(mode);
  // A new texture whose stored image was refused arrives here without pixels; these two modes then
  // skip the upload and its error message.
  if ((mode == kPostLoadDefault || mode == kPostLoadCreated) && m_TexData == nullptr)
    return;
  UploadTexture(false);
}

void Texture2D::ApplySettings()
{
  // The base version reaches only the id that GetTextureID returns, so both device textures are
  // handled here.
  const int32_t colorSpace = GetActiveTextureColorSpace();
  m_TextureSettings.Apply(m_TexID, GetDimension(), HasMipMap(), colorSpace);
  if (m_UnscaledTextureUploaded)
    m_TextureSettings.Apply(m_UnscaledTexID, GetDimension(), HasMipMap(), colorSpace);
  NotifyMipBiasChanged();
}

void Texture2D::ReloadToGfxDevice()
{
  if (m_IsUnreloadable)
    return;
  if (m_TexData != nullptr || m_IsReadable)
  {
    DeleteGfxTextures();
    UploadTexture(true);
    return;
  }
  // The pixels were dropped after upload: read them again from the file,
  // keeping the sampling settings a script may have changed since.
  PersistentManager* manager = GetPersistentManagerPtr();
  if (manager == nullptr)
    return;
  // Transfer replaces m_TextureSettings with the stored ones, so they are saved here, put back
  // after the read and sent to the device again.
  const TextureSettings settings = m_TextureSettings;
  manager->ReloadFromDisk(this);
  m_TextureSettings = settings;
  ApplySettings();
}

// --- Serialization ----------------------------------------------------------------------

const char* Texture2D::StoredShapeProblem(int32_t, int32_t, int32_t) const
{
  return nullptr;
}

bool Texture2D::AcceptStoredImage(int32_t width, int32_t height, int32_t format, int32_t imageCount,
                                  int32_t imageSize, int32_t dimension, bool mipMap, uint32_t byteSize) const
{
  // The chain stops at the first failure and its order matters: ImageSizeFor runs only once size
  // and format are known to be valid. An image size above the need is allowed, one below is not.
  // Two 4 × 4 RGBA32 images without mip maps need an image size of at least 64 and, at 64, a blob
  // of 128 bytes.
  const char* problem = nullptr;
  if (width < 0 || height < 0 || width > kMaxTextureSize || height > kMaxTextureSize)
    problem = "its width or height is out of range";
  else if (!IsValidTextureFormat(format))
    problem = "its texture format is invalid";
  else if (imageCount < 0)
    problem = "its image count is negative";
  else if (dimension < kTexDimNone || dimension > kTexDimCUBE)
    problem = "its texture dimension is invalid";
  else if (const char* shape = StoredShapeProblem(width, height, imageCount))
    problem = shape;
  else if (imageSize < ImageSizeFor(width, height, format, mipMap))
    problem = "its image size is smaller than its size and format need";
  else if (int64_t(imageCount) * imageSize + GetTextureFormatAllocationSlack(format) > INT32_MAX)
    problem = "its image data is too large";
  else if (int64_t(byteSize) != int64_t(imageCount) * imageSize)
    problem = "its image data does not match its image count and size";
  if (problem == nullptr)
    return true;
  ErrorStringObject(FormatString("Texture '%s' could not be read: %s.", GetName(), problem).c_str(), GetInstanceID());
  return false;
}

template<class TransferFunction>
void Texture2D::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  // Read into copies: nothing replaces the current state until the whole
  // record has been checked.
  int32_t width = m_Width, height = m_Height, imageSize = m_CompleteImageSize, format = m_TextureFormat;
  int32_t imageCount = m_ImageCount, dimension = m_TextureDimension;
  int32_t lightmapFormat = m_LightmapFormat, colorSpace = m_ColorSpace;
  bool mipMap = m_MipMap, readable = m_IsReadable, readAllowed = m_ReadAllowed;
  TextureSettings settings = m_TextureSettings;

  // The order of these calls, with the Align after the three bools, is the record's layout for
  // reading and writing alike; moving one would misread data already stored.
  transfer.Transfer(width, "m_Width", kMetaHideInEditor);
  transfer.Transfer(height, "m_Height", kMetaHideInEditor);
  transfer.Transfer(imageSize, "m_CompleteImageSize", kMetaHideInEditor);
  transfer.Transfer(format, "m_TextureFormat", kMetaPlainData);
  transfer.Transfer(mipMap, "m_MipMap", kMetaHideInEditor);
  transfer.Transfer(readable, "m_IsReadable");
  transfer.Transfer(readAllowed, "m_ReadAllowed", kMetaHideInEditor);
  transfer.Align();
  transfer.Transfer(imageCount, "m_ImageCount", kMetaHideInEditor);
  transfer.Transfer(dimension, "m_TextureDimension", kMetaPlainData);
  transfer.Transfer(settings, "m_TextureSettings");
  transfer.Transfer(lightmapFormat, "m_LightmapFormat");
  transfer.Transfer(colorSpace, "m_ColorSpace");

  // When writing, this is the length of the pixels, or 0 once they have been dropped; when
  // reading, the stored length takes its place.
  uint32_t byteSize = m_TexData != nullptr ? uint32_t(int64_t(m_ImageCount) * m_CompleteImageSize) : 0;
  transfer.TransferTypeless(&byteSize, "image data", kMetaPlainData);
  if constexpr (!TransferFunction::IsReading())
  {
    transfer.TransferTypelessData(byteSize, m_TexData);
  }
  else
  {
    if (!AcceptStoredImage(width, height, format, imageCount, imageSize, dimension, mipMap, byteSize))
    {
      transfer.TransferTypelessData(byteSize, nullptr);
      return;
    }
    // The old state is given up only now that the record has passed. The device textures go too,
    // so the next upload counts as a first one.
    DestroyTexture();
    if (!AllocateTextureData(byteSize, format))
    {
      ErrorStringObject(FormatString("Texture '%s' could not get memory for its image data.", GetName()).c_str(),
                        GetInstanceID());
      transfer.TransferTypelessData(byteSize, nullptr);
      // The old pixels are already gone, so the size and count must not go on describing them.
      m_CompleteImageSize = 0;
      m_ImageCount = 0;
      return;
    }
    transfer.TransferTypelessData(byteSize, m_TexData);
    // The blob is read as plain bytes, so the formats with multi-byte units that
    // SwapTextureDataInPlace knows are turned here.
    if (transfer.ConvertEndianess())
      SwapTextureDataInPlace(m_TexData, byteSize, format);

    m_TextureFormat = format;
    m_CompleteImageSize = imageSize;
    m_ImageCount = imageCount;
    // A stored 1 (and an unset 0) is a 2D texture on the device.
    m_TextureDimension = dimension <= kTexDim1D ? int32_t(kTexDim2D) : dimension;
    m_MipMap = mipMap;
    m_IsReadable = readable;
    m_ReadAllowed = readAllowed;
    m_TextureSettings = settings;
    m_LightmapFormat = lightmapFormat;
    m_ColorSpace = colorSpace;
    // The device size, the power-of-two flag and the texel sizes are not in the record; they are
    // worked out again from the accepted size.
    SetSizeFields(width, height);
  }
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(Texture2D)
// Cube maps and volumes store this record under their own class names.
template void Texture2D::Transfer(SafeBinaryRead&);
// The body of Transfer is visible only in this file, so a transfer type that code elsewhere uses
// must be instantiated here, or the link fails.
template void Texture2D::Transfer(SwappedStreamReadTransfer&);
template void Texture2D::Transfer(TypeTreeTransfer&);
template void Texture2D::Transfer(RemapReferencesTransfer&);
template void Texture2D::Transfer(StreamReadTransfer&);
template void Texture2D::Transfer(StreamWriteTransfer&);
