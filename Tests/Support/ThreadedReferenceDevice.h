#pragma once
// The Direct3D 9 device on the reference stand-in (of the given adapter
// profile), made direct, behind the client without a worker, or behind the
// threaded client, current, with a
// 640 x 480 windowed API device; the stand-in's calls are read after the
// worker has run everything sent.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Platform/Direct3D9/D3D9Reference.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Tests/Support/D3D9DeviceFixture.h"
#include "Tests/Support/FakeModuleLoader.h"
#include "Tests/Support/FrameTraceComparer.h"

enum class ReferenceDeviceMode
{
  kDirect,
  kClient,
  kThreaded
};

inline HWND ReferenceTestWindow()
{
  static int window;
  return reinterpret_cast<HWND>(&window);
}

// The reference device made the way the mode asks, current, with a
// 640 x 480 windowed API device and an empty call log.
class ReferenceDevice
{
public:
  explicit ReferenceDevice(ReferenceDeviceMode mode, const char* profile = "reference")
  {
    SetD3D9AdapterProfile(profile);
    m_Loader.AddEntry("d3d9.dll", "Direct3DCreate9", reinterpret_cast<void*>(&Direct3DCreate9));
    int32_t flags = kGfxCreateReferenceRasterizer;
    if (mode == ReferenceDeviceMode::kDirect)
      flags |= kGfxCreateDirect;
    else if (mode == ReferenceDeviceMode::kThreaded)
      flags |= kGfxCreateThreaded;
    testing::internal::CaptureStdout();
    GfxDevice* device = CreateGfxDevice(kGfxRendererD3D9, flags);
    if (device != nullptr)
    {
      SetGfxDevice(device);
      // The API device is made on the thread that holds the real device.
      GfxThreadOwnershipScope ownership;
      int32_t color, front, depth, samples;
      m_Made = InitializeOrResetD3DDevice(GetRealGfxDevice(), ReferenceTestWindow(), 640, 480, 0, false, 1, 0, color, front,
                                          depth, samples);
    }
    m_Output = testing::internal::GetCapturedStdout();
    if (m_Made)
    {
      device->SetBackBufferHeight(480);
      Calls();
    }
  }
  ~ReferenceDevice()
  {
    SetD3D9FaultScript("", nullptr);
    DestroyGfxDevice();
    SetD3D9AdapterProfile("reference");
    SetGfxThreadingMode(kGfxDeviceDirect);
    GetGraphicsCaps() = GraphicsCaps();
  }

  bool Made() const { return m_Made; }
  const std::string& Output() const { return m_Output; }
  // The stand-in's calls since the last look, once the worker has run all it was sent.
  std::vector<std::string> Calls()
  {
    GetGfxDevice().FinishRendering();
    return TakeD3D9ReferenceCalls();
  }
  std::vector<FrameTrace> Frames()
  {
    GetGfxDevice().FinishRendering();
    return GetD3D9ReferenceInspector(GetD3DDevice())->GetFrames();
  }

private:
  FakeModuleLoader m_Loader;
  bool m_Made = false;
  std::string m_Output;
};

