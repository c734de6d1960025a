#pragma once
// Pixel generation of the procedural texture kit: evaluates one output's node
// graph over a w × h image, builds the mip chain and stores it as RGBA or
// DXT5. Image inputs arrive as the hook's descriptors and are decoded to RGBA
// once per run.

#include "Platform/ProceduralKit/ProceduralKit.h"
#include "Platform/ProceduralKit/ProceduralPackage.h"

#include <cstdint>
#include <vector>

namespace ProceduralKit
{

struct DecodedImage
{
  std::vector<uint8_t> rgba;
  int32_t width = 0;
  int32_t height = 0;
};

// What one read slot of an output holds during a run.
struct ReadValue
{
  uint8_t type = 0;
  uint32_t value[4] = {};
  const DecodedImage* image = nullptr;
};

// An answered image larger than this on a side is not decoded: generation
// asks for at most 4096.
constexpr int32_t kMaxImageInputSide = 16384;

// Level-0 RGBA pixels of the image an image-input hook answered, in any of
// the kit's pixel formats; an empty image for a missing buffer, an unknown
// format or an oversized image, which then reads as transparent black.
void DecodeImageInput(const SubstanceTextureData& answer, DecodedImage& image);

int32_t GetMipCount(int32_t width, int32_t height);
// Bytes of the whole mip chain in the output format (0 RGBA, 17 DXT5).
size_t GetMipChainBytes(int32_t width, int32_t height, uint8_t formatCode);

// Generates into `data` a buffer from malloc that the caller frees with free;
// false when memory runs out. `reads` holds output.reads.size() entries.
bool GenerateOutput(const PackageOutput& output, const ReadValue* reads, int32_t width, int32_t height,
                    SubstanceTextureData& data);

} // namespace ProceduralKit
