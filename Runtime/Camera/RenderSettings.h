#pragma once
// RenderSettings: the level manager (class 104, slot 19) that holds the
// per-level look of the scene: fog, ambient light, the default skybox
// material, halo and flare strength, the halo falloff texture and the
// default spot-light cookie. It pushes fog and ambient to the device's
// built-in shader values and sets the fog mode in effect that material
// passes read; it owns the level's light manager. Main thread only.
//
// Stored values: CheckConsistency keeps the fog density and halo strength in
// 0 ... 1; references that name no live object count as null.

#include <cstdint>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Serialize/ObjectTransfer.h"

class Material;
class Texture2D;

class RenderSettings : public LevelGameManager
{
  BRIMO_OBJECT_CLASS(RenderSettings, LevelGameManager, 104)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  RenderSettings(MemLabelId label, ObjectCreationMode mode) : LevelGameManager(label, mode) {}

  void PostLoad(PostLoadMode mode) override;
  void CheckConsistency() override;
  void Reset() override;

  // Each stores the value, then applies the fog parameters.
  void SetUseFog(bool fog) { StoreAndApply(m_Fog, fog); }
  void SetFogColor(const ColorRGBAf& color) { StoreAndApply(m_FogColor, color); }
  void SetFogMode(int32_t mode) { StoreAndApply(m_FogMode, mode); }
  void SetFogDensity(float density) { StoreAndApply(m_FogDensity, density); }
  void SetLinearFogStart(float start) { StoreAndApply(m_LinearFogStart, start); }
  void SetLinearFogEnd(float end) { StoreAndApply(m_LinearFogEnd, end); }
  void SetAmbientLight(const ColorRGBAf& color) { StoreAndApply(m_AmbientLight, color); }
  // Both reach the lights' halos and flares at once.
  void SetHaloStrength(float strength);
  void SetFlareStrength(float strength);
  void SetSkyboxMaterial(PPtr<Material> material) { m_SkyboxMaterial = material; }

  bool GetUseFog() const { return m_Fog; }
  const ColorRGBAf& GetFogColor() const { return m_FogColor; }
  int32_t GetFogMode() const { return m_FogMode; }
  float GetFogDensity() const { return m_FogDensity; }
  float GetLinearFogStart() const { return m_LinearFogStart; }
  float GetLinearFogEnd() const { return m_LinearFogEnd; }
  const ColorRGBAf& GetAmbientLight() const { return m_AmbientLight; }
  float GetHaloStrength() const { return m_HaloStrength; }
  float GetFlareStrength() const { return m_FlareStrength; }
  Material* GetSkyboxMaterial() const;
  int32_t GetSkyboxMaterialID() const { return m_SkyboxMaterial.GetInstanceID(); }
  void SetHaloTexture(PPtr<Texture2D> texture) { m_HaloTexture = texture; }
  void SetSpotCookie(PPtr<Texture2D> texture) { m_SpotCookie = texture; }

  // Fog vectors and colour into the device's built-ins, then the fog mode in effect.
  void ApplyFogParams() const;
  // The ambient, linearised in linear space and halved, to the device.
  void SetupAmbient() const;
  // 0 with fog off; else 1 - exp(-(density × distance)²) whatever the mode.
  float CalcFogFactor(float distance) const;
  // The stored spot cookie when it resolves, else the built-in "Soft.psd".
  Texture2D* GetDefaultSpotCookie();

  // Every live light's halo and flare entries again, after a strength changed.
  void UpdateLightHalosAndFlares();

  LightManager& GetLightManager() { return m_LightManager; }

  // Registers the old field name and makes the engine's built-in textures
  // (the device exists by then); the clean-up lets a restarted class system
  // make them again.
  static void InitializeClass();
  static void CleanupClass();

private:
  // Lights that stay across a level change (or joined before these settings
  // took their slot) join this level's list.
  void AdoptLiveLights();
  // Calls visit on every live light, loaded or made.
  template<class Visit>
  static void ForEachLiveLight(Visit visit);

  template<class T>
  void StoreAndApply(T& field, const T& value)
  {
    field = value;
    ApplyFogParams();
  }

  bool m_Fog = false;
  ColorRGBAf m_FogColor{0.5f, 0.5f, 0.5f, 1.0f};
  int32_t m_FogMode = kFogExp2;
  float m_FogDensity = 0.01f;
  float m_LinearFogStart = 0.0f;
  float m_LinearFogEnd = 300.0f;
  ColorRGBAf m_AmbientLight{0.2f, 0.2f, 0.2f, 1.0f};
  PPtr<Material> m_SkyboxMaterial;
  float m_HaloStrength = 0.5f;
  float m_FlareStrength = 1.0f;
  PPtr<Texture2D> m_HaloTexture;
  PPtr<Texture2D> m_SpotCookie;

  LightManager m_LightManager;
  // The built-in spot cookie once found, by instance id.
  int32_t m_BuiltinSpotCookie = 0;
};

// The settings in slot 19; null when no level has them.
RenderSettings* GetRenderSettingsPtr();
// Their light manager; null without them.
LightManager* GetLightManagerPtr();

template<class TransferFunction>
void RenderSettings::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Fog, "m_Fog", 0x800);
  transfer.Align();
  transfer.Transfer(m_FogColor, "m_FogColor", 0x800);
  transfer.Transfer(m_FogMode, "m_FogMode", 0x800);
  transfer.Transfer(m_FogDensity, "m_FogDensity", 0x800);
  transfer.Transfer(m_LinearFogStart, "m_LinearFogStart", 0x800);
  transfer.Transfer(m_LinearFogEnd, "m_LinearFogEnd", 0x800);
  transfer.Transfer(m_AmbientLight, "m_AmbientLight", 0x800);
  transfer.Transfer(m_SkyboxMaterial, "m_SkyboxMaterial", 0x800);
  transfer.Transfer(m_HaloStrength, "m_HaloStrength");
  transfer.Transfer(m_FlareStrength, "m_FlareStrength");
  transfer.Transfer(m_HaloTexture, "m_HaloTexture");
  transfer.Transfer(m_SpotCookie, "m_SpotCookie");
}
