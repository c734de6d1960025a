#include "Runtime/Export/GUIBindings.h"

#include <cstring>
#include "PlatformDependent/Win/WinHelpers.h"
#include "Platform/Win32/WinUser.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GUI/GUIEvent.h"
#include "Runtime/GUI/GUIManager.h"
#include "Runtime/GUI/GUIState.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/python/TextAsset.h"

namespace
{
  ScriptIDListRecord& IDList(void* list, const char* goneText)
  {
    if (list == nullptr)
      RaiseNullReferenceExceptionFormat("%s", goneText);
    return *static_cast<ScriptIDListRecord*>(list);
  }

  // Command names are allocated and freed here only, always with this label.
  constexpr MemLabelId kCommandNameLabel = kMemDefault;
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
  IDList(list, kIDListResetIdxGoneText).value = 0;
}

// --- GUIUtility ----------------------------------------------------------------------------------

MonoObject* GUIUtility_GetInGameWindowsIDList()
{
  ScriptIDListRecord& list = GetGUIGlobalState().inGameWindowsIDList;
  // A wrapper lost with an unloaded domain is replaced; the list is kept.
  if (list.handle != 0)
  {
    MonoObject* wrapper = mono_gchandle_get_target(list.handle);
    if (wrapper == nullptr || GetWrapperNativePtr(wrapper) == nullptr)
      FreeScriptWrapperHandle(&list);
  }
  if (list.handle == 0)
  {
    MonoManager* manager = GetMonoManager();
    MonoClass* klass = manager != nullptr ? manager->GetCommonClasses().idList : nullptr;
    if (klass == nullptr)
      return nullptr;
    list.handle = CreatePinnedScriptWrapper(&list, klass);
  }
  return list.handle != 0 ? mono_gchandle_get_target(list.handle) : nullptr;
}

MonoString* GUIUtility_get_systemCopyBuffer()
{
  return StdStringToMonoString(GetClipboardTextUTF8());
}

void GUIUtility_set_systemCopyBuffer(MonoString* value)
{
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

// --- GUISettings ---------------------------------------------------------------------------------

float GUISettings_Internal_GetCursorFlashSpeed()
{
  // A caret that never blinks (INFINITE, or a zero the system would refuse)
  // flashes 0 times a second rather than dividing by zero.
  const UINT blink = GetCaretBlinkTime();
  if (blink == 0 || blink == 0xFFFFFFFFu)
    return 0.0f;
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
  ScriptingRequireArgument(from);
  ScriptingRequireArgument(to);
  GUIEvent event;
  ReadScriptEvent(from, event);
  WriteScriptEvent(event, to);
}

MonoString* Event_ConvertCStringToString(const char* text)
{
  return NewMonoStringOrEmpty(text != nullptr ? text : "");
}

char* Event_ConvertStringToCString(char* oldText, MonoString* text)
{
  if (oldText != nullptr)
    BRIMO_FREE(kCommandNameLabel, oldText);
  if (text == nullptr)
    return nullptr;
  const LabeledString utf8 = MonoStringToUtf8String(text);
  char* copy = static_cast<char*>(BRIMO_MALLOC(kCommandNameLabel, utf8.size() + 1));
  memcpy(copy, utf8.c_str(), utf8.size() + 1);
  return copy;
}

// --- TextAsset -----------------------------------------------------------------------------------

MonoString* TextAsset_get_text(MonoObject* self)
{
  return CStringToMonoString(ScriptingObjectToObject<TextAsset>(self)->GetScript().c_str());
}

MonoArray* TextAsset_get_bytes(MonoObject* self)
{
  const LabeledString& script = ScriptingObjectToObject<TextAsset>(self)->GetScript();
  return ValuesToScriptArray(mono_get_byte_class(), reinterpret_cast<const uint8_t*>(script.data()), script.size());
}
