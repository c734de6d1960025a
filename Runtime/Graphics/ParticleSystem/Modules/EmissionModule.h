#pragma once
// EmissionModule: how many particles a system makes per interval, a rate
// over time or over the distance the emitter moves, plus up to four bursts
// at fixed times of the cycle. Its data block is what sub-emitter events
// copy from the systems they feed.
//
// Counts are 64-bit: a rate from a file or a script may ask for any number of
// particles, and the caller clamps them to the room in the buffer.

#include <cstdint>
#include "Runtime/Graphics/ParticleSystem/ParticleSystemCurves.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemModule.h"
#include "Runtime/Math/Vector3.h"

struct ParticleSystemEmissionState;

enum ParticleSystemEmissionType : int32_t
{
  kEmissionTime = 0,
  kEmissionDistance = 1
};

struct ParticleSystemEmissionData
{
  static constexpr int kMaxBurstCount = 4;

  ParticleSystemEmissionData();

  // Bursts in use: a stored count above four counts as four.
  int GetBurstCount() const { return burstCount < kMaxBurstCount ? burstCount : kMaxBurstCount; }

  int32_t type;
  MinMaxCurve rate;
  float burstTime[kMaxBurstCount];
  uint16_t burstParticleCount[kMaxBurstCount];
  uint8_t burstCount;
};

class EmissionModule : public ParticleSystemModule
{
  BRIMO_PARTICLE_MODULE(EmissionModule)
public:
  EmissionModule() : ParticleSystemModule(true) {}

  // Rate and the used burst times at least 0.
  void CheckConsistency() override;

  // Particles due in the interval [from, to) of a cycle of length seconds,
  // bursts included; rateCount receives the part that comes from the rate.
  // Type Time: from and to are cycle times, a wrapped interval (from > to)
  // takes the rate up to the end and from the start, and the bursts of both
  // ends. Type Distance: the rate per unit over |emitterVelocity| · dt, no
  // bursts. The rate's fraction carries over in state.
  static int64_t Emit(ParticleSystemEmissionState& state, int64_t& rateCount, ParticleSystemEmissionData& data,
                      const Vector3f& emitterVelocity, float from, float to, float dt, float length);
  // The rate at the end of the interval (random factor 1, never below 0)
  // times the interval.
  static float GetRateCount(ParticleSystemEmissionData& data, float length, float t, float interval);
  // The particles of the used bursts whose time lies in [a, b).
  static int64_t GetBurstCount(const ParticleSystemEmissionData& data, float a, float b);

  ParticleSystemEmissionData& GetEmissionDataRef() { return m_EmissionData; }
  const ParticleSystemEmissionData& GetEmissionDataRef() const { return m_EmissionData; }

  // The four counts are stored before the four times.
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    static const char* const kCountNames[] = {"cnt0", "cnt1", "cnt2", "cnt3"};
    static const char* const kTimeNames[] = {"time0", "time1", "time2", "time3"};
    ParticleSystemModule::Transfer(transfer);
    ParticleSystemEmissionData& d = m_EmissionData;
    transfer.Transfer(d.type, "m_Type");
    transfer.Transfer(d.rate, "rate");
    for (int i = 0; i < ParticleSystemEmissionData::kMaxBurstCount; ++i)
      transfer.Transfer(d.burstParticleCount[i], kCountNames[i]);
    for (int i = 0; i < ParticleSystemEmissionData::kMaxBurstCount; ++i)
      transfer.Transfer(d.burstTime[i], kTimeNames[i]);
    transfer.Transfer(d.burstCount, "m_BurstCount");
    transfer.Align();
  }

private:
  ParticleSystemEmissionData m_EmissionData;
};
