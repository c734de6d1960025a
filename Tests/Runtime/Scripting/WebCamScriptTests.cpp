// The webcam bindings as scripts see them, over synthetic cameras.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Platform/Capture/SyntheticCapture.h"
#include "Platform/Capture/videoInput.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Video/MovieTexture.h"
#include "Runtime/Video/WebCamTexture.h"
#include "Tests/Runtime/Scripting/ScriptBehaviourTest.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

namespace
{
// A source of the named cameras, each of one size, put in the layer's place.
capture::SyntheticCaptureSource* UseWebCamCameras(std::initializer_list<const char*> names, int32_t width,
                                                  int32_t height)
{
  auto source = std::make_unique<capture::SyntheticCaptureSource>();
  capture::SyntheticCaptureSource* kept = source.get();
  for (const char* name : names)
  {
    capture::SyntheticCamera camera;
    camera.name = name;
    camera.capabilities = {capture::SyntheticCapability(width, height)};
    source->AddCamera(camera);
  }
  capture::GetVideoInput().SetSource(std::move(source));
  // The cached count belongs to the cameras before.
  WebCamTexture::CleanupClass();
  return kept;
}

// Destroys the webcam textures scripts left behind, so none goes on reading
// the next test's cameras, and puts back a source without cameras.
void EndWebCamTest()
{
  std::vector<int32_t> ids;
  for (BaseVideoTexture* texture : BaseVideoTexture::GetVideoTextures())
    if (texture->IsDerivedFrom(WebCamTexture::kClassID))
      ids.push_back(texture->GetInstanceID());
  for (int32_t id : ids)
    DestroyObjectById(id);
  capture::GetVideoInput().SetSource(std::make_unique<capture::SyntheticCaptureSource>());
  WebCamTexture::CleanupClass();
}

// A byte channel as the test scripts print it: n / 255 to three decimals,
// trailing zeros dropped.
std::string WebCamChannelText(uint8_t value)
{
  char text[16];
  std::snprintf(text, sizeof text, "%.3f", double(value / 255.0f));
  std::string result = text;
  result.erase(result.find_last_not_of('0') + 1);
  if (result.back() == '.')
    result.pop_back();
  return result;
}

// The pattern's first frame at a camera pixel, as the script's colour text.
std::string WebCamPatternText(int32_t x, int32_t row)
{
  uint8_t bgrx[4];
  capture::SyntheticPatternPixel(x, row, 0, bgrx);
  return WebCamChannelText(bgrx[2]) + " " + WebCamChannelText(bgrx[1]) + " " + WebCamChannelText(bgrx[0]) + " 1";
}

class WebCamScripts : public LoadedScriptsTest
{
protected:
  void SetUp() override
  {
    LoadedScriptsTest::SetUp();
    m_Fixtures = GameClass("BrimoTests", "WebCamScriptFixtures");
    ASSERT_NE(nullptr, m_Fixtures);
  }
  void TearDown() override { EndWebCamTest(); }
  std::string Call(const char* method) { return CallStaticString(m_Fixtures, method, nullptr, 0); }

  MonoClass* m_Fixtures = nullptr;
  LogCapture m_Log;
};
}

TEST_F(WebCamScripts, AScriptListsCamerasAndMakesAndDrivesATexture)
{
  UseWebCamCameras({"Cam", "Cam"}, 8, 6);
  EXPECT_EQ("2:Cam,Cam 1,True;Cam 1,8x6@15;True,True,False,False;Cam", Call("Drive"));
}

TEST_F(WebCamScripts, ATextureThatIsNotCapturingLogsAndReadsZeros)
{
  UseWebCamCameras({}, 4, 4);
  m_Log.Take();
  EXPECT_EQ("no camera available.;0 0 0 0;2;0 0 0 0", Call("Stopped"));
  EXPECT_EQ(std::vector<std::string>(3, "Cannot get pixels when webcam is not running"), m_Log.Take());
}

TEST_F(WebCamScripts, PixelReadsRefuseBadSizesAndWrapCoordinatesLikeGetPixel)
{
  capture::SyntheticCaptureSource* source = UseWebCamCameras({"Cam"}, 4, 4);
  ASSERT_EQ("True", Call("Start"));
  ASSERT_TRUE(source->StepFrame(0));
  BaseVideoTexture::UpdateAll();
  WebCamTexture* texture = static_cast<WebCamTexture*>(BaseVideoTexture::GetVideoTextures().back());
  m_Log.Take();

  struct Case
  {
    int32_t wrapMode;
    std::string left;   // GetPixel(-1, 0)
    std::string right;  // GetPixel(5, 2)
  };
  const Case cases[] = {
    {kImageWrapRepeat, WebCamPatternText(3, 0), WebCamPatternText(1, 2)},
    {kImageWrapClamp, WebCamPatternText(0, 0), WebCamPatternText(3, 2)},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.wrapMode);
    texture->SetWrapMode(c.wrapMode);
    // Width 0 is empty; negative sizes and a size past 32 bits are null; a
    // wrong Color32 array is refused with the sizes named.
    EXPECT_EQ("0,True,True,True,True,True;" + c.left + ";" + c.right, Call("Reads"));
    EXPECT_EQ(std::vector<std::string>{"Input color array length needs to match width * height, but 10 != 4 * 4"},
              m_Log.Take());
  }
}

TEST_F(WebCamScripts, EveryInstanceMemberOfADestroyedTextureRaisesTheEmptyNullReference)
{
  UseWebCamCameras({"Cam"}, 4, 4);
  std::string expected;
  for (int32_t i = 0; i < 18; ++i)
    expected += "[]";
  EXPECT_EQ(expected, Call("Destroyed"));
}

namespace
{
// The player loop over a behaviour that plays the first camera.
class WebCamInThePlayer : public ScriptBehaviourTest
{
protected:
  void SetUp() override
  {
    ScriptBehaviourTest::SetUp();
    SetDelayedCallClock(DelayedCallClock{nullptr, nullptr});
    m_Rig.Start();
    // What the player's class start-up installs: the loop's video step.
    MovieTexture::InitializeClass();
  }
  void TearDown() override
  {
    ScriptBehaviourTest::TearDown();
    m_Rig.Stop();
    EndWebCamTest();
  }
  PlayerLoopRig m_Rig;
};
}

TEST_F(WebCamInThePlayer, AScriptSeesEachSteppedFrameAndReadsThePattern)
{
  capture::SyntheticCaptureSource* source = UseWebCamCameras({"Brimo Test Pattern"}, 4, 3);
  m_Log.Take();  // what the set-up logged belongs to the tests before
  Add("WebCamWatcher");
  m_Rig.Frame(true);  // Start plays the camera
  MonoClass* watcher = GameClass("BrimoTests", "WebCamWatcher");
  ASSERT_NE(nullptr, watcher);
  CallStaticString(watcher, "TakeSeen", nullptr, 0);
  // A picture stepped before a player frame is taken at that frame's end and
  // seen by the next frame's scripts; a frame without one sees none.
  const bool stepped[] = {true, false, true, true, false};
  for (bool step : stepped)
  {
    if (step)
    {
      ASSERT_TRUE(source->StepFrame(0));
    }
    m_Rig.Frame(true);
  }
  m_Rig.Frame(true);
  EXPECT_EQ("FTFTTF", CallStaticString(watcher, "TakeSeen", nullptr, 0));

  // The newest picture is the third the camera delivered.
  std::string expected = "1:Brimo Test Pattern;";
  for (int32_t row = 0; row < 3; ++row)
  {
    for (int32_t x = 0; x < 4; ++x)
    {
      uint8_t bgrx[4];
      capture::SyntheticPatternPixel(x, row, 2, bgrx);
      expected += std::to_string(bgrx[2]) + " " + std::to_string(bgrx[1]) + " " + std::to_string(bgrx[0]) + " 255,";
    }
  }
  EXPECT_EQ(expected, CallStaticString(watcher, "Frame", nullptr, 0));
  EXPECT_EQ(std::vector<std::string>{}, m_Log.Take());
}
