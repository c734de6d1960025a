/*
 * Manages the pixels of video textures, from CPU frame buffer to device texture, and the list that
 * drives them together. InitVideoMemory comes first: it sizes the buffer, fills the device texture
 * and sets the UV scale. A picture is then written into the buffer, for instance by YuvToRgb, and
 * UploadTextureData extends its edges and sends it. A null m_ImageBuffer is the shared sign that
 * there is nothing to convert, upload or extract. UpdateAll clears each texture's updated flag
 * before its frame update, and an upload sets it again.
 */
#include "Runtime/Video/BaseVideoTexture.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Allocator/ScratchBuffer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Video/YuvToRgb.h"

namespace
{
// Opaque black in ARGB32 byte order (A, R, G, B) read as a little-endian word.
constexpr uint32_t kOpaqueBlack = 0x000000FFu;

dynamic_array<BaseVideoTexture*>& VideoTextures()
{
  // Built on first use, so a texture constructed during static initialisation still finds the list
  // ready.
  static dynamic_array<BaseVideoTexture*> textures(kMemTexture);
  return textures;
}

}

BaseVideoTexture::BaseVideoTexture(MemLabelId label, ObjectCreationMode mode) : Texture(label, mode)
{
  VideoTextures().push_back(this);
}

BaseVideoTexture::~BaseVideoTexture()
{
  ReleaseVideoMemory();
  dynamic_array<BaseVideoTexture*>& textures = VideoTextures();
  auto found = std::find(textures.begin(), textures.end(), this);
  if (found != textures.end())
    textures.erase(found);
  // ReleaseVideoMemory frees the CPU buffer alone, so the device texture is deleted here. The flag
  // keeps a texture that was not uploaded from deleting an id it put nothing under.
  if (m_HasDeviceTexture && IsGfxDevice())
    GetGfxDevice().DeleteTexture(GetTextureID());
}

int32_t BaseVideoTexture::GetBufferFormat() const
{
  return kTexFormatARGB32;
}

size_t BaseVideoTexture::GetRuntimeMemorySize() const
{
  // Counts the device texture at 4 bytes a pixel and leaves out the CPU buffer: a 640x480 picture
  // sits in 1024x512, giving 2097152 bytes.
  return size_t(m_TextureWidth) * size_t(m_TextureHeight) * 4;
}

const dynamic_array<BaseVideoTexture*>& BaseVideoTexture::GetVideoTextures()
{
  return VideoTextures();
}

void BaseVideoTexture::InitVideoMemory(int32_t width, int32_t height)
{
  // Must run before m_PaddedWidth changes, because the old width is needed to find the start of
  // the old allocation.
  ReleaseVideoMemory();
  if (width < 0 || height < 0 || width > kMaxVideoSize || height > kMaxVideoSize)
  {
    ErrorStringObject(FormatString("A video picture of %dx%d pixels is refused: at most %d pixels on a side are shown.",
                                   width, height, kMaxVideoSize).c_str(), GetInstanceID());
    return;
  }
  m_VideoWidth = width;
  m_VideoHeight = height;
  m_TextureWidth = NextPowerOfTwo(width);
  m_TextureHeight = NextPowerOfTwo(height);
  // One extra column and row where the texture has room: 640x480 in 1024x512 gives 641x481, while
  // 512x256 fills its texture and gets neither.
  m_PaddedWidth = std::min(width + 1, m_TextureWidth);
  m_PaddedHeight = std::min(height + 1, m_TextureHeight);
  // A movie without video: nothing to show, so no buffer and no device texture.
  if (width == 0 || height == 0)
  {
    m_PaddedWidth = m_PaddedHeight = 0;
    return;
  }

  // The added row is the spare one below row 0. For 640x480 that makes 482 rows of 641 pixels,
  // 308962 pixels or 1235848 bytes. The products are formed in 64 bits, then held to the int32_t
  // range that the upload's byte count uses.
  const int64_t rows = int64_t(m_PaddedHeight) + 1;
  if (rows > std::numeric_limits<int32_t>::max())
  {
    ErrorStringObject("integer overflow in addition", GetInstanceID());
    return;
  }
  const int64_t pixels = rows * m_PaddedWidth;
  if (pixels > std::numeric_limits<int32_t>::max() || pixels * 4 > std::numeric_limits<int32_t>::max())
  {
    ErrorStringObject("integer overflow in multiplication", GetInstanceID());
    return;
  }
  uint32_t* allocation = static_cast<uint32_t*>(BRIMO_MALLOC_NULL(kMemTexture, size_t(pixels) * 4, 4));
  if (allocation == nullptr)
  {
    ErrorStringObject("Could not allocate memory for the video frame buffer.", GetInstanceID());
    return;
  }
  // Row 0 starts one row into the allocation, which makes row -1 addressable; freeing has to step
  // back by the same amount.
  m_ImageBuffer = allocation + m_PaddedWidth;
  std::fill(allocation, allocation + pixels, kOpaqueBlack);

  if (IsGfxDevice())
  {
    const int32_t colorSpace = GetActiveTextureColorSpace();
    const size_t textureBytes = size_t(m_TextureWidth) * size_t(m_TextureHeight) * 4;
    // The whole power-of-two texture is filled once, since later uploads cover just the padded
    // part and would leave the rest undefined.
    ScratchBuffer black(textureBytes, 3);
    uint32_t* blackPixels = reinterpret_cast<uint32_t*>(black.Get());
    std::fill(blackPixels, blackPixels + size_t(m_TextureWidth) * size_t(m_TextureHeight), kOpaqueBlack);
    GfxDevice& device = GetGfxDevice();
    device.UploadTexture2D(GetTextureID(), kTexDim2D, black.Get(), int32_t(textureBytes), m_TextureWidth,
                           m_TextureHeight, GetBufferFormat(), 1, 1, 0, 0, colorSpace);
    m_HasDeviceTexture = true;
    m_DidUpdateThisFrame = true;
    device.SetTextureParams(GetTextureID(), kTexDim2D, 1, 1, 1, false, colorSpace);
  }
  else
  {
    m_DidUpdateThisFrame = true;
  }
  // SetUVScale tells the texture environments.
  SetUVScale(float(width) / float(m_TextureWidth), float(height) / float(m_TextureHeight));
}

void BaseVideoTexture::ReleaseVideoMemory()
{
  if (m_ImageBuffer == nullptr)
    return;
  BRIMO_FREE(kMemTexture, m_ImageBuffer - m_PaddedWidth);
  m_ImageBuffer = nullptr;
}

void BaseVideoTexture::UploadTextureData()
{
  if (m_ImageBuffer == nullptr)
    return;
  const ptrdiff_t rowPixels = m_PaddedWidth;
  // Repeats the top picture row in the padding row. The column pass below runs over that row too,
  // so the corner texel is filled as well.
  if (m_VideoHeight < m_PaddedHeight && m_PaddedHeight > 1)
    std::memcpy(m_ImageBuffer + rowPixels * m_VideoHeight, m_ImageBuffer + rowPixels * (m_VideoHeight - 1),
                rowPixels * 4);
  if (m_VideoWidth < m_PaddedWidth && m_PaddedWidth > 1)
  {
    for (int32_t row = 0; row < m_PaddedHeight; ++row)
    {
      uint32_t* line = m_ImageBuffer + rowPixels * row;
      line[m_VideoWidth] = line[m_VideoWidth - 1];
    }
  }
  // Rows are packed at the padded width, so the padded rectangle goes up in one block starting at
  // row 0, and the spare row before it is left out.
  if (IsGfxDevice())
    GetGfxDevice().UploadTextureSubData2D(GetTextureID(), reinterpret_cast<const uint8_t*>(m_ImageBuffer),
                                          m_PaddedWidth * m_PaddedHeight * 4, 0, 0, 0, m_PaddedWidth,
                                          m_PaddedHeight, GetBufferFormat(), GetActiveTextureColorSpace());
  m_DidUpdateThisFrame = true;
}

void BaseVideoTexture::YuvToRgb(const YuvFrame& frame)
{
  if (m_ImageBuffer == nullptr)
    return;
  // The frame never writes outside the picture it was sized for: rows
  // height − 1 .. −1 (the spare row) and columns below the padded width.
  YuvToRgbTarget target;
  target.buffer = m_ImageBuffer;
  target.rowPixels = m_PaddedWidth;
  // The smaller of the two sizes crops a frame that is larger than the picture the buffer was made
  // for.
  target.width = std::min(frame.width, m_VideoWidth);
  target.height = std::min(frame.height, m_VideoHeight);
  target.paddedWidth = m_PaddedWidth;
  YuvToRgbFast(frame, target);
}

bool BaseVideoTexture::ExtractImage(ImageReference& destination, int32_t) const
{
  if (m_ImageBuffer == nullptr)
    return false;
  // The source has the picture's size but the padded row length as its stride, so the padding
  // column is stepped over and not copied.
  ImageReference source(m_VideoWidth, m_VideoHeight, m_PaddedWidth * 4, GetBufferFormat(), m_ImageBuffer);
  destination.BlitImage(source, 0);
  return true;
}

void BaseVideoTexture::UpdateAll()
{
  // A texture's update may not add or remove video textures, but index the
  // list anyway so a change could not leave a dangling iterator.
  dynamic_array<BaseVideoTexture*>& textures = VideoTextures();
  for (size_t i = 0; i < textures.size(); ++i)
  {
    BaseVideoTexture* texture = textures[i];
    // Cleared for paused textures too, so the flag does not stay set from an earlier frame.
    texture->m_DidUpdateThisFrame = false;
    if (texture->m_IsPlaying)
      texture->UpdateFrame();
  }
}

void BaseVideoTexture::PauseAll()
{
  dynamic_array<BaseVideoTexture*>& textures = VideoTextures();
  for (size_t i = 0; i < textures.size(); ++i)
    textures[i]->Pause();
}

void BaseVideoTexture::StopAll()
{
  dynamic_array<BaseVideoTexture*>& textures = VideoTextures();
  for (size_t i = 0; i < textures.size(); ++i)
    textures[i]->Stop();
}
