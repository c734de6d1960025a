/*
 * Checks that the managed value types have the same memory layout as their native counterparts,
 * because values are copied between the two as raw bytes. The native table is installed first and
 * kept as a span; once an engine assembly is loaded, its structs are compared field by field. A
 * mismatch is logged and invalidates the wrapper layout as well.
 */
#include "Runtime/Scripting/ScriptingValueTypes.h"
#include <algorithm>
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoShared.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
  // FIELD_ATTRIBUTE_STATIC of the runtime's field flags.
  constexpr uint32_t kFieldStatic = 0x10;

  std::span<const ScriptingValueTypeLayout> gLayouts;

  // Empty when the managed struct matches; else what differs.
  LabeledString CompareLayout(MonoImage* image, const ScriptingValueTypeLayout& layout)
  {
    // The runtime names a nested type Outer/Inner.
    LabeledString name(layout.managedName);
    // "Outer.Inner" is looked up as "Outer/Inner".
    std::replace(name.begin(), name.end(), '.', '/');
    MonoClass* klass = mono_class_from_name(image, "BrimoEngine", name.c_str());
    if (klass == nullptr || !mono_class_is_valuetype(klass))
      return "no such struct";
    const int32_t instanceSize = mono_class_instance_size(klass);
    // The runtime's size includes the object header: with a 16-byte header, 28 gives 12. The test
    // keeps the unsigned subtraction from wrapping.
    const uint32_t size = instanceSize > int32_t(kManagedObjectHeaderSize) ? uint32_t(instanceSize) - kManagedObjectHeaderSize : 0;
    uint32_t index = 0;
    void* iterator = nullptr;
    while (MonoClassField* field = mono_class_get_fields(klass, &iterator))
    {
      // Static fields take no space in an instance, so they must not advance index.
      if ((mono_field_get_flags(field) & kFieldStatic) != 0)
        continue;
      // Field offsets also count the header, which the native struct lacks.
      const uint32_t offset = uint32_t(mono_field_get_offset(field)) - kManagedObjectHeaderSize;
      // Must precede the read of offsets[index], which would otherwise run past the table.
      if (index >= layout.fieldCount)
        return FormatString("more than %u fields", layout.fieldCount);
      if (offset != layout.offsets[index])
        return FormatString("field %s at %u, native %u", mono_field_get_name(field), offset, layout.offsets[index]);
      ++index;
    }
    if (index != layout.fieldCount)
      return FormatString("%u fields, native %u", index, layout.fieldCount);
    // Catches differences the offsets cannot show, such as padding after the last field.
    if (size != layout.size)
      return FormatString("%u bytes, native %u", size, layout.size);
    return LabeledString();
  }
}

void SetScriptingValueTypeLayouts(std::span<const ScriptingValueTypeLayout> layouts)
{
  gLayouts = layouts;
}

std::span<const ScriptingValueTypeLayout> GetScriptingValueTypeLayouts()
{
  return gLayouts;
}

bool CheckScriptingValueTypeLayouts(MonoImage* engineImage, std::span<const ScriptingValueTypeLayout> layouts)
{
  bool matches = true;
  for (const ScriptingValueTypeLayout& layout : layouts)
  {
    const LabeledString difference = engineImage != nullptr ? CompareLayout(engineImage, layout) : LabeledString("no engine assembly");
    if (difference.empty())
      continue;
    ErrorString(FormatString("The engine assembly's value type %s does not have the player's layout: %s", layout.managedName,
                             difference.c_str())
                  .c_str());
    // Keeps going so that the log names each differing type.
    matches = false;
  }
  return matches;
}

bool CheckEngineValueTypeLayouts(MonoClass* engineObjectClass)
{
  // Without a class or an installed table there is nothing to compare, which counts as success.
  if (engineObjectClass == nullptr || gLayouts.empty())
    return true;
  if (CheckScriptingValueTypeLayouts(mono_class_get_image(engineObjectClass), gLayouts))
    return true;
  ClearScriptingWrapperLayout();
  return false;
}
