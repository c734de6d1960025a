/*
 * Checks the order in which the player loop calls the engine's subsystems. Hooks, managers and
 * behaviours are replaced by recorders that append a name to gCalls, and a test compares one
 * frame's list with one joined from the constants and UpdatePart below. Time comes from the fake
 * clock gNow, which Frame moves on before it calls PlayerLoop. The first frame after SetUp differs
 * from later ones, so tests of normal frames call StartRunning first.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "Platform/Win32/WinUser.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/FakeWin32Backend.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/TestWindows.h"

namespace
{
typedef std::vector<std::string> Calls;
Calls gCalls;
void Note(const std::string& what)
{
  gCalls.push_back(what);
}

// Sleeping just moves the fake clock on, so a wait inside the loop ends at once and the length of
// a frame does not depend on the machine.
double gNow = 0.0;
double ReadNow() { return gNow; }
void SleepNow(double seconds) { gNow += seconds; }

// The managers the loop calls, recording each call.
class RecordingTime : public TimeManager
{
public:
  RecordingTime() : TimeManager(kMemBaseObject, kCreateObjectDefault) {}
  void Update() override
  {
    Note("time");
    // The real update still runs after the note, because the loop takes its number of fixed steps
    // from the time it computes.
    TimeManager::Update();
  }
};

class RecordingDelayedCalls : public DelayedCallManager
{
public:
  RecordingDelayedCalls() : DelayedCallManager(kMemBaseObject, kCreateObjectDefault) {}
  void Update(int32_t mask) override { Note("delayed " + std::to_string(mask)); }
};

class RecordingManager : public GlobalGameManager
{
public:
  explicit RecordingManager(const char* name) : GlobalGameManager(kMemBaseObject, kCreateObjectDefault), m_Name(name) {}
  void ZeroTimeStep() override { Note(m_Name + " zero step"); }
  void BeforeFirstFixedStep() override { Note(m_Name + " before first fixed step"); }
  void FixedStep() override { Note(m_Name + " fixed step"); }
  void AfterFixedSteps() override { Note(m_Name + " after fixed steps"); }
  void AfterScriptUpdate() override { Note(m_Name + " after script update"); }
  void NetworkUpdate() override { Note(m_Name + " network update"); }
  void BeforeRender() override { Note(m_Name + " before render"); }

private:
  std::string m_Name;
};

class RecordingBehaviour : public Behaviour
{
  BRIMO_OBJECT_CLASS(RecordingBehaviour, Behaviour, 114)
public:
  RecordingBehaviour() : Behaviour(kMemBaseObject, kCreateObjectDefault) {}
  std::string name;
  void Update() override { Note(name + " Update"); }
  void FixedUpdate() override { Note(name + " FixedUpdate"); }
  void LateUpdate() override { Note(name + " LateUpdate"); }
  // Left empty because the fixture links its own nodes into the update lists, which fixes what
  // runs and in which order.
  void JoinManagers() override {}
  void LeaveManagers() override {}
};

bool gDeviceValid = true;
bool gTextFieldInput = false;
HWND gWindowUnderCursor = nullptr;

// The lambda captures nothing, so name has to be a string literal or a global, not a local
// variable.
#define RECORD(name) [] { Note(name); }

void InstallRecordingHooks()
{
  PlayerLoopHooks& h = GetPlayerLoopHooks();
  h.gfxBeginFrame = RECORD("gfx begin frame");
  h.gfxEndFrame = RECORD("gfx end frame");
  h.gfxPresentFrame = RECORD("gfx present");
  h.gfxIsValidState = [] { return gDeviceValid; };
  h.gfxHandleInvalidState = RECORD("gfx handle invalid state");
  h.gfxResetFrameStats = RECORD("gfx reset frame stats");
  h.substanceUpdate = [](bool stopping) { Note(stopping ? "substance stopping" : "substance"); };
  h.renderBufferGarbageCollect = RECORD("render buffers gc");
  h.updateVideoTextures = RECORD("video textures");
  h.textMeshGarbageCollect = RECORD("text meshes gc");
  h.updateDirtyRenderers = RECORD("dirty renderers");
  h.updateSkinnedMeshes = RECORD("skinned meshes");
  h.sceneProcessVisibilityChanges = RECORD("scene visibility");
  h.renderAllCameras = RECORD("render cameras");
  h.renderOffscreenCameras = RECORD("render offscreen cameras");
  h.sceneEndOfFrame = RECORD("scene end of frame");
  h.animationUpdate = RECORD("animation");
  h.audioFixedUpdate = RECORD("audio fixed update");
  h.audioUpdate = RECORD("audio update");
  h.particleSystemUpdateAll = RECORD("particle systems");
  h.particleEmitterUpdateAll = RECORD("particle emitters");
  h.guiProcessQueuedEvents = RECORD("gui events");
  h.guiRepaint = RECORD("gui repaint");
  h.navMeshCrowdUpdate = RECORD("crowd");
  h.updateWebStreams = RECORD("web streams");
  h.sendMouseEvents = RECORD("mouse events");
  h.updatePreloading = RECORD("preloading");
  h.inputUpdate = RECORD("input update");
  h.inputEndFrame = RECORD("input end frame");
  h.resetInputAxes = RECORD("reset input axes");
  h.isTextFieldInput = [] { return gTextFieldInput; };
  h.screenManagerUpdate = RECORD("screen manager update");
  h.windowUnderCursor = [] { return gWindowUnderCursor; };
  h.setCursorInsideWindow = [](bool inside) { Note(inside ? "cursor inside" : "cursor outside"); };
  h.updateCaptureScreenshot = RECORD("screenshot");
}

class PlayerLoopTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    gCalls.clear();
    gNow = 50.0;
    gDeviceValid = true;
    gTextFieldInput = false;
    SetGameClock(GameClock{&ReadNow, &SleepNow});
    InstallRecordingHooks();
    Behaviour::InitializeClass();

    SetManagerInSlot(kTimeManagerSlot, &time);
    SetManagerInSlot(kDelayedCallManagerSlot, &delayed);
    SetManagerInSlot(kPhysicsManagerSlot, &physics);
    SetManagerInSlot(kNetworkManagerSlot, &network);
    SetManagerInSlot(kMasterServerInterfaceSlot, &masterServer);

    script.name = "script";
    GetUpdateBehaviourList().Add(scriptUpdate, 0);
    GetFixedUpdateBehaviourList().Add(scriptFixed, 0);
    GetLateUpdateBehaviourList().Add(scriptLate, 0);
    fourth.name = "fourth";
    GetFourthBehaviourList().Add(fourthNode, 0);

    WNDCLASSW wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = u"PlayerLoopTestClass";
    RegisterClassW(&wc);
    window = CreateWindowExW(0, u"PlayerLoopTestClass", u"", 0, 0, 0, 64, 48, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(window, SW_SHOW);
    CreateScreenManager();
    GetScreenManager().SetWindow(window);
    gWindowUnderCursor = window;
    // Makes the next PlayerLoop call a first frame again, whatever an earlier test left in this
    // global.
    gFirstFramePending = true;
    SetTargetFrameRate(-1);
  }
  void TearDown() override
  {
    // The managers are members of the fixture and die with it, so no slot may go on pointing at
    // them.
    for (int32_t slot = 0; slot < kManagerSlotCount; ++slot)
      SetManagerInSlot(slot, nullptr);
    ReleaseScreenManager();
    // The window goes before its class, since a window class cannot be unregistered while a window
    // of it exists.
    DestroyWindow(window);
    UnregisterClassW(u"PlayerLoopTestClass", nullptr);
    Behaviour::CleanupClass();
    ResetPlayerLoopHooks();
    SetGameClock(GameClock{nullptr, nullptr});
  }
  // Clears the calls after moving the clock, so the returned list holds this one frame. It is a
  // copy and survives the next Frame.
  Calls Frame(double seconds, bool batchMode = false, bool performRendering = true)
  {
    gNow += seconds;
    gCalls.clear();
    EXPECT_TRUE(PlayerLoop(batchMode, performRendering));
    return gCalls;
  }
  // Runs the first two frames, which take the nominal steps after a reset.
  void StartRunning()
  {
    Frame(0.05);
    Frame(0.05);
  }

  FakeWin32Backend backend;
  HWND window = nullptr;
  RecordingTime time;
  RecordingDelayedCalls delayed;
  RecordingManager physics{"physics"};
  RecordingManager network{"network"};
  RecordingManager masterServer{"master server"};
  RecordingBehaviour script;
  RecordingBehaviour fourth;
  ListNode<Behaviour> scriptUpdate{&script};
  ListNode<Behaviour> scriptFixed{&script};
  ListNode<Behaviour> scriptLate{&script};
  ListNode<Behaviour> fourthNode{&fourth};
};

// The updates every frame runs between the input and the renderer updates;
// fixedSteps fixed steps in between.
Calls UpdatePart(int fixedSteps)
{
  // The "before first fixed step" call comes once, and not at all when fixedSteps is 0. For 2
  // steps the part between "delayed 4" and "physics after fixed steps" has 1 + 2 x 5 = 11 entries.
  Calls calls = {"input update", "delayed 4"};
  for (int i = 0; i < fixedSteps; ++i)
  {
    if (i == 0)
      calls.push_back("physics before first fixed step");
    for (const char* step : {"audio fixed update", "script FixedUpdate", "animation", "physics fixed step", "delayed 1"})
      calls.push_back(step);
  }
  for (const char* step : {"physics after fixed steps", "gui events", "mouse events", "crowd", "script Update", "delayed 2",
                           "animation", "physics after script update", "network network update",
                           "master server network update", "particle systems", "script LateUpdate", "delayed 2",
                           "audio update", "particle emitters"})
    calls.push_back(step);
  return calls;
}

Calls Concat(std::initializer_list<Calls> parts)
{
  Calls all;
  for (const Calls& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

const Calls kFrameStart = {"substance", "cursor inside"};
const Calls kHousekeeping = {"time", "web streams", "preloading", "scene visibility", "render buffers gc", "text meshes gc"};
const Calls kRendererUpdates = {"physics before render", "dirty renderers", "skinned meshes", "fourth Update", "video textures"};
const Calls kRender = {"render offscreen cameras", "render cameras", "gui repaint", "delayed 32", "scene end of frame"};
const Calls kFrameEnd = {"screenshot", "gfx end frame"};
const Calls kAfterPresent = {"screen manager update", "input end frame"};
}

// With no earlier image to show, the first frame presents at its end and then draws again. That
// second pass repeats the cameras and the GUI but none of the updates, nor "delayed 32" or "scene
// end of frame".
TEST_F(PlayerLoopTest, FirstFramePresentsAtItsEndAndRendersOnceMore)
{
  const Calls calls = Frame(0.05);
  EXPECT_EQ(Concat({kFrameStart, {"gfx begin frame"}, kHousekeeping, UpdatePart(1), kRendererUpdates, kRender, kFrameEnd,
                    {"gfx present", "gfx begin frame", "render offscreen cameras", "render cameras", "gui repaint",
                     "gfx end frame"},
                    kAfterPresent}),
            calls);
  EXPECT_FALSE(gFirstFramePending);
  EXPECT_FALSE(gInsidePlayerLoopUpdate);
}

TEST_F(PlayerLoopTest, ANormalFramePresentsThePreviousImageFirst)
{
  StartRunning();
  const int32_t framesBefore = gFrameCount;
  // 0.05 s at a fixed step of 0.02 s: two fixed steps.
  const Calls calls = Frame(0.05);
  // The present has moved to the start of the frame, before the frame statistics are reset, and
  // nothing is presented at the end.
  EXPECT_EQ(Concat({kFrameStart, {"gfx present", "gfx reset frame stats", "gfx begin frame"}, kHousekeeping, UpdatePart(2),
                    kRendererUpdates, kRender, kFrameEnd, kAfterPresent}),
            calls);
  EXPECT_EQ(framesBefore + 1, gFrameCount);
  // The time manager is new for each test, so it has counted the two frames of StartRunning and
  // this one. gFrameCount is global and can only be compared with its earlier value.
  EXPECT_EQ(3, time.GetFrameCount());
}

// With the device lost, the render calls, skinned meshes, video textures and "physics before
// render" drop out, while dirty renderers and the fourth list still run. The frame is begun and
// ended as usual. A second lost frame must log a second message.
TEST_F(PlayerLoopTest, ALostDeviceSkipsRenderingWithAMessageEveryFrame)
{
  StartRunning();
  gDeviceValid = false;
  LogCapture log;
  const Calls calls = Frame(0.05);
  EXPECT_EQ(Concat({kFrameStart, {"gfx present", "gfx reset frame stats", "gfx begin frame"}, kHousekeeping, UpdatePart(2),
                    {"dirty renderers", "fourth Update", "gfx handle invalid state"}, kFrameEnd, kAfterPresent}),
            calls);
  Frame(0.05);
  EXPECT_EQ(2u, CountMessagesContaining(log.Take(), "Skipped rendering frame because GfxDevice is in invalid state (device lost)"));
}

TEST_F(PlayerLoopTest, TimeScaleNearZeroRunsTheZeroStepAndNoFixedStep)
{
  StartRunning();
  struct Case
  {
    float scale;
    bool zeroStep;
  };
  // Plus or minus 0.0000005 counts as zero and gets the zero step. A scale of -1 is not near zero,
  // so it gets neither that step nor a fixed one.
  for (const Case& c : {Case{0.0f, true}, Case{0.0000005f, true}, Case{-0.0000005f, true}, Case{-1.0f, false}})
  {
    time.SetTimeScale(c.scale);
    const Calls calls = Frame(0.05);
    // "delayed 4" is the last call before the stepping part, so the entry right after it shows
    // which kind of step ran.
    auto at = std::find(calls.begin(), calls.end(), "delayed 4");
    ASSERT_NE(calls.end(), at);
    if (c.zeroStep)
    {
      EXPECT_EQ("physics zero step", *(at + 1)) << c.scale;
      EXPECT_EQ("physics after fixed steps", *(at + 2)) << "no fixed step at scale " << c.scale;
    }
    else
    {
      EXPECT_EQ("physics after fixed steps", *(at + 1)) << c.scale;
    }
  }
}

TEST_F(PlayerLoopTest, BatchModeRunsEndOfFrameCallsButPresentsAndRendersNothing)
{
  // This spends the first frame, so the list below is that of a later one. It still has one fixed
  // step, the nominal step after a reset, and even here nothing is presented.
  Frame(0.05, true);
  const Calls calls = Frame(0.05, true);
  EXPECT_EQ(Concat({{"substance", "gfx reset frame stats", "gfx begin frame"}, kHousekeeping, UpdatePart(1), kRendererUpdates,
                    {"delayed 32"}, kFrameEnd, kAfterPresent}),
            calls);

  // Without rendering asked for, nothing renders and nothing waits for the device.
  const Calls quiet = Frame(0.05, false, false);
  // Batch mode above still ran "delayed 32" at the end of the frame. With performRendering false
  // that call goes too, as do the skinned meshes.
  EXPECT_EQ(0, std::count(quiet.begin(), quiet.end(), "render cameras"));
  EXPECT_EQ(0, std::count(quiet.begin(), quiet.end(), "delayed 32"));
  EXPECT_EQ(0, std::count(quiet.begin(), quiet.end(), "skinned meshes"));
}

TEST_F(PlayerLoopTest, TextFieldFocusGainedDuringTheFrameResetsInputAxes)
{
  // The focus changes in the middle of the frame, so the loop sees it off at the start and on at
  // the end, and resets the axes last. In the next frame it is on from the start and nothing
  // changes.
  GetPlayerLoopHooks().guiProcessQueuedEvents = [] { gTextFieldInput = true; };
  Calls calls = Frame(0.05);
  EXPECT_EQ("reset input axes", calls.back());
  calls = Frame(0.05);   // still in the field: nothing new
  EXPECT_NE("reset input axes", calls.back());
}

namespace
{
void PumpAFrame()
{
  Note("nested");
  PlayerLoop(false, true);
}
}

TEST_F(PlayerLoopTest, ARecursiveCallIsRefused)
{
  // The nested call comes from inside a running frame. It must return before doing any work, which
  // is why "substance" appears once and the frame count rises by one.
  GetPlayerLoopHooks().sendMouseEvents = &PumpAFrame;
  LogCapture log;
  const int32_t framesBefore = gFrameCount;
  const Calls calls = Frame(0.05);
  EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "substance"));
  EXPECT_EQ(framesBefore + 1, gFrameCount);
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "PlayerLoop called recursively!"));
}

TEST_F(PlayerLoopTest, TheCursorIsInsideOnlyOverThePlayerWindow)
{
  gWindowUnderCursor = nullptr;
  // The cursor call is the second of a frame, after "substance", hence index 1.
  EXPECT_EQ("cursor outside", Frame(0.05)[1]);
  gWindowUnderCursor = window;
  EXPECT_EQ("cursor inside", Frame(0.05)[1]);
}

TEST(FrameRateLimit, TargetAndVerticalSync)
{
  // Without vertical sync, -1 and 0 both mean no target and give the ceiling of 1000. A target of
  // 2000 is cut to it, and 30 passes through.
  SetTargetFrameRate(-1);
  EXPECT_EQ(1000, ComputeFrameRateLimit());
  SetTargetFrameRate(0);
  EXPECT_EQ(1000, ComputeFrameRateLimit());
  SetTargetFrameRate(2000);
  EXPECT_EQ(1000, ComputeFrameRateLimit());
  SetTargetFrameRate(30);
  EXPECT_EQ(30, ComputeFrameRateLimit());
  SetTargetFrameRate(-1);

  // With vertical sync the display's rate over the sync count; a display
  // that reports no rate counts as 60.
  QualitySettings quality(kMemBaseObject, kCreateObjectDefault);
  quality.Reset();
  // Two syncs per frame at the assumed 60 give 60 / 2 = 30.
  quality.SetVSyncCount(2);
  SetManagerInSlot(kQualitySettingsSlot, &quality);
  EXPECT_EQ(30, ComputeFrameRateLimit());
  GetPlayerLoopHooks().screenRefreshRate = [] { return 75; };
  quality.SetVSyncCount(1);
  // The target of 20 has no effect while vertical sync is on: the result is 75 / 1 = 75.
  SetTargetFrameRate(20);
  EXPECT_EQ(75, ComputeFrameRateLimit());
  // This test has no fixture to tidy up after it, so it restores the globals itself. The slot must
  // be emptied because quality is a local that ends with the test.
  SetTargetFrameRate(-1);
  ResetPlayerLoopHooks();
  SetManagerInSlot(kQualitySettingsSlot, nullptr);
}
