#include <gtest/gtest.h>
#include <sched.h>
#include <atomic>
#include <mutex>
#include <thread>
#include <string>
#include <vector>
#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/Thread.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

namespace
{
// A job that holds its worker until released, so tests decide when workers run.
struct Gate
{
  Semaphore started;
  Semaphore release;
};

int32_t HoldWorker(void* data)
{
  Gate* gate = static_cast<Gate*>(data);
  gate->started.Signal();
  gate->release.WaitForSignal();
  return 0;
}

struct Recorder
{
  std::mutex lock;
  std::vector<std::string> order;
  std::vector<bool> onMainThread;
  Semaphore done;
};

struct Tagged
{
  Recorder* recorder;
  std::string tag;
};

int32_t Record(void* data)
{
  Tagged* t = static_cast<Tagged*>(data);
  {
    std::lock_guard<std::mutex> hold(t->recorder->lock);
    t->recorder->order.push_back(t->tag);
    t->recorder->onMainThread.push_back(CurrentThreadIsMainThread());
  }
  t->recorder->done.Signal();
  return int32_t(t->tag.size());
}

int32_t Square(void* data)
{
  int32_t v = *static_cast<int32_t*>(data);
  return v * v;
}
}

TEST(JobScheduler, WithoutWorkersJobsRunInlineAndWaitOnlyFreesTheGroup)
{
  JobScheduler scheduler(0, 4);
  EXPECT_EQ(0, scheduler.GetWorkerCount());
  JobGroupID group = scheduler.BeginGroup(0);
  ASSERT_EQ(0, group);
  int32_t input = 7;
  int32_t result = 0;
  EXPECT_TRUE(scheduler.SubmitJob(group, &Square, &input, &result));
  EXPECT_EQ(49, result) << "ran at submission";
  scheduler.WaitForGroup(group);
  EXPECT_EQ(0, scheduler.BeginGroup(0)) << "the group is free again";
}

TEST(JobScheduler, GroupsRunOutAndBadIdsAreRefused)
{
  LogCapture log;
  for (int32_t workers : {0, 1})
  {
    JobScheduler scheduler(workers, 4);
    for (int32_t i = 0; i < 4; ++i)
      EXPECT_EQ(i, scheduler.BeginGroup(0));
    EXPECT_EQ(-1, scheduler.BeginGroup(0)) << "a fifth group";
    int32_t input = 3;
    int32_t result = 0;
    EXPECT_FALSE(scheduler.SubmitJob(-1, &Square, &input, &result));
    EXPECT_FALSE(scheduler.SubmitJob(4, &Square, &input, &result));
    EXPECT_EQ(0, result) << "a refused job never runs";
    scheduler.WaitForGroup(-1);
    for (int32_t i = 0; i < 4; ++i)
      scheduler.WaitForGroup(i);
    EXPECT_EQ((std::vector<std::string>{"JobScheduler: too many job groups", "Invalid job group ID",
                                        "Invalid job group ID", "Invalid job group ID"}), log.Take());
  }
}

// The only worker is held while the jobs queue, then runs them all. A worker
// takes several jobs of one group at once, but never one younger than
// another group's oldest of the same priority (jobs of a lower priority in
// between do not count).
TEST(JobScheduler, WorkersTakeJobsByPriorityThenAge)
{
  struct Case
  {
    int16_t priorities[3];
    std::vector<std::pair<std::string, int32_t>> jobs;   // tag, group
    std::vector<std::string> order;
  };
  const Case cases[] = {
    {{0, 0, 5},
     {{"a1", 0}, {"b1", 1}, {"high1", 2}, {"a2", 0}, {"b2", 1}, {"high2", 2}},
     {"high1", "high2", "a1", "b1", "a2", "b2"}},
    {{0, 0, -1},
     {{"a1", 0}, {"c1", 2}, {"c2", 2}, {"c3", 2}, {"c4", 2}, {"a2", 0}, {"b1", 1}, {"a3", 0}, {"a4", 0}},
     {"a1", "a2", "b1", "a3", "a4", "c1", "c2", "c3", "c4"}},
  };
  for (const Case& c : cases)
  {
    JobScheduler scheduler(1, 4);
    Gate gate;
    JobGroupID held = scheduler.BeginGroup(100);
    ASSERT_TRUE(scheduler.SubmitJob(held, &HoldWorker, &gate));
    gate.started.WaitForSignal();   // the only worker is now busy

    JobGroupID groups[3];
    for (int32_t g = 0; g < 3; ++g)
      groups[g] = scheduler.BeginGroup(c.priorities[g]);
    Recorder recorder;
    std::vector<Tagged> jobs;
    for (const auto& job : c.jobs)
      jobs.push_back({&recorder, job.first});
    std::vector<int32_t> results(jobs.size(), 0);
    for (size_t i = 0; i < jobs.size(); ++i)
      ASSERT_TRUE(scheduler.SubmitJob(groups[c.jobs[i].second], &Record, &jobs[i], &results[i]));

    gate.release.Signal();
    for (size_t i = 0; i < jobs.size(); ++i)
      recorder.done.WaitForSignal();
    EXPECT_EQ(c.order, recorder.order);
    for (JobGroupID g : {held, groups[0], groups[1], groups[2]})
      scheduler.WaitForGroup(g);
    for (size_t i = 0; i < jobs.size(); ++i)
      EXPECT_EQ(int32_t(c.jobs[i].first.size()), results[i]) << "results are visible once the group is waited for";
    for (bool onMain : recorder.onMainThread)
      EXPECT_FALSE(onMain);
  }
}

TEST(JobScheduler, AWaitingThreadRunsItsQueuedJobsItself)
{
  JobScheduler scheduler(1, 4);
  Gate gate;
  JobGroupID held = scheduler.BeginGroup(0);
  ASSERT_TRUE(scheduler.SubmitJob(held, &HoldWorker, &gate));
  gate.started.WaitForSignal();

  JobGroupID group = scheduler.BeginGroup(0);
  Recorder recorder;
  std::vector<Tagged> jobs = {{&recorder, "1"}, {&recorder, "2"}, {&recorder, "3"}};
  for (Tagged& job : jobs)
    ASSERT_TRUE(scheduler.SubmitJob(group, &Record, &job));
  scheduler.WaitForGroup(group);
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), recorder.order);
  EXPECT_EQ((std::vector<bool>{true, true, true}), recorder.onMainThread) << "all ran on the waiting thread";

  gate.release.Signal();
  scheduler.WaitForGroup(held);
}

namespace
{
struct WaitsForGroup
{
  JobScheduler* scheduler;
  JobGroupID group;
};

int32_t WaitForOtherGroup(void* data)
{
  WaitsForGroup* w = static_cast<WaitsForGroup*>(data);
  w->scheduler->WaitForGroup(w->group);
  return 1;
}
}

// A job that waits for another group while that group's jobs are queued
// behind it must run them, not wait for its own worker to reach them.
TEST(JobScheduler, AJobWaitingForAnotherGroupRunsThatGroupsJobs)
{
  JobScheduler scheduler(1, 4);
  Gate gate;
  JobGroupID held = scheduler.BeginGroup(0);
  ASSERT_TRUE(scheduler.SubmitJob(held, &HoldWorker, &gate));
  gate.started.WaitForSignal();

  JobGroupID low = scheduler.BeginGroup(0);
  JobGroupID high = scheduler.BeginGroup(5);
  Recorder recorder;
  std::vector<Tagged> lowJobs = {{&recorder, "1"}, {&recorder, "2"}, {&recorder, "3"}};
  for (Tagged& job : lowJobs)
    ASSERT_TRUE(scheduler.SubmitJob(low, &Record, &job));
  WaitsForGroup waits{&scheduler, low};
  int32_t waited = 0;
  ASSERT_TRUE(scheduler.SubmitJob(high, &WaitForOtherGroup, &waits, &waited));

  // The worker now takes the high job first, with the low ones queued after it.
  gate.release.Signal();
  scheduler.WaitForGroup(held);
  for (size_t i = 0; i < lowJobs.size(); ++i)
    recorder.done.WaitForSignal();
  scheduler.WaitForGroup(high);
  EXPECT_EQ(1, waited);
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), recorder.order);
}

namespace
{
struct Sum
{
  std::atomic<int64_t> total{0};
};

int32_t AddIndex(void* data)
{
  static_cast<Sum*>(data)->total.fetch_add(1, std::memory_order_relaxed);
  return 1;
}
}

TEST(JobScheduler, ManyJobsOnManyWorkersAllRunWithTheirResults)
{
  // More wake-ups than the semaphore can count: the waiter runs what no signal reached.
  JobScheduler scheduler(3, 4);
  Sum sum;
  std::vector<int32_t> inputs(600), results(600, 0);
  JobGroupID squares = scheduler.BeginGroup(1);
  JobGroupID counts = scheduler.BeginGroup(0);
  for (int32_t i = 0; i < 600; ++i)
  {
    inputs[size_t(i)] = i;
    ASSERT_TRUE(scheduler.SubmitJob(squares, &Square, &inputs[size_t(i)], &results[size_t(i)]));
    ASSERT_TRUE(scheduler.SubmitJob(counts, &AddIndex, &sum));
  }
  scheduler.WaitForGroup(squares);
  for (int32_t i = 0; i < 600; ++i)
    ASSERT_EQ(i * i, results[size_t(i)]);
  scheduler.WaitForGroup(counts);
  EXPECT_EQ(600, sum.total.load());
}

TEST(JobScheduler, ProcessSchedulerHasOneWorkerPerProcessorButOne)
{
  CreateJobScheduler();
  int32_t processors = GetProcessorCount();
  EXPECT_EQ(processors > 1 ? processors - 1 : 0, GetJobScheduler().GetWorkerCount());
  EXPECT_EQ(4, GetJobScheduler().GetGroupCount());
  JobGroupID group = GetJobScheduler().BeginGroup(0);
  int32_t input = 9, result = 0;
  GetJobScheduler().SubmitJob(group, &Square, &input, &result);
  GetJobScheduler().WaitForGroup(group);
  EXPECT_EQ(81, result);
  DestroyJobScheduler();
}

namespace
{
size_t NewDeleteBytes()
{
  return GetMemoryManager().GetAllocator(kMemNewDelete)->GetAllocatedMemorySize();
}

struct CountedJob
{
  std::atomic<int32_t> runs{0};
};

int32_t CountRun(void* data)
{
  static_cast<CountedJob*>(data)->runs.fetch_add(1);
  return 0;
}
}

TEST(JobScheduler, JobsStillQueuedWhenTheSchedulerGoesAreFreedUnrun)
{
  const size_t before = NewDeleteBytes();
  JobScheduler* scheduler = new JobScheduler(1, 4);
  Gate gate;
  CountedJob counted;
  JobGroupID held = scheduler->BeginGroup(0);
  ASSERT_TRUE(scheduler->SubmitJob(held, &HoldWorker, &gate));
  gate.started.WaitForSignal();
  JobGroupID never = scheduler->BeginGroup(0);
  for (int32_t i = 0; i < 20; ++i)
    ASSERT_TRUE(scheduler->SubmitJob(never, &CountRun, &counted));

  // The worker is let go only once the scheduler is being destroyed, so it
  // sees the quit flag with the twenty jobs still queued.
  std::thread destroyer([scheduler] { delete scheduler; });
  Thread::Sleep(0.1);
  gate.release.Signal();
  destroyer.join();
  EXPECT_EQ(0, counted.runs.load()) << "a job nobody waited for is not run at shut-down";
  EXPECT_EQ(before, NewDeleteBytes()) << "every job record went back to the heap";
}

TEST(JobScheduler, ProcessSchedulerCountsOnlyTheProcessorsThisProcessMayUse)
{
  cpu_set_t saved;
  ASSERT_EQ(0, sched_getaffinity(0, sizeof(saved), &saved));
  if (CPU_COUNT(&saved) < 3)
    GTEST_SKIP() << "needs three processors to narrow the affinity to two";
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
  {
    if (CPU_ISSET(cpu, &saved))
    {
      CPU_SET(cpu, &two);
      ++taken;
    }
  }
  ASSERT_EQ(0, sched_setaffinity(0, sizeof(two), &two));
  EXPECT_EQ(2, GetProcessorCount());
  CreateJobScheduler();
  EXPECT_EQ(1, GetJobScheduler().GetWorkerCount());
  DestroyJobScheduler();
  ASSERT_EQ(0, sched_setaffinity(0, sizeof(saved), &saved));
}

namespace
{
// Jobs that only finish together: each waits (up to two seconds) until all
// have started, so they pass only when they run on different threads at once.
struct Rendezvous
{
  std::atomic<int32_t> started{0};
  int32_t expected = 0;
};

int32_t MeetTheOthers(void* data)
{
  Rendezvous* r = static_cast<Rendezvous*>(data);
  r->started.fetch_add(1);
  for (int32_t i = 0; i < 2000 && r->started.load() < r->expected; ++i)
    Thread::Sleep(0.001);
  return r->started.load() >= r->expected ? 1 : 0;
}

// Submits that many rendezvous jobs into one group, waits for it and
// returns the jobs' results: all 1 when they met.
std::vector<int32_t> RunRendezvous(JobScheduler& scheduler, int32_t count)
{
  Rendezvous rendezvous;
  rendezvous.expected = count;
  std::vector<int32_t> met(size_t(count), 0);
  JobGroupID group = scheduler.BeginGroup(0);
  for (int32_t& m : met)
    EXPECT_TRUE(scheduler.SubmitJob(group, &MeetTheOthers, &rendezvous, &m));
  scheduler.WaitForGroup(group);
  return met;
}
}

// The waiter takes a share of the queue, not all of it: long jobs queued
// when the wait begins still spread over the idle workers.
TEST(JobScheduler, AWaiterLeavesTheWorkersTheirShareOfLongJobs)
{
  JobScheduler scheduler(2, 4);
  EXPECT_EQ((std::vector<int32_t>{1, 1, 1}), RunRendezvous(scheduler, 3));
}

namespace
{
int32_t Nothing(void*)
{
  return 0;
}
}

// Once jobs have proved too short to share, workers leave a waited group's
// jobs to its waiter; but when the waiter's job waits for a later one, a
// worker must still take that one rather than stand aside for good.
TEST(JobScheduler, WorkersHelpAWaiterStuckAmongShortJobs)
{
  JobScheduler scheduler(1, 4);
  for (int32_t batch = 0; batch < 20; ++batch)
  {
    JobGroupID warmUp = scheduler.BeginGroup(0);
    for (int32_t i = 0; i < 2000; ++i)
      ASSERT_TRUE(scheduler.SubmitJob(warmUp, &Nothing, nullptr));
    scheduler.WaitForGroup(warmUp);
    ASSERT_EQ((std::vector<int32_t>{1, 1}), RunRendezvous(scheduler, 2)) << "batch " << batch;
  }
}
