/*
 * Carries script calls on a procedural material over to the native ProceduralMaterial. Most
 * functions follow one path: the managed self becomes a native reference, the managed name becomes
 * a std::string key, and the material does the work. Booleans cross as bytes holding 0 or 1, and
 * vectors and colours both travel as four floats. The description query is the one that takes the
 * input lock here: it copies the inputs into native summaries under the lock, then builds managed
 * objects from them once the lock is released. The queue and processor usage calls take no
 * material and go to the SubstanceSystem, if there is one.
 */
#include "Runtime/Export/ProceduralMaterialBindings.h"

#include <string>
#include <vector>
#include "Runtime/Graphics/SubstanceSystem.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingArrays.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Shaders/ProceduralMaterial.h"
#include "Runtime/Threads/Mutex.h"

namespace
{
// The result is dereferenced without a check here, so this relies on ScriptingObjectToObject
// raising for a null or destroyed material instead of returning null.
ProceduralMaterial& Procedural(MonoObject* self)
{
  return *ScriptingObjectToObject<ProceduralMaterial>(self);
}

// The input name as the engine keys it; a null name matches no input.
std::string ProceduralInputName(MonoString* name)
{
  if (name == nullptr)
    return std::string();
  // The returned string copies the bytes, so it stays valid after the converted text is destroyed
  // at the end of this function. The explicit size spares a search for the terminator.
  const LabeledString converted = MonoStringToUtf8String(name);
  return std::string(converted.c_str(), converted.size());
}

// Sets a field of a description by name; a field the engine assembly's class
// lacks is left alone.
void SetDescriptionField(MonoObject* description, MonoClass* klass, const char* name, void* value)
{
  // Mono reads the value argument by field type: for a value type it is the address of the data,
  // for a reference type it is the object pointer itself. That is why callers pass &input.type for
  // a number but the string or array object directly.
  if (MonoClassField* field = mono_class_get_field_from_name(klass, name))
    mono_field_set_value(description, field, value);
}

// What a description shows of one input, copied under the input lock so the
// managed objects are made without it (making them may collect).
struct ProceduralInputSummary
{
  std::string name;
  // Filled from the input's group, not from a label of its own.
  std::string label;
  int32_t type = 0;
  // Tells whether the input is clamped; the minimum, maximum and step below are copied either way.
  bool hasRange = false;
  float minimum = 0.0f;
  float maximum = 0.0f;
  float step = 0.0f;
  std::vector<LabeledString> options;
};
}

MonoArray* ProceduralMaterial_GetProceduralPropertyDescriptions(MonoObject* self)
{
  // Self is resolved before the lock is taken, so a dead material raises while the lock is not
  // held.
  ProceduralMaterial& material = Procedural(self);
  std::vector<ProceduralInputSummary> inputs;
  {
    // Held only to the end of this inner block. The copies must be complete by then, since nothing
    // below may read the material's inputs again.
    Mutex::AutoLock lock(GetProceduralInputLock());
    for (const SubstanceInput& input : material.GetInputs())
    {
      // The reference is good only until the next emplace_back, which may move the vector's
      // storage, so it is not kept beyond this pass.
      ProceduralInputSummary& summary = inputs.emplace_back();
      summary.name = input.name;
      summary.label = input.group;
      summary.type = input.type;
      summary.hasRange = (input.flags & SubstanceInput::kFlagClamp) != 0;
      summary.minimum = input.minimum;
      summary.maximum = input.maximum;
      summary.step = input.step;
      // Only the text of each choice is copied, in the order of enumValues, so an option's
      // position in the script array matches its position there.
      for (const SubstanceEnumItem& item : input.enumValues)
        summary.options.emplace_back(item.text.data(), item.text.size());
    }
  }
  MonoManager* manager = GetMonoManager();
  // Without a manager the class stays null and is still handed to CreateScriptArray; if no array
  // comes back, the loop is skipped and the script gets null.
  MonoClass* klass = manager != nullptr ? manager->GetCommonClasses().proceduralPropertyDescription : nullptr;
  MonoArray* array = CreateScriptArray(klass, inputs.size());
  for (size_t i = 0; array != nullptr && i < inputs.size(); ++i)
  {
    ProceduralInputSummary& input = inputs[i];
    // mono_object_new allocates zeroed memory and runs no constructor, so a field that is not set
    // below keeps its zero value.
    MonoObject* description = mono_object_new(mono_domain_get(), klass);
    // A failed allocation gives up the whole result, so the script never sees an array with
    // descriptions missing from its end.
    if (description == nullptr)
      return nullptr;
    // Stored before its fields are filled: from here the array keeps the description reachable
    // while the string and array allocations below may trigger a collection.
    SetScriptArrayElement(array, i, description);
    // A managed bool field takes one byte, so the flag is put into a uint8_t whose address can be
    // passed.
    uint8_t hasRange = input.hasRange ? 1 : 0;
    SetDescriptionField(description, klass, "name",
                        StdStringToMonoStringDirect(LabeledString(input.name.data(), input.name.size())));
    SetDescriptionField(description, klass, "label",
                        StdStringToMonoStringDirect(LabeledString(input.label.data(), input.label.size())));
    SetDescriptionField(description, klass, "type", &input.type);
    SetDescriptionField(description, klass, "hasRange", &hasRange);
    SetDescriptionField(description, klass, "minimum", &input.minimum);
    SetDescriptionField(description, klass, "maximum", &input.maximum);
    SetDescriptionField(description, klass, "step", &input.step);
    SetDescriptionField(description, klass, "enumOptions", StringVectorToScriptArray(input.options));
  }
  return array;
}

uint8_t ProceduralMaterial_HasProceduralProperty(MonoObject* self, MonoString* inputName)
{
  // A statement of its own, here and in the functions below, so that self is resolved before any
  // name is converted and a raise for a dead material comes before the std::string exists.
  ProceduralMaterial& material = Procedural(self);
  return material.HasProceduralProperty(ProceduralInputName(inputName)) ? 1 : 0;
}

uint8_t ProceduralMaterial_GetProceduralBoolean(MonoObject* self, MonoString* inputName)
{
  ProceduralMaterial& material = Procedural(self);
  return material.GetProceduralBoolean(ProceduralInputName(inputName)) ? 1 : 0;
}

void ProceduralMaterial_SetProceduralBoolean(MonoObject* self, MonoString* inputName, uint8_t value)
{
  ProceduralMaterial& material = Procedural(self);
  // Any nonzero byte counts as true.
  material.SetProceduralBoolean(ProceduralInputName(inputName), value != 0);
}

float ProceduralMaterial_GetProceduralFloat(MonoObject* self, MonoString* inputName)
{
  ProceduralMaterial& material = Procedural(self);
  return material.GetProceduralFloat(ProceduralInputName(inputName));
}

void ProceduralMaterial_SetProceduralFloat(MonoObject* self, MonoString* inputName, float value)
{
  ProceduralMaterial& material = Procedural(self);
  material.SetProceduralFloat(ProceduralInputName(inputName), value);
}

Vector4f ProceduralMaterial_GetProceduralVector(MonoObject* self, MonoString* inputName)
{
  ProceduralMaterial& material = Procedural(self);
  // Starts unset and is read back in full, so GetProceduralVector has to write all four elements,
  // also for a name that matches no input.
  float value[4];
  material.GetProceduralVector(ProceduralInputName(inputName), value);
  return Vector4f(value[0], value[1], value[2], value[3]);
}

void ProceduralMaterial_SetProceduralVector(MonoObject* self, MonoString* inputName, const Vector4f* value)
{
  ProceduralMaterial& material = Procedural(self);
  const float vector[4] = {value->x, value->y, value->z, value->w};
  material.SetProceduralVector(ProceduralInputName(inputName), vector);
}

// Colours have no storage path of their own: they use the vector calls with red, green, blue and
// alpha in the places of x, y, z and w.
ColorRGBAf ProceduralMaterial_GetProceduralColor(MonoObject* self, MonoString* inputName)
{
  ProceduralMaterial& material = Procedural(self);
  float value[4];
  material.GetProceduralVector(ProceduralInputName(inputName), value);
  return ColorRGBAf(value[0], value[1], value[2], value[3]);
}

void ProceduralMaterial_SetProceduralColor(MonoObject* self, MonoString* inputName, const ColorRGBAf* value)
{
  ProceduralMaterial& material = Procedural(self);
  // The order must match the getter above: an orange of r 1, g 0.5, b 0, a 1 is passed as {1, 0.5,
  // 0, 1}.
  const float vector[4] = {value->r, value->g, value->b, value->a};
  material.SetProceduralVector(ProceduralInputName(inputName), vector);
}

int32_t ProceduralMaterial_GetProceduralEnum(MonoObject* self, MonoString* inputName)
{
  ProceduralMaterial& material = Procedural(self);
  return material.GetProceduralEnum(ProceduralInputName(inputName));
}

void ProceduralMaterial_SetProceduralEnum(MonoObject* self, MonoString* inputName, int32_t index)
{
  ProceduralMaterial& material = Procedural(self);
  material.SetProceduralEnum(ProceduralInputName(inputName), index);
}

MonoObject* ProceduralMaterial_GetProceduralTexture(MonoObject* self, MonoString* inputName)
{
  ProceduralMaterial& material = Procedural(self);
  // The native texture is turned into its script object here; an input without a texture goes
  // through the same conversion as null.
  return ObjectToScriptObject(material.GetProceduralTexture(ProceduralInputName(inputName)));
}

void ProceduralMaterial_SetProceduralTexture(MonoObject* self, MonoString* inputName, MonoObject* texture)
{
  ProceduralMaterial& material = Procedural(self);
  // Any texture that is not a 2D texture (or one that is gone) clears the input.
  Texture2D* image = dynamic_instanceID_cast<Texture2D*>(ScriptingObjectArgumentID(texture));
  material.SetProceduralTexture(ProceduralInputName(inputName), image);
}

uint8_t ProceduralMaterial_IsProceduralPropertyCached(MonoObject* self, MonoString* inputName)
{
  ProceduralMaterial& material = Procedural(self);
  return material.IsProceduralPropertyCached(ProceduralInputName(inputName)) ? 1 : 0;
}

void ProceduralMaterial_CacheProceduralProperty(MonoObject* self, MonoString* inputName, uint8_t value)
{
  ProceduralMaterial& material = Procedural(self);
  material.CacheProceduralProperty(ProceduralInputName(inputName), value != 0);
}

void ProceduralMaterial_ClearCache(MonoObject* self) { Procedural(self).ClearCache(); }
int32_t ProceduralMaterial_get_cacheSize(MonoObject* self) { return Procedural(self).GetCacheSize(); }
void ProceduralMaterial_set_cacheSize(MonoObject* self, int32_t value) { Procedural(self).SetCacheSize(value); }

int32_t ProceduralMaterial_get_animationUpdateRate(MonoObject* self)
{
  return Procedural(self).GetAnimationUpdateRate();
}

void ProceduralMaterial_set_animationUpdateRate(MonoObject* self, int32_t value)
{
  Procedural(self).SetAnimationUpdateRate(value);
}

void ProceduralMaterial_RebuildTextures(MonoObject* self) { Procedural(self).RebuildTextures(); }
void ProceduralMaterial_RebuildTexturesImmediately(MonoObject* self) { Procedural(self).RebuildTexturesImmediately(); }
uint8_t ProceduralMaterial_get_isProcessing(MonoObject* self) { return Procedural(self).IsProcessing() ? 1 : 0; }

// Takes no material: it clears the queue of the whole procedural system, and does nothing when
// there is no system.
void ProceduralMaterial_StopRebuilds()
{
  if (SubstanceSystem* system = GetSubstanceSystem())
    system->ClearProcessingQueue();
}

uint8_t ProceduralMaterial_get_isLoadTimeGenerated(MonoObject* self)
{
  // The stored bit is negative, so a material with neither flag set counts as generated at load.
  // With only kFlagNotLoadTimeGenerated set the answer is 0; with kFlagAnimated set as well it is
  // 1 again.
  const uint32_t flags = Procedural(self).GetFlags();
  // An animated material generates at load whatever its loading setting says.
  const bool generated = (flags & ProceduralMaterial::kFlagAnimated) != 0 ||
                         (flags & ProceduralMaterial::kFlagNotLoadTimeGenerated) == 0;
  return generated ? 1 : 0;
}

// Changes just the one bit and writes the other flags back as they were. True clears the bit and
// false sets it, because the flag means "not generated". On an animated material, setting false is
// stored but the getter above still answers true.
void ProceduralMaterial_set_isLoadTimeGenerated(MonoObject* self, uint8_t value)
{
  ProceduralMaterial& material = Procedural(self);
  const uint32_t flags = material.GetFlags();
  material.SetFlags(value != 0 ? flags & ~ProceduralMaterial::kFlagNotLoadTimeGenerated
                               : flags | ProceduralMaterial::kFlagNotLoadTimeGenerated);
}

uint8_t ProceduralMaterial_get_isSupported() { return 1; }

int32_t ProceduralMaterial_get_substanceProcessorUsage()
{
  // Without a system the usage reads 0, and the setter below drops its value instead of keeping it
  // for later.
  const SubstanceSystem* system = GetSubstanceSystem();
  return system != nullptr ? system->GetProcessorUsage() : 0;
}

void ProceduralMaterial_set_substanceProcessorUsage(int32_t value)
{
  if (SubstanceSystem* system = GetSubstanceSystem())
    system->SetProcessorUsage(value);
}
