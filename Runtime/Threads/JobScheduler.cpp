#include "Runtime/Threads/JobScheduler.h"
#include <atomic>
#include <chrono>
#include "Runtime/Threads/Futex.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/RingQueue.h"

struct JobScheduler::Job
{
  JobFunction function;
  void* userData;
  int32_t* result;
  uint32_t id;
};

struct JobScheduler::Group
{
  // An auto-reset event: signalled whenever one of the group's jobs finishes.
  Group() : isFree(true), waiterSleeps(false), priority(0), runningCount(0), jobDone(0, 1), waited(false), waiterShareStartNs(0) {}
  // Under the lock: moves the n oldest queued jobs to out, now running.
  void Take(Job* out, int32_t n)
  {
    queued.pop_front(out, uint32_t(n));
    runningCount += n;
  }
  int32_t QueuedCount() const { return int32_t(queued.size()); }

  bool isFree;
  bool waiterSleeps;            // the waiter is (about to be) asleep on jobDone
  int16_t priority;
  RingQueue<Job> queued;        // oldest first
  // Jobs taken and not yet finished.
  int32_t runningCount;
  Semaphore jobDone;
  // Written under the lock, read outside it by workers holding off, on a
  // cache line of their own: a worker watching them must not take the
  // queue's line from the submitter at every submission.
  // Someone is in WaitForGroup.
  alignas(64) std::atomic<bool> waited;
  // When the waiter's current share of jobs started (NowNs, never 0), or 0
  // while it runs none.
  std::atomic<uint32_t> waiterShareStartNs;
};

namespace
{
// Constant initialised: ready before any static constructor runs.
constinit Mutex gJobLock;
constinit Semaphore gWorkerWakeup(0, kJobSchedulerMaxWakeups);
JobScheduler* gJobScheduler = nullptr;

// A worker's lock hold (hand in a batch, take the next) at first; after
// that it is measured: the lock word and the queue's cache lines moving
// between cores make it anything from a fraction of a microsecond to a few.
constexpr uint32_t kFirstHoldNs = 750;
// Below this a hold is taken as this: a few cache misses at least.
constexpr uint32_t kLeastHoldNs = 100;
// A longer hold was stretched by a preemption or an interrupt: it counts as this.
constexpr uint32_t kMostHoldNs = 16 * kFirstHoldNs;
// The longest hold-off after short batches, in lock rounds and in all.
constexpr uint32_t kMaxHoldOffRounds = 16;
constexpr uint32_t kMaxHoldOffNs = 32 * 1000;
// A waiter's share of jobs too short to share that has run this many lock
// rounds is not short: a worker stops standing aside and helps.
constexpr uint32_t kStallRounds = 4;

uint32_t NowNs()
{
  return uint32_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
    std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Spins for that long, or until someone waits for the group.
void HoldOff(uint32_t ns, const std::atomic<bool>& waited)
{
  for (uint32_t start = NowNs(); NowNs() - start < ns && !waited.load(std::memory_order_relaxed);)
    Futex::CpuRelax();
}

// A time stamp for a share's start: never 0, which means "no share".
uint32_t ShareStamp()
{
  uint32_t now = NowNs();
  return now != 0 ? now : 1;
}
}

JobScheduler::JobScheduler(int32_t workerCount, int32_t groupCount)
  : m_Groups(new Group[size_t(groupCount > 0 ? groupCount : 0)]),
    m_GroupCount(groupCount > 0 ? groupCount : 0),
    m_Workers(nullptr),
    m_WorkerCount(workerCount > 0 ? workerCount : 0),
    m_NextJobId(0),
    m_Quit(false),
    m_QueuedJobs(0),
    m_IdleWorkers(0),
    m_RunningWorkers(0),
    m_PendingWakeups(0),
    m_BatchNs(kFirstHoldNs * 256),
    m_HoldNs(kFirstHoldNs)
{
  if (m_WorkerCount == 0)
    return;
  m_Workers = new Thread[size_t(m_WorkerCount)];
  for (int32_t i = 0; i < m_WorkerCount; ++i)
  {
    m_Workers[i].SetName("BrimoWorker");
    m_Workers[i].Run(&JobScheduler::WorkLoop, this, 0);
  }
}

JobScheduler::~JobScheduler()
{
  if (m_WorkerCount != 0)
  {
    m_Quit.store(true, std::memory_order_seq_cst);
    for (int32_t i = 0; i < m_WorkerCount; ++i)
      gWorkerWakeup.Signal();
    for (int32_t i = 0; i < m_WorkerCount; ++i)
      m_Workers[i].WaitForExit(true);
    delete[] m_Workers;
  }
  // Jobs of groups nobody waited for are not run (their data may be gone by
  // now); they go with their groups' queues.
  delete[] m_Groups;
}

JobGroupID JobScheduler::BeginGroup(int16_t priority)
{
  Mutex::AutoLock lock(gJobLock);
  for (int32_t i = 0; i < m_GroupCount; ++i)
  {
    if (m_Groups[i].isFree)
    {
      m_Groups[i].isFree = false;
      m_Groups[i].priority = priority;
      return i;
    }
  }
  ErrorString("JobScheduler: too many job groups");
  return -1;
}

bool JobScheduler::SubmitJob(JobGroupID group, JobFunction function, void* userData, int32_t* result)
{
  // The group is checked before the inline path too, so a failed BeginGroup
  // behaves the same with and without workers.
  if (!IsValidGroup(group))
  {
    ErrorString("Invalid job group ID");
    return false;
  }
  Job job = {function, userData, result, 0};
  if (m_WorkerCount == 0)
  {
    RunJob(job);
    return true;
  }

  bool queued;
  bool wake = false;
  {
    Mutex::AutoLock lock(gJobLock);
    job.id = m_NextJobId;
    queued = m_Groups[group].queued.push_back(job);
    if (queued)
    {
      ++m_NextJobId;
      ++m_QueuedJobs;
      wake = TakeWakeup();
    }
  }
  // No memory for a longer queue: the job runs here rather than being lost.
  if (!queued)
    RunJob(job);
  if (wake)
    SignalWorker();
  return true;
}

bool JobScheduler::TakeWakeup()
{
  // A busy worker fetches the next job itself after its current one, and one
  // wake-up in flight is enough: the worker it reaches passes it on while jobs
  // remain, so a burst of submissions does not wake every worker at once.
  if (m_PendingWakeups != 0 || m_IdleWorkers == 0)
    return false;
  // A worker between batches (back for the lock, not running a job) looks
  // at the queue before it goes idle: it takes the job. Waking another one
  // for it only adds a thread fighting for the lock.
  int32_t awake = m_WorkerCount - m_IdleWorkers;
  if (awake - m_RunningWorkers > 0)
    return false;
  // Enough workers for jobs this short are already at it: one more would
  // slow them all down. One is always woken when none is awake, so a wrong
  // guess costs a batch, after which the batch time is known again.
  if (awake >= UsefulWorkers())
    return false;
  ++m_PendingWakeups;
  return true;
}

uint32_t JobScheduler::LockRoundNs() const
{
  // Four holds. A hold costs the other threads about twice its length: the
  // lock and the queue's cache lines move to the holder's core and back to
  // the submitter after it. With the lock busy half the time or less, a
  // thread seldom finds it taken for longer than its spin, and so seldom
  // sleeps on it, and the submitter is not slowed by the workers it feeds.
  return 4 * (m_HoldNs > kLeastHoldNs ? m_HoldNs : kLeastHoldNs);
}

int32_t JobScheduler::UsefulWorkers() const
{
  // Each worker needs its batches to outlast a round of the lock, or it only
  // waits for the lock the others hold; one is always useful.
  uint32_t rounds = m_BatchNs / LockRoundNs();
  return rounds >= uint32_t(m_WorkerCount) ? m_WorkerCount : rounds < 1 ? 1 : int32_t(rounds);
}

int32_t JobScheduler::ShareSize() const
{
  // The queue split among the workers that jobs this long keep busy and the
  // waiter; long jobs are split among all.
  int32_t share = m_QueuedJobs / (UsefulWorkers() + 1);
  return share < 1 ? 1 : share > kMaxJobsPerFetch ? kMaxJobsPerFetch : share;
}

void JobScheduler::NoteBatchTime(uint32_t ns)
{
  // Rises by half the difference, so that long jobs get every worker from
  // the next batch or two on; falls by a quarter, so that one short batch
  // among long ones does not send the workers back to sleep (nor one batch
  // stretched by a preemption wake them all).
  if (ns >= m_BatchNs)
    m_BatchNs += (ns - m_BatchNs) / 2;
  else
    m_BatchNs -= (m_BatchNs - ns) / 4 + 1;
}

void JobScheduler::NoteHoldTime(uint32_t ns)
{
  // An average over the last few holds: one stretched by a preemption
  // moves it little.
  if (ns > kMostHoldNs)
    ns = kMostHoldNs;
  m_HoldNs = m_HoldNs - m_HoldNs / 8 + ns / 8;
}

bool JobScheduler::WaiterStalled(const Group& g, uint32_t roundNs)
{
  uint32_t start = g.waiterShareStartNs.load(std::memory_order_relaxed);
  return start != 0 && NowNs() - start > kStallRounds * roundNs;
}

bool JobScheduler::ShouldStandAside(const Group& g) const
{
  if (!g.waited.load(std::memory_order_relaxed))
    return false;
  uint32_t roundNs = LockRoundNs();
  return m_BatchNs < roundNs && !WaiterStalled(g, roundNs);
}

void JobScheduler::StandAside(const Group& g, uint32_t roundNs)
{
  // Looks at the waiter's state about once a round, not at every spin: the
  // waiter writes it at every share.
  uint32_t start = NowNs();
  uint32_t nextLook = start;
  for (;;)
  {
    uint32_t now = NowNs();
    if (now - start >= kMaxHoldOffNs)
      return;
    if (int32_t(now - nextLook) >= 0)
    {
      if (!g.waited.load(std::memory_order_relaxed) || WaiterStalled(g, roundNs))
        return;
      nextLook = now + roundNs / 2;
    }
    Futex::CpuRelax();
  }
}

void JobScheduler::SignalWorker()
{
  if (!gWorkerWakeup.Signal())
  {
    Mutex::AutoLock lock(gJobLock);
    --m_PendingWakeups;
  }
}

void JobScheduler::WaitForGroup(JobGroupID group)
{
  if (!IsValidGroup(group))
  {
    ErrorString("Invalid job group ID");
    return;
  }
  Group& g = m_Groups[group];
  gJobLock.Lock();
  if (m_WorkerCount != 0)
  {
    g.waited.store(true, std::memory_order_relaxed);
    // Several of the group's oldest jobs per lock hold, a share as a worker
    // takes, so that long jobs still spread over the workers.
    Job jobs[kMaxJobsPerFetch];
    bool wake = false;
    while (g.QueuedCount() != 0)
    {
      int32_t n = ShareSize();
      if (n > g.QueuedCount())
        n = g.QueuedCount();
      g.Take(jobs, n);
      m_QueuedJobs -= n;
      uint32_t start = ShareStamp();
      g.waiterShareStartNs.store(start, std::memory_order_relaxed);
      gJobLock.Unlock();
      if (wake)
        SignalWorker();
      for (int32_t i = 0; i < n; ++i)
        RunJob(jobs[i]);
      uint32_t took = NowNs() - start;
      gJobLock.Lock();
      g.waiterShareStartNs.store(0, std::memory_order_relaxed);
      // The waiter's batches tell the job length too: when they turn out
      // long while the workers sleep on a short guess, jobs left queued get
      // a worker now rather than after the waiter.
      NoteBatchTime(took);
      FinishJobs(g, n);
      wake = took >= LockRoundNs() && m_QueuedJobs != 0 && TakeWakeup();
    }
    // Workers stood aside while this group's jobs were too short to share
    // (see WorkLoop): other groups' jobs may have queued meanwhile.
    if (!wake && m_QueuedJobs != 0)
      wake = TakeWakeup();
    if (wake)
    {
      gJobLock.Unlock();
      SignalWorker();
      gJobLock.Lock();
    }
    while (g.runningCount != 0)
    {
      g.waiterSleeps = true;
      gJobLock.Unlock();
      g.jobDone.WaitForSignal();
      gJobLock.Lock();
      g.waiterSleeps = false;
    }
    g.waited.store(false, std::memory_order_relaxed);
  }
  g.isFree = true;
  gJobLock.Unlock();
}

JobScheduler::Group* JobScheduler::NextGroup()
{
  Group* best = nullptr;
  for (int32_t i = 0; i < m_GroupCount; ++i)
  {
    Group& g = m_Groups[i];
    if (g.QueuedCount() == 0)
      continue;
    if (best == nullptr || g.priority > best->priority)
    {
      best = &g;
      continue;
    }
    // Equal priority: the older head wins; ids are compared by the sign of
    // their difference so the counter may wrap.
    if (g.priority == best->priority && int32_t(g.queued.front().id - best->queued.front().id) < 0)
      best = &g;
  }
  return best;
}

void JobScheduler::RunJob(const Job& job)
{
  int32_t value = job.function(job.userData);
  if (job.result != nullptr)
  {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    *job.result = value;
  }
}

void JobScheduler::FinishJobs(Group& g, int32_t n)
{
  g.runningCount -= n;
  // The waiter only sleeps while the group has running jobs: the last one to
  // finish wakes it. Nobody is signalled while nobody sleeps.
  if (g.runningCount == 0 && g.waiterSleeps)
    g.jobDone.Signal();
}

int32_t JobScheduler::FetchJobs(Group& best, Job* jobs)
{
  // A share of what is queued, so the other workers and the waiter still
  // find work; several jobs per lock hold when jobs are many and short. The
  // share stops where the order reaches another group: a job that waits for
  // another group must find that group's jobs queued (and run them itself),
  // not held unrun behind it in its own worker's share.
  int32_t n = ShareSize();
  if (n > best.QueuedCount())
    n = best.QueuedCount();
  for (int32_t i = 0; i < m_GroupCount; ++i)
  {
    Group& g = m_Groups[i];
    if (&g == &best || g.QueuedCount() == 0 || g.priority != best.priority)
      continue;
    // Ids within a queue rise one by one or more: only the jobs older than
    // the other group's oldest come first.
    uint32_t before = g.queued.front().id - best.queued.front().id;
    if (uint32_t(n) > before)
      n = int32_t(before);
    while (n > 1 && int32_t(best.queued[uint32_t(n - 1)].id - g.queued.front().id) > 0)
      --n;
  }
  if (n < 1)
    n = 1;
  best.Take(jobs, n);
  m_QueuedJobs -= n;
  return n;
}

void* JobScheduler::WorkLoop(void* self)
{
  JobScheduler* scheduler = static_cast<JobScheduler*>(self);
  Job jobs[kMaxJobsPerFetch];
  uint32_t holdOffNs = 0;
  gJobLock.Lock();
  uint32_t heldSince = NowNs();
  while (!scheduler->m_Quit.load(std::memory_order_acquire))
  {
    Group* next = scheduler->NextGroup();
    // More workers awake than jobs this short keep busy (they were woken
    // for longer ones): this one sleeps rather than take the lock from the
    // others. The last one awake always stays.
    if (next != nullptr && scheduler->m_WorkerCount - scheduler->m_IdleWorkers > scheduler->UsefulWorkers())
      next = nullptr;
    // The next jobs belong to a group whose waiter is working through them
    // and are too short to be worth a round of the lock: the waiter runs
    // them faster alone (every share a worker takes moves the lock and the
    // queue between cores). Stand aside until the waiter is done, unless its
    // share runs far longer than jobs this short take: then the guess is
    // wrong, or one of its jobs waits for others queued behind it, and those
    // need a worker.
    if (next != nullptr && scheduler->ShouldStandAside(*next))
    {
      uint32_t roundNs = scheduler->LockRoundNs();
      gJobLock.Unlock();
      StandAside(*next, roundNs);
      gJobLock.Lock();
      heldSince = NowNs();
      continue;
    }
    if (next != nullptr)
    {
      // Taken in the scheduler's order (priority, then submission), run in that order.
      Group& g = *next;
      int32_t n = scheduler->FetchJobs(g, jobs);
      // Jobs left for others: pass the wake-up on.
      ++scheduler->m_RunningWorkers;
      bool wake = scheduler->m_QueuedJobs != 0 && scheduler->TakeWakeup();
      uint32_t roundNs = scheduler->LockRoundNs();
      scheduler->NoteHoldTime(NowNs() - heldSince);
      gJobLock.Unlock();
      if (wake)
        scheduler->SignalWorker();
      uint32_t start = NowNs();
      for (int32_t i = 0; i < n; ++i)
        RunJob(jobs[i]);
      uint32_t took = NowNs() - start;
      // A batch shorter than a round of the lock means the worker outruns
      // the submitter or the jobs are tiny: back for the lock at once, it
      // would take it from the submitter for a job or two each time (both
      // then wait on the lock's cache line more than they work). Holding off
      // lets the queue grow into a batch worth a round; the hold-off doubles
      // while batches stay short. Not while someone waits for the group:
      // the waiter needs the jobs handed back.
      if (took < roundNs && !g.waited.load(std::memory_order_relaxed))
      {
        uint32_t most = kMaxHoldOffRounds * roundNs < kMaxHoldOffNs ? kMaxHoldOffRounds * roundNs : kMaxHoldOffNs;
        holdOffNs = holdOffNs == 0 ? roundNs : holdOffNs * 2;
        if (holdOffNs > most)
          holdOffNs = most;
        HoldOff(holdOffNs, g.waited);
      }
      else
        holdOffNs = 0;
      gJobLock.Lock();
      heldSince = NowNs();
      scheduler->NoteBatchTime(took);
      --scheduler->m_RunningWorkers;
      scheduler->FinishJobs(g, n);
      continue;
    }
    ++scheduler->m_IdleWorkers;
    gJobLock.Unlock();
    gWorkerWakeup.WaitForSignal();
    gJobLock.Lock();
    heldSince = NowNs();
    --scheduler->m_IdleWorkers;
    if (scheduler->m_PendingWakeups > 0)
      --scheduler->m_PendingWakeups;
  }
  gJobLock.Unlock();
  // Pass the wake-up on: when more workers exist than the semaphore can
  // count, every one still gets to see the quit flag.
  gWorkerWakeup.Signal();
  return nullptr;
}

void CreateJobScheduler()
{
  int32_t processors = GetProcessorCount();
  int32_t workers = processors > 1 ? processors - 1 : 0;
  gJobScheduler = new JobScheduler(workers, kJobSchedulerGroupCount);
}

JobScheduler& GetJobScheduler()
{
  return *gJobScheduler;
}

bool HasJobScheduler()
{
  return gJobScheduler != nullptr;
}

void DestroyJobScheduler()
{
  delete gJobScheduler;
  gJobScheduler = nullptr;
}
