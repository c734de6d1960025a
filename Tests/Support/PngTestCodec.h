#pragma once
// PNG fixtures for tests, the fuzz target and benchmarks: an encoder over
// libpng's writer for any colour type, bit depth and interlace, with an
// optional palette, transparency and gamma chunk.

#include <png.h>
#include <csetjmp>
#include <cstdint>
#include <vector>

namespace pngtest
{
struct Layout
{
  int width = 2;
  int height = 2;
  int colorType = PNG_COLOR_TYPE_RGB;
  int bitDepth = 8;
  bool interlaced = false;
  double gamma = 0;  // 0: no gAMA chunk
  std::vector<png_color> palette;
  std::vector<uint8_t> transparency;  // tRNS alphas of the palette entries
  int compressionLevel = 6;
};

inline void AppendBytes(png_structp png, png_bytep data, png_size_t length)
{
  auto& out = *static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out.insert(out.end(), data, data + length);
}

// rows: top row first, packed as libpng wants them for the layout. Empty when
// libpng refuses the layout.
inline std::vector<uint8_t> Encode(const Layout& layout, const std::vector<std::vector<uint8_t>>& rows)
{
  std::vector<uint8_t> out;
  std::vector<png_bytep> pointers;
  for (const std::vector<uint8_t>& row : rows)
    pointers.push_back(const_cast<png_bytep>(row.data()));
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) != 0)
  {
    png_destroy_write_struct(&png, &info);
    out.clear();
    return out;
  }
  png_set_write_fn(png, &out, &AppendBytes, nullptr);
  png_set_compression_level(png, layout.compressionLevel);
  png_set_IHDR(png, info, png_uint_32(layout.width), png_uint_32(layout.height), layout.bitDepth, layout.colorType,
               layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!layout.palette.empty())
    png_set_PLTE(png, info, layout.palette.data(), int(layout.palette.size()));
  if (!layout.transparency.empty())
    png_set_tRNS(png, info, layout.transparency.data(), int(layout.transparency.size()), nullptr);
  if (layout.gamma != 0)
    png_set_gAMA(png, info, layout.gamma);
  png_write_info(png, info);
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}
}
