/*
 * Turns the stored state of a pass into calls on the current device. CreateDeviceStates has to run
 * before Apply, which hands on the three state pointers as they stand, and before IsSupported,
 * which reads the blend description kept by the same call. Fog mode and program variants are
 * settled anew at each Apply, since they depend on the render settings and keywords of that
 * moment.
 */
#include "External/glazekit/Library/PassRenderState.h"
#include "External/glazekit/Library/Program.h"
#include "External/glazekit/Library/ShaderRenderHooks.h"
#include "External/glazekit/Library/SubProgram.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

namespace GlazeKit
{
PassRenderState::~PassRenderState()
{
  SetProgram(m_VertexProgram, nullptr);
  SetProgram(m_FragmentProgram, nullptr);
}

void PassRenderState::SetProgram(Program*& slot, Program* program)
{
  // The slot owns one reference, which is given up before it is overwritten. The new program is
  // stored without a Retain, because the caller passes its own reference along.
  if (slot != nullptr)
    slot->Release();
  slot = program;
}

void PassRenderState::CreateDeviceStates(const GfxBlendState& blend, const GfxDepthState& depth,
                                         const GfxRasterState& raster)
{
  GfxDevice& device = GetGfxDevice();
  m_Blend = blend;
  m_BlendState = device.CreateBlendState(blend);
  m_DepthState = device.CreateDepthState(depth);
  m_RasterState = device.CreateRasterState(raster);
}

bool PassRenderState::IsSupported() const
{
  if (failed)
    return false;
  const GraphicsCaps& caps = GetGraphicsCaps();
  const GfxBlendState& b = m_Blend;
  // A colour factor counts here when it reads its own side: the source factor from the source
  // colour, or the destination factor from the destination colour.
  const bool colorFactors = b.srcBlend == kBlendSrcColor || b.srcBlend == kBlendOneMinusSrcColor ||
                            b.dstBlend == kBlendDstColor || b.dstBlend == kBlendOneMinusDstColor;
  if (colorFactors && !caps.hasBlendSrcDstColor)
    return false;
  const bool separateAlpha = b.srcBlendAlpha != b.srcBlend || b.dstBlendAlpha != b.dstBlend || b.blendOpAlpha != b.blendOp;
  if (separateAlpha && !caps.hasSeparateAlphaBlend)
    return false;
  const bool blendOps = b.blendOp != kBlendOpAdd || b.blendOpAlpha != kBlendOpAdd;
  return !blendOps || caps.hasBlendOps;
}

const ChannelAssigns* PassRenderState::Apply(const PropertySheet* sheet) const
{
  GfxDevice& device = GetGfxDevice();
  int32_t mode = fogMode;
  // The mode is looked up per call, so a change in the settings takes effect at the next Apply.
  // Without a hook, fog is off.
  if (mode == -1)
  {
    const ShaderRenderHooks& hooks = GetShaderRenderHooks();
    mode = hooks.globalFogMode != nullptr ? hooks.globalFogMode() : kFogDisabled;
  }
  if (mode != kFogDisabled)
    device.EnableFogFromProperties(mode, fogStart, fogEnd, fogDensity, fogColor, sheet);
  else
    device.DisableFog();

  SubProgram* vertex = m_VertexProgram != nullptr ? m_VertexProgram->GetMatchingSubProgram() : nullptr;
  SubProgram* fragment = m_FragmentProgram != nullptr ? m_FragmentProgram->GetMatchingSubProgram() : nullptr;
  device.SetGpuPrograms(vertex, fragment, sheet);

  device.SetFFLighting(lighting, separateSpecular, colorMaterial);
  if (lighting || m_VertexProgram != nullptr)
    device.SetMaterialFromProperties(ambient, diffuse, specular, emission, shininess, sheet);
  device.SetColorFromProperty(constantColor, sheet);
  device.SetBlendStateFromProperties(m_BlendState, alphaRef, sheet);
  device.SetDepthState(m_DepthState);
  device.SetRasterState(m_RasterState);
  // The pointer leads into the variant and lasts no longer than it does. It is null without a
  // vertex program and also when the program has no variants.
  return vertex != nullptr ? &vertex->GetChannels() : nullptr;
}
}
