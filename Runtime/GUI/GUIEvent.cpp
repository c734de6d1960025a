#include "Runtime/GUI/GUIEvent.h"
#include <cstddef>
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"

namespace
{
  struct EventField
  {
    const char* name;
    size_t offset;
  };

  // The managed twin's fields; each is set by name, so the managed class's
  // own layout never decides which bytes are copied.
  const EventField kEventFields[] = {
    {"m_Type", offsetof(GUIEvent, type)},
    {"m_MousePositionX", offsetof(GUIEvent, mousePositionX)},
    {"m_MousePositionY", offsetof(GUIEvent, mousePositionY)},
    {"m_DeltaX", offsetof(GUIEvent, deltaX)},
    {"m_DeltaY", offsetof(GUIEvent, deltaY)},
    {"m_Button", offsetof(GUIEvent, button)},
    {"m_Modifiers", offsetof(GUIEvent, modifiers)},
    {"m_Pressure", offsetof(GUIEvent, pressure)},
    {"m_ClickCount", offsetof(GUIEvent, clickCount)},
    {"m_Character", offsetof(GUIEvent, character)},
    {"m_KeyCode", offsetof(GUIEvent, keyCode)},
  };

  MonoClass* EventClass()
  {
    MonoManager* manager = GetMonoManager();
    return manager != nullptr ? manager->GetCommonClasses().guiEvent : nullptr;
  }
}

MonoObject* CreateScriptEvent(const GUIEvent& event)
{
  MonoClass* klass = EventClass();
  MonoObject* object = klass != nullptr ? MonoManager::NewScriptObject(klass) : nullptr;
  WriteScriptEvent(event, object);
  return object;
}

void ReadScriptEvent(MonoObject* scriptEvent, GUIEvent& event)
{
  MonoClass* klass = scriptEvent != nullptr ? mono_object_get_class(scriptEvent) : nullptr;
  if (klass == nullptr)
    return;
  for (const EventField& field : kEventFields)
  {
    if (MonoClassField* managed = mono_class_get_field_from_name(klass, field.name))
      mono_field_get_value(scriptEvent, managed, reinterpret_cast<char*>(&event) + field.offset);
  }
}

void WriteScriptEvent(const GUIEvent& event, MonoObject* scriptEvent)
{
  MonoClass* klass = scriptEvent != nullptr ? mono_object_get_class(scriptEvent) : nullptr;
  if (klass == nullptr)
    return;
  for (const EventField& field : kEventFields)
  {
    if (MonoClassField* managed = mono_class_get_field_from_name(klass, field.name))
      mono_field_set_value(scriptEvent, managed, const_cast<char*>(reinterpret_cast<const char*>(&event) + field.offset));
  }
}

int32_t GetScriptEventType(MonoObject* event)
{
  MonoClassField* field = event != nullptr ? mono_class_get_field_from_name(mono_object_get_class(event), "m_Type") : nullptr;
  int32_t type = kGUIIgnore;
  if (field != nullptr)
    mono_field_get_value(event, field, &type);
  return type;
}
