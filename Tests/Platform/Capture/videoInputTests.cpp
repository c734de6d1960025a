/*
 * Drives the videoInput capture layer with made-up cameras, then checks the V4L2 source and its
 * pixel converters on their own. The fixture moves the synthetic source into the layer but keeps a
 * raw pointer to it, so a test steps, freezes or unplugs a camera through that pointer and sees
 * the result through the layer's polling and pixel calls. Log lines are collected and compared, so
 * a silent success is checked as well as a reported failure. The threaded buffer test and the
 * optional real-camera test work without the fixture.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <mutex>
#include <linux/videodev2.h>
#include <vector>
#include "Platform/Capture/SyntheticCapture.h"
#include "Platform/Capture/V4L2Capture.h"
#include "Platform/Capture/videoInput.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/JpegTestCodec.h"

using namespace capture;

namespace
{
// The restart test asks for connection 1 and expects input 3 to be routed, and it sets analog
// standard 1, so these lists must keep both values.
SyntheticCamera Camera(const char* name, std::vector<CaptureCapability> capabilities)
{
  SyntheticCamera camera;
  camera.name = name;
  camera.capabilities = std::move(capabilities);
  camera.crossbarInputs = {2, 3};
  camera.analogStandards = {1};
  return camera;
}

class VideoInputTest : public ::testing::Test
{
protected:
  VideoInputTest()
  {
    auto owned = std::make_unique<SyntheticCaptureSource>();
    // Taken before the move below empties owned. From then on the layer owns the source, and this
    // pointer is good only while the layer keeps it.
    source = owned.get();
    // The order matters: a 0 x 0 request takes the first capability, so this camera opens at 4 x 2
    // unless 8 x 6 is asked for.
    source->AddCamera(Camera("Cam", {SyntheticCapability(4, 2), SyntheticCapability(8, 6)}));
    source->AddCamera(Camera("Other", {SyntheticCapability(2, 2)}));
    layer = std::make_unique<videoInput>(std::move(owned));
  }

  // Polls until the layer reports something other than "no frame", at most
  // past the freeze rule's limits.
  int32_t PollUntilFrozen(int32_t index)
  {
    // The 100 extra polls leave room past the limit, and the bound keeps a layer that never
    // restarts from hanging the test. Running out also gives 0, so callers check the open count
    // themselves.
    for (int32_t poll = 0; poll < videoInput::kFramesBeforeFreezeCheck + 100; ++poll)
    {
      const int32_t result = layer->HasNewFrame(index);
      if (result != 0)
        return result;
      // A second open of camera 0 means the restart has happened. It counts as 0 because no new
      // frame has come yet.
      if (source->GetOpenCount(0) > 1)
        return 0;
    }
    return 0;
  }

  // Not owned. It dangles once the layer lets go of its source.
  SyntheticCaptureSource* source;
  std::unique_ptr<videoInput> layer;
  // Members are built before the constructor body runs, so the capture is in place before the
  // layer exists. Being last, it is destroyed before the layer.
  LogCapture log;
};

TEST(FindClosestFormatTest, PicksTheCapabilityAndSizeTheLayerWouldUse)
{
  CaptureCapability small = SyntheticCapability(160, 120);
  // With these steps the range offers widths 320, 480 and 640 and heights 240, 360 and 480.
  CaptureCapability range = SyntheticCapability(0, 0);
  range.minWidth = 320, range.maxWidth = 640, range.widthStep = 160;
  range.minHeight = 240, range.maxHeight = 480, range.heightStep = 120;
  CaptureCapability stepless = SyntheticCapability(100, 100, 0);
  const std::vector<CaptureCapability> capabilities = {small, stepless, range};
  struct Case
  {
    int32_t width, height;
    int64_t frameTime;
    int32_t foundWidth, foundHeight;
    int64_t foundFrameTime;
  };
  // Frame times are in units of 100 ns and -1 means none was asked for, which passes through
  // unchanged. 100 is raised to 333333 and 5000000 lowered to 2000000. For 470 x 250 the range
  // offers 480 x 240 at distance 10 + 10 = 20, against 310 + 130 = 440 for 160 x 120. For 100 x
  // 100, 160 x 120 is 60 + 20 = 80 away and 320 x 240 is 360 away.
  const Case cases[] = {
    {0, 0, -1, 160, 120, -1},              // 0 × 0: the first capability's largest size
    {0, 0, 100, 160, 120, 333333},         // requested frame time clamped into its range
    {480, 360, -1, 480, 360, -1},          // exact in a stepped range
    {470, 250, 5000000, 480, 240, 2000000},  // closest by |dw| + |dh|
    {100, 100, -1, 160, 120, -1},          // a zero step is skipped: the first capability is closer
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    CaptureFormat found;
    ASSERT_TRUE(videoInput::FindClosestFormat(capabilities, c.width, c.height, c.frameTime, found));
    EXPECT_EQ(found.width, c.foundWidth);
    EXPECT_EQ(found.height, c.foundHeight);
    EXPECT_EQ(found.frameTime, c.foundFrameTime);
  }
  CaptureFormat none;
  // With only the zero-step entry there is nothing to choose from, so the search fails although
  // the size matches exactly.
  EXPECT_FALSE(videoInput::FindClosestFormat({stepless}, 100, 100, -1, none));
}

TEST_F(VideoInputTest, ListsNamesAndRefusesIndicesItHasNoDeviceFor)
{
  EXPECT_EQ(layer->CountDevices(), 2);
  EXPECT_STREQ(layer->GetDeviceName(1), "Other");
  EXPECT_EQ(layer->GetDeviceName(20), nullptr);
  EXPECT_EQ(layer->GetDeviceName(-1), nullptr);

  // Index 3 lies just past the two cameras, and the message names both the index and the count.
  EXPECT_FALSE(layer->SetupDevice(3, 0, 0));
  EXPECT_EQ(log.Take(), std::vector<std::string>{"Device 3 not found - you have 2 devices available"});
  // The log is not read after these two, so only the refusal itself is pinned down, not whether it
  // is reported.
  EXPECT_FALSE(layer->SetupDevice(20, 0, 0));
  EXPECT_FALSE(layer->SetupDevice(-1, 0, 0));
  // Polling or measuring a device that was not set up gives 0, the same answer as having no new
  // frame.
  EXPECT_EQ(layer->HasNewFrame(5), 0);
  EXPECT_EQ(layer->GetWidth(0), 0);
  uint8_t pixel[4];
  EXPECT_FALSE(layer->GetPixels(0, pixel, 4));
}

TEST_F(VideoInputTest, SetsUpTheRequestedSizeAndFrameTimeOnce)
{
  // The rate is set before the set-up because the format is fixed when the device opens.
  layer->SetFrameRate(0, 15);
  ASSERT_TRUE(layer->SetupDevice(0, 8, 6));
  EXPECT_EQ(layer->GetWidth(0), 8);
  EXPECT_EQ(layer->GetHeight(0), 6);
  // One second is 10000000 units of 100 ns, so 15 frames a second gives 666666 after integer
  // division.
  EXPECT_EQ(source->GetFormat(0).frameTime, 10000000 / 15);
  // A ready device keeps its set-up and its frame time.
  EXPECT_FALSE(layer->SetupDevice(0, 4, 2));
  layer->SetFrameRate(0, 30);
  // Still one open, so neither the second set-up nor the new rate reopened the camera.
  EXPECT_EQ(source->GetOpenCount(0), 1);

  // Stopping drops the requested rate: neither 15 nor the ignored 30 survives, and the next set-up
  // asks for no frame time (-1). The 0 x 0 request then falls back to the first capability, 4 x 2.
  layer->StopDevice(0);
  ASSERT_TRUE(layer->SetupDevice(0, 0, 0));
  EXPECT_EQ(layer->GetWidth(0), 4);
  EXPECT_EQ(source->GetFormat(0).frameTime, -1);
  EXPECT_TRUE(log.Take().empty());
}

TEST_F(VideoInputTest, HandsOneFrameOverAndConvertsItIntoBytesOneToThree)
{
  ASSERT_TRUE(layer->SetupDevice(0, 4, 2));
  EXPECT_EQ(layer->HasNewFrame(0), 0);
  ASSERT_TRUE(source->StepFrame(0));
  // Dropped: the first frame has not been taken yet.
  ASSERT_TRUE(source->StepFrame(0));
  EXPECT_EQ(layer->HasNewFrame(0), 1);

  // Row length wider than the picture; byte 0 of every pixel keeps its value.
  const int32_t rowLength = 6 * 4;
  // The filler value shows which bytes were left alone. Each row has room for six pixels, 24
  // bytes, while the picture fills four, 16 bytes.
  std::vector<uint8_t> destination(size_t(rowLength) * 2, 0x5A);
  ASSERT_TRUE(layer->GetPixels(0, destination.data(), rowLength));
  for (int32_t row = 0; row < 2; ++row)
  {
    for (int32_t x = 0; x < 6; ++x)
    {
      SCOPED_TRACE(testing::Message() << "pixel " << x << "," << row);
      const uint8_t* out = &destination[size_t(row) * rowLength + size_t(x) * 4];
      uint8_t bgrx[4];
      // Frame number 0 is expected, which proves that the second step did not overwrite the
      // waiting frame.
      SyntheticPatternPixel(x, row, 0, bgrx);
      // The source holds blue, green, red; the output holds red, green, blue in bytes 1 to 3,
      // hence the reversed order. Pixels 4 and 5 are padding and must stay untouched.
      const std::vector<uint8_t> expected =
        x < 4 ? std::vector<uint8_t>{0x5A, bgrx[2], bgrx[1], bgrx[0]} : std::vector<uint8_t>{0x5A, 0x5A, 0x5A, 0x5A};
      EXPECT_EQ(std::vector<uint8_t>(out, out + 4), expected);
    }
  }
  // Reading the pixels took the frame, so the next poll finds none.
  EXPECT_EQ(layer->HasNewFrame(0), 0);
  EXPECT_FALSE(layer->GetPixels(0, destination.data(), 4)) << "a row shorter than the picture is refused";
}

TEST_F(VideoInputTest, AWrongSizeSampleIsDroppedAndKeepsTheLastFrame)
{
  ASSERT_TRUE(layer->SetupDevice(0, 4, 2));
  ASSERT_TRUE(source->StepFrame(0));
  // A 4 x 2 picture at 4 bytes a pixel is 32 bytes, with rows of 16.
  std::vector<uint8_t> first(32), second(32);
  ASSERT_TRUE(layer->GetPixels(0, first.data(), 16));
  source->SetWrongSize(0, true);
  ASSERT_TRUE(source->StepFrame(0));
  EXPECT_EQ(log.Take(), std::vector<std::string>{"SampleCB() - buffer sizes do not match"});
  EXPECT_EQ(layer->HasNewFrame(0), 0);
  source->SetWrongSize(0, false);
  ASSERT_TRUE(source->StepFrame(0));
  ASSERT_TRUE(layer->GetPixels(0, second.data(), 16));
  uint8_t bgrx[4];
  // The camera numbers the frames it makes, dropped ones included: 0 was good, 1 had the wrong
  // size, so the next good one is 2.
  SyntheticPatternPixel(0, 0, 2, bgrx);
  EXPECT_EQ(second[1], bgrx[2]) << "the next good frame is the third one the camera made";
  EXPECT_NE(first, second);
}

// The capture thread delivers samples while a restart sizes the buffer
// again: the thread-sanitizer pass sees any read of the size or the pixels
// outside the lock.
TEST(SampleGrabberCallbackTest, ASampleDuringASetupReadsTheSizeUnderTheLock)
{
  SampleGrabberCallback callback;
  callback.SetupBuffer(16);
  const std::vector<uint8_t> sample(16, 7);
  std::atomic<bool> sampling{false};
  std::atomic<bool> setUp{false};
  std::thread capture([&] {
    // At least 2000 samples, and then on until the set-ups are finished, so samples keep coming
    // through the whole run of set-ups.
    for (int i = 0; i < 2000 || !setUp; ++i)
    {
      callback.SampleCB(sample.data(), 16);
      // Plays the reader taking the frame, so that a pending one does not stand in the way of the
      // next sample.
      callback.hasNewFrameEvent.Reset();
      sampling = true;
    }
  });
  // Waits for the first sample, so the two threads really overlap instead of the set-ups finishing
  // before the capture thread starts.
  while (!sampling)
    std::this_thread::yield();
  for (int i = 0; i < 2000; ++i)
    callback.SetupBuffer(16);
  // Must come before the join, since the capture loop ends only once it sees this flag.
  setUp = true;
  capture.join();
  // A set-up may have been the last to touch the buffer, so one more sample after the join makes
  // the contents definite.
  callback.SampleCB(sample.data(), 16);
  std::lock_guard<std::mutex> hold(callback.critSection);
  EXPECT_EQ(sample, callback.pixels);
  EXPECT_EQ(16, callback.latestBufferLength);
}

TEST_F(VideoInputTest, AFrozenCameraIsRestartedWithItsSettings)
{
  layer->SetFrameRate(0, 10);
  ASSERT_TRUE(layer->SetupDeviceWithConnection(0, 8, 6, 1));
  ASSERT_TRUE(layer->SetAnalogFormat(0, 1));
  EXPECT_EQ(source->GetRoutedInput(0), 3);
  source->SetFrozen(0, true);
  // The restart is silent: the poll gives 0, not -1, and only the open count shows it.
  EXPECT_EQ(PollUntilFrozen(0), 0);
  EXPECT_EQ(source->GetOpenCount(0), 2);
  const CaptureFormat format = source->GetFormat(0);
  EXPECT_EQ(format.width, 8);
  EXPECT_EQ(format.height, 6);
  // 10 frames a second, 10000000 / 10. A restart keeps the requested rate, unlike a StopDevice
  // call, which drops it.
  EXPECT_EQ(format.frameTime, 1000000);
  EXPECT_EQ(source->GetRoutedInput(0), 3);
  EXPECT_EQ(source->GetAnalogStandard(0), 1);
  source->SetFrozen(0, false);
  ASSERT_TRUE(source->StepFrame(0));
  EXPECT_EQ(layer->HasNewFrame(0), 1);
  EXPECT_TRUE(log.Take().empty());
}

TEST_F(VideoInputTest, ACameraThatVanishesReportsMinusOneThroughTheRestart)
{
  ASSERT_TRUE(layer->SetupDevice(1, 0, 0));
  source->Unplug(1);
  EXPECT_FALSE(source->StepFrame(1));
  int32_t result = 0;
  // PollUntilFrozen watches the open count of camera 0, so this test polls camera 1 itself until
  // the answer is no longer 0.
  for (int32_t poll = 0; poll < videoInput::kFramesBeforeFreezeCheck + 100 && result == 0; ++poll)
    result = layer->HasNewFrame(1);
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(layer->IsDeviceSetup(1));
  // The restart lists the devices afresh: one camera is left, so index 1 no longer exists.
  EXPECT_EQ(log.Take(), std::vector<std::string>{"Device 1 not found - you have 1 devices available"});
}

TEST_F(VideoInputTest, RefusesCamerasThatReportUnusableSizes)
{
  auto owned = std::make_unique<SyntheticCaptureSource>();
  SyntheticCamera huge = Camera("Huge", {SyntheticCapability(kMaxCaptureSize + 1, 16)});
  owned->AddCamera(huge);
  owned->AddCamera(Camera("Empty", {}));
  // The layer now works with the new source, so the fixture's source pointer must not be used in
  // the rest of this test.
  layer->SetSource(std::move(owned));
  EXPECT_FALSE(layer->SetupDevice(0, 0, 0));
  EXPECT_FALSE(layer->SetupDevice(1, 0, 0));
  const std::vector<std::string> messages = log.Take();
  ASSERT_EQ(messages.size(), 2u);
  // The width is one past kMaxCaptureSize. The camera without capabilities has no size to offer,
  // so its message shows 0x0.
  EXPECT_NE(messages[0].find("8193x16"), std::string::npos);
  EXPECT_NE(messages[1].find("0x0"), std::string::npos);
  // A failed set-up frees the index for another try.
  EXPECT_FALSE(layer->IsDeviceSetup(0));
}

TEST(V4L2CaptureTest, ListsNothingAndFailsCleanlyWithoutACamera)
{
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "brimo-no-cameras";
  // Also succeeds when an earlier run left the folder behind.
  std::filesystem::create_directories(folder);
  // An ordinary file with a camera's name, so the name alone must not make it a device.
  std::FILE* notACamera = std::fopen((folder / "video0").c_str(), "w");
  ASSERT_NE(notACamera, nullptr);
  std::fclose(notACamera);

  auto owned = std::make_unique<V4L2CaptureSource>(folder.string());
  V4L2CaptureSource* source = owned.get();
  // The old entry shows that listing replaces the contents of the vector instead of adding to
  // them.
  std::vector<std::string> names = {"stale"};
  source->ListDevices(names);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(source->Open(0), nullptr);

  videoInput layer(std::move(owned));
  LogCapture log;
  EXPECT_EQ(layer.CountDevices(), 0);
  EXPECT_FALSE(layer.SetupDevice(0, 640, 480));
  EXPECT_EQ(log.Take(), std::vector<std::string>{"Device 0 not found - you have 0 devices available"});
  std::filesystem::remove_all(folder);
}

TEST(V4L2CaptureTest, ConvertsYuyvWithStudioRangeBt601)
{
  // Black, white, and a saturated red pair (Y0 U Y1 V).
  const uint8_t yuyv[] = {16, 128, 235, 128, 81, 90, 81, 240};
  uint8_t bgrx[16];
  ConvertYuyvRow(yuyv, 4, bgrx);
  // Luma 16 becomes 0 and 235 becomes 255. Each U and V pair serves two pixels, so 8 input bytes
  // give four pixels of blue, green, red and a fourth byte of 255.
  const uint8_t expected[] = {0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};
  EXPECT_EQ(std::vector<uint8_t>(bgrx, bgrx + 16), std::vector<uint8_t>(expected, expected + 16));
}

TEST(V4L2CaptureTest, DecodesMotionJpegFramesOfTheNegotiatedSizeBottomRowFirst)
{
  // 16 x 16: the top half red, the bottom half blue.
  const uint8_t red[3] = {220, 20, 20};
  const uint8_t blue[3] = {20, 20, 220};
  std::vector<uint8_t> rgb;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      rgb.insert(rgb.end(), y < 8 ? red : blue, (y < 8 ? red : blue) + 3);
  const std::vector<uint8_t> frame = jpegtest::Encode(rgb, 16, 16, 3, false, 95);
  std::vector<uint8_t> bgrx(16 * 16 * 4, 0);
  ASSERT_TRUE(DecodeMjpegFrame(frame.data(), frame.size(), 16, 16, bgrx.data()));
  // Buffer row 4 is picture row 15 - 4 = 11, in the blue half, and buffer row 12 is picture row 3,
  // in the red half. JPEG is lossy, hence the tolerance of 8.
  const uint8_t* bottom = bgrx.data() + (4 * 16 + 8) * 4;  // row 4 from the bottom
  const uint8_t* top = bgrx.data() + (12 * 16 + 8) * 4;
  EXPECT_NEAR(220, bottom[0], 8) << "blue first";
  EXPECT_NEAR(20, bottom[2], 8);
  EXPECT_NEAR(220, top[2], 8) << "red third";
  EXPECT_NEAR(20, top[0], 8);

  // Another size, damaged bytes and nothing at all are refused.
  EXPECT_FALSE(DecodeMjpegFrame(frame.data(), frame.size(), 32, 16, bgrx.data()));
  // The first 20 bytes are genuine and the rest is filler, so decoding has to fail after a valid
  // start.
  std::vector<uint8_t> damaged(frame.begin(), frame.begin() + 20);
  damaged.resize(200, 0x5A);
  EXPECT_FALSE(DecodeMjpegFrame(damaged.data(), damaged.size(), 16, 16, bgrx.data()));
  EXPECT_FALSE(DecodeMjpegFrame(nullptr, 0, 16, 16, bgrx.data()));
}

// The manual check with a real camera: BRIMO_TEST_REAL_CAMERA=1 runs it on
// /dev/video*; without it the test reports a skip.
TEST(V4L2CaptureTest, CapturesAFrameFromARealCameraWhenAsked)
{
  // Only the presence of the variable counts, not its value.
  if (std::getenv("BRIMO_TEST_REAL_CAMERA") == nullptr)
    GTEST_SKIP() << "set BRIMO_TEST_REAL_CAMERA=1 with a camera attached";
  videoInput layer(std::make_unique<V4L2CaptureSource>());
  ASSERT_GT(layer.CountDevices(), 0) << "no capture node in /dev";
  std::printf("camera 0: %s\n", layer.GetDeviceName(0));
  layer.SetFrameRate(0, 30);
  ASSERT_TRUE(layer.SetupDevice(0, 640, 480));
  const int32_t width = layer.GetWidth(0), height = layer.GetHeight(0);
  std::printf("set up at %dx%d\n", width, height);
  // A camera takes a while to deliver its first frame: bounded rounds.
  int32_t state = 0;
  // At most 500 rounds of 10 ms, about five seconds. A -1 also ends the loop and then fails the
  // check below.
  for (int32_t round = 0; round < 500 && state == 0; ++round)
  {
    state = layer.HasNewFrame(0);
    if (state == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(state, 1);
  std::vector<uint8_t> frame(size_t(width) * size_t(height) * 4, 0);
  ASSERT_TRUE(layer.GetPixels(0, frame.data(), width * 4));
  // Byte 0 of each pixel keeps its 0; a picture leaves something in the rest.
  EXPECT_LT(std::count(frame.begin(), frame.end(), uint8_t(0)), std::ptrdiff_t(frame.size()));
  layer.StopDevice(0);
}
}
