/*
 * Checks how command-line options and a forced renderer turn into creation flags, which back ends
 * are then tried and in what order, and what is logged when they fail. Most tests replace the real
 * factory with one that records its requests and succeeds for chosen renderer ids, then run
 * InitializeGfxDevice and compare requests, flags, threading mode and output. The options, factory
 * and device are global state, so the fixture resets them around each test, and loops destroy
 * their device before the next round.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>
#include "Platform/Direct3D9/D3D9Api.h"
#include "PlatformDependent/Win/ErrorDetails.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Utilities/Argv.h"
#include "Tests/Support/FakeModuleLoader.h"
#include "Tests/Support/FakeWin32Backend.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/TestWatchdog.h"

namespace
{
const char* const kD3D9Failed =
    "Failed to initialize Direct3D 9.\r\nMake sure you have DirectX 9.0c installed, have drivers for your\r\n"
    "graphics card and have not disabled 3D acceleration\r\nin display settings.";
const char* const kD3D9RefFailed = "Failed to initialize Direct3D 9 REF device.\r\nMake sure you have DX9 SDK installed.";

struct FactoryCall
{
  int32_t renderer;
  bool reference;
};

// Requests in the order they were made, failed ones included. SetUp clears the list, but a loop
// inside one test keeps adding to it.
std::vector<FactoryCall> gFactoryCalls;
// Renderer ids the test factory can make (as null devices).
std::vector<int32_t> gWorkingRenderers;

// Records the request before deciding, so fallback steps can be counted even when they fail. With
// no working renderers listed, as after SetUp, it fails for any id.
GfxDevice* TestFactory(int32_t renderer, bool reference)
{
  gFactoryCalls.push_back(FactoryCall{renderer, reference});
  for (int32_t working : gWorkingRenderers)
    if (working == renderer)
      return CreateNullGfxDevice();
  return nullptr;
}

// What creating a device without the direct bit logs (no worker thread here:
// the test process has no player settings asking for one).
const std::string kClientLine = "GfxDevice: creating device client; threaded=0\n";

// Each test starts from an empty command line, no device and the test
// factory, and leaves the same behind.
class DeviceSelection : public ::testing::Test
{
protected:
  void SetUp() override
  {
    SetCommandLine({});
    gFactoryCalls.clear();
    gWorkingRenderers.clear();
    SetGfxDeviceFactoryForTests(&TestFactory);
    ClearErrorDetails();
  }
  void TearDown() override
  {
    DestroyGfxDevice();
    SetGfxDeviceFactoryForTests(nullptr);
    // Parsing an empty command line puts the forced renderer and the threading request back,
    // including a renderer that a test assigned directly.
    SetCommandLine({});
    ClearErrorDetails();
    ApplyGraphicsCapsProfile("default");
  }
  void SetCommandLine(std::vector<const char*> args)
  {
    // Kept in a member so that the pointer array passed below outlives this call. The program name
    // goes in front because the first argument is not an option.
    m_Args = args;
    m_Args.insert(m_Args.begin(), "BrimoPlayer");
    SetCommandLineArguments(int32_t(m_Args.size()), m_Args.data());
    ParseGfxDeviceCommandLine();
  }
  // Initializes with standard output captured.
  bool Initialize(std::string& output)
  {
    testing::internal::CaptureStdout();
    const bool result = InitializeGfxDevice();
    output = testing::internal::GetCapturedStdout();
    return result;
  }

  std::vector<const char*> m_Args;
};
}

TEST_F(DeviceSelection, ThreadingFlagsFollowProcessorsSessionSettingsAndRequest)
{
  struct Case
  {
    std::vector<const char*> args;
    int32_t processors;
    bool mtRendering;
    int32_t flags;
  };
  // One processor gives no threading unless it is asked for, and several give it only if the
  // setting allows. Single-threaded beats multi-threaded even when it comes first, and the case of
  // the letters does not matter. Batch and automated runs count as not interactive, which turns
  // threading off until it is requested.
  const Case cases[] = {
    {{}, 1, true, 0},
    {{"-force-gfx-mt"}, 1, false, kGfxCreateThreaded},
    {{}, 8, true, kGfxCreateThreaded},
    {{}, 8, false, 0},
    // Direct keeps the threaded bit; the direct bit makes creation skip the client.
    {{"-force-gfx-direct"}, 8, true, kGfxCreateThreaded | kGfxCreateDirect},
    {{"-force-gfx-direct", "-force-gfx-mt"}, 1, true, kGfxCreateDirect},
    {{"-force-gfx-st"}, 8, true, 0},
    {{"-FORCE-GFX-ST", "-force-gfx-mt"}, 1, true, 0},
    {{"-batchmode"}, 8, true, 0},
    {{"-automated"}, 8, true, 0},
    {{"-batchmode", "-force-gfx-mt"}, 8, true, kGfxCreateThreaded},
    {{"-force-d3d9-ref"}, 1, true, kGfxCreateReferenceRasterizer},
  };
  for (const Case& c : cases)
  {
    SetCommandLine(c.args);
    const int32_t flags = CalculateGfxDeviceCreationFlags(c.processors, IsInteractiveSession(), c.mtRendering,
                                                          gGfxThreadingRequest, IsGfxReferenceRasterizerForced());
    EXPECT_EQ(c.flags, flags) << (c.args.empty() ? "(none)" : c.args[0]) << " on " << c.processors << " cores";
  }
}

TEST_F(DeviceSelection, LaterRendererOptionsWinAndNothingIsForcedByDefault)
{
  struct Case
  {
    std::vector<const char*> args;
    GfxDeviceRenderer forced;
  };
  // Position on the command line does not decide: GLES 2.0 wins over OpenGL in both orders.
  // "Later" refers to the order in which the parser applies the options.
  const Case cases[] = {
    {{}, kGfxRendererNone},
    {{"-force-opengl"}, kGfxRendererOpenGL},
    {{"-force-opengl", "-force-gles20"}, kGfxRendererOpenGLES20Emulation},
    {{"-force-gles20", "-force-opengl"}, kGfxRendererOpenGLES20Emulation},
    {{"-force-d3d11", "-force-gles11"}, kGfxRendererOpenGLES11Emulation},
    {{"-force-d3d11"}, kGfxRendererD3D11},
  };
  for (const Case& c : cases)
  {
    SetCommandLine(c.args);
    EXPECT_EQ(c.forced, gForcedGfxRenderer) << c.args.size();
    EXPECT_EQ(kGfxThreadingRequestAuto, gGfxThreadingRequest);
  }
}

TEST_F(DeviceSelection, BatchModeForcesTheNullDeviceCreatedDirectly)
{
  SetGfxDeviceFactoryForTests(nullptr);
  SetCommandLine({"-batchmode"});
  // Assigned after SetCommandLine, because parsing would reset it.
  gForcedGfxRenderer = kGfxRendererNull;
  std::string output;
  ASSERT_TRUE(Initialize(output));
  EXPECT_EQ(kGfxRendererNull, GetGfxDevice().GetRenderer());
  EXPECT_EQ(kGfxDeviceDirect, GetGfxThreadingMode());
  EXPECT_EQ(kGfxCreateDirect, GetLastGfxDeviceCreationFlags());
  EXPECT_EQ(0, GetActiveColorSpace());
  // There is no device client line at the start: the null device is created directly, and the
  // forced renderer is printed as its number, 4.
  EXPECT_EQ("Forcing GfxDevice: 4\nNullGfxDevice:\n    Version:  NULL 1.0 [1.0]\n    Renderer: Null Device\n"
            "    Vendor:   Brimo Technologies\n",
            output);
}

// A device made after another starts from the default capabilities, not
// from what the gone one found: the OpenGL context reads the pixel-format
// flag before the driver is asked, and nothing on OpenGL clears Direct3D's
// vertex colour swizzle.
TEST_F(DeviceSelection, DestroyingTheDeviceLeavesTheDefaultCapabilities)
{
  ASSERT_TRUE(ApplyGraphicsCapsProfile("d3d9-sm3"));
  GraphicsCaps& caps = GetGraphicsCaps();
  // The profile fills the Direct3D side; these two add OpenGL findings, so the test sees both
  // kinds being cleared.
  caps.gl.hasWGLPixelFormat = true;
  caps.gl.maxVertexAttribs = 16;
  SetGfxDevice(BRIMO_NEW(RecordingGfxDevice, kMemRenderer)(RecordingDeviceProfile::kD3D9Like));
  DestroyGfxDevice();
  // A fresh object supplies the defaults to compare with, while `caps` still refers to the global
  // one that the destruction reset.
  const GraphicsCaps defaults;
  EXPECT_FALSE(caps.needsToSwizzleVertexColors);
  EXPECT_FALSE(caps.hasVertexPrograms);
  EXPECT_FALSE(caps.gl.hasWGLPixelFormat);
  EXPECT_EQ(0, caps.gl.maxVertexAttribs);
  EXPECT_EQ(defaults.maxTexCoords, caps.maxTexCoords);
  EXPECT_EQ(defaults.shaderCaps, caps.shaderCaps);
  EXPECT_EQ("", caps.rendererString);
}

TEST_F(DeviceSelection, OnlyDirect3D9AndId6MayRunBehindTheClient)
{
  for (int32_t renderer : {0, 1, 2, 4, 6, 7, 8})
  {
    gWorkingRenderers = {renderer};
    gForcedGfxRenderer = GfxDeviceRenderer(renderer);
    std::string output;
    ASSERT_TRUE(Initialize(output)) << renderer;
    // A flag value of 0 means the client may be used; the other ids get the direct bit added
    // although no option asked for it.
    EXPECT_EQ(renderer == 1 || renderer == 6 ? 0 : kGfxCreateDirect, GetLastGfxDeviceCreationFlags()) << renderer;
    EXPECT_EQ(0u, output.find("Forcing GfxDevice: " + std::to_string(renderer) + "\n")) << output;
    DestroyGfxDevice();
  }
}

TEST_F(DeviceSelection, AFailedForcedBackEndFallsBackToDirect3D9ThenOpenGLKeepingTheDirectBit)
{
  gWorkingRenderers = {kGfxRendererOpenGL};
  SetCommandLine({"-force-d3d11"});
  std::string output;
  ASSERT_TRUE(Initialize(output));
  ASSERT_EQ(3u, gFactoryCalls.size());
  EXPECT_EQ(kGfxRendererD3D11, gFactoryCalls[0].renderer);
  EXPECT_EQ(kGfxRendererD3D9, gFactoryCalls[1].renderer);
  EXPECT_EQ(kGfxRendererOpenGL, gFactoryCalls[2].renderer);
  // The direct bit was added for Direct3D 11 and stays on through both fallbacks. That is why no
  // client line appears in the output, unlike in a fallback that starts without a forced renderer.
  EXPECT_EQ(kGfxCreateDirect, GetLastGfxDeviceCreationFlags());
  EXPECT_EQ(0u, output.find("Forcing GfxDevice: 2\nD3D9 initialization failed, trying OpenGL\n")) << output;
  // The failed steps leave no details behind once a later one succeeds.
  EXPECT_STREQ("", GetErrorDetails());
}

TEST_F(DeviceSelection, WhenEveryStepFailsTheDetailsSayWhyAndNoDeviceIsSet)
{
  std::string output;
  EXPECT_FALSE(Initialize(output));
  EXPECT_FALSE(IsGfxDevice());
  ASSERT_EQ(2u, gFactoryCalls.size());
  EXPECT_EQ(kGfxRendererD3D9, gFactoryCalls[0].renderer);
  EXPECT_EQ(kGfxRendererOpenGL, gFactoryCalls[1].renderer);
  EXPECT_STREQ(kD3D9Failed, GetErrorDetails());
  // Both steps announce a client before the factory is asked, hence the line appears twice. The
  // final message describes the Direct3D 9 failure, though OpenGL was the last one tried.
  EXPECT_EQ(std::string(kClientLine) + "D3D9 initialization failed, trying OpenGL\n" + kClientLine + kD3D9Failed + "\n",
            output);
}

// The threading request decides how the created device runs: behind the
// threaded client, behind the client without a worker, or on its own.
TEST_F(DeviceSelection, TheThreadingRequestPicksTheClientModeOrTheDirectDevice)
{
  // The first case starts a worker thread, so a deadlock would otherwise hang the whole run.
  TestWatchdog watchdog;
  struct Case
  {
    std::vector<const char*> args;
    const char* log;
    GfxDeviceThreading mode;
  };
  const Case cases[] = {
    {{"-force-d3d9-ref", "-force-gfx-mt"}, "GfxDevice: creating device client; threaded=1\n", kGfxDeviceThreadedClient},
    {{"-force-d3d9-ref", "-force-gfx-st"}, "GfxDevice: creating device client; threaded=0\n",
     kGfxDeviceClientWithoutWorker},
    {{"-force-d3d9-ref", "-force-gfx-direct"}, "", kGfxDeviceDirect},
  };
  gWorkingRenderers = {kGfxRendererD3D9};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.args[1]);
    SetCommandLine(c.args);
    std::string output;
    ASSERT_TRUE(Initialize(output));
    // With a client, its line must open the output, at position 0. For the direct device the
    // search is for the start of any such line and must find nothing.
    EXPECT_EQ(c.mode == kGfxDeviceDirect ? std::string::npos : 0u, output.find(c.mode == kGfxDeviceDirect
                                                                                  ? "GfxDevice: creating"
                                                                                  : c.log))
      << output;
    EXPECT_EQ(c.mode, GetGfxThreadingMode());
    // The list grows over the cases, so the last entry is the one made in this round.
    EXPECT_TRUE(gFactoryCalls.back().reference);
    EXPECT_EQ(c.mode != kGfxDeviceDirect, GetGfxDeviceClient() != nullptr);
    DestroyGfxDevice();
  }
}

TEST_F(DeviceSelection, AFailedReferenceDeviceNeverFallsBackToOpenGL)
{
  // OpenGL would work here, so the single recorded request proves that it was not tried.
  gWorkingRenderers = {kGfxRendererOpenGL};
  SetCommandLine({"-force-d3d9-ref"});
  std::string output;
  EXPECT_FALSE(Initialize(output));
  ASSERT_EQ(1u, gFactoryCalls.size());
  EXPECT_EQ(kGfxRendererD3D9, gFactoryCalls[0].renderer);
  EXPECT_TRUE(gFactoryCalls[0].reference);
  EXPECT_STREQ(kD3D9RefFailed, GetErrorDetails());
  EXPECT_EQ(std::string::npos, output.find("trying OpenGL"));
}

// The Direct3D 9 stand-in offers no hardware device, and with the library
// hidden there is no Direct3D 9 at all: either way the real factory falls
// back to OpenGL, after the context's line saying why.
TEST_F(DeviceSelection, TheRealFactoryHasNoDirect3DAndFallsBackToOpenGL)
{
  SetGfxDeviceFactoryForTests(nullptr);
  for (bool installed : {false, true})
  {
    SCOPED_TRACE(installed ? "stand-in present" : "stand-in hidden");
    // Made anew in each round, so the library registered in one does not leak into another.
    // Without the entry, looking up Direct3D 9 fails.
    FakeModuleLoader loader;
    if (installed)
      loader.AddEntry("d3d9.dll", "Direct3DCreate9", reinterpret_cast<void*>(&Direct3DCreate9));
    testing::internal::CaptureStdout();
    for (int32_t renderer : {-1, 1, 2, 3, 5, 7, 8, 9})
      EXPECT_EQ(nullptr, CreateRealGfxDevice(renderer, false)) << renderer;
    testing::internal::GetCapturedStdout();
    std::string output;
    ASSERT_TRUE(Initialize(output)) << output;
    const std::string reason =
      installed ? "d3d: no support for this device type (accelerated/ref)\n" : "d3d: no D3D9 installed\n";
    // The comparison stops after "OpenGL " because the version that follows depends on the
    // machine.
    EXPECT_EQ(0u, output.find(kClientLine + reason + "D3D9 initialization failed, trying OpenGL\n" + kClientLine +
                              "OpenGL:\n    Version:  OpenGL "))
      << output;
    EXPECT_EQ(kGfxRendererOpenGL, GetGfxDevice().GetRenderer());
    EXPECT_EQ(kGfxDeviceClientWithoutWorker, GetGfxThreadingMode());
    DestroyGfxDevice();
  }
}

namespace
{
// In the dying child: the shell's start-up step with every factory step failing.
void InitializeOrShowFatal()
{
  SetSilentCrashes(false);
  FakeWin32Backend backend;
  // EXPECT_EXIT matches what the child writes to standard error, so the message box is printed
  // there instead of being shown.
  backend.onMessageBox = [](const FakeWin32Backend::MessageBoxCall& box) {
    fprintf(stderr, "[box caption=%s text=%s]", box.caption.c_str(), box.text.c_str());
  };
  SetGfxDeviceFactoryForTests(&TestFactory);
  ClearErrorDetails();
  if (!InitializeGfxDevice())
    ShowFatalErrorAndExit("Failed to initialize graphics");
}

using DeviceSelectionDeathTest = DeviceSelection;
}

TEST_F(DeviceSelectionDeathTest, WithoutAnyDeviceTheShellShowsTheFailureAndItsDetails)
{
  // The expected text is a regular expression, so the brackets and full stops are escaped. The
  // exit code must be 1, and the details must follow the general message in the same box.
  EXPECT_EXIT(InitializeOrShowFatal(), testing::ExitedWithCode(1),
              std::string("\\[box caption=Error text=Failed to initialize graphics\r\n\r\nDetails:\r\n") +
                  "Failed to initialize Direct3D 9\\.\r\nMake sure you have DirectX 9\\.0c installed, have drivers "
                  "for your\r\ngraphics card and have not disabled 3D acceleration\r\nin display settings\\.\\]");
}
