#include "PlatformDependent/WinPlayer/PlayerLoopBindings.h"
#include "PlatformDependent/WinPlayer/ScreenBindings.h"
#include "PlatformDependent/CommonWebPlugin/BrimoWebStream.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/ScriptAudioBuffers.h"
#include "Runtime/GUI/GUIManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/WinInput.h"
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
  InstallPreloadThreadScriptHooks();

  // Input: the axes' update, the end of the frame and the reset when a text
  // field takes the keyboard, on the manager in slot 1.
  hooks.inputUpdate = [] {
    if (InputManager* input = GetInputManagerPtr())
      input->InputUpdate();
  };
  hooks.inputEndFrame = [] {
    if (InputManager* input = GetInputManagerPtr())
      input->InputEndFrame();
  };
  hooks.resetInputAxes = [] {
    if (InputManager* input = GetInputManagerPtr())
      input->ResetInputAxes();
  };
  hooks.isTextFieldInput = [] {
    InputManager* input = GetInputManagerPtr();
    return input != nullptr && input->m_TextFieldInput;
  };

  // Script clips call their managed callbacks.
  InstallAudioClipScriptCallbacks();
  // The player's pause reaches the audio.
  hooks.audioSetPause = [](bool pause) {
    if (AudioManager* audio = GetAudioManagerPtr())
      audio->SetPause(pause);
  };
  // Listeners and sources at the start of every fixed step.
  hooks.audioFixedUpdate = [] {
    if (AudioManager* audio = GetAudioManagerPtr())
      audio->FixedUpdate();
  };
  // The sound system's frame step.
  hooks.audioUpdate = [] {
    if (AudioManager* audio = GetAudioManagerPtr())
      audio->Update();
  };

  // The screen manager's frame work and the screenshots.
  BindScreenHooks();

  // The GUI manager fills its own entries (queued events, repaint).
  CreateGUIManager();
  // The window's input messages reach it as GUI events.
  SetGUIEventSink([](const InputGUIEvent& from) {
    GUIManager* gui = GetGUIManagerPtr();
    if (gui == nullptr)
      return;
    GUIEvent event;
    event.type = from.type;
    event.mousePositionX = from.mousePositionX;
    event.mousePositionY = from.mousePositionY;
    event.deltaX = from.deltaX;
    event.deltaY = from.deltaY;
    event.button = from.button;
    event.modifiers = from.modifiers;
    event.pressure = from.pressure;
    event.clickCount = from.clickCount;
    event.character = from.character;
    event.keyCode = from.keyCode;
    gui->QueueEvent(event);
  });
}
