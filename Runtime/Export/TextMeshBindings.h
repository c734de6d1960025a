#pragma once
// The native side of BrimoEngine.TextMesh. Each call resolves the wrapper's
// text mesh (a null wrapper or a destroyed one raises NullReferenceException);
// a setter stores its value and lays the text out again only when the value
// changes. The font is the stored one (null when none is set).

#include <cstdint>
#include "Runtime/Mono/MonoTypes.h"

MonoString* TextMesh_get_text(MonoObject* self);
void TextMesh_set_text(MonoObject* self, MonoString* value);
MonoObject* TextMesh_get_font(MonoObject* self);
void TextMesh_set_font(MonoObject* self, MonoObject* value);
int32_t TextMesh_get_fontSize(MonoObject* self);
void TextMesh_set_fontSize(MonoObject* self, int32_t value);
int32_t TextMesh_get_fontStyle(MonoObject* self);
void TextMesh_set_fontStyle(MonoObject* self, int32_t value);
float TextMesh_get_offsetZ(MonoObject* self);
void TextMesh_set_offsetZ(MonoObject* self, float value);
int32_t TextMesh_get_alignment(MonoObject* self);
void TextMesh_set_alignment(MonoObject* self, int32_t value);
int32_t TextMesh_get_anchor(MonoObject* self);
void TextMesh_set_anchor(MonoObject* self, int32_t value);
float TextMesh_get_characterSize(MonoObject* self);
void TextMesh_set_characterSize(MonoObject* self, float value);
float TextMesh_get_lineSpacing(MonoObject* self);
void TextMesh_set_lineSpacing(MonoObject* self, float value);
float TextMesh_get_tabSize(MonoObject* self);
void TextMesh_set_tabSize(MonoObject* self, float value);
