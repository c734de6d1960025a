/*
 * Keeps the process's Direct3D 11 objects in one file-local record. InitializeD3D11 fills in the
 * library, device, immediate context and factory; CreateD3D11SwapChain needs those and adds the
 * swap chain with its views, rebuilding them on a later call. ShutdownD3D11 empties the record and
 * is also the cleanup path of a failed start. The getters hand out borrowed pointers without
 * adding a reference, and these are null until the matching step has succeeded. The capability
 * functions do not touch the record: they work from the feature level and adapter description
 * passed in.
 */
#include "Runtime/GfxDevice/d3d11/D3D11Context.h"
#include <algorithm>
#include "Platform/Win32/ModuleLoader.h"
#include "PlatformDependent/Win/DisplayModes.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d/D3D9Caps.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/UTF8.h"

namespace
{
// The interface pointers each own one reference, given back through ReleaseAndClear. The vertex
// shader code is only borrowed from its program.
struct Context
{
  void* library = nullptr;
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  IDXGIFactory* factory = nullptr;
  IDXGISwapChain* swapChain = nullptr;
  ID3D11RenderTargetView* backBufferView = nullptr;
  ID3D11Texture2D* depthTexture = nullptr;
  ID3D11DepthStencilView* depthView = nullptr;
  DXGI_ADAPTER_DESC adapterDesc = {};
  const void* lastVertexCode = nullptr;
  size_t lastVertexSize = 0;
};
Context gContext;

// Takes the pointer by reference and leaves it null, so releasing the same field again does
// nothing.
template <class T>
void ReleaseAndClear(T*& object)
{
  if (object != nullptr)
    object->Release();
  object = nullptr;
}

// Views go before the texture and the swap chain they look into. The device, context and factory
// stay, so a new swap chain can be made from them straight away.
void ReleaseSwapChain()
{
  ReleaseAndClear(gContext.depthView);
  ReleaseAndClear(gContext.depthTexture);
  ReleaseAndClear(gContext.backBufferView);
  ReleaseAndClear(gContext.swapChain);
}

// Returns false so that a failing step can log, undo the partial start and leave in one statement.
// The message is passed as an argument to "%s", so a percent sign in it is not read as a format.
bool FailInitialization(const char* message)
{
  LogPrintf("%s", message);
  ShutdownD3D11();
  return false;
}

// The table index of a feature level; unknown levels read as 9.1.
size_t FeatureLevelIndex(D3D_FEATURE_LEVEL level)
{
  // The position found here is a row number in the table of GetD3D11FeatureLevelCaps, so both
  // lists must keep the same order.
  static constexpr D3D_FEATURE_LEVEL kLevels[] = {D3D_FEATURE_LEVEL_9_1,  D3D_FEATURE_LEVEL_9_2,
                                                  D3D_FEATURE_LEVEL_9_3,  D3D_FEATURE_LEVEL_10_0,
                                                  D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_11_0};
  const D3D_FEATURE_LEVEL* found = std::find(std::begin(kLevels), std::end(kLevels), level);
  return found != std::end(kLevels) ? size_t(found - std::begin(kLevels)) : 0;
}
}

bool InitializeD3D11()
{
  // Starting from an empty record lets a second call replace the first device without losing its
  // references.
  ShutdownD3D11();
  ModuleLoader& loader = GetModuleLoader();
  gContext.library = loader.LoadModule("d3d11.dll");
  if (gContext.library == nullptr)
    return FailInitialization("d3d: no D3D11 installed\n");
  auto create = reinterpret_cast<PFN_D3D11_CREATE_DEVICE>(loader.FindModuleSymbol(gContext.library, "D3D11CreateDevice"));
  if (create == nullptr)
    return FailInitialization("d3d: D3D11CreateDevice not found\n");
  D3D_FEATURE_LEVEL level = 0;
  // A null level list with count 0 leaves the choice to Direct3D's default list. The
  // single-threaded flag turns off the runtime's own locking, so calls on the device must not
  // overlap between threads.
  const HRESULT made = create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED, nullptr,
                              0, D3D11_SDK_VERSION, &gContext.device, &level, &gContext.context);
  if (FAILED(made) || gContext.device == nullptr || gContext.context == nullptr)
    return FailInitialization("d3d: no d3d11 available\n");

  // Device -> DXGI device -> adapter -> factory; only the factory and the
  // adapter's description are kept.
  IDXGIDevice* dxgiDevice = nullptr;
  IDXGIAdapter* adapter = nullptr;
  // Each step runs only when the one before it gave an object, so a break before the last step
  // leaves the factory null, which is tested below.
  if (SUCCEEDED(gContext.device->QueryInterface(IID_IDXGIDevice, reinterpret_cast<void**>(&dxgiDevice))) &&
      dxgiDevice != nullptr && SUCCEEDED(dxgiDevice->GetAdapter(&adapter)) && adapter != nullptr)
  {
    // An unreadable description does not stop the start; it is zeroed so that no half-written
    // fields remain.
    if (FAILED(adapter->GetDesc(&gContext.adapterDesc)))
      gContext.adapterDesc = DXGI_ADAPTER_DESC();
    adapter->GetParent(IID_IDXGIFactory, reinterpret_cast<void**>(&gContext.factory));
  }
  // The factory holds its own reference, so these two can go whether or not the chain was
  // completed.
  ReleaseAndClear(adapter);
  ReleaseAndClear(dxgiDevice);
  // Without the factory no swap chain can be made: no device either.
  if (gContext.factory == nullptr)
    return FailInitialization("d3d: no d3d11 available\n");
  return true;
}

void ShutdownD3D11()
{
  // The swap chain and its views go first, while the context and device that serve them are still
  // held.
  ReleaseSwapChain();
  ReleaseAndClear(gContext.context);
  ReleaseAndClear(gContext.device);
  ReleaseAndClear(gContext.factory);
  gContext.adapterDesc = DXGI_ADAPTER_DESC();
  // The byte code is forgotten, not freed, because it belongs to its program.
  gContext.lastVertexCode = nullptr;
  gContext.lastVertexSize = 0;
  // The module loader has no unload: the library stays mapped, as a second
  // initialisation would load it again anyway.
  gContext.library = nullptr;
}

ID3D11Device* GetD3D11Device()
{
  return gContext.device;
}

ID3D11DeviceContext* GetD3D11DeviceContext()
{
  return gContext.context;
}

// The reference points into the live record: a shutdown zeroes what the caller sees through it,
// and a new start rewrites it.
const DXGI_ADAPTER_DESC& GetD3D11AdapterDesc()
{
  return gContext.adapterDesc;
}

IDXGISwapChain* GetD3D11SwapChain()
{
  return gContext.swapChain;
}

ID3D11RenderTargetView* GetD3D11BackBufferView()
{
  return gContext.backBufferView;
}

ID3D11DepthStencilView* GetD3D11DepthView()
{
  return gContext.depthView;
}

D3D11FeatureLevelCaps GetD3D11FeatureLevelCaps(D3D_FEATURE_LEVEL level)
{
  // Level 9.3 is index 2 and gives 4096, 16 and 30; an unknown level reads row 0 and gets 2048, 2
  // and 20.
  static constexpr D3D11FeatureLevelCaps kTable[] = {{2048, 2, 20}, {2048, 16, 20}, {4096, 16, 30},
                                                     {8192, 16, 30}, {8192, 16, 30}, {16384, 16, 30}};
  return kTable[FeatureLevelIndex(level)];
}

std::string ConvertD3D11AdapterDescription(const char16_t* description, size_t capacity)
{
  constexpr size_t kMaxBytes = 1024;
  if (description == nullptr)
    return std::string();
  // The search stops at capacity, so a description that fills its array without a NUL ends one
  // past the last unit.
  const char16_t* end = std::find(description, description + capacity, u'\0');
  uint8_t buffer[kMaxBytes];
  const char16_t* source = description;
  uint8_t* target = buffer;
  // Strict: an unpaired surrogate stops the text where it stands, and so
  // does a character that would not fit.
  Utf16ToUtf8(&source, end, &target, buffer + kMaxBytes, false);
  // The converter advances target past the last byte it wrote, so the length is the distance from
  // the start and no terminator is needed.
  return std::string(reinterpret_cast<const char*>(buffer), size_t(target - buffer));
}

void FillD3D11Caps(GraphicsCaps& caps, D3D_FEATURE_LEVEL level, const DXGI_ADAPTER_DESC& adapter)
{
  caps.rendererString = ConvertD3D11AdapterDescription(adapter.Description, std::size(adapter.Description));
  caps.vendorString = GetD3DVendorName(adapter.VendorId);
  caps.driverVersionString = "TODO.dll";
  caps.driverLibraryString = "TODO.dll";
  // Bits 12 to 15 hold the major number and bits 8 to 11 the minor one: 0xA100 reads as level
  // 10.1. The driver version is inserted here, so it has to be set first.
  caps.fixedVersionString = FormatString("Direct3D 11.0 [level %i.%i %s]", int((level >> 12) & 0xF),
                                         int((level >> 8) & 0xF), caps.driverVersionString.c_str())
                              .c_str();
  caps.vendorID = int32_t(adapter.VendorId);
  caps.rendererID = int32_t(adapter.DeviceId);
  // Shifting by 20 turns bytes into whole megabytes, rounded down: 1073741824 bytes become 1024.
  caps.videoMemoryMB = float(uint64_t(adapter.DedicatedVideoMemory) >> 20);

  const D3D11FeatureLevelCaps limits = GetD3D11FeatureLevelCaps(level);
  caps.maxTextureSize = limits.maxTextureSize;
  caps.maxRenderTextureSize = limits.maxTextureSize;
  caps.maxAnisoLevel = limits.maxAnisoLevel;
  caps.shaderCaps = limits.shaderCaps;
  // The values from here on are fixed and do not depend on the feature level.
  caps.maxLights = 8;
  caps.maxTexImageUnits = 8;
  caps.maxTexCoords = 8;
  caps.maxTexUnits = 8;
  caps.maxCubeMapSize = 2048;

  caps.hasAnisoFilter = true;
  caps.hasMipLevelBias = true;
  caps.hasFixedFunction = false;
  caps.hasVertexPrograms = true;
  caps.hasFragmentPrograms = true;
  caps.hasMultiSample = true;
  caps.hasBlendSrcDstColor = true;
  caps.hasSeparateAlphaBlend = true;
  caps.hasClampTextureAddress = true;
  caps.hasS3TCCompression = true;
  caps.hasProjectedTextures = true;
  caps.hasAutoMipMapGeneration = true;
  caps.hasMultiTexture = true;

  // The bound is included, so thirteen entries are set and the array must hold at least that many.
  for (int32_t format = 0; format <= 12; ++format)
    caps.supportsTextureFormat[format] = true;
  for (int32_t format : {0, 1, 2})
    caps.supportsRenderTextureFormat[format] = true;
  for (int32_t format : {3, 8, 10})
    caps.supportsRenderTextureFormat[format] = false;
  caps.hasCubemaps = true;
  caps.has3DTexture = true;
  caps.npot = 2;
  caps.hasRenderToTexture = true;
  caps.hasRenderToCubemap = true;
  caps.hasStencilInDepthTexture = true;
  caps.hasNativeDepthTexture = true;
  caps.hasNativeDepthTextureINTZ = true;
  caps.hasNativeShadowMap = true;
  caps.hasTwoSidedStencil = true;
  // This back end's input layouts read vertex colours as R8G8B8A8, red byte first, while a
  // D3DCOLOR has its blue byte first in memory.
  caps.needsToSwizzleVertexColors = true;
}

// Prints what FillD3D11Caps stored, so it has to run after it.
void LogD3D11Caps(const GraphicsCaps& caps)
{
  LogPrintf("Direct3D:\n");
  LogPrintf("    Version:  %s\n", caps.fixedVersionString.c_str());
  LogPrintf("    Renderer: %s\n", caps.rendererString.c_str());
  LogPrintf("    Vendor:   %s\n", caps.vendorString.c_str());
  LogPrintf("    VRAM:     %i MB\n", int(caps.videoMemoryMB));
}

// The two unnamed arguments are ignored and a single sample is used. Failing to make the colour or
// depth view does not fail the call, so users of the view getters must be ready for null.
bool CreateD3D11SwapChain(HWND window, int32_t width, int32_t height, int32_t refreshRate, bool fullscreen, int32_t,
                          int32_t, int32_t& outColorBytes, int32_t& outFrontBytes, int32_t& outDepthBytes,
                          int32_t& outSamples)
{
  // Written ahead of the first check, so the outputs are set even when the call returns false.
  outColorBytes = 4;
  outFrontBytes = 4;
  outDepthBytes = 4;
  outSamples = 0;
  if (gContext.device == nullptr || gContext.context == nullptr || gContext.factory == nullptr)
    return false;
  // A mode switch makes everything anew; the old targets go first.
  gContext.context->OMSetRenderTargets(0, nullptr, nullptr);
  // The context holds references to bound views, so without the unbinding above the old back
  // buffer would outlive this release.
  ReleaseSwapChain();

  DXGI_SWAP_CHAIN_DESC desc = {};
  // Clamping keeps a negative value from wrapping to a huge unsigned size.
  desc.BufferDesc.Width = UINT(std::max(width, 0));
  desc.BufferDesc.Height = UINT(std::max(height, 0));
  desc.BufferDesc.RefreshRate.Numerator = UINT(std::max(refreshRate, 0));
  desc.BufferDesc.RefreshRate.Denominator = 1;
  desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.SampleDesc.Quality = 0;
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = 1;
  desc.OutputWindow = window;
  desc.Windowed = fullscreen ? FALSE : TRUE;
  desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  desc.Flags = 0;
  // The swap chain is what presents: without it the switch has failed.
  if (FAILED(gContext.factory->CreateSwapChain(gContext.device, &desc, &gContext.swapChain)) ||
      gContext.swapChain == nullptr)
  {
    // The previous swap chain is already gone, so after this failure the getters return null until
    // a later call succeeds.
    gContext.swapChain = nullptr;
    return false;
  }

  ID3D11Texture2D* backBuffer = nullptr;
  if (SUCCEEDED(gContext.swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&backBuffer))) &&
      backBuffer != nullptr)
    gContext.device->CreateRenderTargetView(backBuffer, nullptr, &gContext.backBufferView);
  // The view keeps the buffer alive, so the reference taken by GetBuffer is given back here.
  ReleaseAndClear(backBuffer);

  D3D11_TEXTURE2D_DESC depthDesc = {};
  // Size and sample count repeat those of the back buffer, because Direct3D needs both to match
  // when the views are bound together.
  depthDesc.Width = desc.BufferDesc.Width;
  depthDesc.Height = desc.BufferDesc.Height;
  depthDesc.MipLevels = 1;
  depthDesc.ArraySize = 1;
  depthDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
  depthDesc.SampleDesc.Count = 1;
  depthDesc.Usage = D3D11_USAGE_DEFAULT;
  depthDesc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
  if (SUCCEEDED(gContext.device->CreateTexture2D(&depthDesc, nullptr, &gContext.depthTexture)) &&
      gContext.depthTexture != nullptr)
  {
    D3D11_DEPTH_STENCIL_VIEW_DESC viewDesc = {};
    viewDesc.Format = depthDesc.Format;
    viewDesc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    gContext.device->CreateDepthStencilView(gContext.depthTexture, &viewDesc, &gContext.depthView);
  }

  // Either view may be null here, which leaves that target unbound.
  ID3D11RenderTargetView* const views[1] = {gContext.backBufferView};
  gContext.context->OMSetRenderTargets(1, views, gContext.depthView);
  return true;
}

bool SwitchD3D11Device(HWND window, int32_t width, int32_t height, int32_t refreshRate, bool fullscreen,
                       int32_t vSyncCount, int32_t antiAliasing, FrameBufferFigures& figures)
{
  return CreateD3D11SwapChain(window, width, height, refreshRate, fullscreen, vSyncCount, antiAliasing,
                              figures.colorBytes, figures.frontBytes, figures.depthBytes, figures.samples);
}

void SetD3D11LastVertexShaderCode(const void* code, size_t size)
{
  gContext.lastVertexCode = code;
  // A null pointer forces the size to 0, so the pair cannot describe bytes that do not exist.
  gContext.lastVertexSize = code != nullptr ? size : 0;
}

const void* GetD3D11LastVertexShaderCode()
{
  return gContext.lastVertexCode;
}

size_t GetD3D11LastVertexShaderSize()
{
  return gContext.lastVertexSize;
}
