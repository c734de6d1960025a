/*
 * Builds in code the small textures the renderer needs without any asset: solid colours, lookup
 * ramps, light shapes, a dither mask and a default for each texture dimension.
 * CreateBuiltinTextures drives it: each maker creates a texture object, fills its top level texel
 * by texel and uploads it, and the result is then bound to built-in shader names, kept by instance
 * id, or both. The getters turn an id back into a texture on each call, so they answer null before
 * creation and after DestroyBuiltinTextures. Destroying resets the state so that creation can run
 * again.
 */
#include "Runtime/Graphics/BuiltinTextures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/Camera/LightAttenuation.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Random.h"

namespace
{
// The texel-size vectors of the built-in names: 63 + the name's index for
// the first twelve, then two of their own.
constexpr int32_t kFirstTexelSizeVector = 63;
// These two do not follow the 63 + index rule: indices 12 and 13 would give 75 and 76, while their
// vectors are 77 and 78, so BindToBuiltinNames picks them by hand.
constexpr int32_t kDitherMaskTexelSizeVector = 77;
constexpr int32_t kRandomRotationTexelSizeVector = 78;
constexpr int32_t kDitherMaskNameIndex = 12;
constexpr int32_t kRandomRotationNameIndex = 13;

bool gCreated = false;
// Every texture made, for DestroyBuiltinTextures.
std::vector<int32_t> gAllTextures;
// Instance ids, not pointers, so a texture deleted elsewhere is looked up as missing instead of
// leaving a dangling pointer. 0 means none.
int32_t gWhiteTexture = 0;
int32_t gBlackTexture = 0;
int32_t gAttenuationTexture = 0;
int32_t gHaloTexture = 0;
int32_t gDitherMaskTexture = 0;
int32_t gSpotCookieTexture = 0;

// Copied byte for byte into RGBA32 texels by FillColor, so it must stay four bytes in this order.
struct RGBA
{
  uint8_t r, g, b, a;
};

// The id is listed as soon as the object exists, before it has any pixels, so whatever a maker
// does next, DestroyBuiltinTextures can find it.
template<class T>
T* CreateTextureObject()
{
  T* texture = static_cast<T*>(CreateObjectOfClass(T::kClassID, 0, kMemTexture, kCreateObjectDefault));
  if (texture == nullptr)
    return nullptr;
  texture->Reset();
  texture->PostLoad(kPostLoadCreated);
  texture->SetHideFlags(kHideAndDontSave);
  texture->GetSettings().m_Aniso = 0;
  gAllTextures.push_back(texture->GetInstanceID());
  return texture;
}

// Made and sized; null when either fails.
template<class T>
T* MakeTexture(int32_t width, int32_t height, int32_t format, int32_t options, int32_t images)
{
  T* texture = CreateTextureObject<T>();
  if (texture != nullptr && !texture->InitTexture(width, height, format, options, images))
  {
    // The id stays in gAllTextures; DestroyBuiltinTextures looks each id up first and passes over
    // one whose object is gone.
    DeleteObject(texture);
    return nullptr;
  }
  return texture;
}

// Calls fill (texel, x, y, z) for every texel of every image of the top
// level, rows in order, x fastest, images (slices or faces) slowest.
template<class Fill>
void FillTexels(Texture2D& texture, Fill fill)
{
  const int32_t width = texture.GetDataWidth(), height = texture.GetDataHeight();
  const int32_t stride = GetBytesFromTextureFormat(texture.GetTextureFormat());
  for (int32_t z = 0; z < texture.GetImageCount(); ++z)
  {
    // Each image's start is computed afresh rather than carried on from the last row, because the
    // complete image size may cover more than the top level written here.
    uint8_t* texel = texture.GetRawImageData() + int64_t(z) * texture.GetCompleteImageSize();
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x, texel += stride)
        fill(texel, x, y, z);
  }
}

// Writes four bytes per texel, so the texture must be RGBA32; in a narrower format the last texels
// would overrun the data.
void FillColor(Texture2D& texture, RGBA color)
{
  FillTexels(texture, [color](uint8_t* texel, int32_t, int32_t, int32_t) { std::memcpy(texel, &color, 4); });
}

Texture2D* MakeSolid(int32_t size, RGBA color, bool mipMap = false)
{
  Texture2D* texture = MakeTexture<Texture2D>(size, size, kTexFormatRGBA32, mipMap ? Texture2D::kMipmapMask : 0, 1);
  if (texture == nullptr)
    return nullptr;
  FillColor(*texture, color);
  // FillTexels wrote only the top level, so a texture made with mips must not take the update that
  // keeps the lower levels as they are.
  if (mipMap)
    texture->UpdateImageData();
  else
    texture->UpdateImageDataKeepMipmaps();
  return texture;
}

// Clamping matters to the ramps and round shapes: with a repeating wrap, filtering at one edge
// would blend in the opposite one, such as 255 into 0 on the greyscale ramp.
void SetClampAndApply(Texture2D& texture)
{
  texture.GetSettings().m_WrapMode = TextureSettings::kWrapClamp;
  texture.ApplySettings();
}

// Binds texture to the device's environment of each name and writes its texel size.
void BindToBuiltinNames(Texture2D* texture, std::initializer_list<const char*> names)
{
  // A maker's null result may be passed straight in; the names then keep what they had.
  if (texture == nullptr || !IsGfxDevice())
    return;
  for (const char* name : names)
  {
    int32_t index = -1;
    if (!FindBuiltinTexEnvParam(name, &index))
      continue;
    // For example index 3 gives vector 66, while index 12 gives 77 and index 13 gives 78.
    const int32_t vector = index == kDitherMaskNameIndex        ? kDitherMaskTexelSizeVector
                           : index == kRandomRotationNameIndex ? kRandomRotationTexelSizeVector
                                                               : kFirstTexelSizeVector + index;
    if (GlazeKit::TexEnv* texEnv = GetGfxDevice().GetBuiltinParamValues().GetTexEnvParam(index))
      texEnv->SetTexture(texture, nullptr, vector);
  }
}

int32_t IdOf(const Texture2D* texture)
{
  return texture != nullptr ? texture->GetInstanceID() : 0;
}

// Each texel holds a 2×2 rotation matrix (c, -s, s, c), with -1..1 packed into 0..1; a reader
// unpacks it with 2t - 1. The generator is taken by reference, so the 256 calls advance the shared
// scripting sequence.
Texture2D* MakeRandomRotation()
{
  Texture2D* texture = MakeTexture<Texture2D>(16, 16, kTexFormatRGBA32, 0, 1);
  if (texture == nullptr)
    return nullptr;
  Xorshift128& random = GetScriptingRandom();
  FillTexels(*texture, [&random](uint8_t* texel, int32_t, int32_t, int32_t) {
    const float angle = 2.0f * kPI * random.NextUnitFloat();
    const float c = std::cos(angle), s = std::sin(angle);
    texel[0] = NormalizedToByte(0.5f + 0.5f * c);
    texel[1] = NormalizedToByte(0.5f - 0.5f * s);
    texel[2] = NormalizedToByte(0.5f + 0.5f * s);
    texel[3] = NormalizedToByte(0.5f + 0.5f * c);
  });
  texture->UpdateImageDataKeepMipmaps();
  return texture;
}

// The width of 256 makes x itself the byte value: column 200 is 200 in all four channels. Both
// rows are alike.
Texture2D* MakeGreyscaleRamp()
{
  Texture2D* texture = MakeTexture<Texture2D>(256, 2, kTexFormatRGBA32, 0, 1);
  if (texture == nullptr)
    return nullptr;
  FillTexels(*texture, [](uint8_t* texel, int32_t x, int32_t, int32_t) { std::memset(texel, x, 4); });
  texture->UpdateImageDataKeepMipmaps();
  SetClampAndApply(*texture);
  return texture;
}

// A kRoundSize-square clamped alpha texture whose texel (x, y) is alpha(x, y).
constexpr int32_t kRoundSize = 64;
template<class Alpha>
Texture2D* MakeRoundAlpha(Alpha alpha)
{
  Texture2D* texture = MakeTexture<Texture2D>(kRoundSize, kRoundSize, kTexFormatAlpha8, 0, 1);
  if (texture == nullptr)
    return nullptr;
  FillTexels(*texture, [&alpha](uint8_t* texel, int32_t x, int32_t y, int32_t) { *texel = alpha(x, y); });
  texture->UpdateImageDataKeepMipmaps();
  SetClampAndApply(*texture);
  return texture;
}

Texture2D* MakeHaloFalloff()
{
  return MakeRoundAlpha([](int32_t x, int32_t y) {
    constexpr int32_t kHalf = kRoundSize / 2;
    const float u = float(x - kHalf) / float(kHalf);
    const float v = float(y - kHalf) / float(kHalf);
    // This is the squared distance, so no root is needed. The cap keeps the corners, where it
    // reaches 2, from going negative before the cast to a byte. Texel (32, 32) gives 255 and (48,
    // 32) gives d = 0.25, hence 191.
    const float d = std::min(u * u + v * v, 1.0f);
    return uint8_t(std::floor((1.0f - d) * 255.0f + 0.5f));
  });
}

// Smooth from 1 at the centre to 0 at the inscribed circle; the outermost
// texels are 0 so that the clamped edge lights nothing outside the cone.
Texture2D* MakeSoftSpotCookie()
{
  return MakeRoundAlpha([](int32_t x, int32_t y) {
    constexpr float kHalf = kRoundSize * 0.5f;
    // Sampled at texel centres, so the middle lies between texels 31 and 32 and the shape is
    // symmetric. Texel (16, 31) has t of about 0.515, which the smoothing curve turns into 133.
    const float u = (float(x) + 0.5f - kHalf) / kHalf;
    const float v = (float(y) + 0.5f - kHalf) / kHalf;
    const float t = Clamp01(1.0f - std::sqrt(u * u + v * v));
    // At this size the curve already rounds to 0 on the border (texel (0, 31) comes to about 0.18
    // of 255); the test keeps that true if the curve or size changes.
    const bool rim = x == 0 || y == 0 || x == kRoundSize - 1 || y == kRoundSize - 1;
    return rim ? uint8_t(0) : uint8_t(std::floor(t * t * (3.0f - 2.0f * t) * 255.0f + 0.5f));
  });
}

Texture2D* MakeAttenuation()
{
  constexpr int32_t kWidth = 1024;
  // This one flag picks both the format and the width of each write, and the two must agree:
  // two-byte writes into Alpha8 would run past the end of the row.
  const bool wide = GetGraphicsCaps().supportsTextureFormat[kTexFormatAlpha16];
  Texture2D* texture = MakeTexture<Texture2D>(kWidth, 1, wide ? kTexFormatAlpha16 : kTexFormatAlpha8, 0, 1);
  if (texture == nullptr)
    return nullptr;
  FillTexels(*texture, [wide](uint8_t* texel, int32_t x, int32_t, int32_t) {
    // Entry x stands for x / 1024, so the table starts at 0 and ends at 1023/1024, never at 1. The
    // result must lie in 0..1 for the rounding below to fit its integer.
    const float a = ComputeLightAttenuation(float(x) / float(kWidth));
    if (wide)
    {
      const uint16_t value = uint16_t(std::floor(a * 65535.0f + 0.5f));
      std::memcpy(texel, &value, 2);
    }
    else
    {
      *texel = uint8_t(std::floor(a * 255.0f + 0.5f));
    }
  });
  texture->UpdateImageDataKeepMipmaps();
  SetClampAndApply(*texture);
  return texture;
}

constexpr RGBA kDefaultGrey = {128, 128, 128, 128};

// A dimension the device lacks, or whose texture fails, keeps the default id it had. These
// textures are remembered only in gAllTextures.
void MakeDefaultTextures()
{
  const GraphicsCaps& caps = GetGraphicsCaps();
  if (Texture2D* texture = MakeSolid(16, kDefaultGrey))
  {
    Texture::SetDefaultTextureID(kTexDim2D, texture->GetTextureID());
    Texture::SetDefaultTextureID(kTexDimAny, texture->GetTextureID());
  }
  if (caps.has3DTexture)
  {
    if (Texture3D* texture = MakeTexture<Texture3D>(1, 1, kTexFormatRGBA32, 0, 1))
    {
      FillColor(*texture, kDefaultGrey);
      texture->UpdateImageDataKeepMipmaps();
      Texture::SetDefaultTextureID(kTexDim3D, texture->GetTextureID());
    }
  }
  if (caps.hasCubemaps)
  {
    // One image per face; FillColor reaches them all because FillTexels walks every image.
    if (Cubemap* texture = MakeTexture<Cubemap>(1, 1, kTexFormatRGBA32, 0, Cubemap::kFaceCount))
    {
      FillColor(*texture, kDefaultGrey);
      texture->UpdateImageDataKeepMipmaps();
      SetClampAndApply(*texture);
      Texture::SetDefaultTextureID(kTexDimCUBE, texture->GetTextureID());
    }
  }
}

// Sixteen slices of a 4×4 ordered pattern: slice k sets the texels whose rank
// is below k, and slice 15 − k is slice k inverted.
Texture3D* MakeDitherMask()
{
  constexpr uint8_t kPattern[16] = {0, 9, 3, 9, 9, 4, 9, 7, 2, 9, 1, 9, 9, 6, 9, 5};
  constexpr int32_t kSlices = 16;
  Texture3D* texture = MakeTexture<Texture3D>(4, 4, kTexFormatAlpha8, 0, kSlices);
  if (texture == nullptr)
    return nullptr;
  FillTexels(*texture, [&](uint8_t* texel, int32_t x, int32_t y, int32_t z) {
    // Slice 3 has k = 3 and sets 3 of the 16 texels; slice 12 also has k = 3 but is inverted, so
    // it sets 13. Slice 0 is empty and slice 15 full.
    const int32_t k = z < kSlices / 2 ? z : kSlices - 1 - z;
    const bool set = kPattern[y * 4 + x] < k;
    *texel = (set != (z >= kSlices / 2)) ? 255 : 0;
  });
  // Point filtering keeps each sample at exactly 0 or 255; blending texels or slices would give
  // values between.
  texture->GetSettings().m_FilterMode = TextureSettings::kFilterPoint;
  texture->GetSettings().m_Aniso = 0;
  texture->UpdateImageDataKeepMipmaps();
  texture->ApplySettings();
  return texture;
}

// Null for id 0, for an object that cannot be found, and for one of another type. Only a positive
// id is worth a load attempt.
template<class T>
T* FindTexture(int32_t id)
{
  if (id == 0)
    return nullptr;
  Object* object = FindObjectById(id);
  if (object == nullptr && id > 0)
    object = LoadObjectById(id);
  return dynamic_cast<T*>(object);
}
}

void CreateBuiltinTextures()
{
  if (gCreated)
    return;
  // Set before any texture is made, so a failed one is not retried until DestroyBuiltinTextures
  // clears the flag.
  gCreated = true;

  BindToBuiltinNames(MakeSolid(4, {127, 127, 255, 127}), {"bump"});
  Texture2D* white = MakeSolid(4, {255, 255, 255, 255});
  BindToBuiltinNames(white, {"white"});
  gWhiteTexture = IdOf(white);
  Texture2D* black = MakeSolid(4, {0, 0, 0, 0});
  BindToBuiltinNames(black, {"black", "lightmap", "brimo_Lightmap", "brimo_LightmapInd", "brimo_LightmapThird"});
  gBlackTexture = IdOf(black);
  BindToBuiltinNames(MakeRandomRotation(), {"brimo_RandomRotation16"});
  BindToBuiltinNames(MakeSolid(4, {255, 0, 0, 0}, true), {"red"});
  BindToBuiltinNames(MakeSolid(4, {127, 127, 127, 127}), {"gray", "grey"});
  BindToBuiltinNames(MakeGreyscaleRamp(), {"grayscaleRamp", "greyscaleRamp"});
  gHaloTexture = IdOf(MakeHaloFalloff());
  gAttenuationTexture = IdOf(MakeAttenuation());
  gSpotCookieTexture = IdOf(MakeSoftSpotCookie());
  MakeDefaultTextures();
  // Without 3D textures the id stays 0 and GetBuiltinDitherMaskTexture answers null.
  if (GetGraphicsCaps().has3DTexture)
  {
    Texture3D* dither = MakeDitherMask();
    BindToBuiltinNames(dither, {"_DitherMaskLOD"});
    gDitherMaskTexture = IdOf(dither);
  }
}

Texture2D* GetBuiltinWhiteTexture()
{
  return FindTexture<Texture2D>(gWhiteTexture);
}

Texture2D* GetBuiltinBlackTexture()
{
  return FindTexture<Texture2D>(gBlackTexture);
}

Texture2D* GetBuiltinAttenuationTexture()
{
  return FindTexture<Texture2D>(gAttenuationTexture);
}

Texture2D* GetBuiltinHaloTexture()
{
  return FindTexture<Texture2D>(gHaloTexture);
}

Texture2D* GetBuiltinDitherMaskTexture()
{
  return FindTexture<Texture2D>(gDitherMaskTexture);
}

Texture2D* GetBuiltinSpotCookieTexture()
{
  return FindTexture<Texture2D>(gSpotCookieTexture);
}

void DestroyBuiltinTextures()
{
  // Looked up by id because a texture may already have been deleted by someone else.
  for (int32_t id : gAllTextures)
    if (Object* texture = FindObjectById(id))
      DeleteObject(texture);
  gAllTextures.clear();
  // Clears every dimension, so no default still names a deleted texture.
  for (int32_t dimension = 0; dimension < kTexDimCount; ++dimension)
    Texture::SetDefaultTextureID(dimension, TextureID());
  gWhiteTexture = gBlackTexture = gAttenuationTexture = gHaloTexture = gDitherMaskTexture = gSpotCookieTexture = 0;
  gCreated = false;
}

// An empty id when the black texture does not exist, so callers need no null check on the texture.
TextureID GetBuiltinBlackTextureID()
{
  const Texture2D* black = GetBuiltinBlackTexture();
  return black != nullptr ? black->GetTextureID() : TextureID();
}
