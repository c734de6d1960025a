// The particle systems' frame update: 100 systems of 1000 living particles
// (gravity on, nothing emitted, nothing dying), one step of 0.02 per frame,
// through ParticleSystem::UpdateList on 0 (inline), 1, 2, 4 and 8 workers.
// The peer does the same step over the same bytes written with Eigen arrays
// (gravity, reset of the added velocity and spin, lifetimes with the death
// check, positions, rotations, then the bounds), one job per system on the
// same scheduler with the same workers. Counters: particle-steps per second.

#include <benchmark/benchmark.h>
#include <eigen3/Eigen/Dense>
#include <memory>
#include <vector>
#include "Benchmarks/ParticleBenchmarkWorld.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/GameCode/GameCodeClasses.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemClasses.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Threads/JobScheduler.h"

namespace
{
constexpr int kSystems = 100;
constexpr int kParticles = 1000;
constexpr float kStep = 0.02f;

// 100 systems in the update list, each holding 1000 particles that outlive
// the run.
class World
{
public:
  World()
  {
    StartParticleBenchmarkWorld();
    std::vector<ParticleSystemParticle> records(kParticles);
    for (int i = 0; i < kParticles; ++i)
    {
      ParticleSystemParticle& r = records[i];
      r = ParticleSystemParticle{};
      r.position = Vector3f(float(i % 10), float(i % 7), float(i % 13));
      r.velocity = Vector3f(0.5f, 2.0f + float(i % 5), -1.0f);
      r.angularVelocity = 0.25f;
      r.size = 1.0f;
      r.lifetime = r.startLifetime = 1e9f;
    }
    for (int s = 0; s < kSystems; ++s)
    {
      GameObject& gameObject = CreateGameObject("Particles", "Transform", nullptr);
      m_GameObjects.push_back(&gameObject);
      auto* system = static_cast<ParticleSystem*>(CreateObjectOfClass(ParticleSystem::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
      system->GetReadOnlyState().playOnAwake = false;
      gameObject.AttachComponent(*system);
      system->GetEmissionModule().SetEnabled(false);
      system->GetInitialModule().gravityModifier = 1.0f;
      system->Play();
      system->SetParticles(records.data(), kParticles);
      m_Systems.push_back(system);
    }
  }
  ~World()
  {
    for (GameObject* gameObject : m_GameObjects)
      DestroyObjectImmediate(gameObject);
  }
  const std::vector<ParticleSystem*>& Systems() const { return m_Systems; }

private:
  std::vector<GameObject*> m_GameObjects;
  std::vector<ParticleSystem*> m_Systems;
};

// The scheduler for a worker count; none for 0.
std::unique_ptr<JobScheduler> MakeScheduler(int workers)
{
  return workers > 0 ? std::make_unique<JobScheduler>(workers, kJobSchedulerGroupCount) : nullptr;
}

void BM_UpdateList(benchmark::State& state)
{
  const std::unique_ptr<JobScheduler> scheduler = MakeScheduler(int(state.range(0)));
  World world;
  for (auto _ : state)
    ParticleSystem::UpdateList(ParticleSystem::GetUpdateList(), kStep, false, scheduler.get());
  state.counters["particle-steps/s"] =
    benchmark::Counter(double(kSystems) * kParticles * double(state.iterations()), benchmark::Counter::kIsRate);
}

// One system's step over its own arrays, with Eigen.
struct EigenJob
{
  ParticleSystem* system;
  Eigen::Vector3f gravity;
  Eigen::Vector3f boundsMin = Eigen::Vector3f::Zero();
  Eigen::Vector3f boundsMax = Eigen::Vector3f::Zero();
};

int32_t EigenStep(void* userData)
{
  EigenJob& job = *static_cast<EigenJob*>(userData);
  ParticleSystemParticles& p = job.system->GetParticles();
  const Eigen::Index n = Eigen::Index(p.array_size());
  using Array3 = Eigen::Map<Eigen::Array<float, 3, Eigen::Dynamic>>;
  using Array1 = Eigen::Map<Eigen::Array<float, 1, Eigen::Dynamic>>;
  Array3 position(&p.position[0].x, 3, n), velocity(&p.velocity[0].x, 3, n), animated(&p.animatedVelocity[0].x, 3, n);
  Array1 rotation(p.rotation.data(), n), spin(p.angularVelocity.data(), n), lifetime(p.lifetime.data(), n);
  animated.setZero();
  velocity.colwise() += (job.gravity * kStep).array();
  spin.setZero();
  lifetime -= kStep;
  if ((lifetime < 0.0f).any())
    std::abort();  // nothing dies in this run
  position += (velocity + animated) * kStep;
  rotation += spin * kStep;
  job.boundsMin = position.rowwise().minCoeff().matrix();
  job.boundsMax = position.rowwise().maxCoeff().matrix();
  return 0;
}

void BM_EigenPeer(benchmark::State& state)
{
  const std::unique_ptr<JobScheduler> scheduler = MakeScheduler(int(state.range(0)));
  World world;
  const Vector3f g = StartParticleBenchmarkWorld().GetGravity();
  std::vector<EigenJob> jobs;
  for (ParticleSystem* system : world.Systems())
    jobs.push_back(EigenJob{system, Eigen::Vector3f(g.x, g.y, g.z), {}, {}});
  for (auto _ : state)
  {
    const JobGroupID group = scheduler != nullptr ? scheduler->BeginGroup(1) : -1;
    for (EigenJob& job : jobs)
    {
      if (group < 0 || !scheduler->SubmitJob(group, &EigenStep, &job))
        EigenStep(&job);
    }
    if (group >= 0)
      scheduler->WaitForGroup(group);
    benchmark::DoNotOptimize(jobs.data());
  }
  state.counters["particle-steps/s"] =
    benchmark::Counter(double(kSystems) * kParticles * double(state.iterations()), benchmark::Counter::kIsRate);
}

void Workers(benchmark::internal::Benchmark* b)
{
  b->ArgName("workers");
  for (int workers : {0, 1, 2, 4, 8})
    b->Arg(workers);
  b->UseRealTime();
}
}

BENCHMARK(BM_UpdateList)->Apply(Workers);
BENCHMARK(BM_EigenPeer)->Apply(Workers);
