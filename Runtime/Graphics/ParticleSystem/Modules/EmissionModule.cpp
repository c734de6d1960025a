#include "Runtime/Graphics/ParticleSystem/Modules/EmissionModule.h"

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
