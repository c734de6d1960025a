/*
 * Carries script calls about GUI colours, depth, id lists, the clipboard, input flags, events and
 * text assets into native code. Nothing is stored here: calls that need the GUI or input manager
 * look it up each time, and without one they answer a fixed value or do nothing. Id list calls
 * pass through IDList, which turns the raw pointer into a record or raises. Event calls go through
 * a native record or a C string whose ownership passes to the caller.
 */
#include "Runtime/Export/GUIBindings.h"

#include "PlatformDependent/Win/WinHelpers.h"
#include "Platform/Win32/WinUser.h"
#include "Runtime/GUI/GUIEvent.h"
#include "Runtime/GUI/GUIManager.h"
#include "Runtime/GUI/GUIState.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/python/TextAsset.h"

namespace
{
  // Each caller passes its own goneText, so the exception tells which operation met the dead list.
  // The raise has to leave the function, because the next line dereferences the pointer.
  ScriptIDListRecord& IDList(void* list, const char* goneText)
  {
    if (list == nullptr)
      RaiseNullReferenceExceptionFormat("%s", goneText);
    return *static_cast<ScriptIDListRecord*>(list);
  }
}

// --- GUI -----------------------------------------------------------------------------------------

void GUI_Internal_UpdateColors(const ColorRGBAf* color, const ColorRGBAf* backgroundColor, const ColorRGBAf* contentColor)
{
  SetGUIColor(*color);
  SetGUIBackgroundColor(*backgroundColor);
  SetGUIContentColor(*contentColor);
}

void GUI_Internal_SetEnabled(uint8_t enabled)
{
  SetGUIEnabled(enabled != 0);
}

int32_t GUI_get_depth()
{
  GUIManager* manager = GetGUIManagerPtr();
  return manager != nullptr ? manager->GetDepth() : 1;
}

void GUI_set_depth(int32_t value)
{
  if (GUIManager* manager = GetGUIManagerPtr())
    manager->SetDepth(value);
}

// --- IDList --------------------------------------------------------------------------------------

int32_t IDList_Internal_SkipToControlID(void* list, int32_t id)
{
  return IDListSkipToControlID(IDList(list, kIDListSkipToControlIDGoneText), id);
}

int32_t IDList_CalculateNextFromHintList(void* list, int32_t hint)
{
  return IDListCalculateNextFromHintList(IDList(list, kIDListNextFromHintListGoneText), hint);
}

void IDList_ResetIdx(void* list)
{
  // The record is changed in place, so other holders of the same pointer see the 0 too.
  IDList(list, kIDListResetIdxGoneText).value = 0;
}

// --- GUIUtility ----------------------------------------------------------------------------------

MonoObject* GUIUtility_GetInGameWindowsIDList()
{
  return GetInGameWindowsScriptIDList();
}

MonoString* GUIUtility_get_systemCopyBuffer()
{
  return StdStringToMonoString(GetClipboardTextUTF8());
}

void GUIUtility_set_systemCopyBuffer(MonoString* value)
{
  // The converted string is a temporary that lives until this statement ends, so its pointer must
  // not be kept. No length goes with it.
  SetClipboardTextUTF8(MonoStringToUtf8String(value).c_str());
}

uint8_t GUIUtility_get_textFieldInput()
{
  InputManager* input = GetInputManagerPtr();
  return input != nullptr && input->m_TextFieldInput ? 1 : 0;
}

void GUIUtility_set_textFieldInput(uint8_t value)
{
  if (InputManager* input = GetInputManagerPtr())
    input->m_TextFieldInput = value != 0;
}

uint8_t GUIUtility_GetMouseUsed()
{
  GUIManager* manager = GetGUIManagerPtr();
  return manager != nullptr && manager->GetMouseUsed() ? 1 : 0;
}

void GUIUtility_SetMouseUsed(uint8_t value)
{
  if (GUIManager* manager = GetGUIManagerPtr())
    manager->SetMouseUsed(value != 0);
}

void GUIUtility_SetDidGUIWindowsEatLastEvent(uint8_t value)
{
  if (GUIManager* manager = GetGUIManagerPtr())
    manager->SetDidGUIWindowsEatLastEvent(value != 0);
}

void GUIUtility_SetHasKeyboardControl(uint8_t value)
{
  if (GUIManager* manager = GetGUIManagerPtr())
    manager->SetHasKeyboardControl(value != 0);
}

void GUIUtility_SetKeyboardDirection(int32_t direction)
{
  if (GUIManager* manager = GetGUIManagerPtr())
    manager->SetKeyboardDirection(direction);
}

int32_t GUIUtility_GetKeyboardDirection()
{
  GUIManager* manager = GetGUIManagerPtr();
  // A caller cannot tell a missing manager from one that answers 0.
  return manager != nullptr ? manager->GetKeyboardDirection() : 0;
}

uint8_t GUIUtility_CurrentScriptHasKeyboardFocus()
{
  GUIManager* manager = GetGUIManagerPtr();
  return manager != nullptr && manager->CurrentScriptHasKeyboardFocus() ? 1 : 0;
}

void GUIUtility_SetKeyboardScriptInstanceID(int32_t instanceID)
{
  if (GUIManager* manager = GetGUIManagerPtr())
    manager->SetKeyboardScriptInstanceID(instanceID);
}

// --- GUIStyle ------------------------------------------------------------------------------------

uint8_t GUIStyle_Internal_AnyTouchesOnScreen()
{
  GUIManager* manager = GetGUIManagerPtr();
  return manager != nullptr && manager->AnyTouchesOnScreen() ? 1 : 0;
}

float GUIStyle_Internal_GetCursorFlashOffset()
{
  GUIManager* manager = GetGUIManagerPtr();
  return manager != nullptr ? manager->GetCursorFlashOffset() : 0.0f;
}

// --- GUISettings ---------------------------------------------------------------------------------

float GUISettings_Internal_GetCursorFlashSpeed()
{
  // A caret that never blinks (INFINITE, or a zero the system would refuse)
  // flashes 0 times a second rather than dividing by zero.
  const UINT blink = GetCaretBlinkTime();
  if (blink == 0 || blink == 0xFFFFFFFFu)
    return 0.0f;
  // The blink time is in milliseconds: 500 gives 1000 / 500 = 2 flashes a second, 250 gives 4.
  return 1000.0f / static_cast<float>(blink);
}

// --- Gizmos --------------------------------------------------------------------------------------

void Gizmos_INTERNAL_get_color(ColorRGBAf* value)
{
  *value = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
}

void Gizmos_INTERNAL_get_matrix(Matrix4x4f* value)
{
  value->SetIdentity();
}

// --- Event ---------------------------------------------------------------------------------------

void Event_CopyInternal(MonoObject* from, MonoObject* to)
{
  // Both arguments are checked before anything is read, so a null target raises before the source
  // is touched.
  ScriptingRequireArgument(from);
  ScriptingRequireArgument(to);
  GUIEvent event;
  // The source is read into a native record before the target is written, so the two may be the
  // same event.
  ReadScriptEvent(from, event);
  WriteScriptEvent(event, to);
}

MonoString* Event_ConvertCStringToString(const char* text)
{
  // Null is replaced here, so NewMonoStringOrEmpty is handed a valid pointer either way.
  return NewMonoStringOrEmpty(text != nullptr ? text : "");
}

char* Event_ConvertStringToCString(char* oldText, MonoString* text)
{
  // The old text is freed even when the result will be null. The caller must store the returned
  // pointer over the old one and not use the old one again.
  FreeGUICommandName(oldText);
  if (text == nullptr)
    return nullptr;
  const LabeledString utf8 = MonoStringToUtf8String(text);
  // The length travels with the data, so the copy need not look for a zero byte.
  return NewGUICommandName(utf8.data(), utf8.size());
}

// --- TextAsset -----------------------------------------------------------------------------------

MonoString* TextAsset_get_text(MonoObject* self)
{
  // Passing only the C pointer is what ends the text at a zero byte: the bytes 41 00 42 give the
  // one-character text "A", while TextAsset_get_bytes returns all three.
  return CStringToMonoString(ScriptingObjectToObject<TextAsset>(self)->GetScript().c_str());
}

MonoArray* TextAsset_get_bytes(MonoObject* self)
{
  // Held by reference, so the script is copied once, into the managed array.
  const LabeledString& script = ScriptingObjectToObject<TextAsset>(self)->GetScript();
  return ValuesToScriptArray(mono_get_byte_class(), reinterpret_cast<const uint8_t*>(script.data()), script.size());
}
