// The particle modules at work: 100 systems of about 1000 particles each
// (10^5 in all), steady state, one step of 0.02 per frame: a cone shape for
// the 20 particles each system starts per step, gravity, velocity and force
// curves over life, a speed limit curve, rotation over life, then colour and
// size over life through ComputeRenderData, each system one job of the
// process's scheduler (the update's group, then a group for the draw values)
// on 1, 2 and 8 workers.
//
// The peer does the same arithmetic over its own arrays with Eigen, with
// constants in place of the curves: gravity, added velocity, force, the
// damped limit, spin, ageing with the dead replaced by new particles on the
// cone, integration, bounds, and the drawn colours and sizes, one job per
// system on the same scheduler. Counter: particle-steps per second.

#include <benchmark/benchmark.h>
#include <eigen3/Eigen/Dense>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>
#include "Benchmarks/ParticleBenchmarkWorld.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/GameCode/GameCodeClasses.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemClasses.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Threads/JobScheduler.h"

namespace
{
constexpr int kSystems = 100;
constexpr int kParticlesPerSystem = 1000;
constexpr float kStep = 0.02f;
constexpr float kLifetime = 1.0f;
constexpr float kStartSpeed = 5.0f;
constexpr float kConeAngle = 25.0f;

// A straight curve over life from v0 to v1.
void SetLine(MinMaxCurve& curve, float v0, float v1)
{
  Keyframe keys[2] = {Keyframe(0.0f, v0), Keyframe(1.0f, v1)};
  keys[0].inSlope = keys[0].outSlope = keys[1].inSlope = keys[1].outSlope = v1 - v0;
  curve.maxCurve.Assign(keys, keys + 2);
  curve.minMaxState = kMMCCurve;
  curve.SetScalar(1.0f);
}

std::unique_ptr<JobScheduler> MakeModulesScheduler(int workers)
{
  return std::make_unique<JobScheduler>(workers, kJobSchedulerGroupCount);
}

// Runs function(item) for every item as one job each of a priority-1 group.
template<class Item>
void RunJobs(JobScheduler& scheduler, std::vector<Item>& items, int32_t (*function)(void*))
{
  const JobGroupID group = scheduler.BeginGroup(1);
  for (Item& item : items)
    if (group < 0 || !scheduler.SubmitJob(group, function, &item))
      function(&item);
  if (group >= 0)
    scheduler.WaitForGroup(group);
}

struct DrawJob
{
  ParticleSystem* system;
  ParticleRenderData* data;
};

int32_t ComputeDrawValues(void* userData)
{
  DrawJob& job = *static_cast<DrawJob*>(userData);
  job.system->ComputeRenderData(job.system->GetParticles(), *job.data);
  return 0;
}

// 100 systems with every module of the run on, warmed up to a steady count.
class ModulesWorld
{
public:
  explicit ModulesWorld(JobScheduler& scheduler) : m_Scheduler(scheduler)
  {
    StartParticleBenchmarkWorld();
    for (int s = 0; s < kSystems; ++s)
    {
      GameObject& gameObject = CreateGameObject("Particles", "Transform", nullptr);
      m_GameObjects.push_back(&gameObject);
      auto* system = static_cast<ParticleSystem*>(CreateObjectOfClass(ParticleSystem::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
      system->GetReadOnlyState().playOnAwake = false;
      system->GetReadOnlyState().randomSeed = uint32_t(s + 1);
      gameObject.AttachComponent(*system);
      Configure(*system);
      system->Play();
      m_Systems.push_back(system);
      m_RenderData.push_back(std::make_unique<ParticleRenderData>(kMemParticles));
      m_DrawJobs.push_back(DrawJob{system, m_RenderData.back().get()});
    }
    for (int frame = 0; frame < 60; ++frame)
      Frame();
  }
  ~ModulesWorld()
  {
    for (GameObject* gameObject : m_GameObjects)
      DestroyObjectImmediate(gameObject);
  }

  void Frame()
  {
    ParticleSystem::UpdateList(ParticleSystem::GetUpdateList(), kStep, false, &m_Scheduler);
    RunJobs(m_Scheduler, m_DrawJobs, &ComputeDrawValues);
  }
  int64_t LiveParticles() const
  {
    int64_t n = 0;
    for (const ParticleSystem* system : m_Systems)
      n += system->GetParticleCount();
    return n;
  }

private:
  static void Configure(ParticleSystem& system)
  {
    system.GetInitialModule().AwakeFromLoad(system.GetReadOnlyState());
    system.GetShapeModule().AwakeFromLoad(system, system.GetReadOnlyState());
    system.GetInitialModule().gravityModifier = 1.0f;
    system.GetInitialModule().maxNumParticles = kParticlesPerSystem + 100;
    system.SetStartLifetime(kLifetime);
    system.SetStartSpeed(kStartSpeed);
    system.SetEmissionRate(float(kParticlesPerSystem) / kLifetime);
    system.GetShapeModule().angle = kConeAngle;
    VelocityModule& velocity = system.GetVelocityModule();
    velocity.SetEnabled(true);
    SetLine(velocity.x, 0.0f, 1.0f);
    SetLine(velocity.y, 1.0f, 0.0f);
    SetLine(velocity.z, 0.5f, 0.5f);
    ForceModule& force = system.GetForceModule();
    force.SetEnabled(true);
    SetLine(force.x, 1.0f, -1.0f);
    SetLine(force.y, 0.0f, 2.0f);
    SetLine(force.z, 0.0f, 0.0f);
    ClampVelocityModule& limit = system.GetClampVelocityModule();
    limit.SetEnabled(true);
    SetLine(limit.magnitude, 6.0f, 3.0f);
    limit.dampen = 0.5f;
    system.GetRotationModule().SetEnabled(true);
    SetLine(system.GetRotationModule().curve, 1.0f, 3.0f);
    ColorModule& color = system.GetColorModule();
    color.SetEnabled(true);
    color.gradient.minMaxState = kMMGGradient;
    color.gradient.maxGradient.m_Keys[1] = ColorRGBA32(0, 0, 0, 255);
    system.GetSizeModule().SetEnabled(true);
    SetLine(system.GetSizeModule().curve, 1.0f, 0.5f);
  }

  JobScheduler& m_Scheduler;
  std::vector<GameObject*> m_GameObjects;
  std::vector<ParticleSystem*> m_Systems;
  std::vector<std::unique_ptr<ParticleRenderData>> m_RenderData;
  std::vector<DrawJob> m_DrawJobs;
};

void BM_ModulesUpdateAndDraw(benchmark::State& state)
{
  const std::unique_ptr<JobScheduler> scheduler = MakeModulesScheduler(int(state.range(0)));
  ModulesWorld world(*scheduler);
  double particleSteps = 0.0;
  for (auto _ : state)
  {
    world.Frame();
    particleSteps += double(world.LiveParticles());
  }
  state.counters["particle-steps/s"] = benchmark::Counter(particleSteps, benchmark::Counter::kIsRate);
}

// --- The peer: the same arithmetic with constants, in Eigen -----------------------

using Array3 = Eigen::Array<float, 3, Eigen::Dynamic>;
using Array1 = Eigen::Array<float, 1, Eigen::Dynamic>;
using Bytes4 = Eigen::Array<uint8_t, 4, Eigen::Dynamic>;

struct EigenSystem
{
  Array3 position, velocity, animated;
  Array1 rotation, spin, size, lifetime, renderSize;
  Bytes4 color, renderColor;
  Eigen::Vector3f boundsMin, boundsMax;
  Xorshift128 random;
  int64_t started = 0;
};

// The constants standing in for the curves (their values at mid-life).
const Eigen::Array3f kGravity(0.0f, -9.81f, 0.0f);
const Eigen::Array3f kAddedVelocity(0.5f, 0.5f, 0.5f);
const Eigen::Array3f kForce(0.0f, 1.0f, 0.0f);
constexpr float kSpeedLimit = 4.5f;
constexpr float kDampen = 0.5f;
constexpr float kSpin = 2.0f;
constexpr float kSizeFactor = 0.75f;
const uint8_t kTint[4] = {128, 128, 128, 255};

// A new particle on the cone: a point in the base disc, a direction in the
// spread disc, both drawn as the shape module draws them.
void StartOnCone(EigenSystem& s, Eigen::Index i)
{
  const float sinAngle = std::sin(kConeAngle / 360.0f * 2.0f * kPI), cosAngle = std::cos(kConeAngle / 360.0f * 2.0f * kPI);
  const Vector2f base = RandomPointInsideUnitCircle(s.random);
  const Vector2f spread = RandomPointInsideUnitCircle(s.random);
  s.position.col(i) = Eigen::Array3f(base.x, base.y, 0.0f);
  const Eigen::Vector3f d = Eigen::Vector3f(spread.x * sinAngle, spread.y * sinAngle, cosAngle).normalized();
  s.velocity.col(i) = (d * kStartSpeed).array();
  s.lifetime(i) = kLifetime;
  s.rotation(i) = 0.0f;
  s.size(i) = 1.0f;
  s.color.col(i).setConstant(255);
  ++s.started;
}

int32_t EigenModulesStep(void* userData)
{
  EigenSystem& s = *static_cast<EigenSystem*>(userData);
  const Eigen::Index n = s.position.cols();
  // Start of the step: gravity, no added velocity or spin; then the modules.
  s.velocity.colwise() += kGravity * kStep;
  s.animated = kAddedVelocity.replicate(1, n);
  s.spin.setConstant(kSpin);
  s.velocity.colwise() += kForce * kStep;
  const Array3 total = s.velocity + s.animated;
  const Array1 speed = total.matrix().colwise().norm().array();
  const Array1 damped = (speed > kSpeedLimit).select(kSpeedLimit + (speed - kSpeedLimit) * (1.0f - kDampen), speed);
  const Array1 scale = (speed > 0.00001f).select(damped / speed, 0.0f);
  s.velocity = total.rowwise() * scale - s.animated;
  // Ageing: the dead are replaced by new particles on the cone.
  s.lifetime -= kStep;
  for (Eigen::Index i = 0; i < n; ++i)
    if (s.lifetime(i) < 0.0f)
      StartOnCone(s, i);
  s.position += (s.velocity + s.animated) * kStep;
  s.rotation += s.spin * kStep;
  s.boundsMin = s.position.rowwise().minCoeff().matrix();
  s.boundsMax = s.position.rowwise().maxCoeff().matrix();
  return 0;
}

int32_t EigenDrawValues(void* userData)
{
  EigenSystem& s = *static_cast<EigenSystem*>(userData);
  const Eigen::Array<uint32_t, 4, 1> tint(kTint[0], kTint[1], kTint[2], kTint[3]);
  s.renderColor = ((s.color.cast<uint32_t>().colwise() * tint) / 255u).cast<uint8_t>();
  s.renderSize = s.size * kSizeFactor;
  return 0;
}

void BM_EigenModulesPeer(benchmark::State& state)
{
  const std::unique_ptr<JobScheduler> scheduler = MakeModulesScheduler(int(state.range(0)));
  std::vector<EigenSystem> systems(kSystems);
  for (int k = 0; k < kSystems; ++k)
  {
    EigenSystem& s = systems[k];
    const Eigen::Index n = kParticlesPerSystem;
    s.position.setZero(3, n);
    s.velocity.setZero(3, n);
    s.animated.setZero(3, n);
    s.rotation.setZero(n);
    s.spin.setZero(n);
    s.size.setOnes(n);
    s.lifetime.setZero(n);
    s.color.setConstant(4, n, 255);
    s.random.SetSeed(uint32_t(k + 1));
    // Staggered ages: 20 die and start again in every step, as in the run.
    for (Eigen::Index i = 0; i < n; ++i)
    {
      StartOnCone(s, i);
      s.lifetime(i) = kLifetime * float(i + 1) / float(n);
    }
  }
  double particleSteps = 0.0;
  for (auto _ : state)
  {
    RunJobs(*scheduler, systems, &EigenModulesStep);
    RunJobs(*scheduler, systems, &EigenDrawValues);
    particleSteps += double(kSystems) * kParticlesPerSystem;
    benchmark::DoNotOptimize(systems.data());
  }
  state.counters["particle-steps/s"] = benchmark::Counter(particleSteps, benchmark::Counter::kIsRate);
}

void ModuleWorkers(benchmark::internal::Benchmark* b)
{
  b->ArgName("workers");
  for (int workers : {1, 2, 8})
    b->Arg(workers);
  b->UseRealTime();
}
}

BENCHMARK(BM_ModulesUpdateAndDraw)->Apply(ModuleWorkers);
BENCHMARK(BM_EigenModulesPeer)->Apply(ModuleWorkers);
