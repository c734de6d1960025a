#pragma once
// Delayed calls: callbacks for an object run later, after a delay, from the
// next frame on, repeatedly, and only at chosen points of the frame. Script
// start-up messages, coroutines, repeated invocations and delayed
// destruction go through it. A call names its object by instance id, so a
// call whose object was destroyed meanwhile is dropped with its clean-up.
//
// The player loop runs the manager at fixed points of each frame, each with
// a mode mask; a call runs at the points its own mask shares. Main thread
// only.

#include <cstdint>
#include <map>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/ObjectTransfer.h"

// Where a call may run.
enum DelayedCallMode : int32_t
{
  kRunFixedFrameRate = 1,       // after each fixed time step
  kRunDynamicFrameRate = 2,     // after the Update and after the LateUpdate behaviours
  kRunStartupFrame = 4,         // once per frame before the fixed steps
  kWaitForNextFrame = 8,        // never in the frame it was queued (or rescheduled) in
  kAfterLoadingCompleted = 16,  // in the clean-up after a level load
  kEndOfFrame = 32              // at the end of the frame, after rendering
};

typedef void DelayedCallFunction(Object* object, void* userData);
typedef void CleanupUserData(void* userData);
// Narrows a cancellation to the calls whose user data matches.
typedef bool ShouldCancelCall(void* callUserData, void* cancelData);

// The game clock the manager queues and runs calls by: the time manager's
// current time and frame count. The time manager sits in a library above
// this one and installs its readers when it is made; until then time and
// frame stand at 0.
struct DelayedCallClock
{
  double (*currentTime)();
  int32_t (*frameCount)();
};
void SetDelayedCallClock(const DelayedCallClock& clock);

// Queue nodes come from one pool ("mempoolalloc", label PoolAlloc), made on
// first use and kept for the life of the process.
template<class T>
class DelayedCallNodeAllocator
{
public:
  typedef T value_type;
  DelayedCallNodeAllocator() noexcept = default;
  template<class U>
  DelayedCallNodeAllocator(const DelayedCallNodeAllocator<U>&) noexcept {}

  T* allocate(size_t n);
  void deallocate(T* p, size_t n) noexcept;

  template<class U>
  bool operator==(const DelayedCallNodeAllocator<U>&) const noexcept { return true; }
};

class DelayedCallManager : public GlobalGameManager
{
  BRIMO_OBJECT_CLASS(DelayedCallManager, GlobalGameManager, 98)
  // Stored with the global managers; no fields of its own.
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  struct DelayedCall
  {
    float time;            // due time on the game clock
    int32_t frame;         // earliest frame, -1 for none
    float repeatRate;
    bool repeat;
    void* userData;
    DelayedCallFunction* call;
    CleanupUserData* cleanup;
    int32_t objectID;
    int32_t mode;
    int32_t timeStamp;     // pass number when queued
  };

  DelayedCallManager(MemLabelId label, ObjectCreationMode mode);
  // Runs every pending clean-up.
  ~DelayedCallManager() override;

  // One pass over the due calls whose mode shares a bit with mask.
  virtual void Update(int32_t modeMask);

  void CancelDelayedCall(int32_t objectID, DelayedCallFunction* callback, ShouldCancelCall* predicate = nullptr, void* cancelData = nullptr);
  void CancelEitherDelayedCall(int32_t objectID, DelayedCallFunction* callbackA, DelayedCallFunction* callbackB);
  void CancelAllDelayedCalls(int32_t objectID);
  bool HasDelayedCall(int32_t objectID, DelayedCallFunction* callback, ShouldCancelCall* predicate = nullptr, void* cancelData = nullptr) const;
  // Runs every clean-up, then empties the queue.
  void ClearAll();

  size_t GetQueuedCallCount() const { return m_CallQueue.size(); }

  // Used by CallDelayed.
  void Queue(const DelayedCall& call);
  int32_t GetPassCounter() const { return m_TimeStamp; }

private:
  typedef std::multimap<float, DelayedCall, std::less<float>, DelayedCallNodeAllocator<std::pair<const float, DelayedCall>>> Container;

  // Unlinks a node; when the running pass would visit it next, the pass
  // moves on first.
  Container::iterator Remove(Container::iterator it);
  void RemoveWithCleanup(Container::iterator it);
  template<class Predicate>
  void RemoveMatching(Predicate matches);

  // The position a running pass visits next; passes nest when a callback
  // runs another pass, each with its own position.
  struct Walk
  {
    Container::iterator next;
    Walk* outer;
  };

  Container m_CallQueue;
  Walk* m_Walk;
  int32_t m_TimeStamp;
};

// Queues a call. A delay of 0 becomes -1, so the call is due at once and
// sorts before calls queued with a positive delay at the same moment. A
// repeat rate other than 0 makes the call repeat every rate seconds.
void CallDelayed(DelayedCallFunction* callback, int32_t objectID, float delay = -1.0f, void* userData = nullptr,
                 float repeatRate = 0.0f, CleanupUserData* cleanup = nullptr,
                 int32_t modeMask = kRunDynamicFrameRate | kRunFixedFrameRate);

// The manager in its slot; GetDelayedCallManagerPtr is null while there is none.
DelayedCallManager& GetDelayedCallManager();
DelayedCallManager* GetDelayedCallManagerPtr();
