#pragma once
// A Direct3D 9 device of the engine on a reference device with a chosen
// adapter profile, 640 x 480 windowed, installed as the process's device,
// with the call log emptied after set-up. Tests read the calls it made since
// the last look.

#include <gtest/gtest.h>
#include <initializer_list>
#include <regex>
#include <string>
#include <vector>
#include "Platform/Direct3D9/D3D9Reference.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9Internal.h"
#include "Tests/Support/FakeModuleLoader.h"

inline HWND D3D9TestWindow()
{
  static int window;
  return reinterpret_cast<HWND>(&window);
}

// A render state change as the reference device records it.
inline std::string RS(D3DRENDERSTATETYPE state, DWORD value)
{
  return "SetRenderState(" + std::to_string(state) + ", " + std::to_string(value) + ")";
}

// The current API device's calls since the last look, without their results.
inline std::vector<std::string> TakeD3D9ReferenceCalls()
{
  D3D9ReferenceInspector* inspector = GetD3D9ReferenceInspector(GetD3DDevice());
  std::vector<std::string> texts;
  for (const D3D9Call& call : inspector->GetCalls())
    texts.push_back(call.text);
  inspector->ClearCalls();
  return texts;
}

// The Direct3D 9 device on a reference device of the given adapter profile,
// 640 x 480 windowed, with the call log emptied after set-up.
class D3D9DeviceFixture
{
public:
  explicit D3D9DeviceFixture(const char* profile)
  {
    m_Loader.AddEntry("d3d9.dll", "Direct3DCreate9", reinterpret_cast<void*>(&Direct3DCreate9));
    m_Loader.AddEntry("d3d9.dll", "D3DXAssembleShader", reinterpret_cast<void*>(&D3DXAssembleShader));
    SetD3D9AdapterProfile(profile);
    testing::internal::CaptureStdout();
    GfxDevice* device = CreateD3D9GfxDevice(true);
    if (device != nullptr)
    {
      SetGfxDevice(device);
      int32_t color, front, depth, samples;
      m_Made = InitializeOrResetD3DDevice(*device, D3D9TestWindow(), 640, 480, 0, false, 1, 0, color, front, depth,
                                          samples);
    }
    testing::internal::GetCapturedStdout();
    if (m_Made)
      Calls();
  }
  ~D3D9DeviceFixture()
  {
    SetD3D9FaultScript("", nullptr);
    DestroyGfxDevice();
    SetD3D9AdapterProfile("reference");
    GetGraphicsCaps() = GraphicsCaps();
  }

  bool Made() const { return m_Made; }
  GfxDeviceD3D9& Device() { return *GetRealGfxDeviceD3D9(); }
  // The calls since the last look, without their results.
  std::vector<std::string> Calls() { return TakeD3D9ReferenceCalls(); }
  // The calls since the last look that start with one of the prefixes,
  // object ids written as '#' (the prefixes are matched in that form).
  std::vector<std::string> Calls(std::initializer_list<const char*> prefixes)
  {
    static const std::regex id("#[0-9]+");
    std::vector<std::string> kept;
    for (const std::string& call : Calls())
    {
      std::string text = std::regex_replace(call, id, "#");
      for (const char* prefix : prefixes)
        if (text.rfind(prefix, 0) == 0)
        {
          kept.push_back(std::move(text));
          break;
        }
    }
    return kept;
  }
  // Whether every call since the last look was answered D3D_OK.
  bool AllCallsSucceeded() const
  {
    for (const D3D9Call& call : GetD3D9ReferenceInspector(GetD3DDevice())->GetCalls())
      if (call.result != D3D_OK)
        return false;
    return true;
  }
  // A 4 x 4 texture in the device's texture map.
  TextureID AddTexture(int32_t id)
  {
    IDirect3DTexture9* texture = nullptr;
    GetD3DDevice()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
    Device().GetTextures().AddTexture(TextureID(id), texture);
    texture->Release();
    return TextureID(id);
  }

private:
  FakeModuleLoader m_Loader;
  bool m_Made = false;
};
