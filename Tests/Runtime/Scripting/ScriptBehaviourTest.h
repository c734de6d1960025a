#pragma once
// The fixture of the script behaviour tests: the engine and test game loaded,
// a delayed-call manager in its slot under a test clock that moves only when
// a test advances it, behaviours added by their scripts to game objects, and
// the log captured. What is left at the end (game objects, queued calls,
// scripts) is removed.

#include <cstdint>
#include <functional>
#include <vector>
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/Input/TimeManager.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

class GameObject;
class MonoBehaviour;
class MonoScript;

// The delayed-call manager of these tests; an observer, when set, hears of
// each pass before and after it runs.
class ObservedDelayedCallManager : public DelayedCallManager
{
public:
  using DelayedCallManager::DelayedCallManager;
  void Update(int32_t modeMask) override;
  std::function<void(int32_t modeMask, bool done)> observer;
};

// What whole frames of the player loop need here: a time manager on a test
// clock that steps 0.02 s a frame (one fixed step each), the render manager,
// cameras and the GUI manager. Start runs the first frame, which takes the
// extra fixed step of a reset.
class PlayerLoopRig
{
public:
  void Start();
  void Stop();
  // One frame, rendering included unless in batch mode; the clock moves
  // 0.02 s first unless told otherwise.
  void Frame(bool batchMode = false, bool advanceClock = true);

  TimeManager m_Time{kMemBaseObject, kCreateObjectDefault};
  RenderManager m_Render{kMemBaseObject, kCreateObjectDefault};
};

// The messages numbered and the script behaviour's handlers registered, once
// for the program.
void PrepareScriptMessages();

class ScriptBehaviourTest : public LoadedScriptsTest
{
protected:
  void SetUp() override;
  void TearDown() override;

  // The script of a test game class (made once per test) with that order.
  MonoScript* Script(const char* className, int32_t order = 0);
  GameObject& NewGameObject(bool active = true);
  // With a Transform, so it can take part in a hierarchy.
  GameObject& NewTransformGameObject(const char* name, bool active = true);
  MonoBehaviour* Add(GameObject& gameObject, MonoScript* script);
  MonoBehaviour* Add(const char* className, int32_t order = 0);

  // One frame on the test clock: 0.02 seconds and the next frame number.
  static void AdvanceFrame();
  static int32_t CurrentFrame();
  static void SetCurrentFrame(int32_t frame);

  ObservedDelayedCallManager m_Delayed{kMemBaseObject, kCreateObjectDefault};
  std::vector<MonoScript*> m_Scripts;
  std::vector<int32_t> m_ObjectIDs;
  LogCapture m_Log;
};
