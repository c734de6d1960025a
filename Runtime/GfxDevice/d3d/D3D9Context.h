#pragma once
// The process-wide Direct3D 9 context: the library ("d3d9.dll", through the
// module loader), the Direct3D object, the adapter and device type, and the
// format combinations the adapter offers. Initialisation fails, with a log
// line naming why, when the library, its entry point, the SDK version, the
// display mode, the device type or every format combination is missing; the
// device factory then falls back to OpenGL.
//
// The context also owns the API device: it creates or resets it for a window
// and mode (choosing the formats from the combinations), keeps the two
// render-surface records that stand for the back buffer, and brings a lost
// device back.

#include <cstdint>
#include <vector>
#include "Platform/Direct3D9/D3D9Api.h"
#include "Platform/Direct3D9/D3DXShader.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d/RenderSurfaceD3D9.h"

class GfxDevice;

struct D3D9DeviceCombo
{
  D3DFORMAT adapterFormat = D3DFMT_UNKNOWN;
  D3DFORMAT backBufferFormat = D3DFMT_UNKNOWN;
  bool windowed = false;
  std::vector<D3DFORMAT> depthFormats;
  std::vector<D3DMULTISAMPLE_TYPE> multisampleTypes;
  std::vector<DWORD> multisampleQualities;
  std::vector<std::pair<D3DFORMAT, D3DMULTISAMPLE_TYPE>> depthMultisampleConflicts;
  bool presentImmediate = false;
  bool presentIntervalOne = false;
};

bool InitializeD3D(int32_t deviceType);
void ShutdownD3D();
IDirect3D9* GetD3DObject();
// The library's shader assembler; null when it does not export one.
D3DXAssembleShaderFunc GetD3DXAssembleShader();
D3DDEVTYPE GetD3DDeviceType();
UINT GetD3DAdapter();
D3DFORMAT GetD3DDefaultDisplayFormat();
const std::vector<D3D9DeviceCombo>& GetD3DDeviceCombos();

// The text of a Direct3D result; codes outside the table are formatted into
// a buffer of the calling thread (the graphics worker asks too), valid until
// that thread's next such call.
const char* GetD3D9Error(HRESULT hr);

// Creates the device on the first call, resets it on later ones. The byte
// figures start at 4 and the samples at 0; they become the chosen back-buffer,
// desktop and depth bytes per pixel and the multisample count. False when the
// device could not be made or reset (a missing reference rasterizer ends the
// player).
bool InitializeOrResetD3DDevice(GfxDevice& device, HWND window, int32_t width, int32_t height, int32_t refreshRate,
                                bool fullscreen, int32_t vSyncCount, int32_t antiAliasing, int32_t& outColorBytes,
                                int32_t& outFrontBytes, int32_t& outDepthBytes, int32_t& outSamples);
// Releases the back-buffer surfaces and the device.
void CleanupD3DDevice();
IDirect3DDevice9* GetD3DDevice();
HWND GetD3DWindow();
D3DFORMAT GetD3DDepthFormat();
const D3DPRESENT_PARAMETERS& GetD3DPresentParameters();
bool IsD3DMixedVertexProcessing();
RenderSurfaceD3D9& GetD3DBackBufferColor();
RenderSurfaceD3D9& GetD3DBackBufferDepth();

// Lost-device handling: the device marks itself lost when presenting fails;
// HandleD3DDeviceLost brings it back (resetting it when it asks for that).
bool IsD3DDeviceLost();
void SetD3DDeviceLost(bool lost);
bool HandleD3DDeviceLost();
bool ResetD3DDevice();
void ReacquireD3DBackBuffer();

// A depth-stencil surface record (no texture); null when it cannot be made.
RenderSurfaceD3D9* CreateD3DDepthSurface(IDirect3DDevice9* device, int32_t width, int32_t height, D3DFORMAT format,
                                         D3DMULTISAMPLE_TYPE samples, DWORD quality, bool discard);

// The multisample count that fits the video memory, 0 for none.
inline int32_t ClampAntiAliasingToVideoMemory(int32_t width, int32_t height, int32_t colorBytes, int32_t frontBytes,
                                              int32_t depthBytes, int32_t samples)
{
  return ClampSamplesToVideoMemory(width, height, colorBytes, frontBytes, depthBytes, samples);
}

// The screen manager's switch entry: InitializeOrResetD3DDevice on the real
// device with the figures written back.
struct FrameBufferFigures;
bool SwitchD3D9Device(HWND window, int32_t width, int32_t height, int32_t refreshRate, bool fullscreen,
                      int32_t vSyncCount, int32_t antiAliasing, FrameBufferFigures& figures);
