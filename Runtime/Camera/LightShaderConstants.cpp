/*
 * Turns a renderer's lights into shader constants and fixed-function light slots.
 * LightColorAtObject and LightDirectionTowards reduce a light to one colour and one direction at
 * an object, AddDirectionalLightToSH adds that to a set of 27 floats, and SHToShaderConstants
 * folds the set into seven vectors. The base constants carry that set, up to four vertex lights
 * and the main light, and the additive constants carry one further light. The fixed-function paths
 * skip all of this and fill device slots from 0 upwards. Constants and keywords are global device
 * state, so they must be set before the draws that read them.
 */
#include "Runtime/Camera/LightShaderConstants.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/RenderingGlobals.h"
#include "Runtime/Camera/VisibleNode.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderKeywords.h"

namespace
{
// A directional light's SH projection, scaled so the evaluated irradiance
// matches the light's diffuse term.
constexpr float kSHDirectionalScale = 2.956793f;  // 16π/17
// Point and spot lights fade to 1/26 of their brightness at their range.
constexpr float kVertexAttenuationScale = 25.0f;
// The fixed-function pipeline has at most this many light slots.
constexpr int32_t kMaxFixedFunctionLights = 8;

// The name must belong to a built-in parameter, because its index goes straight into the value
// table.
void SetBuiltinVector(GfxDevice& device, const FastPropertyName& name, const Vector4f& value)
{
  device.GetBuiltinParamValues().SetVectorParam(name.BuiltinIndex(), value);
}

void SetVertexLightKeyword(bool on)
{
  // Keywords are one global set, so the current set is read and only this bit changes; the
  // light-type and shadow keywords survive.
  const ShaderKeywordSet bit = ShaderKeywordBit(RenderingKeywords::vertexLightOn);
  const ShaderKeywordSet enabled = GetEnabledShaderKeywords();
  SetEnabledShaderKeywords(on ? enabled | bit : enabled & ~bit);
}

// The light's texture matrix, keyword and colour at blend: what a per-pixel
// pass of that light reads beside its position.
void ApplyPerPixelLight(const Light& light, float blend, GfxDevice& device)
{
  Matrix4x4f textureMatrix;
  light.ComputeTextureMatrix(light.GetWorldToLocalMatrix(), textureMatrix);
  device.GetBuiltinParamValues().SetMatrixParam(LightConstantNames::lightMatrix0.BuiltinIndex(), textureMatrix);
  light.EnableLightKeyword();
  light.SetShaderProperties(blend);
}

int32_t FixedFunctionLightLimit()
{
  // A device reporting 16 lights gives 8, and a negative report gives 0, so callers can use the
  // result as a loop bound.
  return std::clamp(GetGraphicsCaps().maxLights, 0, kMaxFixedFunctionLights);
}
}

// The input is used as it comes, without normalising. Direction (0, 0, 1) gives out[0] =
// 0.2820948, out[2] = 0.48860252, out[6] = 0.9461747 × 2/3 = 0.6307831 and zero elsewhere. A zero
// vector still leaves out[0] at 0.2820948 and out[6] at -0.3153916.
void EvaluateSHBasis(const Vector3f& d, float out[9])
{
  out[0] = 0.2820948f;
  out[1] = -0.48860252f * d.y;
  out[2] = 0.48860252f * d.z;
  out[3] = -0.48860252f * d.x;
  out[4] = 1.0925485f * d.x * d.y;
  out[5] = -1.0925485f * d.y * d.z;
  out[6] = 0.9461747f * (d.z * d.z - 0.33333334f);
  out[7] = -1.0925485f * d.x * d.z;
  out[8] = 0.54627424f * (d.x * d.x - d.y * d.y);
}

// The set is added to, not overwritten, so the caller zeroes it before the first light. Alpha
// plays no part.
void AddDirectionalLightToSH(float* sh, const Vector3f& direction, const ColorRGBAf& color)
{
  float basis[9];
  EvaluateSHBasis(direction, basis);
  const float scaled[3] = {color.r * kSHDirectionalScale, color.g * kSHDirectionalScale, color.b * kSHDirectionalScale};
  for (int k = 0; k < 9; ++k)
    for (int c = 0; c < 3; ++c)
      sh[3 * k + c] += basis[k] * scaled[c];
}

// The bands are weighted 1, 2/3 and 1/4. A red light of 1 shining along z and evaluated for a
// normal along z gives 4/17 from the constant, 8/17 from the linear and 5/17 from the quadratic
// part, which is exactly 1.
void SHToShaderConstants(const float* sh, GfxDevice& device)
{
  // The basis normalisation folded with the convolution by the cosine lobe.
  static const float s = std::sqrt(std::numbers::pi_v<float>);
  static const float c0 = 1.0f / (2.0f * s);
  // 0.48860252 × 2/3 = 0.325735, the linear basis factor with its band weight.
  static const float c1 = std::sqrt(3.0f) / (3.0f * s);
  // 1.0925485 / 4 = 0.2731371; c4 is half of it, as 0.54627424 is half of 1.0925485.
  static const float c2 = std::sqrt(15.0f) / (8.0f * s);
  // A twelfth of 0.9461747, about 0.0788479. Y6 holds z² - 1/3, so 3 × c3 goes with z² and a plain
  // c3 with the constant.
  static const float c3 = std::sqrt(5.0f) / (16.0f * s);
  static const float c4 = c2 * 0.5f;
  for (int c = 0; c < 3; ++c)
  {
    const auto C = [sh, c](int k) { return sh[3 * k + c]; };
    // Ordered as x, y, z, constant. The minus signs cancel those of Y1 and Y3, and the last term
    // moves the -1/3 of Y6 in with the constant.
    SetBuiltinVector(device, LightConstantNames::sh[c], Vector4f(-c1 * C(3), -c1 * C(1), c1 * C(2), c0 * C(0) - c3 * C(6)));
    // Ordered as xy, yz, z², xz, with the signs of Y5 and Y7 cancelled again.
    SetBuiltinVector(device, LightConstantNames::sh[3 + c], Vector4f(c2 * C(4), -c2 * C(5), 3.0f * c3 * C(6), -c2 * C(7)));
  }
  // Coefficient 8 sits at 3 × 8 + c, so one vector serves all three channels with their x² - y²
  // term.
  SetBuiltinVector(device, LightConstantNames::sh[6], Vector4f(c4 * sh[24], c4 * sh[25], c4 * sh[26], 1.0f));
}

ColorRGBAf LightColorAtObject(const Light& light, const Vector3f& worldCentre, const AABB& localAABB, float scale)
{
  // Colour is converted to linear before the intensity multiplies it, so intensity scales linear
  // light.
  const ColorRGBAf color = GammaToLinearColor(light.GetColor());
  if (light.GetType() == kLightDirectional)
    return color * light.GetIntensity();
  const float radiusSqr = SqrMagnitude(localAABB.GetExtent() * scale);
  float strength = light.GetIntensity();
  // Range 1 against a squared radius of 4 leaves a quarter of the strength. The strict comparison
  // also means the divisor is above zero.
  const float rangeSqr = light.GetRange() * light.GetRange();
  // A light smaller than the object lights only part of it.
  if (rangeSqr < radiusSqr)
    strength *= rangeSqr / radiusSqr;
  const float distanceSqr = std::max(SqrMagnitude(worldCentre - light.GetWorldPosition()), radiusSqr);
  return color * (light.ApproximateAttenuation(distanceSqr) * strength);
}

Vector3f LightDirectionTowards(const Light& light)
{
  // Row 2 of the rigid world-to-light matrix is the light's forward axis.
  const Matrix4x4f& m = light.GetWorldToLocalMatrix();
  // For a rigid matrix the inverse rotation is the transpose, so the row can be read without
  // inverting. An unrotated light has row (0, 0, 1) and yields (0, 0, -1).
  return Vector3f(-m.Get(2, 0), -m.Get(2, 1), -m.Get(2, 2));
}

void ApplyFixedFunctionLights(Light* const* lights, size_t count, GfxDevice& device)
{
  // Without render settings the device keeps the ambient it had.
  if (const RenderSettings* settings = GetRenderSettingsPtr())
  {
    const ColorRGBAf ambient = GammaToLinearColor(settings->GetAmbientLight());
    const float halved[4] = {ambient.r * 0.5f, ambient.g * 0.5f, ambient.b * 0.5f, ambient.a};
    device.SetAmbient(halved);
  }
  // A script may pass more lights than the device has slots for.
  const int32_t limit = FixedFunctionLightLimit();
  // Counts apart from i, so null entries leave no gaps: A, null, B puts A in slot 0 and B in slot
  // 1, then disables from slot 2.
  int32_t slot = 0;
  for (size_t i = 0; i < count && slot < limit; ++i)
  {
    if (lights[i] == nullptr)
      continue;
    lights[i]->ApplyToDeviceLightSlot(slot);
    ++slot;
  }
  device.DisableLights(slot);
}

void LightManager::AccumulateLightIntoSH(const Light& light, const VisibleNode& node, float* sh, float blend)
{
  const Vector3f centre = node.transformInfo.worldAABB.GetCenter();
  Vector3f direction;
  if (light.GetType() == kLightDirectional)
    direction = LightDirectionTowards(light);
  else
  {
    // Points from the object to the light, the same sense LightDirectionTowards gives for
    // directional lights.
    direction = light.GetWorldPosition() - centre;
    const float length = Magnitude(direction);
    direction = length > 0.0f ? direction / length : Vector3f::zero;
  }
  const float invScale = node.transformInfo.invScale;
  // An inverse scale of 0.5 gives 2. Zero, negative, NaN, or a value so small that its inverse
  // overflows falls back to 1.
  const float scale = invScale > 0.0f && std::isfinite(1.0f / invScale) ? 1.0f / invScale : 1.0f;
  // The doubling matches the vertex lights of ApplyBaseLightConstants, so a light keeps its
  // brightness when it moves between the two.
  const ColorRGBAf color = LightColorAtObject(light, centre, node.transformInfo.localAABB, scale) * (2.0f * blend);
  AddDirectionalLightToSH(sh, direction, color);
}

void LightManager::ApplyBaseLightConstants(const ObjectLightBlock& block, GfxDevice& device)
{
  SHToShaderConstants(block.sh, device);

  const int32_t vertexCount = std::clamp(block.vertexLightCount, 0, ObjectLightBlock::kMaxVertexLights);
  Light* const* vertexLights = block.GetVertexLights();
  // Stored by coordinate: each vector uploaded below holds one coordinate of four lights. Unused
  // entries keep a black colour.
  float posX[4], posY[4], posZ[4], atten[4];
  for (int32_t i = 0; i < ObjectLightBlock::kMaxVertexLights; ++i)
  {
    Vector4f color(0.0f, 0.0f, 0.0f, 0.0f);
    posX[i] = posY[i] = posZ[i] = 0.0f;
    atten[i] = 1.0f;
    if (i < vertexCount)
    {
      const Light& light = *vertexLights[i];
      // A first light fading out of the additive set at blend 0.25 keeps 0.75 here. That case wins
      // over the last-vertex-light blend when a single light is both.
      float scale = 2.0f * light.GetIntensity();
      // The first vertex light may be the last additive one fading out.
      if (i == 0 && block.lastAddLightBlend != 1.0f)
        scale *= 1.0f - block.lastAddLightBlend;
      else if (i == vertexCount - 1)
        scale *= block.lastVertexLightBlend;
      const ColorRGBAf c = GammaToLinearColor(light.GetColor()) * scale;
      color = Vector4f(c.r, c.g, c.b, c.a);
      const Vector3f& position = light.GetWorldPosition();
      posX[i] = position.x;
      posY[i] = position.y;
      posZ[i] = position.z;
      // Range 5 gives 1 and range 10 gives 0.25. Range 0 would divide to infinity and is stored as
      // 0.
      const float term = kVertexAttenuationScale / (light.GetRange() * light.GetRange());
      atten[i] = std::isfinite(term) ? term : 0.0f;
    }
    if (vertexCount > 0)
      SetBuiltinVector(device, LightConstantNames::vertexLightColor[i], color);
  }
  if (vertexCount > 0)
  {
    SetBuiltinVector(device, LightConstantNames::fourLightPosX0, Vector4f(posX[0], posX[1], posX[2], posX[3]));
    SetBuiltinVector(device, LightConstantNames::fourLightPosY0, Vector4f(posY[0], posY[1], posY[2], posY[3]));
    SetBuiltinVector(device, LightConstantNames::fourLightPosZ0, Vector4f(posZ[0], posZ[1], posZ[2], posZ[3]));
    SetBuiltinVector(device, LightConstantNames::fourLightAtten0, Vector4f(atten[0], atten[1], atten[2], atten[3]));
  }
  // With no vertex lights their constants keep old values, and clearing the keyword is what stops
  // them from being read.
  SetVertexLightKeyword(vertexCount > 0);

  // The main light is written as a direction, with w = 0. Without one, only its colour is set to
  // black.
  if (const Light* main = block.mainLight)
  {
    const Vector3f direction = LightDirectionTowards(*main);
    SetBuiltinVector(device, LightConstantNames::worldSpaceLightPos0, Vector4f(direction.x, direction.y, direction.z, 0.0f));
    ApplyPerPixelLight(*main, 1.0f, device);
  }
  else
    SetBuiltinVector(device, LightConstantNames::lightColor0, Vector4f(0.0f, 0.0f, 0.0f, 0.0f));
}

void LightManager::ApplyAddLightConstants(const Light& light, float blend, GfxDevice& device)
{
  // w tells the two kinds apart: 0 marks a direction, 1 a position.
  Vector4f position;
  if (light.GetType() == kLightDirectional)
  {
    const Vector3f direction = LightDirectionTowards(light);
    position = Vector4f(direction.x, direction.y, direction.z, 0.0f);
  }
  else
  {
    const Vector3f& p = light.GetWorldPosition();
    position = Vector4f(p.x, p.y, p.z, 1.0f);
  }
  SetBuiltinVector(device, LightConstantNames::worldSpaceLightPos0, position);
  ApplyPerPixelLight(light, blend, device);
}

// Unlike ApplyFixedFunctionLights, entries go to the slot of their own index without a null test,
// so the first n must be real lights; the ambient is left alone.
void LightManager::ApplyVertexLitLights(int32_t count, Light* const* lights, GfxDevice& device)
{
  const int32_t n = std::clamp(count, 0, FixedFunctionLightLimit());
  for (int32_t i = 0; i < n; ++i)
    lights[i]->ApplyToDeviceLightSlot(i);
  device.DisableLights(n);
}
