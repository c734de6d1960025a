// The screen bindings as scripts see them: the window's size and modes, the
// separate auto-rotation bits, the orientation that is only stored, size
// requests applied at the end of the frame, and screenshot requests.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"

namespace
{
  // SetUp makes no screen manager: a test that needs one creates it itself, and TearDown releases
  // it so that no size or orientation reaches the next test.
  class ScreenBindings : public LoadedScriptsTest
  {
  protected:
    void SetUp() override
    {
      LoadedScriptsTest::SetUp();
      // A failed ASSERT leaves only the function it stands in, so a failure in the base SetUp has
      // to be checked for here before its classes are used.
      if (HasFatalFailure())
        return;
      m_Fixtures = GameClass("BrimoTests", "ScreenFixtures");
      ASSERT_NE(nullptr, m_Fixtures);
    }
    void TearDown() override
    {
      // This also runs after the test that has already released the manager, so a release without
      // one must do nothing.
      ReleaseScreenManager();
      LoadedScriptsTest::TearDown();
    }

    std::string Call(const char* method) { return CallStaticString(m_Fixtures, method, nullptr, 0); }

    MonoClass* m_Fixtures = nullptr;
  };
}

TEST_F(ScreenBindings, WithoutAScreenManagerGettersAnswerNeutralValuesAndSettersDoNothing)
{
  // Released first, so the test does not depend on what ran before it.
  ReleaseScreenManager();
  const std::string neutral = "size=0x0,full=False,dpi=0,orientation=Unknown,sleep=-1,"
                              "rotate=False/False/False/False";
  EXPECT_EQ(neutral, Call("Read"));
  // The script reads everything back after its writes, so the same neutral string shows that the
  // writes were dropped.
  EXPECT_EQ(neutral, Call("SetRotationAndOrientation"));
  EXPECT_EQ("0x0@0", Call("Modes"));
}

TEST_F(ScreenBindings, RotationBitsAreSeparateAndTheOrientationIsOnlyStored)
{
  CreateScreenManager();
  EXPECT_EQ("size=0x0,full=False,dpi=0,orientation=Portrait,sleep=-1,"
            "rotate=False/False/True/False",
            Call("SetRotationAndOrientation"));
  ScreenManager& screen = GetScreenManager();
  EXPECT_FALSE(screen.GetAllowedAutorotation(1));
  EXPECT_TRUE(screen.GetAllowedAutorotation(4));
  // The request is stored as 4 while the screen's own orientation stays 1. Scripts read the
  // latter, which is why the string above says Portrait.
  EXPECT_EQ(4, screen.GetRequestedOrientation());
  EXPECT_EQ(1, screen.GetScreenOrientation());
}

TEST_F(ScreenBindings, ModesAreTheScreenManagersInItsOrder)
{
  CreateScreenManager();
  ScreenManager& screen = GetScreenManager();
  auto text = [](const Resolution& mode) {
    return std::to_string(mode.width) + "x" + std::to_string(mode.height) + "@" + std::to_string(mode.refreshRate);
  };
  // The expected text is built from the manager itself, so the test holds for whatever modes the
  // machine has. The current mode comes first, then each listed one after a semicolon, as in
  // "800x600@60;1024x768@60".
  std::string expected = text(screen.GetCurrentResolution());
  std::vector<Resolution> modes;
  screen.GetResolutions(modes, 0);
  for (const Resolution& mode : modes)
    expected += ";" + text(mode);
  EXPECT_EQ(expected, Call("Modes"));
}

TEST_F(ScreenBindings, ASizeRequestAppliesAtTheEndOfTheFrame)
{
  CreateScreenManager();
  // The script still reads the old size in the frame of its request; the Update below applies it.
  EXPECT_EQ("size=0x0", Call("RequestSize"));
  GetScreenManager().Update();
  EXPECT_EQ(800, GetScreenManager().GetWidth());
  EXPECT_EQ(600, GetScreenManager().GetHeight());
  EXPECT_FALSE(GetScreenManager().IsFullscreen());
}

TEST_F(ScreenBindings, AnEmptyOrNegativeSizeIsRefusedWithAnError)
{
  CreateScreenManager();
  // A valid size is applied first. Without it the size would be 0x0 anyway, and a refused request
  // could not be told from one that was applied.
  Call("RequestSize");
  GetScreenManager().Update();
  LogFileCapture capture;
  Call("RequestEmptySizes");
  // The Update gives a wrongly kept request its chance to apply, so the unchanged 800x600 below
  // means that nothing was left pending.
  GetScreenManager().Update();
  const std::string log = capture.Finish();
  EXPECT_NE(std::string::npos, log.find("the size 0x600 is not a window size")) << log;
  EXPECT_NE(std::string::npos, log.find("the size 800x-1 is not a window size")) << log;
  EXPECT_EQ(800, GetScreenManager().GetWidth());
  EXPECT_EQ(600, GetScreenManager().GetHeight());
}

TEST_F(ScreenBindings, AScreenshotRequestIsTakenAtTheEndOfTheFrameAndANullNameRaises)
{
  SetScreenshotScene(nullptr);
  EXPECT_EQ("NullReferenceException:(null)", Call("RequestScreenshot"));
  // Without a scene to read there is nothing to capture: the pending request
  // is reported as failed once, and then gone.
  LogFileCapture capture;
  // The first call reports the failure and drops the request, and the second must stay silent. The
  // search from just past the first message proves that there is no other.
  UpdateCaptureScreenshot();
  UpdateCaptureScreenshot();
  const std::string log = capture.Finish();
  const size_t first = log.find("Failed to capture screen shot");
  ASSERT_NE(std::string::npos, first) << log;
  EXPECT_EQ(std::string::npos, log.find("Failed to capture screen shot", first + 1)) << log;
}
