#pragma once
// The OpenGL ES context of a test: the system's EGL and ES libraries loaded
// through the engine's loader, a context on a 64 x 64 window's pbuffer
// (Mesa's surfaceless platform), and the capability record restored
// afterwards. A machine without EGL skips the test.

#include <gtest/gtest.h>
#include <memory>
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/opengles/GLESCalls.h"
#include "Runtime/GfxDevice/opengles20/ContextGLES20.h"
#include "Runtime/GfxDevice/opengles20/GlslBuiltinUniforms.h"
#include "Runtime/GfxDevice/opengles20/GpuProgramsGLES20.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Support/RequiredComponent.h"
#include "Tests/Support/TestWindows.h"

inline LRESULT GLESTestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  return DefWindowProcW(window, message, wParam, lParam);
}

// The context of one ES kind: its loader, context creation and release.
class GLESContextTest : public testing::Test
{
public:
  static constexpr int32_t kFrameSize = 64;

protected:
  using LoadFunction = bool (*)();
  using CreateFunction = bool (*)(HWND);
  using DestroyFunction = void (*)();
  GLESContextTest(LoadFunction load, CreateFunction create, DestroyFunction destroy)
    : m_Load(load), m_Create(create), m_Destroy(destroy)
  {
  }

  void SetUp() override
  {
    testing::internal::CaptureStdout();
    const bool loaded = m_Load();
    testing::internal::GetCapturedStdout();
    if (!loaded)
      BRIMO_REQUIRE_COMPONENT(kMissingGLES);
    m_Windows = std::make_unique<TestWindows>(u"GLESTestWindow", &GLESTestWindowProc);
    m_Window = m_Windows->Make(0, 0, kFrameSize, kFrameSize);
    testing::internal::CaptureStdout();
    const bool created = m_Create(m_Window);
    const std::string log = testing::internal::GetCapturedStdout();
    if (!created && log.find("eglInitialize failed") != std::string::npos)
    {
      m_Destroy();
      m_Windows.reset();
      BRIMO_REQUIRE_COMPONENT(kMissingEGL);
    }
    ASSERT_TRUE(created) << log;
    m_SavedCaps = GetGraphicsCaps();
  }
  void TearDown() override
  {
    if (m_Windows == nullptr)
      return;
    GetGraphicsCaps() = m_SavedCaps;
    if (IsGfxDevice())
      DestroyGfxDevice();
    m_Destroy();
    m_Windows.reset();
  }

  // The colour at the frame's centre.
  static void ReadCentre(uint8_t rgba[4])
  {
    GLES_CALL(glReadPixels)(kFrameSize / 2, kFrameSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  }

  HWND m_Window = nullptr;

private:
  LoadFunction m_Load;
  CreateFunction m_Create;
  DestroyFunction m_Destroy;
  std::unique_ptr<TestWindows> m_Windows;
  GraphicsCaps m_SavedCaps;
};

class GLES20Context : public GLESContextTest
{
public:
  GLES20Context() : GLESContextTest(&LoadGLES20Library, &CreateContextGLES20, &DestroyContextGLES20) {}

protected:
  void SetUp() override
  {
    GLESContextTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    // Programs ask the real device whether they are supported; no ES device
    // exists yet, and the null one answers for any renderer but OpenGL.
    SetGfxDevice(CreateNullGfxDevice());
    InitGlslBuiltinUniforms();
    ForgetCurrentProgramGLES20();
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.gl.hasGLSL = true;
    GLint attributes = 0;
    GLES_CALL(glGetIntegerv)(GL_MAX_VERTEX_ATTRIBS, &attributes);
    caps.gl.maxVertexAttribs = attributes;
    caps.maxTexImageUnits = 8;
  }
};
