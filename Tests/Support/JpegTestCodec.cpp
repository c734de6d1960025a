/*
 * Makes small JPEG files and decodes arbitrary bytes through libjpeg. Gradient supplies raw
 * pixels, Encode compresses them in memory, and WithClaimedSize can then rewrite the size in the
 * result's header. Decode records each stage it reaches, so a caller can tell how far the input
 * got. An error while encoding aborts the process, whereas a fatal error while decoding jumps back
 * into Decode and becomes part of its result.
 */
#include "Tests/Support/JpegTestCodec.h"

#include "Runtime/Graphics/JpegMemorySource.h"

#include <csetjmp>
#include <cstdlib>

#include <jerror.h>

namespace jpegtest
{
namespace
{

// The callbacks get here by casting cinfo->err, so manager must stay the first member: only then
// do both share one address.
struct ErrorManager
{
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  int eofWarnings = 0;
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo)
{
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// libjpeg passes level -1 for warnings and 0 or more for trace messages; warnings other than the
// end-of-file one are dropped uncounted.
void EmitMessage(j_common_ptr cinfo, int level)
{
  ErrorManager* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (level == -1 && errors->manager.msg_code == JWRN_JPEG_EOF)
    ++errors->eofWarnings;
}

void OutputMessage(j_common_ptr) {}

[[noreturn]] void EncoderErrorExit(j_common_ptr)
{
  std::abort(); // the fixtures are well-formed; a failure here is a broken test
}

} // namespace

std::vector<uint8_t> Encode(const std::vector<uint8_t>& pixels, int width, int height, int components,
                            bool progressive, int quality)
{
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  errors.error_exit = &EncoderErrorExit;
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
  // Reads in_color_space to choose the file's own colour space, so it must come after that field
  // is set and before the quality and progression calls, whose settings it would overwrite.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (progressive)
    jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height)
  {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + size_t(cinfo.next_scanline) * size_t(width * components));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The buffer from jpeg_mem_dest outlives jpeg_destroy_compress and belongs to the caller, hence
  // the copy and the free.
  std::vector<uint8_t> encoded(out, out + outSize);
  std::free(out);
  return encoded;
}

std::vector<uint8_t> WithClaimedSize(std::vector<uint8_t> bytes, uint16_t width, uint16_t height)
{
  // Markers up to the frame header each carry a big-endian length after them.
  size_t at = 2;
  while (at + 9 <= bytes.size() && bytes[at] == 0xFF)
  {
    const uint8_t marker = bytes[at + 1];
    if (marker >= 0xC0 && marker <= 0xC2)
    {
      // The marker, a two-byte length and one precision byte come first, so height sits at offset
      // 5 and width at 7, high byte first: 480 is stored as 1, 224.
      bytes[at + 5] = uint8_t(height >> 8);
      bytes[at + 6] = uint8_t(height);
      bytes[at + 7] = uint8_t(width >> 8);
      bytes[at + 8] = uint8_t(width);
      return bytes;
    }
    // The length counts its own two bytes but not the marker's two: a segment at 2 with length 16
    // leads to 20.
    at += 2 + (size_t(bytes[at + 2]) << 8 | bytes[at + 3]);
  }
  std::abort(); // the fixtures the helper is given have a frame header
}

// With up to four components the sum is at most 119 + 90 + 32 = 241, so it fits a byte. At width
// 24, x = 8, y = 0, c = 1 gives 40 + 30 + 32 = 102.
std::vector<uint8_t> Gradient(int width, int height, int components)
{
  std::vector<uint8_t> pixels(size_t(width * height * components));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c)
        pixels[size_t((y * width + x) * components + c)] = uint8_t(x * 120 / width + c * 30 + ((x ^ y) & 8) * 4);
  return pixels;
}

std::vector<Fixture> Fixtures()
{
  return {
      {"grey", 1, Encode(Gradient(24, 16, 1), 24, 16, 1, false)},
      {"rgb", 3, Encode(Gradient(24, 16, 3), 24, 16, 3, false)},
      {"progressive", 3, Encode(Gradient(24, 16, 3), 24, 16, 3, true)},
  };
}

DecodeResult Decode(const uint8_t* data, size_t size, size_t maxPixels)
{
  DecodeResult result;
  jpeg_decompress_struct cinfo{};
  ErrorManager errors;
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = &ErrorExit;
  errors.manager.emit_message = &EmitMessage;
  errors.manager.output_message = &OutputMessage;
  jpeg_create_decompress(&cinfo);
  // Written through a volatile pointer: the values must survive a longjmp.
  DecodeResult* volatile out = &result;
  if (setjmp(errors.jump) != 0)
  {
    out->fatal = true;
    out->eofWarnings = errors.eofWarnings;
    jpeg_destroy_decompress(&cinfo);
    return result;
  }
  SetupJpegMemorySource(&cinfo, data, size);
  if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK)
  {
    out->headerRead = true;
    out->headerPixels = uint64_t(cinfo.image_width) * cinfo.image_height;
    out->headerWidth = cinfo.image_width;
    out->headerHeight = cinfo.image_height;
    // A larger image returns with headerRead set, completed and fatal both false, and no pixel
    // storage allocated.
    if (out->headerPixels <= maxPixels)
    {
      jpeg_start_decompress(&cinfo);
      out->width = int(cinfo.output_width);
      out->height = int(cinfo.output_height);
      out->components = cinfo.output_components;
      const size_t rowBytes = size_t(out->width) * size_t(out->components);
      out->pixels.resize(rowBytes * size_t(out->height));
      while (cinfo.output_scanline < cinfo.output_height)
      {
        JSAMPROW row = out->pixels.data() + rowBytes * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
      }
      jpeg_finish_decompress(&cinfo);
      out->completed = true;
    }
  }
  out->eofWarnings = errors.eofWarnings;
  jpeg_destroy_decompress(&cinfo);
  return result;
}

} // namespace jpegtest
