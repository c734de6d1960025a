/*
 * Copies GUI events between the native record and the managed Event object, looking up each
 * managed field by name through Mono. One table pairs the plain fields' managed names with their
 * native offsets, and reading and writing both walk it, so the two directions cover the same
 * fields. The command name takes its own path: the managed field holds a raw pointer to native
 * memory, so each crossing duplicates the text and the side being overwritten frees its old block.
 */
#include "Runtime/GUI/GUIEvent.h"
#include <cstring>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Threads/ThreadSanitizerBuild.h"

namespace
{
  constexpr MemLabelId kCommandNameLabel = kMemDefault;

  struct EventField
  {
    const char* name;
    // Bytes from the start of GUIEvent. Mono copies the managed field's full width to or from this
    // place, so both declarations must have the same size.
    size_t offset;
  };

  // The managed twin's plain fields; each is set by name, so the managed
  // class's own layout never decides which bytes are copied. The command
  // name is no plain field: it is duplicated, never copied as a pointer.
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
  constexpr const char* kCommandNameField = "m_CommandName";

  MonoClass* EventClass()
  {
    MonoManager* manager = GetMonoManager();
    return manager != nullptr ? manager->GetCommonClasses().guiEvent : nullptr;
  }
}

char* NewGUICommandName(const char* text, size_t length)
{
  // The extra byte holds the terminator: a length of 3 allocates 4 bytes and puts the zero at
  // index 3. The source itself need not be terminated.
  char* copy = static_cast<char*>(BRIMO_MALLOC(kCommandNameLabel, length + 1));
  memcpy(copy, text, length);
  copy[length] = '\0';
  // A script's event holds the name, and its finalizer frees it.
  ShowHandOffToThreadSanitizer(copy);
  return copy;
}

char* DuplicateGUICommandName(const char* text)
{
  return text != nullptr ? NewGUICommandName(text, strlen(text)) : nullptr;
}

void FreeGUICommandName(char* text)
{
  if (text == nullptr)
    return;
  ShowTakeOverToThreadSanitizer(text);
  BRIMO_FREE(kCommandNameLabel, text);
}

GUIEvent::GUIEvent(const GUIEvent& other)
  : type(other.type)
  , mousePositionX(other.mousePositionX)
  , mousePositionY(other.mousePositionY)
  , deltaX(other.deltaX)
  , deltaY(other.deltaY)
  , button(other.button)
  , modifiers(other.modifiers)
  , pressure(other.pressure)
  , clickCount(other.clickCount)
  , character(other.character)
  , keyCode(other.keyCode)
  , commandName(DuplicateGUICommandName(other.commandName))
{
}

GUIEvent& GUIEvent::operator=(const GUIEvent& other)
{
  // This only saves work, as SetCommandName copies before it frees and would survive
  // self-assignment.
  if (this == &other)
    return *this;
  type = other.type;
  mousePositionX = other.mousePositionX;
  mousePositionY = other.mousePositionY;
  deltaX = other.deltaX;
  deltaY = other.deltaY;
  button = other.button;
  modifiers = other.modifiers;
  pressure = other.pressure;
  clickCount = other.clickCount;
  character = other.character;
  keyCode = other.keyCode;
  SetCommandName(other.commandName);
  return *this;
}

GUIEvent::~GUIEvent()
{
  FreeGUICommandName(commandName);
}

void GUIEvent::SetCommandName(const char* name)
{
  // Copied before the old one goes: the text may be a part of it.
  char* copy = DuplicateGUICommandName(name);
  FreeGUICommandName(commandName);
  commandName = copy;
}

MonoObject* CreateScriptEvent(const GUIEvent& event)
{
  MonoClass* klass = EventClass();
  MonoObject* object = klass != nullptr ? MonoManager::NewScriptObject(klass) : nullptr;
  // A null object passes through harmlessly. For a real one, WriteScriptEvent frees the command
  // name pointer it finds, so the field must start out null.
  WriteScriptEvent(event, object);
  return object;
}

void ReadScriptEvent(MonoObject* scriptEvent, GUIEvent& event)
{
  // The class comes from the object itself, so reading works without asking the MonoManager.
  MonoClass* klass = scriptEvent != nullptr ? mono_object_get_class(scriptEvent) : nullptr;
  if (klass == nullptr)
    return;
  for (const EventField& field : kEventFields)
  {
    if (MonoClassField* managed = mono_class_get_field_from_name(klass, field.name))
      mono_field_get_value(scriptEvent, managed, reinterpret_cast<char*>(&event) + field.offset);
  }
  if (MonoClassField* managed = mono_class_get_field_from_name(klass, kCommandNameField))
  {
    // Only borrowed: the managed object still owns this text, and SetCommandName makes the
    // record's own copy. A null pointer clears the record's name.
    const char* name = nullptr;
    mono_field_get_value(scriptEvent, managed, &name);
    event.SetCommandName(name);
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
  if (MonoClassField* managed = mono_class_get_field_from_name(klass, kCommandNameField))
  {
    // The old pointer is fetched first but freed last, after the field holds the new copy. The
    // field thus never points at freed memory, and the source text stays valid even if it is the
    // old block.
    char* old = nullptr;
    mono_field_get_value(scriptEvent, managed, &old);
    char* copy = DuplicateGUICommandName(event.commandName);
    // Mono takes the address of the value for a value-type field, hence the pointer to the
    // pointer.
    mono_field_set_value(scriptEvent, managed, &copy);
    FreeGUICommandName(old);
  }
}

// Reads a single field, so checking whether a script used the event does not duplicate the command
// name.
int32_t GetScriptEventType(MonoObject* event)
{
  MonoClassField* field = event != nullptr ? mono_class_get_field_from_name(mono_object_get_class(event), "m_Type") : nullptr;
  int32_t type = kGUIIgnore;
  if (field != nullptr)
    mono_field_get_value(event, field, &type);
  return type;
}
