// The OpenGL device on the machine's real driver: Mesa's llvmpipe through
// EGL, headless on the surfaceless platform (or X11 under Xvfb).
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include "PlatformDependent/Win/GLContextWin.h"
#include "Platform/Win32/SdlBackend.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Misc/NativePlugins.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Tests/Support/FakeModuleLoader.h"
#include "Tests/Support/GLDrawFixture.h"
#include "Tests/Support/RequiredComponent.h"
#include "Tests/Support/TestWatchdog.h"
#include "Tests/Support/TestWindows.h"

namespace
{
LRESULT PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  return DefWindowProcW(window, message, wParam, lParam);
}

// Makes the device and installs it as the current one; null (with the test
// skipped) when this machine has no EGL display.
GfxDevice* MakeDevice()
{
  GfxDevice* device = CreateGfxDeviceGL();
  if (device != nullptr)
    SetGfxDevice(device);
  return device;
}

void DestroyDevice(GfxDevice*)
{
  DestroyGfxDevice();
}

// The threads of this process, as the kernel lists them. A thread is started
// and joined first: a sanitizer starts a helper of its own with the first
// thread, which is then counted every time.
size_t CountThreads()
{
  std::thread([] {}).join();
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

TEST(GLDevice, HeadlessDeviceReadsLlvmpipeAndPresentsToAWindowPbuffer)
{
  const size_t threadsBefore = CountThreads();
  testing::internal::CaptureStdout();
  GfxDevice* device = MakeDevice();
  const std::string log = testing::internal::GetCapturedStdout();
  if (device == nullptr && std::strcmp(GetWGLPlatformName(), "none") == 0)
    BRIMO_REQUIRE_COMPONENT(kMissingEGL);
  ASSERT_NE(nullptr, device) << log;
  EXPECT_EQ(kGfxRendererOpenGL, device->GetRenderer());
  EXPECT_TRUE(device->UsesOpenGLTextureCoords());
  EXPECT_EQ(0u, GetGraphicsCaps().fixedVersionString.find("OpenGL 4.5 [4.5 (Compatibility Profile) Mesa"))
    << GetGraphicsCaps().fixedVersionString;
  EXPECT_EQ(30, GetGraphicsCaps().shaderCaps);
  EXPECT_TRUE(GetGraphicsCaps().hasRenderToTexture);
  EXPECT_NE(std::string::npos, log.find("    Extensions: GL_")) << log;
  // The master context is current and shares with the window context.
  ASSERT_NE(nullptr, GetMasterGraphicsContext());
  EXPECT_EQ(GetMasterGraphicsContext(), GetMainGraphicsContext());
  EXPECT_EQ(GetMasterGraphicsContext()->context, wglGetCurrentContext());

  TestWindows windows(u"GLDeviceTestWindow", &PlainWindowProc);
  HWND window = windows.Make(0, 0, 160, 120);
  CreateScreenManager();
  ASSERT_TRUE(GetScreenManager().SetWindow(window));
  // The switch to the window's size makes its context.
  ASSERT_TRUE(GetScreenManager().SetResolutionImmediate(160, 120, false, 0));
  GraphicsContextHandle main = GetMainGraphicsContext();
  ASSERT_NE(GetMasterGraphicsContext(), main);
  EXPECT_EQ(window, main->window);
  EXPECT_EQ(main->context, wglGetCurrentContext());
  EXPECT_TRUE(wglShareLists(GetMasterGraphicsContext()->context, main->context));
  const WGLSurfaceKind expected = std::strcmp(GetWGLPlatformName(), "x11") == 0 ? kWGLSurfaceX11Window : kWGLSurfacePbuffer;
  EXPECT_EQ(expected, GetDCSurfaceKind(main->dc));
  // A frame drawn by hand is presented.
  gGL.glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  gGL.glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(GLenum(GL_NO_ERROR), gGL.glGetError());
  device->PresentFrame();
  device->FinishRendering();
  EXPECT_EQ(1u + 1u, GetGLContexts().size());
  GetScreenManager().SetWindow(nullptr);
  ReleaseScreenManager();

  DestroyDevice(device);
  EXPECT_EQ(nullptr, GetMasterGraphicsContext());
  EXPECT_EQ(nullptr, GetMainGraphicsContext());
  EXPECT_TRUE(GetGLContexts().empty());
  EXPECT_EQ(nullptr, wglGetCurrentContext());
  // The display ends with the device, and the driver's threads with it: none
  // is left running into the process's exit.
  EXPECT_STREQ("none", GetWGLPlatformName());
  EXPECT_EQ(threadsBefore, CountThreads());

  // A new device opens the display again.
  testing::internal::CaptureStdout();
  device = MakeDevice();
  testing::internal::GetCapturedStdout();
  ASSERT_NE(nullptr, device);
  EXPECT_STRNE("none", GetWGLPlatformName());
  DestroyDevice(device);
  EXPECT_EQ(threadsBefore, CountThreads());
}

std::string gPluginEvents;
void RecordPluginDeviceEvent(void* device, int32_t renderer, int32_t event)
{
  gPluginEvents += std::string(device == nullptr ? "null " : "ptr ") + std::to_string(renderer) + " " +
                   std::to_string(event) + ";";
}

// A plug-in loaded while the OpenGL device exists hears of it at once, and
// hears it go away.
TEST(GLDevice, PluginsHearTheDeviceAtLoadAndAtShutdown)
{
  FakeModuleLoader loader;
  loader.AddEntry("plugin", "BrimoSetGraphicsDevice", reinterpret_cast<void*>(&RecordPluginDeviceEvent));
  testing::internal::CaptureStdout();
  GfxDevice* device = MakeDevice();
  testing::internal::GetCapturedStdout();
  if (device == nullptr && std::strcmp(GetWGLPlatformName(), "none") == 0)
    BRIMO_REQUIRE_COMPONENT(kMissingEGL);
  ASSERT_NE(nullptr, device);
  gPluginEvents.clear();
  RegisterPlugin(loader.Handle("plugin"));
  DestroyDevice(device);
  ForgetRegisteredPluginsForTests();
  EXPECT_EQ("null 0 0;null 0 1;", gPluginEvents);
}

// The device clears a 64 x 64 window and draws an immediate triangle on
// llvmpipe; every pixel is read back. Threaded, every call goes through the
// command ring to the worker, which holds the context.
class GLDeviceFrame : public GLDrawFixture, public testing::WithParamInterface<bool>
{
protected:
  GLDeviceFrame() : GLDrawFixture(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(DirectAndThreaded, GLDeviceFrame, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Threaded" : "Direct"; });

TEST_P(GLDeviceFrame, ClearsDrawsImmediateTrianglesAndReadsEveryPixelBack)
{
  TestWatchdog watchdog;
  GfxDevice* device = m_Device;
  const float clear[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  device->Clear(7, clear, 1.0f, 0);
  std::vector<uint8_t> pixels(64 * 64 * 4);
  ASSERT_TRUE(device->CaptureScreenshot(0, 0, 64, 64, pixels.data()));
  const int32_t expected[4] = {64, 128, 191, 255};
  int32_t wrong = 0;
  for (size_t i = 0; i < pixels.size(); ++i)
    wrong += std::abs(pixels[i] - expected[i % 4]) > 1;
  EXPECT_EQ(0, wrong) << "pixel 0: " << int(pixels[0]) << "," << int(pixels[1]) << "," << int(pixels[2]);

  // The lower-left half of the frame, below the diagonal.
  device->ImmediateBegin(kPrimitiveTriangles);
  device->ImmediateColor(1, 0, 0, 1);
  device->ImmediateVertex(-1, -1, 0);
  device->ImmediateVertex(1, -1, 0);
  device->ImmediateVertex(-1, 1, 0);
  device->ImmediateEnd();
  if (!m_Threaded)
    EXPECT_EQ(GLenum(GL_NO_ERROR), gGL.glGetError());
  ASSERT_TRUE(device->CaptureScreenshot(0, 0, 64, 64, pixels.data()));
  int32_t misplaced = 0;
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x)
    {
      if (std::abs(x + y - 63) <= 1)
        continue;  // the diagonal's own pixels may go either way
      const uint8_t* p = &pixels[(y * 64 + x) * 4];
      const bool inside = x + y < 63;
      const bool red = p[0] == 255 && p[1] == 0 && p[2] == 0;
      const bool cleared = std::abs(p[0] - 64) <= 1 && std::abs(p[1] - 128) <= 1 && std::abs(p[2] - 191) <= 1;
      misplaced += inside ? !red : !cleared;
    }
  EXPECT_EQ(0, misplaced);
}

TEST(GLDevice, TwoContextsOfOneGroupShareAndADeletedOneDoesNot)
{
  TestWindows windows(u"GLShareTestWindow", &PlainWindowProc);
  HWND window = windows.Make(0, 0, 32, 32);
  HDC dc = GetDC(window);
  if (dc == nullptr)
    BRIMO_REQUIRE_COMPONENT(kMissingEGL);
  PIXELFORMATDESCRIPTOR descriptor{};
  descriptor.dwFlags = PFD_SUPPORT_OPENGL | PFD_DRAW_TO_WINDOW;
  const int32_t format = ChoosePixelFormat(dc, &descriptor);
  ASSERT_NE(0, format);
  ASSERT_TRUE(SetPixelFormat(dc, format, &descriptor));
  EXPECT_FALSE(SetPixelFormat(dc, format, &descriptor)) << "a window takes its pixel format once";
  HGLRC first = wglCreateContext(dc);
  HGLRC second = wglCreateContext(dc);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  EXPECT_TRUE(wglShareLists(first, second));
  ASSERT_TRUE(wglMakeCurrent(dc, second));
  EXPECT_EQ(dc, wglGetCurrentDC());
  EXPECT_TRUE(wglDeleteContext(second));
  EXPECT_EQ(nullptr, wglGetCurrentContext()) << "deleting the current context releases it";
  EXPECT_FALSE(wglShareLists(first, second));
  EXPECT_TRUE(wglDeleteContext(first));
  EXPECT_EQ(1, ReleaseDC(window, dc));
  // No device owns this display: end it here, as a device's destruction
  // would, so its driver threads do not outlive the test into the next one.
  EXPECT_TRUE(ReleaseWGLDisplay());
  EXPECT_STREQ("none", GetWGLPlatformName());
}

// Registered to run under xvfb-run; skipped without a display or when this
// process already opened a display of another platform.
TEST(GLWindowSurface, ThePlayerWindowGetsAnX11WindowSurface)
{
  if (std::getenv("DISPLAY") == nullptr)
    GTEST_SKIP() << "needs a display (run under xvfb-run)";
  if (std::strcmp(GetWGLPlatformName(), "none") != 0 && std::strcmp(GetWGLPlatformName(), "x11") != 0)
    GTEST_SKIP() << "this process already uses the surfaceless platform";
  SdlWin32Backend backend;
  SetWin32DisplayBackend(&backend);
  {
    TestWindows windows(u"GLX11TestWindow", &PlainWindowProc);
    GfxDevice* device = MakeDevice();
    ASSERT_NE(nullptr, device);
    EXPECT_STREQ("x11", GetWGLPlatformName());
    HWND window = windows.Make(0, 0, 160, 120);
    int32_t samples = -1;
    GraphicsContextHandle main = CreateGraphicsContext(window, 160, 120, 0, &samples);
    ASSERT_NE(nullptr, main);
    EXPECT_EQ(kWGLSurfaceX11Window, GetDCSurfaceKind(main->dc));
    EXPECT_EQ(kWGLSurfacePbuffer, GetDCSurfaceKind(GetMasterGraphicsContext()->dc)) << "the hidden window draws offscreen";
    device->PresentFrame();
    DestroyDevice(device);
  }
  SetWin32DisplayBackend(nullptr);
}
}
