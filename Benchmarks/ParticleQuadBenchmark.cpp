// Particle quad generation: one full batch of 5333 particles (scattered in
// front of the camera, turned, tinted, on a 4 x 4 texture sheet) written as
// 4 vertices of 52 bytes each through GenerateParticleQuadBatch, per render
// mode, on the calling thread (workers 0) and in the draw's jobs of 1024 on
// 2 and 8 workers. The peer is glibc memcpy of the same 208 bytes per
// particle from a prepared block into the same output, cut into the same
// jobs on the same scheduler. Counter: particles per second.

#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <vector>
#include "Runtime/Graphics/ParticleSystem/ParticleRenderData.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemParticles.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemVertices.h"
#include "Runtime/Threads/JobScheduler.h"

namespace
{
constexpr size_t kParticles = kMaxParticleQuadBatch;

struct QuadBatch
{
  QuadBatch() : renderData(kMemTempAlloc), vertices(kParticles * 4)
  {
    particles.array_resize(kParticles);
    // The resized arrays start with undefined contents, so the loop below has to write every index
    // of all three.
    renderData.color.resize_uninitialized(kParticles);
    renderData.size.resize_uninitialized(kParticles);
    renderData.frame.resize_uninitialized(kParticles);
    for (size_t i = 0; i < kParticles; ++i)
    {
      // With the identity view these points lie at z from -5 to -35. The periods 41, 23 and 31
      // share no factor, so no position repeats within the batch.
      particles.position[i] = Vector3f(float(i % 41) - 20.0f, float(i % 23) - 11.0f, -5.0f - float(i % 31));
      particles.velocity[i] = Vector3f(0.5f, float(i % 5), -1.0f);
      particles.animatedVelocity[i] = Vector3f::zero;
      particles.rotation[i] = float(i) * 0.013f;
      // The casts keep the low byte: particle 300 gets red 44 and green 300 >> 3 = 37.
      renderData.color[i] = ColorRGBA32(uint8_t(i), uint8_t(i >> 3), 200, 255);
      renderData.size[i] = 0.5f + float(i % 7) * 0.25f;
      // The largest value is 96 / 97, so the frame stays below 1.
      renderData.frame[i] = float(i % 97) / 97.0f;
    }
    params.view = Matrix4x4f::identity;
    params.particleToWorld = Matrix4x4f::identity;
    params.farWidth = 100.0f;
    params.farDistance = 100.0f;
    params.tilesX = params.tilesY = 4;
    params.velocityScale = 0.1f;
  }
  ParticleSystemParticles particles;
  ParticleRenderData renderData;
  ParticleRenderParams params;
  std::vector<ParticleVertex> vertices;
};

std::unique_ptr<JobScheduler> MakeScheduler(int workers)
{
  // For 0 workers the pointer is null, which callers take as the sign to work on the calling
  // thread.
  return workers > 0 ? std::make_unique<JobScheduler>(workers, kJobSchedulerGroupCount) : nullptr;
}

void BM_GenerateQuads(benchmark::State& state)
{
  QuadBatch batch;
  // The constructor leaves the render mode to the benchmark, so it is set here before the first
  // batch.
  batch.params.renderMode = int32_t(state.range(0));
  const std::unique_ptr<JobScheduler> scheduler = MakeScheduler(int(state.range(1)));
  for (auto _ : state)
  {
    GenerateParticleQuadBatch(batch.particles, batch.params, batch.renderData, 0, kParticles, batch.vertices.data(),
                              scheduler.get());
    benchmark::DoNotOptimize(batch.vertices.data());
    benchmark::ClobberMemory();
  }
  state.counters["particles/s"] = benchmark::Counter(double(kParticles) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The pointers are borrowed: source and target must outlive every job that uses them.
struct CopyJob
{
  const uint8_t* from;
  uint8_t* to;
  size_t bytes;
};

int32_t CopyRange(void* data)
{
  const CopyJob& job = *static_cast<const CopyJob*>(data);
  std::memcpy(job.to, job.from, job.bytes);
  return 0;
}

void BM_MemcpyPeer(benchmark::State& state)
{
  constexpr size_t kBytesPerParticle = 4 * sizeof(ParticleVertex);
  std::vector<uint8_t> source(kParticles * kBytesPerParticle, 0x5a);
  std::vector<uint8_t> target(source.size());
  const std::unique_ptr<JobScheduler> scheduler = MakeScheduler(int(state.range(1)));
  // Eight slots bound the split, so a larger batch or smaller jobs would need bigger arrays here
  // and for jobs.
  size_t firsts[8];
  size_t counts[8];
  const size_t jobCount = SplitParticleQuadJobs(kParticles, firsts, counts);
  CopyJob jobs[8];
  // Particle indices become byte offsets: at 208 bytes per particle, a job that starts at particle
  // 1024 copies from byte 212992.
  for (size_t j = 0; j < jobCount; ++j)
    jobs[j] = CopyJob{source.data() + firsts[j] * kBytesPerParticle, target.data() + firsts[j] * kBytesPerParticle,
                      counts[j] * kBytesPerParticle};
  for (auto _ : state)
  {
    const JobGroupID group = scheduler != nullptr ? scheduler->BeginGroup(1) : -1;
    // Without a group, or when the scheduler refuses a job, the range is copied right here, so
    // each range is copied once per iteration either way.
    for (size_t j = 0; j < jobCount; ++j)
      if (group < 0 || !scheduler->SubmitJob(group, &CopyRange, &jobs[j]))
        CopyRange(&jobs[j]);
    // Waiting inside the timed loop counts the whole copy and keeps the next iteration from
    // writing the same target ranges while jobs still run.
    if (group >= 0)
      scheduler->WaitForGroup(group);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.counters["particles/s"] = benchmark::Counter(double(kParticles) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void ModesAndWorkers(benchmark::internal::Benchmark* b)
{
  b->ArgNames({"mode", "workers"});
  // Counts through the modes by value, both ends included, so it relies on the render mode
  // constants being consecutive.
  for (int mode = kParticleRenderBillboard; mode <= kParticleRenderVerticalBillboard; ++mode)
    for (int workers : {0, 2, 8})
      b->Args({mode, workers});
}

// The mode is a placeholder 0 that keeps the worker count in range(1), as in BM_GenerateQuads.
void Workers(benchmark::internal::Benchmark* b)
{
  b->ArgNames({"mode", "workers"});
  for (int workers : {0, 2, 8})
    b->Args({0, workers});
}
}

// Wall time is needed because the main thread's CPU time leaves out what the workers do, which
// would inflate the particle rate.
BENCHMARK(BM_GenerateQuads)->Apply(ModesAndWorkers)->UseRealTime();
BENCHMARK(BM_MemcpyPeer)->Apply(Workers)->UseRealTime();
