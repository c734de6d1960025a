// The webcam bindings as scripts see them, over synthetic cameras.
#include <gtest/gtest.h>
#include "Platform/Capture/SyntheticCapture.h"
#include "Platform/Capture/videoInput.h"
#include "Runtime/Video/WebCamTexture.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"

namespace
{
class WebCamScripts : public LoadedScriptsTest
{
};
}

TEST_F(WebCamScripts, AScriptListsCamerasAndMakesAndDrivesATexture)
{
  MonoClass* fixtures = GameClass("BrimoTests", "WebCamScriptFixtures");
  ASSERT_NE(nullptr, fixtures);
  auto source = std::make_unique<capture::SyntheticCaptureSource>();
  for (int32_t i = 0; i < 2; ++i)
  {
    capture::SyntheticCamera camera;
    camera.name = "Cam";
    camera.capabilities = {capture::SyntheticCapability(8, 6)};
    source->AddCamera(camera);
  }
  capture::GetVideoInput().SetSource(std::move(source));
  EXPECT_EQ("2:Cam,Cam 1,True;Cam 1,8x6@15;True,True,False,False;Cam", CallStaticString(fixtures, "Drive", nullptr, 0));
  capture::GetVideoInput().SetSource(std::make_unique<capture::SyntheticCaptureSource>());
  WebCamTexture::CleanupClass();
}
