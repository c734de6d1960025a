#pragma once
// The process-wide Direct3D 11 context (one device at a time): the library
// ("d3d11.dll", through the module loader), the device and its immediate
// context, the DXGI factory, the swap chain with its colour and depth views,
// and the byte code of the vertex shader applied last (input layouts are
// made against it).
//
// Initialisation asks only for the hardware driver type. Each missing piece
// (library, entry point, device) is logged, everything made so far is
// released and the library freed, so device selection can try the next back
// end. The capabilities come from the feature level the device reports and
// the adapter's description.

#include <cstddef>
#include <cstdint>
#include <string>
#include "Platform/Direct3D11/D3D11Api.h"

struct GraphicsCaps;
struct FrameBufferFigures;

// Loads the library and creates the device, its context and the factory;
// false (with the reason logged) when any of them is missing.
bool InitializeD3D11();
// Releases the views, the swap chain, the context, the device and the
// factory and frees the library. Safe to call when nothing was made.
void ShutdownD3D11();

ID3D11Device* GetD3D11Device();
ID3D11DeviceContext* GetD3D11DeviceContext();
// The adapter's description as initialisation read it.
const DXGI_ADAPTER_DESC& GetD3D11AdapterDesc();
IDXGISwapChain* GetD3D11SwapChain();
ID3D11RenderTargetView* GetD3D11BackBufferView();
ID3D11DepthStencilView* GetD3D11DepthView();

// Texture and render-texture sizes, anisotropy and shader level of a feature
// level: 9.1, 9.2, 9.3, 10.0, 10.1 and 11.0 index the table, any other level
// reads like 9.1.
struct D3D11FeatureLevelCaps
{
  int32_t maxTextureSize;
  int32_t maxAnisoLevel;
  int32_t shaderCaps;
};
D3D11FeatureLevelCaps GetD3D11FeatureLevelCaps(D3D_FEATURE_LEVEL level);

// The adapter's UTF-16 description as UTF-8: up to its first NUL or the end
// of the array, converted strictly and cut before the first unit that does
// not convert or would pass 1024 bytes.
std::string ConvertD3D11AdapterDescription(const char16_t* description, size_t capacity);

// Fills caps from the feature level and adapter description.
void FillD3D11Caps(GraphicsCaps& caps, D3D_FEATURE_LEVEL level, const DXGI_ADAPTER_DESC& adapter);
// The "Direct3D:" block of the log.
void LogD3D11Caps(const GraphicsCaps& caps);

// Makes the swap chain for the window (one R8G8B8A8 buffer, discard
// effect), its render-target view and a D24S8 depth buffer of the same size,
// and binds both. A second call replaces what the first made. The four
// outputs receive 4, 4, 4 and 0. False only without a device or factory,
// or when the swap chain itself cannot be made.
bool CreateD3D11SwapChain(HWND window, int32_t width, int32_t height, int32_t refreshRate, bool fullscreen,
                          int32_t vSyncCount, int32_t antiAliasing, int32_t& outColorBytes, int32_t& outFrontBytes,
                          int32_t& outDepthBytes, int32_t& outSamples);
// The screen manager's switch entry over CreateD3D11SwapChain.
bool SwitchD3D11Device(HWND window, int32_t width, int32_t height, int32_t refreshRate, bool fullscreen,
                       int32_t vSyncCount, int32_t antiAliasing, FrameBufferFigures& figures);

// The vertex shader applied last: its byte code (owned by its program) and
// size; null and 0 when none or when that program went away.
void SetD3D11LastVertexShaderCode(const void* code, size_t size);
const void* GetD3D11LastVertexShaderCode();
size_t GetD3D11LastVertexShaderSize();
