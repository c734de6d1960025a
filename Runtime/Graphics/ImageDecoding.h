#pragma once
// Filling a Texture2D from JPEG or PNG file bytes (scripts' LoadImage and
// downloaded images). The decoders write rows bottom-up into the texture's
// first image, or, when the texture is to be DXT compressed, into an RGBA32
// buffer that LoadImage compresses level by level. Bytes neither decoder
// takes leave an 8×8 question mark.
//
// The bytes are outside data: headers above the texture size limit are
// refused before any row is allocated, library errors jump back into the
// decoder that met them, and a decoder that fails leaves the texture valid
// (possibly resized, never half-allocated).

#include <cstddef>
#include <cstdint>

class Texture2D;

// Compression requests of LoadImage.
enum ImageCompression : int32_t
{
  kImageCompressionNone = 0,
  kImageCompressionDXT = 1,
  kImageCompressionDXTDithered = 2
};

// False when neither decoder took the bytes (the texture then holds the
// question mark, uploaded like any image).
bool LoadImage(Texture2D& texture, const uint8_t* data, size_t size, int32_t compression, bool makeNonReadable);

// The decoders alone. When compressing they hand back the RGBA32 buffer
// (level 0, with room for the mip chain when the texture has mip maps),
// which the caller frees with FreeDecodedImage, also after a failure.
bool LoadJPEGIntoTexture(Texture2D& texture, const uint8_t* data, size_t size, bool compress, uint8_t** outRGBA);
bool LoadPNGIntoTexture(Texture2D& texture, const uint8_t* data, size_t size, bool compress, uint8_t** outRGBA);
void FreeDecodedImage(uint8_t* rgba);

// False when width + 3 or height + 3 overflows 32 bits, when width × height
// does, or when width × height × 16 does not fit a signed 32-bit integer.
bool CheckImageSize(int32_t width, int32_t height);
