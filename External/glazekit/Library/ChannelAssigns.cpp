/*
 * Records which mesh channel feeds each vertex component, and keeps two bit masks and a wiring
 * flag in step with that table. Texture stages and channel names are translated here into the
 * numbers the table uses. Binding can lower the flag but not raise it again; that takes a clear or
 * a rescan.
 */
#include "External/glazekit/Library/ChannelAssigns.h"
#include <strings.h>
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/VBO.h"

namespace
{
  // The component each mesh channel feeds when nothing is remapped.
  constexpr int8_t kNaturalComponent[kShaderChannelCount] = {1, 3, 2, 5, 6, 7};

  bool IsNatural(int32_t channel, int32_t component)
  {
    // The range check comes before the lookup because an unbound component holds channel -1.
    return channel >= 0 && channel < kShaderChannelCount && kNaturalComponent[channel] == component;
  }
}

ChannelAssigns::ChannelAssigns()
{
  Clear();
}

void ChannelAssigns::Bind(int32_t channel, int32_t component)
{
  if (component < 0 || component >= kComponentCount || channel < 0 || channel >= kShaderChannelCount)
    return;
  m_Channels[component] = static_cast<int8_t>(channel);
  m_TargetMap |= 1u << component;
  m_SourceMap |= 1u << channel;
  if (!IsNatural(channel, component))
    m_DirectlyWired = false;
}

void ChannelAssigns::Unbind(int32_t component)
{
  if (component < 0 || component >= kComponentCount)
    return;
  m_Channels[component] = -1;
  m_TargetMap &= ~(1u << component);
  // The removed binding may have been the one that broke direct wiring, so the remaining ones are
  // scanned again.
  RecomputeDirectlyWired();
}

void ChannelAssigns::RecomputeDirectlyWired()
{
  m_DirectlyWired = true;
  for (int32_t component = 0; component < kComponentCount; ++component)
    if ((m_TargetMap & (1u << component)) != 0 && !IsNatural(m_Channels[component], component))
      m_DirectlyWired = false;
}

void ChannelAssigns::Clear()
{
  for (int8_t& channel : m_Channels)
    channel = -1;
  m_TargetMap = 0;
  m_SourceMap = 0;
  m_DirectlyWired = true;
}

int32_t ChannelAssigns::GetSourceForTarget(int32_t component) const
{
  return component >= 0 && component < kComponentCount ? m_Channels[component] : -1;
}

void BindTextureStageChannels(ChannelAssigns& channels, int32_t stage, int32_t texGen)
{
  constexpr int32_t kFirstTexCoordComponent = 5;
  if (stage < 0 || stage >= ChannelAssigns::kComponentCount - kFirstTexCoordComponent)
    return;
  switch (texGen)
  {
  case kTexGenSphereMap:
  case kTexGenCubeReflect:
  case kTexGenCubeNormal:
    channels.Bind(kShaderChannelNormal, 3);
    break;
  case kTexGenObject:
    break;
  default:
    // Each such stage reads the first texture coordinates, so stage 0 lands on their natural
    // component 5, while stage 1 binds component 6 and clears the wiring flag.
    channels.Bind(kShaderChannelTexCoord0, kFirstTexCoordComponent + stage);
    break;
  }
}

int32_t GetShaderChannelFromName(const char* name)
{
  // The position in this list is the channel number returned, so its order must match
  // kNaturalComponent. Whole names are compared: "texcoord1" gives 4, but "TEXCOORD0" gives -1.
  static const char* const kNames[kShaderChannelCount] = {"VERTEX", "NORMAL", "COLOR", "TEXCOORD", "TEXCOORD1", "TANGENT"};
  if (name == nullptr)
    return -1;
  for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
    if (strcasecmp(name, kNames[channel]) == 0)
      return channel;
  return -1;
}
