#include "Runtime/Camera/LightManager.h"

#include "Runtime/Camera/Light.h"

namespace
{
// Shadowed lights win over brighter unshadowed ones.
constexpr float kShadowImportanceFactor = 16.0f;
}

LightManager::~LightManager()
{
  m_Lights.clear();
}

void LightManager::AddLight(Light& light)
{
  light.GetListNode().RemoveFromList();
  m_Lights.push_back(light.GetListNode());
  RankMainLight(light);
}

void LightManager::RemoveLight(Light& light)
{
  light.GetListNode().RemoveFromList();
  if (m_MainLight == &light)
    RescanMainLight();
}

void LightManager::RankMainLight(Light& light)
{
  const float importance = MainLightImportance(light);
  if (m_MainLight == &light && m_MainLightImportance > importance)
  {
    // It got darker: another light may now be the brightest.
    RescanMainLight();
    return;
  }
  if (m_MainLight != nullptr && m_MainLightImportance >= importance)
    return;
  if (importance <= 0.0f)
    return;
  m_MainLight = &light;
  m_MainLightImportance = importance;
}

void LightManager::RescanMainLight()
{
  m_MainLight = nullptr;
  m_MainLightImportance = 0.0f;
  for (ListNode<Light>& node : m_Lights)
    RankMainLight(*node);
}

float LightManager::MainLightImportance(const Light& light)
{
  if (light.GetType() != kLightDirectional || light.GetRenderMode() == kLightRenderModeNotImportant ||
      light.GetEffectiveLightmapping() == kLightmappingBakedOnly)
    return 0.0f;
  const ColorRGBAf& color = light.GetColor();
  const float luminance = 0.3f * color.r + 0.59f * color.g + 0.11f * color.b;
  float importance = luminance * light.GetIntensity();
  if (light.GetShadows() != kShadowsNone)
    importance *= kShadowImportanceFactor;
  return importance;
}
