/*
 * Keeps the reference count and finished state of a piece of work, and hands out its waiter's two
 * callbacks at most once per registration. SetFinalizeCallbacks stores them; InvokeCoroutine takes
 * the completion callback out under the lock, runs it unlocked and goes on to CleanCoroutine,
 * which takes out the clean-up callback the same way. Whichever thread clears a pointer first is
 * the one that runs it.
 */
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/PPtr.h"

AsyncOperation::AsyncOperation()
  : m_ReferenceCount(1)
  , m_Done(false)
  , m_Progress(0.0f)
  , m_Completion(nullptr)
  , m_Cleanup(nullptr)
  , m_BehaviourInstanceID(0)
  , m_UserData(nullptr)
{
}

AsyncOperation::~AsyncOperation() = default;

void AsyncOperation::Retain()
{
  // Relaxed order is enough: the caller already holds a reference, so the count cannot reach 0
  // meanwhile.
  m_ReferenceCount.fetch_add(1, std::memory_order_relaxed);
}

void AsyncOperation::Release()
{
  // The last release sees every other holder's writes before it deletes.
  if (m_ReferenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete this;
}

int32_t AsyncOperation::GetReferenceCount()
{
  return m_ReferenceCount.load(std::memory_order_acquire);
}

bool AsyncOperation::HasCompletionCallback()
{
  Mutex::AutoLock lock(m_Lock);
  return m_Completion != nullptr;
}

void AsyncOperation::SetFinalizeCallbacks(CompletionCallback completion, CleanupCallback cleanup,
                                          int32_t behaviourInstanceID, void* userData)
{
  // One lock covers all four fields, so a reader cannot pair one waiter's callback with another's
  // data.
  Mutex::AutoLock lock(m_Lock);
  m_Completion = completion;
  m_Cleanup = cleanup;
  m_BehaviourInstanceID = behaviourInstanceID;
  m_UserData = userData;
}

void AsyncOperation::InvokeCoroutine()
{
  CompletionCallback completion;
  int32_t behaviourInstanceID;
  void* userData;
  {
    Mutex::AutoLock lock(m_Lock);
    completion = m_Completion;
    behaviourInstanceID = m_BehaviourInstanceID;
    userData = m_UserData;
    // Cleared in the same locked section as the read, so a second call finds null and returns.
    m_Completion = nullptr;
  }
  if (completion == nullptr)
    return;
  // The waiting behaviour is normally in memory; only a missing one is loaded.
  // The callbacks run without the lock: they may release this operation.
  if (Object* behaviour = FindOrLoadObject(behaviourInstanceID))
    completion(behaviour, userData);
  CleanCoroutine();
}

void AsyncOperation::CleanCoroutine()
{
  CleanupCallback cleanup;
  void* userData;
  {
    Mutex::AutoLock lock(m_Lock);
    cleanup = m_Cleanup;
    userData = m_UserData;
    m_Completion = nullptr;
    m_Cleanup = nullptr;
  }
  if (cleanup != nullptr)
    cleanup(userData);
}

void AsyncOperation::MarkDone()
{
  m_Progress.store(1.0f, std::memory_order_release);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  m_Done.store(true, std::memory_order_release);
}
