#pragma once
// The calls one frame makes into subsystems that this library cannot call
// directly: the graphics device, textures, renderers, rendering, animation,
// audio, particles, GUI, navigation, downloads and scripting live in
// libraries that link above this one, and some shell parts (input manager,
// preload manager, screenshots, the screen manager's frame work) fill theirs
// as they come. Each owner sets its entries when it starts (the player entry
// binds the graphics device); an empty entry does nothing, or answers as
// noted, which is what a player without that subsystem needs.
//
// Main thread only; set before the first frame.

#include <atomic>
#include <cstdint>
#include "Platform/Win32/WinTypes.h"

struct PlayerLoopHooks
{
  // Graphics device. Without a device every frame counts as valid.
  void (*gfxBeginFrame)();
  void (*gfxEndFrame)();
  void (*gfxPresentFrame)();
  bool (*gfxIsValidState)();        // empty: true
  void (*gfxHandleInvalidState)();  // tries to recover a lost device
  void (*gfxResetFrameStats)();

  // Textures, images and video.
  void (*substanceUpdate)(bool stopping);
  bool (*substanceIsIdle)();              // empty: true
  // Loading thread: blocks until every queued generation is done, moving the
  // progress float up to scale.
  void (*substanceWaitForAll)(std::atomic<float>* progress, float scale);
  void (*renderBufferGarbageCollect)();   // temporary render textures unused for 15 frames
  void (*renderBufferCleanup)();          // scene clean-up: every temporary render texture
  void (*updateVideoTextures)();          // BaseVideoTexture::UpdateAll

  // Meshes and renderers.
  void (*textMeshGarbageCollect)();       // generators unused for 5 frames
  void (*updateDirtyRenderers)();
  void (*updateSkinnedMeshes)();          // SkinnedMeshRenderer::UpdateAllSkinnedMeshes

  // Rendering pipeline.
  void (*sceneProcessVisibilityChanges)();
  void (*renderAllCameras)();
  void (*renderOffscreenCameras)();
  void (*sceneEndOfFrame)();

  // Animation: the animation manager's update (once per fixed step and once
  // after the Update behaviours).
  void (*animationUpdate)();

  // Audio.
  void (*audioFixedUpdate)();
  void (*audioUpdate)();

  // Particles.
  void (*particleSystemUpdateAll)();
  void (*particleEmitterUpdateAll)();

  // GUI.
  void (*guiProcessQueuedEvents)();
  void (*guiRepaint)();

  // Navigation: the agents' crowd update.
  void (*navMeshCrowdUpdate)();

  // Downloads: web streams being downloaded.
  void (*updateWebStreams)();

  // Scripting: mouse events to scripts (the static managed method
  // "SendMouseEvents"."DoSendMouseEvents").
  void (*sendMouseEvents)();

  // Player shell parts that are filled as they are built.
  void (*updatePreloading)();             // PreloadManager::UpdatePreloading
  void (*inputUpdate)();                  // InputManager::InputUpdate
  void (*inputEndFrame)();                // InputManager::InputEndFrame
  void (*resetInputAxes)();               // InputManager::ResetInputAxes
  bool (*isTextFieldInput)();             // the input manager's m_TextFieldInput; empty: false
  void (*screenManagerUpdate)();          // applies pending resolution and full-screen requests
  int32_t (*screenRefreshRate)();         // refresh rate of the current resolution; empty: 0
  HWND (*windowUnderCursor)();            // null when the cursor position cannot be read; empty: null
  void (*setCursorInsideWindow)(bool inside);
  void (*updateCaptureScreenshot)();
  void (*waitForScreenshotWriter)();      // shut-down: the file being written is finished

  // The player's pause: AudioManager::SetPause.
  void (*audioSetPause)(bool pause);
};

// The one table; owners assign their entries.
PlayerLoopHooks& GetPlayerLoopHooks();
// Empties every entry (tests).
void ResetPlayerLoopHooks();
