#include "Runtime/GUI/GUIManager.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Mono/BehaviourManagerHooks.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Utilities/dynamic_array.h"

namespace
{
  GUIManager* gGUIManager = nullptr;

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

  // One OnGUI call with a fresh managed copy of the event; the script's
  // changes to the type (Use) come back into the native event.
  bool CallOnGUI(MonoBehaviour& behaviour, GUIEvent& event, bool layout, int32_t endLayoutType, int32_t endWindows)
  {
    MonoObject* scriptEvent = CreateScriptEvent(event);
    const bool used = behaviour.DoGUI(scriptEvent, layout, endLayoutType, endWindows, 0);
    if (scriptEvent != nullptr)
      event.type = GetScriptEventType(scriptEvent);
    return used;
  }
}

GUIManager::~GUIManager()
{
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
  m_CurrentEvent = event;
  m_Queue.push_back(event);
}

void GUIManager::ProcessQueuedEvents()
{
  while (!m_Queue.empty())
  {
    GUIEvent event = m_Queue.front();
    m_Queue.pop_front();
    DoGUIEvent(event, true);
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

void GUIManager::DoGUIEvent(GUIEvent& event, bool frontToBack)
{
  if (m_GUIBehaviours.empty())
  {
    m_MouseUsed = false;
    return;
  }
  const int32_t savedType = event.type;

  // Behaviours without the layout run at once; the others are collected by
  // instance id, since any OnGUI may destroy any behaviour.
  dynamic_array<int32_t> ids(kMemBaseObject);
  ForEachBehaviourSafely(m_GUIBehaviours, [&](Behaviour& member) {
    MonoBehaviour& behaviour = static_cast<MonoBehaviour&>(member);
    if (behaviour.GetUseGUILayout())
      ids.push_back(behaviour.GetInstanceID());
    else
      CallOnGUI(behaviour, event, false, 0, 0);
  });
  if (ids.empty())
    return;

  // The layout pass; the last script collected closes it.
  dynamic_array<int32_t> ordered(kMemBaseObject);
  for (int32_t id : ids)
  {
    MonoBehaviour* behaviour = InstanceIDToMonoBehaviour(id);
    if (behaviour == nullptr)
      continue;
    event.type = kGUILayout;
    CallOnGUI(*behaviour, event, true, 1, ordered.size() + 1 == ids.size() ? 1 : 0);
    ordered.push_back(id);
  }
  event.type = savedType;

  // With every depth at 1 the windows' turn (the end flag) falls to the
  // front-most script in both directions.
  bool used = false;
  const size_t count = ordered.size();
  if (frontToBack)
  {
    for (size_t k = 0; k < count && !used; ++k)
    {
      if (MonoBehaviour* behaviour = InstanceIDToMonoBehaviour(ordered[k]))
        used = CallOnGUI(*behaviour, event, true, 1, k == 0 ? 1 : 0);
    }
    if (savedType == kGUIMouseDown || savedType == kGUIMouseUp)
      m_MouseUsed = m_MouseUsed || used;
  }
  else
  {
    m_MouseUsed = false;
    for (size_t k = count; k > 0; --k)
    {
      if (MonoBehaviour* behaviour = InstanceIDToMonoBehaviour(ordered[k - 1]))
        CallOnGUI(*behaviour, event, true, 1, k == 1 ? 1 : 0);
    }
  }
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
}

void DestroyGUIManager()
{
  GetBehaviourManagerHooks().guiBehaviourList = nullptr;
  PlayerLoopHooks& loop = GetPlayerLoopHooks();
  loop.guiProcessQueuedEvents = nullptr;
  loop.guiRepaint = nullptr;
  TextMeshGenerator2::RemoveHooks();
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
