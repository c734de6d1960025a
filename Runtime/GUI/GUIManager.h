#pragma once
// GUIManager: brings GUI events to the script behaviours that have OnGUI.
// Input events are queued as they arrive and run through the scripts once
// per frame; once per rendered frame the repaint pass follows. For each event
// the behaviours that use the GUI layout get a layout pass first, then the
// event itself: a queued event goes front to back and stops at the first
// script that uses it, the repaint goes back to front to all of them.
//
// What is here: the behaviour list (kept by the scripting host), the queue,
// the current event and the mouse-used flag. GUI depth, in-game windows,
// keyboard focus and tab search come with the rest of the GUI; until then
// every script has depth 1 and scripts run in the order they joined.
//
// Main thread only.

#include <cstdint>
#include <deque>
#include "Runtime/GUI/GUIEvent.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Behaviour;

class GUIManager
{
public:
  GUIManager() = default;
  ~GUIManager();
  GUIManager(const GUIManager&) = delete;
  GUIManager& operator=(const GUIManager&) = delete;

  // Mouse moves only become the current event; ignored events are dropped.
  void QueueEvent(const GUIEvent& event);
  // Every queued event, oldest first.
  void ProcessQueuedEvents();
  // The repaint pass: a copy of the current event as a repaint.
  void Repaint();
  void DoGUIEvent(GUIEvent& event, bool frontToBack);

  IntrusiveList<Behaviour>& GetGUIBehaviours() { return m_GUIBehaviours; }
  const GUIEvent& GetCurrentEvent() const { return m_CurrentEvent; }
  bool GetMouseUsed() const { return m_MouseUsed; }
  void SetMouseUsed(bool used) { m_MouseUsed = used; }
  uint32_t GetHeldButtons() const { return m_HeldButtons; }
  size_t GetQueuedEventCount() const { return m_Queue.size(); }

private:
  IntrusiveList<Behaviour> m_GUIBehaviours;
  std::deque<GUIEvent> m_Queue;
  GUIEvent m_CurrentEvent;
  bool m_MouseUsed = false;
  uint32_t m_HeldButtons = 0;
};

// Made at engine start (which fills the GUI entries of the player loop and
// the behaviour managers' hooks), destroyed at shut-down (which empties them).
void CreateGUIManager();
void DestroyGUIManager();
GUIManager& GetGUIManager();
GUIManager* GetGUIManagerPtr();
