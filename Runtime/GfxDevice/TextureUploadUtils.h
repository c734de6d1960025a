#pragma once
// The steps of a texture upload that every desktop back end shares (OpenGL
// and Direct3D 9): which format the data goes up in, how far a mip chain is
// cut so that it fits the largest texture size and the free video memory,
// and how one level is decoded, converted or scaled on the way.
//
// The level data comes from stored textures, so a chain never trusts its
// counts: sizes and offsets are 64-bit, a level is handed out only while its
// bytes lie inside the data given, and the mip count is cut to what the size
// allows. The budget is read from the capability record (video memory,
// largest texture size) and from the caller's frame statistics.

#include <cstdint>
#include "Runtime/Graphics/Image.h"

class GfxDeviceStats;

// Upload decision for one texture (format, usage mode, colour space):
// `compressed` for DXT data (formats 10-12); `decompress` when the data must
// go up as RGBA32 instead (DXT data the device cannot sample or whose usage
// or colour space needs decoding, and the formats no desktop device samples:
// 13-20, 30-36, 38-40). The usage mode is cut to 0 unless it is 2 (RGBM
// lightmap) on a device that cannot decode RGBM in fixed-function passes.
void DecideTextureUploadFormat(int32_t format, int32_t& usageMode, int32_t colorSpace, bool& compressed,
                               bool& decompress);

// A 2D mip chain being walked from its first kept level: the source level
// in the data and the size it goes up at.
struct TextureLevelChain
{
  TextureLevelChain(const uint8_t* data, int64_t dataSize, int32_t width, int32_t height, int32_t format,
                    int32_t mipCount);

  // The current source level's bytes, or null when they pass the data.
  const uint8_t* LevelData() const;
  int64_t LevelSize() const;

  const uint8_t* data;
  int64_t dataSize;
  int64_t offset = 0;  // of the current source level
  int32_t format;
  int32_t sourceWidth, sourceHeight;
  int32_t targetWidth, targetHeight;
  int32_t levelCount;  // source levels from the current one on
};

// Drops top levels asked for (never a compressed level of 3 pixels or less)
// and then halves the target while it is larger than the device allows or
// needs more than 0.4 of the free video memory, skipping a source level for
// each halving while one is left. Logs each halving; true when reduced.
bool FitTextureToMemory(TextureLevelChain& chain, int32_t uploadFormat, bool compressedUpload, int32_t skipMipLevels,
                        const GfxDeviceStats& stats);

// Past the current level: the data moves by its size, source and target halve.
void NextTextureLevel(TextureLevelChain& chain);

// Decodes one compressed level into `scratch` (grown once, to at least 4 × 4
// RGBA32 pixels) and, for usage 2, RGBM into plain colour. The decoder writes
// whole 4 × 4 blocks, so the rows of the result are `rowPixels` apart (the
// width rounded up to 4). False, and nothing usable, for a format without a
// decoder or a buffer that cannot be had.
bool DecompressTextureLevel(const uint8_t* source, int32_t width, int32_t height, int32_t format, int32_t usageMode,
                            Image& scratch, int32_t& rowPixels);

// Converts (and scales, when the sizes differ) a level for a usage mode or
// colour space 2: straight into RGBA32 or ARGB32 targets, through a
// temporary RGBA32 image otherwise, decoding RGBM for usage 2. Declines
// (false, nothing written) for usage 0 outside colour space 2.
bool ConvertTextureLevel(const ImageReference& source, ImageReference& target, int32_t usageMode, int32_t colorSpace,
                         Image& scratch);

// ConvertTextureLevel, or where it declines a plain format conversion and
// scale; false when either image has no pixels.
bool BlitTextureLevel(const ImageReference& source, ImageReference& target, int32_t usageMode, int32_t colorSpace,
                      Image& scratch);
