#pragma once
// GUIManager: brings GUI events to the script behaviours that have OnGUI.
// Input events are queued as they arrive and run through the scripts once
// per frame; once per rendered frame the repaint pass follows. For each event
// the behaviours that use the GUI layout get a layout pass first; then they
// are ordered by the GUI depth they set, and the event goes front to back
// (a queued event, stopping at the first script or window that uses it) or
// back to front (the repaint, to all of them). The in-game windows take
// their turn between the scripts in front (depth <= 0) and those behind.
// The manager also keeps which script holds the keyboard focus and whether
// the GUI used the mouse, and while a user-authorization request waits only
// its dialog sees the events.
//
// Any OnGUI may destroy, disable or add any behaviour: every walk runs over
// instance ids collected first, each resolved again when its turn comes.
//
// Main thread only.

#include <cstdint>
#include <deque>
#include "Runtime/GUI/GUIEvent.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/dynamic_array.h"

class Behaviour;
class MonoBehaviour;

class GUIManager
{
public:
  GUIManager();
  ~GUIManager();
  GUIManager(const GUIManager&) = delete;
  GUIManager& operator=(const GUIManager&) = delete;

  // Mouse moves only become the current event; ignored events are dropped.
  void QueueEvent(const GUIEvent& event);
  // Every queued event, oldest first, front to back.
  void ProcessQueuedEvents();
  // The repaint pass: a copy of the current event as a repaint, back to front.
  void Repaint();
  void DoGUIEvent(GUIEvent& event, bool frontToBack);
  // One pass of the in-game windows with a managed copy of the event;
  // whether they used it. The event itself is left as it is.
  bool DoWindows(GUIEvent& event, int32_t firstArgument, int32_t secondArgument);

  IntrusiveList<Behaviour>& GetGUIBehaviours() { return m_GUIBehaviours; }
  const GUIEvent& GetCurrentEvent() const { return m_CurrentEvent; }
  size_t GetQueuedEventCount() const { return m_Queue.size(); }

  // What the managed GUI reads and writes while its OnGUI runs.
  int32_t GetDepth() const { return m_Depth; }
  void SetDepth(int32_t depth) { m_Depth = depth; }
  bool GetMouseUsed() const { return m_MouseUsed; }
  // Only the repaint pass may set it; elsewhere the call is ignored.
  void SetMouseUsed(bool used);
  bool GetDidGUIWindowsEatLastEvent() const { return m_WindowsAteLastEvent; }
  void SetDidGUIWindowsEatLastEvent(bool ate) { m_WindowsAteLastEvent = ate; }
  bool GetHasKeyboardControl() const { return m_HasKeyboardControl; }
  // Raises the flag whatever is passed: a script can only claim the keyboard.
  void SetHasKeyboardControl(bool) { m_HasKeyboardControl = true; }
  int32_t GetKeyboardDirection() const { return m_KeyboardDirection; }
  void SetKeyboardDirection(int32_t direction) { m_KeyboardDirection = direction; }
  int32_t GetKeyboardScriptInstanceID() const { return m_KeyboardScriptID; }
  void SetKeyboardScriptInstanceID(int32_t instanceID) { m_KeyboardScriptID = instanceID; }
  bool CurrentScriptHasKeyboardFocus() const;
  // Whether any mouse button is held, from the queued downs and ups.
  bool AnyTouchesOnScreen() const { return m_HeldButtons != 0; }
  uint32_t GetHeldButtons() const { return m_HeldButtons; }
  // Real time of the last queued press or key, which restarts the caret's blink.
  float GetCursorFlashOffset() const { return m_LastInputTime; }

private:
  struct DepthEntry
  {
    int32_t depth;
    int32_t instanceID;
  };

  // One OnGUI of a behaviour: depth and keyboard claim reset first, the
  // event handed over as a managed copy whose type comes back.
  bool CallOnGUI(MonoBehaviour& behaviour, GUIEvent& event, bool layout, int32_t endLayoutType, int32_t endWindows);
  bool CollectBehaviours(GUIEvent& event, dynamic_array<int32_t>& ids);
  void LayoutPass(GUIEvent& event, const dynamic_array<int32_t>& ids);
  void KeepKeyboardFocus();
  bool DispatchFrontToBack(GUIEvent& event);
  void DispatchBackToFront(GUIEvent& event);

  IntrusiveList<Behaviour> m_GUIBehaviours;
  std::deque<GUIEvent> m_Queue;
  int32_t m_Depth;
  bool m_MouseUsed;
  bool m_WindowsAteLastEvent;
  bool m_MouseUsedWritable;
  dynamic_array<DepthEntry> m_DepthOrdered;
  bool m_HasKeyboardControl;
  int32_t m_KeyboardDirection;
  uint32_t m_HeldButtons;
  float m_LastInputTime;
  GUIEvent m_CurrentEvent;
  int32_t m_KeyboardScriptID;
  // The behaviour whose OnGUI runs, by id; 0 outside a dispatch.
  int32_t m_CurrentBehaviourID;
};

// Made at engine start (which fills the GUI entries of the player loop and
// the behaviour managers' hooks), destroyed at shut-down (which empties them
// and releases the in-game windows' id list while the runtime is there).
void CreateGUIManager();
void DestroyGUIManager();
GUIManager& GetGUIManager();
GUIManager* GetGUIManagerPtr();
