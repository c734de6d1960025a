#pragma once
// GLSL ES programs of the OpenGL ES 2.0 device ("!!GLES" texts): the text
// is split into its "#ifdef VERTEX" and "#ifdef FRAGMENT" sections around a
// common part, the engine's fixed attribute locations are bound, and the
// uniforms become engine shader parameters. Fog variants (modes 1-3) are
// patched from the split texts on first use; one that cannot be made is
// never retried and draws use the program as written.
//
// Texts come from shader assets: section extraction never reads past the
// text, names and logs are read with the lengths the driver returns, and a
// text that begins with "#version" keeps that line first.

#include <cstdint>
#include <string>
#include <vector>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"

namespace GlazeKit
{
class PropertySheet;
class SubProgram;
}

struct GLESVertexAttribute
{
  const char* name;
  int32_t location;  // -1: never bound
  const char* channelName;
  int32_t component;
};
inline constexpr int32_t kGLESVertexAttributeCount = 12;
extern const GLESVertexAttribute GLESVertexAttributeTable[kGLESVertexAttributeCount];

// A program's link log, as long as the driver says it is.
std::string GetProgramInfoLogGLES20(uint32_t program);
// Compiles text into shader; on failure logs the source and the driver's
// log (nothing when the log is empty) and answers false.
bool CompileGLSLShaderGLES20(uint32_t shader, const std::string& text);
// The attribute locations a vertex text needs: each table entry whose name
// occurs in text (plain substring search), recorded in channels, and the
// tangent when "TANGENT" occurs twice. False, with the error logged, when
// one lies beyond the device's vertex attributes.
struct GLESAttributeBinding
{
  uint32_t location;
  const char* name;
};
inline constexpr int32_t kMaxGLESAttributeBindings = kGLESVertexAttributeCount + 1;
bool FindVertexAttributesGLES20(const std::string& text, ChannelAssigns& channels,
                                GLESAttributeBinding (&bindings)[kMaxGLESAttributeBindings], int32_t& count);
// Binds the table's attributes that text names on program (recording their
// channels in channels) and compiles; outShader is the new shader either way.
bool CompileVertexShaderGLES20(const std::string& text, ChannelAssigns& channels, uint32_t program,
                               uint32_t& outShader);
bool CompileFragmentShaderGLES20(const std::string& text, uint32_t& outShader);

// The body of "#ifdef <name>" up to its matching "#endif" ("" when either is
// missing); rest, when given, receives the text without the section.
std::string ExtractShaderSection(const char* name, const std::string& text, std::string* rest);

// The program's active uniforms into params (the program is made current);
// answers how many samplers it registered. Without registerSamplers,
// samplers are left to the caller (generated programs bind them by name).
int32_t RegisterUniformsGLES20(uint32_t program, GpuProgramParameters& params, bool registerSamplers = true);
// The values of params' vector and matrix parameters in sheet, and their
// upload to the bound program; the upload answers where the texture records
// of values begin.
// The parameters' values from the sheet, in a buffer of this thread's that the
// next call reuses; null when the program takes no values.
const uint8_t* PrepareValuesGLES20(GpuProgramParameters& params, const GlazeKit::PropertySheet* sheet);
const uint8_t* UploadValuesGLES20(const GpuProgramParameters& params, const uint8_t* values);

// Makes program current unless it already is; the device forgets the
// current program when its context changes.
void UseProgramGLES20(uint32_t program);
void ForgetCurrentProgramGLES20();
uint32_t GetCurrentProgramGLES20();

inline constexpr int32_t kGLES20FogVariantCount = 4;

class GpuProgramGLES20 : public GpuProgram
{
public:
  // owner (may be null) keeps the parameter sets and the channel map.
  GpuProgramGLES20(GlazeKit::SubProgram* owner, const std::string& text);
  ~GpuProgramGLES20() override;

  // The variant that draws fog mode fogMode: fogMode when it could be made, else 0.
  int32_t GetFogVariant(int32_t fogMode);
  // Binds the variant for fog.mode, uploads the sheet's values and the fog
  // values; answers the variant used.
  int32_t Apply(const GlazeKit::PropertySheet* sheet, const GfxFogParams& fog);
  // Uploads prepared values to the bound program.
  void ApplyGpuProgram(GpuProgramParameters& params, const uint8_t* values) override;

  uint32_t GetProgramName(int32_t variant) const { return m_Variants[variant & 3].program; }
  GpuProgramParameters& GetParams(int32_t variant);
  ChannelAssigns& GetChannels();
  const std::string& GetVertexText() const { return m_VertexText; }
  const std::string& GetFragmentText() const { return m_FragmentText; }

private:
  struct Variant
  {
    uint32_t program = 0;
    uint32_t vertexShader = 0;
    uint32_t fragmentShader = 0;
    GpuProgramParameters params;
    int32_t fogColorLocation = -1;
    int32_t fogParamsLocation = -1;
    bool failed = false;
  };

  bool Create();
  bool BuildFogVariant(int32_t fogMode);
  void DeleteVariant(Variant& variant);

  GlazeKit::SubProgram* m_Owner;
  std::string m_Text;
  std::string m_VertexText;
  std::string m_FragmentText;
  Variant m_Variants[kGLES20FogVariantCount];
  ChannelAssigns m_Channels;
};

// Registers the maker of "!!GLES" programs (false removes it).
void RegisterGLES20GpuProgramMaker(bool enable);
