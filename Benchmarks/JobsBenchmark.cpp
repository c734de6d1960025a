// Throughput of the job scheduler against the two things a user would
// otherwise pick: a plain std::thread pool with one locked queue, and TBB's
// task_group. Each iteration submits a batch of jobs and waits for all of
// them; the same number of threads work in every case (the workers plus, for
// the scheduler and TBB, the waiting thread; the plain pool, whose waiter only
// sleeps, gets one worker more). The scheduler also runs with fewer workers,
// to show that adding workers never slows a batch down.

#include <benchmark/benchmark.h>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>
#include <tbb/task_group.h>
#include "Runtime/Threads/JobScheduler.h"

namespace
{
constexpr int32_t kBatch = 1000;

int32_t EmptyJob(void*)
{
  return 0;
}

// About a microsecond of arithmetic on a private value.
int32_t SmallJob(void* data)
{
  uint32_t x = uint32_t(reinterpret_cast<uintptr_t>(data));
  for (int32_t i = 0; i < 400; ++i)
    x = x * 1664525u + 1013904223u;
  benchmark::DoNotOptimize(x);
  return int32_t(x);
}

int32_t WorkerCount()
{
  int32_t processors = int32_t(std::thread::hardware_concurrency());
  return processors > 1 ? processors - 1 : 1;
}

// The plain pool's queue lives on the system heap, as a user's would: the
// engine replaces operator new for the whole program.
template <class T>
struct SystemHeapAllocator
{
  typedef T value_type;
  SystemHeapAllocator() = default;
  template <class U>
  SystemHeapAllocator(const SystemHeapAllocator<U>&) {}
  T* allocate(size_t n)
  {
    void* p = malloc(n * sizeof(T));
    if (p == nullptr)
      abort();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { free(p); }
  template <class U>
  bool operator==(const SystemHeapAllocator<U>&) const { return true; }
};

class PlainThreadPool
{
public:
  explicit PlainThreadPool(int32_t threads)
  {
    for (int32_t i = 0; i < threads; ++i)
      m_Threads.emplace_back([this] { Work(); });
  }
  ~PlainThreadPool()
  {
    {
      std::lock_guard<std::mutex> hold(m_Lock);
      m_Quit = true;
    }
    m_WorkReady.notify_all();
    for (std::thread& t : m_Threads)
      t.join();
  }
  void Submit(JobFunction function, void* data)
  {
    {
      std::lock_guard<std::mutex> hold(m_Lock);
      m_Queue.push_back({function, data});
      ++m_Pending;
    }
    m_WorkReady.notify_one();
  }
  void WaitAll()
  {
    std::unique_lock<std::mutex> hold(m_Lock);
    m_AllDone.wait(hold, [this] { return m_Pending == 0; });
  }

private:
  struct Item { JobFunction function; void* data; };
  void Work()
  {
    std::unique_lock<std::mutex> hold(m_Lock);
    for (;;)
    {
      m_WorkReady.wait(hold, [this] { return m_Quit || !m_Queue.empty(); });
      if (m_Queue.empty())
        return;
      Item item = m_Queue.front();
      m_Queue.pop_front();
      hold.unlock();
      item.function(item.data);
      hold.lock();
      if (--m_Pending == 0)
        m_AllDone.notify_all();
    }
  }

  std::mutex m_Lock;
  std::condition_variable m_WorkReady;
  std::condition_variable m_AllDone;
  std::deque<Item, SystemHeapAllocator<Item>> m_Queue;
  int32_t m_Pending = 0;
  bool m_Quit = false;
  std::vector<std::thread> m_Threads;
};

void RunScheduler(benchmark::State& state, JobFunction job)
{
  JobScheduler scheduler(int32_t(state.range(0)), kJobSchedulerGroupCount);
  for (auto _ : state)
  {
    JobGroupID group = scheduler.BeginGroup(0);
    for (int32_t i = 0; i < kBatch; ++i)
      scheduler.SubmitJob(group, job, reinterpret_cast<void*>(uintptr_t(i)));
    scheduler.WaitForGroup(group);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void RunPlainPool(benchmark::State& state, JobFunction job)
{
  PlainThreadPool pool(WorkerCount() + 1);
  for (auto _ : state)
  {
    for (int32_t i = 0; i < kBatch; ++i)
      pool.Submit(job, reinterpret_cast<void*>(uintptr_t(i)));
    pool.WaitAll();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void RunTBB(benchmark::State& state, JobFunction job)
{
  for (auto _ : state)
  {
    tbb::task_group tasks;
    for (int32_t i = 0; i < kBatch; ++i)
      tasks.run([job, i] { job(reinterpret_cast<void*>(uintptr_t(i))); });
    tasks.wait();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_EmptyJobs_JobScheduler(benchmark::State& state) { RunScheduler(state, &EmptyJob); }
void BM_EmptyJobs_StdThreadPool(benchmark::State& state) { RunPlainPool(state, &EmptyJob); }
void BM_EmptyJobs_TBB(benchmark::State& state) { RunTBB(state, &EmptyJob); }
void BM_SmallJobs_JobScheduler(benchmark::State& state) { RunScheduler(state, &SmallJob); }
void BM_SmallJobs_StdThreadPool(benchmark::State& state) { RunPlainPool(state, &SmallJob); }
void BM_SmallJobs_TBB(benchmark::State& state) { RunTBB(state, &SmallJob); }
}

// Worker counts from none (every job runs at submission: the batch's
// serial time) up to the process's count.
void WorkerCounts(benchmark::internal::Benchmark* b)
{
  b->Arg(0);
  for (int32_t workers = 1; workers < WorkerCount(); workers *= 2)
    b->Arg(workers);
  b->Arg(WorkerCount());
}

BENCHMARK(BM_EmptyJobs_JobScheduler)->Apply(WorkerCounts)->UseRealTime();
BENCHMARK(BM_EmptyJobs_StdThreadPool)->UseRealTime();
BENCHMARK(BM_EmptyJobs_TBB)->UseRealTime();
BENCHMARK(BM_SmallJobs_JobScheduler)->Apply(WorkerCounts)->UseRealTime();
BENCHMARK(BM_SmallJobs_StdThreadPool)->UseRealTime();
BENCHMARK(BM_SmallJobs_TBB)->UseRealTime();
