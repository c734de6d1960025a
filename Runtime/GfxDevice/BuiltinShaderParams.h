#pragma once
// The names of the shader parameters the device fills itself: 16 matrix
// parameters it sets per draw, 96 vectors, 12 matrix properties and 14
// textures. A built-in's index is its position in its table; shader property
// ids (FastPropertyName) carry it in their low 30 bits, so the device reads
// built-in values by index with no search. Some vectors and matrix properties
// have aliases: further names that share an entry's index.
//
// The name lookups are exact and case-sensitive. Their sorted tables are
// built on first use (or by InitBuiltinParamNameLookups) and freed by
// CleanupBuiltinParamNameLookups at shut-down.

#include <cstdint>

inline constexpr int32_t kBuiltinMatrixParamCount = 16;
inline constexpr int32_t kShaderVecCount = 96;
inline constexpr int32_t kShaderMatCount = 12;
inline constexpr int32_t kShaderTexEnvCount = 14;

// Indices the engine writes by name.
enum BuiltinShaderVectorParam : int32_t
{
  kShaderVecLight0Color = 0,  // brimo_LightColor0-3
  kShaderVecLight0Position = 4,
  kShaderVecLight0Atten = 12,  // brimo_LightAtten0-3
  kShaderVecLightModelAmbient = 16,  // glstate_lightmodel_ambient
  kShaderVecLightColor0 = 18,  // _LightColor0
  kShaderVecWorldSpaceCameraPos = 19,
  kShaderVecProjectionParams = 20,
  kShaderVecScreenParams = 21,
  kShaderVecZBufferParams = 22,
  kShaderVecScale = 40,  // brimo_Scale: w holds the inverse scale
  kShaderVecTime = 48,
  kShaderVecSinTime = 49,
  kShaderVecCosTime = 50,
  kShaderVecPiTime = 51,
  kShaderVecFogStart = 57,
  kShaderVecFogEnd = 58,
  kShaderVecFogDensity = 59,
  kShaderVecFogColor = 60,
  kShaderVecColorSpaceGrey = 61,
  kShaderVecLightTextureB0TexelSize = 75
};

// Built-in matrices a device sets itself before a draw.
enum BuiltinShaderMatrixParam : int32_t
{
  kShaderMatObject2World = 2,
  kShaderMatWorld2Object = 4
};

// Built-in matrix properties the engine writes by name.
enum BuiltinShaderMatrixProperty : int32_t
{
  kShaderMatPropWorldToCamera = 0,
  kShaderMatPropCameraToWorld = 1,
  kShaderMatPropLightMatrix0 = 11
};

// The table entry of an index (never an alias); null for an index outside the table.
const char* GetBuiltinMatrixParamName(int32_t index);
const char* GetBuiltinVectorParamName(int32_t index);
const char* GetBuiltinMatrixPropertyName(int32_t index);
const char* GetBuiltinTextureName(int32_t index);

// True and the index when name (or an alias) is in the table; outIndex is
// left alone otherwise. A null name is not found.
bool FindBuiltinMatrixParam(const char* name, int32_t* outIndex);
bool FindBuiltinVectorParam(const char* name, int32_t* outIndex);
bool FindBuiltinMatrixPropertyParam(const char* name, int32_t* outIndex);
bool FindBuiltinTexEnvParam(const char* name, int32_t* outIndex);

void InitBuiltinParamNameLookups();
void CleanupBuiltinParamNameLookups();
