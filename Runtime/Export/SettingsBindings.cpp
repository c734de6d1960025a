/*
 * Connects script properties for quality, lightmaps, light probes and occlusion to the native
 * objects that hold the values. Quality properties share two templates, one reading a field of the
 * current level and one calling a setter on the manager, while the level-changing calls meet in a
 * single helper. Texture limits, queued frames and colour space bypass those templates and go to
 * the texture class, the graphics device and the player settings. Lightmap entries are translated
 * between managed objects and native records through fields looked up by name. Instance methods
 * resolve their managed self to a native object first, and array arguments are validated before
 * native data is changed.
 */
#include "Runtime/Export/SettingsBindings.h"
#include <algorithm>
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Scripting/ScriptingArrays.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/OcclusionArea.h"
#include "Runtime/Camera/OcclusionPortal.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingBindings.h"

namespace
{
  // Both ends are inclusive and are used to clamp script input; the lower one also serves as the
  // getter's answer when there is no graphics device.
  constexpr int32_t kMinQueuedFrames = -1;
  constexpr int32_t kMaxQueuedFrames = 10;

  // The pointer to member picks the field and fixes the return type, so one body serves int, float
  // and bool properties. T{} gives 0, 0.0f or false when there is no manager.
  template<class T>
  T CurrentField(T QualitySetting::*field)
  {
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr ? quality->GetCurrent().*field : T{};
  }

  // T is deduced from both the setter and the value, and the two must agree exactly. A byte from a
  // script therefore has to become a bool before it is passed to a bool setter, as the soft
  // vegetation property does with value != 0.
  template<class T>
  void SetCurrentField(void (QualitySettings::*setter)(T), T value)
  {
    if (QualitySettings* quality = GetQualitySettingsPtr())
      (quality->*setter)(value);
  }

  // The index is relative to the current level when `relative`; the quality
  // settings clamp it into the list, so stepping past either end re-applies
  // the end level.
  void SelectLevel(int32_t index, bool relative, bool applyExpensiveChanges)
  {
    // With six levels and the last one, 5, current, a step of +1 asks for 6 and is clamped back to
    // 5; a step of -1 asks for 4. An absolute call passes the index on unchanged.
    if (QualitySettings* quality = GetQualitySettingsPtr())
      quality->SetCurrentIndex(relative ? quality->GetCurrentIndex() + index : index, applyExpensiveChanges);
  }
}

int32_t QualitySettings_GetQualityLevel()
{
  const QualitySettings* quality = GetQualitySettingsPtr();
  return quality != nullptr ? quality->GetCurrentIndex() : 0;
}

void QualitySettings_SetQualityLevel(int32_t index, uint8_t applyExpensiveChanges)
{
  SelectLevel(index, false, applyExpensiveChanges != 0);
}

void QualitySettings_set_currentLevel(int32_t index)
{
  // Unlike QualitySettings_SetQualityLevel, this form gives the script no choice: expensive
  // changes are always applied.
  SelectLevel(index, false, true);
}

void QualitySettings_IncreaseLevel(uint8_t applyExpensiveChanges)
{
  SelectLevel(1, true, applyExpensiveChanges != 0);
}

void QualitySettings_DecreaseLevel(uint8_t applyExpensiveChanges)
{
  SelectLevel(-1, true, applyExpensiveChanges != 0);
}

MonoArray* QualitySettings_get_names()
{
  const QualitySettings* quality = GetQualitySettingsPtr();
  // Both branches yield a vector by value, so the temporary lives until the conversion to a script
  // array has finished. Without a manager the script gets the conversion of an empty list.
  return StringVectorToScriptArray(quality != nullptr ? quality->GetNames() : std::vector<LabeledString>{});
}

int32_t QualitySettings_get_pixelLightCount()
{
  return CurrentField(&QualitySetting::pixelLightCount);
}

void QualitySettings_set_pixelLightCount(int32_t value)
{
  SetCurrentField(&QualitySettings::SetPixelLightCount, value);
}

int32_t QualitySettings_get_shadowProjection()
{
  return CurrentField(&QualitySetting::shadowProjection);
}

void QualitySettings_set_shadowProjection(int32_t value)
{
  SetCurrentField(&QualitySettings::SetShadowProjection, value);
}

int32_t QualitySettings_get_shadowCascades()
{
  return CurrentField(&QualitySetting::shadowCascades);
}

void QualitySettings_set_shadowCascades(int32_t value)
{
  SetCurrentField(&QualitySettings::SetShadowCascades, value);
}

float QualitySettings_get_shadowDistance()
{
  return CurrentField(&QualitySetting::shadowDistance);
}

void QualitySettings_set_shadowDistance(float value)
{
  SetCurrentField(&QualitySettings::SetShadowDistance, value);
}

uint8_t QualitySettings_get_softVegetation()
{
  // When the manager is missing the template returns false, which becomes 0 here like a level that
  // has the option off.
  return CurrentField(&QualitySetting::softVegetation) ? 1 : 0;
}

void QualitySettings_set_softVegetation(uint8_t value)
{
  SetCurrentField(&QualitySettings::SetSoftVegetation, value != 0);
}

int32_t QualitySettings_get_vSyncCount()
{
  return CurrentField(&QualitySetting::vSyncCount);
}

void QualitySettings_set_vSyncCount(int32_t value)
{
  SetCurrentField(&QualitySettings::SetVSyncCount, value);
}

int32_t QualitySettings_get_antiAliasing()
{
  return CurrentField(&QualitySetting::antiAliasing);
}

void QualitySettings_set_antiAliasing(int32_t value)
{
  SetCurrentField(&QualitySettings::SetAntiAliasing, value);
}

float QualitySettings_get_lodBias()
{
  return CurrentField(&QualitySetting::lodBias);
}

void QualitySettings_set_lodBias(float value)
{
  SetCurrentField(&QualitySettings::SetLODBias, value);
}

int32_t QualitySettings_get_maximumLODLevel()
{
  return CurrentField(&QualitySetting::maximumLODLevel);
}

void QualitySettings_set_maximumLODLevel(int32_t value)
{
  SetCurrentField(&QualitySettings::SetMaximumLODLevel, value);
}

int32_t QualitySettings_get_blendWeights()
{
  return CurrentField(&QualitySetting::blendWeights);
}

void QualitySettings_set_blendWeights(int32_t value)
{
  SetCurrentField(&QualitySettings::SetBlendWeights, value);
}

int32_t QualitySettings_get_masterTextureLimit()
{
  // This value and the anisotropic mode come from static accessors on Texture, so they do not
  // depend on the quality settings manager being loaded.
  return Texture::GetMasterTextureLimit();
}

void QualitySettings_set_masterTextureLimit(int32_t value)
{
  Texture::SetMasterTextureLimit(value, true);
}

int32_t QualitySettings_get_anisotropicFiltering()
{
  return Texture::GetAnisotropicFiltering();
}

void QualitySettings_set_anisotropicFiltering(int32_t value)
{
  Texture::SetAnisotropicFiltering(value);
}

int32_t QualitySettings_get_maxQueuedFrames()
{
  // The device is tested first because GetGfxDevice returns something to call through directly,
  // with no null to check afterwards.
  return IsGfxDevice() ? GetGfxDevice().GetMaxBufferedFrames() : kMinQueuedFrames;
}

void QualitySettings_set_maxQueuedFrames(int32_t value)
{
  // A request of 25 reaches the device as 10 and one of -5 as -1. Without a device the value is
  // dropped, not remembered for later.
  if (IsGfxDevice())
    GetGfxDevice().SetMaxBufferedFrames(std::clamp(value, kMinQueuedFrames, kMaxQueuedFrames));
}

int32_t QualitySettings_get_desiredColorSpace()
{
  const PlayerSettings* player = GetPlayerSettingsPtr();
  // Returns the stored choice as it is, while the active getter below asks the player settings for
  // the valid one; the two can differ.
  return player != nullptr ? player->m_ActiveColorSpace : kGammaColorSpace;
}

int32_t QualitySettings_get_activeColorSpace()
{
  const PlayerSettings* player = GetPlayerSettingsPtr();
  return player != nullptr ? player->GetValidColorSpace() : kGammaColorSpace;
}

namespace
{
// The managed LightmapData's far and near lightmap fields.
struct LightmapDataFields
{
  // A null klass marks the whole set as unusable, so callers need to test only this member before
  // using the two fields.
  MonoClass* klass = nullptr;
  MonoClassField* lightmapFar = nullptr;
  MonoClassField* lightmapNear = nullptr;
};

// Floats per probe: 9 coefficients for each of 3 colour channels, 27 in all. The array length
// checks and the flat copies below depend on it.
constexpr int32_t kProbeCoefficientCount = LightProbeCoefficients::kCount;

// The pointer to member selects which cached class to return, so one null check on the Mono
// manager covers the element classes of the arrays built below.
MonoClass* LightmapCommonClass(MonoClass* CommonScriptingClasses::*member)
{
  const MonoManager* manager = GetMonoManager();
  return manager != nullptr ? manager->GetCommonClasses().*member : nullptr;
}

// Found on each call: the engine assembly may have been reloaded.
LightmapDataFields FindLightmapDataFields()
{
  LightmapDataFields fields;
  const MonoManager* manager = GetMonoManager();
  fields.klass = manager != nullptr ? manager->FindEngineClass("LightmapData", false) : nullptr;
  if (fields.klass != nullptr)
  {
    fields.lightmapFar = mono_class_get_field_from_name(fields.klass, "m_Far");
    fields.lightmapNear = mono_class_get_field_from_name(fields.klass, "m_Near");
  }
  // Finding the class is not enough: if either field is missing, klass is cleared so that no
  // caller goes on with half a layout.
  if (fields.lightmapFar == nullptr || fields.lightmapNear == nullptr)
    fields.klass = nullptr;
  return fields;
}

MonoObject* FieldObject(MonoObject* object, MonoClassField* field)
{
  // For a field of reference type Mono writes the object reference itself to the given address,
  // hence the pointer to a pointer. A field holding null leaves the result null.
  MonoObject* value = nullptr;
  mono_field_get_value(object, field, &value);
  return value;
}

// The id of a lightmap a script names: 0 for null or anything but a 2D texture.
int32_t LightmapTextureID(MonoObject* texture)
{
  if (texture == nullptr)
    return 0;
  // The class ID restricts the lookup to 2D textures. Another kind of object gives null here and
  // so ID 0, the same as an empty slot, instead of an error.
  const Object* object = ResolveWrapperObject(texture, Texture2D::kClassID);
  return object != nullptr ? object->GetInstanceID() : 0;
}

LightProbes& ProbesOf(MonoObject* self)
{
  return *ScriptingObjectToObject<LightProbes>(self);
}
}

// --- LightmapSettings --------------------------------------------------------------------

MonoArray* LightmapSettings_get_lightmaps()
{
  const LightmapSettings* settings = GetLightmapSettings();
  const LightmapDataFields fields = FindLightmapDataFields();
  // The count is 0 when there are no settings, which keeps the loop below from ever dereferencing
  // the null pointer.
  const size_t count = settings != nullptr ? settings->GetLightmaps().size() : 0;
  MonoArray* result = CreateScriptArray(fields.klass, count);
  if (result == nullptr)
    return nullptr;
  for (size_t i = 0; i < count; ++i)
  {
    const LightmapData& entry = settings->GetLightmaps()[i];
    // Each entry gets a fresh managed object, so a script that edits one changes only its own copy
    // and must assign the array back for the edit to take effect.
    MonoObject* data = mono_object_new(mono_domain_get(), fields.klass);
    if (data == nullptr)
      return nullptr;
    // Field stores go through the runtime: they carry the write barrier.
    mono_field_set_value(data, fields.lightmapFar, ObjectToScriptObject(static_cast<Texture2D*>(entry.m_Lightmap)));
    // The indirect lightmap pairs with the near field and the main lightmap with the far one. The
    // setter uses the same pairing; changing one side alone would swap textures on a round trip.
    mono_field_set_value(data, fields.lightmapNear,
                         ObjectToScriptObject(static_cast<Texture2D*>(entry.m_IndirectLightmap)));
    SetScriptArrayElement(result, i, data);
  }
  return result;
}

void LightmapSettings_set_lightmaps(MonoArray* value)
{
  ScriptingRequireArgument(value);
  const uintptr_t count = GetScriptArrayLength(value);
  // Every element is checked before the list changes.
  for (uintptr_t i = 0; i < count; ++i)
    ScriptingRequireArgument(GetScriptArrayElement(value, i));
  // The lookup follows the argument checks, so a null array or element is reported even when the
  // managed class cannot be found. In that case the call returns with the list unchanged.
  const LightmapDataFields fields = FindLightmapDataFields();
  if (fields.klass == nullptr)
    return;
  // The new list is assembled in temporary memory and handed over in one call, so the settings
  // never hold a partly converted list. An empty script array results in an empty list.
  dynamic_array<LightmapData> entries(kMemTempAlloc);
  entries.resize_initialized(count);
  for (uintptr_t i = 0; i < count; ++i)
  {
    MonoObject* element = GetScriptArrayElement(value, i);
    // Only the instance ID is stored, with 0 standing for no texture. The element cannot be null
    // here because the first loop has already checked them all.
    entries[i].m_Lightmap.SetInstanceID(LightmapTextureID(FieldObject(element, fields.lightmapFar)));
    entries[i].m_IndirectLightmap.SetInstanceID(LightmapTextureID(FieldObject(element, fields.lightmapNear)));
  }
  if (LightmapSettings* settings = GetLightmapSettings())
    settings->SetLightmaps(entries.data(), entries.size());
}

int32_t LightmapSettings_get_lightmapsMode()
{
  const LightmapSettings* settings = GetLightmapSettings();
  return settings != nullptr ? settings->GetLightmapsMode() : 0;
}

void LightmapSettings_set_lightmapsMode(int32_t value)
{
  if (LightmapSettings* settings = GetLightmapSettings())
    settings->SetLightmapsMode(value);
}

int32_t LightmapSettings_get_bakedColorSpace()
{
  const LightmapSettings* settings = GetLightmapSettings();
  return settings != nullptr ? settings->GetBakedColorSpace() : 0;
}

MonoObject* LightmapSettings_get_lightProbes()
{
  const LightmapSettings* settings = GetLightmapSettings();
  return settings != nullptr ? ObjectToScriptObject(settings->GetLightProbes()) : nullptr;
}

void LightmapSettings_set_lightProbes(MonoObject* value)
{
  // A script may pass null here, which is why the optional form of the argument helper is used;
  // the resulting pointer is wrapped in a PPtr before it is stored.
  LightProbes* probes = ScriptingOptionalObjectArgument<LightProbes>(value);
  if (LightmapSettings* settings = GetLightmapSettings())
    settings->SetLightProbes(PPtr<LightProbes>(probes));
}

// --- LightProbes -------------------------------------------------------------------------

MonoArray* LightProbes_get_positions(MonoObject* self)
{
  const dynamic_array<Vector3f>& positions = ProbesOf(self).GetPositions();
  return ValuesToScriptArray(LightmapCommonClass(&CommonScriptingClasses::vector3), positions.data(), positions.size());
}

MonoArray* LightProbes_get_coefficients(MonoObject* self)
{
  const dynamic_array<LightProbeCoefficients>& coefficients = ProbesOf(self).GetCoefficients();
  // The coefficients are handed out as one flat float run. That works only while the struct is
  // exactly its floats with no padding, so adding a member stops the build here.
  static_assert(sizeof(LightProbeCoefficients) == sizeof(float) * kProbeCoefficientCount);
  // An empty list has no element 0 to take an address from, so a null pointer goes with a length
  // of 0. Otherwise 4 probes give 4 * 27 = 108 floats.
  const float* first = coefficients.empty() ? nullptr : coefficients[0].sh;
  return ValuesToScriptArray(LightmapCommonClass(&CommonScriptingClasses::floatSingle), first,
                             coefficients.size() * kProbeCoefficientCount);
}

void LightProbes_set_coefficients(MonoObject* self, MonoArray* value)
{
  LightProbes& probes = ProbesOf(self);
  ScriptingRequireArgument(value);
  const uintptr_t length = GetScriptArrayLength(value);
  // The script can replace values but not the number of probes: an asset with 4 probes accepts
  // exactly 108 floats. The count is widened before multiplying so that the product is formed in
  // the array length's own type.
  if (length != uintptr_t(probes.GetProbeCount()) * kProbeCoefficientCount)
    RaiseArgumentException("Coefficients array must have probeCount*9*3 elements");
  // For an asset without probes the only valid array is empty, and the address of its element 0 is
  // not taken.
  probes.SetCoefficients(
    length != 0 ? static_cast<const float*>(GetScriptArrayElementAddress(value, sizeof(float), 0)) : nullptr,
    int32_t(length));
}

int32_t LightProbes_get_count(MonoObject* self)
{
  return ProbesOf(self).GetProbeCount();
}

int32_t LightProbes_get_cellCount(MonoObject* self)
{
  return ProbesOf(self).GetCellCount();
}

void LightProbes_GetInterpolatedLightProbe(MonoObject* self, const Vector3f* position, MonoObject* renderer,
                                           MonoArray* coefficients)
{
  ScriptingRequireArgument(coefficients);
  // The result is written straight into the script's array, so its length must be exactly 27
  // before the native call gets the address.
  if (GetScriptArrayLength(coefficients) != uintptr_t(kProbeCoefficientCount))
    RaiseArgumentException("Coefficients array must have 9*3 elements");
  Renderer* target = ScriptingOptionalObjectArgument<Renderer>(renderer);
  const LightProbes& probes = ProbesOf(self);
  // The cell, weights and t are extra inputs and outputs of the native call that scripts do not
  // see. They start fresh on each call, so no search state carries over from one query to the
  // next.
  int32_t cell = -1;
  Vector4f weights;
  float t = 0.0f;
  probes.GetInterpolatedLightProbe(*position, target, static_cast<float*>(GetScriptArrayElementAddress(coefficients, sizeof(float), 0)),
                                   cell, weights, t);
}

// --- OcclusionArea, OcclusionPortal -----------------------------------------------------

void OcclusionArea_INTERNAL_get_center(MonoObject* self, Vector3f* value)
{
  *value = ScriptingObjectToObject<OcclusionArea>(self)->GetCenter();
}

// Vectors cross the script boundary by address in these accessors, so value must point to a valid
// Vector3f for the length of the call.
void OcclusionArea_INTERNAL_set_center(MonoObject* self, const Vector3f* value)
{
  ScriptingObjectToObject<OcclusionArea>(self)->SetCenter(*value);
}

void OcclusionArea_INTERNAL_get_size(MonoObject* self, Vector3f* value)
{
  *value = ScriptingObjectToObject<OcclusionArea>(self)->GetSize();
}

void OcclusionArea_INTERNAL_set_size(MonoObject* self, const Vector3f* value)
{
  ScriptingObjectToObject<OcclusionArea>(self)->SetSize(*value);
}

uint8_t OcclusionPortal_get_open(MonoObject* self)
{
  // The portal's state is returned as a script byte; the setter does the reverse and treats any
  // non-zero byte as open.
  return ScriptingBool(ScriptingObjectToObject<OcclusionPortal>(self)->GetOpen());
}

void OcclusionPortal_set_open(MonoObject* self, uint8_t value)
{
  ScriptingObjectToObject<OcclusionPortal>(self)->SetOpen(value != 0);
}
