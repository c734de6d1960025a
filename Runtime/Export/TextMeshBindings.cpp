/*
 * Scripts' property reads and writes on a text mesh are forwarded here to the native object. A
 * call first goes through TextMeshOf, which turns the wrapper into the native text mesh, and then
 * makes one getter or setter call on it. The functions keep no state of their own, so they can be
 * called in any order. Only text, font, alignment and anchor need converting on the way in.
 */
#include "Runtime/Export/TextMeshBindings.h"

#include <limits>
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingStrings.h"

namespace
{
TextMesh& TextMeshOf(MonoObject* self)
{
  return *ScriptingObjectToObject<TextMesh>(self);
}

// Anchors and alignments are stored in 16 bits: a value beyond them is kept
// out of range (laid out as the upper left, left aligned) rather than wrapped
// onto a valid one.
int16_t StoredShort(int32_t value)
{
  // For example, 65536 cast straight to 16 bits would become 0, a valid value; here it is stored
  // as 32767. Values below the range, such as -40000, also end up as 32767.
  if (value > std::numeric_limits<int16_t>::max() || value < std::numeric_limits<int16_t>::min())
    return std::numeric_limits<int16_t>::max();
  return int16_t(value);
}
}

MonoString* TextMesh_get_text(MonoObject* self)
{
  return StdStringToMonoString(TextMeshOf(self).GetText());
}

void TextMesh_set_text(MonoObject* self, MonoString* value)
{
  // Resolved before the string is converted, so a gone text mesh raises before that work is done.
  TextMesh& textMesh = TextMeshOf(self);
  // The UTF-8 copy is a temporary that lives until this statement ends, so the pointer is good
  // only during the SetText call.
  textMesh.SetText(MonoStringToUtf8String(value).c_str());
}

MonoObject* TextMesh_get_font(MonoObject* self)
{
  return ObjectToScriptObject(TextMeshOf(self).GetFontPPtr());
}

void TextMesh_set_font(MonoObject* self, MonoObject* value)
{
  TextMesh& textMesh = TextMeshOf(self);
  textMesh.SetFont(PPtr<Font>(ScriptingOptionalObjectArgument<Font>(value)));
}

int32_t TextMesh_get_fontSize(MonoObject* self)
{
  return TextMeshOf(self).GetFontSize();
}

void TextMesh_set_fontSize(MonoObject* self, int32_t value)
{
  TextMeshOf(self).SetFontSize(value);
}

int32_t TextMesh_get_fontStyle(MonoObject* self)
{
  return TextMeshOf(self).GetFontStyle();
}

void TextMesh_set_fontStyle(MonoObject* self, int32_t value)
{
  TextMeshOf(self).SetFontStyle(value);
}

float TextMesh_get_offsetZ(MonoObject* self)
{
  return TextMeshOf(self).GetOffsetZ();
}

void TextMesh_set_offsetZ(MonoObject* self, float value)
{
  TextMeshOf(self).SetOffsetZ(value);
}

int32_t TextMesh_get_alignment(MonoObject* self)
{
  return TextMeshOf(self).GetAlignment();
}

void TextMesh_set_alignment(MonoObject* self, int32_t value)
{
  TextMeshOf(self).SetAlignment(StoredShort(value));
}

int32_t TextMesh_get_anchor(MonoObject* self)
{
  return TextMeshOf(self).GetAnchor();
}

void TextMesh_set_anchor(MonoObject* self, int32_t value)
{
  TextMeshOf(self).SetAnchor(StoredShort(value));
}

float TextMesh_get_characterSize(MonoObject* self)
{
  return TextMeshOf(self).GetCharacterSize();
}

void TextMesh_set_characterSize(MonoObject* self, float value)
{
  TextMeshOf(self).SetCharacterSize(value);
}

float TextMesh_get_lineSpacing(MonoObject* self)
{
  return TextMeshOf(self).GetLineSpacing();
}

void TextMesh_set_lineSpacing(MonoObject* self, float value)
{
  TextMeshOf(self).SetLineSpacing(value);
}

float TextMesh_get_tabSize(MonoObject* self)
{
  return TextMeshOf(self).GetTabSize();
}

void TextMesh_set_tabSize(MonoObject* self, float value)
{
  TextMeshOf(self).SetTabSize(value);
}
