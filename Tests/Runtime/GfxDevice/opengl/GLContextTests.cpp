/*
 * Drives the WGL pixel-format and context code with scripted entry points in place of a real
 * driver. One global record holds both the script (formats, failures) and the trace (formats set,
 * contexts deleted, device contexts presented), because the fakes are plain functions and
 * captureless lambdas with nowhere else to keep state. The fixture saves the global entry tables
 * and capabilities, installs the fakes and puts the saved values back after each test. A test
 * fills in the script first, calls the code under test and then compares the trace.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "PlatformDependent/Win/ErrorDetails.h"
#include "PlatformDependent/Win/GLContextWin.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"

namespace
{
// A scripted driver: the ARB choice returns the listed formats (numbered
// from 1) with their sample counts; every call is counted.
struct ContextDriver
{
  std::vector<int32_t> samples;
  bool arbChoiceFails = false;
  // 7 lies above the format numbers the ARB fake gives out in these tests (3 at most), so a 7 that
  // gets set must come from the plain choice. Zero makes the plain choice report failure.
  int32_t plainFormat = 7;
  bool shareFails = false;
  bool makeCurrentFails = false;
  int32_t setPixelFormatCalls = 0;
  int32_t lastSetFormat = 0;
  int32_t plainChoiceCalls = 0;
  std::vector<HGLRC> deleted;
  std::vector<HDC> swapped;
  std::vector<HDC> released;
  HDC currentDC = nullptr;
  HGLRC currentContext = nullptr;
};
ContextDriver gContextDriver;

// Derives the device context from the window, so a test can name the expected one itself: window
// 0x100 has 0x101.
HDC FakeDC(HWND window)
{
  return reinterpret_cast<HDC>(reinterpret_cast<uintptr_t>(window) + 1);
}

// Each scripted creation returns this same handle, so a test checks deletions by comparing the
// whole list with it.
const HGLRC kNewContext = reinterpret_cast<HGLRC>(uintptr_t(0x5000));

BOOL ChooseARB(HDC, const int32_t*, const float*, UINT maxFormats, int32_t* formats, UINT* count)
{
  if (gContextDriver.arbChoiceFails)
    return FALSE;
  *count = 0;
  // Ignores the requested attributes and offers the scripted formats in order, stopping at the
  // caller's capacity so its array is not overrun: {0, 2, 8} gives formats 1, 2 and 3.
  for (size_t i = 0; i < gContextDriver.samples.size() && *count < maxFormats; ++i)
    formats[(*count)++] = int32_t(i + 1);
  return TRUE;
}

BOOL AttribARB(HDC, int32_t format, int32_t, UINT, const int32_t* attributes, int32_t* values)
{
  if (attributes[0] != WGL_SAMPLES_ARB)
    return FALSE;
  // Format numbers start at 1 and the list at 0, so a format the ARB choice did not give out would
  // read outside the list.
  values[0] = gContextDriver.samples[size_t(format) - 1];
  return TRUE;
}

WGLEntryPoints ScriptedWGL()
{
  WGLEntryPoints wgl{};
  wgl.GetDC = [](HWND window) { return FakeDC(window); };
  wgl.ReleaseDC = [](HWND, HDC dc) {
    gContextDriver.released.push_back(dc);
    return int32_t(1);
  };
  wgl.ChoosePixelFormat = [](HDC, const PIXELFORMATDESCRIPTOR*) {
    ++gContextDriver.plainChoiceCalls;
    return gContextDriver.plainFormat;
  };
  wgl.SetPixelFormat = [](HDC, int32_t format, const PIXELFORMATDESCRIPTOR*) {
    ++gContextDriver.setPixelFormatCalls;
    gContextDriver.lastSetFormat = format;
    return BOOL(TRUE);
  };
  wgl.SwapBuffers = [](HDC dc) {
    gContextDriver.swapped.push_back(dc);
    return BOOL(TRUE);
  };
  wgl.wglCreateContext = [](HDC) { return kNewContext; };
  wgl.wglDeleteContext = [](HGLRC context) {
    gContextDriver.deleted.push_back(context);
    return BOOL(TRUE);
  };
  wgl.wglMakeCurrent = [](HDC dc, HGLRC context) {
    // Refuses just the new context, so that going back to the master's still works, and leaves the
    // recorded current pair as it was.
    if (gContextDriver.makeCurrentFails && context == kNewContext)
      return BOOL(FALSE);
    gContextDriver.currentDC = dc;
    gContextDriver.currentContext = context;
    return BOOL(TRUE);
  };
  wgl.wglShareLists = [](HGLRC, HGLRC) { return BOOL(gContextDriver.shareFails ? FALSE : TRUE); };
  wgl.wglGetCurrentDC = [] { return gContextDriver.currentDC; };
  wgl.wglGetCurrentContext = [] { return gContextDriver.currentContext; };
  wgl.wglGetProcAddress = [](const char*) { return PROC(nullptr); };
  return wgl;
}

HWND Window(uintptr_t n)
{
  return reinterpret_cast<HWND>(n * 0x100);
}

class GLContexts : public testing::Test
{
protected:
  void SetUp() override
  {
    gContextDriver = ContextDriver();
    // Saving has to come before the overwriting below, or TearDown would put the fakes back.
    m_SavedWGL = gWGL;
    m_SavedExt = gGLExt;
    m_SavedCaps = GetGraphicsCaps();
    gWGL = ScriptedWGL();
    gGLExt.wglChoosePixelFormatARB = &ChooseARB;
    gGLExt.wglGetPixelFormatAttribivARB = &AttribARB;
    gGLExt.wglSwapIntervalEXT = nullptr;
    GetGraphicsCaps().gl.hasWGLPixelFormat = true;
    GetGraphicsCaps().gl.cantFullscreenToggle = false;
    GetGraphicsCaps().hasMultiSample = true;
    GetGraphicsCaps().videoMemoryMB = 1024.0f;
    // Tests reuse the same small window numbers, and a window whose format is already set is not
    // set again, so nothing may be remembered from an earlier test.
    ClearPixelFormatMemoForTests();
  }
  void TearDown() override
  {
    gWGL = m_SavedWGL;
    gGLExt = m_SavedExt;
    GetGraphicsCaps() = m_SavedCaps;
    ClearPixelFormatMemoForTests();
  }

  WGLEntryPoints m_SavedWGL;
  GLExtensionEntryPoints m_SavedExt;
  GraphicsCaps m_SavedCaps;
};

TEST_F(GLContexts, PixelFormatChoiceTakesTheFirstNearestSampleCount)
{
  // The distance to the wanted count decides: for 4 against {0, 2, 8} it is 4, 2 and 4, so format
  // 2 wins. In the last row the wanted count has dropped to 0, which formats 2 and 3 both match,
  // and the first is taken.
  struct Case
  {
    std::vector<int32_t> samples;
    int32_t wanted;
    int32_t size;  // a large window makes the video-memory clamp halve the count
    int32_t format;
    int32_t chosenSamples;
  } cases[] = {
    {{0, 2, 8}, 4, 64, 2, 2},
    {{0, 8, 2}, 5, 64, 2, 8},    // 3 against 3: the first one wins
    {{4, 0, 0}, 4, 8192, 2, 0},  // the clamp leaves 1, which becomes 0
  };
  // A fresh window for each case: a second call on the same window would set no format and leave
  // the previous case's result in place.
  uintptr_t window = 1;
  for (const Case& c : cases)
  {
    gContextDriver.samples = c.samples;
    int32_t chosen = -1;
    EXPECT_TRUE(SetupPixelFormat(c.size, c.size, Window(window), FakeDC(Window(window)), true, false, c.wanted, &chosen));
    EXPECT_EQ(c.format, gContextDriver.lastSetFormat) << c.wanted;
    EXPECT_EQ(c.chosenSamples, chosen) << c.wanted;
    ++window;
  }
  EXPECT_EQ(0, gContextDriver.plainChoiceCalls);
}

TEST_F(GLContexts, PixelFormatIsSetOnceAndThePlainChoiceStandsInForTheARBOne)
{
  gContextDriver.samples = {0, 4};
  int32_t chosen = -1;
  ASSERT_TRUE(SetupPixelFormat(64, 64, Window(1), FakeDC(Window(1)), true, false, 4, &chosen));
  EXPECT_EQ(4, chosen);
  // 77 matches no scripted count, so finding it afterwards shows that the repeated call succeeds
  // without writing its output.
  chosen = 77;
  EXPECT_TRUE(SetupPixelFormat(64, 64, Window(1), FakeDC(Window(1)), true, false, 4, &chosen));
  EXPECT_EQ(1, gContextDriver.setPixelFormatCalls);
  EXPECT_EQ(77, chosen);

  // A failed ARB choice, the plain-choice flag and a missing extension all
  // take ChoosePixelFormat, with no samples.
  gContextDriver.arbChoiceFails = true;
  EXPECT_TRUE(SetupPixelFormat(64, 64, Window(2), FakeDC(Window(2)), true, false, 4, &chosen));
  gContextDriver.arbChoiceFails = false;
  EXPECT_TRUE(SetupPixelFormat(64, 64, Window(3), FakeDC(Window(3)), false, true, 4, &chosen));
  GetGraphicsCaps().gl.hasWGLPixelFormat = false;
  EXPECT_TRUE(SetupPixelFormat(64, 64, Window(4), FakeDC(Window(4)), true, false, 4, &chosen));
  EXPECT_EQ(3, gContextDriver.plainChoiceCalls);
  EXPECT_EQ(gContextDriver.plainFormat, gContextDriver.lastSetFormat);
  EXPECT_EQ(0, chosen);

  // The extension is still marked missing from above, so this call reaches the plain choice, whose
  // 0 means failure. The error text is cleared first so that the message found belongs to this
  // call.
  gContextDriver.plainFormat = 0;
  ClearErrorDetails();
  EXPECT_FALSE(SetupPixelFormat(64, 64, Window(5), FakeDC(Window(5)), true, false, 4, &chosen));
  EXPECT_NE(std::string::npos, std::string(GetErrorDetails()).find("GL: failed to choose pixel format for dc"));
}

TEST_F(GLContexts, FailedWindowContextDeletesItsContextAndLeavesTheMasterMain)
{
  // The record lives on this test's stack, which is why both global pointers go back to null at
  // the end.
  GraphicsContextRecord master{FakeDC(Window(9)), reinterpret_cast<HGLRC>(uintptr_t(0x9000)), Window(9)};
  SetMasterGraphicsContext(&master);
  SetMainGraphicsContext(&master);
  gContextDriver.samples = {0};
  for (bool shareFails : {true, false})
  {
    gContextDriver.shareFails = shareFails;
    // In the first pass sharing fails, on window 2; in the second sharing works but making the new
    // context current fails, on window 1. Separate windows make each pass choose a format afresh.
    gContextDriver.makeCurrentFails = !shareFails;
    gContextDriver.deleted.clear();
    int32_t samples = -1;
    EXPECT_EQ(nullptr, CreateGraphicsContext(Window(1 + shareFails), 64, 64, 0, &samples));
    EXPECT_EQ(0, samples);
    EXPECT_EQ(std::vector<HGLRC>{kNewContext}, gContextDriver.deleted);
    EXPECT_EQ(&master, GetMainGraphicsContext());
    EXPECT_EQ(0u, GetGLContexts().count(nullptr));
  }
  // The driver record starts with no current context and the test sets none itself, so the
  // master's handle is there because the code under test made it current.
  EXPECT_EQ(master.context, gContextDriver.currentContext) << "the master is current again";

  // A working one becomes the main context; destroying it hands presenting
  // back to the master's hidden window.
  gContextDriver.shareFails = false;
  gContextDriver.makeCurrentFails = false;
  gContextDriver.deleted.clear();
  int32_t samples = -1;
  GraphicsContextHandle window = CreateGraphicsContext(Window(3), 64, 64, 0, &samples);
  ASSERT_NE(nullptr, window);
  EXPECT_EQ(window, GetMainGraphicsContext());
  EXPECT_EQ(1u, GetGLContexts().count(window));
  DestroyMainGraphicsContext();
  EXPECT_EQ(&master, GetMainGraphicsContext());
  EXPECT_EQ(0u, GetGLContexts().count(window));
  EXPECT_EQ(std::vector<HGLRC>{kNewContext}, gContextDriver.deleted);
  PresentContext(GetMainGraphicsContext());
  EXPECT_EQ(std::vector<HDC>{master.dc}, gContextDriver.swapped);
  SetMasterGraphicsContext(nullptr);
  SetMainGraphicsContext(nullptr);
}
}
