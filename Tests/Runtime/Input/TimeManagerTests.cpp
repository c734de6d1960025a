#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Input/TimeManager.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"

namespace
{
// A clock that moves only when told to; sleeping moves it by the slept time,
// and each reading may move it by a step (to let a spin-wait finish).
struct FakeClock
{
  static double now;
  static double stepPerRead;
  static std::vector<double> sleeps;
  static double Read()
  {
    double t = now;
    now += stepPerRead;
    return t;
  }
  static void Sleep(double seconds)
  {
    sleeps.push_back(seconds);
    now += seconds;
  }
};
double FakeClock::now = 0.0;
double FakeClock::stepPerRead = 0.0;
std::vector<double> FakeClock::sleeps;

class TimeManagerTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    FakeClock::now = 100.0;
    FakeClock::stepPerRead = 0.0;
    FakeClock::sleeps.clear();
    SetGameClock(GameClock{&FakeClock::Read, &FakeClock::Sleep});
    time = new TimeManager(kMemBaseObject, kCreateObjectDefault);
  }
  void TearDown() override
  {
    delete time;
    SetGameClock(GameClock{nullptr, nullptr});
  }
  // First update (keeps time 0) and the frame after it (nominal after-pause step).
  void StartRunning()
  {
    time->Update();
    time->Update();
  }
  void Frame(double seconds)
  {
    FakeClock::now += seconds;
    time->Update();
  }
  int FixedSteps()
  {
    int steps = 0;
    while (time->StepFixedTime())
      ++steps;
    return steps;
  }

  TimeManager* time = nullptr;
};
}

TEST_F(TimeManagerTest, FirstUpdateKeepsTimeZeroThenRealTimeDrivesTheClock)
{
  time->Update();
  EXPECT_EQ(0.0f, time->GetTime());
  EXPECT_FLOAT_EQ(0.02f, time->GetDeltaTime());
  EXPECT_EQ(1, time->GetFrameCount());

  // The frame after a reset counts as the frame after a pause: a nominal step.
  FakeClock::now += 5.0;
  time->Update();
  EXPECT_FLOAT_EQ(0.02f, time->GetTime());
  EXPECT_FLOAT_EQ(0.02f, time->GetDeltaTime());

  Frame(0.05);
  EXPECT_NEAR(0.07, time->GetDynamicTime().m_CurFrameTime, 1e-9);
  EXPECT_NEAR(0.05f, time->GetDeltaTime(), 1e-6);
  EXPECT_NEAR(20.0f, time->GetInvDeltaTime(), 1e-3);
  EXPECT_EQ(3, time->GetFrameCount());
  EXPECT_EQ(3, time->GetRenderFrameCount());
}

TEST_F(TimeManagerTest, AFrameOfFiftyMillisecondsRunsTwoFixedStepsOfTwenty)
{
  // After a reset the first step runs at fixed time 0 without advancing.
  EXPECT_TRUE(time->StepFixedTime());
  EXPECT_EQ(0.0f, time->GetFixedTime());
  EXPECT_TRUE(time->IsInFixedStep());
  EXPECT_FALSE(time->StepFixedTime());
  EXPECT_FALSE(time->IsInFixedStep());

  StartRunning();   // frame time 0.02
  EXPECT_EQ(1, FixedSteps());
  Frame(0.05);      // frame time 0.07: fixed 0.04 and 0.06
  EXPECT_TRUE(time->StepFixedTime());
  EXPECT_FLOAT_EQ(0.04f, time->GetTime());   // readers see the fixed clock
  EXPECT_FLOAT_EQ(0.02f, time->GetDeltaTime());
  EXPECT_TRUE(time->StepFixedTime());
  EXPECT_FLOAT_EQ(0.06f, time->GetFixedTime());
  EXPECT_FALSE(time->StepFixedTime());       // the third answers false
  EXPECT_NEAR(0.07f, time->GetTime(), 1e-6); // and readers see the frame again
  EXPECT_NEAR(0.05f, time->GetDeltaTime(), 1e-6);
}

TEST_F(TimeManagerTest, AHitchAdvancesByTheMaximumTimestepScaled)
{
  StartRunning();
  Frame(2.0);
  EXPECT_NEAR(0.02 + 1.0 / 3.0, time->GetDynamicTime().m_CurFrameTime, 1e-6);

  time->SetTimeScale(0.5f);
  Frame(2.0);
  EXPECT_NEAR(0.5f / 3.0f, time->GetDeltaTime(), 1e-6);
  // Capped frames move the real-time origin, so the next normal frame counts
  // from the capped time, not from the hitch.
  Frame(0.1);
  EXPECT_NEAR(0.05f, time->GetDeltaTime(), 1e-6);
}

TEST_F(TimeManagerTest, TimeScaleZeroStopsTimeButTheMinimumStepStays)
{
  time->SetTimeScale(0.0f);
  time->Update();
  // A level started at time scale 0 reports the nominal delta at time 0.
  FakeClock::now += 1.0;
  time->Update();
  EXPECT_EQ(0.0f, time->GetTime());
  EXPECT_FLOAT_EQ(0.02f, time->GetDeltaTime());

  // Scaled real time adds nothing, so the frame time stays exactly 0.
  Frame(0.5);
  EXPECT_EQ(0.0f, time->GetTime());
  EXPECT_FLOAT_EQ(0.02f, time->GetDeltaTime());

  // Two updates with no real time between them: the unscaled minimum applies.
  time->Update();
  EXPECT_NEAR(0.00001, time->GetDynamicTime().m_CurFrameTime, 1e-9);

  // From then on time stands still and delta time reads 0.
  Frame(0.5);
  EXPECT_NEAR(0.00001, time->GetDynamicTime().m_CurFrameTime, 1e-9);
  EXPECT_EQ(0.0f, time->GetDeltaTime());
  Frame(0.5);
  EXPECT_EQ(0.0f, time->GetDeltaTime());
  // The first fixed step after the reset, then none while time stands.
  EXPECT_EQ(1, FixedSteps());
  Frame(0.5);
  EXPECT_EQ(0, FixedSteps());
}

TEST_F(TimeManagerTest, PauseCaptureRateAndScaledFrames)
{
  StartRunning();
  time->SetTimeScale(3.0f);
  time->SetPause(true);
  Frame(60.0);
  EXPECT_NEAR(0.06f, time->GetDeltaTime(), 1e-6);

  Frame(0.01);
  EXPECT_NEAR(0.03f, time->GetDeltaTime(), 1e-5);

  time->SetTimeScale(2.0f);
  time->SetCaptureFramerate(25);
  const double before = time->GetDynamicTime().m_CurFrameTime;
  Frame(1.0);
  EXPECT_NEAR(0.08, time->GetDynamicTime().m_CurFrameTime - before, 1e-6);
  Frame(0.0);
  EXPECT_NEAR(0.16, time->GetDynamicTime().m_CurFrameTime - before, 1e-6);
}

TEST_F(TimeManagerTest, SettersClampAndRefuse)
{
  LogCapture log;
  time->SetTimeScale(100.0f);
  time->SetTimeScale(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(1.0f, time->GetTimeScale());
  EXPECT_EQ(2u, CountMessagesContaining(log.Take(), "Time.timeScale is out of range. Needs to be between 0.01 and 100."));
  time->SetTimeScale(99.9f);
  EXPECT_FLOAT_EQ(99.9f, time->GetTimeScale());
  time->SetTimeScale(-1.0f);
  EXPECT_EQ(-1.0f, time->GetTimeScale());
  EXPECT_TRUE(log.Take().empty());

  time->SetFixedDeltaTime(0.0f);
  EXPECT_FLOAT_EQ(0.0001f, time->GetFixedDeltaTime());
  EXPECT_FLOAT_EQ(1.0f / 3.0f, time->GetMaximumDeltaTime());
  time->SetFixedDeltaTime(20.0f);
  EXPECT_EQ(10.0f, time->GetFixedDeltaTime());
  EXPECT_EQ(10.0f, time->GetMaximumDeltaTime());
  EXPECT_FLOAT_EQ(0.1f, time->GetFixedTimeHolder().m_InvDeltaTime);
  time->SetMaximumDeltaTime(1.0f);
  EXPECT_EQ(10.0f, time->GetMaximumDeltaTime());

  // Not a number would make every fixed step due forever.
  time->SetFixedDeltaTime(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(10.0f, time->GetFixedDeltaTime());
  time->SetMaximumDeltaTime(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(10.0f, time->GetMaximumDeltaTime());
}

TEST_F(TimeManagerTest, LevelLoadOffsetAndRealtime)
{
  StartRunning();
  Frame(1.0 / 4.0);
  time->DidFinishLoadingLevel();
  Frame(0.125);
  EXPECT_NEAR(0.125f, time->GetTimeSinceLevelLoad(), 1e-5);
  EXPECT_NEAR(0.375, time->GetRealtime(), 1e-9);
}

TEST_F(TimeManagerTest, SyncSleepsMostOfTheFrameThenSpinsToTheBoundary)
{
  // The first wait only records the time.
  time->Sync(50);
  EXPECT_TRUE(FakeClock::sleeps.empty());
  EXPECT_EQ(100.0, time->GetLastSyncTime());

  const double frame = 1.0 / 50 - 0.0001;
  FakeClock::now += 0.005;
  FakeClock::stepPerRead = 0.00001;
  time->Sync(50);
  ASSERT_EQ(1u, FakeClock::sleeps.size());
  EXPECT_NEAR(frame - 0.005, FakeClock::sleeps[0], 1e-4);
  EXPECT_NEAR(100.0 + frame, time->GetLastSyncTime(), 1e-9);

  // A frame that already took longer than the limit does not wait.
  FakeClock::stepPerRead = 0.0;
  FakeClock::now = time->GetLastSyncTime() + 0.5;
  time->Sync(50);
  EXPECT_EQ(1u, FakeClock::sleeps.size());

  // No limit: no wait.
  FakeClock::now += 0.001;
  time->Sync(0);
  EXPECT_EQ(1u, FakeClock::sleeps.size());
  EXPECT_EQ(FakeClock::now, time->GetLastSyncTime());
}

TEST_F(TimeManagerTest, SyncGivesUpOnAStalledClock)
{
  time->Sync(10);
  FakeClock::now += 0.01;
  // A sleep that does not move the clock and a clock that never moves.
  SetGameClock(GameClock{&FakeClock::Read, [](double) {}});
  time->Sync(10);
  EXPECT_EQ(FakeClock::now, time->GetLastSyncTime());
}

TEST_F(TimeManagerTest, LoadedFixedStepIsMadeConsistent)
{
  TimeManager loaded(kMemBaseObject, kCreateObjectDefault);
  loaded.SetFixedDeltaTime(0.05f);
  loaded.PostLoad(kPostLoadFromFile);
  EXPECT_FLOAT_EQ(20.0f, loaded.GetFixedTimeHolder().m_InvDeltaTime);
  EXPECT_FLOAT_EQ(0.05f, loaded.GetFixedTimeHolder().m_SmoothDeltaTime);
  loaded.CheckConsistency();
  EXPECT_FLOAT_EQ(1.0f / 3.0f, loaded.GetMaximumDeltaTime());
  EXPECT_EQ(5, loaded.GetClassID());
  EXPECT_STREQ("TimeManager", TimeManager::GetClassStringStatic());

  // The registry makes it by class id, as loading the global managers does.
  Object* made = CreateObjectOfClass(TimeManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(0.02f, static_cast<TimeManager*>(made)->GetFixedDeltaTime());
  DeleteObject(made);
}

// Loaded values that would keep the fixed-step loop from ever finishing are
// held to what the setters allow.
TEST_F(TimeManagerTest, LoadedValuesCannotStallTheFixedSteps)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case
  {
    float fixedDelta, timeScale;
    float expectedDelta, expectedScale;
  };
  const Case cases[] = {
    {0.0f, 1.0f, 0.0001f, 1.0f},  {-1.0f, 1.0f, 0.0001f, 1.0f}, {nan, 1.0f, 0.02f, 1.0f},
    {0.02f, nan, 0.02f, 1.0f},    {0.02f, inf, 0.02f, 1.0f},    {0.02f, 1e9f, 0.02f, 1.0f},
    {0.02f, -2.0f, 0.02f, -2.0f}, {0.02f, 99.0f, 0.02f, 99.0f},
  };
  for (const Case& c : cases)
  {
    const float stored[3] = {c.fixedDelta, 1.0f / 3.0f, c.timeScale};
    std::vector<uint8_t> bytes(sizeof(stored));
    std::memcpy(bytes.data(), stored, sizeof(stored));
    TimeManager read(kMemBaseObject, kCreateObjectDefault);
    ReadStream<StreamReadTransfer>(bytes, read);
    read.PostLoad(kPostLoadFromFile);
    EXPECT_FLOAT_EQ(c.expectedDelta, read.GetFixedDeltaTime()) << c.fixedDelta << " " << c.timeScale;
    EXPECT_FLOAT_EQ(c.expectedScale, read.GetTimeScale()) << c.fixedDelta << " " << c.timeScale;
    EXPECT_FLOAT_EQ(1.0f / c.expectedDelta, read.GetFixedTimeHolder().m_InvDeltaTime);
  }
}

TEST(TimeHelpers, InverseAndSmoothing)
{
  EXPECT_EQ(1.0f, CalcInvDeltaTime(0.00001f));
  EXPECT_EQ(1.0f, CalcInvDeltaTime(-1.0f));
  EXPECT_FLOAT_EQ(4.0f, CalcInvDeltaTime(0.25f));
  TimeManager::TimeHolder holder{0.0, 0.0, 0.1f, 0.0f, 0.0f};
  CalcSmoothDeltaTime(holder);
  EXPECT_FLOAT_EQ(0.1f, holder.m_SmoothDeltaTime);
  holder.m_DeltaTime = 0.2f;
  CalcSmoothDeltaTime(holder);
  EXPECT_FLOAT_EQ(0.12f, holder.m_SmoothDeltaTime);
}

TEST_F(TimeManagerTest, SerializedFieldsRoundTripInBothByteOrders)
{
  time->SetFixedDeltaTime(0.05f);
  time->SetMaximumDeltaTime(0.5f);
  time->SetTimeScale(2.0f);
  const TypeTree tree = GenerateTree(*time);
  const char* const names[] = {"Fixed Timestep", "Maximum Allowed Timestep", "m_TimeScale"};
  for (const char* name : names)
  {
    const TypeTree* node = FindTypeTreeNodeByPath(tree, name);
    ASSERT_NE(nullptr, node) << name;
    EXPECT_EQ(2048u, node->metaFlags & 2048u) << name;
    EXPECT_EQ(4, node->byteSize) << name;
  }
  for (bool swapped : {false, true})
  {
    TimeManager read(kMemBaseObject, kCreateObjectDefault);
    const std::vector<uint8_t> bytes =
      swapped ? WriteStream<SwappedStreamWriteTransfer>(*time) : WriteStream<StreamWriteTransfer>(*time);
    EXPECT_EQ(12u, bytes.size());
    if (swapped)
      ReadStream<SwappedStreamReadTransfer>(bytes, read);
    else
      ReadStream<StreamReadTransfer>(bytes, read);
    read.PostLoad(kPostLoadFromFile);
    EXPECT_EQ(0.05f, read.GetFixedDeltaTime());
    EXPECT_FLOAT_EQ(20.0f, read.GetFixedTimeHolder().m_InvDeltaTime);
    EXPECT_EQ(0.5f, read.GetMaximumDeltaTime());
    EXPECT_EQ(2.0f, read.GetTimeScale());
  }
}
