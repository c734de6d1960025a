#pragma once
// The desktop OpenGL program classes: ARB assembly programs (one stage each)
// and GLSL programs (both stages, linked). Fixed-function fog does not reach
// programs, so each class makes a fog variant of its text on first use (Fog
// patching in GLFogPatch); a variant that cannot be made is never retried
// and draws fall back to the program as written.
//
// Program texts come from shader assets: compile and link logs, uniform and
// attribute names are read with the lengths the driver reports, never into
// fixed buffers, and a GLSL text's leading "#version" line stays first.

#include <cstdint>
#include <string>
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GpuProgram.h"

// The longest uniform array a GLSL program's values are read for.
inline constexpr int32_t kMaxUniformArraySize = 99;

class GpuProgramParameters;

namespace GlazeKit
{
class ShaderErrors;
class SubProgram;
}

inline constexpr int32_t kGLFogModeCount = 4;

// What the device binds of both OpenGL classes: one program name per fog mode.
class GpuProgramGL : public GpuProgram
{
public:
  GpuProgramGL* AsGLProgram() override { return this; }
  // The program name for a fog mode; variant 0 for mode 0 or when the
  // variant cannot be made.
  virtual uint32_t GetFogVariant(int32_t fogMode) = 0;
  // The name made for a fog mode, 0 when none was.
  uint32_t GetProgramName(int32_t fogMode) const { return m_Programs[fogMode & 3]; }

protected:
  explicit GpuProgramGL(GpuProgramType type) : GpuProgram(type) {}

  uint32_t m_Programs[kGLFogModeCount] = {};
};

// An ARB vertex (kind 0) or fragment (kind 1) program; the text begins
// with its "!!ARBvp1.0" or "!!ARBfp1.0" header, or "3.0-" and the header.
class ArbGpuProgram : public GpuProgramGL
{
public:
  ArbGpuProgram(const std::string& text, GpuProgramType kind);
  ~ArbGpuProgram() override;

  uint32_t GetFogVariant(int32_t fogMode) override;
  void ApplyGpuProgram(GpuProgramParameters& params, const uint8_t* values) override;

private:
  bool m_VariantFailed[kGLFogModeCount] = {};
  std::string m_Source;
};

// A GLSL program: "#ifdef VERTEX" and "#ifdef FRAGMENT" parts in one text.
// Each fog variant is linked on its own, so its uniforms fill the owner's
// parameter set of that fog mode.
class GlslGpuProgram : public GpuProgramGL
{
public:
  GlslGpuProgram(GlazeKit::SubProgram* owner, const std::string& text, GlazeKit::ShaderErrors& errors);
  ~GlslGpuProgram() override;

  uint32_t GetFogVariant(int32_t fogMode) override;
  void ApplyGpuProgram(GpuProgramParameters& params, const uint8_t* values) override;

private:
  bool MakeVariant(int32_t fogMode, const std::string& text, GlazeKit::ShaderErrors* errors);

  GlazeKit::SubProgram* m_Owner;
  uint32_t m_VertexShaders[kGLFogModeCount] = {};
  uint32_t m_FragmentShaders[kGLFogModeCount] = {};
  int32_t m_FogColorLocation[kGLFogModeCount] = {-1, -1, -1, -1};
  int32_t m_FogParamsLocation[kGLFogModeCount] = {-1, -1, -1, -1};
  bool m_VariantFailed[kGLFogModeCount] = {};
  std::string m_Source;
};

// One parameter of the bound program: a GLSL vector of 1 to 4 components,
// or an ARB matrix as four local parameters (one row each) on target.
void SetGLSLVector(int32_t location, int32_t components, const float* value);
void SetARBMatrix(uint32_t target, int32_t index, const float* matrix);

// The four values the fog variants read as "_brimo_FogParams".
void CalculateGLSLFogParams(const GfxFogParams& fog, float out[4]);

// stage 0 vertex, 1 fragment, 2 link. A shader stage's message gets the
// line number between the first '(' and the first ')' when there is one.
void ReportGLSLError(const char* log, int32_t stage, GlazeKit::ShaderErrors& errors);

// Whether a uniform is an array: size above 1, or a name of at least four
// characters ending in "[0]" (hasSuffix tells which).
bool IsGLSLArrayUniform(const char* name, int32_t length, int32_t size, bool& hasSuffix);

// Registers the makers of the ARB and GLSL program classes (null: removes them).
void RegisterGLGpuProgramMakers(bool enable);
