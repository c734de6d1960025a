/*
 * Guards the shape of a cube texture on its way from creation to the device. InitTexture refuses
 * bad sizes before the base class takes them, StoredShapeProblem gives the same verdict on sizes
 * as a text (null when there is no problem), and UploadTexture checks the faces once more before
 * sending them in one call.
 */
#include "Runtime/Graphics/CubemapTexture.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

Cubemap::Cubemap(MemLabelId label, ObjectCreationMode mode) : Texture2D(label, mode)
{
}

bool Cubemap::InitTexture(int32_t width, int32_t height, int32_t format, int32_t options, int32_t)
{
  // The power-of-two test comes first: a 48×48 face is reported as such.
  if (!IsPowerOfTwoSize(width) || !IsPowerOfTwoSize(height))
  {
    ErrorStringObject("Texture has non-power of two size", GetInstanceID());
    return false;
  }
  if (width != height)
  {
    ErrorStringObject("Cubemap faces must be square", GetInstanceID());
    return false;
  }
  // The caller's image count is dropped and width serves for both sides, which the test above has
  // just shown to be equal.
  return Texture2D::InitTexture(width, width, format, options, kFaceCount);
}

const char* Cubemap::StoredShapeProblem(int32_t width, int32_t height, int32_t imageCount) const
{
  if (!IsPowerOfTwoSize(width) || !IsPowerOfTwoSize(height))
    return "its faces are not a power of two in size";
  if (width != height)
    return "its faces are not square";
  if (imageCount != kFaceCount)
    return "it does not hold six faces";
  return nullptr;
}

void Cubemap::UploadTexture(bool force)
{
  if (!IsGfxDevice() || !GetGraphicsCaps().hasCubemaps)
    return;
  if (!CheckPixelsToUpload())
    return;
  // The device reads six faces of the given size: anything else would send
  // it past the pixels.
  if (GetGLWidth() != GetGLHeight() || GetImageCount() != kFaceCount)
  {
    ErrorStringObject("GetGLWidth() != GetGLHeight() || m_ImageCount != 6", GetInstanceID());
    return;
  }
  // Bytes of one face with its mip chain; the total passed below is six times this.
  const int32_t faceSize = GetCompleteImageSize();
  GetGfxDevice().UploadTextureCube(m_TexID, GetRawImageData(), kFaceCount * faceSize, faceSize, GetGLWidth(),
                                   GetTextureFormat(), CountGLMipmaps(), force ? 1u : 0u,
                                   GetActiveTextureColorSpace());
  // Cube faces meet at their edges: repeat would sample across them.
  m_TextureSettings.m_WrapMode = TextureSettings::kWrapClamp;
  // Has to follow the wrap mode change, or the texture would keep its former wrap setting on the
  // device.
  ApplySettings();
  MarkUploaded();
}

template<class TransferFunction>
void Cubemap::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(Cubemap)
