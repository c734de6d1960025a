// The screen manager's view of the graphics device: the renderer, the driver
// workarounds and the device calls a resolution switch makes. Bound whenever a
// device becomes current; each entry reads the device at the time of the call.
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d11/D3D11Context.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Misc/ScreenManager.h"
#include "PlatformDependent/Win/DisplayModes.h"

namespace
{
// Optional: while this is null, a reload covers the textures only.
void (*gShaderReloadPass)() = nullptr;

// Textures are reloaded before the shader pass runs. The pass is looked up at each reload, so it
// may be registered before or after the hooks are bound.
void ReloadTexturesAndShaders()
{
  Texture::ReloadAll();
  if (gShaderReloadPass != nullptr)
    gShaderReloadPass();
}
}

void SetShaderReloadPass(void (*reload)())
{
  // Replaces the earlier pass; passing null switches the shader step off.
  gShaderReloadPass = reload;
}

void BindScreenGfxHooks()
{
  // The hooks are one shared set, so binding again stores the same functions over themselves. They
  // capture no device and go on working when the current one is replaced.
  ScreenGfxHooks& hooks = GetScreenGfxHooks();
  // -1 stands for no device. The entries that use the device check for one first, and the ones
  // returning nothing then do nothing.
  hooks.renderer = [] { return IsGfxDevice() ? static_cast<int32_t>(GetGfxDevice().GetRenderer()) : -1; };
  // The two workaround flags come from the capabilities record, which exists without a device, so
  // they need no such check.
  hooks.fullscreenDisabled = [] { return GetGraphicsCaps().gl.buggyOldIntelDriver; };
  hooks.fullscreenToggleDisabled = [] { return GetGraphicsCaps().gl.cantFullscreenToggle; };
  hooks.acquireThreadOwnership = [] {
    if (IsGfxDevice())
      GetGfxDevice().AcquireThreadOwnership();
  };
  hooks.releaseThreadOwnership = [] {
    if (IsGfxDevice())
      GetGfxDevice().ReleaseThreadOwnership();
  };
  hooks.setBackBufferHeight = [](int32_t height) {
    if (IsGfxDevice())
      GetGfxDevice().SetBackBufferHeight(height);
  };
  hooks.resetDynamicResources = [] {
    if (IsGfxDevice())
      GetGfxDevice().ResetDynamicResources();
  };
  hooks.reloadTexturesAndShaders = &ReloadTexturesAndShaders;
  hooks.switchD3D9 = &SwitchD3D9Device;
  hooks.switchD3D11 = &SwitchD3D11Device;
  hooks.invalidateState = [] {
    if (IsGfxDevice())
      GetGfxDevice().InvalidateState();
  };
  hooks.setInvertProjectionMatrix = [](bool invert) {
    if (IsGfxDevice())
      GetGfxDevice().SetInvertProjectionMatrix(invert);
  };
  // Passes the new screen size and buffer figures into the device's own frame statistics.
  hooks.setFrameBufferStatistics = [](int32_t width, int32_t height, const FrameBufferFigures& figures) {
    if (IsGfxDevice())
      GetGfxDevice().GetFrameStats().SetScreenParams(width, height, figures.colorBytes, figures.frontBytes,
                                                     figures.depthBytes, figures.samples);
  };
}
