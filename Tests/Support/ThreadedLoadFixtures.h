#pragma once
// Objects and data for the tests of loading on the preload thread: classes
// that record where and in what order they were read and post-loaded, waits
// that yield instead of sleeping, and a clock the tests move by hand.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Tests/Support/TemporaryFolder.h"
#include "Tests/Support/TestObjectClasses.h"

// A value with one reference, which ThreadAwake loads when it is read on a
// loading thread (as a component finds its game object).
class LoadTestNode : public Object
{
  BRIMO_OBJECT_CLASS(LoadTestNode, Object, 1110)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  LoadTestNode(MemLabelId label, ObjectCreationMode mode) : Object(label, mode) {}
  void ThreadAwake() override;
  void PostLoad(PostLoadMode mode) override;

  int32_t m_Value = 0;
  PPtr<Object> m_Reference;

  // Filled while loading.
  std::string m_ReadOnThread;
  int32_t m_LastPostLoadMode = -1;
  bool m_PostLoadedOnMainThread = false;
};

// In the header: classes of other test files derive from it.
template<class TransferFunction>
void LoadTestNode::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Value, "m_Value");
  transfer.Transfer(m_Reference, "m_Reference");
}

// Classes of the rigid-body and script-behaviour post-load groups.
class LoadTestBody : public LoadTestNode
{
  BRIMO_OBJECT_CLASS(LoadTestBody, LoadTestNode, 54)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  LoadTestBody(MemLabelId label, ObjectCreationMode mode) : LoadTestNode(label, mode) {}
};
class LoadTestBehaviour : public LoadTestNode
{
  BRIMO_OBJECT_CLASS(LoadTestBehaviour, LoadTestNode, 114)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  LoadTestBehaviour(MemLabelId label, ObjectCreationMode mode) : LoadTestNode(label, mode) {}
};

// Every ThreadAwake call (any thread) and the class ids of the post-load
// calls in order (main thread).
struct LoadTestLog
{
  static std::atomic<int32_t> threadAwakeCount;
  // While set, ThreadAwake waits (yielding) before it counts: its node stays
  // incomplete at the head of the queue.
  static std::atomic<bool> holdThreadAwake;
  static std::vector<int32_t> postLoadClassIds;
  static void Reset();
};

// Waits of the loading code: each call yields and is counted.
struct SteppedWaits
{
  static std::atomic<int32_t> count;
  static void Sleep(double seconds);
};

// A clock that moves 1 ms at every reading.
struct SteppedClock
{
  static std::atomic<int32_t> readings;
  static double Now();
};
