// The OpenGL device's texture uploads through a recording entry table on a
// scripted driver with S3TC, four units, 64 MB and nothing else in use.
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <string>
#include <vector>
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/GLRecordingTable.h"
#include "Tests/Support/LogMessages.h"

namespace
{
using Calls = std::vector<std::string>;
using glrecord::Call;

// The scripted glIsTexture returns this flag. It lives at namespace scope because the entry is a
// lambda without captures, which can reach no fixture member; SetUp puts it back to false so one
// test's choice does not leak into the next.
bool gIsTexture = false;

// Each test uploads through a fresh device and then compares the recorded GL calls as text. The
// order in SetUp matters: the table goes in first, then the scripted entry and the capabilities,
// and only then is the device built on them.
class GLTextureUpload : public testing::Test
{
protected:
  void SetUp() override
  {
    m_Recording = std::make_unique<glrecord::ScopedRecordingTable>();
    gIsTexture = false;
    gGL.glIsTexture = [](GLuint) -> GLboolean { return gIsTexture ? GL_TRUE : GL_FALSE; };
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.maxTexUnits = 4;
    caps.hasMultiTexture = true;
    caps.hasS3TCCompression = true;
    caps.hasCubemaps = true;
    caps.has3DTexture = true;
    caps.maxTextureSize = 8192;
    // The size messages expected below print allowedmem=26214, which is 40 percent of these 64 MB
    // in KB: 65536 * 0.4 = 26214.4, cut to a whole number.
    caps.videoMemoryMB = 64.0f;
    caps.gl.hasPackedPixels = true;
    m_Device = new GfxDeviceGL();
    SetGfxDevice(m_Device);
    m_Device->InvalidateState();
    m_Device->GetFrameStats().SetScreenParams(0, 0, 0, 0, 0, 0);
    // Whatever building and invalidating the device recorded is dropped here, so a test sees only
    // its own calls.
    glrecord::Take();
  }
  void TearDown() override
  {
    // The global device is cleared before the delete so that it never points at a destroyed
    // object. The recording table goes last, so GL calls made while the device is destroyed still
    // find it.
    SetGfxDevice(nullptr);
    delete m_Device;
    m_Recording.reset();
  }
  // The upload calls since the last take, without their pixel pointers.
  static Calls Uploads()
  {
    // Matches the plain and compressed, whole and sub-image, 2D and 3D upload entries. Taking the
    // calls empties the record, so binds and pixel-store calls filtered out here are lost to a
    // later Take.
    static const std::regex uploads("^gl(Compressed)?Tex(Sub)?Image[23]D(ARB)?\\(");
    // Pixel addresses differ from run to run, so a trailing argument such as ",p1234)" is cut down
    // to ")" before comparing.
    static const std::regex pointer(",p[0-9]+\\)$");
    Calls kept;
    for (const std::string& call : glrecord::Take())
      if (std::regex_search(call, uploads))
        kept.push_back(std::regex_replace(call, pointer, ")"));
    return kept;
  }
  void Upload2D(int32_t id, int32_t width, int32_t height, int32_t format, int32_t mips, int32_t skip = 0,
                int32_t colorSpace = 0, uint32_t flags = 0, int64_t dataSize = -1)
  {
    // With more than one level the buffer holds the whole chain, even if mips asks for fewer
    // levels. A dataSize of zero or more changes only the size told to the device, not the buffer,
    // so the short-data case still points at real memory.
    const int64_t full = mips > 1 ? CalculateImageMipMapSize(width, height, format)
                                  : CalculateImageSize(width, height, format);
    m_Data.assign(size_t(full), 0x5A);
    m_Device->UploadTexture2D(TextureID(id), kTexDim2D, m_Data.data(), int32_t(dataSize < 0 ? full : dataSize),
                              width, height, format, mips, flags, skip, 0, colorSpace);
  }

  GfxDeviceGL* m_Device = nullptr;
  std::vector<uint8_t> m_Data;

private:
  std::unique_ptr<glrecord::ScopedRecordingTable> m_Recording;
};

std::string Image2D(int32_t level, GLenum internal, int32_t w, int32_t h, GLenum format, GLenum type)
{
  // The 0 after the height is the border. The pixel pointer is left out because Uploads strips it
  // too.
  return Call("glTexImage2D", GL_TEXTURE_2D, level, internal, w, h, 0, format, type);
}

std::string Compressed2D(int32_t level, GLenum internal, int32_t w, int32_t h, int32_t bytes)
{
  // Compressed uploads carry a byte count where plain ones carry format and type.
  return Call("glCompressedTexImage2DARB", GL_TEXTURE_2D, level, internal, w, h, 0, bytes);
}

TEST_F(GLTextureUpload, FormatsSizesAndBudgetDecideWhatGoesUp)
{
  struct Case
  {
    const char* what;
    int32_t width, height, format, mips, skip, colorSpace;
    // Bytes the device is told it has, which may be less than the chain needs.
    int64_t dataSize;  // -1: the whole chain
    int32_t maxTextureSize;
    // Only level 0 is compared in full; the later levels are checked by their number alone.
    std::string first;
    size_t levels;
    // Compared with everything printed to stdout, so an empty string also demands silence.
    const char* log;
  };
  // In the first case 4096 * 4096 * 4 bytes is 65536 KB, and a third more for the mips makes
  // 87381. Halved once, the chain needs about 21845 KB and fits, leaving 12 of 13 levels. In the
  // short-data case 256 + 64 + 3 bytes are given; the 2x2 level needs 16 but finds 3, so two
  // levels go up. Skipping two levels of the 8x8 DXT1 texture would start at 2x2, below a block,
  // so it stops at 4x4.
  const Case cases[] = {
    {"4096 RGBA32 with mips on 64 MB", 4096, 4096, kTexFormatRGBA32, 13, 0, 0, -1, 8192,
     Image2D(0, GL_RGBA, 2048, 2048, GL_RGBA, GL_UNSIGNED_BYTE), 12,
     "Texture2D 4096x4096 won't fit, reducing size (needed mem=87381 used mem=0 allowedmem=26214)\n"},
    {"8x8 DXT1 asked to skip 2 skips 1", 8, 8, kTexFormatDXT1, 4, 2, 0, -1, 8192,
     Compressed2D(0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4, 8), 3, ""},
    {"DXT5 in colour space 2 goes up decoded", 8, 8, kTexFormatDXT5, 1, 0, 2, -1, 8192,
     Image2D(0, GL_SRGB8_ALPHA8_EXT, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE), 1, ""},
    {"DXT5 in colour space 1 uses the sRGB column", 8, 8, kTexFormatDXT5, 1, 0, 1, -1, 8192,
     Compressed2D(0, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 8, 8, 64), 1, ""},
    {"larger than the device's largest texture", 1024, 512, kTexFormatRGB24, 1, 0, 0, -1, 256,
     Image2D(0, GL_RGB, 256, 128, GL_RGB, GL_UNSIGNED_BYTE), 1,
     "Texture2D 1024x512 won't fit, reducing size (needed mem=1536 used mem=0 allowedmem=26214)\n"
     "Texture2D 512x256 won't fit, reducing size (needed mem=384 used mem=0 allowedmem=26214)\n"},
    {"a single DXT1 level past the largest size goes up decoded at the reduced size", 1024, 1024, kTexFormatDXT1,
     1, 0, 0, -1, 256, Image2D(0, GL_RGBA, 256, 256, GL_RGBA, GL_UNSIGNED_BYTE), 1,
     "Texture2D 1024x1024 won't fit, reducing size (needed mem=512 used mem=0 allowedmem=26214)\n"
     "Texture2D 512x512 won't fit, reducing size (needed mem=128 used mem=0 allowedmem=26214)\n"},
    {"levels past the data given stay out", 8, 8, kTexFormatRGBA32, 4, 0, 0, 8 * 8 * 4 + 4 * 4 * 4 + 3, 8192,
     Image2D(0, GL_RGBA, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE), 2, ""},
    {"float pixels go up as RGBA32", 4, 4, kTexFormatARGBFloat, 1, 0, 0, -1, 8192,
     Image2D(0, GL_RGBA, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE), 1, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // Set for every case, so the limit of 256 in one does not carry over to the next.
    GetGraphicsCaps().maxTextureSize = c.maxTextureSize;
    testing::internal::CaptureStdout();
    Upload2D(1, c.width, c.height, c.format, c.mips, c.skip, c.colorSpace, 0, c.dataSize);
    EXPECT_EQ(c.log, testing::internal::GetCapturedStdout());
    const Calls uploads = Uploads();
    // Stops the test on a mismatch, since the next line would read past an empty list.
    ASSERT_EQ(c.levels, uploads.size());
    EXPECT_EQ(c.first, uploads[0]);
  }
}

TEST_F(GLTextureUpload, NewIdsGetImagesExistingOnesSubImagesButNeverBelowABlock)
{
  Upload2D(3, 4, 2, kTexFormatRGBA32, 3);
  EXPECT_EQ((Calls{Image2D(0, GL_RGBA, 4, 2, GL_RGBA, GL_UNSIGNED_BYTE),
                   Image2D(1, GL_RGBA, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE),
                   Image2D(2, GL_RGBA, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE)}),
            Uploads());

  // From here the driver claims the id exists, which turns the next upload into a sub-image.
  gIsTexture = true;
  Upload2D(3, 4, 2, kTexFormatRGBA32, 1);
  EXPECT_EQ(Calls{Call("glTexSubImage2D", GL_TEXTURE_2D, 0, 0, 0, 4, 2, GL_RGBA, GL_UNSIGNED_BYTE)}, Uploads());
  // A forced upload may change the size: new images again.
  Upload2D(3, 4, 2, kTexFormatRGBA32, 1, 0, 0, 1);
  EXPECT_EQ(Calls{Image2D(0, GL_RGBA, 4, 2, GL_RGBA, GL_UNSIGNED_BYTE)}, Uploads());

  // An 8x8 DXT1 level is four blocks of 8 bytes, hence 32. The 2x2 and 1x1 levels still take a
  // full 8-byte block each, and being smaller than 4x4 they are sent as whole images although the
  // texture exists.
  Upload2D(3, 8, 8, kTexFormatDXT1, 4);
  EXPECT_EQ((Calls{Call("glCompressedTexSubImage2DARB", GL_TEXTURE_2D, 0, 0, 0, 8, 8,
                        GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 32),
                   Call("glCompressedTexSubImage2DARB", GL_TEXTURE_2D, 1, 0, 0, 4, 4,
                        GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8),
                   Compressed2D(2, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 2, 2, 8),
                   Compressed2D(3, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 1, 1, 8)}),
            Uploads());
}

TEST_F(GLTextureUpload, BindsOnUnitZeroUnpacksTightlyAndDecodedNarrowLevelsKeepTheBlockRows)
{
  // Without S3TC the device has to decode DXT1 itself, and it decodes whole 4x4 blocks.
  GetGraphicsCaps().hasS3TCCompression = false;
  Upload2D(9, 2, 2, kTexFormatDXT1, 1);
  Calls calls = glrecord::Take();
  // The 2x2 level lies in decoded rows four pixels wide. Row length 4 makes GL step over the two
  // extra pixels of each row; without it the second row would be read from the tail of the first.
  // It returns to 0 afterwards so later uploads unpack tightly.
  const Calls expected = {Call("glBindTexture", GL_TEXTURE_2D, 9), Call("glPixelStorei", GL_UNPACK_ROW_LENGTH, 0),
                          Call("glPixelStorei", GL_UNPACK_ALIGNMENT, 1), Call("glPixelStorei", GL_UNPACK_ROW_LENGTH, 4),
                          Image2D(0, GL_RGBA, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE),
                          Call("glPixelStorei", GL_UNPACK_ROW_LENGTH, 0)};
  Calls kept;
  // Uploads would drop the binds and pixel-store calls, and here their order around the image is
  // the point.
  for (const std::string& call : calls)
    if (call.rfind("glBindTexture", 0) == 0 || call.rfind("glPixelStorei", 0) == 0 || call.rfind("glTexImage2D", 0) == 0)
      kept.push_back(std::regex_replace(call, std::regex(",p[0-9]+\\)$"), ")"));
  EXPECT_EQ(expected, kept);
}

TEST_F(GLTextureUpload, AnotherDimensionIsRefused)
{
  LogCapture log;
  m_Data.assign(64, 0);
  // The 64 bytes are exactly a 4x4 RGBA32 image, so the dimension is the only reason to refuse.
  m_Device->UploadTexture2D(TextureID(2), kTexDim3D, m_Data.data(), 64, 4, 4, kTexFormatRGBA32, 1, 1, 0, 0, 0);
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Incorrect texture dimension!"));
  EXPECT_TRUE(glrecord::Take().empty());
}

TEST_F(GLTextureUpload, DeletingATextureForgetsItOnEveryUnitThatHeldIt)
{
  // Units 0 and 3 hold texture 7 and unit 1 holds texture 8, so the deletion has two units to
  // forget and one to leave alone.
  m_Device->SetTexture(0, TextureID(7), kTexDim2D);
  m_Device->SetTexture(3, TextureID(7), kTexDim2D);
  m_Device->SetTexture(1, TextureID(8), kTexDim2D);
  glrecord::Take();
  m_Device->DeleteTexture(TextureID(7));
  const Calls deleted = glrecord::Take();
  ASSERT_EQ(1u, deleted.size());
  // The names are passed by address, so only the count and the start of the pointer can be
  // compared.
  EXPECT_EQ(0u, deleted[0].rfind("glDeleteTextures(1,p", 0));
  // Had the device kept its record of texture 7, it would skip the binds on units 0 and 3. Unit 1
  // is only made active, because texture 8 is still bound there.
  for (int32_t unit : {0, 1, 3})
    m_Device->SetTexture(unit, TextureID(unit == 1 ? 8 : 7), kTexDim2D);
  Calls binds;
  for (const std::string& call : glrecord::Take())
    if (call.rfind("glBindTexture", 0) == 0 || call.rfind("glActiveTextureARB", 0) == 0)
      binds.push_back(call);
  EXPECT_EQ((Calls{Call("glActiveTextureARB", GL_TEXTURE0_ARB), Call("glBindTexture", GL_TEXTURE_2D, 7),
                   Call("glActiveTextureARB", GL_TEXTURE1_ARB), Call("glActiveTextureARB", GL_TEXTURE3_ARB),
                   Call("glBindTexture", GL_TEXTURE_2D, 7)}),
            binds);
}

TEST_F(GLTextureUpload, CubeFacesAnd3DLevelsStayInsideTheirData)
{
  // DXT1 without S3TC: every face decoded, level by level.
  GetGraphicsCaps().hasS3TCCompression = false;
  // Three levels of one 8-byte block each make 24 bytes a face.
  const int32_t face = int32_t(CalculateImageMipMapSize(4, 4, kTexFormatDXT1));
  m_Data.assign(size_t(face) * 6, 0);
  // Six faces of three levels are 18 uploads. One byte is withheld, so the final level of the
  // final face no longer fits and 17 remain.
  m_Device->UploadTextureCube(TextureID(4), m_Data.data(), face * 6 - 1, face, 4, kTexFormatDXT1, 3, 1, 0);
  const Calls cube = Uploads();
  ASSERT_EQ(17u, cube.size()) << "the last face's 1 x 1 level passes the data";
  EXPECT_EQ(Call("glTexImage2D", GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE),
            cube[0]);
  // Index 16 is the sixth face's level 1: 5 * 3 + 1.
  EXPECT_EQ(Call("glTexImage2D", GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB, 1, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE),
            cube[16]);

  // Room for the 4x4x4 and 2x2x2 levels, 256 + 32 bytes. The 99 levels asked for below therefore
  // end after two, as the 1x1x1 level would need 4 bytes more.
  const int32_t volume = 4 * 4 * 4 * 4 + 2 * 2 * 2 * 4;
  m_Data.assign(size_t(volume), 0);
  m_Device->UploadTexture3D(TextureID(5), m_Data.data(), volume, 4, 4, 4, kTexFormatRGBA32, 99, 1);
  EXPECT_EQ((Calls{Call("glTexImage3D", GL_TEXTURE_3D, 0, GL_RGBA, 4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE),
                   Call("glTexImage3D", GL_TEXTURE_3D, 1, GL_RGBA, 2, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE)}),
            Uploads());
}

TEST_F(GLTextureUpload, SubRectanglesConvertForOldDriversAndRefuseShortData)
{
  GetGraphicsCaps().gl.hasPackedPixels = false;
  const std::vector<uint8_t> argb = {255, 10, 20, 30, 128, 40, 50, 60};
  // Static so that the lambda without captures can write to it, and cleared because it outlives a
  // single run of the test.
  static std::vector<uint8_t> sSent;
  sSent.clear();
  gGL.glTexSubImage2D = [](GLenum, GLint, GLint, GLint, GLsizei width, GLsizei height, GLenum format, GLenum,
                           const void* pixels) {
    const uint8_t* bytes = static_cast<const uint8_t*>(pixels);
    // The bytes are copied during the call because converted pixels may sit in storage that is
    // gone once the upload returns. Four bytes a pixel fits the RGBA data expected here.
    sSent.assign(bytes, bytes + width * height * 4);
    glrecord::gCalls.push_back(Call("glTexSubImage2D", format));
  };
  m_Device->UploadTextureSubData2D(TextureID(6), argb.data(), 8, 0, 1, 2, 2, 1, kTexFormatARGB32, 0);
  EXPECT_EQ(Calls{Call("glTexSubImage2D", GL_RGBA)}, Uploads());
  // Each pixel moves from A, R, G, B to R, G, B, A: 255, 10, 20, 30 becomes 10, 20, 30, 255.
  EXPECT_EQ((std::vector<uint8_t>{10, 20, 30, 255, 40, 50, 60, 128}), sSent);

  LogCapture log;
  glrecord::Take();
  // The 2x1 rectangle needs 8 bytes and is given 7.
  m_Device->UploadTextureSubData2D(TextureID(6), argb.data(), 7, 0, 1, 2, 2, 1, kTexFormatARGB32, 0);
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "smaller than its rectangle"));
  EXPECT_EQ(0u, Uploads().size());
}
}
