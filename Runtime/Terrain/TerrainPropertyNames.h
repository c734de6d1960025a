#pragma once
// Shader property names the terrain code sets on its tree, detail, grass and
// splat materials, interned at start-up. Trees, details and splats each keep
// their own "_MainTex".

#include "External/glazekit/Library/FastPropertyName.h"

namespace TreePropertyNames
{
extern FastPropertyName cutoff;
extern FastPropertyName color;
extern FastPropertyName mainTex;
extern FastPropertyName lightDirections[4];
extern FastPropertyName lightColors[4];
extern FastPropertyName halfOverCutoff;
extern FastPropertyName bendTree;
extern FastPropertyName scale;
extern FastPropertyName squashPlaneNormal;
extern FastPropertyName squashAmount;
// "_TreeBillboardCameraRight", "Up", "Front", "Pos" and "_TreeBillboardDistances".
extern FastPropertyName billboardCameraRight;
extern FastPropertyName billboardCameraUp;
extern FastPropertyName billboardCameraFront;
extern FastPropertyName billboardCameraPos;
extern FastPropertyName billboardDistances;
}

namespace DetailPropertyNames
{
extern FastPropertyName mainTex;
extern FastPropertyName maxDistanceSqr;
extern FastPropertyName cameraPosition;
extern FastPropertyName waveAndDistance;
extern FastPropertyName wavingTint;
extern FastPropertyName cameraRight;
extern FastPropertyName cameraUp;
}

namespace SplatPropertyNames
{
extern FastPropertyName mainTex;
extern FastPropertyName control;
// "_Splat0" .. "_Splat3": the layer textures of one pass.
extern FastPropertyName splat[4];
}

namespace WindPropertyNames
{
extern FastPropertyName wind;
}

void InitTerrainPropertyNames();
