/*
 * Exposes the GUI's clip state, a single object reached through GetGUIClipState, to managed code.
 * Calls that change the clip stack or matrix together with an event run through WithGUIClipEvent,
 * which wraps the operation in a read and a write of the managed event. The remaining calls read
 * or set the state directly, convert points and rectangles, or hand out the blit and blend
 * materials.
 */
#include "Runtime/Export/GUIClipBindings.h"

#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/GUIEvent.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Shaders/Material.h"

namespace
{
// Runs op on a native copy of the managed event, then copies it back.
template<class Operation>
void WithGUIClipEvent(MonoObject* scriptEvent, int32_t type, Operation op)
{
  // The caller's type replaces the one read from the event, so op sees that type, and it is part
  // of the copy written back. The write comes last because op may change the event; if op is left
  // early, the managed event keeps its old contents.
  GUIEvent event;
  ReadScriptEvent(scriptEvent, event);
  event.type = type;
  op(GetGUIClipState(), event);
  WriteScriptEvent(event, scriptEvent);
}
}

void GUIClip_Begin(MonoObject* event, int32_t type)
{
  WithGUIClipEvent(event, type, [](GUIClipState& state, GUIEvent& e) { state.Begin(e); });
}

void GUIClip_Push(MonoObject* event, int32_t type, const Rectf* screenRect, const Vector2f* scrollOffset,
                  const Vector2f* renderOffset, uint8_t resetOffset)
{
  // Capturing by reference is sound because the operation runs before WithGUIClipEvent returns,
  // while the arguments are still alive.
  WithGUIClipEvent(event, type, [&](GUIClipState& state, GUIEvent& e) {
    state.Push(e, *screenRect, *scrollOffset, *renderOffset, resetOffset != 0);
  });
}

void GUIClip_Pop(MonoObject* event, int32_t type)
{
  WithGUIClipEvent(event, type, [](GUIClipState& state, GUIEvent& e) { state.Pop(e); });
}

void GUIClip_Reapply(MonoObject* event, int32_t type)
{
  WithGUIClipEvent(event, type, [](GUIClipState& state, GUIEvent& e) { state.Reapply(e); });
}

void GUIClip_SetMatrix(MonoObject* event, int32_t type, const Matrix4x4f* matrix)
{
  WithGUIClipEvent(event, type, [&](GUIClipState& state, GUIEvent& e) { state.SetMatrix(e, *matrix); });
}

void GUIClip_End(int32_t type)
{
  // Takes only the event type, so unlike Begin and Pop it leaves the managed event unwritten.
  GetGUIClipState().End(type);
}

void GUIClip_EndThroughException()
{
  GetGUIClipState().EndThroughException();
}

Matrix4x4f GUIClip_GetMatrix()
{
  return GetGUIClipState().matrix;
}

Vector2f GUIClip_Unclip_Vector2(const Vector2f* point)
{
  return GetGUIClipState().Unclip(*point);
}

Rectf GUIClip_Unclip_Rect(const Rectf* rect)
{
  return GetGUIClipState().Unclip(*rect);
}

Vector2f GUIClip_Clip_Vector2(const Vector2f* point)
{
  return GetGUIClipState().Clip(*point);
}

Rectf GUIClip_Clip_Rect(const Rectf* rect)
{
  return GetGUIClipState().Clip(*rect);
}

void GUIClip_INTERNAL_get_topmostRect(Rectf* value)
{
  *value = GetGUIClipState().GetTopRect();
}

void GUIClip_INTERNAL_get_visibleRect(Rectf* value)
{
  *value = GetGUIClipState().visibleRect;
}

uint8_t GUIClip_get_enabled()
{
  return GetGUIClipState().enabled ? 1 : 0;
}

void GUIClip_set_enabled(uint8_t value)
{
  // Sets the flag alone; no clip rectangle is recomputed here.
  GetGUIClipState().enabled = value != 0;
}

void GUIClip_SetGUIClipRect(const Rectf* rect)
{
  SetGUIClipRect(*rect);
}

void GUIClip_SetAbsoluteGUIScroll(const Vector2f* scroll)
{
  GetGUIClipState().SetAbsoluteGUIScroll(*scroll);
}

void GUIClip_SetAbsoluteMousePosition(const Vector2f* position)
{
  GetGUIClipState().SetAbsoluteMousePosition(*position);
}

Vector2f GUIClip_INTERNAL_GetAbsoluteMousePosition()
{
  return GetGUIClipState().absoluteMousePosition;
}

void GUI_InitializeGUIClipTexture()
{
  // The returned texture is dropped: the call is made for what the getter does.
  GetGUIClipTexture();
}

MonoObject* GUI_get_blitMaterial()
{
  return ObjectToScriptObject(GetGUIBlitMaterial());
}

MonoObject* GUI_get_blendMaterial()
{
  return ObjectToScriptObject(GetGUIBlendMaterial());
}
