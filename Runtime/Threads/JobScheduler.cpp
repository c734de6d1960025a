#include "Runtime/Threads/JobScheduler.h"
#include <atomic>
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
  Group() : isFree(true), waiterSleeps(false), priority(0), jobDone(0, 1) {}
  bool isFree;
  bool waiterSleeps;            // the waiter is (about to be) asleep on jobDone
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
    m_PendingWakeups(0)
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
  if (m_WorkerCount - m_IdleWorkers - m_RunningWorkers > 0)
    return false;
  ++m_PendingWakeups;
  return true;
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
    // Several of the group's oldest jobs per lock hold, as a worker takes them.
    Job* jobs[kMaxJobsPerFetch];
    while (!g.queued.empty())
    {
      int32_t n = 0;
      while (n < kMaxJobsPerFetch && !g.queued.empty())
      {
        Job* job = g.queued.front().GetData();
        g.running.push_back(job->node);
        --m_QueuedJobs;
        jobs[n++] = job;
      }
      gJobLock.Unlock();
      for (int32_t i = 0; i < n; ++i)
        RunJob(jobs[i]);
      gJobLock.Lock();
      for (int32_t i = 0; i < n; ++i)
        FinishJob(jobs[i]);
    }
    while (!g.running.empty())
    {
      g.waiterSleeps = true;
      gJobLock.Unlock();
      g.jobDone.WaitForSignal();
      gJobLock.Lock();
      g.waiterSleeps = false;
    }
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
  int32_t share = m_QueuedJobs / (m_WorkerCount + 1);
  int32_t wanted = share < 1 ? 1 : share > kMaxJobsPerFetch ? kMaxJobsPerFetch : share;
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
  gJobLock.Lock();
  while (!scheduler->m_Quit.load(std::memory_order_acquire))
  {
    // Taken in the scheduler's order (priority, then submission), run in that order.
    if (int32_t n = scheduler->FetchJobs(jobs))
    {
      // Jobs left for others: pass the wake-up on.
      ++scheduler->m_RunningWorkers;
      bool wake = scheduler->m_QueuedJobs != 0 && scheduler->TakeWakeup();
      gJobLock.Unlock();
      if (wake)
        scheduler->SignalWorker();
      for (int32_t i = 0; i < n; ++i)
        RunJob(jobs[i]);
      gJobLock.Lock();
      --scheduler->m_RunningWorkers;
      for (int32_t i = 0; i < n; ++i)
        scheduler->FinishJob(jobs[i]);
      continue;
    }
    ++scheduler->m_IdleWorkers;
    gJobLock.Unlock();
    gWorkerWakeup.WaitForSignal();
    gJobLock.Lock();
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
