#pragma once
// The engine's Direct3D 11 device on the recording stand-in with a chosen
// adapter profile, installed as the process's device with a 64 x 32 swap
// chain, its creation log kept and the call log emptied after set-up.

#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>
#include "Platform/Direct3D11/D3D11Reference.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d11/D3D11Context.h"
#include "Runtime/GfxDevice/d3d11/GfxDeviceD3D11.h"
#include "Tests/Support/FakeModuleLoader.h"

inline HWND D3D11TestWindow()
{
  static int window;
  return reinterpret_cast<HWND>(&window);
}

class D3D11DeviceFixture
{
public:
  explicit D3D11DeviceFixture(const char* profile = "hardware-11-0", bool withSwapChain = true)
  {
    m_Loader.AddEntry("d3d11.dll", "D3D11CreateDevice", reinterpret_cast<void*>(&D3D11CreateDevice));
    SetD3D11AdapterProfile(profile);
    testing::internal::CaptureStdout();
    GfxDevice* device = CreateD3D11GfxDevice();
    if (device != nullptr)
    {
      SetGfxDevice(device);
      int32_t color, front, depth, samples;
      m_Made = !withSwapChain || CreateD3D11SwapChain(D3D11TestWindow(), 64, 32, 0, false, 0, 0, color, front, depth,
                                                      samples);
    }
    m_Log = testing::internal::GetCapturedStdout();
    if (m_Made)
      Calls();
  }
  ~D3D11DeviceFixture()
  {
    DestroyGfxDevice();
    SetD3D11AdapterProfile("hardware-11-0");
  }

  bool Made() const { return m_Made; }
  const std::string& Log() const { return m_Log; }
  GfxDeviceD3D11& Device() { return *GetCurrentGfxDeviceD3D11(); }
  D3D11Recording& Recording() { return *GetD3D11Recording(GetD3D11Device()); }
  // The calls since the last look, object ids written as '#'.
  std::vector<std::string> Calls()
  {
    static const std::regex id("#[0-9]+");
    std::vector<std::string> texts;
    for (const D3D11Call& call : Recording().GetCalls())
      texts.push_back(std::regex_replace(call.text, id, "#"));
    Recording().ClearCalls();
    return texts;
  }
  // The calls since the last look that start with prefix.
  std::vector<std::string> Calls(const std::string& prefix)
  {
    std::vector<std::string> kept;
    for (const std::string& call : Calls())
      if (call.rfind(prefix, 0) == 0)
        kept.push_back(call);
    return kept;
  }

private:
  FakeModuleLoader m_Loader;
  bool m_Made = false;
  std::string m_Log;
};
