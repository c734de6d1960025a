#include "PlatformDependent/WinPlayer/PlayerLoopBindings.h"
#include "PlatformDependent/CommonWebPlugin/BrimoWebStream.h"
#include "Runtime/GUI/GUIManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Scripting/ScriptThreadAttach.h"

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

  // The clean-up after a level load resets the device's cached state and
  // collects the managed heap.
  LevelLoadHooks& levels = GetLevelLoadHooks();
  levels.invalidateGfxState = [] {
    if (IsGfxDevice())
      GetGfxDevice().InvalidateState();
  };
  levels.collectManagedHeap = [] {
    if (IsMonoLoaded())
      mono_gc_collect(mono_gc_max_generation());
  };

  // Queued loads run on the preload thread, which joins the script domain.
  hooks.updatePreloading = [] { GetPreloadManager().UpdatePreloading(); };
  SetPreloadScriptingHooks(PreloadScriptingHooks{
    [] { return mono_domain_get(); },
    [](MonoDomain* domain) { AttachThreadToScriptDomain(domain); },
    [] { DetachThreadFromScriptDomain(); },
    [](void** stackData) -> void* {
      return mono_threads_enter_gc_safe_region != nullptr ? mono_threads_enter_gc_safe_region(stackData) : nullptr;
    },
    [](void* cookie, void** stackData) {
      if (mono_threads_exit_gc_safe_region != nullptr)
        mono_threads_exit_gc_safe_region(cookie, stackData);
    }});

  // The GUI manager fills its own entries (queued events, repaint).
  CreateGUIManager();
}
