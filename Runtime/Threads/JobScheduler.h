#pragma once
// JobScheduler: runs short functions on worker threads. A caller opens a job
// group with a priority, submits jobs into it and later waits for the group.
// Waiting runs the group's still-queued jobs on the waiting thread itself, so
// work progresses even when every worker is busy; with no workers at all each
// job runs inline at submission. One scheduler serves the whole process.
//
// One process-wide lock guards every group, queue and job; job functions run
// outside it. One process-wide semaphore (maximum 255) wakes the workers, and
// only workers that have gone idle are woken, one at a time: a busy worker
// takes the next job itself, and a woken worker that leaves jobs queued wakes
// the next. Wake-ups beyond the maximum are dropped, and the jobs they were
// for are run by a worker or by the group's waiter. A group's event is
// signalled only while its waiter sleeps on it.
//
// Each group queues its jobs by value in a ring that grows and never
// shrinks, so submission allocates nothing once a batch that big has been
// seen, and a lock hold touches a few cache lines however many jobs it
// moves. Jobs taken and not yet finished are only counted. A worker hands in finished jobs and takes the next ones in one lock
// hold: a share of the queue, up to 32 of one group, copied out in the
// scheduler's order and run in it, so that short jobs do not pass the lock
// between threads once each. The waiter takes shares too.
//
// Every lock hold moves the lock and the queue's cache lines between cores,
// so a worker only pays when its jobs outlast that: the workers time their
// batches and their lock holds, and only as many are kept awake as batches
// that long keep busy without queueing for the lock (one at least, all of
// them for long jobs). A worker whose batch was shorter than a round of the
// lock holds off a little (longer while batches stay short, 32 us at most)
// before coming back, unless someone waits for the group. While a waiter
// works through jobs too short to be worth a round of the lock, the workers
// leave them to it (they are done sooner on one thread), unless one of the
// waiter's shares runs far longer than that.
//
// A share runs on one thread in order, so a job must not wait for a later
// job of its own group: that job may sit behind it in the same share.

#include <cstdint>
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/Thread.h"

typedef int32_t JobGroupID;
typedef int32_t (*JobFunction)(void* userData);

inline constexpr int32_t kJobSchedulerGroupCount = 4;
inline constexpr int32_t kJobSchedulerMaxWakeups = 255;

class JobScheduler
{
public:
  JobScheduler(int32_t workerCount, int32_t groupCount);
  // Asks the workers to quit, wakes and joins them. Jobs still queued in
  // groups nobody waited for are dropped unrun.
  ~JobScheduler();
  JobScheduler(const JobScheduler&) = delete;
  JobScheduler& operator=(const JobScheduler&) = delete;

  // The first free group, or -1 (with an error) when every group is in use.
  JobGroupID BeginGroup(int16_t priority);
  // Queues the job; its result goes to *result (when given) before the group
  // can be seen finished. False (with an error) for a bad group.
  bool SubmitJob(JobGroupID group, JobFunction function, void* userData, int32_t* result = nullptr);
  // Runs the group's queued jobs here, waits for its running ones and frees the group.
  void WaitForGroup(JobGroupID group);

  int32_t GetWorkerCount() const { return m_WorkerCount; }
  int32_t GetGroupCount() const { return m_GroupCount; }

private:
  struct Job;
  struct Group;

  bool IsValidGroup(JobGroupID group) const { return group >= 0 && group < m_GroupCount; }
  // Most jobs one thread takes per lock hold.
  static constexpr int32_t kMaxJobsPerFetch = 32;
  // Under the lock: the group whose job is taken next (priority, then the
  // older oldest job), or null.
  Group* NextGroup();
  // Under the lock: whether a worker should leave the group's jobs to its
  // waiter (jobs too short to share, the waiter not stalled).
  bool ShouldStandAside(const Group& g) const;
  // Outside the lock: waits until the group's waiter is done or stalls, or
  // a hold-off has passed.
  static void StandAside(const Group& g, uint32_t roundNs);
  // Whether the waiter's current share has run too long for short jobs.
  static bool WaiterStalled(const Group& g, uint32_t roundNs);
  // Under the lock: up to kMaxJobsPerFetch of the next group's jobs in the
  // scheduler's order, at most a fair share of the queue, at least one; their count.
  int32_t FetchJobs(Group& next, Job* jobs);
  // Under the lock: n of the group's running jobs finished.
  void FinishJobs(Group& g, int32_t n);
  // Whether the caller should wake a worker (then counted as pending).
  bool TakeWakeup();
  // Under the lock: how many workers jobs as long as the recent ones keep
  // busy without queueing for the lock (all of them for long jobs).
  int32_t UsefulWorkers() const;
  // Under the lock: what one more thread at the lock costs, from the
  // measured holds.
  uint32_t LockRoundNs() const;
  // Under the lock: a worker held the lock that long to hand in and take jobs.
  void NoteHoldTime(uint32_t ns);
  // Under the lock: how many jobs one thread takes (at least one).
  int32_t ShareSize() const;
  // Under the lock: a batch of jobs ran for that long.
  void NoteBatchTime(uint32_t ns);
  // Outside the lock: the wake-up TakeWakeup granted.
  void SignalWorker();
  // Outside the lock.
  static void RunJob(const Job& job);
  static void* WorkLoop(void* scheduler);

  Group* m_Groups;
  int32_t m_GroupCount;
  Thread* m_Workers;
  int32_t m_WorkerCount;
  uint32_t m_NextJobId;
  std::atomic<bool> m_Quit;
  int32_t m_QueuedJobs;       // jobs in every group's queue, under the lock
  int32_t m_IdleWorkers;      // workers waiting for the semaphore, under the lock
  int32_t m_RunningWorkers;   // workers running jobs they took, under the lock
  int32_t m_PendingWakeups;   // signals not yet taken by an idle worker, under the lock
  uint32_t m_BatchNs;         // recent batches' run time, under the lock; long at first
  uint32_t m_HoldNs;          // recent workers' lock holds, under the lock
};

// The process's scheduler: one worker per processor the process may run on
// (GetProcessorCount) but one, four groups.
void CreateJobScheduler();
JobScheduler& GetJobScheduler();
// Whether CreateJobScheduler has run (and DestroyJobScheduler not since).
bool HasJobScheduler();
void DestroyJobScheduler();
