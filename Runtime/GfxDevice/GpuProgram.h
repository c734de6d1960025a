#pragma once
// The base of every device's compiled shader program, and the choice of
// program class from the first characters of a program's text.

#include <cstdint>

class GpuProgramParameters;

namespace GlazeKit
{
class ShaderErrors;
class SubProgram;
}

enum GpuProgramType : int32_t
{
  kShaderNone = -1,
  kShaderVertex = 0,
  kShaderFragment = 1,
  kShaderThirdKind = 2  // tested only by OpenGL
};

class GpuProgramGL;

class GpuProgram
{
public:
  virtual ~GpuProgram() = default;

  // The desktop OpenGL classes answer themselves, every other class null:
  // the device asks once per bind instead of testing the class.
  virtual GpuProgramGL* AsGLProgram() { return nullptr; }

  GpuProgramType GetType() const { return m_Type; }
  void SetNotSupported(bool notSupported) { m_NotSupported = notSupported; }
  // False once the device failed to compile it; on OpenGL the matching program capability is needed.
  bool IsSupported() const;
  // Uploads the values that params.PrepareValues resolved; the program is bound.
  virtual void ApplyGpuProgram(GpuProgramParameters& params, const uint8_t* values);

protected:
  explicit GpuProgram(GpuProgramType type) : m_Type(type) {}

  GpuProgramType m_Type = kShaderNone;
  bool m_NotSupported = false;
  bool m_ImplicitParams = false;
};

// The program classes a header selects; each back end provides its own.
enum GpuProgramClass : int32_t
{
  kGpuProgramNone = 0,        // recognised, but not made on this renderer
  kGpuProgramUnrecognized,    // no known header
  kGpuProgramARBVertex,
  kGpuProgramARBFragment,
  kGpuProgramGLSL,
  kGpuProgramGLES20,
  kGpuProgramD3D9Vertex,
  kGpuProgramD3D9Fragment,
  kGpuProgramD3D11Vertex,
  kGpuProgramD3D11Fragment,
  kGpuProgramClassCount
};

struct GpuProgramChoice
{
  GpuProgramClass programClass;
  int32_t headerLength;  // characters before the program's own text
  bool atiFragmentShader;
};

// The class for text on renderer; logs nothing.
GpuProgramChoice ChooseGpuProgramClass(const char* text, int32_t renderer);
// Whether a sub-program's text can run on the current real device (logs the
// retired ATI header).
bool IsGpuProgramTextSupported(const char* text);

// The one message for the retired ATI fragment-shader header.
void LogGpuProgramATIHeader();

// A back end registers the maker of each of its program classes; a class
// without one is not made (null, no message). The maker gets the whole text
// and the length of its header: some program kinds hand the header on to
// the driver, others only what follows it.
typedef GpuProgram* (*GpuProgramMaker)(GlazeKit::SubProgram* owner, const char* text, int32_t headerLength,
                                       GlazeKit::ShaderErrors& errors);
void SetGpuProgramMaker(GpuProgramClass programClass, GpuProgramMaker maker);
GpuProgramMaker GetGpuProgramMaker(GpuProgramClass programClass);
