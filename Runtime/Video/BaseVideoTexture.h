#pragma once
// BaseVideoTexture: the base of the textures whose pixels arrive frame by
// frame at run time (movies, the webcam). It owns a CPU frame buffer of
// ARGB32 pixels, stored bottom-up, one padding column and row wider than the
// picture where the power-of-two device texture leaves room (so bilinear
// filtering at the right and top edges repeats the last texel instead of
// reading stale ones), plus one spare row below row 0 that an odd picture
// height writes into. Decoded Y'CbCr 4:2:0 frames are converted into it with
// integer tables, then the used part is uploaded.
//
// Every live video texture is in one list (construction order) through which
// the player loop updates them each frame, a level load pauses them and quit
// stops them. Main thread only.
//
// What it refuses: a picture larger than kMaxVideoSize on a side, or whose
// buffer size overflows, keeps no buffer (logged); a picture of 0 pixels
// (a movie without video) keeps no buffer and no device texture. Without a
// buffer, conversion, upload and image extraction do nothing.

#include <cstdint>
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Utilities/dynamic_array.h"

// One decoded frame: planes, picture size and where the picture lies in them.
struct YuvFrame
{
  const uint8_t* y = nullptr;
  const uint8_t* cb = nullptr;
  const uint8_t* cr = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t yStride = 0;
  int32_t chromaStride = 0;
  int32_t offsetX = 0;  // luma pixels
  int32_t offsetY = 0;
  int32_t chromaStep = 1;  // bytes per two luma pixels
  // Chroma planes are subsampled by 1 << shift in each direction: 1, 1 for
  // 4:2:0, 1, 0 for 4:2:2 and 0, 0 for 4:4:4. Outside 4:2:0 each chroma
  // sample lies chromaStep bytes after the one before.
  int32_t chromaShiftX = 1;
  int32_t chromaShiftY = 1;
};

class BaseVideoTexture : public Texture
{
public:
  // Not a class of its own: the derived classes name Texture as their base.
  typedef Texture Super;
  static constexpr int32_t kMaxVideoSize = 8192;

  BaseVideoTexture(MemLabelId label, ObjectCreationMode mode);
  ~BaseVideoTexture() override;

  // Virtual operations added to Texture's, in slot order.
  virtual void UpdateFrame() = 0;
  virtual void Play() { m_IsPlaying = true; }
  virtual void Pause() { m_IsPlaying = false; }
  virtual void Stop() { m_IsPlaying = false; }
  virtual bool IsPlaying() const { return m_IsPlaying; }
  virtual int32_t GetBufferFormat() const;

  TextureID GetTextureID() const override { return m_TexID; }
  TextureDimension GetDimension() const override { return kTexDim2D; }
  int32_t GetDataWidth() const override { return m_VideoWidth; }
  int32_t GetDataHeight() const override { return m_VideoHeight; }
  int32_t GetGLWidth() const override { return m_VideoWidth; }
  int32_t GetGLHeight() const override { return m_VideoHeight; }
  bool HasMipMap() const override { return false; }
  bool ExtractImage(ImageReference& destination, int32_t imageIndex) const override;
  void ReloadToGfxDevice() override {}
  size_t GetRuntimeMemorySize() const override;

  void InitVideoMemory(int32_t width, int32_t height);
  void ReleaseVideoMemory();
  void UploadTextureData();
  void YuvToRgb(const YuvFrame& frame);

  static void UpdateAll();
  static void PauseAll();
  static void StopAll();
  // Every live video texture, in construction order.
  static const dynamic_array<BaseVideoTexture*>& GetVideoTextures();

  int32_t GetVideoWidth() const { return m_VideoWidth; }
  int32_t GetVideoHeight() const { return m_VideoHeight; }
  int32_t GetTextureWidth() const { return m_TextureWidth; }
  int32_t GetTextureHeight() const { return m_TextureHeight; }
  int32_t GetPaddedWidth() const { return m_PaddedWidth; }
  int32_t GetPaddedHeight() const { return m_PaddedHeight; }
  // Row 0 is the bottom row; row -1 (the spare row) lies just before it.
  uint32_t* GetImageBuffer() const { return m_ImageBuffer; }
  bool DidUpdateThisFrame() const { return m_DidUpdateThisFrame; }

private:
  int32_t m_VideoWidth = 16;
  int32_t m_VideoHeight = 16;
  int32_t m_TextureWidth = 16;
  int32_t m_TextureHeight = 16;
  int32_t m_PaddedWidth = 0;
  int32_t m_PaddedHeight = 0;
  uint32_t* m_ImageBuffer = nullptr;
  bool m_IsPlaying = false;
  bool m_DidUpdateThisFrame = false;
  // Whether InitVideoMemory put a texture of this id on the device.
  bool m_HasDeviceTexture = false;
};
