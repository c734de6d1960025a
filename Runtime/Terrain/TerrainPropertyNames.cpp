#include "Runtime/Terrain/TerrainPropertyNames.h"

namespace TreePropertyNames
{
FastPropertyName cutoff;
FastPropertyName mainTex;
FastPropertyName lightDirections[4];
FastPropertyName lightColors[4];
}

namespace DetailPropertyNames
{
FastPropertyName mainTex;
FastPropertyName maxDistanceSqr;
FastPropertyName cameraPosition;
FastPropertyName waveAndDistance;
FastPropertyName wavingTint;
FastPropertyName cameraRight;
FastPropertyName cameraUp;
}

namespace SplatPropertyNames
{
FastPropertyName mainTex;
FastPropertyName control;
}

namespace WindPropertyNames
{
FastPropertyName wind;
}

void InitTerrainPropertyNames()
{
  using namespace TreePropertyNames;
  static const FastPropertyNameGlobal kNames[] = {
    {&cutoff, "_Cutoff"},
    {&TreePropertyNames::mainTex, "_MainTex"},
    {&DetailPropertyNames::mainTex, "_MainTex"},
    {&DetailPropertyNames::maxDistanceSqr, "_maxDistanceSqr"},
    {&DetailPropertyNames::cameraPosition, "_CameraPosition"},
    {&DetailPropertyNames::waveAndDistance, "_WaveAndDistance"},
    {&DetailPropertyNames::wavingTint, "_WavingTint"},
    {&DetailPropertyNames::cameraRight, "_CameraRight"},
    {&DetailPropertyNames::cameraUp, "_CameraUp"},
    {&SplatPropertyNames::mainTex, "_MainTex"},
    {&SplatPropertyNames::control, "_Control"},
    {&WindPropertyNames::wind, "_Wind"},
    {&lightDirections[0], "_TerrainTreeLightDirections0"},
    {&lightDirections[1], "_TerrainTreeLightDirections1"},
    {&lightDirections[2], "_TerrainTreeLightDirections2"},
    {&lightDirections[3], "_TerrainTreeLightDirections3"},
    {&lightColors[0], "_TerrainTreeLightColors0"},
    {&lightColors[1], "_TerrainTreeLightColors1"},
    {&lightColors[2], "_TerrainTreeLightColors2"},
    {&lightColors[3], "_TerrainTreeLightColors3"},
  };
  InitFastPropertyNameGlobals(kNames);
}
