/*
 * Gives scripts access to lights, lens flares and the scene's render settings. Light and lens
 * flare calls resolve the managed wrapper and forward to that component. Render settings calls
 * take no self: they look up the one settings object on each call, and the ones written out here
 * cope with its absence by returning a fallback or dropping the write. The light query joins the
 * two sides, walking the light list that is reached through the render settings.
 */
#include "Runtime/Export/LightBindings.h"

#include <vector>
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Export/ManagerBindings.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Shaders/Material.h"

namespace
{
// The result is dereferenced unchecked, so this relies on the resolver raising for a wrapper with
// no light behind it.
Light& Lit(MonoObject* self)
{
  return *ScriptingObjectToObject<Light>(self);
}

// Layers a mask can hold.
constexpr int32_t kLayerCount = 32;
}

// --- Light -----------------------------------------------------------------------------

int32_t Light_get_type(MonoObject* self) { return Lit(self).GetType(); }
// Type, shadows and render mode cross as plain integers, and no range check is made on this side.
void Light_set_type(MonoObject* self, int32_t value) { Lit(self).SetType(value); }
void Light_INTERNAL_get_color(MonoObject* self, ColorRGBAf* value) { *value = Lit(self).GetColor(); }
void Light_INTERNAL_set_color(MonoObject* self, const ColorRGBAf* value) { Lit(self).SetColor(*value); }
float Light_get_intensity(MonoObject* self) { return Lit(self).GetIntensity(); }
void Light_set_intensity(MonoObject* self, float value) { Lit(self).SetIntensity(value); }
int32_t Light_get_shadows(MonoObject* self) { return Lit(self).GetShadows(); }
void Light_set_shadows(MonoObject* self, int32_t value) { Lit(self).SetShadows(value); }
// The shadow getters read fields of one settings record, but each setter goes through its own
// method on the light, so writes never go to the record directly from here.
float Light_get_shadowStrength(MonoObject* self) { return Lit(self).GetShadowSettings().m_Strength; }
void Light_set_shadowStrength(MonoObject* self, float value) { Lit(self).SetShadowStrength(value); }
float Light_get_shadowBias(MonoObject* self) { return Lit(self).GetShadowSettings().m_Bias; }
void Light_set_shadowBias(MonoObject* self, float value) { Lit(self).SetShadowBias(value); }
float Light_get_shadowSoftness(MonoObject* self) { return Lit(self).GetShadowSettings().m_Softness; }
void Light_set_shadowSoftness(MonoObject* self, float value) { Lit(self).SetShadowSoftness(value); }
float Light_get_shadowSoftnessFade(MonoObject* self) { return Lit(self).GetShadowSettings().m_SoftnessFade; }
void Light_set_shadowSoftnessFade(MonoObject* self, float value) { Lit(self).SetShadowSoftnessFade(value); }
float Light_get_range(MonoObject* self) { return Lit(self).GetRange(); }
void Light_set_range(MonoObject* self, float value) { Lit(self).SetRange(value); }
float Light_get_spotAngle(MonoObject* self) { return Lit(self).GetSpotAngle(); }
void Light_set_spotAngle(MonoObject* self, float value) { Lit(self).SetSpotAngle(value); }
MonoObject* Light_get_cookie(MonoObject* self) { return ObjectToScriptObject(Lit(self).GetCookie()); }
void Light_set_cookie(MonoObject* self, MonoObject* value)
{
  // Resolving the light in a statement of its own fixes the order: a bad self raises before the
  // texture argument is looked at.
  Light& light = Lit(self);
  light.SetCookie(ScriptingOptionalObjectArgument<Texture>(value));
}
MonoObject* Light_get_flare(MonoObject* self) { return ObjectToScriptObject(Lit(self).GetFlare()); }
void Light_set_flare(MonoObject* self, MonoObject* value)
{
  // Resolved first for the same reason as in the cookie setter.
  Light& light = Lit(self);
  // A null or destroyed flare means none.
  light.SetFlare(dynamic_instanceID_cast<Flare*>(ScriptingObjectArgumentID(value)));
}
int32_t Light_get_renderMode(MonoObject* self) { return Lit(self).GetRenderMode(); }
void Light_set_renderMode(MonoObject* self, int32_t value) { Lit(self).SetRenderMode(value); }
// The 32 bits are kept and only their signedness changes: a mask with every layer set, 0xFFFFFFFF,
// reads as -1 in a script, and setting -1 gives 0xFFFFFFFF again.
int32_t Light_get_cullingMask(MonoObject* self) { return int32_t(Lit(self).GetCullingMask()); }
void Light_set_cullingMask(MonoObject* self, int32_t value) { Lit(self).SetCullingMask(uint32_t(value)); }

// Finds the lights of one type whose culling mask includes the given layer, in the order of the
// light manager's list. The array is built from scratch on each call, so changing it does not
// affect the scene's list.
MonoArray* Light_GetLights(int32_t type, int32_t layer)
{
  std::vector<Object*> lights;
  RenderSettings* settings = GetRenderSettingsPtr();
  // The range check has to precede the shift below, since shifting a 32-bit value by a negative
  // amount or by 32 and more is undefined. A layer outside 0 to 31, or missing settings, leaves
  // the list empty and raises nothing here.
  if (settings != nullptr && layer >= 0 && layer < kLayerCount)
  {
    // Layer 8 gives 0x100, so a light with mask 0x101 matches and one with mask 0x1 does not. The
    // constant is unsigned so that layer 31 can use the top bit.
    const uint32_t bit = 1u << layer;
    for (ListNode<Light>& node : settings->GetLightManager().GetLights())
      if (node->GetType() == type && (node->GetCullingMask() & bit) != 0)
        lights.push_back(node.GetData());
  }
  // The class only types the resulting array. It stays null without a manager, and the array
  // helper is called even then, also for an empty list.
  const MonoManager* manager = GetMonoManager();
  MonoClass* lightClass = manager != nullptr ? manager->FindEngineClass("Light", false) : nullptr;
  return ObjectVectorToScriptArray(lights.data(), lights.size(), lightClass);
}

// --- LensFlare --------------------------------------------------------------------------

MonoObject* LensFlare_get_flare(MonoObject* self)
{
  return ObjectToScriptObject(ScriptingObjectToObject<LensFlare>(self)->GetFlare());
}
void LensFlare_set_flare(MonoObject* self, MonoObject* value)
{
  // The component is resolved before the flare argument, as in the light's setters.
  LensFlare& lensFlare = *ScriptingObjectToObject<LensFlare>(self);
  lensFlare.SetFlare(dynamic_instanceID_cast<Flare*>(ScriptingObjectArgumentID(value)));
}
float LensFlare_get_brightness(MonoObject* self) { return ScriptingObjectToObject<LensFlare>(self)->GetBrightness(); }
void LensFlare_set_brightness(MonoObject* self, float value) { ScriptingObjectToObject<LensFlare>(self)->SetBrightness(value); }
void LensFlare_INTERNAL_get_color(MonoObject* self, ColorRGBAf* value) { *value = ScriptingObjectToObject<LensFlare>(self)->GetColor(); }
void LensFlare_INTERNAL_set_color(MonoObject* self, const ColorRGBAf* value)
{
  ScriptingObjectToObject<LensFlare>(self)->SetColor(*value);
}

// --- RenderSettings ---------------------------------------------------------------------

uint8_t RenderSettings_get_fog() { return ReadManager(&GetRenderSettingsPtr, &RenderSettings::GetUseFog) ? 1 : 0; }
// The helpers take the function that finds the settings and the member to call on them, so these
// one-line properties need no null check of their own.
void RenderSettings_set_fog(uint8_t value) { WriteManager(&GetRenderSettingsPtr, &RenderSettings::SetUseFog, value != 0); }
int32_t RenderSettings_get_fogMode() { return ReadManager(&GetRenderSettingsPtr, &RenderSettings::GetFogMode); }
void RenderSettings_set_fogMode(int32_t value) { WriteManager(&GetRenderSettingsPtr, &RenderSettings::SetFogMode, value); }
void RenderSettings_INTERNAL_get_fogColor(ColorRGBAf* value)
{
  // The colour is returned through a pointer, so value has to be assigned on both paths; otherwise
  // the caller would read whatever its storage held. Without settings it gets zero in all four
  // channels.
  const RenderSettings* settings = GetRenderSettingsPtr();
  *value = settings != nullptr ? settings->GetFogColor() : ColorRGBAf(0, 0, 0, 0);
}
void RenderSettings_INTERNAL_set_fogColor(const ColorRGBAf* value)
{
  // With no settings object the new colour is dropped without an error.
  if (RenderSettings* settings = GetRenderSettingsPtr())
    settings->SetFogColor(*value);
}
float RenderSettings_get_fogDensity() { return ReadManager(&GetRenderSettingsPtr, &RenderSettings::GetFogDensity); }
void RenderSettings_set_fogDensity(float value) { WriteManager(&GetRenderSettingsPtr, &RenderSettings::SetFogDensity, value); }
float RenderSettings_get_fogStartDistance() { return ReadManager(&GetRenderSettingsPtr, &RenderSettings::GetLinearFogStart); }
// Start and end are set independently, and nothing here compares them: a start of 50 is passed on
// even while the end is 30.
void RenderSettings_set_fogStartDistance(float value) { WriteManager(&GetRenderSettingsPtr, &RenderSettings::SetLinearFogStart, value); }
float RenderSettings_get_fogEndDistance() { return ReadManager(&GetRenderSettingsPtr, &RenderSettings::GetLinearFogEnd); }
void RenderSettings_set_fogEndDistance(float value) { WriteManager(&GetRenderSettingsPtr, &RenderSettings::SetLinearFogEnd, value); }
void RenderSettings_INTERNAL_get_ambientLight(ColorRGBAf* value)
{
  // Falls back to zeros in the same way as the fog colour.
  const RenderSettings* settings = GetRenderSettingsPtr();
  *value = settings != nullptr ? settings->GetAmbientLight() : ColorRGBAf(0, 0, 0, 0);
}
void RenderSettings_INTERNAL_set_ambientLight(const ColorRGBAf* value)
{
  if (RenderSettings* settings = GetRenderSettingsPtr())
    settings->SetAmbientLight(*value);
}
float RenderSettings_get_haloStrength() { return ReadManager(&GetRenderSettingsPtr, &RenderSettings::GetHaloStrength); }
void RenderSettings_set_haloStrength(float value) { WriteManager(&GetRenderSettingsPtr, &RenderSettings::SetHaloStrength, value); }
float RenderSettings_get_flareStrength() { return ReadManager(&GetRenderSettingsPtr, &RenderSettings::GetFlareStrength); }
void RenderSettings_set_flareStrength(float value) { WriteManager(&GetRenderSettingsPtr, &RenderSettings::SetFlareStrength, value); }
MonoObject* RenderSettings_get_skybox()
{
  const RenderSettings* settings = GetRenderSettingsPtr();
  // A script sees null when there are no settings, so null alone does not tell it that settings
  // exist without a skybox.
  return settings != nullptr ? ObjectToScriptObject(settings->GetSkyboxMaterial()) : nullptr;
}
void RenderSettings_set_skybox(MonoObject* value)
{
  // The argument is resolved outside the check, so it is examined whether or not there are
  // settings to receive it.
  Material* material = ScriptingOptionalObjectArgument<Material>(value);
  if (RenderSettings* settings = GetRenderSettingsPtr())
    settings->SetSkyboxMaterial(material);
}
