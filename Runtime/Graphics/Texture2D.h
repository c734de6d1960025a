#pragma once
// Texture2D (class 28): a texture that keeps its pixels in memory, one or
// more images of the same size and format, each with an optional mip chain,
// read from the game's data or built by scripts, and uploaded to the device.
// A size that is not a power of two is uploaded twice: scaled up to the next
// power of two (for repeat and mip maps) to the main id, and padded into the
// corner of a power-of-two texture (for pixel-exact use) to a second id.
//
// Stored data is checked before it replaces anything: a width or height
// outside 0..10000, an unknown format, a negative image count, an image size
// below what format, size and mip chain need, or a pixel blob whose length is
// not count × size refuses the read (logged with the texture's name); the
// texture keeps what it had and nothing is uploaded. Sizes are computed in 64
// bits, and no total above what an int holds is accepted.

#include <cstdint>
#include <vector>
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Color.h"

class ImageReference;

// One image of a texture with its mip chain, as Texture2D lays it out.
struct TextureImageView
{
  const uint8_t* data = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t format = 0;
  int32_t mipCount = 1;
};

// Copies the image into a destination of any size and uncompressed format
// from the level whose size best matches it: bilinear-scaled with `scale`,
// else copied into the corner with the borders repeated. False when a
// compressed level has no decoder.
bool ExtractTextureImage(const TextureImageView& image, ImageReference& destination, bool scale);

class Texture2D : public Texture
{
  BRIMO_OBJECT_CLASS(Texture2D, Texture, 28)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  static constexpr int32_t kMaxTextureSize = 10000;
  // Option bits of InitTexture.
  static constexpr int32_t kMipmapMask = 1;
  static constexpr int32_t kNoDestroy = 4;

  Texture2D(MemLabelId label, ObjectCreationMode mode);
  ~Texture2D() override;

  void Reset() override;
  void PostLoad(PostLoadMode mode) override;

  // Texture slots.
  TextureDimension GetDimension() const override { return TextureDimension(m_TextureDimension); }
  bool ExtractImage(ImageReference& destination, int32_t imageIndex) const override
  {
    return ExtractImageInternal(destination, true, imageIndex);
  }
  TextureID GetTextureID() const override { return m_UnscaledTextureUploaded ? m_UnscaledTexID : m_TexID; }
  int32_t GetDataWidth() const override { return m_Width; }
  int32_t GetDataHeight() const override { return m_Height; }
  int32_t GetGLWidth() const override { return m_GLWidth; }
  int32_t GetGLHeight() const override { return m_GLHeight; }
  bool HasMipMap() const override { return m_MipMap; }
  void ApplySettings() override;
  void ReloadToGfxDevice() override;

  // Texture2D slots.
  virtual void UploadTexture(bool force);
  virtual bool InitTexture(int32_t width, int32_t height, int32_t format, int32_t options, int32_t imageCount);
  // Rebuilds the mip chains, then uploads.
  virtual void UpdateImageData();
  virtual void UpdateImageDataKeepMipmaps();

  // --- Storage -------------------------------------------------------------------
  int32_t GetTextureFormat() const { return m_TextureFormat; }
  int32_t GetImageCount() const { return m_ImageCount; }
  int32_t GetCompleteImageSize() const { return m_CompleteImageSize; }
  const uint8_t* GetRawImageData() const { return m_TexData; }
  uint8_t* GetRawImageData() { return m_TexData; }
  bool IsReadable() const { return m_IsReadable; }
  void SetIsReadable(bool readable) { m_IsReadable = readable; }
  bool GetReadAllowed() const { return m_ReadAllowed; }
  bool IsUploaded() const { return m_TextureUploaded; }
  bool IsPaddedUploaded() const { return m_UnscaledTextureUploaded; }
  TextureID GetUnscaledTextureID() const { return m_UnscaledTexID; }
  bool IsPowerOfTwo() const { return m_PowerOfTwo; }
  // Drops the pixels after the next upload and never reloads them (a script
  // asked the texture to stop being readable).
  void MakeUnreloadable() { m_IsReadable = false; m_IsUnreloadable = true; }

  int32_t CountMipmaps() const;
  int32_t CountGLMipmaps() const;
  // A view of one level of one image; false without pixels, for a compressed
  // format or an image or level out of range.
  bool GetImageReference(ImageReference* image, int32_t imageIndex, int32_t mipLevel) const;
  bool GetImageReferenceOfFrame(ImageReference* image, int32_t imageIndex, int32_t mipLevel) const
  {
    return GetImageReference(image, imageIndex, mipLevel);
  }
  // Copies one image into a destination of any size and uncompressed format.
  bool ExtractImageInternal(ImageReference& destination, bool scale, int32_t imageIndex) const;

  // --- Pixel access for scripts (Texture2DPixels.cpp) ------------------------------
  void SetPixel(int32_t image, int32_t x, int32_t y, const ColorRGBAf& color);
  ColorRGBAf GetPixel(int32_t image, int32_t x, int32_t y) const;
  ColorRGBAf GetPixelBilinear(int32_t image, float u, float v) const;
  void SetPixels(int32_t x, int32_t y, int32_t width, int32_t height, int32_t colorCount, const ColorRGBAf* colors,
                 int32_t mipLevel, int32_t image);
  bool GetPixels(int32_t x, int32_t y, int32_t width, int32_t height, int32_t mipLevel, ColorRGBAf* colors,
                 int32_t image) const;
  // colorCount is the length of the caller's array: it must cover the level.
  void SetPixels32(int32_t mipLevel, const ColorRGBA32* colors, int32_t colorCount);
  void ReadPixels(int32_t image, int32_t x, int32_t y, int32_t width, int32_t height, int32_t destX, int32_t destY,
                  bool flip, bool rebuildMipMaps);
  bool EncodeToPNG(std::vector<uint8_t>& output);
  bool ReadMipAsRGBA32(int32_t mipLevel, ImageReference& destination) const;
  bool ResizeWithFormat(int32_t width, int32_t height, int32_t format, bool hasMipMap);
  void RebuildMipMap();
  void Compress(bool highQuality);

protected:
  // What a subclass's size rules find wrong with a stored shape (the reason,
  // worded to follow "could not be read: "), or null when it is allowed.
  virtual const char* StoredShapeProblem(int32_t width, int32_t height, int32_t imageCount) const;
  // False, logged, when there are no pixels to upload.
  bool CheckPixelsToUpload() const;
  // The subclasses' uploads mark the device texture as made.
  void MarkUploaded() { m_TextureUploaded = true; }

private:
  bool AllocateTextureData(int64_t size, int32_t format);
  void DestroyTexture();
  // Whether pixels may be read or written from scripts; logs why not.
  bool CheckPixelAccess() const;
  bool CheckImageIndex(int32_t image, const char* operation) const;
  void SetSizeFields(int32_t width, int32_t height);
  // Validates what a read found; logs and returns false to keep the old state.
  bool AcceptStoredImage(int32_t width, int32_t height, int32_t format, int32_t imageCount, int32_t imageSize,
                         int32_t dimension, bool mipMap, uint32_t byteSize) const;
  void DeleteGfxTextures();

  uint8_t* m_TexData = nullptr;
  int32_t m_Width = 0;
  int32_t m_Height = 0;
  int32_t m_TextureFormat;
  int32_t m_CompleteImageSize = 0;
  TextureID m_UnscaledTexID;
  int32_t m_ImageCount = 0;
  int32_t m_TextureDimension = 0;
  int32_t m_GLWidth = 0;
  int32_t m_GLHeight = 0;
  bool m_MipMap = false;
  bool m_PowerOfTwo = true;
  bool m_TextureUploaded = false;
  bool m_UnscaledTextureUploaded = false;
  bool m_IsReadable = true;
  bool m_ReadAllowed = true;
  bool m_IsUnreloadable = false;
  // Where the pixel memory came from.
  MemLabelId m_DataLabel;
};

// Where the frame is drawn on the screen: ReadPixels from the screen reads
// relative to its corner. The player shell points it at the render manager's
// window rectangle; without it the corner is (0, 0).
typedef void (*ScreenReadOriginQuery)(int32_t& x, int32_t& y);
void SetScreenReadOriginQuery(ScreenReadOriginQuery query);

// Reverses the 16-bit units of ARGB4444 and RGB565 data and the 32-bit units
// of ARGBFloat data; other formats are left alone.
void SwapTextureDataInPlace(uint8_t* data, int64_t byteCount, int32_t format);
