/*
 * Records how test objects pass through loading, and replaces real time with counted steps.
 * ThreadAwake notes the thread's name and loads the referenced object, and PostLoad notes its
 * mode, its thread and the class order. The log and counters are static, so they carry over from
 * one test to the next unless set back.
 */
#include "Tests/Support/ThreadedLoadFixtures.h"
#include <thread>
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Threads/Thread.h"

std::atomic<int32_t> LoadTestLog::threadAwakeCount{0};
std::atomic<bool> LoadTestLog::holdThreadAwake{false};
std::vector<int32_t> LoadTestLog::postLoadClassIds;
std::atomic<int32_t> SteppedWaits::count{0};
std::atomic<int32_t> SteppedClock::readings{0};

void LoadTestLog::Reset()
{
  // holdThreadAwake keeps its value here, so a test that sets it must clear it itself.
  threadAwakeCount = 0;
  postLoadClassIds.clear();
}

void SteppedWaits::Sleep(double)
{
  ++count;
  std::this_thread::yield();
}

double SteppedClock::Now()
{
  // fetch_add returns the count before the step: successive readings give 0, 0.001 and 0.002
  // seconds.
  return 0.001 * double(readings.fetch_add(1));
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(LoadTestNode)

template<class TransferFunction>
void LoadTestBody::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
}
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(LoadTestBody)

template<class TransferFunction>
void LoadTestBehaviour::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
}
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(LoadTestBehaviour)

void LoadTestNode::ThreadAwake()
{
  while (LoadTestLog::holdThreadAwake.load())
    std::this_thread::yield();
  ++LoadTestLog::threadAwakeCount;
  const char* name = Thread::GetCurrentThreadName();
  m_ReadOnThread = name != nullptr ? name : "";
  if (m_Reference.GetInstanceID() != 0)
    FindOrLoadObjectAnyThread(m_Reference.GetInstanceID());
}

void LoadTestNode::PostLoad(PostLoadMode mode)
{
  m_LastPostLoadMode = mode;
  m_PostLoadedOnMainThread = CurrentThreadIsMainThread();
  LoadTestLog::postLoadClassIds.push_back(GetClassID());
}
