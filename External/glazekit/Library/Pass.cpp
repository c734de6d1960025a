/*
 * Prepares a shader pass and sets it on the device. ComputeLightMode and ComputeChannels turn
 * tags, state and stages into a packed light mode and a channel assignment. CanRun checks the
 * device and makes the texture combiners that Apply later uses, so it has to succeed before a
 * normal pass is applied. A grab pass bypasses programs and combiners: it only checks capabilities
 * and hands over to ApplyGrabPass. The reference count governs lifetime, and the destructor
 * returns the combiners to the device.
 */
#include "External/glazekit/Library/Pass.h"
#include <strings.h>
#include "External/glazekit/Library/GrabTextures.h"
#include "External/glazekit/Library/Program.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"

namespace GlazeKit
{
namespace
{
  // Must stay in the order of the LightMode enum, because FindLightMode returns the position as
  // the mode.
  constexpr const char* kLightModeNames[kLightModeCount] = {
    "ALWAYS", "VERTEX", "VERTEXLM", "VERTEXLMRGBM", "FORWARDBASE",
    "FORWARDADD", "PREPASSBASE", "PREPASSFINAL", "SHADOWCASTER", "SHADOWCOLLECTOR"};

  // The placeholder component of the shader text's `TexCoord` binding,
  // spread over the stages and never left bound.
  constexpr int32_t kTexCoordPlaceholder = 4;
  constexpr int32_t kFirstTexCoordComponent = 5;
  constexpr int32_t kFragmentProgramKind = 2;

  // Searches for a substring after raising ASCII letters to upper case, so the option is found in
  // any case and among other options in the same value.
  bool ContainsSoftVegetation(const char* value)
  {
    std::string upper(value);
    for (char& c : upper)
      if (c >= 'a' && c <= 'z')
        c = char(c - 'a' + 'A');
    return upper.find("SOFTVEGETATION") != std::string::npos;
  }
}

int32_t FindLightMode(const char* name)
{
  for (int32_t mode = 0; mode < kLightModeCount; ++mode)
    if (strcasecmp(name, kLightModeNames[mode]) == 0)
      return mode;
  return -1;
}

Pass::Pass(PassKind kind) : m_Kind(kind)
{
}

Pass::~Pass()
{
  // The combiners belong to the device and can be deleted only through it, so nothing is done once
  // the device is gone.
  if (m_Combiners != nullptr && IsGfxDevice())
    GetGfxDevice().DeleteTextureCombiners(m_Combiners);
}

void Pass::Release()
{
  // The count starts at 1 for the creator, who must call this once as well. The pass may no longer
  // exist when it returns.
  if (--m_RefCount == 0)
    delete this;
}

int32_t Pass::ComputeLightMode()
{
  static const int32_t lightModeTag = GetTagID("LIGHTMODE");
  static const int32_t optionsTag = GetTagID("REQUIREOPTIONS");
  // The default for a pass without a LIGHTMODE tag; a tag replaces it.
  int32_t lightMode = m_State.lighting ? kLightModeVertex : kLightModeAlways;
  const int32_t lightModeValue = GetTag(lightModeTag);
  if (lightModeValue != -1)
  {
    const char* name = GetTagName(lightModeValue);
    lightMode = FindLightMode(name);
    if (lightMode == -1)
    {
      ErrorString(FormatString("Invalid lightMode: %s", name).c_str());
      lightMode = kLightModeAlways;
    }
  }
  int32_t options = 0;
  const int32_t optionsValue = GetTag(optionsTag);
  if (optionsValue != -1 && ContainsSoftVegetation(GetTagName(optionsValue)))
    options |= kPassOptionSoftVegetation;
  // The mode goes in the upper 16 bits and the options in the lower: forward base with soft
  // vegetation is 0x00040001. An unknown mode has become 0 by now, so -1 is never packed.
  m_LightModeAndOptions = (lightMode << 16) | options;
  return lightMode;
}

uint32_t Pass::ComputeChannels(const PropertySheet* sheet)
{
  // An empty map means the shader gave no bindings, so they are derived from the lighting, the
  // colour material and the texgen of each stage.
  if (m_Channels.GetTargetMap() == 0)
  {
    m_Channels.Bind(kShaderChannelVertex, 1);
    if (m_State.lighting)
      m_Channels.Bind(kShaderChannelNormal, 3);
    if (m_State.colorMaterial != 0)
      m_Channels.Bind(kShaderChannelColor, 2);
    for (size_t i = 0; i < m_Stages.size() && i < size_t(ChannelAssigns::kComponentCount); ++i)
    {
      int32_t dimension = -1;
      int32_t texGen = -1;
      m_Stages[i].texture.GetTexEnvInfo(dimension, texGen, sheet);
      BindTextureStageChannels(m_Channels, int32_t(i), texGen);
    }
    // With no vertex program, the channels for the fragment program's texture coordinates have to
    // be added here.
    if (m_State.GetFragmentProgram() != nullptr && m_State.GetVertexProgram() == nullptr)
      m_State.GetFragmentProgram()->AddTexGenChannels(m_Channels, sheet);
  }
  else if (m_State.GetVertexProgram() != nullptr)
  {
    m_Channels.Unbind(kTexCoordPlaceholder);
  }
  else
  {
    const int32_t placeholderChannel = m_Channels.GetSourceForTarget(kTexCoordPlaceholder);
    if (placeholderChannel != -1)
    {
      // Gives the placeholder's channel to each stage whose texture has no texgen: stages 0 and 1
      // get components 5 and 6. A stage with another texgen, or with no entry in the sheet, gets
      // nothing from it.
      for (size_t i = 0; i < m_Stages.size() && i < size_t(ChannelAssigns::kComponentCount); ++i)
      {
        const TexEnv* texEnv = sheet != nullptr ? sheet->FindTexEnv(FastPropertyName(m_Stages[i].texture.textureName)) : nullptr;
        if (texEnv != nullptr && texEnv->GetTexGen() == kTexGenNone)
          m_Channels.Bind(placeholderChannel, kFirstTexCoordComponent + int32_t(i));
      }
      m_Channels.Unbind(kTexCoordPlaceholder);
    }
    // Positions are bound even when the shader's own bindings leave them out.
    m_Channels.Bind(kShaderChannelVertex, 1);
  }
  return m_ProgramChannels | m_Channels.GetSourceMap();
}

bool Pass::CanRun(const PropertySheet* sheet)
{
  const GraphicsCaps& caps = GetGraphicsCaps();
  if (m_Kind == kPassGrab)
    return caps.hasRenderToTexture && caps.npot >= 1;
  if (!caps.hasFixedFunction && (m_State.GetVertexProgram() == nullptr || m_State.GetFragmentProgram() == nullptr))
    return false;
  if (!m_State.IsSupported())
    return false;
  // Once made, the combiners are kept, and later calls do not look at their sheet. A failed
  // creation leaves null, so the next call tries again.
  if (m_Combiners == nullptr)
  {
    const bool vertexColorOrLighting = m_State.lighting || m_State.GetVertexProgram() != nullptr ||
                                       m_Channels.GetSourceForTarget(2) != -1 || m_State.colorMaterial != 0;
    m_Combiners = GetGfxDevice().CreateTextureCombiners(int32_t(m_Stages.size()), m_Stages.data(), sheet,
                                                        vertexColorOrLighting, m_State.separateSpecular);
  }
  return m_Combiners != nullptr;
}

const ChannelAssigns* Pass::Apply(const PropertySheet* sheet)
{
  if (m_Kind == kPassGrab)
  {
    ApplyGrabPass(m_GrabName);
    return nullptr;
  }
  GfxDevice& device = GetGfxDevice();
  const ChannelAssigns* vertexChannels = m_State.Apply(sheet);
  // Has to follow the state's Apply, which settles whether a fragment program is active. The
  // combiners are set only when none is.
  if (!device.IsShaderActive(kFragmentProgramKind))
    device.SetTextureCombiners(m_Combiners, sheet);
  return m_State.GetVertexProgram() != nullptr ? vertexChannels : &m_Channels;
}
}
