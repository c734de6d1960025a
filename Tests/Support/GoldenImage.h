#pragma once
// Golden-image comparison for tests that read a rendered frame back: the
// frame (RGB, bottom row first, as the device reads it back) is compared
// with a PNG kept in Tests/Data. It passes when at least 99.5 % of the
// pixels are within 2/255 on every channel and none is more than 16/255
// off. A failure writes the frame ("<name>.actual.png") and the difference
// amplified 8 times ("<name>.diff.png") into the failure folder and says so.
//
// Goldens are written only when BRIMO_UPDATE_GOLDENS is set to 1 in the
// environment: a normal run never touches them, and a missing golden fails.

#include <png.h>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace golden
{
inline constexpr int32_t kCloseDifference = 2;
inline constexpr int32_t kMaxDifference = 16;
inline constexpr double kCloseShare = 0.995;

// Rows top first, as PNG stores them.
inline std::vector<uint8_t> TopRowFirst(const std::vector<uint8_t>& bottomUp, int32_t width, int32_t height)
{
  const size_t row = size_t(width) * 3;
  std::vector<uint8_t> out(bottomUp.size());
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(&out[size_t(height - 1 - y) * row], &bottomUp[size_t(y) * row], row);
  return out;
}

inline bool WriteRGB(const std::string& path, const std::vector<uint8_t>& topDown, int32_t width, int32_t height)
{
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, topDown.data(), 0, nullptr) != 0;
}

// False when the file is missing, unreadable or of another size.
inline bool ReadRGB(const std::string& path, int32_t width, int32_t height, std::vector<uint8_t>& topDown)
{
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    return false;
  if (image.width != png_uint_32(width) || image.height != png_uint_32(height))
  {
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  topDown.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, topDown.data(), 0, nullptr) != 0;
}

// Empty when the frame matches the golden at goldenPath; otherwise why not.
inline std::string Compare(const std::string& goldenPath, const std::vector<uint8_t>& bottomUp, int32_t width,
                           int32_t height, const std::string& failureFolder)
{
  const std::vector<uint8_t> actual = TopRowFirst(bottomUp, width, height);
  const char* update = std::getenv("BRIMO_UPDATE_GOLDENS");
  if (update != nullptr && std::strcmp(update, "1") == 0)
    return WriteRGB(goldenPath, actual, width, height) ? std::string() : "cannot write the golden " + goldenPath;

  std::vector<uint8_t> expected;
  std::string reason;
  std::vector<uint8_t> diff(actual.size(), 0);
  if (!ReadRGB(goldenPath, width, height, expected))
    reason = "no readable golden of this size at " + goldenPath + " (BRIMO_UPDATE_GOLDENS=1 writes it)";
  else
  {
    size_t close = 0;
    int32_t worst = 0;
    const size_t pixels = size_t(width) * size_t(height);
    for (size_t p = 0; p < pixels; ++p)
    {
      int32_t largest = 0;
      for (size_t c = 0; c < 3; ++c)
      {
        const int32_t d = std::abs(int32_t(actual[p * 3 + c]) - int32_t(expected[p * 3 + c]));
        largest = std::max(largest, d);
        diff[p * 3 + c] = uint8_t(std::min(255, d * 8));
      }
      close += largest <= kCloseDifference ? 1 : 0;
      worst = std::max(worst, largest);
    }
    const double share = double(close) / double(pixels);
    if (share >= kCloseShare && worst <= kMaxDifference)
      return std::string();
    reason = std::to_string(share * 100.0) + " % of pixels within " + std::to_string(kCloseDifference) +
             "/255, the worst " + std::to_string(worst) + "/255 off";
  }
  std::string name = goldenPath.substr(goldenPath.find_last_of('/') + 1);
  name = name.substr(0, name.rfind('.'));
  const std::string actualPath = failureFolder + "/" + name + ".actual.png";
  const std::string diffPath = failureFolder + "/" + name + ".diff.png";
  WriteRGB(actualPath, actual, width, height);
  WriteRGB(diffPath, diff, width, height);
  return reason + "; the frame is in " + actualPath + ", the difference in " + diffPath;
}
}
