// Randomised allocation, reallocation and release on several threads, checked
// against a model: contents survive, every allocator's statistics are exact and
// every allocator's integrity check passes at each checkpoint.
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/StackAllocator.h"
#include "Runtime/Allocator/ThreadTempAllocator.h"
#include <gtest/gtest.h>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr int kThreads = 4;
constexpr int kPhases = 3;
constexpr int kOpsPerPhase = 4000;
constexpr int kMaxAllocators = MemoryManager::kMaxAllocators;

const MemLabelId kLabels[] = {kMemDefault, kMemNewDelete, kMemTexture, kMemTypeTree, kMemFile, kMemProfiler,
                              kMemDefaultTemp, kMemTextureTemp, kMemTypeTreeTemp};

// A reusable barrier that never allocates once built (the model's numbers must
// not move while the threads wait).
class Barrier
{
public:
  explicit Barrier(int count) : m_Count(count) {}
  // Each use of the barrier has a generation number. The last arrival resets the count, raises the
  // number and wakes the rest, which wait for the number to differ from the one they read.
  // Comparing generations, not counts, holds against spurious wake-ups and against a fast thread
  // arriving for the next use before a slow one has woken.
  void arrive_and_wait()
  {
    std::unique_lock<std::mutex> lock(m_Mutex);
    int generation = m_Generation;
    if (++m_Arrived == m_Count)
    {
      m_Arrived = 0;
      ++m_Generation;
      m_Wake.notify_all();
      return;
    }
    m_Wake.wait(lock, [&] { return generation != m_Generation; });
  }
private:
  std::mutex m_Mutex;
  std::condition_variable m_Wake;
  int m_Count;
  int m_Arrived = 0;
  int m_Generation = 0;
};

struct Entry
{
  char* ptr;
  size_t size;
  size_t alignment;
  MemLabelId label;
  int allocator;   // index in the manager; the thread's stack for temporary labels
  bool temp;
  uint8_t tag;
};

// One thread's account of what it holds. Only the owning thread writes it; the main thread reads
// it while the owner waits at the barrier or after it has been joined, so it needs no lock.
struct ThreadModel
{
  std::vector<Entry> live;
  size_t bytes[kMaxAllocators] = {};
  size_t counts[kMaxAllocators] = {};
  size_t tempBytes = 0;
  size_t tempCount = 0;
  int failures = 0;
};

int IndexOf(BaseAllocator* a)
{
  MemoryManager& m = GetMemoryManager();
  for (int i = 0; i < m.GetAllocatorCount(); ++i)
  {
    if (m.GetAllocatorAt(i) == a)
      return i;
  }
  return -1;
}

void Fill(const Entry& e)
{
  memset(e.ptr, e.tag, e.size < 64 ? e.size : 64);
  e.ptr[e.size - 1] = char(e.tag);
}

// Checks the marks among the first size bytes, those that should have survived. The final byte
// counts only when the block did not shrink: growing 100 to 1000 checks bytes 0 to 63 and byte 99,
// while shrinking 1000 to 100 checks bytes 0 to 63 alone, since byte 999 is gone.
bool Intact(const Entry& e, size_t size)
{
  size_t head = size < 64 ? size : 64;
  for (size_t i = 0; i < head; ++i)
  {
    if (uint8_t(e.ptr[i]) != e.tag)
      return false;
  }
  return size != e.size || uint8_t(e.ptr[size - 1]) == e.tag;
}

size_t RandomSize(std::mt19937& rng)
{
  if (rng() % 500 == 0)
    return (size_t(3) << 20) + rng() % 1000;   // large on most allocators
  size_t bits = rng() % 17;   // 1 B .. 64 KiB, log-uniform
  return (size_t(1) << bits) + rng() % (size_t(1) << bits);
}

class StressRun
{
public:
  StressRun() : m_Sync(kThreads + 1) {}

  // Must arrive at the barrier exactly as often as the test's body: once when ready, twice a phase
  // and three times at the end, 1 + 2 * 3 + 3 = 10. An arrival added on one side only would leave
  // threads waiting for good.
  void Thread(int index)
  {
    MemoryManager::ThreadInitialize(16 * 1024);   // small, so overflow happens often
    ThreadModel& model = m_Models[index];
    model.live.reserve(kPhases * kOpsPerPhase);   // the model's own memory is taken before the baseline
    std::mt19937 rng(1234 + index);
    m_Sync.arrive_and_wait();
    for (int phase = 0; phase < kPhases; ++phase)
    {
      m_Sync.arrive_and_wait();
      for (int op = 0; op < kOpsPerPhase; ++op)
        Step(model, rng);
      ReleaseAll(model, rng, true);
      m_Sync.arrive_and_wait();
    }
    m_Sync.arrive_and_wait();   // the last phase's check is done
    ReleaseAll(model, rng, false);
    m_Sync.arrive_and_wait();
    m_Sync.arrive_and_wait();   // held until the final check is done
    MemoryManager::ThreadCleanup();
  }

  // The expected figures are the baseline plus what all the threads' models hold. They are valid
  // only while every worker stands at the barrier. Index 0 is left out here as it is in the
  // baseline.
  void CheckAgainstModel(const size_t* baseBytes, const size_t* baseCounts, int* mismatches)
  {
    MemoryManager& m = GetMemoryManager();
    for (int i = 1; i < m.GetAllocatorCount(); ++i)
    {
      size_t bytes = baseBytes[i], counts = baseCounts[i];
      for (const ThreadModel& t : m_Models)
      {
        bytes += t.bytes[i];
        counts += t.counts[i];
      }
      BaseAllocator* a = m.GetAllocatorAt(i);
      EXPECT_EQ(a->GetAllocatedMemorySize(), bytes) << a->GetName();
      EXPECT_EQ(a->GetNumberOfAllocations(), counts) << a->GetName();
      EXPECT_TRUE(a->CheckIntegrity()) << a->GetName();
      *mismatches += a->GetAllocatedMemorySize() != bytes;
    }
  }

  Barrier& Sync() { return m_Sync; }
  int Failures() const
  {
    int n = 0;
    for (const ThreadModel& t : m_Models)
      n += t.failures;
    return n;
  }

private:
  void Account(ThreadModel& model, const Entry& e, int sign)
  {
    if (e.temp)
    {
      // With sign -1 the product wraps around in size_t, and adding it wraps back, which amounts
      // to subtracting the size.
      model.tempBytes += sign * e.size;
      model.tempCount += sign;
    }
    else
    {
      model.bytes[e.allocator] += sign * e.size;
      model.counts[e.allocator] += sign;
    }
  }

  void CheckStack(ThreadModel& model)
  {
    StackAllocator* stack = ThreadTempAllocator::GetCurrent();
    if (stack != nullptr && (stack->GetAllocatedMemorySize() != model.tempBytes || stack->GetNumberOfAllocations() != model.tempCount))
      ++model.failures;
  }

  void Step(ThreadModel& model, std::mt19937& rng)
  {
    uint32_t dice = rng() % 10;
    if (model.live.empty() || dice < 5)
    {
      Entry e;
      e.label = kLabels[rng() % std::size(kLabels)];
      e.size = RandomSize(rng);
      e.alignment = rng() % 8 == 0 ? size_t(64) << (rng() % 7) : 16;
      BaseAllocator* a = GetMemoryManager().GetAllocator(e.label);
      e.temp = a->IsDispatcher();
      e.allocator = IndexOf(a);
      e.tag = uint8_t(rng());
      e.ptr = static_cast<char*>(AllocateAlignedWithLabel(e.size, e.alignment, e.label, kAllocateOptionNone, __FILE__, __LINE__));
      if (e.ptr == nullptr || reinterpret_cast<uintptr_t>(e.ptr) % e.alignment != 0)
      {
        ++model.failures;
        return;
      }
      Fill(e);
      Account(model, e, 1);
      model.live.push_back(e);
    }
    else if (dice < 7)
    {
      size_t k = rng() % model.live.size();
      Entry& e = model.live[k];
      size_t newSize = RandomSize(rng);
      // Taken off at the old size before the call and added at the new size after it, so a failed
      // reallocation leaves the dropped entry out of the totals.
      Account(model, e, -1);
      char* p = static_cast<char*>(ReallocateAlignedWithLabel(e.ptr, newSize, e.alignment, e.label, kAllocateOptionNone, __FILE__, __LINE__));
      if (p == nullptr || reinterpret_cast<uintptr_t>(p) % e.alignment != 0)
      {
        ++model.failures;
        model.live.erase(model.live.begin() + k);
        return;
      }
      size_t kept = e.size < newSize ? e.size : newSize;
      e.ptr = p;
      // e already has the new pointer but still the old size, which Intact needs to decide whether
      // the last byte survived.
      if (!Intact(e, kept))
        ++model.failures;
      e.size = newSize;
      Fill(e);
      Account(model, e, 1);
    }
    else
    {
      size_t k = rng() % model.live.size();
      Release(model, k, rng);
    }
    CheckStack(model);
  }

  void Release(ThreadModel& model, size_t k, std::mt19937& rng)
  {
    Entry e = model.live[k];
    model.live[k] = model.live.back();
    model.live.pop_back();
    if (!Intact(e, e.size))
      ++model.failures;
    // Heap blocks are sometimes released under another label: the manager finds their allocator.
    MemLabelId label = !e.temp && rng() % 4 == 0 ? kMemDefault : e.label;
    FreeWithLabel(e.ptr, label);
    Account(model, e, -1);
  }

  // Releases in random order; with onlyTemp, just the temporary allocations.
  void ReleaseAll(ThreadModel& model, std::mt19937& rng, bool onlyTemp)
  {
    std::shuffle(model.live.begin(), model.live.end(), rng);
    // Release fills slot k with the last entry. Walking down from the end means that entry was
    // already visited: with five entries still held, releasing k = 2 moves index 4 there, and the
    // walk goes on to 1. An upward walk would skip the moved entry.
    for (size_t k = model.live.size(); k-- > 0;)
    {
      if (!onlyTemp || model.live[k].temp)
        Release(model, k, rng);
    }
    CheckStack(model);
    StackAllocator* stack = ThreadTempAllocator::GetCurrent();
    // Temporary blocks are released in both modes, so the thread's stack must be empty by now.
    if (stack != nullptr && stack->GetLastPointer() != nullptr)
      ++model.failures;
  }

  Barrier m_Sync;
  ThreadModel m_Models[kThreads];
};
}

TEST(AllocatorStress, RandomOperationsOnSeveralThreadsKeepStatisticsExact)
{
  StressRun run;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&run, i] { run.Thread(i); });

  MemoryManager& m = GetMemoryManager();
  size_t baseBytes[kMaxAllocators] = {}, baseCounts[kMaxAllocators] = {};
  run.Sync().arrive_and_wait();
  // The workers have their models reserved and wait for the first phase, so the figures stand
  // still while they are read.
  for (int i = 1; i < m.GetAllocatorCount(); ++i)
  {
    baseBytes[i] = m.GetAllocatorAt(i)->GetAllocatedMemorySize();
    baseCounts[i] = m.GetAllocatorAt(i)->GetNumberOfAllocations();
  }
  int mismatches = 0;
  for (int phase = 0; phase < kPhases; ++phase)
  {
    // The first arrival starts the phase; the second returns when every worker has finished it and
    // released its temporary blocks.
    run.Sync().arrive_and_wait();
    run.Sync().arrive_and_wait();
    run.CheckAgainstModel(baseBytes, baseCounts, &mismatches);
  }
  // Lets the workers release everything; after the next arrival the models are back at zero and
  // the allocators must be back at the baseline.
  run.Sync().arrive_and_wait();
  run.Sync().arrive_and_wait();
  run.CheckAgainstModel(baseBytes, baseCounts, &mismatches);
  run.Sync().arrive_and_wait();
  for (std::thread& t : threads)
    t.join();
  EXPECT_EQ(run.Failures(), 0);
  EXPECT_EQ(mismatches, 0);
}
