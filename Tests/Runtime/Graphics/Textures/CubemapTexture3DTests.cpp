/*
 * Checks cube maps and volume textures: which sizes they accept, what one upload hands to the
 * device, what OpenGL receives for each level, and which stored records can be read. The upload
 * tests compare the text of the recorded device calls, while the level test runs a GfxDeviceGL
 * over a recording function table and captures the pixels themselves. Tests that count log
 * messages drain the log with log.Take(), so a count covers what was logged since the previous
 * drain.
 */
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Tests/Support/GLRecordingTable.h"
#include "Tests/Runtime/Graphics/Textures/RenderTargetTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"

namespace
{
typedef RenderTargetTest CubemapTexture3DTest;

TEST_F(CubemapTexture3DTest, InitialisingAppliesTheSizeRules)
{
  struct Case
  {
    bool volume;
    int32_t width, height, count;
    const char* error;  // null: accepted
    int32_t images;
  };
  // The 64 x 64 cube asks for one image and still gets six. The volume rows break one dimension at
  // a time: 16 x 16 x 12 fails by its depth alone, 16 x 12 x 8 by its height alone.
  const Case cases[] = {
    {false, 64, 32, 6, "Cubemap faces must be square", 0},
    // The power-of-two test comes first.
    {false, 48, 48, 6, "Texture has non-power of two size", 0},
    {false, 64, 64, 1, nullptr, 6},
    {true, 16, 16, 12, "Texture has non-power of two size", 0},
    {true, 16, 16, 8, nullptr, 8},
    {true, 16, 12, 8, "Texture has non-power of two size", 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.count));
    // Texture3D and Cubemap convert to Texture2D but not to each other, so one arm needs the cast
    // to give the conditional a type.
    Texture2D* texture = c.volume ? static_cast<Texture2D*>(MakeOf<Texture3D>()) : MakeOf<Cubemap>();
    EXPECT_EQ(c.error == nullptr, texture->InitTexture(c.width, c.height, kTexFormatRGBA32, 0, c.count));
    // Taken for accepted cases too, so that nothing they log is counted against the next case.
    const std::vector<std::string> messages = log.Take();
    if (c.error != nullptr)
      EXPECT_EQ(1u, CountMessagesContaining(messages, c.error));
    else
      EXPECT_EQ(c.images, texture->GetImageCount());
  }
}

TEST_F(CubemapTexture3DTest, ACubeUploadSendsSixFacesAndClampsTheWrapMode)
{
  Cubemap* cube = MakeOf<Cubemap>();
  ASSERT_TRUE(cube->InitTexture(8, 8, kTexFormatRGBA32, Texture2D::kMipmapMask, 1));
  // Repeat is set first so that the clamp checked below can be seen to come from the upload.
  cube->GetSettings().m_WrapMode = TextureSettings::kWrapRepeat;
  cube->UploadTexture(true);
  // One face with its mip chain: 256 + 64 + 16 + 4 = 340 bytes at four bytes a pixel, so the call
  // must announce 6 * 340 = 2040.
  const int32_t face = cube->GetCompleteImageSize();
  const std::vector<std::string> uploads = CallsNamed("UploadTextureCube");
  ASSERT_EQ(1u, uploads.size());
  EXPECT_EQ("UploadTextureCube " + Tex(cube->GetTextureID()) + " " + std::to_string(6 * face) + " " +
              std::to_string(face) + " 8 4 4 1 0",
            uploads[0]);
  EXPECT_EQ(TextureSettings::kWrapClamp, cube->GetSettings().m_WrapMode);
  EXPECT_TRUE(cube->IsUploaded());
  EXPECT_EQ(kTexDimCUBE, cube->GetDimension());
}

TEST_F(CubemapTexture3DTest, ACubeUploadThatCannotGoAheadSendsNothing)
{
  // A device without cube maps: silently nothing.
  Cubemap* cube = MakeOf<Cubemap>();
  ASSERT_TRUE(cube->InitTexture(4, 4, kTexFormatRGBA32, 0, 6));
  GetGraphicsCaps().hasCubemaps = false;
  cube->UploadTexture(true);
  EXPECT_FALSE(cube->IsUploaded());
  // Put back before the second half, whose upload would otherwise stop at this capability and not
  // log the message expected below.
  GetGraphicsCaps().hasCubemaps = true;

  // Fewer than six faces (sized through the 2D rules): the device would
  // read past the pixels, so the upload logs and stops.
  Cubemap* short_ = MakeOf<Cubemap>();
  // The qualified call skips the cube's own InitTexture, which would have made six images; this
  // leaves a square cube with one.
  ASSERT_TRUE(short_->Texture2D::InitTexture(4, 4, kTexFormatRGBA32, 0, 1));
  short_->UploadTexture(true);
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "GetGLWidth() != GetGLHeight() || m_ImageCount != 6"));
  EXPECT_FALSE(short_->IsUploaded());
  // Covers both cubes, since neither upload may reach the device.
  EXPECT_EQ(0u, device.CountCalls("UploadTextureCube"));
}

TEST_F(CubemapTexture3DTest, AVolumeWithMipMapsUploadsEveryLevelOfItsChain)
{
  Texture3D* volume = MakeOf<Texture3D>();
  // Stored as 32 slices with a 2D chain each, this is 32 * 1365 = 43680 bytes, more than the
  // upload sends, because the volume's own chain also halves its depth.
  ASSERT_TRUE(volume->InitTexture(32, 32, kTexFormatAlpha8, Texture2D::kMipmapMask, 32));
  volume->UploadTexture(false);
  const std::vector<std::string> uploads = CallsNamed("UploadTexture3D");
  ASSERT_EQ(1u, uploads.size());
  // The volume's own chain: 32^3 + 16^3 + 8^3 + 4^3 + 2^3 + 1 bytes.
  const int32_t bytes = 37449;
  EXPECT_EQ("UploadTexture3D " + Tex(volume->GetTextureID()) + " " + std::to_string(bytes) + " 32 32 32 1 6 0",
            uploads[0]);
  EXPECT_EQ(kTexDim3D, volume->GetDimension());
}

TEST_F(CubemapTexture3DTest, EveryLevelOfAMippedVolumeReachesOpenGLAsItsStoredSlices)
{
  glrecord::ScopedRecordingTable recording;
  GetGraphicsCaps().has3DTexture = true;
  GetGraphicsCaps().gl.hasPackedPixels = true;
  // A lambda that converts to a plain function pointer can't capture, so the levels go to a
  // static, which is cleared because it outlives the test body.
  static std::vector<std::vector<uint8_t>> sLevels;
  sLevels.clear();
  gGLExt.glTexImage3D = [](GLenum, GLint, GLint, GLsizei width, GLsizei height, GLsizei depth, GLint, GLenum,
                           GLenum, const void* pixels) {
    const uint8_t* bytes = static_cast<const uint8_t*>(pixels);
    // Copies one byte per texel, which holds for Alpha8. The level argument is ignored, so the
    // order of the calls stands for the order of the levels.
    sLevels.emplace_back(bytes, bytes + width * height * depth);
  };
  GfxDeviceGL gl;
  SetGfxDevice(&gl);
  // 4 x 2 x 8 Alpha8: each stored slice is a 2D chain of 4 x 2, 2 x 1 and
  // 1 x 1 (11 bytes); byte i of slice s holds s * 16 + i.
  Texture3D* volume = MakeOf<Texture3D>();
  ASSERT_TRUE(volume->InitTexture(4, 2, kTexFormatAlpha8, Texture2D::kMipmapMask, 8));
  ASSERT_EQ(11, volume->GetCompleteImageSize());
  // The high hex digit names the slice and the low one the byte: 0x49 is byte 9 of slice 4. The
  // largest value, 7 * 16 + 10 = 122, fits a byte.
  for (int32_t slice = 0; slice < 8; ++slice)
    for (int32_t i = 0; i < 11; ++i)
      volume->GetRawImageData()[slice * 11 + i] = uint8_t(slice * 16 + i);
  volume->UploadTexture(true);
  // The global device must stop pointing at gl before that local goes out of scope.
  SetGfxDevice(&device);

  std::vector<uint8_t> level0;
  for (int32_t slice = 0; slice < 8; ++slice)
    for (int32_t i = 0; i < 8; ++i)
      level0.push_back(uint8_t(slice * 16 + i));
  // Each level halves the depth, so the step between the slices used doubles: 1, 2, then 4. The
  // volume has four levels but a slice's chain has three, so the last level takes slice 0's 1 x 1
  // entry again.
  const std::vector<std::vector<uint8_t>> expected = {
    level0,
    {0x08, 0x09, 0x28, 0x29, 0x48, 0x49, 0x68, 0x69},  // 2 x 1 x 4: slices 0, 2, 4, 6 at their second level
    {0x0A, 0x4A},                                      // 1 x 1 x 2: slices 0 and 4 at their last level
    {0x0A},                                            // 1 x 1 x 1: slice 0's last level
  };
  EXPECT_EQ(expected, sLevels);
}

// Stored records whose shape breaks a subclass's rules are refused and leave
// no pixels; records that keep them read as for Texture2D.
TEST_F(CubemapTexture3DTest, StoredShapesOutsideTheRulesAreRefused)
{
  struct Case
  {
    bool volume;
    int32_t width, height, count;
    bool accepted;
  };
  const Case cases[] = {
    {false, 8, 8, 6, true},  {false, 8, 4, 6, false}, {false, 6, 6, 6, false}, {false, 8, 8, 1, false},
    {true, 8, 4, 16, true},  {true, 8, 4, 12, false}, {true, 6, 4, 16, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.volume) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) + "x" +
                 std::to_string(c.count));
    // Cube maps and volumes store exactly the 2D record.
    Texture2D* source = Make();
    // A plain Texture2D accepts all these shapes, so it can write records that the subclasses must
    // turn down on reading.
    ASSERT_TRUE(source->InitTexture(c.width, c.height, kTexFormatAlpha8, 0, c.count));
    const std::vector<uint8_t> bytes = WriteStream<StreamWriteTransfer>(*source);
    Texture2D* read = c.volume ? static_cast<Texture2D*>(MakeOf<Texture3D>()) : MakeOf<Cubemap>();
    ReadStream<StreamReadTransfer>(bytes, *read);
    EXPECT_EQ(c.accepted, read->GetRawImageData() != nullptr);
    EXPECT_EQ(c.accepted ? c.count : 0, read->GetImageCount());
    EXPECT_EQ(c.accepted ? 0u : 1u, CountMessagesContaining(log.Take(), "could not be read"));
  }
}
}
