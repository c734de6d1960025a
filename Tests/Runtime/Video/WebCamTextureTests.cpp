/*
 * Runs webcam textures against synthetic cameras, so a test decides when a frame arrives, a camera
 * freezes or one is unplugged. The fixture hands a synthetic source to the shared video input and
 * keeps a pointer to it for steering; tests then create textures, call Play and advance the player
 * loop's video step by hand. Results are read from the texture, the source's open counts, the
 * recorded device calls and the captured log. The video input, the user's rights and the cached
 * camera count outlive a test, so TearDown resets them.
 */
#include <memory>
#include <string>
#include <vector>
#include "Platform/Capture/SyntheticCapture.h"
#include "Platform/Capture/videoInput.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Misc/UserAuthorization.h"
#include "Runtime/Video/WebCamTexture.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Runtime/Video/VideoTestSupport.h"

using namespace capture;

namespace
{
typedef std::unique_ptr<WebCamTexture, MovieTextureDeleter> WebCamPtr;

class WebCamTextureTest : public VideoTest
{
protected:
  void SetUp() override
  {
    VideoTest::SetUp();
    UseCameras({"Cam", "Other"});
  }

  // Runs after the test body's textures are gone, since they are locals there. The rights are
  // widened again because one test narrows them to the microphone, and an empty source replaces
  // the test's cameras before the cached count is dropped, so no count of the old cameras stays
  // behind.
  void TearDown() override
  {
    GetUserAuthorizationManager().SetGrantedModes(kUserAuthorizationAllModes);
    GetVideoInput().SetSource(std::make_unique<SyntheticCaptureSource>());
    WebCamTexture::CleanupClass();
    VideoTest::TearDown();
  }

  void UseCameras(const std::vector<std::string>& names)
  {
    auto owned = std::make_unique<SyntheticCaptureSource>();
    // Taken before the move below, which leaves owned null; the video input has the object from
    // then on.
    source = owned.get();
    for (const std::string& name : names)
    {
      SyntheticCamera camera;
      camera.name = name;
      // Each camera offers 6x3 first and 16x8 second, and the size tests depend on that order.
      camera.capabilities = {SyntheticCapability(6, 3), SyntheticCapability(16, 8)};
      source->AddCamera(camera);
    }
    GetVideoInput().SetSource(std::move(owned));
    // The cached count belongs to the cameras before.
    WebCamTexture::CleanupClass();
  }

  static WebCamPtr NewWebCam(const std::string& device = "", int32_t width = 0, int32_t height = 0)
  {
    return WebCamPtr(WebCamTexture::Create(device, width, height, 0.0f, kMemTexture));
  }

  // One player frame: the loop's video step.
  static void PlayerFrame() { GetPlayerLoopHooks().updateVideoTextures(); }

  SyntheticCaptureSource* source = nullptr;
  LogCapture log;
};

TEST_F(WebCamTextureTest, ListsSameNamedCamerasWithNumberSuffixes)
{
  struct Case
  {
    std::vector<std::string> cameras;
    std::vector<std::string> listed;
  };
  // A taken name gets its number appended to the name tried last, not to the plain one: the third
  // Cam finds Cam and Cam 1 in use and becomes Cam 1 2. The third row shows that a camera really
  // called Cam 1 blocks that name just as a made one does.
  const Case cases[] = {
    {{"Cam", "Cam"}, {"Cam", "Cam 1"}},
    {{"Cam", "Cam", "Cam"}, {"Cam", "Cam 1", "Cam 1 2"}},
    {{"Cam", "Cam 1", "Cam"}, {"Cam", "Cam 1", "Cam 1 2"}},
    {{}, {}},
  };
  for (const Case& c : cases)
  {
    UseCameras(c.cameras);
    WebCamTexture::DeviceList list;
    WebCamTexture::GetDevices(list, true);
    EXPECT_EQ(std::vector<std::string>(list.names.begin(), list.names.end()), c.listed);
    ASSERT_EQ(list.devices.size(), c.listed.size());
    for (size_t i = 0; i < c.listed.size(); ++i)
    {
      EXPECT_STREQ(list.devices[i].name, c.listed[i].c_str());
      EXPECT_EQ(list.devices[i].flags, 1);
    }
  }
}

TEST_F(WebCamTextureTest, PlayThatCannotStartLogsWhyAndStaysIdle)
{
  struct Case
  {
    const char* what;
    std::vector<std::string> cameras;
    std::string device;
    bool authorized;
    std::string message;
  };
  const Case cases[] = {
    {"unknown name", {"Cam"}, "cam", true, "Cannot find webcam device cam."},
    {"no camera", {}, "", true,
     "No available webcams are found. Either there is no webcam connected, or they are all in use by other "
     "applications (like Skype)."},
    {"no right", {"Cam"}, "", false, "Cannot use web cam, since the user has not authorized this!"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    UseCameras(c.cameras);
    GetUserAuthorizationManager().SetGrantedModes(c.authorized ? kUserAuthorizationAllModes
                                                               : kUserAuthorizationMicrophone);
    WebCamPtr texture = NewWebCam(c.device);
    texture->Play();
    EXPECT_FALSE(texture->IsPlaying());
    EXPECT_FALSE(texture->IsCapturing());
    EXPECT_EQ(log.Take(), std::vector<std::string>{c.message});
  }
}

TEST_F(WebCamTextureTest, DeviceNameFallsBackToTheFirstCameraOrSaysThereIsNone)
{
  EXPECT_EQ(NewWebCam()->GetDevice(), "Cam");
  EXPECT_EQ(NewWebCam("Other")->GetDevice(), "Other");
  UseCameras({});
  EXPECT_EQ(NewWebCam()->GetDevice(), "no camera available.");
  EXPECT_TRUE(log.Take().empty());
}

TEST_F(WebCamTextureTest, PlayPausePlaySetsTheCameraUpOnce)
{
  WebCamPtr texture = NewWebCam("Other");
  texture->Play();
  ASSERT_TRUE(texture->IsPlaying());
  EXPECT_EQ(texture->GetDeviceIndex(), 1);
  // Pause ends playing but leaves the capture open, so the second Play finds the device set up and
  // the open count remains 1. Stop below releases the device and the image buffer, which is why
  // the Play after it counts as the second opening.
  texture->Pause();
  EXPECT_FALSE(texture->IsPlaying());
  EXPECT_TRUE(texture->IsCapturing());
  texture->Play();
  EXPECT_TRUE(texture->IsPlaying());
  EXPECT_EQ(source->GetOpenCount(1), 1);

  texture->Stop();
  EXPECT_FALSE(texture->IsCapturing());
  EXPECT_EQ(texture->GetImageBuffer(), nullptr);
  EXPECT_FALSE(GetVideoInput().IsDeviceSetup(1));
  texture->Play();
  EXPECT_EQ(source->GetOpenCount(1), 2);
  // A texture that goes away lets its camera go with it.
  texture.reset();
  EXPECT_FALSE(GetVideoInput().IsDeviceSetup(1));
  EXPECT_TRUE(log.Take().empty());
}

TEST_F(WebCamTextureTest, AZeroSizeRequestTakesTheFirstCapabilitysLargestSize)
{
  WebCamPtr texture = NewWebCam();
  texture->Play();
  EXPECT_EQ(texture->GetVideoWidth(), 6);
  EXPECT_EQ(texture->GetVideoHeight(), 3);
  // Neither size matches 15x9. 16x8 is one off on each side while 6x3 is off by 9 and 6, so the
  // nearer one is expected.
  WebCamPtr other = NewWebCam("Other", 15, 9);
  other->Play();
  EXPECT_EQ(other->GetVideoWidth(), 16);
  EXPECT_EQ(other->GetVideoHeight(), 8);
}

TEST_F(WebCamTextureTest, PlayerFramesUploadTheNewestCameraFrameOnce)
{
  WebCamPtr texture = NewWebCam();
  texture->Play();
  device.TakeCalls();
  PlayerFrame();
  EXPECT_TRUE(CallsNamed("UploadTextureSubData2D").empty()) << "no frame yet";

  ASSERT_TRUE(source->StepFrame(0));
  PlayerFrame();
  PlayerFrame();
  EXPECT_EQ(CallsNamed("UploadTextureSubData2D").size(), 1u);
  for (int32_t row = 0; row < 3; ++row)
  {
    for (int32_t x = 0; x < 6; ++x)
    {
      SCOPED_TRACE(testing::Message() << "pixel " << x << "," << row);
      // Rows lie GetPaddedWidth pixels apart, which may be more than the 6 visible ones, so the
      // row offset is not row * 6.
      const uint8_t* pixel =
        reinterpret_cast<const uint8_t*>(texture->GetImageBuffer() + ptrdiff_t(row) * texture->GetPaddedWidth() + x);
      uint8_t bgrx[4];
      SyntheticPatternPixel(x, row, 0, bgrx);
      // The buffer holds 0xFF first and then the camera's three colour bytes in reverse: camera
      // bytes 10, 20, 30 are expected as 255, 30, 20, 10.
      EXPECT_EQ(std::vector<uint8_t>(pixel, pixel + 4), (std::vector<uint8_t>{0xFF, bgrx[2], bgrx[1], bgrx[0]}));
    }
  }

  texture->Pause();
  ASSERT_TRUE(source->StepFrame(0));
  PlayerFrame();
  EXPECT_EQ(CallsNamed("UploadTextureSubData2D").size(), 1u) << "a paused texture fetches nothing";

  // A device reset makes the frame's texture again at the camera's size.
  device.TakeCalls();
  texture->ReloadToGfxDevice();
  ASSERT_EQ(CallsNamed("UploadTexture2D").size(), 1u);
  EXPECT_EQ(texture->GetVideoWidth(), 6);
}

TEST_F(WebCamTextureTest, AFrozenCameraIsRestartedUnnoticedAndAFailedRestartStopsTheTexture)
{
  WebCamPtr texture = NewWebCam("Other", 16, 8);
  texture->Play();
  source->SetFrozen(1, true);
  // Ends as soon as the camera is opened a second time; the bound keeps a restart that never comes
  // from hanging the test. If kFramesBeforeFreezeCheck were 30, the loop would give up after 32
  // frames.
  for (int32_t frame = 0; frame <= videoInput::kFramesBeforeFreezeCheck + 1 && source->GetOpenCount(1) < 2; ++frame)
    PlayerFrame();
  EXPECT_EQ(source->GetOpenCount(1), 2);
  EXPECT_EQ(source->GetFormat(1).width, 16);
  EXPECT_TRUE(texture->IsPlaying());
  EXPECT_TRUE(log.Take().empty());

  // The last camera: a restart by index finds no camera there.
  source->Unplug(1);
  for (int32_t frame = 0; frame <= videoInput::kFramesBeforeFreezeCheck + 1 && texture->IsPlaying(); ++frame)
    PlayerFrame();
  EXPECT_FALSE(texture->IsPlaying());
  EXPECT_FALSE(texture->IsCapturing());
  const std::vector<std::string> messages = log.Take();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "Error capturing camera feed. Maybe the camera has been disconnected?");
}

TEST_F(WebCamTextureTest, ARestartOntoASmallerCameraResizesTheFrameBuffer)
{
  UseCameras({"Cam"});
  SyntheticCamera tiny;
  tiny.name = "Tiny";
  tiny.capabilities = {SyntheticCapability(2, 2)};
  source->AddCamera(tiny);
  WebCamPtr texture = NewWebCam("Cam", 16, 8);
  texture->Play();
  ASSERT_EQ(texture->GetVideoWidth(), 16);
  // The camera goes; the restart by index finds the other one in its place.
  source->Unplug(0);
  for (int32_t frame = 0; frame <= videoInput::kFramesBeforeFreezeCheck + 1 && source->GetOpenCount(1) == 0; ++frame)
    PlayerFrame();
  // The source still counts Tiny as 1, the number it was added under, though the texture now
  // reaches it at index 0.
  ASSERT_EQ(source->GetOpenCount(1), 1);
  ASSERT_TRUE(source->StepFrame(1));
  PlayerFrame();
  EXPECT_EQ(texture->GetVideoWidth(), 2);
  EXPECT_EQ(texture->GetVideoHeight(), 2);
  EXPECT_TRUE(texture->DidUpdateThisFrame());
}
}
