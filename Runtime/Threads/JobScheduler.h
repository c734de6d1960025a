#pragma once
// JobScheduler: runs short functions on worker threads. A caller opens a job
// group with a priority, submits jobs into it and later waits for the group.
// Waiting runs the group's still-queued jobs on the waiting thread itself, so
// work progresses even when every worker is busy; with no workers at all each
// job runs inline at submission. One scheduler serves the whole process.
//
// One process-wide lock guards every group, list and job; job functions run
// outside it. One process-wide semaphore (maximum 255) wakes the workers, and
// only workers that have gone idle are woken, one at a time: a busy worker
// takes the next job itself, and a woken worker that leaves jobs queued wakes
// the next. Wake-ups beyond the maximum are dropped, and the jobs they were
// for are run by a worker or by the group's waiter. A group's event is
// signalled only while its waiter sleeps on it.
//
// Job records are recycled under the lock instead of going back to the heap,
// and a worker hands in finished jobs and takes the next ones in one lock
// hold: a share of the queue, up to eight of one group, taken in the
// scheduler's order and run in it, so that short jobs do not pass the lock
// between threads once each. The waiter takes shares too.
//
// Every lock hold moves the lock and the queue's cache lines between cores,
// so a worker only pays when its jobs outlast that: the workers time their
// batches and their lock holds, and only as many are kept awake as batches
// that long keep busy without queueing for the lock (one at least, all of
// them for long jobs). A worker whose batch was shorter than a round of the
// lock holds off a little (longer while batches stay short, 32 us at most)
// before coming back, unless someone waits for the group.

#include <cstdint>
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/IntrusiveList.h"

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
  static constexpr int32_t kMaxJobsPerFetch = 8;
  // Under the lock. With a group given, null unless the next job is that group's.
  Job* FetchNextJob(JobGroupID onlyGroup = -1);
  // Up to kMaxJobsPerFetch jobs of one group in FetchNextJob's order, at most
  // a fair share of the queue (at least one when any is queued); their count.
  int32_t FetchJobs(Job** jobs);
  Job* TakeJobRecord();
  void FinishJob(Job* job);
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
  static void RunJob(Job* job);
  static void* WorkLoop(void* scheduler);

  Group* m_Groups;
  int32_t m_GroupCount;
  Thread* m_Workers;
  int32_t m_WorkerCount;
  uint32_t m_NextJobId;
  std::atomic<bool> m_Quit;
  Job* m_FreeJobs;            // recycled records, under the lock
  int32_t m_QueuedJobs;       // jobs in every queued list, under the lock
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
void DestroyJobScheduler();
