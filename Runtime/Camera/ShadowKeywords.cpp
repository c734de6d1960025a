/*
 * Selects shader variants for a light's shadow through global keywords, uploads the constants of a
 * cascaded shadow, and softens a screen-space shadow texture with an eight-tap full-screen pass.
 * ResetShadowKeywords and SetShadowKeywords are the two ends of the keyword state: the second
 * clears what the first sets, and the state lasts until one of them runs again. The blur gets its
 * material by instance id, has ChooseScreenShadowBlur pick shader and spread, and swaps the source
 * texture for a new one from the pool.
 */
#include "Runtime/Camera/ShadowKeywords.h"

#include <algorithm>
#include <string>
#include "External/glazekit/Library/PropertySheet.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/ShadowCulling.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Utilities/GPUTable.h"
#include "Runtime/python/ScriptMapper.h"

namespace
{
const char* const kKeywordShadowsOff = "SHADOWS_OFF";
const char* const kKeywordShadowsDepth = "SHADOWS_DEPTH";
const char* const kKeywordShadowsScreen = "SHADOWS_SCREEN";
const char* const kKeywordShadowsCube = "SHADOWS_CUBE";
const char* const kKeywordShadowsSoft = "SHADOWS_SOFT";
const char* const kKeywordShadowsSplitSpheres = "SHADOWS_SPLIT_SPHERES";
const char* const kKeywordShadowsNative = "SHADOWS_NATIVE";

void SetShadowKeyword(const char* name, bool on)
{
  if (on)
    EnableShaderKeyword(name);
  else
    DisableShaderKeyword(name);
}

// Render-texture formats the shadow maps use.
constexpr int kShadowDepthTargetFormat = 1;
constexpr int kShadowShaderLevel = 20;

// Built-in values by name, looked up once.
struct CascadeParamIndices
{
  int32_t world2Shadow[3] = {-1, -1, -1};
  int32_t splitsNear = -1, splitsFar = -1, spheres[4] = {-1, -1, -1, -1}, sqRadii = -1;

  CascadeParamIndices()
  {
    // The names count from 1: slot 0 holds "_World2Shadow1", the matrix of cascade 1. Cascade 0's
    // matrix has no slot here.
    for (int i = 0; i < 3; ++i)
      FindBuiltinMatrixPropertyParam(("_World2Shadow" + std::to_string(i + 1)).c_str(), &world2Shadow[i]);
    FindBuiltinVectorParam("_LightSplitsNear", &splitsNear);
    FindBuiltinVectorParam("_LightSplitsFar", &splitsFar);
    for (int i = 0; i < 4; ++i)
      FindBuiltinVectorParam(("brimo_ShadowSplitSpheres" + std::to_string(i)).c_str(), &spheres[i]);
    FindBuiltinVectorParam("brimo_ShadowSplitSqRadii", &sqRadii);
  }
};

// --- Blur ---

// Poisson-disc taps of the blur, in units of the softness.
const float kScreenShadowBlurOffsets[8][2] = {{-0.957152f, -0.387798f}, {-0.799006f, 0.953368f}, {0.940856f, 0.726248f},
                                              {0.59923f, -0.8810998f},  {-0.288248f, -0.8555254f}, {0.038728f, 0.890072f},
                                              {0.9541f, -0.130284f},    {-0.455428f, 0.317178f}};
const char* const kPlainBlurShader = "Hidden/Shadow-ScreenBlur";
const char* const kRotatedBlurShader = "Hidden/Shadow-ScreenBlurRotated";
// Pixel fill rate (GPU table units) from which the rotated blur is affordable.
constexpr int kRotatedBlurFillRate = 4000;
// The rotated blur gets by with a smaller spread: a softness of 5 becomes 4.
constexpr float kRotatedBlurSoftnessScale = 0.8f;
// Bound to the camera's target size, no depth, ARGB32, read/write default.
constexpr int32_t kBlurTargetColorFormat = 0;
constexpr int32_t kBlurTargetReadWrite = 1;
constexpr uint32_t kBlurTargetActiveFlags = 6;

// By instance id: a material that was destroyed is made again.
int32_t g_PlainBlurMaterial = 0;
int32_t g_RotatedBlurMaterial = 0;

// Returns the live material behind instanceID, or makes one from the named shader and stores its
// id. The result is null without a script mapper, a shader or a created material; the id is then
// 0, so the next call tries again.
Material* BlurMaterial(int32_t& instanceID, const char* shaderName)
{
  if (Material* material = dynamic_instanceID_cast<Material*>(instanceID))
    return material;
  // Cleared before the lookup, so a failure below cannot leave the id of a destroyed material
  // behind.
  instanceID = 0;
  const ScriptMapper* mapper = GetScriptMapperPtr();
  Shader* shader = mapper != nullptr ? mapper->FindShader(shaderName) : nullptr;
  if (shader == nullptr)
    return nullptr;
  Material* material = Material::CreateMaterial(*shader, kHideAndDontSave);
  if (material != nullptr)
    instanceID = material->GetInstanceID();
  return material;
}
}

// The device check comes first because the capabilities are read only once a device exists. Then
// every listed capability must hold; one missing turns shadows off as a whole, for all light
// types.
bool AreShadowsSupported()
{
  if (!IsGfxDevice())
    return false;
  const GraphicsCaps& caps = GetGraphicsCaps();
  return caps.hasRenderToTexture && caps.shaderCaps >= kShadowShaderLevel &&
         caps.supportsRenderTextureFormat[kShadowDepthTargetFormat] && caps.hasRenderToCubemap && caps.npot > 0;
}

void ResetShadowKeywords()
{
  EnableShaderKeyword(kKeywordShadowsOff);
  for (const char* name : {kKeywordShadowsNative, kKeywordShadowsSplitSpheres, kKeywordShadowsSoft, kKeywordShadowsCube, kKeywordShadowsScreen, kKeywordShadowsDepth})
    DisableShaderKeyword(name);
}

// screenSpace decides before the light type: a point light drawn in screen space gets
// "SHADOWS_SCREEN", otherwise "SHADOWS_CUBE", and other lights outside screen space get
// "SHADOWS_DEPTH". Soft and split-sphere keywords are set independently of that choice.
void SetShadowKeywords(int lightType, int shadowType, bool screenSpace, bool softAllowed)
{
  DisableShaderKeyword(kKeywordShadowsOff);
  // Cleared up front, since the test at the end can only switch it on; a native setting from the
  // previous light would otherwise carry over to a cube or screen-space shadow.
  DisableShaderKeyword(kKeywordShadowsNative);
  SetShadowKeyword(kKeywordShadowsSoft, shadowType == kShadowsSoft && softAllowed);
  const int projection = ShadowQualityLevel().shadowProjection;
  SetShadowKeyword(kKeywordShadowsSplitSpheres, lightType == kLightDirectional && shadowType != kShadowsNone && projection == 1);
  const bool cube = !screenSpace && lightType == kLightPoint;
  const bool depth = !screenSpace && !cube;
  SetShadowKeyword(kKeywordShadowsScreen, screenSpace);
  SetShadowKeyword(kKeywordShadowsCube, cube);
  SetShadowKeyword(kKeywordShadowsDepth, depth);
  // RenderLightShadowMap picks the native map format by the same capability, so keyword and map
  // format must change together.
  if (depth && IsGfxDevice() && GetGraphicsCaps().hasNativeShadowMap)
    EnableShaderKeyword(kKeywordShadowsNative);
}

// Reads four matrices, five distances and four spheres whatever the cascade count, so the caller
// must have filled the entries of unused cascades too.
void SetCascadeShaderConstants(const Matrix4x4f worldToShadow[4], const float splitDistances[5],
                               const Vector4f splitSpheres[4])
{
  if (!IsGfxDevice())
    return;
  // Built on the first call that gets past the device check; later calls reuse the indices.
  static const CascadeParamIndices kIndices;
  BuiltinShaderParamValues& values = GetGfxDevice().GetBuiltinParamValues();
  for (int i = 0; i < 3; ++i)
    values.SetMatrixParam(kIndices.world2Shadow[i], worldToShadow[i + 1]);
  // Cascade k runs from component k of the near vector to component k of the far vector. Distances
  // 0.3, 10, 20, 40, 80 give near (0.3, 10, 20, 40) and far (10, 20, 40, 80).
  values.SetVectorParam(kIndices.splitsNear, Vector4f(splitDistances[0], splitDistances[1], splitDistances[2], splitDistances[3]));
  values.SetVectorParam(kIndices.splitsFar, Vector4f(splitDistances[1], splitDistances[2], splitDistances[3], splitDistances[4]));
  for (int i = 0; i < 4; ++i)
    values.SetVectorParam(kIndices.spheres[i], splitSpheres[i]);
  // The w of a split sphere is its squared radius, as RenderDirectionalCascades stores it;
  // component k belongs to cascade k.
  values.SetVectorParam(kIndices.sqRadii, Vector4f(splitSpheres[0].w, splitSpheres[1].w, splitSpheres[2].w, splitSpheres[3].w));
}

ScreenShadowBlurChoice ChooseScreenShadowBlur(int viewportWidth, int viewportHeight, float softness, int fillRate,
                                              bool rotatedUsable)
{
  // A device missing from the table is taken to be fast.
  const bool fast = fillRate >= kRotatedBlurFillRate || fillRate == -1;
  ScreenShadowBlurChoice choice;
  choice.rotated = rotatedUsable && fast;
  choice.softness = choice.rotated ? softness * kRotatedBlurSoftnessScale : softness;
  // The factors are 1/640 and 1/480. 800 × 600 gives 1.25 × 1.25 = 1.5625; 1280 × 960 gives 4 and
  // is cut to 2; an empty viewport gives 0 and is raised to 1.
  choice.areaScale = std::clamp((float(viewportWidth) * 0.0015625f) * (float(viewportHeight) * 0.0020833334f), 1.0f, 2.0f);
  return choice;
}

// On success the caller owns the returned texture and screenShadow has already been released; on
// the early exits the caller still owns screenShadow. Comparing the result with the argument tells
// the two apart. farPlane is a divisor and must not be zero.
RenderTexture* BlurScreenShadowMap(RenderTexture* screenShadow, float farPlane, float softness, float softnessFade)
{
  if (screenShadow == nullptr || !IsGfxDevice())
    return screenShadow;
  Material* plain = BlurMaterial(g_PlainBlurMaterial, kPlainBlurShader);
  Material* rotated = BlurMaterial(g_RotatedBlurMaterial, kRotatedBlurShader);
  // Without the plain blur there is no blur to fall back on: keep the hard
  // shadow rather than lose it.
  if (plain == nullptr)
    return screenShadow;

  GlazeKit::GetGlobalProperties().SetVector(FastPropertyName("brimo_ShadowBlurParams"),
                                            Vector4f(0.2f / farPlane, 4.0f / farPlane * softnessFade, 0.0f, 0.0f));
  // The taps read single texels, not blends. The mode is changed before the target is requested,
  // so it also stays on a source that is returned unblurred.
  screenShadow->SetFilterMode(TextureSettings::kFilterPoint);
  RenderTexture* blurred = GetRenderBufferManager().GetTempBuffer(-1, -1, 0, kBlurTargetColorFormat, false, false,
                                                                  kBlurTargetReadWrite);
  if (blurred == nullptr)
    return screenShadow;
  RenderTexture::SetActive(blurred, -1, kBlurTargetActiveFlags);

  const RenderManager* manager = GetRenderManagerPtr();
  // Without a render manager the size counts as 0 × 0, which ChooseScreenShadowBlur turns into an
  // area scale of 1.
  const int32_t* viewport = manager != nullptr ? manager->GetCurrentViewport() : nullptr;
  const GraphicsCaps& caps = GetGraphicsCaps();
  const bool rotatedUsable = rotated != nullptr && rotated->GetShader() != nullptr && rotated->GetShader()->IsSupported();
  const ScreenShadowBlurChoice choice =
    ChooseScreenShadowBlur(viewport != nullptr ? viewport[2] : 0, viewport != nullptr ? viewport[3] : 0, softness,
                           LookupGraphicsPixelFillrate(caps.vendorID, caps.rendererID), rotatedUsable);
  Material& material = choice.rotated ? *rotated : *plain;
  const float spread = choice.areaScale * choice.softness;
  // The spread is in pixels; dividing by the texture's size gives texture coordinates. Area scale
  // 1.5 and softness 4 make 6 pixels, or 0.005 across a width of 1200, so the first tap lies about
  // 0.0048 to the left. The floor of 1 keeps the divisor above zero.
  const float u = spread / float(std::max(screenShadow->GetWidth(), 1));
  const float w = spread / float(std::max(screenShadow->GetHeight(), 1));

  GfxDevice& device = GetGfxDevice();
  {
    DeviceMVPMatrix savedMatrices(device);
    LoadFullScreenOrthoMatrix(device, -1.0f, 100.0f, false);
    GlazeKit::PropertySheet& properties = material.GetProperties();
    for (int k = 0; k < 8; ++k)
    {
      // Static, so the eight names are built once and not per tap or per blur.
      static const FastPropertyName kOffsetNames[8] = {
        FastPropertyName("_BlurOffsets0"), FastPropertyName("_BlurOffsets1"), FastPropertyName("_BlurOffsets2"),
        FastPropertyName("_BlurOffsets3"), FastPropertyName("_BlurOffsets4"), FastPropertyName("_BlurOffsets5"),
        FastPropertyName("_BlurOffsets6"), FastPropertyName("_BlurOffsets7")};
      properties.SetVectorValues(kOffsetNames[k], u * kScreenShadowBlurOffsets[k][0], w * kScreenShadowBlurOffsets[k][1],
                                 0.0f, 0.0f);
    }
    material.SetTexture(FastPropertyName("_MainTex"), screenShadow);
    if (material.SetPass(0) != nullptr)
    {
      // One quad over the unit square the ortho matrix shows, its texture coordinates equal to its
      // positions, so each target pixel samples around the same place in the source.
      device.ImmediateBegin(kPrimitiveQuads);
      device.ImmediateTexCoordAll(0.0f, 0.0f, 0.0f);
      device.ImmediateVertex(0.0f, 0.0f, 0.0f);
      device.ImmediateTexCoordAll(1.0f, 0.0f, 0.0f);
      device.ImmediateVertex(1.0f, 0.0f, 0.0f);
      device.ImmediateTexCoordAll(1.0f, 1.0f, 0.0f);
      device.ImmediateVertex(1.0f, 1.0f, 0.0f);
      device.ImmediateTexCoordAll(0.0f, 1.0f, 0.0f);
      device.ImmediateVertex(0.0f, 1.0f, 0.0f);
      device.ImmediateEnd();
    }
  }
  // The source goes back to the pool; the material must not keep it.
  material.SetTexture(FastPropertyName("_MainTex"), nullptr);
  // Released after the draw has read it; from here on only blurred may be used.
  GetRenderBufferManager().ReleaseTempBuffer(screenShadow);
  return blurred;
}

void ResetShadowBlurMaterialsForTests()
{
  // Pointers to the ids, so the loop can zero the globals themselves. An id whose material is
  // already gone is just zeroed.
  for (int32_t* instanceID : {&g_PlainBlurMaterial, &g_RotatedBlurMaterial})
  {
    if (Material* material = dynamic_instanceID_cast<Material*>(*instanceID))
      DeleteObject(material);
    *instanceID = 0;
  }
}
