/*
 * Script calls on textures, 2D textures and cubemaps are carried out here on the native objects
 * behind the wrappers. A call resolves its wrapper, checks what the script handed in, and passes
 * sizes and raw element pointers of script arrays to the native texture. Creation runs in two
 * steps: CreateScriptTexture makes and clears the texture, then JoinScriptTexture ties it to the
 * wrapper. Unreadable pixels are treated differently by kind: ReadableTexture raises, while
 * ReadableCubemap logs and gives null, which its callers must test. The one piece of shared state
 * is the flag that permits reading the screen.
 */
#include "Runtime/Export/TextureBindings.h"
#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <vector>
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Geometry/TextureAtlas.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ImageDecoding.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingArrays.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Consulted by Texture2D_ReadPixels. Relaxed loads and stores are enough because the flag stands
// alone: no other data is published through it.
std::atomic<bool> gScreenReadAllowed{true};

// Used as a format both for the raised and for the logged message, each with the texture's name as
// the single argument, so it must keep exactly one %s.
constexpr const char kTextureNotReadableText[] =
  "Texture '%s' is not readable, the texture memory can not be accessed from scripts. You can make the texture "
  "readable in the Texture Import Settings.";
// What Cubemap_GetPixel answers when the cubemap is not readable.
const ColorRGBAf kTextureBindingWhite(1.0f, 1.0f, 1.0f, 1.0f);

// Null while there is no MonoManager. Callers then pass on a null class instead of reading through
// the missing table.
const CommonScriptingClasses* TextureCommonClasses()
{
  const MonoManager* manager = GetMonoManager();
  return manager != nullptr ? &manager->GetCommonClasses() : nullptr;
}

MonoClass* ColorClass()
{
  const CommonScriptingClasses* classes = TextureCommonClasses();
  return classes != nullptr ? classes->color : nullptr;
}

Texture& TextureOf(MonoObject* self)
{
  return *ScriptingObjectToObject<Texture>(self);
}

// Self of a 2D pixel call: raises for a gone self, then for an unreadable one.
Texture2D& ReadableTexture(MonoObject* self)
{
  Texture2D* texture = ScriptingObjectToObject<Texture2D>(self);
  if (!texture->IsReadable())
    RaiseEngineException(kTextureNotReadableText, texture->GetName());
  return *texture;
}

// Cubemap pixel calls are not refused, only logged.
Cubemap* ReadableCubemap(MonoObject* self)
{
  // A gone self still raises here, so a null result means only that the cubemap is unreadable, and
  // the error has then already been logged.
  Cubemap* cubemap = ScriptingObjectToObject<Cubemap>(self);
  if (cubemap->IsReadable())
    return cubemap;
  ErrorStringObject(FormatString(kTextureNotReadableText, cubemap->GetName()).c_str(), cubemap->GetInstanceID());
  return nullptr;
}

// The size of a level: the data size shifted by the level, at least 1 (a
// level outside 0..31 counts as the smallest).
int32_t LevelSize(int32_t size, int32_t level)
{
  // The range test comes before the shift because shifting a 32-bit value by a negative count or
  // by 32 and more is undefined. A size of 256 gives 32 at level 3; at level 10 the shift gives 0,
  // which is raised to 1.
  return level < 0 || level > 31 ? 1 : std::max(1, size >> level);
}

// The script-made texture behind self: constructed, initialised and joined,
// or deleted again and raised for parameters the texture refuses.
template<class T>
T* CreateScriptTexture(MonoObject* self, int32_t width, int32_t height, int32_t format, bool mipmap,
                       int32_t imageCount)
{
  // Tested before the texture exists, so there is nothing to free when this raises.
  if (self == nullptr)
    RaiseNullReferenceException();
  T* texture = static_cast<T*>(ProduceObject<T>(kMemTexture, kCreateObjectDefault));
  if (texture == nullptr)
    throw std::bad_alloc();
  AssignInstanceId(texture);
  texture->Reset();
  if (!texture->InitTexture(width, height, format, mipmap ? Texture2D::kMipmapMask : 0, imageCount))
  {
    // The texture is not yet connected to self, so deleting it leaves no wrapper pointing at it.
    // It has to go before the raise, after which nobody would hold the pointer.
    DeleteObject(texture);
    RaiseEngineException("Failed to create texture because of invalid parameters.");
  }
  // A new texture starts cleared: scripts must never read what the heap held.
  if (uint8_t* pixels = texture->GetRawImageData())
    std::memset(pixels, 0, size_t(texture->GetCompleteImageSize()) * size_t(texture->GetImageCount()));
  // Still unconnected: the caller may finish its settings and must then hand it to
  // JoinScriptTexture.
  return texture;
}

// Second half of creation, kept apart so that a caller can set properties before PostLoad runs.
// Cubemaps come through here too, as a kind of Texture2D.
void JoinScriptTexture(MonoObject* self, Texture2D* texture)
{
  ConnectScriptObject(self, texture);
  texture->PostLoad(kPostLoadCreated);
}

// Colour arrays of an element count that a script's sizes gave.
MonoArray* NewColorArray(int64_t count)
{
  // The count arrives in 64 bits so that a product of two sizes can be judged before it is
  // narrowed: 65536 by 65536 is 4294967296, which gives null here, where 32 bits would have
  // wrapped to 0.
  if (count < 0 || count > std::numeric_limits<int32_t>::max())
    return nullptr;
  return CreateScriptArray(ColorClass(), uintptr_t(count));
}

// Null for an empty array, so the address of element 0 is not asked for when there is no such
// element.
const ColorRGBAf* ColorElements(MonoArray* colors, uintptr_t length)
{
  return length != 0 ? static_cast<const ColorRGBAf*>(GetScriptArrayElementAddress(colors, sizeof(ColorRGBAf), 0))
                     : nullptr;
}

// The native setters get their length as a signed 32-bit number; a longer array is reported as
// 2147483647 instead of wrapping to a negative or small count.
int32_t ClampedLength(uintptr_t length)
{
  return int32_t(std::min<uintptr_t>(length, uintptr_t(std::numeric_limits<int32_t>::max())));
}
}

bool IsScreenReadAllowed()
{
  return gScreenReadAllowed.load(std::memory_order_relaxed);
}

void SetScreenReadAllowed(bool allowed)
{
  gScreenReadAllowed.store(allowed, std::memory_order_relaxed);
}

// --- Texture -------------------------------------------------------------------------

int32_t Texture_Internal_GetWidth(MonoObject* texture)
{
  return TextureOf(texture).GetDataWidth();
}

int32_t Texture_Internal_GetHeight(MonoObject* texture)
{
  return TextureOf(texture).GetDataHeight();
}

int32_t Texture_get_filterMode(MonoObject* self)
{
  return TextureOf(self).GetSettings().m_FilterMode;
}

void Texture_set_filterMode(MonoObject* self, int32_t value)
{
  TextureOf(self).SetFilterMode(value);
}

int32_t Texture_get_anisoLevel(MonoObject* self)
{
  return TextureOf(self).GetSettings().m_Aniso;
}

void Texture_set_anisoLevel(MonoObject* self, int32_t value)
{
  TextureOf(self).SetAnisoLevel(value);
}

int32_t Texture_get_wrapMode(MonoObject* self)
{
  return TextureOf(self).GetSettings().m_WrapMode;
}

void Texture_set_wrapMode(MonoObject* self, int32_t value)
{
  TextureOf(self).SetWrapMode(value);
}

float Texture_get_mipMapBias(MonoObject* self)
{
  return TextureOf(self).GetMipBias();
}

void Texture_set_mipMapBias(MonoObject* self, float value)
{
  TextureOf(self).SetMipMapBias(value);
}

void Texture_Internal_GetTexelSize(MonoObject* texture, Vector2f* output)
{
  // Resolved before the output is written, so a raise leaves the caller's vector as it was.
  const Texture& self = TextureOf(texture);
  *output = Vector2f(self.GetTexelSizeX(), self.GetTexelSizeY());
}

int32_t Texture_GetNativeTextureID(MonoObject* self)
{
  return TextureOf(self).GetTextureID().m_ID;
}

// --- Texture2D -----------------------------------------------------------------------

void Texture2D_Internal_Create(MonoObject* self, int32_t width, int32_t height, int32_t format, uint8_t mipmap,
                               uint8_t linear)
{
  Texture2D* texture = CreateScriptTexture<Texture2D>(self, width, height, format, mipmap != 0, 1);
  // Linear data is not sRGB.
  texture->SetDataIsSRGB(linear == 0);
  // Joined last, so the colour space chosen above is already in place when PostLoad runs.
  JoinScriptTexture(self, texture);
}

int32_t Texture2D_get_mipmapCount(MonoObject* self)
{
  return ScriptingObjectToObject<Texture2D>(self)->CountMipmaps();
}

int32_t Texture2D_get_format(MonoObject* self)
{
  return ScriptingObjectToObject<Texture2D>(self)->GetTextureFormat();
}

void Texture2D_SetPixel(MonoObject* self, int32_t x, int32_t y, const ColorRGBAf* color)
{
  ReadableTexture(self).SetPixel(0, x, y, *color);
}

ColorRGBAf Texture2D_GetPixel(MonoObject* self, int32_t x, int32_t y)
{
  return ReadableTexture(self).GetPixel(0, x, y);
}

ColorRGBAf Texture2D_GetPixelBilinear(MonoObject* self, float u, float v)
{
  return ReadableTexture(self).GetPixelBilinear(0, u, v);
}

void Texture2D_SetPixels(MonoObject* self, int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight,
                         MonoArray* colors, int32_t miplevel)
{
  // The order decides which error a script sees: a gone self, then an unreadable texture, then a
  // null array.
  Texture2D& texture = ReadableTexture(self);
  ScriptingRequireArgument(colors);
  const uintptr_t length = GetScriptArrayLength(colors);
  // The array's length travels along with the block size, as the two come separately from the
  // script and need not agree. The final 0 is the image to write, the place where
  // Cubemap_SetPixels passes its face.
  texture.SetPixels(x, y, blockWidth, blockHeight, ClampedLength(length), ColorElements(colors, length), miplevel, 0);
}

void Texture2D_SetPixels32(MonoObject* self, MonoArray* colors, int32_t miplevel)
{
  Texture2D& texture = ReadableTexture(self);
  ScriptingRequireArgument(colors);
  const uintptr_t length = GetScriptArrayLength(colors);
  const ColorRGBA32* elements =
    length != 0 ? static_cast<const ColorRGBA32*>(GetScriptArrayElementAddress(colors, sizeof(ColorRGBA32), 0))
                : nullptr;
  // No block is given here: only the level, the colours and their count are passed on.
  texture.SetPixels32(miplevel, elements, ClampedLength(length));
}

MonoArray* Texture2D_GetPixels(MonoObject* self, int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight,
                               int32_t miplevel)
{
  Texture2D& texture = ReadableTexture(self);
  // Each side is tested on its own because the product would hide two negatives: -2 by -3 gives 6,
  // which looks like a valid count.
  if (blockWidth < 0 || blockHeight < 0)
    return nullptr;
  // One side is widened first, so the multiplication is done in 64 bits and NewColorArray sees the
  // true count.
  MonoArray* result = NewColorArray(int64_t(blockWidth) * blockHeight);
  // A block with a zero side returns the empty array at once, before an element address is needed.
  if (result == nullptr || GetScriptArrayLength(result) == 0)
    return result;
  texture.GetPixels(x, y, blockWidth, blockHeight, miplevel,
                    static_cast<ColorRGBAf*>(GetScriptArrayElementAddress(result, sizeof(ColorRGBAf), 0)), 0);
  return result;
}

MonoArray* Texture2D_GetPixels32(MonoObject* self, int32_t miplevel)
{
  Texture2D& texture = ReadableTexture(self);
  // The level is not checked yet. LevelSize gives 1 for a negative level, so the array made below
  // has one element in that case, and the failed read reports the bad level.
  const int32_t width = LevelSize(texture.GetDataWidth(), miplevel);
  const int32_t height = LevelSize(texture.GetDataHeight(), miplevel);
  const CommonScriptingClasses* classes = TextureCommonClasses();
  MonoArray* result = CreateScriptArray(classes != nullptr ? classes->color32 : nullptr, uintptr_t(width) * height);
  if (result == nullptr)
    return nullptr;
  // Describes the script array's own memory as an image, four bytes to a pixel and rows without
  // padding, so the level is read straight into the array with no copy between.
  ImageReference destination(width, height, width * 4, kTexFormatRGBA32,
                             GetScriptArrayElementAddress(result, sizeof(ColorRGBA32), 0));
  // A failure is logged, not raised, and the array is still returned. The level is checked only
  // now, to choose between the two messages.
  if (!texture.ReadMipAsRGBA32(miplevel, destination))
    ErrorStringObject(miplevel < 0 || miplevel >= texture.CountMipmaps() ? "Invalid mip level"
                                                                          : "Failed to get pixels of texture",
                      texture.GetInstanceID());
  return result;
}

void Texture2D_Apply(MonoObject* self, uint8_t updateMipmaps, uint8_t makeNoLongerReadable)
{
  Texture2D& texture = ReadableTexture(self);
  if (makeNoLongerReadable != 0)
    texture.MakeUnreloadable();
  // Compressed formats take the second path even when the script asks for new mipmaps, so the
  // levels they already hold are kept. Uncompressed ones rebuild them only on request.
  if (!IsAnyCompressedTextureFormat(texture.GetTextureFormat()) && updateMipmaps != 0)
    texture.UpdateImageData();
  else
    texture.UpdateImageDataKeepMipmaps();
}

uint8_t Texture2D_Internal_ResizeWH(MonoObject* self, int32_t width, int32_t height)
{
  Texture2D& texture = ReadableTexture(self);
  // Only the size changes: the present format and the presence of mipmaps are passed back in.
  // Texture2D_Resize lets the script choose both.
  return ScriptingBool(texture.ResizeWithFormat(width, height, texture.GetTextureFormat(), texture.HasMipMap()));
}

uint8_t Texture2D_Resize(MonoObject* self, int32_t width, int32_t height, int32_t format, uint8_t hasMipMap)
{
  return ScriptingBool(ScriptingObjectToObject<Texture2D>(self)->ResizeWithFormat(width, height, format, hasMipMap != 0));
}

uint8_t Texture2D_LoadImage(MonoObject* self, MonoArray* data)
{
  Texture2D* texture = ScriptingObjectToObject<Texture2D>(self);
  ScriptingRequireArgument(data);
  // Taken before loading, since the format the texture has now decides the outcome: DXT1, DXT3 or
  // DXT5 asks for DXT compression of the loaded image, any other format for none.
  const int32_t format = texture->GetTextureFormat();
  const bool compress = format == kTexFormatDXT1 || format == kTexFormatDXT3 || format == kTexFormatDXT5;
  const uintptr_t size = GetScriptArrayLength(data);
  // An empty array is passed on as a null pointer with size 0, leaving LoadImage to turn it down
  // or not.
  const uint8_t* bytes = size != 0 ? static_cast<const uint8_t*>(GetScriptArrayElementAddress(data, 1, 0)) : nullptr;
  return ScriptingBool(LoadImage(*texture, bytes, size, compress ? kImageCompressionDXT : kImageCompressionNone, false));
}

void Texture2D_Compress(MonoObject* self, uint8_t highQuality)
{
  ScriptingObjectToObject<Texture2D>(self)->Compress(highQuality != 0);
}

MonoArray* Texture2D_PackTextures(MonoObject* self, MonoArray* textures, int32_t padding, int32_t maximumAtlasSize,
                                  uint8_t makeNoLongerReadable)
{
  // Everything that may raise comes before anything that owns memory.
  Texture2D* atlas = ScriptingObjectToObject<Texture2D>(self);
  ScriptingRequireArgument(textures);
  const CommonScriptingClasses* classes = TextureCommonClasses();
  const uintptr_t count = GetScriptArrayLength(textures);
  MonoArray* result = CreateScriptArray(classes != nullptr ? classes->rect : nullptr, count);
  if (result == nullptr)
    return nullptr;

  // One slot per script element, null until filled. Slots are not closed up when a texture is
  // skipped, so rectangle i always belongs to element i of the script's array.
  std::vector<Texture2D*> sources(count, nullptr);
  for (uintptr_t i = 0; i < count; ++i)
  {
    MonoObject* element = GetScriptArrayElement(textures, i);
    // A null element becomes a null source; it does not raise as a null self would.
    Texture2D* texture =
      element != nullptr ? static_cast<Texture2D*>(ResolveWrapperObject(element, Texture2D::kClassID)) : nullptr;
    // An unreadable texture is logged and treated like a missing one, and the remaining textures
    // are still packed.
    if (texture != nullptr && !texture->IsReadable())
    {
      ErrorString("Texture atlas needs textures to have Readable flag set!");
      texture = nullptr;
    }
    sources[i] = texture;
  }
  std::vector<Rectf> rects(count);
  // On failure the script gets null, not the result array made earlier, whose rectangles have not
  // been filled in.
  if (!PackTexturesIntoAtlas(*atlas, maximumAtlasSize, int32_t(count), sources.data(), rects.data(), padding, true,
                             makeNoLongerReadable != 0))
    return nullptr;
  for (uintptr_t i = 0; i < count; ++i)
    *static_cast<Rectf*>(GetScriptArrayElementAddress(result, sizeof(Rectf), i)) = rects[i];
  return result;
}

void Texture2D_ReadPixels(MonoObject* self, const Rectf* source, int32_t destX, int32_t destY,
                          uint8_t recalculateMipMaps)
{
  Texture2D& texture = ReadableTexture(self);
  // Asked only after self has proved alive and readable, so those errors come before the security
  // one.
  if (!IsScreenReadAllowed())
    RaiseSecurityException("Reading from the screen is not allowed when you have used a downloaded texture without "
                           "proper crossdomain.xml authorization");
  // IsGfxDevice is tested first so that GetGfxDevice is not called without a device; in that case
  // nothing is flipped.
  const bool flip = IsGfxDevice() && GetGfxDevice().GetInvertProjectionMatrix();
  // Truncation toward zero, as scripts' rectangles have always been read.
  texture.ReadPixels(0, int32_t(source->x), int32_t(source->y), int32_t(source->width), int32_t(source->height), destX,
                     destY, flip, recalculateMipMaps != 0);
}

MonoArray* Texture2D_EncodeToPNG(MonoObject* self)
{
  Texture2D& texture = ReadableTexture(self);
  std::vector<uint8_t> encoded;
  // A texture that can't be encoded gives null, not an empty array.
  if (!texture.EncodeToPNG(encoded))
    return nullptr;
  const CommonScriptingClasses* classes = TextureCommonClasses();
  return ValuesToScriptArray(classes != nullptr ? classes->systemByte : nullptr, encoded.data(), encoded.size());
}

// --- Cubemap -------------------------------------------------------------------------

void Cubemap_Internal_Create(MonoObject* self, int32_t size, int32_t format, uint8_t mipmap)
{
  // The one size serves as width and height, which keeps the faces square, and the image count is
  // the number of faces. No colour space is set between the two steps, unlike for 2D textures.
  JoinScriptTexture(self, CreateScriptTexture<Cubemap>(self, size, size, format, mipmap != 0, Cubemap::kFaceCount));
}

void Cubemap_SetPixel(MonoObject* self, int32_t face, int32_t x, int32_t y, const ColorRGBAf* color)
{
  // For an unreadable cubemap the write is dropped; ReadableCubemap has already logged why.
  if (Cubemap* cubemap = ReadableCubemap(self))
    cubemap->SetPixel(face, x, y, *color);
}

ColorRGBAf Cubemap_GetPixel(MonoObject* self, int32_t face, int32_t x, int32_t y)
{
  Cubemap* cubemap = ReadableCubemap(self);
  return cubemap != nullptr ? cubemap->GetPixel(face, x, y) : kTextureBindingWhite;
}

MonoArray* Cubemap_GetPixels(MonoObject* self, int32_t face, int32_t miplevel)
{
  Cubemap* cubemap = ScriptingObjectToObject<Cubemap>(self);
  const int32_t size = LevelSize(cubemap->GetDataWidth(), miplevel);
  MonoArray* result = NewColorArray(int64_t(size) * size);
  // The array is made before readability is tested, so an unreadable cubemap yields an array of
  // the level's full size with no pixels copied in, not null.
  if (result == nullptr || ReadableCubemap(self) == nullptr)
    return result;
  cubemap->GetPixels(0, 0, size, size, miplevel,
                     static_cast<ColorRGBAf*>(GetScriptArrayElementAddress(result, sizeof(ColorRGBAf), 0)), face);
  return result;
}

void Cubemap_SetPixels(MonoObject* self, MonoArray* colors, int32_t face, int32_t miplevel)
{
  // Self is resolved here first so that a gone cubemap raises ahead of a null array; the readable
  // test, which only logs, comes last.
  Cubemap* cubemap = ScriptingObjectToObject<Cubemap>(self);
  ScriptingRequireArgument(colors);
  if (ReadableCubemap(self) == nullptr)
    return;
  // The block is always the whole face at this level: a cubemap of 128 at level 2 gives 32 by 32,
  // or 1024 colours.
  const int32_t size = LevelSize(cubemap->GetDataWidth(), miplevel);
  const uintptr_t length = GetScriptArrayLength(colors);
  cubemap->SetPixels(0, 0, size, size, ClampedLength(length), ColorElements(colors, length), miplevel, face);
}

void Cubemap_Apply(MonoObject* self, uint8_t updateMipmaps)
{
  Cubemap* cubemap = ScriptingObjectToObject<Cubemap>(self);
  // The flag alone picks the path; the format is not looked at, as it is in Texture2D_Apply.
  if (updateMipmaps != 0)
    cubemap->UpdateImageData();
  else
    cubemap->UpdateImageDataKeepMipmaps();
}

int32_t Cubemap_get_format(MonoObject* self)
{
  return ScriptingObjectToObject<Cubemap>(self)->GetTextureFormat();
}
