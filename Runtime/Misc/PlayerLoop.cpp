/*
 * Runs a frame by calling hooks, manager methods, behaviour lists and delayed calls in a fixed
 * sequence, skipping whatever is absent. One flag refuses nested calls, and another,
 * gFirstFramePending, decides whether a frame presents the previous image at its start or its own
 * at its end. RenderFrameWithoutUpdate draws outside that sequence and sets the pending flag
 * again, which makes the next PlayerLoop behave like a first frame.
 */
#include "Runtime/Misc/PlayerLoop.h"
#include <cmath>
#include "Platform/Win32/WinUser.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Utilities/LogAssert.h"

int32_t gFrameCount = 0;
bool gInsidePlayerLoopUpdate = false;
bool gFirstFramePending = true;

namespace
{
PlayerLoopHooks gHooks = {};
bool gInPlayerLoop = false;
int32_t gTargetFrameRate = -1;
// The frame-rate wait's mark when no time manager is loaded, so a player
// without one still does not spin.
double gFallbackSyncTime = 0.0;

// The argument types are deduced from the hook and from the values, and both must agree: a hook
// taking bool needs a bool, not an int.
template<class... Args>
void Call(void (*hook)(Args...), Args... args)
{
  if (hook != nullptr)
    hook(args...);
}

bool IsDeviceValid()
{
  return gHooks.gfxIsValidState == nullptr || gHooks.gfxIsValidState();
}

bool IsTextFieldInput()
{
  return gHooks.isTextFieldInput != nullptr && gHooks.isTextFieldInput();
}

GameManager* Manager(ManagerSlot slot)
{
  return static_cast<GameManager*>(GetManagerFromSlot(slot));
}

void UpdateDelayedCalls(int32_t mask)
{
  if (DelayedCallManager* calls = GetDelayedCallManagerPtr())
    calls->Update(mask);
}

// Takes the getter rather than the list, so that the getter is not called before the lists exist.
void UpdateBehaviours(BehaviourUpdateList& (*list)())
{
  if (AreBehaviourListsCreated())
    list().Update();
}

void RenderCamerasAndGUI()
{
  // Render-texture cameras first, so screen cameras can show what they drew.
  Call(gHooks.renderOffscreenCameras);
  Call(gHooks.renderAllCameras);
  Call(gHooks.guiRepaint);
}

// Steps 11 to 13: the zero-time step, then every fixed step that is due.
void RunFixedSteps(TimeManager& time)
{
  GameManager* physics = Manager(kPhysicsManagerSlot);
  if (std::fabs(time.GetTimeScale()) < 1e-6f && physics != nullptr)
    physics->ZeroTimeStep();

  // With three steps due, BeforeFirstFixedStep runs once and FixedStep three times; with none due,
  // neither runs, but AfterFixedSteps still does.
  bool first = true;
  while (time.StepFixedTime())
  {
    if (first && physics != nullptr)
      physics->BeforeFirstFixedStep();
    first = false;
    Call(gHooks.audioFixedUpdate);
    // Scripts and animation go before the physics step, so what they change is in place when that
    // step runs.
    UpdateBehaviours(&GetFixedUpdateBehaviourList);
    Call(gHooks.animationUpdate);
    if (physics != nullptr)
      physics->FixedStep();
    UpdateDelayedCalls(kRunFixedFrameRate);
  }
  if (physics != nullptr)
    physics->AfterFixedSteps();
}
}

PlayerLoopHooks& GetPlayerLoopHooks()
{
  return gHooks;
}

void ResetPlayerLoopHooks()
{
  gHooks = PlayerLoopHooks{};
}

int32_t GetTargetFrameRate()
{
  return gTargetFrameRate;
}

void SetTargetFrameRate(int32_t frameRate)
{
  gTargetFrameRate = frameRate;
}

int32_t ComputeFrameRateLimit()
{
  int32_t limit = gTargetFrameRate;
  QualitySettings* quality = GetQualitySettingsPtr();
  // Vertical sync replaces the target frame rate instead of combining with it: 60 Hz with a count
  // of 2 gives 30, whatever the target. An unknown refresh rate counts as 60.
  if (quality != nullptr && quality->GetCurrent().vSyncCount > 0)
  {
    int32_t refreshRate = gHooks.screenRefreshRate != nullptr ? gHooks.screenRefreshRate() : 0;
    if (refreshRate < 1)
      refreshRate = 60;
    limit = refreshRate / quality->GetCurrent().vSyncCount;
  }
  // The default target of -1 ends here as 1000, and so does a quotient that rounds down to 0.
  if (limit <= 0 || limit > 1000)
    return 1000;
  return limit;
}

void PresentPreviousFrame(bool batchMode)
{
  ScreenManager* screen = GetScreenManagerPtr();
  // A hidden or missing window skips only the present; the frame statistics are reset either way.
  if (!batchMode && screen != nullptr && screen->GetWindow() != nullptr && IsWindowVisible(screen->GetWindow()))
    Call(gHooks.gfxPresentFrame);
  Call(gHooks.gfxResetFrameStats);
}

void RenderFrameWithoutUpdate(bool present)
{
  Call(gHooks.gfxBeginFrame);
  if (IsDeviceValid())
    RenderCamerasAndGUI();
  Call(gHooks.gfxEndFrame);
  if (present)
    Call(gHooks.gfxPresentFrame);
  // The next PlayerLoop then skips its present at the start and presents at its end instead.
  gFirstFramePending = true;
}

void UpdateCursorInsideWindow()
{
  ScreenManager* screen = GetScreenManagerPtr();
  const HWND underCursor = gHooks.windowUnderCursor != nullptr ? gHooks.windowUnderCursor() : nullptr;
  // The null test matters because an unreadable cursor position and a screen manager without a
  // window both give null, which would otherwise compare equal.
  const bool inside = underCursor != nullptr && screen != nullptr && underCursor == screen->GetWindow();
  Call(gHooks.setCursorInsideWindow, inside);
}

bool PlayerLoop(bool batchMode, bool performRendering)
{
  // Returns before any flag is touched, so the outer frame keeps its state.
  if (gInPlayerLoop)
  {
    ErrorString("PlayerLoop called recursively!");
    return true;
  }
  gInPlayerLoop = true;
  gInsidePlayerLoopUpdate = true;

  Call(gHooks.substanceUpdate, false);
  if (!batchMode)
    UpdateCursorInsideWindow();
  if (!gFirstFramePending)
    PresentPreviousFrame(batchMode);
  Call(gHooks.gfxBeginFrame);

  TimeManager* time = GetTimeManagerPtr();
  if (time != nullptr)
  {
    time->Sync(ComputeFrameRateLimit());
    time->Update();
  }
  else
  {
    SyncFrameRate(gFallbackSyncTime, ComputeFrameRateLimit());
  }

  Call(gHooks.updateWebStreams);
  Call(gHooks.updatePreloading);

  Call(gHooks.sceneProcessVisibilityChanges);
  Call(gHooks.renderBufferGarbageCollect);
  Call(gHooks.textMeshGarbageCollect);

  Call(gHooks.inputUpdate);
  UpdateDelayedCalls(kRunStartupFrame);

  // Without a time manager no fixed step can be due, yet physics still gets its closing call.
  if (time != nullptr)
    RunFixedSteps(*time);
  else if (GameManager* physics = Manager(kPhysicsManagerSlot))
    physics->AfterFixedSteps();

  // Read before the GUI events, which may put the focus in a text field. The end of the frame
  // compares against it and resets the input axes only when text input began during this frame.
  const bool textFieldInputBefore = IsTextFieldInput();
  Call(gHooks.guiProcessQueuedEvents);
  Call(gHooks.sendMouseEvents);
  Call(gHooks.navMeshCrowdUpdate);

  UpdateBehaviours(&GetUpdateBehaviourList);
  UpdateDelayedCalls(kRunDynamicFrameRate);
  Call(gHooks.animationUpdate);
  if (GameManager* physics = Manager(kPhysicsManagerSlot))
    physics->AfterScriptUpdate();
  if (GameManager* network = Manager(kNetworkManagerSlot))
    network->NetworkUpdate();
  if (GameManager* masterServer = Manager(kMasterServerInterfaceSlot))
    masterServer->NetworkUpdate();

  Call(gHooks.particleSystemUpdateAll);

  UpdateBehaviours(&GetLateUpdateBehaviourList);
  // Same mask as the pass after the updates, so calls that became ready since then get another
  // chance in this frame.
  UpdateDelayedCalls(kRunDynamicFrameRate);

  Call(gHooks.audioUpdate);
  Call(gHooks.particleEmitterUpdateAll);

  // Read once, so that the preparation steps and the rendering below take the same decision even
  // if the device's state changes in between.
  const bool deviceValid = IsDeviceValid();
  if (performRendering && deviceValid)
  {
    if (GameManager* physics = Manager(kPhysicsManagerSlot))
      physics->BeforeRender();
  }
  Call(gHooks.updateDirtyRenderers);
  if (performRendering && deviceValid)
    Call(gHooks.updateSkinnedMeshes);
  UpdateBehaviours(&GetFourthBehaviourList);
  if (performRendering && deviceValid)
    Call(gHooks.updateVideoTextures);

  gInsidePlayerLoopUpdate = false;

  if (!deviceValid)
  {
    LogString("Skipped rendering frame because GfxDevice is in invalid state (device lost)");
    Call(gHooks.gfxHandleInvalidState);
  }
  else if (performRendering)
  {
    if (!batchMode)
    {
      RenderCamerasAndGUI();
      UpdateDelayedCalls(kEndOfFrame);
      Call(gHooks.sceneEndOfFrame);
    }
    else
    {
      // Batch mode draws no cameras, but calls waiting for the end of the frame still have to run.
      UpdateDelayedCalls(kEndOfFrame);
    }
  }

  // Placed after the cameras and before the graphics frame ends, when the image is complete.
  Call(gHooks.updateCaptureScreenshot);
  Call(gHooks.gfxEndFrame);

  if (gFirstFramePending)
  {
    Call(gHooks.gfxPresentFrame);
    // The second rendering is not presented here; the next frame presents it at its start. The
    // call also sets gFirstFramePending, so the flag must be cleared after it, or every frame
    // would count as the first.
    RenderFrameWithoutUpdate(false);
    gFirstFramePending = false;
  }

  gInsidePlayerLoopUpdate = true;
  Call(gHooks.screenManagerUpdate);
  Call(gHooks.inputEndFrame);
  // Counted at the end, so scripts in the first frame still read 0.
  ++gFrameCount;

  if (IsTextFieldInput() && !textFieldInputBefore)
    Call(gHooks.resetInputAxes);

  gInsidePlayerLoopUpdate = false;
  gInPlayerLoop = false;
  return true;
}
