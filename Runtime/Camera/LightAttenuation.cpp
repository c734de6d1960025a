#include "Runtime/Camera/LightAttenuation.h"

namespace
{
// Where the fade towards the range starts, and how long it runs.
constexpr float kFadeStart = 0.64f;
constexpr float kFadeLength = 0.36f;
}

float ComputeLightAttenuation(float distanceSqr)
{
  const float attenuation = 1.0f / (1.0f + 25.0f * distanceSqr);
  if (distanceSqr < kFadeStart)
    return attenuation;
  if (distanceSqr > 1.0f)
    return 0.0f;
  return attenuation * (1.0f - (distanceSqr - kFadeStart) / kFadeLength);
}
