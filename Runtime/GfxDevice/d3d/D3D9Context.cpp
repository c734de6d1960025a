/*
 * Holds the process's one Direct3D 9 object, its device and the two back-buffer records in
 * gContext, which the functions here share. InitializeD3D loads the library and lists the usable
 * format combinations; InitializeOrResetD3DDevice picks from that list, creates the device or
 * resets an existing one, and binds the back buffer. InitD3D9Caps has to run between the two,
 * because device creation reads the capability record. For a lost device, HandleD3DDeviceLost
 * tests its state and, when Direct3D allows it, resets it with the stored parameters. Shutdown
 * releases surfaces, then the device, then the Direct3D object.
 */
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include "Platform/Win32/ModuleLoader.h"
#include "PlatformDependent/Win/DisplayModes.h"
#include "PlatformDependent/Win/ErrorDetails.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/d3d/D3D9Caps.h"
#include "Runtime/GfxDevice/d3d/D3D9Utils.h"
#include "Runtime/Misc/NativePlugins.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The first group of members is set up by InitializeD3D; the second describes the device and its
// last create or reset.
struct Context
{
  void* library = nullptr;
  IDirect3D9* d3d = nullptr;
  D3DXAssembleShaderFunc assembleShader = nullptr;
  D3DDEVTYPE deviceType = D3DDEVTYPE_HAL;
  UINT adapter = 0;
  D3DFORMAT defaultDisplayFormat = D3DFMT_X8R8G8B8;
  std::vector<D3D9DeviceCombo> combos;

  IDirect3DDevice9* device = nullptr;
  HWND window = nullptr;
  // As last requested. Resets work on a copy, because Reset may write into the structure it is
  // given.
  D3DPRESENT_PARAMETERS presentParameters{};
  // Refreshed while the device is windowed; in fullscreen the adapter would report the fullscreen
  // mode instead.
  D3DDISPLAYMODE desktopMode{};
  bool windowed = true;  // how the device was last created or reset; true before
  bool mixedVertexProcessing = false;
  D3DFORMAT depthFormat = D3DFMT_UNKNOWN;
  // The addresses of these two records serve as render-target handles, so surfaces are exchanged
  // inside them while the records stay in place.
  RenderSurfaceD3D9 backBufferColor;
  RenderSurfaceD3D9 backBufferDepth;
  // Read by the main thread (a threaded client asks whether the device is
  // usable) while the device thread sets it at present and reset.
  std::atomic<bool> lost{false};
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
      // Many modes share a format, so a format is listed once, in the order found. The first one
      // also becomes the default display format.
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
  // Asked of Direct3D directly, because the kept record is filled by InitD3D9Caps, which itself
  // needs the object InitializeD3D creates.
  D3DCAPS9 caps;
  if (d3d->GetDeviceCaps(adapter, type, &caps) != D3D_OK)
    return false;
  gContext.combos.clear();
  // The order of the candidate lists matters: ChooseD3DFormats keeps the first of equally scored
  // combos and takes the winner's first depth format.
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
        // Both checks are needed: the first says that such a depth surface can exist in this
        // display format, the second that it works with this back buffer.
        for (D3DFORMAT depth : {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D24X4S4, D3DFMT_D16, D3DFMT_D15S1, D3DFMT_D32})
          if (d3d->CheckDeviceFormat(adapter, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depth) ==
                D3D_OK &&
              d3d->CheckDepthStencilMatch(adapter, type, adapterFormat, backBuffer, depth) == D3D_OK)
            combo.depthFormats.push_back(depth);
        if (combo.depthFormats.empty())
          continue;
        // Runs upwards from 0 (none) and 1 (nonmaskable) to 16 samples. ChooseD3DFormats depends
        // on this ascending order, and the two vectors must stay in step index by index.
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
        // A conflict does not drop the combo; the pair is noted beside the full lists.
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

// Undoes a partly finished start-up, so that a failed InitializeD3D leaves no object or library
// handle in the context, and returns false for the caller to pass on.
bool FailInitialization(const char* message)
{
  LogPrintf("%s", message);
  ShutdownD3D();
  return false;
}
}

// Starts with a shutdown, so a second call releases a device and object still alive before making
// new ones. deviceType is a D3DDEVTYPE value.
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
  // Without the assembler every program fails to assemble; the fixed
  // pipeline still draws, so its absence does not stop start-up.
  gContext.assembleShader =
    reinterpret_cast<D3DXAssembleShaderFunc>(loader.FindModuleSymbol(gContext.library, "D3DXAssembleShader"));
  gContext.d3d = create(D3D_SDK_VERSION);
  if (gContext.d3d == nullptr)
    return FailInitialization("d3d: no 9.0c available\n");
  // A negative index or one beyond the adapter count selects adapter 0: with two adapters, 1 is
  // accepted and 2 is not.
  gContext.adapter =
    gAdapterIndex >= 0 && static_cast<UINT>(gAdapterIndex) < gContext.d3d->GetAdapterCount() ? gAdapterIndex : 0;
  D3DDISPLAYMODE mode;
  if (gContext.d3d->GetAdapterDisplayMode(gContext.adapter, &mode) != D3D_OK)
    return FailInitialization("d3d: failed to get adapter mode\n");
  // Asks for a windowed device whose back buffer has the desktop's own format, ahead of the longer
  // enumeration.
  if (gContext.d3d->CheckDeviceType(gContext.adapter, gContext.deviceType, mode.Format, mode.Format, TRUE) != D3D_OK)
    return FailInitialization("d3d: no support for this device type (accelerated/ref)\n");
  if (!EnumerateD3DDeviceCombos())
    return FailInitialization("d3d: no video modes available\n");
  return true;
}

// The device goes before the Direct3D object that made it. With nothing initialised, the null
// checks here and in CleanupD3DDevice skip the releases.
void ShutdownD3D()
{
  CleanupD3DDevice();
  gContext.combos.clear();
  if (gContext.d3d != nullptr)
    gContext.d3d->Release();
  gContext.d3d = nullptr;
  // The module loader has no unload: the library stays mapped, as a second
  // initialisation would load it again anyway.
  gContext.library = nullptr;
  gContext.assembleShader = nullptr;
}

D3DXAssembleShaderFunc GetD3DXAssembleShader()
{
  return gContext.assembleShader;
}

IDirect3D9* GetD3DObject()
{
  return gContext.d3d;
}

// May differ from the type given to InitializeD3D, since CreateD3DDevice can switch both adapter
// and type.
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

// Table texts are static, but for an unknown code the result points into a buffer of the calling
// thread, which that thread's next unknown code overwrites. Copy it if it must last.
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
  thread_local char unknown[64];
  std::snprintf(unknown, sizeof(unknown), "unknown error, code 0x%X", static_cast<uint32_t>(hr));
  return unknown;
}

// --- The API device -----------------------------------------------------------
namespace
{
// Gives the format with the same colour layout plus alpha, so X8R8G8B8 becomes A8R8G8B8. One
// without a case here, such as R5G6B5, comes back unchanged.
D3DFORMAT AlphaVariant(D3DFORMAT format)
{
  switch (format)
  {
    case D3DFMT_X8R8G8B8:
      return D3DFMT_A8R8G8B8;
    case D3DFMT_X4R4G4B4:
      return D3DFMT_A4R4G4B4;
    case D3DFMT_X1R5G5B5:
      return D3DFMT_A1R5G5B5;
    default:
      return format;
  }
}

bool HasAlpha(D3DFORMAT format)
{
  return format == D3DFMT_A8R8G8B8 || format == D3DFMT_A1R5G5B5 || format == D3DFMT_A4R4G4B4 ||
         format == D3DFMT_A8R3G3B2 || format == D3DFMT_A2B10G10R10 || format == D3DFMT_A2R10G10B10;
}

// Picks the back-buffer, depth and multisample formats and the presentation
// interval for the present parameters.
void ChooseD3DFormats(D3DPRESENT_PARAMETERS& params, int32_t vSyncCount, int32_t antiAliasing)
{
  const D3DFORMAT desktop = gContext.desktopMode.Format;
  const bool windowed = params.Windowed != FALSE;
  const D3D9DeviceCombo* best = nullptr;
  int32_t bestScore = -1;
  for (const D3D9DeviceCombo& combo : gContext.combos)
  {
    // A window shares the desktop's display mode, so its combo must have that format; fullscreen
    // can change the mode and may use the others.
    if (combo.windowed != windowed || (windowed && combo.adapterFormat != desktop))
      continue;
    // Scores run from 0 to 3. On an X8R8G8B8 desktop with that adapter format, an A8R8G8B8 back
    // buffer gets 1 + 1 + 1 = 3, A2R10G10B10 gets 1 + 0 + 1 = 2 and X8R8G8B8 gets 1.
    const int32_t score = int32_t(combo.adapterFormat == desktop) +
                          int32_t(combo.backBufferFormat == AlphaVariant(desktop)) +
                          int32_t(HasAlpha(combo.backBufferFormat));
    // Starting from -1 lets a score of 0 win when nothing better exists; the strict comparison
    // keeps the earlier combo on a tie.
    if (score > bestScore)
    {
      best = &combo;
      bestScore = score;
    }
  }
  params.MultiSampleType = D3DMULTISAMPLE_NONE;
  params.MultiSampleQuality = 0;
  params.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
  // With no matching combo, the desktop format and D16 are used without multisampling, and device
  // creation decides whether they work.
  if (best == nullptr)
  {
    params.BackBufferFormat = desktop;
    gContext.depthFormat = D3DFMT_D16;
    return;
  }
  params.BackBufferFormat = best->backBufferFormat;
  gContext.depthFormat = best->depthFormats.front();
  // A vSyncCount of 2 also asks for one interval here. A negative count, or an interval the device
  // does not offer, keeps the default.
  if (vSyncCount > 0 && best->presentIntervalOne)
    params.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
  else if (vSyncCount == 0 && best->presentImmediate)
    params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  const int32_t samples = ClampAntiAliasingToVideoMemory(
    int32_t(params.BackBufferWidth), int32_t(params.BackBufferHeight),
    GetBitsPerPixelFromD3DFormat(params.BackBufferFormat) / 8, GetBitsPerPixelFromD3DFormat(desktop) / 8,
    GetBitsPerPixelFromD3DFormat(gContext.depthFormat) / 8, antiAliasing);
  if (samples < 2)
    return;
  // The types ascend, so the last one not above samples remains: with 0, 2 and 4 available, a
  // limit of 3 gives 2. The quality stays 0.
  for (D3DMULTISAMPLE_TYPE type : best->multisampleTypes)
    if (int32_t(type) <= samples)
      params.MultiSampleType = type;
}

// Render target 0 and a fresh depth surface into the back-buffer records.
bool AcquireBackBufferSurfaces()
{
  IDirect3DDevice9* device = gContext.device;
  const D3DPRESENT_PARAMETERS& params = gContext.presentParameters;
  RenderSurfaceD3D9& color = gContext.backBufferColor;
  // GetRenderTarget overwrites the pointer with a new reference, so the old surface is released
  // first or it would leak.
  color.ReleaseResources();
  if (device->GetRenderTarget(0, &color.surface) != D3D_OK)
    color.surface = nullptr;
  color.width = int32_t(params.BackBufferWidth);
  color.height = int32_t(params.BackBufferHeight);
  color.colorSurface = true;
  color.backBuffer = true;

  RenderSurfaceD3D9& depth = gContext.backBufferDepth;
  depth.ReleaseResources();
  // Size and multisample settings follow the back buffer, because Direct3D needs colour and depth
  // to agree on them.
  if (RenderSurfaceD3D9* made = CreateD3DDepthSurface(device, color.width, color.height, gContext.depthFormat,
                                                      params.MultiSampleType, params.MultiSampleQuality, true))
  {
    // The made record is just a carrier: its contents go into the context's record, whose address
    // is the handle.
    depth = *made;
    delete made;
  }
  depth.colorSurface = false;
  depth.backBuffer = true;
  return color.surface != nullptr && depth.surface != nullptr;
}

// Binds the back-buffer records and turns depth testing on.
void BindBackBuffer(GfxDevice& gfx)
{
  RenderSurfaceHandle color = &gContext.backBufferColor;
  gfx.SetRenderTargets(1, &color, &gContext.backBufferDepth, -1);
  // With EnableAutoDepthStencil off, Direct3D starts a device with depth testing disabled.
  gContext.device->SetRenderState(D3DRS_ZENABLE, TRUE);
}

// Reset fails while back-buffer or default-pool surfaces are still referenced, so this comes
// before both Reset calls and before the final Release.
void ReleaseBackBufferSurfaces()
{
  gContext.backBufferColor.ReleaseResources();
  gContext.backBufferDepth.ReleaseResources();
}

bool CreateD3DDevice(D3DPRESENT_PARAMETERS& params)
{
  IDirect3D9* d3d = gContext.d3d;
  const UINT last = d3d->GetAdapterCount() - 1;
  D3DADAPTER_IDENTIFIER9 identifier;
  // An adapter with this text in its description, looked for in the last position, is used with
  // the reference type. The context keeps both changes for later calls.
  if (d3d->GetAdapterIdentifier(last, 0, &identifier) == D3D_OK &&
      std::strstr(identifier.Description, "PerfHUD") != nullptr)
  {
    gContext.adapter = last;
    gContext.deviceType = D3DDEVTYPE_REF;
  }
  D3DCAPS9 caps = GetD3D9CapsRecord();
  // The later test overrides the earlier one. Hardware transform with vertex shaders below 1.1
  // gives mixed processing; no hardware transform gives software processing whatever the shader
  // version.
  DWORD behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
  if (caps.VertexShaderVersion < D3DVS_VERSION(1, 1))
    behavior = D3DCREATE_MIXED_VERTEXPROCESSING;
  if ((caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) == 0)
    behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  // Tested before further flags are added, since it compares for equality.
  gContext.mixedVertexProcessing = behavior == D3DCREATE_MIXED_VERTEXPROCESSING;
  if (GetGfxThreadingMode() == kGfxDeviceThreadedClient)
    behavior |= D3DCREATE_MULTITHREADED;
  // Without D3DCREATE_FPU_PRESERVE, Direct3D 9 may switch the calling thread to single-precision
  // floating point, which would degrade double arithmetic outside rendering.
  const HRESULT hr = d3d->CreateDevice(gContext.adapter, gContext.deviceType, params.hDeviceWindow,
                                       behavior | D3DCREATE_FPU_PRESERVE, &params, &gContext.device);
  if (hr != D3D_OK)
  {
    // A null device makes the next InitializeOrResetD3DDevice call try creation again instead of a
    // reset.
    gContext.device = nullptr;
    LogPrintf("d3d: creation params: flags=%x swap=%i vsync=%x w=%i h=%i fmt=%i bbcount=%i dsformat=%i pflags=%x\n",
              static_cast<uint32_t>(behavior), int(params.SwapEffect), params.PresentationInterval,
              int(params.BackBufferWidth), int(params.BackBufferHeight), int(params.BackBufferFormat),
              int(params.BackBufferCount), int(gContext.depthFormat), static_cast<uint32_t>(params.Flags));
    LogPrintf("d3d: failed to create device [%s]\n", GetD3D9Error(hr));
    // A missing reference device is fatal, while other types report the failure to the caller.
    if (gContext.deviceType == D3DDEVTYPE_REF)
    {
      AppendErrorDetails("Reference Rasterizer was requested but is not available.\nPlease make sure you have "
                         "DirectX SDK installed.");
      ShowFatalErrorAndExit("REFRAST not available");
    }
    return false;
  }
  gContext.windowed = params.Windowed != FALSE;
  // A null query pointer merely asks whether the type is supported. Timing needs both, as
  // timestamps are ticks that mean little without their frequency.
  if (gContext.device->CreateQuery(D3DQUERYTYPE_TIMESTAMPFREQ, nullptr) == D3D_OK &&
      gContext.device->CreateQuery(D3DQUERYTYPE_TIMESTAMP, nullptr) == D3D_OK)
    GetGraphicsCaps().hasTimerQuery = true;
  return true;
}

// Applies new parameters to the living device, closing an open frame first and reopening it
// afterwards. A lost device is not a failure here: the flag is set and true returned, so the
// caller must test the flag before using the back buffer. Another error returns false with the
// frame still closed and the surfaces released.
bool ResetExistingD3DDevice(GfxDevice& gfx, D3DPRESENT_PARAMETERS& params)
{
  const bool sceneOpen = !gfx.IsOutsideFrame();
  if (sceneOpen)
    gfx.EndFrame();
  ReleaseBackBufferSurfaces();
  NotifyPluginsGraphicsDeviceEvent(gContext.device, kGfxRendererD3D9, kPluginDeviceBeforeReset);
  D3DPRESENT_PARAMETERS copy = params;
  const HRESULT hr = gContext.device->Reset(&copy);
  if (hr == D3DERR_DEVICELOST)
    gContext.lost = true;
  else if (hr != D3D_OK)
  {
    ErrorString(FormatString("D3D device reset failed [%s]", GetD3D9Error(hr)).c_str());
    return false;
  }
  NotifyPluginsGraphicsDeviceEvent(gContext.device, kGfxRendererD3D9, kPluginDeviceAfterReset);
  gContext.windowed = params.Windowed != FALSE;
  if (sceneOpen && !gContext.lost)
    gfx.BeginFrame();
  return true;
}
}

// Serves the first creation as well as later changes of size or mode. The parameters are written
// straight into gContext, so they are replaced even if the device call then fails. A true result
// can also mean a lost device; in that case no back buffer is bound and recovery is left to
// HandleD3DDeviceLost.
bool InitializeOrResetD3DDevice(GfxDevice& gfx, HWND window, int32_t width, int32_t height, int32_t refreshRate,
                                bool fullscreen, int32_t vSyncCount, int32_t antiAliasing, int32_t& outColorBytes,
                                int32_t& outFrontBytes, int32_t& outDepthBytes, int32_t& outSamples)
{
  // Figures for the early exits; they are replaced once formats are chosen.
  outColorBytes = outFrontBytes = outDepthBytes = 4;
  outSamples = 0;
  if (gContext.d3d == nullptr)
    return false;
  // A zero size would let Direct3D take the window's size for a windowed device, and the stored
  // width and height would no longer tell the real one.
  width = std::max(width, 1);
  height = std::max(height, 1);
  // The flag still describes the state before this call. Coming from fullscreen, the earlier
  // desktop mode is kept.
  if (gContext.windowed)
  {
    D3DDISPLAYMODE mode;
    const HRESULT hr = gContext.d3d->GetAdapterDisplayMode(gContext.adapter, &mode);
    if (hr != D3D_OK)
    {
      LogPrintf("d3d initialize: failed to get adapter display mode [%s]\n", GetD3D9Error(hr));
      return false;
    }
    gContext.desktopMode = mode;
  }
  D3DPRESENT_PARAMETERS& params = gContext.presentParameters;
  params = D3DPRESENT_PARAMETERS{};
  params.BackBufferWidth = UINT(width);
  params.BackBufferHeight = UINT(height);
  params.BackBufferCount = 1;
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  params.hDeviceWindow = window;
  params.Windowed = fullscreen ? FALSE : TRUE;
  params.EnableAutoDepthStencil = FALSE;
  // Direct3D requires a refresh rate of 0 for a windowed device.
  params.FullScreen_RefreshRateInHz = fullscreen ? UINT(std::max(refreshRate, 0)) : 0;
  if (fullscreen && GetGraphicsCaps().driverBugs[kD3D9BugNoFullscreenAA])
    antiAliasing = 1;
  ChooseD3DFormats(params, vSyncCount, antiAliasing);
  outColorBytes = GetBitsPerPixelFromD3DFormat(params.BackBufferFormat) / 8;
  outFrontBytes = GetBitsPerPixelFromD3DFormat(gContext.desktopMode.Format) / 8;
  outDepthBytes = GetBitsPerPixelFromD3DFormat(gContext.depthFormat) / 8;
  // The nonmaskable type has the value 1, which is no sample count, so its quality level is
  // reported instead.
  outSamples = params.MultiSampleType == D3DMULTISAMPLE_NONMASKABLE ? int32_t(params.MultiSampleQuality)
                                                                    : int32_t(params.MultiSampleType);
  gfx.SetBackBufferHeight(height);

  if (gContext.device == nullptr ? !CreateD3DDevice(params) : !ResetExistingD3DDevice(gfx, params))
    return false;
  gContext.window = window;
  if (gContext.lost)
    return true;
  AcquireBackBufferSurfaces();
  BindBackBuffer(gfx);
  return true;
}

// Setting windowed back to true makes the next InitializeOrResetD3DDevice read the desktop mode
// afresh; the lost flag described the device just released.
void CleanupD3DDevice()
{
  if (gContext.device == nullptr)
    return;
  ReleaseBackBufferSurfaces();
  gContext.device->Release();
  gContext.device = nullptr;
  gContext.window = nullptr;
  gContext.lost = false;
  gContext.windowed = true;
}

IDirect3DDevice9* GetD3DDevice()
{
  return gContext.device;
}

HWND GetD3DWindow()
{
  return gContext.window;
}

D3DFORMAT GetD3DDepthFormat()
{
  return gContext.depthFormat;
}

const D3DPRESENT_PARAMETERS& GetD3DPresentParameters()
{
  return gContext.presentParameters;
}

bool IsD3DMixedVertexProcessing()
{
  return gContext.mixedVertexProcessing;
}

// The reference stays the same across resets, while the surface inside it is released and fetched
// again.
RenderSurfaceD3D9& GetD3DBackBufferColor()
{
  return gContext.backBufferColor;
}

RenderSurfaceD3D9& GetD3DBackBufferDepth()
{
  return gContext.backBufferDepth;
}

bool IsD3DDeviceLost()
{
  return gContext.lost;
}

void SetD3DDeviceLost(bool lost)
{
  gContext.lost = lost;
}

// Returns true once the device is usable again. A device still lost gives false, to be tried
// later; one ready for reset is reset here; one already working just has its colour surface
// fetched again. Other codes return false and leave the flag as it was.
bool HandleD3DDeviceLost()
{
  if (gContext.device == nullptr)
    return false;
  LogPrintf("HandleD3DDeviceLost\n");
  const HRESULT hr = gContext.device->TestCooperativeLevel();
  if (hr == D3DERR_DEVICELOST)
  {
    LogPrintf("  HandleD3DDeviceLost: still lost\n");
    return false;
  }
  if (hr == D3DERR_DEVICENOTRESET)
  {
    LogPrintf("  HandleD3DDeviceLost: needs reset, doing it\n");
    LogPrintf("FullResetD3DDevice\n");
    {
      // Default-pool resources block a Reset, so the dynamic ones are dropped first. The inner
      // block ends the ownership scope before the reset starts.
      GfxThreadOwnershipScope ownership;
      GetRealGfxDevice().ResetDynamicResources();
    }
    if (!ResetD3DDevice())
      return false;
    gContext.lost = false;
  }
  else if (hr != D3D_OK)
    return false;
  LogPrintf("D3Dwindow device not lost anymore\n");
  ReacquireD3DBackBuffer();
  gContext.lost = false;
  return true;
}

// Repeats the stored parameters, where ResetExistingD3DDevice is given new ones. A device that is
// still lost counts as a failure here, and a failed reset leaves the back-buffer surfaces
// released.
bool ResetD3DDevice()
{
  if (gContext.device == nullptr)
    return false;
  LogPrintf("ResetD3DDevice\n");
  ReleaseBackBufferSurfaces();
  LogPrintf("dev->Reset\n");
  NotifyPluginsGraphicsDeviceEvent(gContext.device, kGfxRendererD3D9, kPluginDeviceBeforeReset);
  D3DPRESENT_PARAMETERS copy = gContext.presentParameters;
  const HRESULT hr = gContext.device->Reset(&copy);
  if (hr == D3DERR_DEVICELOST)
  {
    LogPrintf("set device to lost\n");
    gContext.lost = true;
    gContext.windowed = gContext.presentParameters.Windowed != FALSE;
    return false;
  }
  if (hr != D3D_OK)
  {
    ErrorString(FormatString("D3D device reset failed [%s]", GetD3D9Error(hr)).c_str());
    return false;
  }
  NotifyPluginsGraphicsDeviceEvent(gContext.device, kGfxRendererD3D9, kPluginDeviceAfterReset);
  AcquireBackBufferSurfaces();
  // Reset returns render targets and states to their defaults, so the back-buffer records are
  // bound anew.
  BindBackBuffer(GetRealGfxDevice());
  gContext.windowed = gContext.presentParameters.Windowed != FALSE;
  return true;
}

// Renews the colour surface alone; depth and the recorded size stay as they are. Without a device
// the surface becomes null.
void ReacquireD3DBackBuffer()
{
  RenderSurfaceD3D9& color = gContext.backBufferColor;
  color.ReleaseResources();
  if (gContext.device == nullptr || gContext.device->GetRenderTarget(0, &color.surface) != D3D_OK)
    color.surface = nullptr;
  color.backBuffer = true;
}

// Returns a new record that the caller must delete, or null after logging the failure. With
// discard set, Direct3D need not keep the contents once another depth surface is bound.
RenderSurfaceD3D9* CreateD3DDepthSurface(IDirect3DDevice9* device, int32_t width, int32_t height, D3DFORMAT format,
                                         D3DMULTISAMPLE_TYPE samples, DWORD quality, bool discard)
{
  IDirect3DSurface9* surface = nullptr;
  const HRESULT hr = device->CreateDepthStencilSurface(UINT(width), UINT(height), format, samples, quality,
                                                       discard ? TRUE : FALSE, &surface, nullptr);
  if (hr != D3D_OK)
  {
    LogPrintf("d3d: failed to create depth surface [%s]\n", GetD3D9Error(hr));
    return nullptr;
  }
  RenderSurfaceD3D9* record = new RenderSurfaceD3D9();
  record->surface = surface;
  record->width = width;
  record->height = height;
  record->colorSurface = false;
  return record;
}

// Without a graphics device, figures is left untouched; otherwise it is written even if the switch
// then fails.
bool SwitchD3D9Device(HWND window, int32_t width, int32_t height, int32_t refreshRate, bool fullscreen,
                      int32_t vSyncCount, int32_t antiAliasing, FrameBufferFigures& figures)
{
  if (!IsGfxDevice())
    return false;
  return InitializeOrResetD3DDevice(GetRealGfxDevice(), window, width, height, refreshRate, fullscreen, vSyncCount,
                                    antiAliasing, figures.colorBytes, figures.frontBytes, figures.depthBytes,
                                    figures.samples);
}
