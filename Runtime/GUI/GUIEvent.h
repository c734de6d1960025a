#pragma once
// GUIEvent: one event of the immediate-mode GUI as it reaches the scripts'
// OnGUI (mouse, keyboard, or one of the GUI's own layout and repaint passes).
// The managed Event holds the same fields under the same names; a script
// event is made from a native one by CreateScriptEvent.
//
// What is here: the plain fields. Command events (the owned command name)
// come with the editor-style commands, which the player does not send.

#include <cstdint>
#include "Runtime/Mono/MonoTypes.h"

enum GUIEventType : int32_t
{
  kGUIMouseDown = 0,
  kGUIMouseUp = 1,
  kGUIMouseMove = 2,
  kGUIMouseDrag = 3,
  kGUIKeyDown = 4,
  kGUIKeyUp = 5,
  kGUIScrollWheel = 6,
  kGUIRepaint = 7,
  kGUILayout = 8,
  kGUIIgnore = 11,
  kGUIUsed = 12,
};

struct GUIEvent
{
  int32_t type = kGUIIgnore;
  float mousePositionX = 0.0f;
  float mousePositionY = 0.0f;
  float deltaX = 0.0f;
  float deltaY = 0.0f;
  int32_t button = 0;
  uint32_t modifiers = 0;
  float pressure = 0.0f;
  int32_t clickCount = 0;
  uint16_t character = 0;
  uint16_t keyCode = 0;
};

// A new managed Event (constructor not run) holding a copy of the event;
// null without the engine's Event class.
MonoObject* CreateScriptEvent(const GUIEvent& event);
// The managed event's fields into the record and back, by name; fields the
// managed class lacks are left as they are. Null does nothing.
void ReadScriptEvent(MonoObject* scriptEvent, GUIEvent& event);
void WriteScriptEvent(const GUIEvent& event, MonoObject* scriptEvent);
// The managed event's type; kGUIIgnore for null or without the field.
int32_t GetScriptEventType(MonoObject* event);
