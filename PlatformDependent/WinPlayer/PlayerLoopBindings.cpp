#include "PlatformDependent/WinPlayer/PlayerLoopBindings.h"
#include "PlatformDependent/CommonWebPlugin/BrimoWebStream.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Misc/PlayerLoopHooks.h"

void BindPlayerLoopHooks()
{
  PlayerLoopHooks& hooks = GetPlayerLoopHooks();
  // Each reads the current device, which the threaded device or a device
  // reset may replace between frames.
  hooks.gfxBeginFrame = [] {
    if (IsGfxDevice())
      GetGfxDevice().BeginFrame();
  };
  hooks.gfxEndFrame = [] {
    if (IsGfxDevice())
      GetGfxDevice().EndFrame();
  };
  hooks.gfxPresentFrame = [] {
    if (IsGfxDevice())
      GetGfxDevice().PresentFrame();
  };
  hooks.gfxIsValidState = [] { return !IsGfxDevice() || GetGfxDevice().IsValidState(); };
  // Web streams in progress complete their levels once per frame.
  hooks.updateWebStreams = &UpdateAllWebStreams;

  // A lost device gets one recovery attempt per skipped frame.
  hooks.gfxHandleInvalidState = [] {
    if (IsGfxDevice())
      GetGfxDevice().HandleInvalidState();
  };
  hooks.gfxResetFrameStats = [] {
    if (IsGfxDevice())
      GetGfxDevice().ResetFrameStats();
  };
}
