#pragma once
// The native side of the immediate-mode GUI classes scripts call (GUI,
// IDList, GUIUtility, GUISettings, Gizmos, Event) and of TextAsset.
//
// Id lists arrive as their native record pointer (the managed IDList's
// m_Ptr): a zero pointer, as left by a destroyed behaviour, raises
// NullReferenceException with the operation's text. Gizmos draw only in the
// editor: the player's getters answer constants. An event's command name is
// a native C string the managed event owns.

#include <cstdint>
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Mono/MonoTypes.h"

void GUI_Internal_UpdateColors(const ColorRGBAf* color, const ColorRGBAf* backgroundColor, const ColorRGBAf* contentColor);
void GUI_Internal_SetEnabled(uint8_t enabled);
// The GUI manager's depth of the running OnGUI; 1 without a manager.
int32_t GUI_get_depth();
void GUI_set_depth(int32_t value);

int32_t IDList_Internal_SkipToControlID(void* list, int32_t id);
int32_t IDList_CalculateNextFromHintList(void* list, int32_t hint);
void IDList_ResetIdx(void* list);

// The in-game windows' id list; made the first time it is asked for.
MonoObject* GUIUtility_GetInGameWindowsIDList();
// The clipboard text as UTF-8; empty without a clipboard (no display).
MonoString* GUIUtility_get_systemCopyBuffer();
void GUIUtility_set_systemCopyBuffer(MonoString* value);
// The input manager's text-field-input flag; false and nothing without one.
uint8_t GUIUtility_get_textFieldInput();
void GUIUtility_set_textFieldInput(uint8_t value);
// The GUI manager's flags and keyboard focus; each reads false or 0 and
// writes nothing without a manager. Mouse used is set only in a repaint.
uint8_t GUIUtility_GetMouseUsed();
void GUIUtility_SetMouseUsed(uint8_t value);
void GUIUtility_SetDidGUIWindowsEatLastEvent(uint8_t value);
void GUIUtility_SetHasKeyboardControl(uint8_t value);
void GUIUtility_SetKeyboardDirection(int32_t direction);
int32_t GUIUtility_GetKeyboardDirection();
uint8_t GUIUtility_CurrentScriptHasKeyboardFocus();
void GUIUtility_SetKeyboardScriptInstanceID(int32_t instanceID);

// Whether a mouse button is held; the real time of the last press or key.
uint8_t GUIStyle_Internal_AnyTouchesOnScreen();
float GUIStyle_Internal_GetCursorFlashOffset();

// Flashes per second: 1000 over the caret blink time; 0 when it never blinks.
float GUISettings_Internal_GetCursorFlashSpeed();

void Gizmos_INTERNAL_get_color(ColorRGBAf* value);
void Gizmos_INTERNAL_get_matrix(Matrix4x4f* value);

// Copies the first event's record into the second; a null event raises.
void Event_CopyInternal(MonoObject* from, MonoObject* to);
// The UTF-8 text as a managed string; empty for null.
MonoString* Event_ConvertCStringToString(const char* text);
// Frees the old text and returns a new copy of the string's UTF-8 text (null
// for a null string); the caller owns it and frees it through this call.
char* Event_ConvertStringToCString(char* oldText, MonoString* text);

// m_Script up to its first zero byte; all of its bytes.
MonoString* TextAsset_get_text(MonoObject* self);
MonoArray* TextAsset_get_bytes(MonoObject* self);
