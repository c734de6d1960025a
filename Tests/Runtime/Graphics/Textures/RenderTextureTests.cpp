/*
 * Checks RenderTexture against a test device that records the calls it receives, so a test can
 * compare the texture's own state with what reached the device. Textures come from the fixture,
 * are changed through setters, Create, SetActive, GrabPixels or a stored record, and are then
 * compared with the device's calls, frame statistics and bound surfaces. The fixture's log is
 * emptied by Take, so each check sees only the messages since the last one. Active texture,
 * enabled switch and colour space are global to the class or engine, which is why tests set them
 * just before the step that depends on them.
 */
#include "Tests/Runtime/Graphics/Textures/RenderTargetTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/ByteBuilder.h"

namespace
{
typedef RenderTargetTest RenderTextureTest;

TEST_F(RenderTextureTest, CreateChecksSizeAndCubeRulesAndHalvesOversizedPowersOfTwo)
{
  struct Case
  {
    int32_t width, height;
    bool cubemap;
    const char* error;  // null: created
    // Zero means the side is not compared, as for the refused sizes and for 300 x 200.
    int32_t createdSide;
  };
  // Both oversized rows exceed the limit, but only 4096 is a power of two and can be halved, here
  // once to 2048; 3000 is refused. A plain 300 x 200 texture is created, so the power-of-two rule
  // binds cube maps only.
  const Case cases[] = {
    {0, 256, false, "RenderTexture.Create failed: width & height must be larger than 0", 0},
    {256, 128, true, "RenderTexture.Create failed: cube maps must be power of two and width must match height", 0},
    {300, 300, true, "RenderTexture.Create failed: cube maps must be power of two and width must match height", 0},
    {3000, 3000, false, "RenderTexture.Create failed: requested size is too large.", 0},
    {4096, 4096, false, nullptr, 2048},
    {300, 200, false, nullptr, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    RenderTexture* texture = MakeRT(c.width, c.height, c.cubemap);
    EXPECT_EQ(c.error == nullptr, texture->Create());
    EXPECT_EQ(c.error == nullptr, texture->IsCreated());
    // Taking the log in each round keeps the count of exactly one message per refused case valid.
    const std::vector<std::string> messages = log.Take();
    if (c.error != nullptr)
    {
      EXPECT_EQ(1u, messages.size());
      EXPECT_EQ(1u, CountMessagesContaining(messages, c.error));
    }
    else if (c.createdSide != 0)
    {
      EXPECT_EQ(c.createdSide, texture->GetWidth());
      EXPECT_EQ(c.createdSide, texture->GetHeight());
    }
    texture->Release();
  }
}

TEST_F(RenderTextureTest, CreatedSurfacesAreCountedAndPropertiesStayFixedUntilReleased)
{
  RenderTexture* texture = MakeRT(64, 32);
  texture->SetColorFormat(7);
  // The value 7 does not read back as itself: it resolves to the device's default format, which
  // the check after the refused change shows to be 0.
  EXPECT_EQ(device.GetDefaultRenderTextureFormat(), texture->GetColorFormat());
  ASSERT_TRUE(texture->Create());
  // 64 × 32 four-byte colour and a four-byte depth buffer.
  EXPECT_EQ(64 * 32 * 4 * 2, texture->GetMemoryEstimate());
  // That is 16384 bytes. The frame statistics must agree, because this is the only texture created
  // so far.
  EXPECT_EQ(texture->GetMemoryEstimate(), device.GetFrameStats().GetRenderTextureBytes());
  EXPECT_EQ(1u, device.CountCalls("CreateRenderColorSurface"));

  texture->SetWidth(128);
  texture->SetColorFormat(2);
  // Both setters are refused while the surfaces exist, yet this text is expected once, not twice.
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Resizing of render texture that is loaded not supported!"));
  EXPECT_EQ(64, texture->GetWidth());
  EXPECT_EQ(0, texture->GetColorFormat());

  texture->Release();
  EXPECT_EQ(0, device.GetFrameStats().GetRenderTextureBytes());
  // After Release the width can change again, and the texel size follows it at once.
  texture->SetWidth(128);
  EXPECT_EQ(128, texture->GetWidth());
  EXPECT_EQ(1.0f / 128.0f, texture->GetTexelSizeX());
}

TEST_F(RenderTextureTest, TheMemoryEstimateOfHugeSizesDoesNotWrap)
{
  // 2^30 x 2^30 is 2^60 texels, so more than one byte per texel puts the result above 2^60, far
  // beyond 32-bit arithmetic. The texture is never created; the estimate comes from the properties
  // alone.
  RenderTexture* texture = MakeRT(1 << 30, 1 << 30);
  texture->SetColorFormat(2);
  EXPECT_GT(texture->GetMemoryEstimate(), int64_t(1) << 60);
  EXPECT_GT(texture->GetRuntimeMemorySize(), size_t(1) << 60);
}

TEST_F(RenderTextureTest, SRGBIsKeptOnlyInTheLinearColorSpace)
{
  RenderTexture* gamma = MakeRT(16, 16);
  gamma->SetSRGBReadWrite(true);
  EXPECT_FALSE(gamma->GetSRGBReadWrite());
  SetActiveColorSpace(kLinearColorSpace);
  RenderTexture* linear = MakeRT(16, 16);
  // The flag is filtered when it is set, so the colour space has to be switched before this call.
  linear->SetSRGBReadWrite(true);
  EXPECT_TRUE(linear->GetSRGBReadWrite());
}

TEST_F(RenderTextureTest, BindingTheSameTextureTwiceReportsNoChange)
{
  RenderTexture* texture = MakeRT(64, 32);
  // Create was not called before: binding creates the surfaces on demand, which the count of one
  // colour surface below confirms.
  EXPECT_TRUE(RenderTexture::SetActive(texture, -1, 0));
  EXPECT_EQ(texture, RenderTexture::GetActive());
  EXPECT_EQ(1u, device.CountCalls("SetViewport"));
  int32_t viewport[4];
  device.GetViewport(viewport);
  // Elements 2 and 3 hold the width and height of the viewport.
  EXPECT_EQ(64, viewport[2]);
  EXPECT_EQ(32, viewport[3]);
  EXPECT_TRUE(device.GetInvertProjectionMatrix());

  // False means that nothing changed, not that binding failed; the device sees no second viewport
  // or surface.
  EXPECT_FALSE(RenderTexture::SetActive(texture, -1, 0));
  EXPECT_EQ(1u, device.CountCalls("SetViewport"));
  EXPECT_EQ(1u, device.CountCalls("CreateRenderColorSurface"));
}

TEST_F(RenderTextureTest, ReleasingTheActiveTextureFallsBackToTheScreen)
{
  RenderTexture* texture = MakeRT(32, 32);
  ASSERT_TRUE(RenderTexture::SetActive(texture, -1, 0));
  // Releasing must also unbind, or the device would go on pointing at a surface that no longer
  // exists.
  texture->Release();
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Releasing render texture that is set to be RenderTexture.active!"));
  EXPECT_EQ(nullptr, RenderTexture::GetActive());
  EXPECT_EQ(nullptr, device.GetActiveRenderColorSurface(0));
  EXPECT_FALSE(texture->IsCreated());
  EXPECT_FALSE(device.GetInvertProjectionMatrix());
}

TEST_F(RenderTextureTest, WithTheSwitchOffNothingIsCreatedAndTheScreenIsBound)
{
  RenderTexture* texture = MakeRT(32, 32);
  ASSERT_TRUE(texture->Create());
  // Switching off also releases surfaces that already exist, as the next check shows.
  RenderTexture::SetEnabled(false);
  EXPECT_FALSE(texture->IsCreated());
  EXPECT_FALSE(RenderTexture::IsEnabled());
  EXPECT_FALSE(texture->Create());
  RenderTexture::SetActive(texture, -1, 0);
  EXPECT_EQ(nullptr, RenderTexture::GetActive());
  EXPECT_EQ(nullptr, device.GetActiveRenderColorSurface(0));
  // Refusing to create or bind while switched off is expected behaviour, so it stays silent.
  EXPECT_TRUE(log.Take().empty());
}

TEST_F(RenderTextureTest, GrabbingShortensTheRectangleByANegativeCorner)
{
  RenderTexture* texture = MakeRT(64, 64);
  // The left edge at -10 moves to 0, leaving 90 of the 100 columns, and the texture's width then
  // limits them to 64. Grabbing also creates the texture.
  texture->GrabPixels(-10, 5, 100, 20);
  ASSERT_TRUE(texture->IsCreated());
  const std::vector<std::string> grabs = CallsNamed("GrabIntoRenderTexture");
  ASSERT_EQ(1u, grabs.size());
  EXPECT_NE(std::string::npos, grabs[0].find(" 0 5 64 20"));
}

// The stored record, laid out by hand: name, width, height, depth format,
// colour format, three flags padded to 4, then the sampling settings.
std::vector<uint8_t> StoredRenderTexture(int32_t colorFormat)
{
  ByteBuilder b(ByteBuilder::kLittleEndian);
  b.I32(2).Bytes("rt", 2).AlignTo(4);
  // The height is stored as 0 so that the load step has something to correct.
  b.I32(300).I32(0).I32(1).I32(colorFormat);
  b.U8(1).U8(0).U8(0).AlignTo(4);
  b.I32(2).I32(3).F32(0.5f).I32(0);
  return b.Data();
}

TEST_F(RenderTextureTest, AStoredRecordIsReadFieldByFieldAndCheckedOnLoad)
{
  RenderTexture* texture = MakeOf<RenderTexture>();
  const std::vector<uint8_t> stored = StoredRenderTexture(1);
  ReadStream<StreamReadTransfer>(stored, *texture);
  // The round trip is compared before PostLoad, which changes the height and wrap mode and would
  // make the written bytes differ.
  EXPECT_EQ(stored, WriteStream<StreamWriteTransfer>(*texture));
  EXPECT_EQ(1, texture->GetDepthFormat());
  EXPECT_EQ(2, texture->GetSettings().m_FilterMode);
  EXPECT_EQ(0.5f, texture->GetSettings().m_MipBias);
  texture->PostLoad(kPostLoadFromFile);
  // A cube map takes its width as height; a depth format clamps.
  EXPECT_TRUE(texture->IsCubemap());
  EXPECT_EQ(300, texture->GetHeight());
  EXPECT_EQ(TextureSettings::kWrapClamp, texture->GetSettings().m_WrapMode);

  // A colour format outside the table changes nothing.
  ReadStream<StreamReadTransfer>(StoredRenderTexture(11), *texture);
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "its colour or depth format is unknown"));
  // The format from the first record survives the refused one.
  EXPECT_EQ(1, texture->GetColorFormat());
}
}
