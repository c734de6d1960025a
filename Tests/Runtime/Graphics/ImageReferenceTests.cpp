#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

TEST(ImageReference, WrappersReachTheSurfaceOperations)
{
  // RGBA32 bytes red, green, blue, alpha; RGB24 bytes red, green, blue.
  std::vector<uint8_t> rgba(2 * 2 * 4, 0);
  ImageReference image(2, 2, 8, kTexFormatRGBA32, rgba.data());
  image.ClearImage(ColorRGBA32(10, 20, 30, 40), 3);
  EXPECT_EQ(std::vector<uint8_t>(rgba.begin(), rgba.begin() + 4), (std::vector<uint8_t>{10, 20, 30, 40}));

  std::vector<uint8_t> rgb = {1, 2, 3};
  image.BlitImageAt(1, 1, ImageReference(1, 1, 3, kTexFormatRGB24, rgb.data()));
  EXPECT_EQ(std::vector<uint8_t>(rgba.begin() + 12, rgba.end()), (std::vector<uint8_t>{1, 2, 3, 255}));

  FlipImageY(image);
  EXPECT_EQ(std::vector<uint8_t>(rgba.begin() + 4, rgba.begin() + 8), (std::vector<uint8_t>{1, 2, 3, 255}));

  std::vector<uint8_t> small(4, 0);
  // Nearest 2 -> 1 samples the lower-right pixel, now the first cleared one.
  ImageReference(1, 1, 4, kTexFormatRGBA32, small.data()).BlitImage(image, 1);
  EXPECT_EQ(small, (std::vector<uint8_t>{10, 20, 30, 40}));

  // A compressed format has no pixel format: nothing happens.
  std::vector<uint8_t> dxt(8, 7);
  ImageReference(4, 4, 8, 10, dxt.data()).ClearImage(ColorRGBA32(0, 0, 0, 0), 3);
  EXPECT_EQ(dxt, std::vector<uint8_t>(8, 7));
}

} // namespace
