#include "Runtime/GUI/GUIManager.h"
#include <algorithm>
#include "Runtime/GUI/GUIState.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Misc/UserAuthorization.h"
#include "Runtime/Mono/BehaviourManagerHooks.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{
  GUIManager* gGUIManager = nullptr;

  // Where a locked cursor is, so that no control under the screen's centre
  // reacts to a mouse the game has taken for itself.
  constexpr float kLockedCursorPosition = -10000.0f;
  // Tab, and the back-tab some keyboards send for Shift+Tab.
  constexpr uint16_t kTabCharacter = 9;
  constexpr uint16_t kBackTabCharacter = 25;

  IntrusiveList<Behaviour>* GUIBehaviourList()
  {
    return gGUIManager != nullptr ? &gGUIManager->GetGUIBehaviours() : nullptr;
  }

  void ProcessQueuedGUIEvents()
  {
    if (gGUIManager != nullptr)
      gGUIManager->ProcessQueuedEvents();
  }

  void RepaintGUI()
  {
    if (gGUIManager != nullptr)
      gGUIManager->Repaint();
  }

  const CommonScriptingClasses* CommonClasses()
  {
    MonoManager* manager = GetMonoManager();
    return manager != nullptr ? &manager->GetCommonClasses() : nullptr;
  }

  // The managed GUI's entry, when the engine assembly has it.
  void CallManaged(MonoMethod* CommonScriptingClasses::*entry, void** arguments)
  {
    const CommonScriptingClasses* classes = CommonClasses();
    if (classes != nullptr && classes->*entry != nullptr)
      CallStaticMonoMethod(classes->*entry, arguments);
  }

  // The dialog script while a user-authorization request waits, else null.
  MonoBehaviour* AuthorizationDialog()
  {
    Component* dialog = GetUserAuthorizationManager().GetAuthorizationDialog();
    return dialog != nullptr && dialog->IsDerivedFrom(MonoBehaviour::kClassID) ? static_cast<MonoBehaviour*>(dialog) : nullptr;
  }

  bool CursorLocked()
  {
    ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr && screen->GetLockCursor();
  }
}

GUIManager::GUIManager()
  : m_Depth(1)
  , m_MouseUsed(false)
  , m_WindowsAteLastEvent(false)
  , m_MouseUsedWritable(false)
  , m_DepthOrdered(kMemBaseObject)
  , m_HasKeyboardControl(false)
  , m_KeyboardDirection(0)
  , m_HeldButtons(0)
  , m_LastInputTime(0.0f)
  , m_KeyboardScriptID(0)
  , m_CurrentBehaviourID(0)
{
}

GUIManager::~GUIManager()
{
  m_Queue.clear();
  m_DepthOrdered.clear();
  // The behaviours keep their nodes; they only leave the list.
  m_GUIBehaviours.clear();
}

void GUIManager::QueueEvent(const GUIEvent& event)
{
  if (event.type == kGUIMouseMove)
  {
    m_CurrentEvent = event;
    return;
  }
  if (event.type == kGUIIgnore)
    return;
  // Buttons beyond the mask's width cannot be held.
  if (event.button >= 0 && event.button < 32)
  {
    if (event.type == kGUIMouseDown)
      m_HeldButtons |= 1u << event.button;
    else if (event.type == kGUIMouseUp)
      m_HeldButtons &= ~(1u << event.button);
  }
  if (event.type == kGUIMouseDown || event.type == kGUIMouseUp || event.type == kGUIKeyDown)
  {
    if (TimeManager* time = GetTimeManagerPtr())
      m_LastInputTime = static_cast<float>(time->GetRealtime());
  }
  m_CurrentEvent = event;
  m_Queue.push_back(event);
}

void GUIManager::ProcessQueuedEvents()
{
  // The queued record itself is dispatched; an event queued meanwhile goes
  // to the back and leaves the front where it is.
  while (!m_Queue.empty())
  {
    DoGUIEvent(m_Queue.front(), true);
    if (!m_Queue.empty())
      m_Queue.pop_front();
  }
}

void GUIManager::Repaint()
{
  // The text-field code sets it again during this pass while a field keeps
  // the keyboard focus; a field that lost it stops eating keys and the IME.
  if (InputManager* input = GetInputManagerPtr())
    input->m_TextFieldInput = false;
  GUIEvent event = m_CurrentEvent;
  event.type = kGUIRepaint;
  DoGUIEvent(event, false);
}

void GUIManager::SetMouseUsed(bool used)
{
  if (m_MouseUsedWritable)
    m_MouseUsed = used;
}

bool GUIManager::CurrentScriptHasKeyboardFocus() const
{
  return m_CurrentBehaviourID != 0 && m_CurrentBehaviourID == m_KeyboardScriptID;
}

bool GUIManager::CallOnGUI(MonoBehaviour& behaviour, GUIEvent& event, bool layout, int32_t endLayoutType, int32_t endWindows)
{
  m_Depth = 1;
  m_HasKeyboardControl = false;
  m_CurrentBehaviourID = behaviour.GetInstanceID();
  // The script gets its own copy: what the clip stack does to its mouse
  // position stays there; only the type (Use) comes back.
  MonoObject* scriptEvent = CreateScriptEvent(event);
  const bool used = behaviour.DoGUI(scriptEvent, layout, endLayoutType, endWindows, 0);
  if (scriptEvent != nullptr)
    event.type = GetScriptEventType(scriptEvent);
  return used;
}

void GUIManager::DoGUIEvent(GUIEvent& event, bool frontToBack)
{
  MonoBehaviour* dialog = AuthorizationDialog();
  if (m_GUIBehaviours.empty() && dialog == nullptr)
  {
    m_MouseUsed = false;
    return;
  }
  if (CursorLocked())
  {
    event.mousePositionX = kLockedCursorPosition;
    event.mousePositionY = kLockedCursorPosition;
  }

  const int32_t savedType = event.type;
  int32_t tabDirection = 0;
  if (savedType == kGUIKeyDown && (event.character == kTabCharacter || event.character == kBackTabCharacter))
  {
    tabDirection = (event.modifiers & kGUIModifierShift) != 0 ? -1 : 1;
    CallManaged(&CommonScriptingClasses::beginTabControlSearch, nullptr);
  }

  // While an authorization request waits its dialog takes every event alone.
  dynamic_array<int32_t> ids(kMemBaseObject);
  if (dialog != nullptr)
    ids.push_back(dialog->GetInstanceID());
  else if (!CollectBehaviours(event, ids))
  {
    m_CurrentBehaviourID = 0;
    return;
  }

  LayoutPass(event, ids);
  std::stable_sort(m_DepthOrdered.begin(), m_DepthOrdered.end(),
                   [](const DepthEntry& a, const DepthEntry& b) { return a.depth < b.depth; });
  KeepKeyboardFocus();
  event.type = savedType;

  bool used = false;
  if (frontToBack)
  {
    used = DispatchFrontToBack(event);
    // A click on nothing takes the keyboard away from every control.
    if (savedType == kGUIMouseDown && !used)
    {
      int32_t none = 0;
      void* arguments[] = {&none};
      CallManaged(&CommonScriptingClasses::internalSetKeyboardControl, arguments);
    }
    if (savedType == kGUIMouseDown || savedType == kGUIMouseUp)
      m_MouseUsed = m_MouseUsed || used;
  }
  else
    DispatchBackToFront(event);

  if (tabDirection != 0 && !used)
  {
    void* arguments[] = {&tabDirection};
    CallManaged(&CommonScriptingClasses::endTabControlSearch, arguments);
  }
  m_CurrentBehaviourID = 0;
}

bool GUIManager::CollectBehaviours(GUIEvent& event, dynamic_array<int32_t>& ids)
{
  // Behaviours without the layout get the event at once and take no part
  // in depth, windows or focus; the others are collected by instance id.
  ForEachBehaviourSafely(m_GUIBehaviours, [&](Behaviour& member) {
    MonoBehaviour& behaviour = static_cast<MonoBehaviour&>(member);
    if (behaviour.GetUseGUILayout())
      ids.push_back(behaviour.GetInstanceID());
    else
      CallOnGUI(behaviour, event, false, 0, 0);
  });
  return !ids.empty();
}

void GUIManager::LayoutPass(GUIEvent& event, const dynamic_array<int32_t>& ids)
{
  event.type = kGUILayout;
  DoWindows(event, 0, 0);
  m_DepthOrdered.clear();
  // The last behaviour that still resolves closes the layout; one gone
  // meanwhile takes no place in the count.
  size_t k = 1;
  for (int32_t id : ids)
  {
    MonoBehaviour* behaviour = InstanceIDToMonoBehaviour(id);
    if (behaviour == nullptr)
      continue;
    event.type = kGUILayout;
    CallOnGUI(*behaviour, event, true, 1, k == ids.size() ? 1 : 0);
    m_DepthOrdered.push_back(DepthEntry{m_Depth, id});
    ++k;
  }
}

void GUIManager::KeepKeyboardFocus()
{
  if (m_KeyboardScriptID != 0 && InstanceIDToMonoBehaviour(m_KeyboardScriptID) != nullptr)
  {
    for (const DepthEntry& entry : m_DepthOrdered)
    {
      if (entry.instanceID == m_KeyboardScriptID)
        return;
    }
  }
  m_KeyboardScriptID = m_DepthOrdered.empty() ? 0 : m_DepthOrdered[0].instanceID;
}

bool GUIManager::DispatchFrontToBack(GUIEvent& event)
{
  // The windows go just before the first script behind (depth > 0), or
  // before the last one when every script is in front.
  bool windowsDone = false;
  for (size_t k = 1; k <= m_DepthOrdered.size(); ++k)
  {
    const DepthEntry entry = m_DepthOrdered[k - 1];
    int32_t windowsFlag = 0;
    if (!windowsDone && (k == m_DepthOrdered.size() || entry.depth > 0))
    {
      if (DoWindows(event, 0, 0))
        return true;
      windowsDone = true;
      windowsFlag = 1;
    }
    MonoBehaviour* behaviour = InstanceIDToMonoBehaviour(entry.instanceID);
    if (behaviour != nullptr && CallOnGUI(*behaviour, event, true, 1, windowsFlag))
      return true;
  }
  return false;
}

void GUIManager::DispatchBackToFront(GUIEvent& event)
{
  // Only a repaint may say the GUI used the mouse, and it says so afresh.
  m_MouseUsed = false;
  m_MouseUsedWritable = true;
  DoWindows(event, 0, 0);
  // The windows' flag goes to the last script behind that is visited, or to
  // the first one visited when every script is in front.
  bool windowsDone = false;
  const size_t count = m_DepthOrdered.size();
  for (size_t k = 1; k <= count; ++k)
  {
    const size_t index = count - k;
    const DepthEntry entry = m_DepthOrdered[index];
    int32_t windowsFlag = 0;
    if (!windowsDone && (k == count || m_DepthOrdered[index - 1].depth <= 0))
    {
      windowsFlag = 1;
      windowsDone = true;
    }
    if (MonoBehaviour* behaviour = InstanceIDToMonoBehaviour(entry.instanceID))
      CallOnGUI(*behaviour, event, true, 1, windowsFlag);
  }
  m_MouseUsedWritable = false;
}

bool GUIManager::DoWindows(GUIEvent& event, int32_t firstArgument, int32_t secondArgument)
{
  MonoObject* scriptEvent = CreateScriptEvent(event);
  m_WindowsAteLastEvent = false;
  if (scriptEvent == nullptr)
    return false;
  MonoObject* idList = GetInGameWindowsScriptIDList();
  int32_t noBehaviour = 0;
  int32_t useLayout = 1;
  void* beginArguments[] = {scriptEvent, &firstArgument, &noBehaviour, &useLayout, idList};
  CallManaged(&CommonScriptingClasses::setBeginGUIArguments, beginArguments);
  CallManaged(&CommonScriptingClasses::beginGUI, nullptr);
  void* windowArguments[] = {&firstArgument, idList, &secondArgument};
  CallManaged(&CommonScriptingClasses::beginWindows, windowArguments);
  return GetScriptEventType(scriptEvent) == kGUIUsed;
}

void CreateGUIManager()
{
  if (gGUIManager != nullptr)
    return;
  gGUIManager = BRIMO_NEW(GUIManager, kMemBaseObject)();
  GetBehaviourManagerHooks().guiBehaviourList = &GUIBehaviourList;
  PlayerLoopHooks& loop = GetPlayerLoopHooks();
  loop.guiProcessQueuedEvents = &ProcessQueuedGUIEvents;
  loop.guiRepaint = &RepaintGUI;
  TextMeshGenerator2::InstallHooks();
  CreateGUIClipState();
}

void DestroyGUIManager()
{
  GetBehaviourManagerHooks().guiBehaviourList = nullptr;
  PlayerLoopHooks& loop = GetPlayerLoopHooks();
  loop.guiProcessQueuedEvents = nullptr;
  loop.guiRepaint = nullptr;
  TextMeshGenerator2::RemoveHooks();
  ReleaseGUIClipResources();
  DestroyGUIClipState();
  ReleaseInGameWindowsIDList();
  BRIMO_DELETE(gGUIManager, kMemBaseObject);
  gGUIManager = nullptr;
}

GUIManager& GetGUIManager()
{
  return *gGUIManager;
}

GUIManager* GetGUIManagerPtr()
{
  return gGUIManager;
}
