#include "Runtime/Threads/JobScheduler.h"
#include <atomic>
#include <chrono>
#include "Runtime/Threads/Futex.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LogAssert.h"

struct JobScheduler::Job
{
  explicit Job() : node(this) {}
  ListNode<Job> node;
  JobFunction function;
  void* userData;
  int32_t* result;
  JobGroupID group;
  uint32_t id;
  Job* nextFree;
};

struct JobScheduler::Group
{
  // An auto-reset event: signalled whenever one of the group's jobs finishes.
  Group() : isFree(true), waiterSleeps(false), waited(false), priority(0), jobDone(0, 1) {}
  bool isFree;
  bool waiterSleeps;            // the waiter is (about to be) asleep on jobDone
  // Someone is in WaitForGroup: written under the lock, read outside it by a
  // worker that decides whether to hand its jobs back at once.
  std::atomic<bool> waited;
  int16_t priority;
  IntrusiveList<Job> queued;    // oldest first
  IntrusiveList<Job> running;
  Semaphore jobDone;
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
}

JobScheduler::JobScheduler(int32_t workerCount, int32_t groupCount)
  : m_Groups(new Group[size_t(groupCount > 0 ? groupCount : 0)]),
    m_GroupCount(groupCount > 0 ? groupCount : 0),
    m_Workers(nullptr),
    m_WorkerCount(workerCount > 0 ? workerCount : 0),
    m_NextJobId(0),
    m_Quit(false),
    m_FreeJobs(nullptr),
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
  // now); their records go back like finished ones, and are freed below.
  for (int32_t i = 0; i < m_GroupCount; ++i)
  {
    while (!m_Groups[i].queued.empty())
      FinishJob(m_Groups[i].queued.front().GetData());
  }
  delete[] m_Groups;
  while (m_FreeJobs != nullptr)
  {
    Job* next = m_FreeJobs->nextFree;
    delete m_FreeJobs;
    m_FreeJobs = next;
  }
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
  if (m_WorkerCount == 0)
  {
    int32_t value = function(userData);
    if (result != nullptr)
      *result = value;
    return true;
  }

  bool wake;
  {
    Mutex::AutoLock lock(gJobLock);
    Job* job = TakeJobRecord();
    job->function = function;
    job->userData = userData;
    job->result = result;
    job->group = group;
    job->id = m_NextJobId++;
    m_Groups[group].queued.push_back(job->node);
    ++m_QueuedJobs;
    wake = TakeWakeup();
  }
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
  // Twice a hold: with the lock busy half the time or less, a thread seldom
  // finds it taken for longer than its spin, and so seldom sleeps on it.
  return 2 * (m_HoldNs > kLeastHoldNs ? m_HoldNs : kLeastHoldNs);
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
    Job* jobs[kMaxJobsPerFetch];
    bool wake = false;
    while (!g.queued.empty())
    {
      int32_t n = 0;
      int32_t wanted = ShareSize();
      while (n < wanted && !g.queued.empty())
      {
        Job* job = g.queued.front().GetData();
        g.running.push_back(job->node);
        --m_QueuedJobs;
        jobs[n++] = job;
      }
      gJobLock.Unlock();
      if (wake)
        SignalWorker();
      uint32_t start = NowNs();
      for (int32_t i = 0; i < n; ++i)
        RunJob(jobs[i]);
      uint32_t took = NowNs() - start;
      gJobLock.Lock();
      // The waiter's batches tell the job length too: when they turn out
      // long while the workers sleep on a short guess, jobs left queued get
      // a worker now rather than after the waiter.
      NoteBatchTime(took);
      for (int32_t i = 0; i < n; ++i)
        FinishJob(jobs[i]);
      wake = took >= LockRoundNs() && m_QueuedJobs != 0 && TakeWakeup();
    }
    if (wake)
    {
      gJobLock.Unlock();
      SignalWorker();
      gJobLock.Lock();
    }
    while (!g.running.empty())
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

JobScheduler::Job* JobScheduler::FetchNextJob(JobGroupID onlyGroup)
{
  Group* best = nullptr;
  for (int32_t i = 0; i < m_GroupCount; ++i)
  {
    Group& g = m_Groups[i];
    if (g.queued.empty())
      continue;
    if (best == nullptr || g.priority > best->priority)
    {
      best = &g;
      continue;
    }
    // Equal priority: the older head wins; ids are compared by the sign of
    // their difference so the counter may wrap.
    if (g.priority == best->priority &&
        int32_t(g.queued.front().GetData()->id - best->queued.front().GetData()->id) < 0)
      best = &g;
  }
  if (best == nullptr || (onlyGroup >= 0 && best != &m_Groups[onlyGroup]))
    return nullptr;
  Job* job = best->queued.front().GetData();
  // The next queued record (written on the submitting thread) is the next
  // one taken: start moving it here while this one is relinked.
  __builtin_prefetch(job->node.GetNext(), 1);
  best->running.push_back(job->node);
  --m_QueuedJobs;
  return job;
}

JobScheduler::Job* JobScheduler::TakeJobRecord()
{
  Job* job = m_FreeJobs;
  if (job == nullptr)
    return new Job();
  m_FreeJobs = job->nextFree;
  // The next record was most likely finished on a worker: start moving it
  // here now, so the next submission does not wait for it under the lock.
  if (m_FreeJobs != nullptr)
    __builtin_prefetch(m_FreeJobs, 1);
  return job;
}

void JobScheduler::RunJob(Job* job)
{
  int32_t value = job->function(job->userData);
  if (job->result != nullptr)
  {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    *job->result = value;
  }
}

void JobScheduler::FinishJob(Job* job)
{
  Group& g = m_Groups[job->group];
  job->node.RemoveFromList();
  // The waiter only sleeps while the group has running jobs: the last one to
  // finish wakes it. Nobody is signalled while nobody sleeps.
  if (g.running.empty() && g.waiterSleeps)
    g.jobDone.Signal();
  job->nextFree = m_FreeJobs;
  m_FreeJobs = job;
}

int32_t JobScheduler::FetchJobs(Job** jobs)
{
  // A share of what is queued, so the other workers and the waiter still
  // find work; several jobs per lock hold when jobs are many and short. The
  // share stops where the order reaches another group: a job that waits for
  // another group must find that group's jobs queued (and run them itself),
  // not held unrun behind it in its own worker's share.
  int32_t wanted = ShareSize();
  int32_t n = 0;
  while (n < wanted)
  {
    Job* job = FetchNextJob(n == 0 ? -1 : jobs[0]->group);
    if (job == nullptr)
      break;
    jobs[n++] = job;
  }
  return n;
}

void* JobScheduler::WorkLoop(void* self)
{
  JobScheduler* scheduler = static_cast<JobScheduler*>(self);
  Job* jobs[kMaxJobsPerFetch];
  uint32_t holdOffNs = 0;
  gJobLock.Lock();
  uint32_t heldSince = NowNs();
  while (!scheduler->m_Quit.load(std::memory_order_acquire))
  {
    // Taken in the scheduler's order (priority, then submission), run in that order.
    if (int32_t n = scheduler->FetchJobs(jobs))
    {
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
      const std::atomic<bool>& waited = scheduler->m_Groups[jobs[0]->group].waited;
      if (took < roundNs && !waited.load(std::memory_order_relaxed))
      {
        uint32_t most = kMaxHoldOffRounds * roundNs < kMaxHoldOffNs ? kMaxHoldOffRounds * roundNs : kMaxHoldOffNs;
        holdOffNs = holdOffNs == 0 ? roundNs : holdOffNs * 2;
        if (holdOffNs > most)
          holdOffNs = most;
        HoldOff(holdOffNs, waited);
      }
      else
        holdOffNs = 0;
      gJobLock.Lock();
      heldSince = NowNs();
      scheduler->NoteBatchTime(took);
      --scheduler->m_RunningWorkers;
      for (int32_t i = 0; i < n; ++i)
        scheduler->FinishJob(jobs[i]);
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

void DestroyJobScheduler()
{
  delete gJobScheduler;
  gJobScheduler = nullptr;
}
