#pragma once
// PassRenderState: the fixed-function and output state of a pass: the
// device's blend, depth and raster objects (with the blend description they
// were made from, which the capability check reads), material, constant
// colour and fog values that may name properties, lighting switches, and the
// pass's vertex and fragment programs. Applying it sets all of it on the
// current device in one fixed order and binds the program variants that fit
// the enabled keywords.

#include <cstdint>
#include "External/glazekit/Library/PropertySheet.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class ChannelAssigns;
struct DeviceBlendState;
struct DeviceDepthState;
struct DeviceRasterState;

namespace GlazeKit
{
class Program;

class PassRenderState
{
public:
  PassRenderState() = default;
  // Releases the programs.
  ~PassRenderState();
  PassRenderState(const PassRenderState&) = delete;
  PassRenderState& operator=(const PassRenderState&) = delete;

  // Asks the current device for the three state objects.
  void CreateDeviceStates(const GfxBlendState& blend, const GfxDepthState& depth, const GfxRasterState& raster);
  const GfxBlendState& GetBlendDescription() const { return m_Blend; }

  // Takes one reference of program (null clears the slot).
  void SetVertexProgram(Program* program) { SetProgram(m_VertexProgram, program); }
  void SetFragmentProgram(Program* program) { SetProgram(m_FragmentProgram, program); }
  Program* GetVertexProgram() const { return m_VertexProgram; }
  Program* GetFragmentProgram() const { return m_FragmentProgram; }

  // Whether the device can blend as asked; never for a failed pass.
  bool IsSupported() const;
  // Fog, programs, lighting, material (with lighting or a vertex program),
  // constant colour, blend, depth, raster. The channels of the chosen vertex
  // variant, or null.
  const ChannelAssigns* Apply(const PropertySheet* sheet) const;

  FloatValue alphaRef;
  FloatValue shininess;
  bool lighting = false;
  bool alphaToMask = false;
  VectorValue constantColor;
  VectorValue diffuse;
  VectorValue ambient;
  VectorValue specular;
  VectorValue emission;
  bool separateSpecular = false;
  FloatValue fogStart;
  FloatValue fogEnd;
  FloatValue fogDensity;
  VectorValue fogColor;
  int32_t fogMode = -1;  // -1: the render settings' fog mode
  int32_t colorMaterial = 0;
  bool failed = false;   // one of the pass's programs is not supported

private:
  static void SetProgram(Program*& slot, Program* program);

  const DeviceBlendState* m_BlendState = nullptr;
  const DeviceDepthState* m_DepthState = nullptr;
  const DeviceRasterState* m_RasterState = nullptr;
  GfxBlendState m_Blend;
  Program* m_VertexProgram = nullptr;
  Program* m_FragmentProgram = nullptr;
};
}
