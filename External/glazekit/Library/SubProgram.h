#pragma once
// SubProgram: one compiled program variant of a shader pass: the device's
// program made from the variant's text, the parameters it reads, one set per
// fog mode (0 none, 1 linear, 2 exp, 3 exp2), and the vertex channels it
// binds. Most program kinds read the same parameters in every fog variant, so
// the four sets are one shared set until the device program asks for
// distinct ones (a GLSL variant is linked on its own and has its own
// uniform locations).

#include <cstdint>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"

class GpuProgram;

namespace GlazeKit
{
class PropertySheet;
class ShaderErrors;

class SubProgram
{
public:
  static constexpr int32_t kFogModeCount = 4;

  SubProgram() = default;
  // Deletes the device program.
  ~SubProgram();
  SubProgram(const SubProgram&) = delete;
  SubProgram& operator=(const SubProgram&) = delete;

  // Makes the device program of text through the current device; false
  // (errors or the log say why) when none could be made.
  bool Create(const char* text, ShaderErrors& errors);
  GpuProgram* GetGpuProgram() const { return m_Program; }
  // Takes ownership; deletes a program it held before.
  void SetGpuProgram(GpuProgram* program);

  // The set of a fog mode; a mode outside 0..3 reads the set of mode 0.
  GpuProgramParameters& GetParams(int32_t fogMode);
  void SetFogVariants(bool on) { m_DistinctParams = on; }
  bool HasFogVariants() const { return m_DistinctParams; }
  // Resolves the fog mode's parameters from sheet into a temporary buffer
  // and has the device program bind and upload them (devices that resolve
  // values at bind time).
  void ApplyGpuProgram(int32_t fogMode, const PropertySheet* sheet);
  // Has the device program upload the fog mode's parameters from values,
  // resolved earlier by that set's PrepareValues (devices that resolve ahead).
  void ApplyPreparedValues(int32_t fogMode, const uint8_t* values);
  ChannelAssigns& GetChannels() { return m_Channels; }
  const ChannelAssigns& GetChannels() const { return m_Channels; }

private:
  GpuProgram* m_Program = nullptr;
  GpuProgramParameters m_Params[kFogModeCount];
  bool m_DistinctParams = false;
  ChannelAssigns m_Channels;
};
}
