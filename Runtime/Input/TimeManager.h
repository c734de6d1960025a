#pragma once
// TimeManager: game time. It owns the frame clock that scripts and
// subsystems read (scaled by the time scale, capped per frame), the
// fixed-step clock that drives FixedUpdate and physics, the frame counters,
// a fixed capture frame rate, and the wait that holds the frame rate down to
// a limit. The player loop calls Sync and Update at the start of each frame,
// then StepFixedTime until it answers false.
//
// Real time comes from a clock the process can replace (SetGameClock), so
// tests drive the manager with a fake clock and a fake sleep. Main thread
// only.

#include <cstdint>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/ObjectTransfer.h"

// Where real time comes from: seconds since start-up, and a sleep. Null
// entries fall back to the process clock and Thread::Sleep.
struct GameClock
{
  double (*timeSinceStartup)();
  void (*sleep)(double seconds);
};
void SetGameClock(const GameClock& clock);
const GameClock& GetGameClock();
// The replaceable clock's reading.
double GetGameClockTime();

// The frame-rate wait: returns once 1 / limit seconds (less 0.0001) have
// passed since lastSyncTime, sleeping most of the rest and spinning the
// remainder, and moves lastSyncTime on to the planned frame boundary. A limit
// of 0 or less, the first call and a late frame only record the time; a
// clock that stops moving ends the wait.
void SyncFrameRate(double& lastSyncTime, int32_t frameRateLimit);

// 1 / delta when delta is above 0.00001, else 1.
float CalcInvDeltaTime(float delta);

class TimeManager : public GlobalGameManager
{
  BRIMO_OBJECT_CLASS(TimeManager, GlobalGameManager, 5)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  // One clock: the current and previous time and what follows from them.
  struct TimeHolder
  {
    double m_CurFrameTime;
    double m_LastFrameTime;
    float m_DeltaTime;
    float m_SmoothDeltaTime;
    float m_InvDeltaTime;
  };

  TimeManager(MemLabelId label, ObjectCreationMode mode);

  void PostLoad(PostLoadMode mode) override;
  // Fixed delta into [0.0001, 10]; the maximum timestep never below it.
  void CheckConsistency() override;
  void Reset() override {}

  // Advances the frame clock once per player frame.
  virtual void Update();

  void ResetTime();
  // Waits so frames come no faster than limit per second (0 or less: no wait).
  void Sync(int32_t frameRateLimit);
  // One fixed step when due; readers then see the fixed clock.
  bool StepFixedTime();
  // The frame after a pause takes a nominal step, not the paused time.
  void SetPause(bool) { m_FirstFrameAfterPause = true; }
  void DidFinishLoadingLevel() { m_LevelLoadOffset = -m_DynamicTime.m_CurFrameTime; }
  double GetRealtime() const;
  bool IsInFixedStep() const { return m_IsInFixedStep; }

  // Refused with an error at 100 or more and for NaN; zero and negative are kept.
  void SetTimeScale(float scale);
  void SetFixedDeltaTime(float delta);
  void SetMaximumDeltaTime(float delta);
  void SetCaptureFramerate(int32_t rate) { m_CaptureFramerate = rate; }

  // What scripts read.
  double GetCurTime() const { return m_ActiveTime.m_CurFrameTime; }
  float GetTime() const { return static_cast<float>(m_ActiveTime.m_CurFrameTime); }
  float GetTimeSinceLevelLoad() const { return static_cast<float>(m_LevelLoadOffset + m_ActiveTime.m_CurFrameTime); }
  float GetDeltaTime() const { return m_ActiveTime.m_DeltaTime; }
  float GetSmoothDeltaTime() const { return m_ActiveTime.m_SmoothDeltaTime; }
  float GetInvDeltaTime() const { return m_ActiveTime.m_InvDeltaTime; }
  float GetFixedTime() const { return static_cast<float>(m_FixedTime.m_CurFrameTime); }
  float GetFixedDeltaTime() const { return m_FixedTime.m_DeltaTime; }
  float GetMaximumDeltaTime() const { return m_MaximumTimestep; }
  float GetTimeScale() const { return m_TimeScale; }
  int32_t GetFrameCount() const { return m_FrameCount; }
  int32_t GetRenderFrameCount() const { return m_RenderFrameCount; }
  int32_t GetCaptureFramerate() const { return m_CaptureFramerate; }
  float GetRealtimeSinceStartup() const { return static_cast<float>(GetRealtime()); }

  const TimeHolder& GetDynamicTime() const { return m_DynamicTime; }
  const TimeHolder& GetFixedTimeHolder() const { return m_FixedTime; }
  double GetLastSyncTime() const { return m_LastSyncTime; }

private:
  void SetTime(double time);

  TimeHolder m_FixedTime;
  TimeHolder m_DynamicTime;
  TimeHolder m_ActiveTime;
  bool m_FirstFrame;
  bool m_FirstFrameAfterPause;
  bool m_FirstFixedFrameAfterReset;
  int32_t m_FrameCount;
  int32_t m_RenderFrameCount;
  int32_t m_CaptureFramerate;
  double m_ZeroTime;
  double m_RealZeroTime;
  double m_LevelLoadOffset;
  double m_RealtimeStartOfFrame;
  bool m_IsInFixedStep;
  float m_TimeScale;
  float m_MaximumTimestep;
  double m_LastSyncTime;
};

// The smoothing of the frame update applied to a holder's current delta.
void CalcSmoothDeltaTime(TimeManager::TimeHolder& holder);

// Serialized: "Fixed Timestep", "Maximum Allowed Timestep", "m_TimeScale".
template<class TransferFunction>
void TimeManager::Transfer(TransferFunction& transfer)
{
  // 2048: a mark carried into the type tree with no behaviour of its own.
  const uint32_t kTimeFieldFlags = 2048;
  Super::Transfer(transfer);
  transfer.Transfer(m_FixedTime.m_DeltaTime, "Fixed Timestep", kTimeFieldFlags);
  transfer.Transfer(m_MaximumTimestep, "Maximum Allowed Timestep", kTimeFieldFlags);
  transfer.Transfer(m_TimeScale, "m_TimeScale", kTimeFieldFlags);
}

// The manager in its slot; GetTimeManagerPtr is null while there is none.
TimeManager& GetTimeManager();
TimeManager* GetTimeManagerPtr();

// Gives the class registry the time manager's factory and size; the engine
// start-up calls it before the class system starts.
void ProvideTimeManagerClass();

// The process-wide active colour space: -1 until graphics start-up stores
// the player settings' choice (0 gamma, 1 linear).
void SetActiveColorSpace(int32_t colorSpace);
int32_t GetActiveColorSpace();
