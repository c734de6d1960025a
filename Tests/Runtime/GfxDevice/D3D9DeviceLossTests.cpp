/*
 * Drives a Direct3D 9 device through loss, reset and failed creation, and checks what is printed,
 * what plug-ins are told and what state is left. The fixture builds a real device object on fake
 * loader entries; a test then scripts a fault, runs one recovery pass and compares the captured
 * output and recorded events. The event text is shared by the tests, so set-up empties it once the
 * device stands. Two tests work without the fixture: one needs its adapter chosen before creation,
 * the other ends its process in a child.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include "Platform/Direct3D9/D3D9Reference.h"
#include "PlatformDependent/Win/ErrorDetails.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"
#include "Runtime/Misc/NativePlugins.h"
#include "Tests/Support/D3D9DeviceFixture.h"
#include "Tests/Support/FakeModuleLoader.h"
#include "Tests/Support/FakeWin32Backend.h"

namespace
{
// Events in the order they came, as renderer:event pairs. A reset that succeeds leaves "1:2;1:3;",
// one that fails leaves only "1:2;".
std::string gEvents;
void RecordDeviceEvent(void*, int32_t renderer, int32_t event)
{
  gEvents += std::to_string(renderer) + ":" + std::to_string(event) + ";";
}

// The Direct3D 9 device on the reference implementation, current, with a
// 640 x 480 windowed API device and a plug-in that records device events.
class D3D9DeviceLoss : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Both entries must exist before the device is created and the plug-in registered, since each
    // is looked up by module and function name.
    m_Loader.AddEntry("d3d9.dll", "Direct3DCreate9", reinterpret_cast<void*>(&Direct3DCreate9));
    m_Loader.AddEntry("plugin", "BrimoSetGraphicsDevice", reinterpret_cast<void*>(&RecordDeviceEvent));
    // Output is held back and shown only if set-up fails. The capture ends on either path: the
    // failing assertion reads it, or the read after initialisation does. A capture left open would
    // break the next one in Handle.
    testing::internal::CaptureStdout();
    GfxDevice* device = CreateD3D9GfxDevice(true);
    ASSERT_NE(nullptr, device) << testing::internal::GetCapturedStdout();
    SetGfxDevice(device);
    RegisterPlugin(m_Loader.Handle("plugin"));
    int32_t color, front, depth, samples;
    const bool made = InitializeOrResetD3DDevice(*device, D3D9TestWindow(), 640, 480, 0, false, 1, 0, color, front, depth,
                                                 samples);
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(made) << output;
    EXPECT_EQ(4, color);
    EXPECT_EQ(4, depth);
    // Creating the device may already have sent events; tests count from here.
    gEvents.clear();
  }
  void TearDown() override
  {
    // The script goes first so that no leftover fault rule applies while the device is destroyed.
    // The capabilities are global and go back to defaults for the next test.
    SetD3D9FaultScript("", nullptr);
    DestroyGfxDevice();
    ForgetRegisteredPluginsForTests();
    GetGraphicsCaps() = GraphicsCaps();
  }

  // Loses the device on its first present.
  void LoseOnPresent(const std::string& moreRules)
  {
    // The rule names the first Present after the script is set, so further rules can be joined on.
    // A failed assertion here leaves only this helper, not the test that called it.
    ASSERT_TRUE(SetD3D9FaultScript("lose Present 1\n" + moreRules, nullptr));
    GfxDevice& device = GetGfxDevice();
    device.BeginFrame();
    device.EndFrame();
    device.PresentFrame();
    ASSERT_FALSE(device.IsValidState());
  }

  // Runs a single recovery attempt and returns what it printed; the handler's answer goes out
  // through the parameter. A test calls it once per poll.
  static std::string Handle(bool& result)
  {
    testing::internal::CaptureStdout();
    result = GetGfxDevice().HandleInvalidState();
    return testing::internal::GetCapturedStdout();
  }

  FakeModuleLoader m_Loader;
};
}

// Lost, then asking for a reset: the handler resets, plug-ins hear 2 and 3
// around it, and frames present again.
TEST_F(D3D9DeviceLoss, ALostDeviceThatAsksForAResetIsResetAndUsableAgain)
{
  LoseOnPresent("lost-polls 1\n");
  // Starts as true so that the false expected below must come from the handler.
  bool recovered = true;
  EXPECT_EQ("HandleD3DDeviceLost\n  HandleD3DDeviceLost: still lost\n", Handle(recovered));
  EXPECT_FALSE(recovered);
  // While the device is still lost no reset is tried, so plug-ins hear nothing yet.
  EXPECT_EQ("", gEvents);
  EXPECT_EQ("HandleD3DDeviceLost\n  HandleD3DDeviceLost: needs reset, doing it\nFullResetD3DDevice\nResetD3DDevice\n"
            "dev->Reset\nD3Dwindow device not lost anymore\n",
            Handle(recovered));
  EXPECT_TRUE(recovered);
  EXPECT_EQ("1:2;1:3;", gEvents);
  EXPECT_TRUE(GetGfxDevice().IsValidState());
  EXPECT_NE(nullptr, GetD3DBackBufferColor().surface);
  EXPECT_NE(nullptr, GetD3DBackBufferDepth().surface);
  // A whole frame is run because a valid state alone does not show that the new back buffer can be
  // cleared and presented.
  const float black[4] = {};
  GetGfxDevice().BeginFrame();
  GetGfxDevice().Clear(kGfxClearAll, black, 1.0f, 0);
  GetGfxDevice().EndFrame();
  GetGfxDevice().PresentFrame();
  EXPECT_TRUE(GetGfxDevice().IsValidState());
}

// A reset that the device answers with "device lost" keeps the lost flag,
// returns false and tells plug-ins only that a reset was about to happen.
TEST_F(D3D9DeviceLoss, AResetAnsweredWithDeviceLostStaysLost)
{
  // The loss itself and the failing first Reset come from one script, so the handler gets as far
  // as dev->Reset and is refused there.
  LoseOnPresent("fail Reset 1 lost\n");
  bool recovered = true;
  const std::string output = Handle(recovered);
  EXPECT_FALSE(recovered);
  EXPECT_NE(std::string::npos, output.find("dev->Reset\nset device to lost\n")) << output;
  EXPECT_EQ(std::string::npos, output.find("not lost anymore")) << output;
  EXPECT_TRUE(IsD3DDeviceLost());
  EXPECT_FALSE(GetGfxDevice().IsValidState());
  EXPECT_EQ("1:2;", gEvents);
  // A direct reset fails as well while the device is lost, and announces itself again: event 2 is
  // now there twice and 3 not at all.
  EXPECT_FALSE(ResetD3DDevice());
  EXPECT_EQ("1:2;1:2;", gEvents);
}

// A resolution change resets the existing device with the plug-in events
// around it and binds the new back buffer.
TEST_F(D3D9DeviceLoss, ASecondSwitchResetsTheDevice)
{
  int32_t color, front, depth, samples;
  // The swap interval argument is 0 here and was 1 in set-up, which is why the present parameters
  // must now hold the immediate interval.
  EXPECT_TRUE(InitializeOrResetD3DDevice(GetGfxDevice(), D3D9TestWindow(), 800, 600, 0, false, 0, 0, color, front, depth,
                                         samples));
  EXPECT_EQ("1:2;1:3;", gEvents);
  EXPECT_EQ(800, GetD3DBackBufferColor().width);
  EXPECT_EQ(600u, GetD3DPresentParameters().BackBufferHeight);
  EXPECT_EQ(UINT(D3DPRESENT_INTERVAL_IMMEDIATE), GetD3DPresentParameters().PresentationInterval);
}

// The performance-analysis adapter comes last and is driven with the
// reference type; an adapter index equal to the count means adapter 0.
TEST(D3D9Context, ThePerfHUDAdapterIsUsedForTheDevice)
{
  FakeModuleLoader loader;
  loader.AddEntry("d3d9.dll", "Direct3DCreate9", reinterpret_cast<void*>(&Direct3DCreate9));
  ASSERT_TRUE(SetD3D9AdapterProfile("perfhud"));
  // Set before creation, which reads it, and put back before the assertion so that a failure
  // cannot leave it changed for other tests.
  gAdapterIndex = 2;
  testing::internal::CaptureStdout();
  GfxDevice* device = CreateD3D9GfxDevice(true);
  gAdapterIndex = 0;
  ASSERT_NE(nullptr, device);
  // Creation alone resolves index 2 to adapter 0; the move to adapter 1 comes only with the
  // initialisation below.
  EXPECT_EQ(0u, GetD3DAdapter());
  SetGfxDevice(device);
  int32_t color, front, depth, samples;
  EXPECT_TRUE(InitializeOrResetD3DDevice(*device, D3D9TestWindow(), 640, 480, 0, false, 1, 0, color, front, depth,
                                         samples));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(1u, GetD3DAdapter());
  DestroyGfxDevice();
  SetD3D9AdapterProfile("reference");
  GetGraphicsCaps() = GraphicsCaps();
}

namespace
{
// In the dying child: the reference device cannot be made.
void CreateReferenceDeviceThatFails()
{
  SetSilentCrashes(false);
  FakeWin32Backend backend;
  // A death test compares what the child writes to stderr, so the message box is printed there
  // with its caption and text.
  backend.onMessageBox = [](const FakeWin32Backend::MessageBoxCall& box) {
    std::fprintf(stderr, "[box caption=%s text=%s]", box.caption.c_str(), box.text.c_str());
  };
  FakeModuleLoader loader;
  loader.AddEntry("d3d9.dll", "Direct3DCreate9", reinterpret_cast<void*>(&Direct3DCreate9));
  ClearErrorDetails();
  SetD3D9FaultScript("fail CreateDevice 1 notavailable\n", nullptr);
  GfxDevice* device = CreateD3D9GfxDevice(true);
  // Returning without exiting makes the death test fail, which reports a creation failure more
  // plainly than a crash on null.
  if (device == nullptr)
    return;
  int32_t color, front, depth, samples;
  InitializeOrResetD3DDevice(*device, D3D9TestWindow(), 640, 480, 0, false, 1, 0, color, front, depth, samples);
}
}

TEST(D3D9ContextDeathTest, AMissingReferenceRasterizerEndsThePlayer)
{
  // The expected text is a regular expression, hence the escaped brackets and full stops. Exit
  // code 1 is required as well as the text.
  EXPECT_EXIT(CreateReferenceDeviceThatFails(), testing::ExitedWithCode(1),
              "\\[box caption=Error text=REFRAST not available\r\n\r\nDetails:\r\nReference Rasterizer was requested "
              "but is not available\\.\nPlease make sure you have DirectX SDK installed\\.\\]");
}
