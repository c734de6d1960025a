/*
 * Defines the shared property-name variables and fills them from one table that pairs each
 * variable's address with its shader string. Until InitTerrainPropertyNames has run they hold only
 * their default-constructed value, so it must run before terrain code sets material properties
 * through them. A new name needs a definition here, an extern declaration in the header and a row
 * in the table.
 */
#include "Runtime/Terrain/TerrainPropertyNames.h"

namespace TreePropertyNames
{
FastPropertyName cutoff;
FastPropertyName color;
FastPropertyName mainTex;
// Each element has its own row in the table, since the shader names carry the index as a suffix:
// lightDirections[2] is "_TerrainTreeLightDirections2".
FastPropertyName lightDirections[4];
FastPropertyName lightColors[4];
FastPropertyName halfOverCutoff;
FastPropertyName bendTree;
FastPropertyName scale;
FastPropertyName squashPlaneNormal;
FastPropertyName squashAmount;
FastPropertyName billboardCameraRight;
FastPropertyName billboardCameraUp;
FastPropertyName billboardCameraFront;
FastPropertyName billboardCameraPos;
FastPropertyName billboardDistances;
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
FastPropertyName splat[4];
}

namespace WindPropertyNames
{
FastPropertyName wind;
}

void InitTerrainPropertyNames()
{
  using namespace TreePropertyNames;
  // Unqualified entries resolve to TreePropertyNames through the using directive; entries of the
  // other namespaces must be qualified. "_MainTex" appears three times on purpose of the layout:
  // each row fills a different variable, so dropping one as a duplicate would leave that variable
  // unset.
  static const FastPropertyNameGlobal kNames[] = {
    {&cutoff, "_Cutoff"},
    {&TreePropertyNames::color, "_Color"},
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
    {&SplatPropertyNames::splat[0], "_Splat0"},
    {&SplatPropertyNames::splat[1], "_Splat1"},
    {&SplatPropertyNames::splat[2], "_Splat2"},
    {&SplatPropertyNames::splat[3], "_Splat3"},
    {&WindPropertyNames::wind, "_Wind"},
    {&lightDirections[0], "_TerrainTreeLightDirections0"},
    {&lightDirections[1], "_TerrainTreeLightDirections1"},
    {&lightDirections[2], "_TerrainTreeLightDirections2"},
    {&lightDirections[3], "_TerrainTreeLightDirections3"},
    {&lightColors[0], "_TerrainTreeLightColors0"},
    {&lightColors[1], "_TerrainTreeLightColors1"},
    {&lightColors[2], "_TerrainTreeLightColors2"},
    {&lightColors[3], "_TerrainTreeLightColors3"},
    {&halfOverCutoff, "_HalfOverCutoff"},
    {&bendTree, "_TerrainEngineBendTree"},
    {&TreePropertyNames::scale, "_Scale"},
    {&squashPlaneNormal, "_SquashPlaneNormal"},
    {&squashAmount, "_SquashAmount"},
    {&billboardCameraRight, "_TreeBillboardCameraRight"},
    {&billboardCameraUp, "_TreeBillboardCameraUp"},
    {&billboardCameraFront, "_TreeBillboardCameraFront"},
    {&billboardCameraPos, "_TreeBillboardCameraPos"},
    {&billboardDistances, "_TreeBillboardDistances"},
  };
  InitFastPropertyNameGlobals(kNames);
}
