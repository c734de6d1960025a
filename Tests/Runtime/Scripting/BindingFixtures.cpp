/*
 * Native functions for scripts to call, which show whether arguments and results cross the managed
 * boundary intact. The value-type functions compare what arrives with a known byte pattern, count
 * differences in one global counter, and send back the pattern under another shift, so an argument
 * handed straight back is not mistaken for a result. The other functions take strings, arrays,
 * wrappers and instance arguments through the scripting helpers. The counter and the tint are
 * shared by all calls, and nothing here sets the counter back to zero.
 */
#include "Tests/Runtime/Scripting/BindingFixtures.h"
#include <algorithm>
#include <cstring>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingStrings.h"

namespace
{
  int32_t gMismatches = 0;
  ColorRGBAf gTint(0, 0, 0, 0);

  // Bytes of a float-only struct, a 32-bit colour and a layer mask.
  template<class T>
  void FillPattern(T& value, int32_t shift)
  {
    if constexpr (std::is_same_v<T, ColorRGBA32>)
    {
      uint8_t bytes[4] = {uint8_t(1 + shift), uint8_t(2 + shift), uint8_t(3 + shift), uint8_t(4 + shift)};
      memcpy(&value, bytes, sizeof(bytes));
    }
    else if constexpr (std::is_same_v<T, ScriptingLayerMask>)
    {
      // Shift 3 gives 0x80000004. The top bit is set, so a mask that loses its upper bits on the
      // way compares unequal.
      value.m_Bits = 0x80000001u + uint32_t(shift);
    }
    else
    {
      static_assert(sizeof(T) % sizeof(float) == 0);
      float floats[sizeof(T) / sizeof(float)];
      // A Vector3f with shift 1 becomes 2.5, 3.5, 4.5. Neighbouring fields differ, so swapped
      // fields show, and the values are exact in a float, so comparing bytes is sound.
      for (size_t k = 0; k < sizeof(T) / sizeof(float); ++k)
        floats[k] = float(k) + 1.5f + float(shift);
      memcpy(&value, floats, sizeof(T));
    }
  }

  template<class T>
  void ExpectPattern(const T* value, int32_t shift)
  {
    T expected;
    FillPattern(expected, shift);
    // Null is tested first because memcmp must not read through it. A mismatch is only counted and
    // the call carries on.
    if (value == nullptr || memcmp(value, &expected, sizeof(T)) != 0)
      ++gMismatches;
  }

  // The result is filled afresh, not derived from the argument, so a bad argument shows up only in
  // the counter.
  template<class T>
  T Echo(const T* value)
  {
    ExpectPattern(value, 0);
    T result;
    FillPattern(result, 1);
    return result;
  }

  // The position in this table is the index that callers pass, so reordering entries changes what
  // each index means.
  const char* const kRecordTexts[kFixtureRecordTextCount] = {
    kAnimationStateGoneText,        kAnimationEventGoneText, kWWWGoneText, kIDListSkipToControlIDGoneText,
    kIDListResetIdxGoneText, kIDListNextFromHintListGoneText,
  };
}

const char* FixtureRecordText(int32_t index)
{
  return kRecordTexts[index];
}

// Managed only forms the function names, while Native selects the C++ type. Echo returns its
// struct by value and EchoOut through a pointer, covering both conventions for each type.
#define BRIMO_VALUE_TYPE_FIXTURES(Managed, Native)                                  \
  Native Fixture_Echo_##Managed(const Native* value) { return Echo(value); }       \
  void Fixture_EchoOut_##Managed(const Native* value, Native* result)               \
  {                                                                                 \
    *result = Echo(value);                                                          \
  }                                                                                 \
  void Fixture_get_##Managed(Native* value) { FillPattern(*value, 2); }             \
  void Fixture_set_##Managed(const Native* value) { ExpectPattern(value, 3); }

BRIMO_VALUE_TYPE_FIXTURES(Vector2, Vector2f)
BRIMO_VALUE_TYPE_FIXTURES(Vector3, Vector3f)
BRIMO_VALUE_TYPE_FIXTURES(Vector4, Vector4f)
BRIMO_VALUE_TYPE_FIXTURES(Quaternion, Quaternionf)
BRIMO_VALUE_TYPE_FIXTURES(Matrix4x4, Matrix4x4f)
BRIMO_VALUE_TYPE_FIXTURES(Bounds, AABB)
BRIMO_VALUE_TYPE_FIXTURES(Rect, Rectf)
BRIMO_VALUE_TYPE_FIXTURES(Color, ColorRGBAf)
BRIMO_VALUE_TYPE_FIXTURES(Color32, ColorRGBA32)
BRIMO_VALUE_TYPE_FIXTURES(Ray, Ray)
BRIMO_VALUE_TYPE_FIXTURES(LayerMask, ScriptingLayerMask)
BRIMO_VALUE_TYPE_FIXTURES(Keyframe, FixtureKeyframe)

int32_t Fixture_get_mismatches()
{
  return gMismatches;
}

Vector3f Fixture_Scaled(MonoObject* self, const Vector3f* value)
{
  ScriptingRequireArgument(self);
  return *value * 2.0f;
}

void Fixture_get_tint(MonoObject* self, ColorRGBAf* value)
{
  ScriptingRequireArgument(self);
  *value = gTint;
}

void Fixture_set_tint(MonoObject* self, const ColorRGBAf* value)
{
  ScriptingRequireArgument(self);
  gTint = *value;
}

uint8_t Fixture_BoolArrives(uint8_t value)
{
  return value != 0 ? 1 : 0;
}

MonoString* Fixture_EchoString(MonoString* text)
{
  return StdStringToMonoString(MonoStringToStdString(text));
}

intptr_t Fixture_RecordAddress(MonoObject* wrapper, int32_t textIndex)
{
  // Valid indexes are 0 to 5. The check has to precede the table access below.
  if (textIndex < 0 || textIndex >= kFixtureRecordTextCount)
    RaiseArgumentException("no record text %d", textIndex);
  return reinterpret_cast<intptr_t>(ScriptingNativeRecord<void>(wrapper, kRecordTexts[textIndex]));
}

MonoString* Fixture_GameObjectNameOf(MonoObject* component)
{
  Component* self = ScriptingComponentOnGameObject<Component>(component);
  return CStringToMonoString(ScriptingGameObjectOf(*self).GetName());
}

MonoString* Fixture_RequiredObjectName(MonoObject* argument)
{
  return CStringToMonoString(ScriptingRequiredObjectArgument<Object>(argument)->GetName());
}

int32_t Fixture_ArgumentID(MonoObject* argument)
{
  return ScriptingObjectArgumentID(argument);
}

void Fixture_ConstructNative(MonoObject* self)
{
  MonoScript* script = ConstructObjectFromScript<MonoScript>(self, kMemBaseObject);
  script->SetName("MadeByScript");
}

MonoArray* Fixture_Reversed(MonoArray* values)
{
  // The values are reversed in a native copy, so the caller's array keeps its order.
  dynamic_array<Vector3f> copied;
  ScriptArrayToValues(values, copied);
  std::reverse(copied.begin(), copied.end());
  return ValuesToScriptArray(GetMonoManager()->GetCommonClasses().vector3, copied.data(), copied.size());
}

// Reads two adjacent 32-bit integers through the pointer, so {40, 2} gives 42.
int32_t Fixture_PairSum(const int32_t* self)
{
  return self[0] + self[1];
}
