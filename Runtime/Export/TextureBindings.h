#pragma once
// The native side of BrimoEngine.Texture, Texture2D and Cubemap: sampling
// settings, construction, pixel access, resizing, compression, encoding,
// image loading, atlas packing and reading the screen back.
//
// Every 2D pixel call first requires the texture to be readable (scripts get
// BrimoException with the import-settings text); cubemap pixel calls log the
// same text and do nothing instead. Pixel-level errors (levels, rectangles,
// short arrays) are the texture's to log. Sizes that come from a script and
// would overflow an element count give null, never a short array.

#include <cstdint>
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Mono/MonoTypes.h"

// Whether scripts may read the screen back (Texture2D.ReadPixels). Set at
// start; cleared for good once a script used a downloaded texture that no
// cross-domain policy allowed.
bool IsScreenReadAllowed();
void SetScreenReadAllowed(bool allowed);

// --- Texture -----------------------------------------------------------------------
int32_t Texture_Internal_GetWidth(MonoObject* texture);
int32_t Texture_Internal_GetHeight(MonoObject* texture);
int32_t Texture_get_filterMode(MonoObject* self);
void Texture_set_filterMode(MonoObject* self, int32_t value);
int32_t Texture_get_anisoLevel(MonoObject* self);
void Texture_set_anisoLevel(MonoObject* self, int32_t value);
int32_t Texture_get_wrapMode(MonoObject* self);
void Texture_set_wrapMode(MonoObject* self, int32_t value);
float Texture_get_mipMapBias(MonoObject* self);
void Texture_set_mipMapBias(MonoObject* self, float value);
void Texture_Internal_GetTexelSize(MonoObject* texture, Vector2f* output);
int32_t Texture_GetNativeTextureID(MonoObject* self);

// --- Texture2D ---------------------------------------------------------------------
// A failed initialisation deletes the new object and raises.
void Texture2D_Internal_Create(MonoObject* self, int32_t width, int32_t height, int32_t format, uint8_t mipmap,
                               uint8_t linear);
int32_t Texture2D_get_mipmapCount(MonoObject* self);
int32_t Texture2D_get_format(MonoObject* self);
void Texture2D_SetPixel(MonoObject* self, int32_t x, int32_t y, const ColorRGBAf* color);
ColorRGBAf Texture2D_GetPixel(MonoObject* self, int32_t x, int32_t y);
ColorRGBAf Texture2D_GetPixelBilinear(MonoObject* self, float u, float v);
void Texture2D_SetPixels(MonoObject* self, int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight,
                         MonoArray* colors, int32_t miplevel);
// An array shorter than the level is logged and nothing is written.
void Texture2D_SetPixels32(MonoObject* self, MonoArray* colors, int32_t miplevel);
// Null when the block's element count is negative or overflows 32 bits.
MonoArray* Texture2D_GetPixels(MonoObject* self, int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight,
                               int32_t miplevel);
MonoArray* Texture2D_GetPixels32(MonoObject* self, int32_t miplevel);
void Texture2D_Apply(MonoObject* self, uint8_t updateMipmaps, uint8_t makeNoLongerReadable);
uint8_t Texture2D_Internal_ResizeWH(MonoObject* self, int32_t width, int32_t height);
uint8_t Texture2D_Resize(MonoObject* self, int32_t width, int32_t height, int32_t format, uint8_t hasMipMap);
// JPEG or PNG bytes into the texture, compressed when it was DXT before;
// false (the texture an 8×8 question mark) when neither decoder takes them.
uint8_t Texture2D_LoadImage(MonoObject* self, MonoArray* data);
void Texture2D_Compress(MonoObject* self, uint8_t highQuality);
// Sources that are null, gone or not readable count as missing (the last
// logged); the rectangles, one per source, or null when packing failed.
MonoArray* Texture2D_PackTextures(MonoObject* self, MonoArray* textures, int32_t padding, int32_t maximumAtlasSize,
                                  uint8_t makeNoLongerReadable);
// Raises SecurityException while screen reads are not allowed.
void Texture2D_ReadPixels(MonoObject* self, const Rectf* source, int32_t destX, int32_t destY,
                          uint8_t recalculateMipMaps);
MonoArray* Texture2D_EncodeToPNG(MonoObject* self);

// --- Cubemap -----------------------------------------------------------------------
void Cubemap_Internal_Create(MonoObject* self, int32_t size, int32_t format, uint8_t mipmap);
void Cubemap_SetPixel(MonoObject* self, int32_t face, int32_t x, int32_t y, const ColorRGBAf* color);
ColorRGBAf Cubemap_GetPixel(MonoObject* self, int32_t face, int32_t x, int32_t y);
MonoArray* Cubemap_GetPixels(MonoObject* self, int32_t face, int32_t miplevel);
void Cubemap_SetPixels(MonoObject* self, MonoArray* colors, int32_t face, int32_t miplevel);
void Cubemap_Apply(MonoObject* self, uint8_t updateMipmaps);
int32_t Cubemap_get_format(MonoObject* self);
