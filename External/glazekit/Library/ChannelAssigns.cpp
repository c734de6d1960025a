#include "External/glazekit/Library/ChannelAssigns.h"
#include <strings.h>
#include "Runtime/GfxDevice/VBO.h"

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
}

void ChannelAssigns::Clear()
{
  for (int8_t& channel : m_Channels)
    channel = -1;
  m_TargetMap = 0;
  m_SourceMap = 0;
}

int32_t ChannelAssigns::GetSourceForTarget(int32_t component) const
{
  return component >= 0 && component < kComponentCount ? m_Channels[component] : -1;
}

int32_t GetShaderChannelFromName(const char* name)
{
  static const char* const kNames[kShaderChannelCount] = {"VERTEX", "NORMAL", "COLOR", "TEXCOORD", "TEXCOORD1", "TANGENT"};
  if (name == nullptr)
    return -1;
  for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
    if (strcasecmp(name, kNames[channel]) == 0)
      return channel;
  return -1;
}
