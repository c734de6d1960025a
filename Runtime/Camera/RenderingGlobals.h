#pragma once
// The shader property names and keywords the rendering pipeline sets (lights,
// shadows, depth textures, flares, halos), interned at start-up so frames
// compare integers. Lights and shadows each keep their own
// "_ShadowMapTexture" and "_LightTexture0".

#include <cstdint>
#include "External/glazekit/Library/FastPropertyName.h"
#include "Runtime/Math/Color.h"

namespace LightPropertyNames
{
extern FastPropertyName shadowMapTexture;
extern FastPropertyName lightPos;
extern FastPropertyName lightDir;
extern FastPropertyName lightColor;
extern FastPropertyName lightTexture0;
extern FastPropertyName lightBuffer;
extern FastPropertyName lightTextureB0;
}

// The built-in values the forward light constants fill (device built-ins,
// written by their index).
namespace LightConstantNames
{
extern FastPropertyName vertexLightColor[4];  // brimo_LightColor0-3
extern FastPropertyName worldSpaceLightPos0;
extern FastPropertyName lightColor0;
// brimo_SHAr, brimo_SHAg, brimo_SHAb, brimo_SHBr, brimo_SHBg, brimo_SHBb, brimo_SHC
extern FastPropertyName sh[7];
extern FastPropertyName fourLightPosX0;
extern FastPropertyName fourLightPosY0;
extern FastPropertyName fourLightPosZ0;
extern FastPropertyName fourLightAtten0;
extern FastPropertyName lightMatrix0;
}

namespace ShadowPropertyNames
{
extern FastPropertyName shadowMapTexture;
extern FastPropertyName lightTexture0;
extern FastPropertyName shadowProjectionParams;
}

namespace DepthTexturePropertyNames
{
extern FastPropertyName cameraDepthTexture;
extern FastPropertyName cameraDepthNormalsTexture;
}

namespace FlarePropertyNames
{
extern FastPropertyName flareTexture;
extern FastPropertyName mainTex;
}

namespace HaloPropertyNames
{
extern FastPropertyName reflection;
extern FastPropertyName haloFalloff;
}

// Shader keyword indices (ShaderKeywordFromName) of the pipeline's keywords.
namespace RenderingKeywords
{
extern int32_t hdrLightPrepassOn;
extern int32_t enableLodFade;
extern int32_t softParticlesOn;
extern int32_t vertexLightOn;
extern int32_t lightmapOff;
extern int32_t lightmapOn;
extern int32_t dirLightmapOff;
extern int32_t dirLightmapOn;
extern int32_t shadowsOff;
extern int32_t shadowsDepth;
extern int32_t shadowsScreen;
extern int32_t shadowsCube;
extern int32_t shadowsSoft;
extern int32_t shadowsSplitSpheres;
extern int32_t shadowsNative;
}

void InitRenderingPropertyNames();
// In the order the keywords were always looked up, which decides the index
// of "ENABLE_LOD_FADE", the one name not built into the keyword table.
void InitRenderingShaderKeywords();

// The fog mode in effect: the render settings' fog mode while their fog is
// on, else 0. The render settings write it whenever they apply their fog;
// passes whose own mode is "Global" use it and materials key their recorded
// passes on it. 0 until a level's render settings are applied.
int32_t GetFogModeInEffect();
void SetFogModeInEffect(int32_t fogMode);
// Hands the fog mode in effect to the shader library (which sits below the
// pipeline), keeping the library's other hooks.
void InstallFogModeInEffectHook();

// A colour for the device in the active colour space: r, g and b through the
// sRGB-to-linear curve when it is linear (alpha kept), else unchanged.
ColorRGBAf GammaToLinearColor(const ColorRGBAf& color);
