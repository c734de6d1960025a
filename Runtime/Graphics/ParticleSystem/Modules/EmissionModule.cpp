#include "Runtime/Graphics/ParticleSystem/Modules/EmissionModule.h"

#include <cmath>
#include "Runtime/Graphics/ParticleSystem/ParticleSystemState.h"

namespace
{
// More particles than any buffer holds; keeps the count and the carried
// fraction finite whatever the rate.
constexpr float kMaxEmissionCount = 1099511627776.0f;  // 2^40

// Sets the spacing from the interval's count, adds the carried fraction and
// takes the whole particles out of the total.
int64_t TakeWholeParticles(ParticleSystemEmissionState& state, float count)
{
  state.spacing = count < 0.0001f ? 1.0f : 1.0f / count;
  const float total = count + state.remainder;
  if (std::isnan(total))
  {
    state.remainder = 0.0f;
    return 0;
  }
  if (!(std::fabs(total) < kMaxEmissionCount))
  {
    state.remainder = 0.0f;
    return total > 0.0f ? static_cast<int64_t>(kMaxEmissionCount) : 0;
  }
  const float whole = std::trunc(total);
  state.remainder = total - whole;
  return static_cast<int64_t>(whole);
}
}

ParticleSystemEmissionData::ParticleSystemEmissionData() : type(kEmissionTime), burstCount(0)
{
  for (int i = 0; i < kMaxBurstCount; ++i)
  {
    burstTime[i] = 0.0f;
    burstParticleCount[i] = 30;
  }
}

void EmissionModule::CheckConsistency()
{
  RaiseToAtLeast(m_EmissionData.rate.scalar, 0.0f);
  m_EmissionData.rate.BuildOptimized();
  for (int i = 0; i < m_EmissionData.GetBurstCount(); ++i)
    RaiseToAtLeast(m_EmissionData.burstTime[i], 0.0f);
}

float EmissionModule::GetRateCount(ParticleSystemEmissionData& data, float length, float t, float interval)
{
  // Written so that a rate that is not a number counts as none.
  const float rate = data.rate.Evaluate(t / length, 1.0f);
  return (rate > 0.0f ? rate : 0.0f) * interval;
}

int64_t EmissionModule::GetBurstCount(const ParticleSystemEmissionData& data, float a, float b)
{
  int64_t n = 0;
  for (int i = 0; i < data.GetBurstCount(); ++i)
  {
    if (a <= data.burstTime[i] && data.burstTime[i] < b)
      n += data.burstParticleCount[i];
  }
  return n;
}

int64_t EmissionModule::Emit(ParticleSystemEmissionState& state, int64_t& rateCount, ParticleSystemEmissionData& data,
                             const Vector3f& emitterVelocity, float from, float to, float dt, float length)
{
  if (data.type == kEmissionDistance)
  {
    rateCount = TakeWholeParticles(state, Magnitude(emitterVelocity) * GetRateCount(data, length, to, dt));
    return rateCount;
  }
  const float t0 = from > 0.0f ? from : 0.0f;
  float t1 = to > 0.0f ? to : 0.0f;
  const bool wrapped = t0 > t1;
  float extra = 0.0f;
  if (wrapped)
  {
    extra = GetRateCount(data, length, t1, t1);
    t1 = length;
  }
  rateCount = TakeWholeParticles(state, GetRateCount(data, length, t1, t1 - t0) + extra);
  int64_t n = rateCount;
  // Intervals are half-open: a burst at the very end of a cycle fires in the
  // interval that wraps past it, never in one that stops at it.
  const float end = to > 0.0f ? to : 0.0f;
  if (wrapped)
    n += GetBurstCount(data, 0.0f, end);
  n += GetBurstCount(data, t0, wrapped ? length + 0.0001f : end);
  return n;
}
