/*
 * Builds and removes the engine state in which script behaviours run under test. Two clocks drive
 * it: one, with a frame number, feeds the delayed calls and is moved by the tests, while the other
 * feeds the time manager and moves with the player loop's frames. Both live at file scope because
 * the engine takes them as plain functions. SetUp registers the messages, then installs the clock
 * and the delayed-call manager; tests then make scripts, game objects and behaviours, which are
 * recorded for TearDown. A test that needs whole frames starts and stops the player loop rig
 * itself.
 */
#include "Tests/Runtime/Scripting/ScriptBehaviourTest.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/GUI/GUIManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/NavMesh/NavMeshAgent.h"
#include "Runtime/NavMesh/NavMeshSettings.h"

namespace
{
  double gBehaviourNow = 0.0;
  int32_t gFrame = 0;
  double BehaviourNow() { return gBehaviourNow; }
  int32_t FrameCount() { return gFrame; }

  // The time manager's own clock, apart from the delayed calls' one.
  double gGameNow = 0.0;
  // A sleep moves this clock on instead of blocking, so waiting inside a frame costs no real time.
  double GameNow() { return gGameNow; }
  void GameSleep(double seconds) { gGameNow += seconds; }
}

void ObservedDelayedCallManager::Update(int32_t modeMask)
{
  // The observer is tested again after the pass, since a call run by the pass may set or clear it.
  if (observer)
    observer(modeMask, false);
  DelayedCallManager::Update(modeMask);
  if (observer)
    observer(modeMask, true);
}

void PlayerLoopRig::Start()
{
  ResetPlayerLoopHooks();
  RenderManager::InitializeClass();
  Camera::InitializeClass();
  CreateGUIManager();
  gGameNow = 100.0;
  SetGameClock(GameClock{&GameNow, &GameSleep});
  // 50 frames a second make 0.02 s a frame, the same step that Frame adds to the clock.
  m_Time.SetCaptureFramerate(50);
  SetManagerInSlot(kTimeManagerSlot, &m_Time);
  SetManagerInSlot(kRenderManagerSlot, &m_Render);
  // The first frame after a reset takes its extra fixed step here.
  gFirstFramePending = false;
  Frame();
}

void PlayerLoopRig::Stop()
{
  // The slots point at members of this rig, so they are emptied before the rig can go away.
  for (int32_t slot : {kTimeManagerSlot, kRenderManagerSlot})
    SetManagerInSlot(slot, nullptr);
  SetGameClock(GameClock{nullptr, nullptr});
  DestroyGUIManager();
  Camera::CleanupClass();
  RenderManager::CleanupClass();
  ResetPlayerLoopHooks();
}

void PlayerLoopRig::Frame(bool batchMode, bool advanceClock)
{
  // Without the advance the loop runs another frame at the same clock time.
  if (advanceClock)
    gGameNow += 0.02;
  PlayerLoop(batchMode, true);
}

void PrepareScriptMessages()
{
  static bool messagesReady = false;
  if (!messagesReady)
  {
    NumberMessageIdentifiers();
    // The class system of these tests runs no init functions: every class
    // whose messages these tests send registers here, before the one set-up.
    // The set-up consumes the registrations, so a suite that registered and
    // set up again would leave only its own classes hearing messages.
    MonoBehaviour::InitializeClass();
    NavMeshSettings::InitializeClass();
    NavMeshAgent::InitializeClass();
    SetupMessageHandler();
    messagesReady = true;
  }
}

void ScriptBehaviourTest::SetUp()
{
  LoadedScriptsTest::SetUp();
  PrepareScriptMessages();
  Behaviour::InitializeClass();
  // The clock and frame number outlive a test, so each one starts them again from the same values.
  gBehaviourNow = 100.0;
  gFrame = 0;
  SetDelayedCallClock(DelayedCallClock{&BehaviourNow, &FrameCount});
  SetManagerInSlot(kDelayedCallManagerSlot, &m_Delayed);
}

void ScriptBehaviourTest::TearDown()
{
  for (int32_t id : m_ObjectIDs)
  {
    // Looked up by id, because a test or the destruction of a parent may already have removed the
    // object. Only ids of game objects are recorded, which makes the cast valid.
    if (Object* gameObject = FindObjectById(id))
      DestroyGameObjectHierarchy(*static_cast<GameObject*>(gameObject));
  }
  // Scriptable objects a script made belong to no game object: they go too,
  // or the next test's script reload finds live behaviours.
  dynamic_array<int32_t> behaviours;
  CollectObjectIdsOfClass(MonoBehaviour::kClassID, &behaviours, false);
  for (int32_t id : behaviours)
  {
    // The ids were collected beforehand and destroying one behaviour may remove another, so each
    // is looked up again.
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(FindObjectById(id));
    if (behaviour != nullptr && behaviour->GetGameObjectPtr() == nullptr)
      DestroyObjectImmediate(behaviour);
  }
  // Cleared after the objects are gone, so calls queued during their destruction go too.
  m_Delayed.ClearAll();
  SetManagerInSlot(kDelayedCallManagerSlot, nullptr);
  SetDelayedCallClock(DelayedCallClock{nullptr, nullptr});
  // Scripts go after the behaviours that refer to them, and only those made by Script are listed
  // here.
  for (MonoScript* script : m_Scripts)
    DeleteObject(script);
  Behaviour::CleanupClass();
}

MonoScript* ScriptBehaviourTest::Script(const char* className, int32_t order)
{
  MonoClass* klass = GameClass("BrimoTests", className);
  EXPECT_NE(nullptr, klass) << className;
  // A script the manager already knows is reused, but its order is set again on each request:
  // Script("A", 5) followed by Script("A") leaves the order at 0.
  MonoScript* script = m_Manager->FindScriptForClass(klass);
  if (script == nullptr)
  {
    script = CreateMonoScriptForClass(klass);
    script->SetName(className);
    m_Scripts.push_back(script);
  }
  script->SetExecutionOrder(order);
  return script;
}

GameObject& ScriptBehaviourTest::NewGameObject(bool active)
{
  // The null pointer ends the list of component names, which is empty here, so this object has no
  // Transform.
  GameObject& gameObject = CreateGameObjectWithHideFlags("Holder", active, 0, nullptr);
  m_ObjectIDs.push_back(gameObject.GetInstanceID());
  return gameObject;
}

GameObject& ScriptBehaviourTest::NewTransformGameObject(const char* name, bool active)
{
  GameObject& gameObject = CreateGameObjectWithHideFlags(name, active, 0, "Transform", nullptr);
  m_ObjectIDs.push_back(gameObject.GetInstanceID());
  return gameObject;
}

MonoBehaviour* ScriptBehaviourTest::Add(GameObject& gameObject, MonoScript* script)
{
  LabeledString error;
  Component* component = AddComponent(gameObject, MonoBehaviour::kClassID, script, &error);
  // A refused component is reported with the engine's reason, and the caller gets null.
  EXPECT_NE(nullptr, component) << error;
  return static_cast<MonoBehaviour*>(component);
}

MonoBehaviour* ScriptBehaviourTest::Add(const char* className, int32_t order)
{
  // Each call makes its own active game object, so two behaviours added this way never share one.
  return Add(NewGameObject(), Script(className, order));
}

void ScriptBehaviourTest::AdvanceFrame()
{
  // Time and frame number move together, but no delayed call runs here: that takes an Update of
  // the manager.
  gBehaviourNow += 0.02;
  ++gFrame;
}

int32_t ScriptBehaviourTest::CurrentFrame()
{
  return gFrame;
}

void ScriptBehaviourTest::SetCurrentFrame(int32_t frame)
{
  // Changes the number alone; the time stays where it was.
  gFrame = frame;
}
