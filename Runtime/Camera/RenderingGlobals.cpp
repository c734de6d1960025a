/*
 * Defines the property names and keyword indices the rendering pipeline shares, and holds the fog
 * mode in effect. The two Init functions fill the globals from tables of address and string, and
 * must run before rendering code uses them. The fog mode is one value that the render settings
 * write and the shader library reads through an installed hook. GammaToLinearColor sits beside
 * them as the common conversion for colours on their way to the device.
 */
#include "Runtime/Camera/RenderingGlobals.h"

#include "External/glazekit/Library/ShaderRenderHooks.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Shaders/ShaderKeywords.h"

namespace LightPropertyNames
{
FastPropertyName shadowMapTexture;
FastPropertyName lightPos;
FastPropertyName lightDir;
FastPropertyName lightColor;
FastPropertyName lightTexture0;
FastPropertyName lightBuffer;
FastPropertyName lightTextureB0;
}

namespace LightConstantNames
{
FastPropertyName vertexLightColor[4];
FastPropertyName worldSpaceLightPos0;
FastPropertyName lightColor0;
FastPropertyName sh[7];
FastPropertyName fourLightPosX0;
FastPropertyName fourLightPosY0;
FastPropertyName fourLightPosZ0;
FastPropertyName fourLightAtten0;
FastPropertyName lightMatrix0;
}

namespace ShadowPropertyNames
{
FastPropertyName shadowMapTexture;
FastPropertyName lightTexture0;
FastPropertyName shadowProjectionParams;
}

namespace DepthTexturePropertyNames
{
FastPropertyName cameraDepthTexture;
FastPropertyName cameraDepthNormalsTexture;
}

namespace FlarePropertyNames
{
FastPropertyName flareTexture;
FastPropertyName mainTex;
}

namespace HaloPropertyNames
{
FastPropertyName reflection;
FastPropertyName haloFalloff;
}

namespace RenderingKeywords
{
// Static storage makes these 0 until InitRenderingShaderKeywords runs, so an index read earlier
// does not identify its keyword.
int32_t hdrLightPrepassOn;
int32_t enableLodFade;
int32_t softParticlesOn;
int32_t vertexLightOn;
int32_t lightmapOff;
int32_t lightmapOn;
int32_t dirLightmapOff;
int32_t dirLightmapOn;
int32_t shadowsOff;
int32_t shadowsDepth;
int32_t shadowsScreen;
int32_t shadowsCube;
int32_t shadowsSoft;
int32_t shadowsSplitSpheres;
int32_t shadowsNative;
}

// Interns each string and stores the result in the global beside it. A new name needs its extern
// in the header, its definition above and a row here; without the row the global keeps its default
// value. Array elements have a row each, and the row decides the meaning of the index: sh[0] to
// sh[2] are the SHA vectors, sh[3] to sh[5] the SHB vectors and sh[6] is SHC.
void InitRenderingPropertyNames()
{
  static const FastPropertyNameGlobal kNames[] = {
    {&LightPropertyNames::shadowMapTexture, "_ShadowMapTexture"},
    {&LightPropertyNames::lightPos, "_LightPos"},
    {&LightPropertyNames::lightDir, "_LightDir"},
    {&LightPropertyNames::lightColor, "_LightColor"},
    {&LightPropertyNames::lightTexture0, "_LightTexture0"},
    {&LightPropertyNames::lightBuffer, "_LightBuffer"},
    {&DepthTexturePropertyNames::cameraDepthTexture, "_CameraDepthTexture"},
    {&DepthTexturePropertyNames::cameraDepthNormalsTexture, "_CameraDepthNormalsTexture"},
    {&HaloPropertyNames::reflection, "_Reflection"},
    {&FlarePropertyNames::flareTexture, "_FlareTexture"},
    {&FlarePropertyNames::mainTex, "_MainTex"},
    {&LightPropertyNames::lightTextureB0, "_LightTextureB0"},
    {&HaloPropertyNames::haloFalloff, "_HaloFalloff"},
    {&ShadowPropertyNames::shadowMapTexture, "_ShadowMapTexture"},
    {&ShadowPropertyNames::lightTexture0, "_LightTexture0"},
    {&ShadowPropertyNames::shadowProjectionParams, "_ShadowProjectionParams"},
    {&LightConstantNames::vertexLightColor[0], "brimo_LightColor0"},
    {&LightConstantNames::vertexLightColor[1], "brimo_LightColor1"},
    {&LightConstantNames::vertexLightColor[2], "brimo_LightColor2"},
    {&LightConstantNames::vertexLightColor[3], "brimo_LightColor3"},
    {&LightConstantNames::worldSpaceLightPos0, "_WorldSpaceLightPos0"},
    {&LightConstantNames::lightColor0, "_LightColor0"},
    {&LightConstantNames::sh[0], "brimo_SHAr"},
    {&LightConstantNames::sh[1], "brimo_SHAg"},
    {&LightConstantNames::sh[2], "brimo_SHAb"},
    {&LightConstantNames::sh[3], "brimo_SHBr"},
    {&LightConstantNames::sh[4], "brimo_SHBg"},
    {&LightConstantNames::sh[5], "brimo_SHBb"},
    {&LightConstantNames::sh[6], "brimo_SHC"},
    {&LightConstantNames::fourLightPosX0, "brimo_4LightPosX0"},
    {&LightConstantNames::fourLightPosY0, "brimo_4LightPosY0"},
    {&LightConstantNames::fourLightPosZ0, "brimo_4LightPosZ0"},
    {&LightConstantNames::fourLightAtten0, "brimo_4LightAtten0"},
    {&LightConstantNames::lightMatrix0, "_LightMatrix0"},
  };
  InitFastPropertyNameGlobals(kNames);
}

// Looks the names up from the top row down, each result going straight into its global. Adding a
// keyword at the end leaves the earlier lookups in their order.
void InitRenderingShaderKeywords()
{
  using namespace RenderingKeywords;
  struct KeywordGlobal
  {
    int32_t* global;
    const char* name;
  };
  static const KeywordGlobal kKeywords[] = {
    {&hdrLightPrepassOn, "HDR_LIGHT_PREPASS_ON"}, {&enableLodFade, "ENABLE_LOD_FADE"},
    {&softParticlesOn, "SOFTPARTICLES_ON"}, {&vertexLightOn, "VERTEXLIGHT_ON"},
    {&lightmapOff, "LIGHTMAP_OFF"}, {&lightmapOn, "LIGHTMAP_ON"},
    {&dirLightmapOff, "DIRLIGHTMAP_OFF"}, {&dirLightmapOn, "DIRLIGHTMAP_ON"},
    {&shadowsOff, "SHADOWS_OFF"}, {&shadowsDepth, "SHADOWS_DEPTH"},
    {&shadowsScreen, "SHADOWS_SCREEN"}, {&shadowsCube, "SHADOWS_CUBE"},
    {&shadowsSoft, "SHADOWS_SOFT"}, {&shadowsSplitSpheres, "SHADOWS_SPLIT_SPHERES"},
    {&shadowsNative, "SHADOWS_NATIVE"},
  };
  for (const KeywordGlobal& keyword : kKeywords)
    *keyword.global = ShaderKeywordFromName(keyword.name);
}

namespace
{
// One value for the whole process, not one per level: it keeps the last mode written until the
// next write. It is a plain integer without locking.
int32_t gFogModeInEffect = 0;
}

int32_t GetFogModeInEffect()
{
  return gFogModeInEffect;
}

// Stores the mode unchecked. The caller has already turned "fog off" into the disabled mode, as
// RenderSettings::ApplyFogParams does.
void SetFogModeInEffect(int32_t fogMode)
{
  gFogModeInEffect = fogMode;
}

// Reads the current table, changes one entry and writes it back, because setting the hooks
// replaces them all.
void InstallFogModeInEffectHook()
{
  GlazeKit::ShaderRenderHooks hooks = GlazeKit::GetShaderRenderHooks();
  // The hook is the getter and not the present value, so later fog changes reach the shader
  // library without installing it again.
  hooks.globalFogMode = &GetFogModeInEffect;
  GlazeKit::SetShaderRenderHooks(hooks);
}

// The colour space is asked on each call, so a change shows the next time a colour is pushed. Pass
// the stored gamma colour and not an earlier result, which would be converted twice: in linear
// space 0.5 becomes about 0.21, and a second pass would darken it further.
ColorRGBAf GammaToLinearColor(const ColorRGBAf& color)
{
  return GetActiveColorSpace() == kLinearColorSpace ? GammaToLinearSpace(color) : color;
}
