#pragma once
// The managed GUIClip class and the GUI's clip texture and materials. The
// calls that take an event copy the managed event in, change the copy and
// copy it back.

#include <cstdint>
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Mono/MonoTypes.h"

void GUIClip_Begin(MonoObject* event, int32_t type);
void GUIClip_Push(MonoObject* event, int32_t type, const Rectf* screenRect, const Vector2f* scrollOffset,
                  const Vector2f* renderOffset, uint8_t resetOffset);
void GUIClip_Pop(MonoObject* event, int32_t type);
void GUIClip_Reapply(MonoObject* event, int32_t type);
void GUIClip_SetMatrix(MonoObject* event, int32_t type, const Matrix4x4f* matrix);
void GUIClip_End(int32_t type);
void GUIClip_EndThroughException();
Matrix4x4f GUIClip_GetMatrix();
Vector2f GUIClip_Unclip_Vector2(const Vector2f* point);
Rectf GUIClip_Unclip_Rect(const Rectf* rect);
Vector2f GUIClip_Clip_Vector2(const Vector2f* point);
Rectf GUIClip_Clip_Rect(const Rectf* rect);
void GUIClip_INTERNAL_get_topmostRect(Rectf* value);
void GUIClip_INTERNAL_get_visibleRect(Rectf* value);
uint8_t GUIClip_get_enabled();
void GUIClip_set_enabled(uint8_t value);
void GUIClip_SetGUIClipRect(const Rectf* rect);
void GUIClip_SetAbsoluteGUIScroll(const Vector2f* scroll);
void GUIClip_SetAbsoluteMousePosition(const Vector2f* position);
Vector2f GUIClip_INTERNAL_GetAbsoluteMousePosition();

void GUI_InitializeGUIClipTexture();
MonoObject* GUI_get_blitMaterial();
MonoObject* GUI_get_blendMaterial();
