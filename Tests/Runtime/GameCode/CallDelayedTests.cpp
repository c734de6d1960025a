/*
 * Drives a delayed-call manager by hand, with a fake clock in place of real time. The fixture
 * points the clock at gNow and gFrame, puts a manager in its slot and creates one target object. A
 * test then queues calls, moves the clock and calls Update with a mask naming the point of the
 * frame. The callbacks are plain functions that append names to gRan when run and to gCleaned when
 * cleaned up, and the tests compare those lists. Time and frame stand still until a test moves
 * them, so several passes can fall in one instant.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

namespace
{
// The game clock the manager reads, driven by the test.
double gNow = 0.0;
// Separate from gNow, so a test can move time without starting a new frame, and the other way
// round.
int32_t gFrame = 0;
// The clock takes plain function pointers, which cannot capture anything, so both readers go
// through globals.
double ReadNow() { return gNow; }
int32_t ReadFrame() { return gFrame; }

// Names in the order the callbacks ran; the tests check that order as well as the contents.
std::vector<std::string> gRan;
std::vector<std::string> gCleaned;

// The user data must be a C string and not null, since a std::string is built from it.
void Record(Object*, void* userData)
{
  gRan.push_back(static_cast<const char*>(userData));
}
// Does the same as Record under another address, so that a test can cancel by function. The prefix
// shows which of the two ran.
void Other(Object*, void* userData)
{
  gRan.push_back(std::string("other ") + static_cast<const char*>(userData));
}
// Writes to its own list, so a call that was cancelled or dropped shows up here while staying out
// of gRan.
void Cleanup(void* userData)
{
  gCleaned.push_back(static_cast<const char*>(userData));
}

class DelayedCallTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // With a start of 10, a delay of 1 is due at 11; the due times quoted in the tests count from
    // here.
    gNow = 10.0;
    gFrame = 5;
    gRan.clear();
    gCleaned.clear();
    SetDelayedCallClock(DelayedCallClock{&ReadNow, &ReadFrame});
    manager = new DelayedCallManager(kMemBaseObject, kCreateObjectDefault);
    SetManagerInSlot(kDelayedCallManagerSlot, manager);
    target = CreateObjectOfClass(18, 0, kMemBaseObject, kCreateObjectDefault);
    ASSERT_NE(nullptr, target);
    // Kept apart: a test may delete the target.
    id = target->GetInstanceID();
  }
  void TearDown() override
  {
    // One test deletes the manager itself and nulls the pointer, which makes this delete do
    // nothing.
    delete manager;
    // A callback may have deleted the object during the test, so the id is looked up before the
    // pointer is used.
    if (FindObjectById(targetID()) != nullptr)
      DeleteObject(target);
    SetDelayedCallClock(DelayedCallClock{nullptr, nullptr});
  }
  int32_t targetID() const { return id; }
  // The names passed in are string literals, so the pointer stays valid however long the call
  // waits. The const_cast is there for the void* parameter; neither callback writes through it.
  void Queue(const char* name, float delay, int32_t mode, float repeat = 0.0f)
  {
    CallDelayed(&Record, targetID(), delay, const_cast<char*>(name), repeat, &Cleanup, mode);
  }

  DelayedCallManager* manager = nullptr;
  Object* target = nullptr;
  int32_t id = 0;
};
}

TEST_F(DelayedCallTest, EachModeRunsOnlyAtItsPointsOfTheFrame)
{
  struct Case
  {
    int32_t mode;
    int32_t passMask;
    bool runs;
  };
  const Case cases[] = {
    {kRunFixedFrameRate, kRunFixedFrameRate, true},
    {kRunFixedFrameRate, kRunDynamicFrameRate, false},
    {kRunDynamicFrameRate, kRunDynamicFrameRate, true},
    {kRunDynamicFrameRate | kRunFixedFrameRate, kRunStartupFrame, false},
    {kRunDynamicFrameRate | kRunFixedFrameRate, kEndOfFrame, false},
    {kRunStartupFrame, kRunStartupFrame, true},
    {kRunStartupFrame, kEndOfFrame, false},
    {kAfterLoadingCompleted, kAfterLoadingCompleted, true},
    {kAfterLoadingCompleted, kRunDynamicFrameRate, false},
    {kEndOfFrame, kEndOfFrame, true},
    {kEndOfFrame, kRunFixedFrameRate, false},
  };
  for (const Case& c : cases)
  {
    gRan.clear();
    gCleaned.clear();
    // A delay of 0 is due at once, so the mode alone decides whether this pass runs the call.
    Queue("call", 0.0f, c.mode);
    manager->Update(c.passMask);
    EXPECT_EQ(c.runs ? 1u : 0u, gRan.size()) << "mode " << c.mode << " pass " << c.passMask;
    EXPECT_EQ(c.runs ? 1u : 0u, gCleaned.size()) << "a one-shot run cleans up after itself";
    // A call that did not run is still queued and could run in a later case. Cancelling runs its
    // clean-up, so this has to come after the count of gCleaned is checked.
    manager->CancelAllDelayedCalls(targetID());
  }
}

TEST_F(DelayedCallTest, CallsRunByDueTimeAndInQueueOrderForEqualTimes)
{
  // Queued at 10, these are due at 12, 11, 11 and, for the zero delay, before now. The passes at
  // 10, 11 and 16 therefore run "now", then "first" and "second" in queue order, then "late".
  Queue("late", 2.0f, kRunDynamicFrameRate);
  Queue("first", 1.0f, kRunDynamicFrameRate);
  Queue("second", 1.0f, kRunDynamicFrameRate);
  Queue("now", 0.0f, kRunDynamicFrameRate);   // delay 0 sorts before everything
  manager->Update(kRunDynamicFrameRate);
  EXPECT_EQ((std::vector<std::string>{"now"}), gRan);
  gNow += 1.0;
  manager->Update(kRunDynamicFrameRate);
  EXPECT_EQ((std::vector<std::string>{"now", "first", "second"}), gRan);
  gNow += 5.0;
  manager->Update(kRunDynamicFrameRate);
  EXPECT_EQ(4u, gRan.size());
  EXPECT_EQ(0u, manager->GetQueuedCallCount());
}

TEST_F(DelayedCallTest, NotBeforeNextFrameHoldsADueCallBackWithinItsFrame)
{
  Queue("next frame", 0.0f, kRunDynamicFrameRate | kWaitForNextFrame);
  manager->Update(kRunDynamicFrameRate);
  manager->Update(kRunDynamicFrameRate);
  EXPECT_TRUE(gRan.empty());
  // Time has not moved since the call was queued, so the frame number is all that held it back:
  // queued in frame 5, it runs in frame 6.
  ++gFrame;
  manager->Update(kRunDynamicFrameRate);
  EXPECT_EQ(1u, gRan.size());
}

TEST_F(DelayedCallTest, RepeatingCalls)
{
  // Rate -1 with "not before next frame": once per frame after Update.
  Queue("per frame", 0.0f, kRunDynamicFrameRate | kWaitForNextFrame, -1.0f);
  // Six passes over three frames give three runs, because the copy queued by a run waits for the
  // next frame too.
  for (int frame = 0; frame < 3; ++frame)
  {
    ++gFrame;
    manager->Update(kRunDynamicFrameRate);
    manager->Update(kRunDynamicFrameRate);   // after LateUpdate: held back
  }
  EXPECT_EQ(3u, gRan.size());
  EXPECT_TRUE(gCleaned.empty()) << "a repeating call is not cleaned up by running";
  // The clean-up belongs to the call as a whole, so cancelling runs it once however often the call
  // has run.
  manager->CancelAllDelayedCalls(targetID());
  EXPECT_EQ(1u, gCleaned.size());

  // A lone repeating call runs once per pass, whatever its rate, even when
  // it is due several times over.
  gRan.clear();
  // The zero delay is due at 9, one second back. The passes run it at 9, 9.25 and 9.5, then 9.75
  // and 10, which makes five runs while the clock stays at 10.
  Queue("every pass", 0.0f, kRunDynamicFrameRate, 0.25f);
  for (int pass = 0; pass < 3; ++pass)
    manager->Update(kRunDynamicFrameRate);
  EXPECT_EQ(3u, gRan.size());
  manager->Update(kRunDynamicFrameRate);   // due at 9.75
  manager->Update(kRunDynamicFrameRate);   // due at 10
  manager->Update(kRunDynamicFrameRate);   // due at 10.25: not yet
  EXPECT_EQ(5u, gRan.size());

  // A rescheduled copy that is due again and lands after the walk position
  // runs again in the same pass.
  manager->CancelAllDelayedCalls(targetID());
  gRan.clear();
  Queue("catch up", 0.0f, kRunDynamicFrameRate, 1.0f);   // due 9
  Queue("anchor", -0.5f, kRunStartupFrame);               // due 9.5, other point
  gNow += 2.5;
  // The run due at 9 queues a copy due at 10, which lands behind the anchor at 9.5 and is still
  // reached. The next copy, due at 11, has no entry behind the walk to bring it up, so it waits
  // although the clock reads 12.5.
  manager->Update(kRunDynamicFrameRate);
  EXPECT_EQ((std::vector<std::string>{"catch up", "catch up"}), gRan);
}

TEST_F(DelayedCallTest, RepeatRateTooSmallToMoveTheDueTimeDoesNotHangAPass)
{
  // At this rate one second of backlog holds about a billion repeats, so a pass that tried to
  // catch up would seem to hang. One run per pass is expected instead.
  Queue("stuck", 0.0f, kRunDynamicFrameRate, 1e-9f);
  manager->Update(kRunDynamicFrameRate);
  manager->Update(kRunDynamicFrameRate);
  EXPECT_EQ(2u, gRan.size());
}

namespace
{
// The callbacks below are free functions without access to the fixture, so a test hands them the
// manager and the target id through these globals before it queues them.
DelayedCallManager* gManager = nullptr;
int32_t gTargetID = 0;

void QueueAnother(Object*, void*)
{
  gRan.push_back("queuer");
  CallDelayed(&Record, gTargetID, 0.0f, const_cast<char*>("queued inside"), 0.0f, nullptr, kRunDynamicFrameRate);
}
// Cancels by function while the manager is inside a pass, so the entry removed can be the very one
// the walk would visit next.
void CancelNext(Object*, void*)
{
  gRan.push_back("canceller");
  gManager->CancelDelayedCall(gTargetID, &Other);
}
void DestroyTarget(Object* object, void*)
{
  gRan.push_back("destroyer");
  DeleteObject(object);
}
// Compares the text and not the pointers, so a match does not depend on both literals sharing an
// address.
bool MatchesName(void* callData, void* cancelData)
{
  return std::string(static_cast<const char*>(callData)) == static_cast<const char*>(cancelData);
}
}

TEST_F(DelayedCallTest, CallsQueuedOrCancelledByACallback)
{
  gManager = manager;
  gTargetID = targetID();
  CallDelayed(&QueueAnother, targetID(), 0.0f, nullptr, 0.0f, nullptr, kRunDynamicFrameRate);
  manager->Update(kRunDynamicFrameRate);
  EXPECT_EQ((std::vector<std::string>{"queuer"}), gRan) << "queued inside a pass waits for the next pass";
  manager->Update(kRunDynamicFrameRate);
  EXPECT_EQ((std::vector<std::string>{"queuer", "queued inside"}), gRan);

  gRan.clear();
  // All three calls are due at 11 and run in queue order. The first removes the second, and the
  // walk must still arrive at the third.
  CallDelayed(&CancelNext, targetID(), 1.0f, nullptr, 0.0f, nullptr, kRunDynamicFrameRate);
  CallDelayed(&Other, targetID(), 1.0f, const_cast<char*>("b"), 0.0f, &Cleanup, kRunDynamicFrameRate);
  Queue("after", 1.0f, kRunDynamicFrameRate);
  gNow += 1.0;
  manager->Update(kRunDynamicFrameRate);
  EXPECT_EQ((std::vector<std::string>{"canceller", "after"}), gRan);
  // "b" is cleaned up by the cancellation and "after" by its own run; the calls queued without a
  // clean-up leave no trace here.
  EXPECT_EQ((std::vector<std::string>{"b", "after"}), gCleaned);
}

TEST_F(DelayedCallTest, CancellationAndQueries)
{
  Queue("a", 1.0f, kRunDynamicFrameRate);
  Queue("b", 1.0f, kRunDynamicFrameRate);
  CallDelayed(&Other, targetID(), 1.0f, const_cast<char*>("c"), 0.0f, &Cleanup, kRunDynamicFrameRate);
  EXPECT_TRUE(manager->HasDelayedCall(targetID(), &Record));
  EXPECT_TRUE(manager->HasDelayedCall(targetID(), &Record, &MatchesName, const_cast<char*>("b")));
  // "c" is queued, but with Other, so function and matcher must both agree for a call to count.
  EXPECT_FALSE(manager->HasDelayedCall(targetID(), &Record, &MatchesName, const_cast<char*>("c")));
  EXPECT_FALSE(manager->HasDelayedCall(targetID() - 2, &Record));

  manager->CancelDelayedCall(targetID(), &Record, &MatchesName, const_cast<char*>("a"));
  EXPECT_EQ((std::vector<std::string>{"a"}), gCleaned);
  // One call removes the entries of both functions, in queue order.
  manager->CancelEitherDelayedCall(targetID(), &Record, &Other);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), gCleaned);
  EXPECT_EQ(0u, manager->GetQueuedCallCount());

  Queue("x", 1.0f, kRunDynamicFrameRate);
  CallDelayed(&Record, targetID(), 1.0f, nullptr, 0.0f, &Cleanup, kRunDynamicFrameRate);   // no user data: no clean-up
  manager->ClearAll();
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "x"}), gCleaned);
  gNow += 2.0;
  manager->Update(kRunDynamicFrameRate);
  EXPECT_TRUE(gRan.empty());
}

TEST_F(DelayedCallTest, ANaNDelayOrRateIsRefusedWithItsCleanup)
{
  LogCapture log;
  // NaN compares false with every number, so such a time has no place in an order by due time. The
  // call is refused on queuing with one log message, and its clean-up runs at once.
  Queue("nan delay", NAN, kRunDynamicFrameRate);
  Queue("nan rate", 1.0f, kRunDynamicFrameRate, NAN);
  Queue("kept", 1.0f, kRunDynamicFrameRate);
  EXPECT_EQ(2u, log.Take().size());
  EXPECT_EQ((std::vector<std::string>{"nan delay", "nan rate"}), gCleaned);
  EXPECT_EQ(1u, manager->GetQueuedCallCount());
  gNow += 1.0;
  manager->Update(kRunDynamicFrameRate);
  EXPECT_EQ((std::vector<std::string>{"kept"}), gRan);
}

TEST_F(DelayedCallTest, ACallWhoseObjectIsGoneIsDroppedWithItsCleanup)
{
  gManager = manager;
  CallDelayed(&DestroyTarget, targetID(), 1.0f, nullptr, 0.0f, nullptr, kRunDynamicFrameRate);
  Queue("orphan", 1.0f, kRunDynamicFrameRate);
  Queue("orphan repeat", 1.0f, kRunDynamicFrameRate, 1.0f);
  // All three calls come due together. The first deletes the target, so the other two no longer
  // find their object: they are cleaned up without running, and the repeating one is not queued
  // again.
  gNow += 1.0;
  manager->Update(kRunDynamicFrameRate);
  EXPECT_EQ((std::vector<std::string>{"destroyer"}), gRan);
  EXPECT_EQ((std::vector<std::string>{"orphan", "orphan repeat"}), gCleaned);
  EXPECT_EQ(0u, manager->GetQueuedCallCount());
}

TEST_F(DelayedCallTest, DestroyingTheManagerRunsPendingCleanups)
{
  Queue("pending", 5.0f, kRunDynamicFrameRate);
  // The slot is emptied first, so that nothing can look up a manager that is already deleted.
  SetManagerInSlot(kDelayedCallManagerSlot, nullptr);
  delete manager;
  manager = nullptr;
  EXPECT_EQ((std::vector<std::string>{"pending"}), gCleaned);

  // With no manager a call cannot be queued: it is dropped with its clean-up.
  Queue("nowhere", 0.0f, kRunDynamicFrameRate);
  EXPECT_EQ((std::vector<std::string>{"pending", "nowhere"}), gCleaned);
}
