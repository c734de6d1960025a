#include "Runtime/Graphics/Texture3D.h"

#include <algorithm>
#include <cstring>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

Texture3D::Texture3D(MemLabelId label, ObjectCreationMode mode) : Texture2D(label, mode)
{
}

bool Texture3D::InitTexture(int32_t width, int32_t height, int32_t format, int32_t options, int32_t imageCount)
{
  if (StoredShapeProblem(width, height, imageCount) != nullptr)
  {
    ErrorStringObject("Texture has non-power of two size", GetInstanceID());
    return false;
  }
  return Texture2D::InitTexture(width, height, format, options, imageCount);
}

const char* Texture3D::StoredShapeProblem(int32_t width, int32_t height, int32_t depth) const
{
  if (!IsPowerOfTwoSize(width) || !IsPowerOfTwoSize(height) || !IsPowerOfTwoSize(depth))
    return "its width, height or depth is not a power of two";
  return nullptr;
}

namespace
{
// The volume's mip chain as a device takes it, level after level, each level
// its slices one after another. Stored, each slice is a 2D image with its own
// mip chain; level k of the volume has max(1, depth >> k) slices, taken from
// every (depth / slices)-th stored slice at its 2D level k (the last 2D level,
// 1 x 1, once the 2D chain is shorter than the volume's).
class VolumeLevels
{
public:
  ~VolumeLevels()
  {
    if (m_Data != nullptr)
      BRIMO_FREE(kMemTexture, m_Data);
  }
  bool Gather(const uint8_t* stored, int64_t sliceBytes, int32_t width, int32_t height, int32_t depth,
              int32_t format, int32_t levels2D, int32_t levels3D)
  {
    int64_t total = 0;
    for (int32_t level = 0; level < levels3D; ++level)
      total += LevelBytes(width, height, format, level) * std::max(1, depth >> level);
    if (total <= 0 || total > INT32_MAX)
      return false;
    m_Data = static_cast<uint8_t*>(BRIMO_MALLOC_NULL(kMemTexture, size_t(total), 32));
    if (m_Data == nullptr)
      return false;
    m_Size = int32_t(total);
    uint8_t* out = m_Data;
    for (int32_t level = 0; level < levels3D; ++level)
    {
      const int32_t slices = std::max(1, depth >> level);
      const int32_t level2D = std::min(level, levels2D - 1);
      const int64_t offset = CalculateMipMapOffset(width, height, format, level2D);
      const int64_t bytes = LevelBytes(width, height, format, level);
      for (int32_t slice = 0; slice < slices; ++slice, out += bytes)
        std::memcpy(out, stored + int64_t(slice) * (depth / slices) * sliceBytes + offset, size_t(bytes));
    }
    return true;
  }
  const uint8_t* Data() const { return m_Data; }
  int32_t Size() const { return m_Size; }

private:
  static int64_t LevelBytes(int32_t width, int32_t height, int32_t format, int32_t level)
  {
    return CalculateImageSize(std::max(1, width >> level), std::max(1, height >> level), format);
  }
  uint8_t* m_Data = nullptr;
  int32_t m_Size = 0;
};
}  // namespace

void Texture3D::UploadTexture(bool force)
{
  if (!IsGfxDevice())
    return;
  if (!CheckPixelsToUpload())
    return;
  const int32_t mipCount = HasMipMap() ? CalculateMipMapCount3D(GetGLWidth(), GetGLHeight(), GetDepth()) : 1;
  // Without mip maps the stored slices already lie one after another. The
  // device is told how many bytes it may read.
  const uint8_t* data = GetRawImageData();
  int32_t dataSize = GetImageCount() * GetCompleteImageSize();
  VolumeLevels levels;
  if (mipCount > 1)
  {
    if (!levels.Gather(GetRawImageData(), GetCompleteImageSize(), GetGLWidth(), GetGLHeight(), GetDepth(),
                       GetTextureFormat(), CountMipmaps(), mipCount))
    {
      ErrorStringObject("Texture3D: no memory to lay out the volume's mip levels", GetInstanceID());
      return;
    }
    data = levels.Data();
    dataSize = levels.Size();
  }
  GetGfxDevice().UploadTexture3D(m_TexID, data, dataSize, GetGLWidth(), GetGLHeight(), GetDepth(),
                                 GetTextureFormat(), mipCount, force ? 1u : 0u);
  ApplySettings();
  MarkUploaded();
}

template<class TransferFunction>
void Texture3D::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(Texture3D)
