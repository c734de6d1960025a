/*
 * Keeps the game's clocks: a frame time that follows the real clock through time scale and caps,
 * and a fixed time that catches up with it in equal steps. Once per frame Update advances the
 * frame time; the caller then repeats StepFixedTime until it returns false. m_ActiveTime is a copy
 * of whichever clock is current, so it must be refreshed whenever that one changes. Real time
 * comes through the replaceable GameClock, which SyncFrameRate also uses to hold a frame rate
 * limit.
 */
#include "Runtime/Input/TimeManager.h"
#include <algorithm>
#include <cmath>
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TimeSource.h"

namespace
{
constexpr float kDefaultFixedDelta = 0.02f;
constexpr float kMinimumFixedDelta = 0.0001f;
constexpr float kMaximumFixedDelta = 10.0f;
constexpr float kMinimumFrameAdvance = 0.00001f;
constexpr float kMaximumTimeScale = 100.0f;

double ProcessClock()
{
  return GetTimeSinceStartup();
}

void ProcessSleep(double seconds)
{
  Thread::Sleep(seconds);
}

GameClock gGameClock = {&ProcessClock, &ProcessSleep};
// -1 until SetActiveColorSpace is called.
int32_t gActiveColorSpace = -1;

// Not a number would make every fixed step due forever; keep a usable step.
float SanitizeFixedDelta(float delta, float fallback)
{
  if (std::isnan(delta))
    return fallback;
  // A step of 0 becomes 0.0001 and a step of 50 becomes 10.
  return Clamp(delta, kMinimumFixedDelta, kMaximumFixedDelta);
}

// The delayed-call manager queues and runs calls on this manager's clock.
double DelayedCallTime()
{
  // Looked up on each call, so the callback holds no pointer to a manager that may be gone;
  // without one, time and frame read 0.
  TimeManager* time = GetTimeManagerPtr();
  return time != nullptr ? time->GetCurTime() : 0.0;
}

int32_t DelayedCallFrame()
{
  TimeManager* time = GetTimeManagerPtr();
  return time != nullptr ? time->GetFrameCount() : 0;
}

void SleepFor(double seconds)
{
  gGameClock.sleep(seconds);
}
}

// A null member selects the process clock's function for that member, so an empty GameClock
// restores both.
void SetGameClock(const GameClock& clock)
{
  gGameClock.timeSinceStartup = clock.timeSinceStartup != nullptr ? clock.timeSinceStartup : &ProcessClock;
  gGameClock.sleep = clock.sleep != nullptr ? clock.sleep : &ProcessSleep;
}

const GameClock& GetGameClock()
{
  return gGameClock;
}

double GetGameClockTime()
{
  return gGameClock.timeSinceStartup();
}

// A delta of 0.02 gives 50. Deltas of 0.00001 or less give 1, which avoids a division by zero or a
// huge rate.
float CalcInvDeltaTime(float delta)
{
  return delta > kMinimumFrameAdvance ? 1.0f / delta : 1.0f;
}

// Moves a fifth of the way to the new delta: from 0.02, a frame of 0.07 gives 0.014 + 0.016 =
// 0.03. A smooth value of 0 means no history yet, so the delta is taken as it is.
void CalcSmoothDeltaTime(TimeManager::TimeHolder& holder)
{
  if (holder.m_SmoothDeltaTime == 0.0f)
    holder.m_SmoothDeltaTime = holder.m_DeltaTime;
  else
    holder.m_SmoothDeltaTime = holder.m_DeltaTime * 0.2f + holder.m_SmoothDeltaTime * 0.8f;
}

TimeManager::TimeManager(MemLabelId label, ObjectCreationMode mode)
  : GlobalGameManager(label, mode),
    m_FixedTime{0.0, 0.0, kDefaultFixedDelta, kDefaultFixedDelta, 1.0f / kDefaultFixedDelta},
    m_DynamicTime{},
    m_ActiveTime{},
    m_FirstFrame(true),
    m_FirstFrameAfterPause(true),
    m_FirstFixedFrameAfterReset(true),
    m_FrameCount(0),
    m_RenderFrameCount(0),
    m_CaptureFramerate(0),
    m_ZeroTime(0.0),
    m_RealZeroTime(0.0),
    m_LevelLoadOffset(0.0),
    m_RealtimeStartOfFrame(0.0),
    m_IsInFixedStep(false),
    m_TimeScale(1.0f),
    m_MaximumTimestep(1.0f / 3.0f),
    m_LastSyncTime(0.0)
{
  SetDelayedCallClock(DelayedCallClock{&DelayedCallTime, &DelayedCallFrame});
  // Needs the fixed step set by the initializer list, because ResetTime divides by it and does not
  // set it.
  ResetTime();
}

void TimeManager::PostLoad(PostLoadMode)
{
  // Stored data may hold anything. A fixed step of zero or not a number, or a
  // time scale that is not a number or runs away, would keep the fixed-step
  // loop from ever catching up with the frame: hold them to what the setters
  // allow.
  CheckConsistency();
  // Written as a negated comparison so that not a number is caught as well.
  if (!(m_TimeScale < kMaximumTimeScale))
    m_TimeScale = 1.0f;
  // Computed after CheckConsistency, which guarantees a step above 0.
  m_FixedTime.m_InvDeltaTime = 1.0f / m_FixedTime.m_DeltaTime;
  m_FixedTime.m_SmoothDeltaTime = m_FixedTime.m_DeltaTime;
}

void TimeManager::CheckConsistency()
{
  m_FixedTime.m_DeltaTime = SanitizeFixedDelta(m_FixedTime.m_DeltaTime, kDefaultFixedDelta);
  // Keeps the frame cap at or above the fixed step.
  m_MaximumTimestep = std::max(m_MaximumTimestep, m_FixedTime.m_DeltaTime);
}

// Restarts both clocks at 0 and keeps the fixed step, time scale and frame cap. The first-frame
// flags make the next Update calls skip the real clock, so loading time does not show up as one
// long frame.
void TimeManager::ResetTime()
{
  m_DynamicTime.m_CurFrameTime = 0.0;
  m_DynamicTime.m_LastFrameTime = 0.0;
  if (IsInPlayMode())
  {
    m_DynamicTime.m_DeltaTime = 0.02f;
    m_DynamicTime.m_InvDeltaTime = 50.0f;
  }
  else
  {
    m_DynamicTime.m_DeltaTime = 0.0f;
    m_DynamicTime.m_InvDeltaTime = 0.0f;
  }
  m_DynamicTime.m_SmoothDeltaTime = 0.0f;

  m_FixedTime.m_CurFrameTime = 0.0;
  m_FixedTime.m_LastFrameTime = 0.0;

  m_ActiveTime = m_DynamicTime;
  m_FixedTime.m_InvDeltaTime = 1.0f / m_FixedTime.m_DeltaTime;

  m_FirstFrame = true;
  m_FirstFrameAfterPause = true;
  m_FirstFixedFrameAfterReset = true;
  m_FrameCount = 0;
  m_RenderFrameCount = 0;

  // Both zeros start equal. SetTime later moves m_ZeroTime, while m_RealZeroTime stays and gives
  // GetRealtime its unscaled time.
  m_ZeroTime = GetGameClockTime();
  m_RealZeroTime = m_ZeroTime;
  m_CaptureFramerate = 0;
  m_LevelLoadOffset = 0.0;
  m_RealtimeStartOfFrame = 0.0;
}

void TimeManager::SetTime(double time)
{
  m_DynamicTime.m_LastFrameTime = m_DynamicTime.m_CurFrameTime;
  m_DynamicTime.m_CurFrameTime = time;
  m_DynamicTime.m_DeltaTime = static_cast<float>(time - m_DynamicTime.m_LastFrameTime);
  // A level started at time 0 (for instance at time scale 0) still reports a
  // usable delta.
  if (time == 0.0)
    m_DynamicTime.m_DeltaTime = 0.02f;
  m_DynamicTime.m_InvDeltaTime = CalcInvDeltaTime(m_DynamicTime.m_DeltaTime);
  CalcSmoothDeltaTime(m_DynamicTime);
  m_ActiveTime = m_DynamicTime;
  // Moves the zero so that the real clock now reads exactly this time. Time cut off by a cap or
  // scale is thereby dropped: at clock 10 with time set to 7.25, the zero becomes 2.75 and the
  // next frame measures from 7.25.
  m_ZeroTime = GetGameClockTime() - time;
}

// Picks the frame's advance, and the order of the cases matters. Capture ignores the real clock:
// 25 frames per second at scale 1 adds 0.04 each time. The first frame after a reset keeps the
// values ResetTime set, and the next one adds a nominal 0.02. After that real time counts, limited
// at both ends.
void TimeManager::Update()
{
  ++m_FrameCount;
  ++m_RenderFrameCount;

  TimeHolder& frame = m_DynamicTime;
  if (m_CaptureFramerate > 0)
  {
    SetTime(frame.m_CurFrameTime + m_TimeScale * (1.0f / static_cast<float>(m_CaptureFramerate)));
    return;
  }
  if (m_FirstFrame)
  {
    m_FirstFrame = false;
    return;
  }
  if (m_FirstFrameAfterPause)
  {
    m_FirstFrameAfterPause = false;
    SetTime(frame.m_CurFrameTime + m_TimeScale * 0.02f);
    return;
  }

  const double now = GetGameClockTime() - m_ZeroTime;
  m_RealtimeStartOfFrame = now;
  const double elapsed = now - frame.m_CurFrameTime;
  // The cap applies to real time and the scale comes after it: at scale 2 a long frame advances by
  // twice m_MaximumTimestep.
  if (elapsed > m_MaximumTimestep)
  {
    SetTime(frame.m_CurFrameTime + m_TimeScale * m_MaximumTimestep);
  }
  else if (elapsed < kMinimumFrameAdvance)
  {
    // Time still moves forward a little when the clock has not, so the delta is not 0.
    SetTime(frame.m_CurFrameTime + kMinimumFrameAdvance);
  }
  else if (CompareApproximately(m_TimeScale, 1.0f, 0.000001f))
  {
    // Real time directly; the zero stays where it is, so no drift creeps in.
    frame.m_LastFrameTime = frame.m_CurFrameTime;
    frame.m_CurFrameTime = now;
    frame.m_DeltaTime = static_cast<float>(now - frame.m_LastFrameTime);
    frame.m_InvDeltaTime = CalcInvDeltaTime(frame.m_DeltaTime);
    CalcSmoothDeltaTime(frame);
    m_ActiveTime = frame;
  }
  else
  {
    // At scale 0.5, 0.04 real seconds advance the time by 0.02. SetTime moves the zero, so the
    // next elapsed value is again plain real time since this frame.
    SetTime(frame.m_CurFrameTime + static_cast<float>(elapsed) * m_TimeScale);
  }
}

// Starts the next fixed step if it is due, and makes fixed time the active one. The first step
// after a reset runs without advancing: with a step of 0.02 and a frame time of 0.05, steps run at
// 0, 0.02 and 0.04, then the call returns false. That last call switches m_ActiveTime back to
// frame time, so a loop must not stop early.
bool TimeManager::StepFixedTime()
{
  const double next = m_FixedTime.m_CurFrameTime + m_FixedTime.m_DeltaTime;
  if (next > m_DynamicTime.m_CurFrameTime && !m_FirstFixedFrameAfterReset)
  {
    m_ActiveTime = m_DynamicTime;
    m_IsInFixedStep = false;
    return false;
  }
  m_FixedTime.m_LastFrameTime = m_FixedTime.m_CurFrameTime;
  if (!m_FirstFixedFrameAfterReset)
    m_FixedTime.m_CurFrameTime = next;
  m_ActiveTime = m_FixedTime;
  m_IsInFixedStep = true;
  m_FirstFixedFrameAfterReset = false;
  return true;
}

void TimeManager::Sync(int32_t frameRateLimit)
{
  SyncFrameRate(m_LastSyncTime, frameRateLimit);
}

// Waits until one frame length has passed since lastSyncTime. Without a limit it just records the
// time.
void SyncFrameRate(double& lastSyncTime, int32_t frameRateLimit)
{
  if (frameRateLimit <= 0)
  {
    lastSyncTime = GetGameClockTime();
    return;
  }
  const double frame = 1.0 / frameRateLimit - 0.0001;
  const double now = GetGameClockTime();
  // A frame that is already late restarts the schedule from now, so lost time is not made up by
  // shorter frames later.
  if (std::fabs(static_cast<float>(now) - static_cast<float>(lastSyncTime)) < 0.000001f || now - lastSyncTime >= frame)
  {
    lastSyncTime = GetGameClockTime();
    return;
  }

  // At a limit of 50 the frame is 0.0199; with 0.012 already used, this sleeps for 0.0079.
  SleepFor(frame - (now - lastSyncTime));

  // Spin out the rest; a clock that stops moving ends the wait rather than
  // hanging the player.
  double lastCheck = GetGameClockTime();
  int32_t polls = 0;
  for (;;)
  {
    const double current = GetGameClockTime();
    if (current - lastSyncTime >= frame)
      break;
    // The clock is tested for standing still once per 1000 reads, since neighbouring reads can be
    // equal on a clock that does move.
    if (++polls == 1000)
    {
      polls = 0;
      if (current == lastCheck)
      {
        lastSyncTime = GetGameClockTime();
        return;
      }
      lastCheck = current;
    }
  }
  // The next wait counts from the planned frame boundary, not from now.
  lastSyncTime += frame;
}

double TimeManager::GetRealtime() const
{
  return GetGameClockTime() - m_RealZeroTime;
}

void TimeManager::SetTimeScale(float scale)
{
  // Not a number fails this comparison too, so it is refused like values from 100 up and the old
  // scale stays.
  if (scale < kMaximumTimeScale)
    m_TimeScale = scale;
  else
    ErrorString("Time.timeScale is out of range. Needs to be between 0.01 and 100.");
}

void TimeManager::SetFixedDeltaTime(float delta)
{
  // Not a number keeps the current step.
  delta = SanitizeFixedDelta(delta, m_FixedTime.m_DeltaTime);
  m_FixedTime.m_DeltaTime = delta;
  m_FixedTime.m_InvDeltaTime = 1.0f / delta;
  m_FixedTime.m_SmoothDeltaTime = delta;
  // A step of 0.5 with a cap of 0.333 raises the cap to 0.5.
  m_MaximumTimestep = std::max(m_MaximumTimestep, delta);
}

void TimeManager::SetMaximumDeltaTime(float delta)
{
  // Written so that not a number leaves the cap at the fixed step.
  m_MaximumTimestep = delta > m_FixedTime.m_DeltaTime ? delta : m_FixedTime.m_DeltaTime;
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(TimeManager)

TimeManager& GetTimeManager()
{
  // The manager must exist; callers that may run without one use GetTimeManagerPtr and test for
  // null.
  return *GetTimeManagerPtr();
}

TimeManager* GetTimeManagerPtr()
{
  return static_cast<TimeManager*>(GetManagerFromSlot(kTimeManagerSlot));
}

void ProvideTimeManagerClass()
{
  ProvideClassImplementation(TimeManager::kClassID, MakeClassImplementation<TimeManager>(&ProduceObject<TimeManager>));
}

void SetActiveColorSpace(int32_t colorSpace)
{
  gActiveColorSpace = colorSpace;
}

int32_t GetActiveColorSpace()
{
  return gActiveColorSpace;
}
