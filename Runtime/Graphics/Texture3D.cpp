#include "Runtime/Graphics/Texture3D.h"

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

void Texture3D::UploadTexture(bool force)
{
  if (!IsGfxDevice())
    return;
  if (!CheckPixelsToUpload())
    return;
  const int32_t mipCount = HasMipMap() ? CalculateMipMapCount3D(GetGLWidth(), GetGLHeight(), GetDepth()) : 1;
  // The whole volume is handed over, every slice: the device is told how
  // many bytes it may read.
  const int32_t dataSize = GetImageCount() * GetCompleteImageSize();
  GetGfxDevice().UploadTexture3D(m_TexID, GetRawImageData(), dataSize, GetGLWidth(), GetGLHeight(), GetDepth(),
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
