/*
 * Pushes a level's stored look to where rendering reads it: fog to the device's built-in values,
 * default textures to the global shader properties, halo and flare strength to the live lights.
 * PostLoad does this once for a loaded or new object, and the setters repeat the part they touch.
 * Fog travels through ApplyFogParams and ambient through SetupAmbient, both of which convert the
 * stored gamma colours on the way out. Device work is skipped when no device exists, while the fog
 * mode in effect is set regardless.
 */
#include "Runtime/Camera/RenderSettings.h"

#include <algorithm>
#include <cmath>
#include "External/glazekit/Library/PropertySheet.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderingGlobals.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TransferNameConversions.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/dynamic_array.h"

namespace
{
// The built-in resource a spot light without cookie projects.
constexpr const char* kDefaultSpotCookieName = "Soft.psd";

// Repeats a scalar in all four components, so it can be sent as a vector and read from any of
// them.
Vector4f Splat(float value)
{
  return Vector4f(value, value, value, value);
}

Vector4f ToVector(const ColorRGBAf& color)
{
  return Vector4f(color.r, color.g, color.b, color.a);
}
}

// Stores the same defaults as the member initialisers in the header, so a change to one list
// belongs in the other. Nothing is pushed to the device here, and the material and texture
// references keep their values.
void RenderSettings::Reset()
{
  Super::Reset();
  m_FogColor = ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f);
  m_Fog = false;
  m_FogMode = kFogExp2;
  m_LinearFogStart = 0.0f;
  m_LinearFogEnd = 300.0f;
  m_FogDensity = 0.01f;
  m_AmbientLight = ColorRGBAf(0.2f, 0.2f, 0.2f, 1.0f);
  m_FlareStrength = 1.0f;
  m_HaloStrength = 0.5f;
}

void RenderSettings::CheckConsistency()
{
  Super::CheckConsistency();
  m_FogDensity = ClampOrLower(m_FogDensity, 0.0f, 1.0f);
  m_HaloStrength = ClampOrLower(m_HaloStrength, 0.0f, 1.0f);
}

void RenderSettings::PostLoad(PostLoadMode mode)
{
  Super::PostLoad(mode);
  GlazeKit::PropertySheet& globals = GlazeKit::GetGlobalProperties();
  globals.SetTexture(LightPropertyNames::lightTextureB0, GetBuiltinAttenuationTexture());
  ApplyFogParams();
  // Resolved once, so the test and the binding below see the same object.
  Texture2D* halo = m_HaloTexture;
  globals.SetTexture(HaloPropertyNames::haloFalloff, halo != nullptr ? halo : GetBuiltinHaloTexture());
  if (IsGfxDevice())
    GetGfxDevice().DisableLights(0);
  // Runs on each load, so lights that already exist join the list of these settings.
  AdoptLiveLights();
  if ((mode & kPostLoadFromFile) == 0)
    UpdateLightHalosAndFlares();
}

void RenderSettings::SetHaloStrength(float strength)
{
  // Stored before the walk, so a light that reads the strength while updating its entries sees the
  // new one.
  m_HaloStrength = strength;
  UpdateLightHalosAndFlares();
}

void RenderSettings::SetFlareStrength(float strength)
{
  m_FlareStrength = strength;
  UpdateLightHalosAndFlares();
}

// Walks a snapshot taken before the first visit. A light made by a visit is not reached, and a
// visit must not destroy lights, because the array holds raw pointers to those still to come.
template<class Visit>
void RenderSettings::ForEachLiveLight(Visit visit)
{
  dynamic_array<Object*> lights(kMemTempAlloc);
  CollectObjectsOfClass(Light::kClassID, &lights, true);
  for (Object* object : lights)
    visit(static_cast<Light&>(*object));
}

void RenderSettings::UpdateLightHalosAndFlares()
{
  ForEachLiveLight([](Light& light) {
    light.UpdateHaloEntry();
    light.UpdateFlareEntry();
  });
}

void RenderSettings::AdoptLiveLights()
{
  ForEachLiveLight([this](Light& light) {
    // The listed test keeps a light from being added twice when PostLoad runs again.
    if (light.IsAddedToManager() && !light.IsListed())
      m_LightManager.AddLight(light);
  });
}

void RenderSettings::ApplyFogParams() const
{
  if (IsGfxDevice())
  {
    BuiltinShaderParamValues& values = GetGfxDevice().GetBuiltinParamValues();
    values.SetVectorParam(kShaderVecFogStart, Splat(m_LinearFogStart));
    values.SetVectorParam(kShaderVecFogEnd, Splat(m_LinearFogEnd));
    values.SetVectorParam(kShaderVecFogDensity, Splat(m_FogDensity));
    // Only the pushed copy is converted; the stored colour stays as set, so repeated calls do not
    // convert it twice.
    values.SetVectorParam(kShaderVecFogColor, ToVector(GammaToLinearColor(m_FogColor)));
  }
  // Outside the device test, so passes see the right mode even without a device. With fog off the
  // stored mode is kept but kFogDisabled is published.
  SetFogModeInEffect(m_Fog ? m_FogMode : kFogDisabled);
}

void RenderSettings::SetupAmbient() const
{
  if (!IsGfxDevice())
    return;
  const ColorRGBAf linear = GammaToLinearColor(m_AmbientLight);
  // In gamma space the default ambient of 0.2, 0.2, 0.2, 1 is sent as 0.1, 0.1, 0.1, 0.5: alpha is
  // halved too.
  const float ambient[4] = {linear.r * 0.5f, linear.g * 0.5f, linear.b * 0.5f, linear.a * 0.5f};
  GetGfxDevice().SetAmbient(ambient);
}

// With density 0.01 and distance 100 the product is 1 and the factor 1 - exp(-1), about 0.63.
// Distance 0 gives 0, and squaring makes the sign of the distance irrelevant.
float RenderSettings::CalcFogFactor(float distance) const
{
  if (!m_Fog)
    return 0.0f;
  const float scaled = m_FogDensity * distance;
  return 1.0f - std::exp(-(scaled * scaled));
}

Material* RenderSettings::GetSkyboxMaterial() const
{
  return m_SkyboxMaterial;
}

Texture2D* RenderSettings::GetDefaultSpotCookie()
{
  if (Texture2D* cookie = m_SpotCookie)
    return cookie;
  // Remembered by id rather than by pointer, so a cookie destroyed since the last call fails to
  // resolve and is looked up again.
  if (Texture2D* remembered = dynamic_instanceID_cast<Texture2D*>(m_BuiltinSpotCookie))
    return remembered;
  m_BuiltinSpotCookie = 0;
  const PrimitiveHooks& hooks = GetPrimitiveHooks();
  Object* found = hooks.getBuiltinResource != nullptr ? hooks.getBuiltinResource(Texture2D::kClassID, kDefaultSpotCookieName)
                                                      : nullptr;
  Texture2D* cookie = found != nullptr && found->IsDerivedFrom(Texture2D::kClassID) ? static_cast<Texture2D*>(found) : nullptr;
  // A failed lookup stores 0, so the next call asks the hook again instead of settling on the
  // procedural texture.
  m_BuiltinSpotCookie = cookie != nullptr ? cookie->GetInstanceID() : 0;
  // Without a resources file that has one, the procedural cookie: a spot
  // light that binds nothing would sample the previous light's texture.
  return cookie != nullptr ? cookie : GetBuiltinSpotCookieTexture();
}

// The old name lets data saved with "m_Ambient" load into m_AmbientLight.
void RenderSettings::InitializeClass()
{
  RegisterOldFieldName("RenderSettings", "m_Ambient", "m_AmbientLight");
  CreateBuiltinTextures();
}

void RenderSettings::CleanupClass()
{
  DestroyBuiltinTextures();
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(RenderSettings)

RenderSettings* GetRenderSettingsPtr()
{
  return static_cast<RenderSettings*>(GetManagerFromSlot(kRenderSettingsSlot));
}

// The manager is a member of the settings object, so the pointer must not be kept beyond the life
// of those settings.
LightManager* GetLightManagerPtr()
{
  RenderSettings* settings = GetRenderSettingsPtr();
  return settings != nullptr ? &settings->GetLightManager() : nullptr;
}
