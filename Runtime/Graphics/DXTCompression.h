#pragma once
// DXT block compression: 32-bit RGBA pixels (bytes r, g, b, a) to and from
// 4×4 blocks in the DXT1 (texture format 10, 8 bytes a block), DXT3 (11) and
// DXT5 (12, 16 bytes a block, alpha part first) layouts.
//
// Both directions trust their buffers: the caller sizes them from the image
// size (ceil(width / 4) × ceil(height / 4) blocks). The decoder writes whole
// blocks, so its destination must be rounded up to whole blocks too. Neither
// allocates; any thread may call them (the encoder's tables are built once
// per process under std::call_once, since textures are compressed on worker
// threads too).

#include <cstdint>

// Compresses a width × height image (row length = width) into DXT5 blocks with
// `alpha`, DXT1 blocks without; `dither` diffuses the end-point quantisation
// error. Nothing is written for a width or height below 1.
void CompressImageDXT(int32_t width, int32_t height, const uint8_t* sourceRGBA, uint8_t* destination, bool alpha,
                      bool dither);

// Decodes ceil(width / 4) × ceil(height / 4) blocks of `format` into RGBA
// pixels, block (bx, by) at pixel (4bx, 4by) of a destination whose rows are
// `destinationRowPixels` long. False, and nothing written, for a format other
// than 10, 11 or 12 or a size below 1.
bool DecompressDXTImage(int32_t format, int32_t width, int32_t height, const uint8_t* sourceBlocks,
                        int32_t destinationRowPixels, uint8_t* destinationRGBA);
// The same, for callers that hold an image as (pixels, size, format).
bool DecompressDXTImage(const uint8_t* sourceBlocks, int32_t width, int32_t height, int32_t format,
                        uint8_t* destinationRGBA, int32_t destinationRowPixels);

// Bytes of one block of a DXT format (8 or 16); 0 for any other format.
int32_t GetDXTBlockBytes(int32_t format);

// The encoder's lookup tables. SingleColorMatch5/6[v] hold the (max, min)
// 5- or 6-bit end-point pair whose two-thirds colour lies closest to v.
struct DXTEncoderTables
{
  uint8_t expandTo8From5[32];
  uint8_t expandTo8From6[64];
  // Indexed with value + 8, for values -8 … 263.
  uint8_t ditherQuantRB[256 + 16];
  uint8_t ditherQuantG[256 + 16];
  uint8_t singleColorMatch5[256][2];
  uint8_t singleColorMatch6[256][2];
};
const DXTEncoderTables& GetDXTEncoderTables();
