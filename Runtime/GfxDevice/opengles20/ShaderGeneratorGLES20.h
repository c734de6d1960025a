#pragma once
// The fixed-function pipeline of the OpenGL ES 2.0 device as generated GLSL
// ES programs: the device describes its fixed-function state (lights,
// colour material, fog, texture units and their combiners, alpha test) as a
// key, and each distinct key gets a vertex and a fragment text, compiled and
// linked once. Vertex and fragment shaders are cached under the parts of the
// key they read, so keys that differ only in combiners share the vertex
// shader. Nothing is evicted until the context is made again.
//
// The device record is checked where it enters: unit and light counts are
// clamped to 0-8, and fog modes and alpha-test functions outside their
// ranges mean none.

#include <cstdint>
#include <string>
#include "Runtime/GfxDevice/GpuProgramParameters.h"

namespace GlazeKit
{
class PropertySheet;
}

inline constexpr int32_t kFixedFunctionUnitsGLES20 = 8;

struct FixedFunctionStateGLES20
{
  FixedFunctionStateGLES20();

  int32_t texUnitColorCombiner[kFixedFunctionUnitsGLES20];
  int32_t texUnitAlphaCombiner[kFixedFunctionUnitsGLES20];
  uint8_t texUnitCube[kFixedFunctionUnitsGLES20];
  int32_t texUnitTexGen[kFixedFunctionUnitsGLES20];
  int32_t texUnitCount;
  bool lightingEnabled;
  bool specularEnabled;
  bool onlyDirectionalLights;
  int8_t lightCount;
  int8_t fogMode;
  int8_t alphaTest;
  bool useUniformColor;
  bool colorMaterialAmbientDiffuse;
  bool colorMaterialEmission;
};

// The device fields the key is made from, as the device keeps them.
struct FixedFunctionDeviceStateGLES20
{
  bool lightingEnabled = false;
  int32_t lightCount = 0;
  bool lightDirectional[kFixedFunctionUnitsGLES20] = {};
  bool separateSpecular = false;
  int32_t colorMaterialMode = 0;  // 0 none, 1 emission, 2 ambient and diffuse
  bool meshHasColor = true;
  int32_t texUnitCount = 0;
  int32_t texUnitDimension[kFixedFunctionUnitsGLES20] = {};
  int32_t texUnitColorCombiner[kFixedFunctionUnitsGLES20] = {};
  int32_t texUnitAlphaCombiner[kFixedFunctionUnitsGLES20] = {};
  int32_t texUnitTexGen[kFixedFunctionUnitsGLES20] = {};
  int32_t alphaTestFunction = 0;
};

FixedFunctionStateGLES20 FillFixedFunctionStateGLES20(const FixedFunctionDeviceStateGLES20& device, int32_t fogMode);

std::string BuildVertexShaderSourceGLES20(const FixedFunctionStateGLES20& state);
std::string BuildFragmentShaderSourceGLES20(const FixedFunctionStateGLES20& state);

class FixedFunctionProgramGLES20
{
public:
  FixedFunctionProgramGLES20(uint32_t vertexShader, uint32_t fragmentShader);
  ~FixedFunctionProgramGLES20();
  FixedFunctionProgramGLES20(const FixedFunctionProgramGLES20&) = delete;
  FixedFunctionProgramGLES20& operator=(const FixedFunctionProgramGLES20&) = delete;

  // Binds the program and uploads its vector and matrix parameters from sheet.
  void Apply(const GlazeKit::PropertySheet* sheet);
  uint32_t GetProgram() const { return m_Program; }
  uint32_t GetVertexShader() const { return m_VertexShader; }
  uint32_t GetFragmentShader() const { return m_FragmentShader; }
  GpuProgramParameters& GetParams() { return m_Params; }

private:
  uint32_t m_Program;
  uint32_t m_VertexShader;    // owned by the shader cache
  uint32_t m_FragmentShader;  // owned by the shader cache
  GpuProgramParameters m_Params;
};

// Links the two shaders with the engine's attribute locations; 0 (with the
// link log) when linking fails.
uint32_t LinkFixedFunctionProgramGLES20(uint32_t vertexShader, uint32_t fragmentShader, GpuProgramParameters& params);
// The cached program for key, made on first use; a failed compile or link
// gives a program whose GL program is 0.
FixedFunctionProgramGLES20& GetFixedFunctionProgramGLES20(const FixedFunctionStateGLES20& key);
// Deletes every cached shader and program and empties the caches.
void ClearFixedFunctionCachesGLES20();

// A key in its compared form: the fields in comparison order, one word each.
struct FixedFunctionKeyGLES20
{
  static constexpr int32_t kMaxWords = 9 + 4 * kFixedFunctionUnitsGLES20 + 1;
  int32_t words[kMaxWords];
  int32_t count = 0;
  bool operator<(const FixedFunctionKeyGLES20& other) const;
  bool operator==(const FixedFunctionKeyGLES20& other) const;
};
FixedFunctionKeyGLES20 MakeVertexKeyGLES20(const FixedFunctionStateGLES20& state);
FixedFunctionKeyGLES20 MakeFragmentKeyGLES20(const FixedFunctionStateGLES20& state);
FixedFunctionKeyGLES20 MakeProgramKeyGLES20(const FixedFunctionStateGLES20& state);
