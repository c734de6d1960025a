#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include <algorithm>
#include <cstdio>
#include "Platform/Win32/ModuleLoader.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
struct Context
{
  void* library = nullptr;
  IDirect3D9* d3d = nullptr;
  D3DDEVTYPE deviceType = D3DDEVTYPE_HAL;
  UINT adapter = 0;
  D3DFORMAT defaultDisplayFormat = D3DFMT_X8R8G8B8;
  std::vector<D3D9DeviceCombo> combos;
};
Context gContext;

// Format enumeration: the adapter formats its modes use, then every usable
// (adapter format, back-buffer format, windowed) triple with its depth
// formats and multisample types.
bool EnumerateD3DDeviceCombos()
{
  IDirect3D9* d3d = gContext.d3d;
  const UINT adapter = gContext.adapter;
  const D3DDEVTYPE type = gContext.deviceType;
  std::vector<D3DFORMAT> adapterFormats;
  bool haveDefault = false;
  gContext.defaultDisplayFormat = D3DFMT_X8R8G8B8;
  for (D3DFORMAT display : {D3DFMT_X8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5, D3DFMT_A2R10G10B10})
  {
    UINT modeCount = d3d->GetAdapterModeCount(adapter, display);
    for (UINT m = 0; m < modeCount; ++m)
    {
      D3DDISPLAYMODE mode;
      if (d3d->EnumAdapterModes(adapter, display, m, &mode) != D3D_OK || mode.Width < 512 || mode.Height < 384)
        continue;
      bool listed = (mode.Format >= 20 && mode.Format <= 26) || mode.Format == 30 || mode.Format == 31 || mode.Format == 35;
      if (!listed || std::find(adapterFormats.begin(), adapterFormats.end(), mode.Format) != adapterFormats.end())
        continue;
      adapterFormats.push_back(mode.Format);
      if (!haveDefault)
      {
        gContext.defaultDisplayFormat = mode.Format;
        haveDefault = true;
      }
    }
  }
  D3DCAPS9 caps;
  if (d3d->GetDeviceCaps(adapter, type, &caps) != D3D_OK)
    return false;
  gContext.combos.clear();
  for (D3DFORMAT adapterFormat : adapterFormats)
    for (D3DFORMAT backBuffer : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A2R10G10B10, D3DFMT_R5G6B5,
                                 D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5})
      for (BOOL windowed : {FALSE, TRUE})
      {
        if (d3d->CheckDeviceType(adapter, type, adapterFormat, backBuffer, windowed) != D3D_OK)
          continue;
        D3D9DeviceCombo combo;
        combo.adapterFormat = adapterFormat;
        combo.backBufferFormat = backBuffer;
        combo.windowed = windowed != FALSE;
        for (D3DFORMAT depth : {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D24X4S4, D3DFMT_D16, D3DFMT_D15S1, D3DFMT_D32})
          if (d3d->CheckDeviceFormat(adapter, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depth) ==
                D3D_OK &&
              d3d->CheckDepthStencilMatch(adapter, type, adapterFormat, backBuffer, depth) == D3D_OK)
            combo.depthFormats.push_back(depth);
        if (combo.depthFormats.empty())
          continue;
        for (uint32_t samples = 0; samples <= 16; ++samples)
        {
          DWORD quality = 0;
          if (d3d->CheckDeviceMultiSampleType(adapter, type, backBuffer, windowed,
                                              static_cast<D3DMULTISAMPLE_TYPE>(samples), &quality) == D3D_OK)
          {
            combo.multisampleTypes.push_back(static_cast<D3DMULTISAMPLE_TYPE>(samples));
            combo.multisampleQualities.push_back(quality);
          }
        }
        if (combo.multisampleTypes.empty())
          continue;
        for (D3DFORMAT depth : combo.depthFormats)
          for (D3DMULTISAMPLE_TYPE samples : combo.multisampleTypes)
            if (d3d->CheckDeviceMultiSampleType(adapter, type, depth, windowed, samples, nullptr) != D3D_OK)
              combo.depthMultisampleConflicts.emplace_back(depth, samples);
        combo.presentIntervalOne = (caps.PresentationIntervals & D3DPRESENT_INTERVAL_ONE) != 0;
        combo.presentImmediate = (caps.PresentationIntervals & D3DPRESENT_INTERVAL_IMMEDIATE) != 0;
        gContext.combos.push_back(std::move(combo));
      }
  return !gContext.combos.empty();
}

bool FailInitialization(const char* message)
{
  LogPrintf("%s", message);
  ShutdownD3D();
  return false;
}
}

bool InitializeD3D(int32_t deviceType)
{
  ShutdownD3D();
  gContext.deviceType = static_cast<D3DDEVTYPE>(deviceType);
  ModuleLoader& loader = GetModuleLoader();
  gContext.library = loader.LoadModule("d3d9.dll");
  if (gContext.library == nullptr)
    return FailInitialization("d3d: no D3D9 installed\n");
  auto create = reinterpret_cast<Direct3DCreate9Func>(loader.FindModuleSymbol(gContext.library, "Direct3DCreate9"));
  if (create == nullptr)
    return FailInitialization("d3d: Direct3DCreate9 not found\n");
  gContext.d3d = create(D3D_SDK_VERSION);
  if (gContext.d3d == nullptr)
    return FailInitialization("d3d: no 9.0c available\n");
  gContext.adapter =
    gAdapterIndex >= 0 && static_cast<UINT>(gAdapterIndex) < gContext.d3d->GetAdapterCount() ? gAdapterIndex : 0;
  D3DDISPLAYMODE mode;
  if (gContext.d3d->GetAdapterDisplayMode(gContext.adapter, &mode) != D3D_OK)
    return FailInitialization("d3d: failed to get adapter mode\n");
  if (gContext.d3d->CheckDeviceType(gContext.adapter, gContext.deviceType, mode.Format, mode.Format, TRUE) != D3D_OK)
    return FailInitialization("d3d: no support for this device type (accelerated/ref)\n");
  if (!EnumerateD3DDeviceCombos())
    return FailInitialization("d3d: no video modes available\n");
  return true;
}

void ShutdownD3D()
{
  gContext.combos.clear();
  if (gContext.d3d != nullptr)
    gContext.d3d->Release();
  gContext.d3d = nullptr;
  // The module loader has no unload: the library stays mapped, as a second
  // initialisation would load it again anyway.
  gContext.library = nullptr;
}

IDirect3D9* GetD3DObject()
{
  return gContext.d3d;
}

D3DDEVTYPE GetD3DDeviceType()
{
  return gContext.deviceType;
}

UINT GetD3DAdapter()
{
  return gContext.adapter;
}

D3DFORMAT GetD3DDefaultDisplayFormat()
{
  return gContext.defaultDisplayFormat;
}

const std::vector<D3D9DeviceCombo>& GetD3DDeviceCombos()
{
  return gContext.combos;
}

const char* GetD3D9Error(HRESULT hr)
{
  static const struct
  {
    uint32_t code;
    const char* text;
  } kErrors[] = {{0x0876086F, "no mipmap autogen"},
                 {0x88760818, "wrong texture format"},
                 {0x88760819, "unsupported color op"},
                 {0x8876081A, "unsupported color arg"},
                 {0x8876081B, "unsupported alpha op"},
                 {0x8876081C, "unsupported alpha arg"},
                 {0x8876081D, "too many texture operations"},
                 {0x8876081E, "conflicting texture filters"},
                 {0x8876081F, "unsupported factor value"},
                 {0x88760821, "conflicting render states"},
                 {0x88760822, "unsupported texture filter"},
                 {0x88760826, "conflicting texture palettes"},
                 {0x88760827, "internal driver error"},
                 {0x88760866, "requested item not found"},
                 {0x88760867, "more data than fits into buffer"},
                 {0x88760868, "device lost"},
                 {0x88760869, "device not reset"},
                 {0x8876086A, "queried technique not available"},
                 {0x8876017C, "out of VRAM"},
                 {0x8876086B, "invalid device"},
                 {0x8876086C, "invalid call"},
                 {0x8876086D, "driver invalid call"},
                 {0x8876021C, "was still drawing"},
                 {0, "S_OK"},
                 {0x80004005, "E_FAIL"},
                 {0x80070057, "E_INVALIDARG"},
                 {0x8007000E, "out of memory"}};
  for (const auto& error : kErrors)
    if (error.code == static_cast<uint32_t>(hr))
      return error.text;
  static char unknown[64];
  std::snprintf(unknown, sizeof(unknown), "unknown error, code 0x%X", static_cast<uint32_t>(hr));
  return unknown;
}
