#pragma once
// AsyncOperation: a reference-counted piece of work that finishes later (a
// level or bundle load, an asset clean-up, a download step). Scripts wait on
// it; when it completes, its completion callback resumes the waiting
// behaviour and its clean-up callback frees what the waiter handed in.
//
// The done flag and progress are written by whichever thread performs the
// work and read by the main thread: both are atomic, and progress is stored
// before the done flag so a reader that sees done sees the final progress.
// The callbacks and the waiter's data are set on the main thread but given
// up by a wrapper's finalizer (another thread, ordered only by the collector)
// and by the preload thread's shut-down: they are read and written under the
// operation's lock, and the callbacks run outside it.

#include <atomic>
#include <cstdint>
#include "Runtime/Threads/Mutex.h"

class Object;

class AsyncOperation
{
public:
  // The waiting behaviour (loaded when it is not in memory; null when it is
  // gone) and the waiter's data.
  typedef void (*CompletionCallback)(Object* behaviour, void* userData);
  typedef void (*CleanupCallback)(void* userData);

  AsyncOperation();
  AsyncOperation(const AsyncOperation&) = delete;
  AsyncOperation& operator=(const AsyncOperation&) = delete;

  // Starts with one reference, the creator's.
  void Retain();
  // The release that reaches 0 deletes the operation.
  void Release();
  int32_t GetReferenceCount();

  virtual bool IsDone() const { return m_Done.load(std::memory_order_acquire); }
  virtual float GetProgress() const { return m_Progress.load(std::memory_order_acquire); }
  // Only queued (preload) operations have a priority; others read 0.
  virtual int32_t GetPriority() const { return 0; }
  virtual void SetPriority(int32_t) {}

  void SetFinalizeCallbacks(CompletionCallback completion, CleanupCallback cleanup, int32_t behaviourInstanceID,
                            void* userData);
  bool HasCompletionCallback();
  // Runs the completion callback with the waiting behaviour (found, else
  // loaded, by its id; skipped when it is gone), then always the clean-up
  // callback; both are cleared, so a second call does nothing.
  void InvokeCoroutine();
  // Runs only the clean-up callback and clears both; a second call does nothing.
  void CleanCoroutine();

  // The value load progress records publish into.
  std::atomic<float>& GetProgressValue() { return m_Progress; }
  void SetProgress(float progress) { m_Progress.store(progress, std::memory_order_release); }
  // Sets progress 1, then (after a full barrier) the done flag.
  void MarkDone();

protected:
  virtual ~AsyncOperation();

private:
  Mutex m_Lock;
  // Counted without the lock: the last release deletes the operation, and
  // another thread may still be inside an unlock of that lock when it does.
  std::atomic<int32_t> m_ReferenceCount;
  std::atomic<bool> m_Done;
  std::atomic<float> m_Progress;
  CompletionCallback m_Completion;
  CleanupCallback m_Cleanup;
  int32_t m_BehaviourInstanceID;
  void* m_UserData;
};
