// The legacy particles' frame: an ellipsoid emitter with an animator holding
// 16250 particles (the most an emitter holds; emission off, nothing dies),
// updated as the player loop updates it: the animator ages, colours (five
// keys), damps, pushes (constant and random force), turns, moves and grows
// every particle and rebuilds the bounds. The peer does the same update over
// the same 48-byte records in an Eigen array (12 floats a record, the colour
// word among them), with the same random draws. Counters: particles per second.

#include <benchmark/benchmark.h>
#include <eigen3/Eigen/Dense>
#include <cmath>
#include <cstring>
#include <vector>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Mesh/MeshClassSystem.h"
#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"

namespace
{
// Both benchmarks simulate this many records and multiply their rate by it, so a change here
// alters the two sides together.
constexpr int kLegacyParticles = 16250;
constexpr float kLegacyStep = 1.0f / 60.0f;

// Builds the starting records for both sides from the index alone, so the engine and the Eigen
// array begin with identical data on every run. Record 23, for example, gets position (3, 2, 10)
// and velocity (0.5, 5, -1).
std::vector<ScriptingParticle> LegacyRecords()
{
  std::vector<ScriptingParticle> records(kLegacyParticles);
  for (int i = 0; i < kLegacyParticles; ++i)
  {
    ScriptingParticle& r = records[i];
    r = ScriptingParticle{};
    r.position = Vector3f(float(i % 10), float(i % 7), float(i % 13));
    r.velocity = Vector3f(0.5f, 2.0f + float(i % 5), -1.0f);
    r.size = 1.0f;
    r.angularVelocity = 15.0f;
    // Near 1e9 neighbouring floats are 64 apart, so taking off a sixtieth of a second rounds back
    // to the same value. The energy therefore stays at half of startEnergy however many frames
    // run, and no record reaches zero.
    r.energy = 1e9f;
    r.startEnergy = 2e9f;
    r.color = ColorRGBAf(1, 1, 1, 1);
  }
  return records;
}

// Applied to the engine's animator and to the peer's settings object alike, so both sides
// integrate with the same numbers. Fields not set here, the colour keys among them, keep what
// construction gave them.
void SetAnimatorSettings(ParticleAnimator& animator)
{
  animator.damping = 0.9f;
  animator.force = Vector3f(0, -9.81f, 0);
  animator.rndForce = Vector3f(0.5f, 0.5f, 0.5f);
  animator.worldRotationAxis = Vector3f(0, 0.1f, 0);
  animator.sizeGrow = 0.01f;
}

class LegacyParticleWorld
{
public:
  // The order matters: the class system and the time manager are in place before the game object
  // is created, and the animator is attached and configured before the particles are handed over.
  LegacyParticleWorld()
  {
    StartMeshClassSystem();
    m_Time.SetCaptureFramerate(60);
    SetManagerInSlot(kTimeManagerSlot, &m_Time);
    m_GameObject = &CreateGameObject("Particles", "Transform", nullptr);
    m_Emitter = static_cast<EllipsoidParticleEmitter*>(
      AddComponent(*m_GameObject, EllipsoidParticleEmitter::kClassID, nullptr, nullptr));
    // With emission off, the count set by SetParticles below is the whole population, which the
    // benchmark checks after timing.
    m_Emitter->SetEmit(false);
    auto* animator = static_cast<ParticleAnimator*>(AddComponent(*m_GameObject, ParticleAnimator::kClassID, nullptr, nullptr));
    SetAnimatorSettings(*animator);
    const std::vector<ScriptingParticle> records = LegacyRecords();
    m_Emitter->SetParticles(records.data(), kLegacyParticles);
  }
  EllipsoidParticleEmitter& Emitter() { return *m_Emitter; }

private:
  TimeManager m_Time{kMemBaseObject, kCreateObjectDefault};
  GameObject* m_GameObject = nullptr;
  EllipsoidParticleEmitter* m_Emitter = nullptr;
};

// The world is built on the first call and kept until the program exits. The benchmark library may
// call the benchmark function several times while it picks an iteration count, so the particles
// carry on from where the previous call left them.
LegacyParticleWorld& GetLegacyParticleWorld()
{
  static LegacyParticleWorld world;
  return world;
}

void BM_LegacyEmitterWithAnimator(benchmark::State& state)
{
  EllipsoidParticleEmitter& emitter = GetLegacyParticleWorld().Emitter();
  for (auto _ : state)
  {
    emitter.UpdateParticles(kLegacyStep);
    benchmark::DoNotOptimize(emitter.GetParticles().begin());
  }
  // The rate below multiplies by the constant, not by the live count, so a lost particle would
  // inflate it; the run is reported as an error instead.
  if (emitter.GetParticleCount() != kLegacyParticles)
    state.SkipWithError("particles died");
  state.counters["particles/s"] = benchmark::Counter(double(state.iterations()) * kLegacyParticles,
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LegacyEmitterWithAnimator)->Unit(benchmark::kMicrosecond);

// The peer: one column of 12 floats per particle (position, velocity, size,
// rotation, angular velocity, energy, start energy, the colour word).
typedef Eigen::Array<float, 12, Eigen::Dynamic> EigenParticles;

// Blends one 8-bit channel in fixed point and returns it in its own bit position. From 0 to 200
// with w = 128 it gives 200 * 128 >> 8 = 100. The difference is signed so that falling channels
// work, and the result stays within 0 to 255, so the four channels can be joined with OR.
uint32_t EigenLerpChannel(uint32_t a, uint32_t b, uint32_t w, int shift)
{
  const int32_t x = int32_t((a >> shift) & 0xFF), y = int32_t((b >> shift) & 0xFF);
  return uint32_t(x + ((y - x) * int32_t(w) >> 8)) << shift;
}

void BM_LegacyUpdateEigen(benchmark::State& state)
{
  const std::vector<ScriptingParticle> records = LegacyRecords();
  EigenParticles particles(12, kLegacyParticles);
  for (int i = 0; i < kLegacyParticles; ++i)
  {
    const ScriptingParticle& r = records[i];
    // The packed colour travels as raw bits in a float slot. memcpy keeps the bits without a
    // numeric conversion, and row 11 must stay out of any arithmetic.
    const uint32_t white = 0xFFFFFFFFu;
    float colour;
    std::memcpy(&colour, &white, 4);
    // Rows are filled in order from 0 to 11. Angular velocity is converted from degrees to radians
    // per second: 15 becomes about 0.262.
    particles.col(i) << r.position.x, r.position.y, r.position.z, r.velocity.x, r.velocity.y, r.velocity.z, r.size,
      0.0f, r.angularVelocity / 360.0f * 2.0f * kPI, r.energy, r.startEnergy, colour;
  }
  ParticleAnimator settings(kMemDefault, kCreateObjectDefault);
  SetAnimatorSettings(settings);
  // The keys are stored in reverse because the lookup index grows with the energy left: a fresh
  // particle lands next to keys[4], which is colorAnimation[0], and a dying one near keys[0].
  uint32_t keys[5];
  for (int j = 0; j < 5; ++j)
    keys[j] = settings.colorAnimation[4 - j].GetPacked();
  Xorshift128 random;
  random.SetSeed(2);
  const float dt = kLegacyStep;
  for (auto _ : state)
  {
    const Eigen::Vector3f force = Eigen::Vector3f(settings.force.x, settings.force.y, settings.force.z) * dt;
    const Eigen::Vector3f axis =
      Eigen::Vector3f(settings.worldRotationAxis.x, settings.worldRotationAxis.y, settings.worldRotationAxis.z) * dt;
    const Eigen::Vector3f extent = Eigen::Vector3f(settings.rndForce.x, settings.rndForce.y, settings.rndForce.z) * dt;
    // Damping and growth are given per second, so the power turns them into per-step factors: 0.9
    // becomes about 0.99825, and sixty steps multiply back to 0.9.
    const float damp = std::pow(settings.damping, dt);
    const float grow = std::pow(1.0f + settings.sizeGrow, dt);
    // Inverted infinities let the first live particle set both corners without a special case.
    Eigen::Vector3f low = Eigen::Vector3f::Constant(INFINITY), high = Eigen::Vector3f::Constant(-INFINITY);
    Eigen::Index count = particles.cols();
    // There is no increment in the header, because a slot refilled from the end must be tested
    // again at the same index.
    for (Eigen::Index i = 0; i < count;)
    {
      auto p = particles.col(i);
      p(9) -= dt;
      // Written as a negated comparison so that a NaN energy also counts as dead.
      if (!(p(9) > 0.0f))
      {
        p = particles.col(count - 1);
        --count;
        continue;
      }
      // The cap keeps k at 3 or less, so keys[k + 1] stays inside the five keys. With these
      // records s = 1e9 * 4 / 2e9 = 2, giving k = 2 and w = 0, which is exactly the middle key.
      float s = std::min(p(9) * 4.0f / p(10), 3.99999f);
      const int k = int(s);
      const uint32_t w = uint32_t((s - float(k)) * 255.0f + 0.5f);
      const uint32_t colour = EigenLerpChannel(keys[k], keys[k + 1], w, 0) | EigenLerpChannel(keys[k], keys[k + 1], w, 8) |
                              EigenLerpChannel(keys[k], keys[k + 1], w, 16) | EigenLerpChannel(keys[k], keys[k + 1], w, 24);
      std::memcpy(&p(11), &colour, 4);
      Eigen::Vector3f v = p.segment<3>(3).matrix() * damp + force;
      v.x() += random.RangedFloat(-extent.x(), extent.x());
      v.y() += random.RangedFloat(-extent.y(), extent.y());
      v.z() += random.RangedFloat(-extent.z(), extent.z());
      // Adding the cross product is a first-order turn, good for the small angle of one step. The
      // position below then moves with the velocity already updated, not with the old one.
      v += axis.cross(v);
      p.segment<3>(3) = v.array();
      p.segment<3>(0) += v.array() * dt;
      p(6) *= grow;
      low = low.cwiseMin(p.segment<3>(0).matrix());
      high = high.cwiseMax(p.segment<3>(0).matrix());
      p(7) += dt * p(8);
      ++i;
    }
    benchmark::DoNotOptimize(low);
    benchmark::DoNotOptimize(high);
    benchmark::DoNotOptimize(particles.data());
  }
  state.counters["particles/s"] = benchmark::Counter(double(state.iterations()) * kLegacyParticles,
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LegacyUpdateEigen)->Unit(benchmark::kMicrosecond);
}
