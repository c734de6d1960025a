#pragma once
// GUIEvent: one event of the immediate-mode GUI as it reaches the scripts'
// OnGUI (mouse, keyboard, or one of the GUI's own layout and repaint passes).
// The managed Event holds the same fields under the same names; a script
// event is made from a native one by CreateScriptEvent.
//
// The record owns its command name: every copy gets its own duplicate, so
// an event queued, copied into a script event or read back never shares
// (and never frees twice) the text of another.

#include <cstddef>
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

enum GUIEventModifiers : uint32_t
{
  kGUIModifierShift = 0x1,
  kGUIModifierControl = 0x2,
  kGUIModifierAlt = 0x4,
  kGUIModifierCommand = 0x8,
  kGUIModifierCapsLock = 0x20,
  kGUIModifierFunctionKey = 0x40,
};

struct GUIEvent
{
  GUIEvent() = default;
  GUIEvent(const GUIEvent& other);
  GUIEvent& operator=(const GUIEvent& other);
  ~GUIEvent();

  // Replaces the command name with a copy of the text (null for none).
  void SetCommandName(const char* name);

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
  // Zero-terminated, owned; null when the event is no command.
  char* commandName = nullptr;
};

// Command names are allocated and freed here only, always under one label:
// the record and the managed Event's bindings hand them to each other.
// A copy of the first length bytes with a terminating zero.
char* NewGUICommandName(const char* text, size_t length);
// A copy of the zero-terminated text; null for null.
char* DuplicateGUICommandName(const char* text);
void FreeGUICommandName(char* text);

// A new managed Event (constructor not run) holding a copy of the event;
// null without the engine's Event class.
MonoObject* CreateScriptEvent(const GUIEvent& event);
// The managed event's fields into the record and back, by name; fields the
// managed class lacks are left as they are. The command name is duplicated
// into the target, whose old one is freed. Null does nothing.
void ReadScriptEvent(MonoObject* scriptEvent, GUIEvent& event);
void WriteScriptEvent(const GUIEvent& event, MonoObject* scriptEvent);
// The managed event's type; kGUIIgnore for null or without the field.
int32_t GetScriptEventType(MonoObject* event);
