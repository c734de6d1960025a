#pragma once
// HarfBuzz over a face held in memory at one pixel size, with one buffer: the
// peer the text benchmarks shape the same texts with.

#include <hb-ft.h>
#include <hb.h>

#include <cstdint>
#include <string>
#include <vector>

struct HarfBuzzShaper
{
  HarfBuzzShaper(const std::vector<uint8_t>& data, int32_t pixelSize)
  {
    blob = hb_blob_create(reinterpret_cast<const char*>(data.data()), unsigned(data.size()), HB_MEMORY_MODE_READONLY,
                          nullptr, nullptr);
    face = hb_face_create(blob, 0);
    font = hb_font_create(face);
    hb_font_set_scale(font, pixelSize * 64, pixelSize * 64);
    buffer = hb_buffer_create();
  }
  ~HarfBuzzShaper()
  {
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
  HarfBuzzShaper(const HarfBuzzShaper&) = delete;
  HarfBuzzShaper& operator=(const HarfBuzzShaper&) = delete;

  // Shapes length units of text from start; the glyph count.
  unsigned Shape(const std::u16string& text, size_t start, size_t length)
  {
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()) + start, int(length), 0, int(length));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    return hb_buffer_get_length(buffer);
  }

  hb_blob_t* blob;
  hb_face_t* face;
  hb_font_t* font;
  hb_buffer_t* buffer;
};
