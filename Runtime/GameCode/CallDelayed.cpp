#include "Runtime/GameCode/CallDelayed.h"
#include <cmath>
#include <new>
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MemoryPool.h"
#include "Runtime/Utilities/dynamic_array.h"

namespace
{
double NoTime()
{
  return 0.0;
}

int32_t NoFrame()
{
  return 0;
}

DelayedCallClock gClock = {&NoTime, &NoFrame};

constexpr size_t kQueuePoolBubbleSize = 32768;

// One pool per node type (in practice one: the queue's node). Reached through
// a pointer that is never cleared, so a manager destroyed during exit still
// returns its nodes to a live pool; the memory goes back with the process.
template<size_t BlockSize>
MemoryPool& GetQueueNodePool()
{
  static MemoryPool* pool = new (BRIMO_MALLOC_ALIGNED(kMemPoolAlloc, sizeof(MemoryPool), alignof(MemoryPool)))
    MemoryPool(false, "mempoolalloc", BlockSize, kQueuePoolBubbleSize, kMemPoolAlloc);
  return *pool;
}

void RunCleanup(const DelayedCallManager::DelayedCall& call)
{
  if (call.cleanup != nullptr && call.userData != nullptr)
    call.cleanup(call.userData);
}
}

template<class T>
T* DelayedCallNodeAllocator<T>::allocate(size_t n)
{
  if (n == 1)
    return static_cast<T*>(GetQueueNodePool<sizeof(T)>().Allocate());
  return static_cast<T*>(BRIMO_MALLOC_ALIGNED(kMemPoolAlloc, n * sizeof(T), alignof(T)));
}

template<class T>
void DelayedCallNodeAllocator<T>::deallocate(T* p, size_t n) noexcept
{
  if (n == 1)
    GetQueueNodePool<sizeof(T)>().Deallocate(p);
  else
    BRIMO_FREE(kMemPoolAlloc, p);
}

void SetDelayedCallClock(const DelayedCallClock& clock)
{
  gClock.currentTime = clock.currentTime != nullptr ? clock.currentTime : &NoTime;
  gClock.frameCount = clock.frameCount != nullptr ? clock.frameCount : &NoFrame;
}

DelayedCallManager::DelayedCallManager(MemLabelId label, ObjectCreationMode mode)
  : GlobalGameManager(label, mode), m_CallQueue(), m_Walk(nullptr), m_TimeStamp(0)
{
}

DelayedCallManager::~DelayedCallManager()
{
  ClearAll();
}

void DelayedCallManager::Queue(const DelayedCall& call)
{
  // A multimap inserts after the calls with an equal key: equal due times
  // run in the order queued.
  m_CallQueue.insert(std::make_pair(call.time, call));
}

DelayedCallManager::Container::iterator DelayedCallManager::Remove(Container::iterator it)
{
  for (Walk* walk = m_Walk; walk != nullptr; walk = walk->outer)
  {
    if (walk->next == it)
      ++walk->next;
  }
  return m_CallQueue.erase(it);
}

void DelayedCallManager::RemoveWithCleanup(Container::iterator it)
{
  // The clean-up may queue or cancel calls: unlink the node first.
  DelayedCall call = it->second;
  Remove(it);
  RunCleanup(call);
}

template<class Predicate>
void DelayedCallManager::RemoveMatching(Predicate matches)
{
  // Unlink every match first, then run the clean-ups, which may queue or
  // cancel calls themselves.
  dynamic_array<DelayedCall> removed(kMemTempAlloc);
  for (Container::iterator it = m_CallQueue.begin(); it != m_CallQueue.end();)
  {
    if (matches(it->second))
    {
      removed.push_back(it->second);
      it = Remove(it);
    }
    else
    {
      ++it;
    }
  }
  for (const DelayedCall& call : removed)
    RunCleanup(call);
}

void DelayedCallManager::CancelDelayedCall(int32_t objectID, DelayedCallFunction* callback, ShouldCancelCall* predicate, void* cancelData)
{
  RemoveMatching([&](const DelayedCall& call) {
    return call.objectID == objectID && call.call == callback && (predicate == nullptr || predicate(call.userData, cancelData));
  });
}

void DelayedCallManager::CancelEitherDelayedCall(int32_t objectID, DelayedCallFunction* callbackA, DelayedCallFunction* callbackB)
{
  RemoveMatching([&](const DelayedCall& call) {
    return call.objectID == objectID && (call.call == callbackA || call.call == callbackB);
  });
}

void DelayedCallManager::CancelAllDelayedCalls(int32_t objectID)
{
  RemoveMatching([&](const DelayedCall& call) { return call.objectID == objectID; });
}

bool DelayedCallManager::HasDelayedCall(int32_t objectID, DelayedCallFunction* callback, ShouldCancelCall* predicate, void* cancelData) const
{
  for (const auto& entry : m_CallQueue)
  {
    const DelayedCall& call = entry.second;
    if (call.objectID == objectID && call.call == callback && (predicate == nullptr || predicate(call.userData, cancelData)))
      return true;
  }
  return false;
}

void DelayedCallManager::ClearAll()
{
  // Take the queue first, so clean-ups that queue or cancel see an empty one.
  Container pending;
  pending.swap(m_CallQueue);
  for (Walk* walk = m_Walk; walk != nullptr; walk = walk->outer)
    walk->next = m_CallQueue.end();
  for (const auto& entry : pending)
    RunCleanup(entry.second);
}

void DelayedCallManager::Update(int32_t modeMask)
{
  const float now = static_cast<float>(gClock.currentTime());
  const int32_t frame = gClock.frameCount();
  ++m_TimeStamp;

  Walk walk{m_CallQueue.end(), m_Walk};
  m_Walk = &walk;

  Container::iterator it = m_CallQueue.begin();
  while (it != m_CallQueue.end() && now >= it->first)
  {
    walk.next = it;
    ++walk.next;

    DelayedCall& call = it->second;
    if ((call.mode & modeMask) != 0 && call.timeStamp != m_TimeStamp && frame >= call.frame)
    {
      Object* object = FindObjectById(call.objectID);
      if (object == nullptr)
      {
        RemoveWithCleanup(it);
      }
      else if (call.repeat)
      {
        DelayedCall next = call;
        next.time += call.repeatRate;
        if (next.mode & kWaitForNextFrame)
          next.frame = gClock.frameCount() + 1;
        // A rate too small to move the due time would let the copy run again
        // and again in this pass; it waits for the next pass instead.
        if (call.repeatRate > 0.0f && !(next.time > call.time))
          next.timeStamp = m_TimeStamp;
        Remove(it);
        Queue(next);
        next.call(object, next.userData);
      }
      else
      {
        DelayedCall once = call;
        Remove(it);
        once.call(object, once.userData);
        RunCleanup(once);
      }
    }
    it = walk.next;
  }
  m_Walk = walk.outer;
}

void CallDelayed(DelayedCallFunction* callback, int32_t objectID, float delay, void* userData, float repeatRate,
                 CleanupUserData* cleanup, int32_t modeMask)
{
  DelayedCallManager* manager = GetDelayedCallManagerPtr();
  // A NaN due time has no place in the time-ordered queue (every comparison
  // with it is false, which breaks the queue's ordering).
  const bool timed = !std::isnan(delay) && !std::isnan(repeatRate);
  if (!timed)
    ErrorString("A delayed call needs a delay and a repeat rate that are numbers; the call is dropped.");
  if (manager == nullptr || !timed)
  {
    // Before the managers are loaded or after they are gone nothing can run
    // the call: drop it as a cancelled call is dropped.
    if (cleanup != nullptr && userData != nullptr)
      cleanup(userData);
    return;
  }
  if (delay == 0.0f)
    delay = -1.0f;
  DelayedCallManager::DelayedCall call;
  call.time = static_cast<float>(delay + gClock.currentTime());
  call.frame = (modeMask & kWaitForNextFrame) ? gClock.frameCount() + 1 : -1;
  call.repeatRate = repeatRate;
  call.repeat = repeatRate != 0.0f;
  call.userData = userData;
  call.call = callback;
  call.cleanup = cleanup;
  call.objectID = objectID;
  call.mode = modeMask;
  call.timeStamp = manager->GetPassCounter();
  manager->Queue(call);
}

template<class TransferFunction>
void DelayedCallManager::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(DelayedCallManager)

DelayedCallManager& GetDelayedCallManager()
{
  return *GetDelayedCallManagerPtr();
}

DelayedCallManager* GetDelayedCallManagerPtr()
{
  return static_cast<DelayedCallManager*>(GetManagerFromSlot(kDelayedCallManagerSlot));
}
