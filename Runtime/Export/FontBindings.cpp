/*
 * Lets scripts read and change a font's material and name list, and ask whether it has a
 * character. Each call first turns the managed wrapper into the native font through FontOf, then
 * converts the arguments or the result between managed and native form.
 */
#include "Runtime/Export/FontBindings.h"

#include <string>
#include <vector>
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Scripting/ScriptingArrays.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Shaders/Material.h"

namespace
{
Font& FontOf(MonoObject* self)
{
  return *ScriptingObjectToObject<Font>(self);
}
}

MonoObject* Font_get_material(MonoObject* self)
{
  return ObjectToScriptObject(FontOf(self).GetMaterial());
}

void Font_set_material(MonoObject* self, MonoObject* value)
{
  Font& font = FontOf(self);
  font.SetMaterial(ScriptingOptionalObjectArgument<Material>(value));
}

uint8_t Font_HasCharacter(MonoObject* self, uint16_t character)
{
  // The character is a single UTF-16 unit, so a code point above U+FFFF cannot be asked for whole.
  return FontOf(self).HasCharacter(character, 0, 0) ? 1 : 0;
}

MonoArray* Font_get_fontNames(MonoObject* self)
{
  const Font& font = FontOf(self);
  const std::vector<LabeledString> names(font.GetFontNames().begin(), font.GetFontNames().end());
  return StringVectorToScriptArray(names);
}

void Font_set_fontNames(MonoObject* self, MonoArray* value)
{
  Font& font = FontOf(self);
  std::vector<std::string> names;
  // A length of zero skips the loop and hands the font an empty list.
  const uintptr_t count = GetScriptArrayLengthOrZero(value);
  for (uintptr_t i = 0; i < count; ++i)
  {
    const LabeledString name = MonoStringToStdString(reinterpret_cast<MonoString*>(GetScriptArrayElement(value, i)));
    names.emplace_back(name.data(), name.size());
  }
  font.SetFontNames(names);
}
