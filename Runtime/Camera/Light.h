#pragma once
// Light: the component (class 108) that lights the scene. It keeps the stored
// description of one light and the values the render loops read every frame
// without recomputing them: the final colour, the cookie or attenuation
// texture, the keyword that selects the light type, the cached world pose,
// the spot-cone terms and a ready-made fixed-function device record.
// Precalc recomputes them; every setter that changes the look runs it.
//
// Outside data: stored values are clamped by CheckConsistency (range,
// spot angle, cookie size, shadow bias, softness and fade); a cookie of the
// wrong kind for the light type is dropped, a spot cookie that is not square
// is dropped with an error. References that name no live object count as
// null. A range or cookie size of 0 and a type outside 0-3 never reach a
// division: such a light is not renderable and its terms stay finite.
//
// A light with m_DrawHalo owns an entry in the level's halo manager, and a
// light with a live flare asset one in the flare manager, while it is
// enabled on an active game object; Precalc keeps both entries up to date.
// Otherwise its halo handle is 0 and its flare handle -1.

#include <cstdint>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/BitField.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Texture;
struct MessageData;

enum LightType : int32_t
{
  kLightSpot = 0,
  kLightDirectional = 1,
  kLightPoint = 2,
  kLightArea = 3
};

enum LightShadows : int32_t
{
  kShadowsNone = 0,
  kShadowsHard = 1,
  kShadowsSoft = 2
};

enum LightRenderMode : int32_t
{
  kLightRenderModeAuto = 0,
  kLightRenderModeImportant = 1,
  kLightRenderModeNotImportant = 2
};

enum LightmappingMode : int32_t
{
  kLightmappingRealtimeOnly = 0,
  kLightmappingAuto = 1,
  kLightmappingBakedOnly = 2
};

// Which texture-space matrix a light uses.
enum LightTextureMode : int32_t
{
  kLightTextureSpot = 0,
  kLightTexturePoint = 1,
  kLightTextureDirectionalCookie = 2,
  kLightTextureNone = 3
};

// The light keywords, by their index in the global keyword set.
enum LightKeywordMode : int32_t
{
  kLightKeywordSpot = 0,
  kLightKeywordDirectional = 1,
  kLightKeywordDirectionalCookie = 2,
  kLightKeywordPoint = 3,
  kLightKeywordPointCookie = 4,
  kLightKeywordCount = 5
};

struct ShadowSettings
{
  int32_t m_Type = kShadowsNone;
  int32_t m_Resolution = -1;  // -1: the quality level's
  float m_Strength = 1.0f;
  float m_Bias = 0.05f;
  float m_Softness = 4.0f;
  float m_SoftnessFade = 1.0f;

  static const char* GetTypeString() { return "ShadowSettings"; }
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(m_Type, "m_Type");
    transfer.Transfer(m_Resolution, "m_Resolution");
    transfer.Transfer(m_Strength, "m_Strength");
    transfer.Transfer(m_Bias, "m_Bias");
    transfer.Transfer(m_Softness, "m_Softness");
    transfer.Transfer(m_SoftnessFade, "m_SoftnessFade");
  }
};

class Light : public Behaviour
{
  BRIMO_OBJECT_CLASS(Light, Behaviour, 108)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  Light(MemLabelId label, ObjectCreationMode mode);
  ~Light() override;

  void PostLoad(PostLoadMode mode) override;
  void CheckConsistency() override;
  void Reset() override;
  void JoinManagers() override;
  void LeaveManagers() override;

  void Precalc();
  void BuildDeviceLight(GfxVertexLight& out) const;
  void ApplyToDeviceLightSlot(int32_t slot);
  void EnableLightKeyword() const;
  void ComputeTextureMatrix(const Matrix4x4f& worldToLight, Matrix4x4f& out) const;
  void SetShaderProperties(float blend) const;
  int32_t GetEffectiveLightmapping() const;
  bool IsRenderable() const;
  Texture* GetCookie() const;
  float ApproximateAttenuation(float distanceSqr) const;
  // The "OnTransformChanged" handler.
  void TransformChanged(int32_t messageID, MessageData& data);

  int32_t GetType() const { return m_Type; }
  void SetType(int32_t type);
  const ColorRGBAf& GetColor() const { return m_Color; }
  void SetColor(const ColorRGBAf& color);
  float GetIntensity() const { return m_Intensity; }
  void SetIntensity(float intensity);
  int32_t GetShadows() const { return m_Shadows.m_Type; }
  void SetShadows(int32_t shadows);
  const ShadowSettings& GetShadowSettings() const { return m_Shadows; }
  void SetShadowStrength(float value) { m_Shadows.m_Strength = value; }
  void SetShadowBias(float value) { m_Shadows.m_Bias = value; }
  void SetShadowSoftness(float value) { m_Shadows.m_Softness = value; }
  void SetShadowSoftnessFade(float value) { m_Shadows.m_SoftnessFade = value; }
  float GetRange() const { return m_Range; }
  void SetRange(float range);
  float GetSpotAngle() const { return m_SpotAngle; }
  void SetSpotAngle(float angle);
  float GetCookieSize() const { return m_CookieSize; }
  void SetCookieSize(float size) { m_CookieSize = size; }
  PPtr<Texture> GetCookieRef() const { return m_Cookie; }
  void SetCookie(PPtr<Texture> cookie);
  int32_t GetFlareID() const { return m_Flare.GetInstanceID(); }
  // Null when unset or gone.
  Flare* GetFlare() const;
  // A changed flare reaches the flare manager at once while the light is on.
  void SetFlare(PPtr<Flare> flare);
  int32_t GetRenderMode() const { return m_RenderMode; }
  void SetRenderMode(int32_t mode);
  uint32_t GetCullingMask() const { return m_CullingMask.m_Bits; }
  void SetCullingMask(uint32_t mask) { m_CullingMask.m_Bits = mask; }
  int32_t GetLightmappingMode() const { return m_Lightmapping; }
  void SetLightmappingMode(int32_t mode) { m_Lightmapping = mode; }
  bool GetDrawHalo() const { return m_DrawHalo; }
  void SetDrawHalo(bool draw);
  bool GetActuallyLightmapped() const { return m_ActuallyLightmapped; }
  void SetActuallyLightmapped(bool baked) { m_ActuallyLightmapped = baked; }

  // Derived values, valid once Precalc has run.
  const ColorRGBAf& GetEffectiveColor() const { return m_EffectiveColor; }
  int32_t GetLightTextureID() const { return m_LightTexture; }
  int32_t GetTextureMode() const { return m_TextureMode; }
  int32_t GetKeywordMode() const { return m_KeywordMode; }
  float GetSpotCotangent() const { return m_SpotCotangent; }
  float GetSpotInverseCosine() const { return m_SpotInverseCosine; }
  const Matrix4x4f& GetWorldToLocalMatrix() const { return m_WorldToLocal; }
  const Vector3f& GetWorldPosition() const { return m_WorldPosition; }
  const GfxVertexLight& GetDeviceLight() const { return m_DeviceLight; }
  bool IsDeviceLightValid() const { return m_DeviceLightValid; }
  int32_t GetHaloHandle() const { return m_HaloHandle; }
  int32_t GetFlareHandle() const { return m_FlareHandle; }

  // Create, update or remove the light's entries in the halo and flare
  // managers.
  void UpdateHaloEntry();
  void UpdateFlareEntry();

  ListNode<Light>& GetListNode() { return m_ListNode; }
  bool IsListed() const { return m_ListNode.IsInList(); }

  static void InitializeClass();

private:
  void RefreshPose();
  void UpdateSpotTerms();
  // Enabled on an active game object.
  bool IsOn() const;
  // Re-ranks a listed light as the main light.
  void RankIfListed();

  int32_t m_Type = kLightPoint;
  ColorRGBAf m_Color{1.0f, 1.0f, 1.0f, 1.0f};
  float m_Intensity = 1.0f;
  float m_Range = 10.0f;
  float m_SpotAngle = 30.0f;
  float m_CookieSize = 10.0f;
  ShadowSettings m_Shadows;
  PPtr<Texture> m_Cookie;
  bool m_DrawHalo = false;
  bool m_ActuallyLightmapped = false;
  PPtr<Flare> m_Flare;
  int32_t m_RenderMode = kLightRenderModeAuto;
  BitField m_CullingMask{0xFFFFFFFFu};
  int32_t m_Lightmapping = kLightmappingAuto;

  ListNode<Light> m_ListNode{this};
  Matrix4x4f m_WorldToLocal = Matrix4x4f::identity;
  Vector3f m_WorldPosition = Vector3f::zero;
  ColorRGBAf m_EffectiveColor{0.0f, 0.0f, 0.0f, 0.0f};
  float m_SpotCotangent = 0.0f;
  float m_SpotInverseCosine = 0.0f;
  int32_t m_LightTexture = 0;
  int32_t m_TextureMode = kLightTextureNone;
  int32_t m_KeywordMode = kLightKeywordDirectional;
  int32_t m_HaloHandle = 0;
  int32_t m_FlareHandle = -1;
  GfxVertexLight m_DeviceLight;
  bool m_DeviceLightValid = false;
};

// Stored at class version 3, after the behaviour's. Data of version 2 and
// older has no cookie size: it was twice the spot angle then.
template<class TransferFunction>
void Light::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.DeclareVersion(3);
  transfer.Transfer(m_Type, "m_Type", 0x800);
  transfer.Transfer(m_Color, "m_Color", 0x800);
  transfer.Transfer(m_Intensity, "m_Intensity");
  transfer.Transfer(m_Range, "m_Range", 0x800);
  transfer.Transfer(m_SpotAngle, "m_SpotAngle", 0x800);
  if (transfer.IsSafeRead() && transfer.StoredVersionAtMost(2))
    m_CookieSize = 2.0f * m_SpotAngle;
  else
    transfer.Transfer(m_CookieSize, "m_CookieSize");
  transfer.Transfer(m_Shadows, "m_Shadows");
  transfer.Transfer(m_Cookie, "m_Cookie");
  transfer.Transfer(m_DrawHalo, "m_DrawHalo", 0x800);
  transfer.Transfer(m_ActuallyLightmapped, "m_ActuallyLightmapped");
  transfer.Align();
  transfer.Transfer(m_Flare, "m_Flare");
  transfer.Transfer(m_RenderMode, "m_RenderMode");
  transfer.Transfer(m_CullingMask, "m_CullingMask");
  transfer.Transfer(m_Lightmapping, "m_Lightmapping");
}
