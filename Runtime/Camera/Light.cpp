/*
 * Turns one light's stored settings into the values rendering reads: effective colour, texture,
 * keyword, cone terms, pose and a device light record. Most setters store a value, run Precalc
 * and, where it can matter, re-rank the light in the light manager. Precalc also refreshes the
 * halo and flare entries, which exist only while the light is on. The device record is built
 * lazily: changes clear m_DeviceLightValid, and ApplyToDeviceLightSlot rebuilds it on its next
 * call. JoinManagers and LeaveManagers tie the list node and both handles to the time the light
 * spends in the managers.
 */
#include "Runtime/Camera/Light.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include "External/glazekit/Library/PropertySheet.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Camera/FlareManager.h"
#include "Runtime/Camera/HaloManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/RenderingGlobals.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Point and spot lights fade to 1/26 of their brightness at their range.
constexpr float kAttenuationScale = 25.0f;
// Applied by SetIntensity only; a loaded intensity may be higher and stays as it is.
constexpr float kMaxIntensity = 8.0f;
// These limits keep the half angle between 0.5 and 89.5 degrees, so neither the sine nor the
// cosine that UpdateSpotTerms divides by comes near 0.
constexpr float kMinSpotAngle = 1.0f;
constexpr float kMaxSpotAngle = 179.0f;
constexpr float kMaxShadowBias = 10.0f;
constexpr float kMinShadowSoftness = 1.0f;
constexpr float kMaxShadowSoftness = 8.0f;
constexpr float kMinShadowSoftnessFade = 0.1f;
constexpr float kMaxShadowSoftnessFade = 5.0f;
// Below these a light lights nothing.
constexpr float kMinSpotRenderable = 0.001f;
constexpr float kMinPointRangeRenderable = 1e-8f;

const Vector3f kForward(0.0f, 0.0f, 1.0f);
// Layers that never hide a light's flare (1 and 2).
constexpr int32_t kLightFlareIgnoreLayers = 6;

// Null when the light has no game object or the object has no Transform, so callers need a
// fallback pose.
Transform* TransformOf(const Light& light)
{
  GameObject* gameObject = light.GetGameObjectPtr();
  return gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
}

// 1/x for a positive x whose inverse is finite; 0 otherwise, so a degenerate
// size maps everything to one texel instead of spreading infinities.
float InverseOrZero(float x)
{
  // The division comes first, so x may be 0 here; the infinity or NaN that results is thrown away
  // by the test below.
  const float inverse = 1.0f / x;
  return x > 0.0f && std::isfinite(inverse) ? inverse : 0.0f;
}

// 25 / range² into out; false for a range of 0, below 0, not a number or too
// small for the term to be finite: such a light reaches nothing.
bool QuadraticAttenuation(float range, float& out)
{
  // A range of 10 gives 25 / 100 = 0.25. A range of 1e-20 squares to about 1e-40, the quotient
  // overflows to infinity, and the light is rejected. An infinite range gives a term of 0, which
  // means no falloff at all.
  const float term = kAttenuationScale / (range * range);
  // Written as a negated comparison so that a NaN range is rejected too.
  if (!(range > 0.0f) || !std::isfinite(term))
    return false;
  out = term;
  return true;
}

Vector4f ToVector(const ColorRGBAf& color)
{
  return Vector4f(color.r, color.g, color.b, color.a);
}
}

Light::Light(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode)
{
  // The record below is only a black placeholder: m_DeviceLightValid starts false, so the first
  // ApplyToDeviceLightSlot overwrites it.
  m_Enabled = 1;
  m_DeviceLight.position = Vector4f(0.0f, 0.0f, 0.0f, 1.0f);
  m_DeviceLight.spotDirection = Vector4f(0.0f, 0.0f, 1.0f, 1.0f);
  m_DeviceLight.color = Vector4f(0.0f, 0.0f, 0.0f, 1.0f);
  m_DeviceLight.spotAngle = 0.0f;
  m_DeviceLight.type = kLightDirectional;
}

// A light destroyed while listed must not stay the main light.
Light::~Light()
{
  LeaveManagers();
}

void Light::Reset()
{
  Super::Reset();
  m_Shadows = ShadowSettings();
  m_Color = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
  m_Intensity = 1.0f;
  m_Lightmapping = kLightmappingAuto;
  m_Range = 10.0f;
  m_SpotAngle = 30.0f;
  m_CookieSize = 10.0f;
  // Has to follow the new m_SpotAngle, since the cotangent and inverse cosine are derived from it.
  UpdateSpotTerms();
  m_RenderMode = kLightRenderModeAuto;
  m_DrawHalo = false;
  m_Type = kLightPoint;
  m_CullingMask.m_Bits = 0xFFFFFFFFu;
}

void Light::CheckConsistency()
{
  Super::CheckConsistency();
  if (Texture* cookie = GetCookie())
  {
    // Point lights take only cubemaps and the other types only textures that are not cubemaps, so
    // the cookie goes whenever exactly one of the two conditions holds. A cubemap on a spot light
    // is dropped, and so is a flat texture on a point light.
    const bool isCube = cookie->IsDerivedFrom(Cubemap::kClassID);
    if (isCube != (m_Type == kLightPoint))
      m_Cookie = PPtr<Texture>();
    else if (m_Type == kLightSpot && cookie->GetDataWidth() != cookie->GetDataHeight())
    {
      ErrorStringObject("Spotlight cookies must be square (width and height must be equal)", GetInstanceID());
      m_Cookie = PPtr<Texture>();
    }
  }
  constexpr float kUnbounded = std::numeric_limits<float>::infinity();
  m_Range = ClampOrLower(m_Range, 0.0f, kUnbounded);
  m_SpotAngle = ClampOrLower(m_SpotAngle, kMinSpotAngle, kMaxSpotAngle);
  m_CookieSize = ClampOrLower(m_CookieSize, 0.0f, kUnbounded);
  // Stored intensities keep their value; a NaN would win every ranking.
  if (std::isnan(m_Intensity))
    m_Intensity = 0.0f;
  m_Shadows.m_Bias = ClampOrLower(m_Shadows.m_Bias, 0.0f, kMaxShadowBias);
  m_Shadows.m_Softness = ClampOrLower(m_Shadows.m_Softness, kMinShadowSoftness, kMaxShadowSoftness);
  m_Shadows.m_SoftnessFade = ClampOrLower(m_Shadows.m_SoftnessFade, kMinShadowSoftnessFade, kMaxShadowSoftnessFade);
}

void Light::PostLoad(PostLoadMode mode)
{
  Behaviour::PostLoad(mode);
  // Brings a light that is already live in line with its new values. A load from file skips this,
  // and JoinManagers reads the pose and creates the entries when it runs.
  if ((mode & kPostLoadFromFile) == 0 && IsActive() && GetEnabled())
  {
    RefreshPose();
    RankIfListed();
    UpdateHaloEntry();
    UpdateFlareEntry();
  }
  // Precalc does not touch this flag, so code that changes the type, colour, range, angle or pose
  // has to clear it as well.
  m_DeviceLightValid = false;
  Precalc();
}

void Light::JoinManagers()
{
  // The pose comes first because the halo and flare entries made below are placed at the cached
  // world position.
  RefreshPose();
  if (LightManager* manager = GetLightManagerPtr())
    manager->AddLight(*this);
  UpdateHaloEntry();
  UpdateFlareEntry();
}

void Light::LeaveManagers()
{
  if (IsListed())
  {
    // RemoveLight waits for a running culling job, erases the light's active records and picks a
    // new main light if this one held that place. Skipping it would leave the manager with
    // pointers to a dead light.
    if (LightManager* manager = GetLightManagerPtr())
      manager->RemoveLight(*this);
    // Unlinks the node even when there is no manager; IsListed is then false, so a second
    // LeaveManagers, such as the destructor's, skips this block.
    m_ListNode.RemoveFromList();
  }
  if (m_HaloHandle != 0)
  {
    if (HaloManager* halos = GetHaloManagerPtr())
      halos->DeleteHalo(m_HaloHandle);
    m_HaloHandle = 0;
  }
  if (m_FlareHandle != -1)
  {
    GetFlareManager().DeleteFlare(m_FlareHandle);
    m_FlareHandle = -1;
  }
}

bool Light::IsOn() const
{
  return IsActive() && GetEnabled();
}

// Brings the halo entry in line with the current state, whatever it was before: it adds a missing
// entry, updates an existing one or deletes one no longer wanted. That makes it fit to call after
// any change.
void Light::UpdateHaloEntry()
{
  HaloManager* halos = GetHaloManagerPtr();
  if (m_DrawHalo && IsOn() && halos != nullptr)
  {
    const RenderSettings* settings = GetRenderSettingsPtr();
    const float strength = settings != nullptr ? settings->GetHaloStrength() : 0.0f;
    if (m_HaloHandle == 0)
      m_HaloHandle = halos->AddHalo();
    // No entry was handed out. The handle stays 0, so the next call tries again.
    if (m_HaloHandle == 0)
      return;
    // With strength 0.5, intensity 2 and alpha 0.5 the scale is 0.5, so a red of 1 is passed on as
    // 0.5. Without render settings the strength is 0 and the halo is black.
    const float scale = strength * m_Intensity * m_Color.a;
    const ColorRGBA32 color(ColorRGBAf(m_Color.r * scale, m_Color.g * scale, m_Color.b * scale, m_Color.a * scale));
    const GameObject* gameObject = GetGameObjectPtr();
    // Layer 8 becomes the mask 256. The & 31 keeps the shift within 32 bits, and a light without a
    // game object counts as being on layer 0.
    const int32_t layerMask = gameObject != nullptr ? int32_t(1u << (gameObject->GetLayer() & 31u)) : 1;
    halos->UpdateHalo(m_HaloHandle, m_WorldPosition, color, m_Range * strength, layerMask);
    return;
  }
  if (m_HaloHandle != 0)
  {
    if (halos != nullptr)
      halos->DeleteHalo(m_HaloHandle);
    m_HaloHandle = 0;
  }
}

// Works like UpdateHaloEntry but reads m_EffectiveColor, so after a colour or intensity change it
// must run once Precalc has computed that value. Here the handle for no entry is -1, not 0.
void Light::UpdateFlareEntry()
{
  const Flare* flare = GetFlare();
  if (flare != nullptr && IsOn())
  {
    FlareManager& flares = GetFlareManager();
    const bool directional = m_Type == kLightDirectional;
    const Transform* transform = TransformOf(*this);
    Vector3f position = m_WorldPosition;
    // A directional light has no meaningful position, so its world forward direction is passed
    // instead and the flag tells the flare manager which of the two it gets.
    if (directional)
      position = transform != nullptr ? transform->GetRotation() * kForward : kForward;
    if (m_FlareHandle == -1)
      m_FlareHandle = flares.AddFlare();
    const RenderSettings* settings = GetRenderSettingsPtr();
    const float strength = settings != nullptr ? settings->GetFlareStrength() : 1.0f;
    const GameObject* gameObject = GetGameObjectPtr();
    const int32_t layerMask = gameObject != nullptr ? int32_t(1u << (gameObject->GetLayer() & 31u)) : 1;
    flares.UpdateFlare(m_FlareHandle, flare, position, directional, strength, m_EffectiveColor, layerMask, kLightFlareIgnoreLayers);
    return;
  }
  if (m_FlareHandle != -1)
  {
    GetFlareManager().DeleteFlare(m_FlareHandle);
    m_FlareHandle = -1;
  }
}

void Light::TransformChanged(int32_t, MessageData&)
{
  if (IsAddedToManager())
  {
    RefreshPose();
    Precalc();
  }
  // Cleared even for a light outside the managers, because BuildDeviceLight reads the Transform
  // directly.
  m_DeviceLightValid = false;
}

// Without a Transform the last known pose is kept. The matrix is taken without scale because the
// light manager inverts it as a rigid transform when it gathers its culling inputs.
void Light::RefreshPose()
{
  if (const Transform* transform = TransformOf(*this))
  {
    m_WorldToLocal = transform->GetWorldToLocalMatrixNoScale();
    m_WorldPosition = transform->GetPosition();
  }
}

void Light::RankIfListed()
{
  // An unlisted light must not be ranked: it could become the main light, and LeaveManagers calls
  // RemoveLight only for listed lights, so the manager's pointer would outlive it.
  if (!IsListed())
    return;
  if (LightManager* manager = GetLightManagerPtr())
    manager->RankMainLight(*this);
}

void Light::UpdateSpotTerms()
{
  // Half the cone angle in radians. The default 30 degrees gives 15 degrees or about 0.262, a
  // cotangent of about 3.73 and an inverse cosine of about 1.035.
  const float halfAngle = m_SpotAngle * 0.5f / 360.0f * 2.0f * std::numbers::pi_v<float>;
  m_SpotCotangent = std::cos(halfAngle) / std::sin(halfAngle);
  m_SpotInverseCosine = 1.0f / std::cos(halfAngle);
}

// Textures are kept as instance IDs and looked up again in SetShaderProperties, so no pointer to a
// texture is held between frames. Light types without a case here, area lights among them, keep
// their previous texture, mode and keyword.
void Light::Precalc()
{
  Texture* cookie = GetCookie();
  switch (m_Type)
  {
    case kLightSpot:
    {
      Texture* texture = cookie;
      if (texture == nullptr)
      {
        RenderSettings* settings = GetRenderSettingsPtr();
        texture = settings != nullptr ? settings->GetDefaultSpotCookie() : GetBuiltinSpotCookieTexture();
      }
      m_LightTexture = texture != nullptr ? texture->GetInstanceID() : 0;
      m_TextureMode = kLightTextureSpot;
      m_KeywordMode = kLightKeywordSpot;
      break;
    }
    case kLightDirectional:
      m_LightTexture = cookie != nullptr ? cookie->GetInstanceID() : 0;
      m_TextureMode = cookie != nullptr ? kLightTextureDirectionalCookie : kLightTextureNone;
      m_KeywordMode = cookie != nullptr ? kLightKeywordDirectionalCookie : kLightKeywordDirectional;
      break;
    case kLightPoint:
    {
      Texture* texture = cookie;
      if (texture == nullptr)
        texture = GetBuiltinAttenuationTexture();
      m_LightTexture = texture != nullptr ? texture->GetInstanceID() : 0;
      m_TextureMode = kLightTexturePoint;
      m_KeywordMode = cookie != nullptr ? kLightKeywordPointCookie : kLightKeywordPoint;
      break;
    }
    default:
      break;
  }
  // The colour is made linear before the intensity is applied. The conversion is not linear
  // itself, so scaling first would give a different brightness.
  const ColorRGBAf color = GammaToLinearColor(m_Color);
  m_EffectiveColor = ColorRGBAf(color.r * m_Intensity, color.g * m_Intensity, color.b * m_Intensity, color.a * m_Intensity);
  UpdateSpotTerms();
  // Both updates stay at the end, since the flare entry is given the effective colour computed
  // above.
  UpdateHaloEntry();
  UpdateFlareEntry();
}

void Light::BuildDeviceLight(GfxVertexLight& out) const
{
  out.type = m_Type;
  // Reads the live Transform rather than the cached pose, which serves only as the fallback for
  // the position.
  const Transform* transform = TransformOf(*this);
  const Vector3f position = transform != nullptr ? transform->GetPosition() : m_WorldPosition;
  const Vector3f forward = transform != nullptr ? transform->GetRotation() * kForward : kForward;
  // A light that reaches nothing gets no term rather than an infinite one.
  float quadratic = 0.0f;
  QuadraticAttenuation(m_Range, quadratic);
  switch (m_Type)
  {
    case kLightSpot:
      out.position = Vector4f(position.x, position.y, position.z, 1.0f);
      out.spotDirection = Vector4f(forward.x, forward.y, forward.z, 0.0f);
      out.spotAngle = m_SpotAngle;
      out.quadAtten = quadratic;
      break;
    case kLightDirectional:
      // A w of 0 marks a direction and a w of 1 a position. Types without a cone get a spot angle
      // of -1 and a fixed spot direction.
      out.position = Vector4f(forward.x, forward.y, forward.z, 0.0f);
      out.quadAtten = 0.0f;
      out.spotAngle = -1.0f;
      out.spotDirection = Vector4f(1.0f, 0.0f, 0.0f, 0.0f);
      break;
    case kLightPoint:
      out.position = Vector4f(position.x, position.y, position.z, 1.0f);
      out.spotAngle = -1.0f;
      out.quadAtten = quadratic;
      out.spotDirection = Vector4f(1.0f, 0.0f, 0.0f, 0.0f);
      break;
    // Area lights write only type, colour and range; the other fields keep what the caller's
    // record held.
    case kLightArea:
      break;
    default:
      ErrorStringObject("Unsupported light type", GetInstanceID());
      break;
  }
  out.color = ToVector(m_EffectiveColor);
  out.range = m_Range;
}

void Light::ApplyToDeviceLightSlot(int32_t slot)
{
  if (!m_DeviceLightValid)
  {
    BuildDeviceLight(m_DeviceLight);
    m_DeviceLightValid = true;
  }
  // The record is sent on every call, even when it was not rebuilt, because the slot can differ
  // from one call to the next.
  if (IsGfxDevice())
    GetGfxDevice().SetLight(slot, m_DeviceLight);
}

void Light::EnableLightKeyword() const
{
  ShaderKeywordSet keywords = GetEnabledShaderKeywords();
  // Clears all five light keywords before setting one, so the previous light's keyword cannot stay
  // on beside it. Other bits of the global set are kept.
  for (int32_t keyword = 0; keyword < kLightKeywordCount; ++keyword)
    keywords &= ~ShaderKeywordBit(keyword);
  SetEnabledShaderKeywords(keywords | ShaderKeywordBit(m_KeywordMode));
}

// Leaves out untouched for a light in kLightTextureNone mode, such as a directional light without
// a cookie.
void Light::ComputeTextureMatrix(const Matrix4x4f& worldToLight, Matrix4x4f& out) const
{
  const float inverseRange = InverseOrZero(m_Range);
  Matrix4x4f scale;
  switch (m_TextureMode)
  {
    case kLightTextureSpot:
    {
      scale.SetScale(Vector3f(inverseRange, inverseRange, inverseRange));
      Matrix4x4f projection = Matrix4x4f::identity;
      // w' = 2z / cot(h): the cone's edge lands on the cookie's border.
      projection.Get(3, 0) = 0.0f;
      projection.Get(3, 1) = 0.0f;
      // At a spot angle of 90 degrees the cotangent is 1 and w' = 2z. A point on the cone's edge
      // has x = z, so x / w' = 0.5, half a cookie away from its centre.
      projection.Get(3, 2) = 2.0f * InverseOrZero(m_SpotCotangent);
      projection.Get(3, 3) = 0.0f;
      Matrix4x4f scaled;
      MultiplyMatrices4x4(scale, worldToLight, scaled);
      MultiplyMatrices4x4(projection, scaled, out);
      break;
    }
    case kLightTexturePoint:
      scale.SetScale(Vector3f(inverseRange, inverseRange, inverseRange));
      MultiplyMatrices4x4(scale, worldToLight, out);
      break;
    case kLightTextureDirectionalCookie:
    {
      const float inverseSize = InverseOrZero(m_CookieSize);
      scale.SetScale(Vector3f(inverseSize, inverseSize, 0.0f));
      Matrix4x4f translate;
      // Moves the light's axis to the middle of the cookie. With a size of 10, x = -5 maps to -0.5
      // + 0.5 = 0 and x = 5 maps to 1.
      translate.SetTranslate(Vector3f(0.5f, 0.5f, 0.0f));
      Matrix4x4f scaled;
      MultiplyMatrices4x4(scale, worldToLight, scaled);
      MultiplyMatrices4x4(translate, scaled, out);
      break;
    }
    default:
      break;
  }
}

void Light::SetShaderProperties(float blend) const
{
  if (IsGfxDevice())
  {
    const ColorRGBAf& c = m_EffectiveColor;
    GetGfxDevice().GetBuiltinParamValues().SetVectorParam(kShaderVecLightColor0,
                                                          Vector4f(c.r * blend, c.g * blend, c.b * blend, c.a * blend));
  }
  Texture* texture = dynamic_instanceID_cast<Texture*>(m_LightTexture);
  // The texture is unset or gone, and the global property keeps its earlier value.
  if (texture == nullptr)
    return;
  GlazeKit::GetGlobalProperties().SetTexture(LightPropertyNames::lightTexture0, texture);
}

int32_t Light::GetEffectiveLightmapping() const
{
  if (m_Type == kLightArea)
    return kLightmappingBakedOnly;
  // The stored mode counts only once the light has actually been lightmapped; until then it is
  // treated as realtime.
  return m_ActuallyLightmapped ? m_Lightmapping : kLightmappingRealtimeOnly;
}

bool Light::IsRenderable() const
{
  if (m_Type == kLightSpot)
    return m_Range >= kMinSpotRenderable && m_SpotAngle >= kMinSpotRenderable;
  if (m_Type == kLightPoint)
    return m_Range >= kMinPointRangeRenderable;
  return true;
}

Texture* Light::GetCookie() const
{
  return m_Cookie;
}

float Light::ApproximateAttenuation(float distanceSqr) const
{
  float quadratic;
  if (!QuadraticAttenuation(m_Range, quadratic))
    return 0.0f;
  // With range 10 and a distance of 5 this is 1 / (1 + 25 * 0.25), about 0.14. There is no cut-off
  // at the range, where the result is still 1/26.
  return 1.0f / (1.0f + distanceSqr * quadratic);
}

void Light::SetType(int32_t type)
{
  m_Type = type;
  m_DeviceLightValid = false;
  Precalc();
  RankIfListed();
}

void Light::SetColor(const ColorRGBAf& color)
{
  m_Color = color;
  m_DeviceLightValid = false;
  Precalc();
  RankIfListed();
}

void Light::SetIntensity(float intensity)
{
  m_DeviceLightValid = false;
  m_Intensity = ClampOrLower(intensity, 0.0f, kMaxIntensity);
  Precalc();
  RankIfListed();
}

void Light::SetShadows(int32_t shadows)
{
  m_Shadows.m_Type = shadows;
  // A shadowed directional light ranks higher as main light, so the order can change. The device
  // record holds no shadow values and stays valid.
  RankIfListed();
}

void Light::SetRange(float range)
{
  // A NaN fails the comparison and is stored as 0. No re-ranking follows in this setter because
  // only directional lights compete for main light, and their importance does not depend on range.
  m_Range = range > 0.0f ? range : 0.0f;
  m_DeviceLightValid = false;
  Precalc();
}

void Light::SetSpotAngle(float angle)
{
  m_SpotAngle = angle;
  // Clamps the angle before Precalc divides by its sine and cosine: 200 becomes 179.
  CheckConsistency();
  m_DeviceLightValid = false;
  Precalc();
}

void Light::SetCookie(PPtr<Texture> cookie)
{
  if (cookie == m_Cookie)
    return;
  m_Cookie = cookie;
  // May drop the new cookie again if it does not fit the light type, so it has to run before
  // Precalc chooses the texture and keyword.
  CheckConsistency();
  Precalc();
}

Flare* Light::GetFlare() const
{
  return m_Flare;
}

void Light::SetFlare(PPtr<Flare> flare)
{
  if (flare == m_Flare)
    return;
  m_Flare = flare;
  UpdateFlareEntry();
}

void Light::SetDrawHalo(bool draw)
{
  m_DrawHalo = draw;
  UpdateHaloEntry();
}

void Light::SetRenderMode(int32_t mode)
{
  m_RenderMode = mode;
  m_DeviceLightValid = false;
}

void Light::InitializeClass()
{
  // Routes transform changes to TransformChanged, which keeps the cached pose and the halo and
  // flare positions current.
  RegisterMessageHandler(kClassID, kOnTransformChanged, &MessageHandlerForMember<Light, &Light::TransformChanged>,
                         kOnTransformChanged.parameterKind);
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(Light)
