/*
 * Runs the screenshot path from request to finished file against a fake device and a fake scene,
 * and decodes the written PNG files with libpng. A file test queues a path, calls
 * UpdateCaptureScreenshot to take the capture and then WaitForScreenshotWriter, because the file
 * may be looked at only after that wait. The fake device encodes the read's number and the pixel's
 * position in the colours, so each expected byte can be worked out by hand. The fake scene records
 * the projections, renders and viewport changes that the capture asks of it. Both fakes are
 * installed as globals for the length of one test.
 */
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A decoded PNG: its channel count and pixels, top row first.
struct DecodedPNG
{
  bool ok = false;
  int32_t width = 0, height = 0, channels = 0;
  std::vector<uint8_t> pixels;
};

// Leaves ok false both when the file can't be opened and when its pixels can't be decoded, so
// callers assert ok before they look at anything else.
DecodedPNG DecodePNG(const std::string& path)
{
  DecodedPNG decoded;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    return decoded;
  // The channel count comes from the file's own format, before that field is overwritten with the
  // wanted layout. A stray alpha channel therefore shows up as 4 instead of being converted away.
  decoded.channels = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0 ? 4 : 3;
  image.format = decoded.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  decoded.width = static_cast<int32_t>(image.width);
  decoded.height = static_cast<int32_t>(image.height);
  decoded.pixels.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 tells libpng that the rows are tightly packed, which matches the buffer size
  // from PNG_IMAGE_SIZE.
  decoded.ok = png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr) != 0;
  return decoded;
}

bool Exists(const std::string& path)
{
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// Each read fills the rectangle with one colour: red = the read's number,
// green and blue from the pixel's own position, alpha 7.
class TileDevice : public RecordingGfxDevice
{
public:
  // The rectangle's origin is ignored; x and y count from the rectangle's own corner, and row 0 is
  // the bottom of the picture.
  bool CaptureScreenshot(int32_t, int32_t, int32_t width, int32_t height, uint8_t* rgba) override
  {
    // A failed read leaves the buffer untouched and doesn't count in reads.
    if (failReads)
      return false;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
      {
        uint8_t* p = rgba + (static_cast<size_t>(y) * width + x) * 4;
        // The counter is raised after the fill, so the first read has red 0.
        p[0] = static_cast<uint8_t>(reads);
        p[1] = static_cast<uint8_t>(x);
        p[2] = static_cast<uint8_t>(y);
        p[3] = 7;
      }
    ++reads;
    return true;
  }
  int32_t reads = 0;
  bool failReads = false;
};

// One perspective camera of 4 x 2 pixels over a 4 x 2 window.
class TestScene : public ScreenshotScene
{
public:
  void GetWindowRect(float& x, float& y, float& w, float& h) override
  {
    x = 0;
    y = 0;
    w = width;
    h = height;
  }
  void GetCameras(std::vector<int32_t>& cameras) override { cameras = {42}; }
  bool GetCameraViewport(int32_t, float rect[4]) override
  {
    std::copy(viewport, viewport + 4, rect);
    return true;
  }
  // Keeps whatever the capture sets, so a test can tell whether the starting rectangle was put
  // back at the end.
  void SetCameraViewport(int32_t, const float rect[4]) override { std::copy(rect, rect + 4, viewport); }
  bool GetFreshProjection(int32_t, float matrix[16], float& w, float& h, bool& orthographic) override
  {
    std::fill(matrix, matrix + 16, 0.0f);
    w = width;
    h = height;
    orthographic = false;
    return true;
  }
  // GetFreshProjection hands out a matrix of zeros, so elements 8 and 9 hold just the offset that
  // the capture added.
  void SetExplicitProjection(int32_t, const float matrix[16]) override { offsets.push_back({matrix[8], matrix[9]}); }
  bool GetScriptProjection(int32_t, float*) override { return false; }
  void ResetProjection(int32_t) override { ++resets; }
  void BeginSuperSize(float change) override { biasChange = change; }
  void EndSuperSize() override { ++ended; }
  void RenderFrame() override { ++renders; }

  float width = 4, height = 2;
  float viewport[4] = {0.1f, 0.2f, 0.5f, 0.5f};
  std::vector<std::pair<float, float>> offsets;
  int32_t resets = 0, renders = 0, ended = 0;
  float biasChange = 0;
};

class CaptureScreenshotTest : public testing::Test
{
protected:
  void SetUp() override
  {
    SetGfxDevice(&m_Device);
    SetScreenshotScene(&m_Scene);
  }
  void TearDown() override
  {
    // The wait comes first, so that no write is still running when the temporary folder is
    // destroyed with the fixture.
    WaitForScreenshotWriter();
    SetScreenshotScene(nullptr);
    SetGfxDevice(nullptr);
  }
  // Returns a string by value; in a call such as QueueScreenshot(Path("a").c_str(), 0) it lives
  // until the call has returned.
  std::string Path(const char* name) const { return m_Folder.Child(name).c_str(); }

  TileDevice m_Device;
  TestScene m_Scene;
  TemporaryFolder m_Folder;
};
}

TEST_F(CaptureScreenshotTest, TheWrittenFileIsRGBWithoutAlphaTopRowFirst)
{
  QueueScreenshot(Path("shot.png").c_str(), 0);
  UpdateCaptureScreenshot();
  WaitForScreenshotWriter();
  const DecodedPNG png = DecodePNG(Path("shot.png"));
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(3, png.channels);
  ASSERT_EQ(4, png.width);
  ASSERT_EQ(2, png.height);
  // The file's first row is the image's last (the top of the picture).
  const std::vector<uint8_t> expected = {0, 0, 1, 0, 1, 1, 0, 2, 1, 0, 3, 1,
                                         0, 0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0};
  EXPECT_EQ(expected, png.pixels);
  // At screen size the frame already on the device is read, without rendering it again.
  EXPECT_EQ(0, m_Scene.renders);
}

TEST_F(CaptureScreenshotTest, TheNullDevicesCaptureIsWrittenAsBlackRGB)
{
  testing::internal::CaptureStdout();
  std::unique_ptr<GfxDevice> null(CreateNullGfxDevice());
  testing::internal::GetCapturedStdout();
  SetGfxDevice(null.get());
  QueueScreenshot(Path("null.png").c_str(), 1);
  UpdateCaptureScreenshot();
  WaitForScreenshotWriter();
  // The fixture's device goes back before the local one is destroyed at the end of the test, or
  // the global would point at a deleted device.
  SetGfxDevice(&m_Device);
  const DecodedPNG png = DecodePNG(Path("null.png"));
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(3, png.channels);
  EXPECT_EQ(std::vector<uint8_t>(4 * 2 * 3, 0), png.pixels);
}

TEST_F(CaptureScreenshotTest, SuperSizeInterleavesOneRenderPerSubPixelOffset)
{
  std::unique_ptr<Image> image = CaptureScreenshotImage(2);
  ASSERT_NE(nullptr, image);
  ASSERT_EQ(8, image->GetWidth());
  ASSERT_EQ(4, image->GetHeight());
  EXPECT_EQ(4, m_Scene.renders);
  // Offsets of -0.5 and 0 pixels in each direction: a pixel is 2 / 4 wide and 2 / 2 high.
  const std::vector<std::pair<float, float>> offsets = {{-0.25f, -0.5f}, {0.0f, -0.5f}, {-0.25f, 0.0f}, {0.0f, 0.0f}};
  // The horizontal offset changes fastest: half a pixel is 0.5 * 2 / 4 = 0.25 across and 0.5 * 2 /
  // 2 = 0.5 up.
  EXPECT_EQ(offsets, m_Scene.offsets);
  // Result pixel (x * 2 + j, y * 2 + i) comes from render i * 2 + j's pixel (x, y).
  const uint8_t* p = image->GetImageData();
  for (int32_t ry = 0; ry < 4; ++ry)
    for (int32_t rx = 0; rx < 8; ++rx)
    {
      const uint8_t* px = p + (ry * 8 + rx) * 4;
      // For example, result pixel (5, 3) has red 1 * 2 + 1 = 3, green 5 / 2 = 2 and blue 3 / 2 =
      // 1.
      EXPECT_EQ((ry % 2) * 2 + rx % 2, px[0]) << rx << "," << ry;
      EXPECT_EQ(rx / 2, px[1]);
      EXPECT_EQ(ry / 2, px[2]);
    }
  // Mip bias lowered by log2(2) + 1; viewports and projections restored.
  EXPECT_FLOAT_EQ(-2.0f, m_Scene.biasChange);
  EXPECT_EQ(1, m_Scene.ended);
  EXPECT_EQ(1, m_Scene.resets);
  EXPECT_FLOAT_EQ(0.1f, m_Scene.viewport[0]);
}

TEST_F(CaptureScreenshotTest, FactorsAreClampedToSixteen)
{
  // A window of one pixel keeps the 16 * 16 = 256 renders cheap; an unclamped 17 would give 289.
  m_Scene.width = 1;
  m_Scene.height = 1;
  QueueScreenshot(Path("big.png").c_str(), 17);
  UpdateCaptureScreenshot();
  WaitForScreenshotWriter();
  EXPECT_EQ(256, m_Scene.renders);
  const DecodedPNG png = DecodePNG(Path("big.png"));
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(16, png.width);

  // A negative factor captures at screen size.
  m_Scene.renders = 0;
  QueueScreenshot(Path("small.png").c_str(), -3);
  UpdateCaptureScreenshot();
  WaitForScreenshotWriter();
  EXPECT_EQ(0, m_Scene.renders);
  EXPECT_EQ(1, DecodePNG(Path("small.png")).width);
}

TEST_F(CaptureScreenshotTest, OnlyTheLastRequestOfAFrameIsWrittenAndFailuresAreLogged)
{
  LogCapture log;
  QueueScreenshot(Path("first.png").c_str(), 0);
  QueueScreenshot(Path("second.png").c_str(), 0);
  UpdateCaptureScreenshot();
  UpdateCaptureScreenshot();  // nothing pending any more
  WaitForScreenshotWriter();
  EXPECT_FALSE(Exists(Path("first.png")));
  EXPECT_TRUE(Exists(Path("second.png")));
  // The replaced request costs no device read, and neither does the second, empty update.
  EXPECT_EQ(1, m_Device.reads);

  m_Device.failReads = true;
  QueueScreenshot(Path("unread.png").c_str(), 0);
  UpdateCaptureScreenshot();
  // The read happens inside UpdateCaptureScreenshot, so the flag can be cleared before the next
  // request, which has to fail at the writing stage instead.
  m_Device.failReads = false;
  QueueScreenshot(Path("missing/folder/shot.png").c_str(), 0);
  UpdateCaptureScreenshot();
  WaitForScreenshotWriter();
  EXPECT_FALSE(Exists(Path("unread.png")));
  // Taken after the wait, so that the message about the failed write is in the log by then.
  const std::vector<std::string> messages = log.Take();
  EXPECT_EQ(1u, CountMessagesContaining(messages, "Failed to capture screen shot"));
  EXPECT_EQ(1u, CountMessagesContaining(messages, "Failed to store screen shot"));
}
