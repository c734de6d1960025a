// The time, random and debug bindings as scripts see them: the clocks of the
// time manager in the slot (the fixed step inside fixed updates), the setters'
// clamps and refusals, the process-wide generator's seed and draw order, and
// the build's development flag.
#include <gtest/gtest.h>
#include <bit>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ManualGameClock.h"

namespace
{
  // Writes a float as the decimal value of its bit pattern, so a reading crosses from managed code
  // without rounding and equal texts mean equal bits. 0.0f gives "0" and 1.0f gives "1065353216".
  std::string Bits(float value)
  {
    return std::to_string(std::bit_cast<int32_t>(value));
  }

  // The inverse of Bits. Floats with the sign bit set come across as negative integers, which is
  // why the text is parsed as signed.
  float FromBits(const std::string& text)
  {
    return std::bit_cast<float>(static_cast<int32_t>(std::stol(text)));
  }

  // Empty fields in the middle are kept, but one after a final separator is not: "a," gives one
  // part and an empty text gives none. Callers check the size before they index.
  std::vector<std::string> Split(const std::string& text, char separator)
  {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator))
      parts.push_back(part);
    return parts;
  }

  // The managed ReadTime's answer, built from the manager's own getters.
  std::string Readings(const TimeManager& time)
  {
    // The order must match the managed ReadTime field by field, since the two texts are compared
    // whole. Floats go in as bits and counts as plain integers.
    const std::vector<std::string> fields = {
      Bits(time.GetTime()), Bits(time.GetTimeSinceLevelLoad()), Bits(time.GetDeltaTime()),
      Bits(time.GetFixedTime()), Bits(time.GetFixedDeltaTime()), Bits(time.GetMaximumDeltaTime()),
      Bits(time.GetSmoothDeltaTime()), Bits(time.GetTimeScale()), std::to_string(time.GetFrameCount()),
      std::to_string(time.GetRenderFrameCount()), Bits(time.GetRealtimeSinceStartup()),
      std::to_string(time.GetCaptureFramerate()),
    };
    std::string text;
    for (const std::string& field : fields)
      text += (text.empty() ? "" : ",") + field;
    return text;
  }

  // Field positions of ReadTime.
  enum { kTime, kSinceLevelLoad, kDelta, kFixedTime, kFixedDelta, kMaximumDelta, kSmoothDelta, kTimeScale };

  // Runs the time bindings against a clock the test moves by hand through gNow. The tests put
  // managers of their own in the slots, and TearDown empties the slots again.
  class TimeBindings : public LoadedScriptsTest
  {
  protected:
    void SetUp() override
    {
      LoadedScriptsTest::SetUp();
      if (HasFatalFailure())
        return;
      m_Fixtures = GameClass("BrimoTests", "TimeFixtures");
      ASSERT_NE(nullptr, m_Fixtures);
      // The generator is shared by the whole process, so its state is copied here and written back
      // through the same reference in TearDown.
      m_SavedRandom = GetScriptingRandom();
      // The start is not zero, so a reading that forgot to subtract the manager's starting time
      // would be off by 100.
      gNow = 100.0;
      SetGameClock(GameClock{&ReadNow, &SleepNow});
    }
    void TearDown() override
    {
      // The managers are locals of the test bodies and are already gone here, so the slots are
      // emptied before anything else runs.
      SetManagerInSlot(kTimeManagerSlot, nullptr);
      SetManagerInSlot(kBuildSettingsSlot, nullptr);
      SetGameClock(GameClock{nullptr, nullptr});
      GetScriptingRandom() = m_SavedRandom;
      LoadedScriptsTest::TearDown();
    }

    std::string Call(const char* method) { return CallStaticString(m_Fixtures, method, nullptr, 0); }
    // The argument is held by value, so its address stays good for the call. Only that address is
    // passed on, so the C++ type must match the managed parameter exactly; hence int32_t{30} and
    // 0.5f at the callers.
    template<class Argument>
    std::string Call(const char* method, Argument argument)
    {
      void* args[] = {&argument};
      return CallStaticString(m_Fixtures, method, args, 1);
    }

    MonoClass* m_Fixtures = nullptr;
    Xorshift128 m_SavedRandom;
  };
}

TEST_F(TimeBindings, WithoutATimeManagerEveryReadingIsZeroAndSettersDoNothing)
{
  // Twelve fields. The float 0 and the integer 0 both read "0", so one text serves for both kinds.
  const std::string zeros = "0,0,0,0,0,0,0,0,0,0,0,0";
  EXPECT_EQ(zeros, Call("ReadTime"));
  EXPECT_EQ(zeros, Call("SetTimeScale", 0.5f));
  EXPECT_EQ(zeros, Call("SetFixedDeltaTime", 0.5f));
  EXPECT_EQ(zeros, Call("SetCaptureFramerate", int32_t{30}));
}

TEST_F(TimeBindings, ReadingsFollowTheFrameClockAndTheFixedStepInsideFixedUpdates)
{
  TimeManager time(kMemBaseObject, kCreateObjectDefault);
  SetManagerInSlot(kTimeManagerSlot, &time);
  time.SetCaptureFramerate(0);
  time.Update();
  time.Update();
  // Uses up the fixed steps that are due so far, so that the step taken later belongs to the time
  // added below.
  while (time.StepFixedTime())
  {
  }
  gNow += 0.05;
  time.Update();
  // The load falls between the two frames, so only the 0.03 of the last one counts as time since
  // the level load.
  time.DidFinishLoadingLevel();
  gNow += 0.03;
  time.Update();
  gNow += 1.5;   // real time moves on; the frame clock waits for the next frame

  // Between fixed steps: the frame record, and time since the level load
  // counts from that load.
  const std::vector<std::string> frame = Split(Call("ReadTime"), ',');
  EXPECT_EQ(Readings(time), Call("ReadTime"));
  ASSERT_EQ(12u, frame.size());
  // The clock moved by 0.05 and 0.03; the other 0.02 comes from the first two updates, made while
  // gNow stood still.
  EXPECT_NEAR(0.10f, FromBits(frame[kTime]), 1e-6f);
  EXPECT_NEAR(0.03f, FromBits(frame[kSinceLevelLoad]), 1e-6f);
  EXPECT_NEAR(0.03f, FromBits(frame[kDelta]), 1e-6f);
  EXPECT_EQ(Bits(static_cast<float>(gNow - 100.0)), frame[10]);   // since the manager was made
  // Four calls to Update so far, and fixed steps do not count as frames.
  EXPECT_EQ("4", frame[8]);

  // Inside a fixed step scripts see the fixed record.
  ASSERT_TRUE(time.StepFixedTime());
  const std::vector<std::string> fixed = Split(Call("ReadTime"), ',');
  EXPECT_EQ(Readings(time), Call("ReadTime"));
  ASSERT_EQ(12u, fixed.size());
  // The delta is now the fixed step of 0.02 and no longer the frame's 0.03.
  EXPECT_EQ(Bits(0.02f), fixed[kDelta]);
  EXPECT_EQ(fixed[kFixedTime], fixed[kTime]);
  // Makes sure that the two records really differ; otherwise the checks above could pass with the
  // frame record still in place.
  EXPECT_NE(frame[kTime], fixed[kTime]);
  while (time.StepFixedTime())
  {
  }
  // Once the fixed steps are done, the frame record again.
  const std::vector<std::string> after = Split(Call("ReadTime"), ',');
  ASSERT_EQ(12u, after.size());
  // The texts are equal to the bit: the frame record was kept aside during the fixed steps, not
  // worked out again.
  EXPECT_EQ(frame[kTime], after[kTime]);
  EXPECT_EQ(frame[kDelta], after[kDelta]);
}

TEST_F(TimeBindings, SettersClampOrRefuseAsTheTimeManagerDoes)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const char* const kRefused = "Time.timeScale is out of range. Needs to be between 0.01 and 100.";
  struct Case
  {
    const char* setter;
    float value;
    float fixedDelta, maximumDelta, timeScale;
    bool refused;
  };
  // The fixed step is held between 0.0001 and 10, and the maximum never lies below it: a step of
  // 20 becomes 10 and lifts the maximum from 1/3 to 10, while a maximum of 0.01 is raised to the
  // step's 0.02. NaN leaves the fixed step as it was, but takes the maximum to its lower bound. A
  // time scale of 100 is refused and 99.5 is taken.
  const Case cases[] = {
    {"SetFixedDeltaTime", 0.0f, 0.0001f, 1.0f / 3.0f, 1.0f, false},
    {"SetFixedDeltaTime", 20.0f, 10.0f, 10.0f, 1.0f, false},
    {"SetFixedDeltaTime", 0.05f, 0.05f, 1.0f / 3.0f, 1.0f, false},
    {"SetFixedDeltaTime", nan, 0.02f, 1.0f / 3.0f, 1.0f, false},
    {"SetMaximumDeltaTime", 0.01f, 0.02f, 0.02f, 1.0f, false},
    {"SetMaximumDeltaTime", 0.5f, 0.02f, 0.5f, 1.0f, false},
    {"SetMaximumDeltaTime", nan, 0.02f, 0.02f, 1.0f, false},
    {"SetTimeScale", 100.0f, 0.02f, 1.0f / 3.0f, 1.0f, true},
    {"SetTimeScale", nan, 0.02f, 1.0f / 3.0f, 1.0f, true},
    {"SetTimeScale", -1.0f, 0.02f, 1.0f / 3.0f, -1.0f, false},
    {"SetTimeScale", 99.5f, 0.02f, 1.0f / 3.0f, 99.5f, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.setter) + " " + std::to_string(c.value));
    // A new manager for each row, so a row starts from 0.02, 1/3 and 1 whatever the row before it
    // set.
    TimeManager time(kMemBaseObject, kCreateObjectDefault);
    SetManagerInSlot(kTimeManagerSlot, &time);
    LogCapture log;
    const std::vector<std::string> read = Split(Call(c.setter, c.value), ',');
    ASSERT_EQ(12u, read.size());
    EXPECT_FLOAT_EQ(c.fixedDelta, FromBits(read[kFixedDelta]));
    EXPECT_FLOAT_EQ(c.maximumDelta, FromBits(read[kMaximumDelta]));
    EXPECT_FLOAT_EQ(c.timeScale, FromBits(read[kTimeScale]));
    // The fixed record's smoothed delta has to move together with the step.
    EXPECT_FLOAT_EQ(c.fixedDelta, time.GetFixedTimeHolder().m_SmoothDeltaTime);
    const std::vector<LogCapture::Entry> entries = log.TakeEntries();
    if (c.refused)
    {
      ASSERT_EQ(1u, entries.size());
      EXPECT_EQ(kLogTypeError, entries[0].type);
      EXPECT_EQ(kRefused, entries[0].message);
    }
    else
    {
      // Clamping is silent; only a refused time scale writes to the log.
      EXPECT_TRUE(entries.empty());
    }
    // The manager ends with this pass of the loop, so the slot must let go of it first.
    SetManagerInSlot(kTimeManagerSlot, nullptr);
  }

  TimeManager time(kMemBaseObject, kCreateObjectDefault);
  SetManagerInSlot(kTimeManagerSlot, &time);
  Call("SetCaptureFramerate", int32_t{-3});
  // The value is stored as given, with no clamp to zero.
  EXPECT_EQ(-3, time.GetCaptureFramerate());
}

// Seed 0, then one draw of each kind. The integer draws are worked out by
// hand from the step; the shapes follow the reference formulas below, each
// in its own draw order.
TEST_F(TimeBindings, RandomDrawsFromTheSeededStateInEachCallsOrder)
{
  // The seed alone gives the state start-up would derive from it.
  EXPECT_EQ("0", Call("SetSeed", int32_t{0}));
  const Xorshift128& state = GetScriptingRandom();
  // The first word is the seed, and each later one is the word before it times 1812433253 plus 1,
  // modulo 2^32: 0, 1, 1812433254, 1900727103.
  EXPECT_EQ((std::vector<uint32_t>{0u, 1u, 1812433254u, 1900727103u}), (std::vector<uint32_t>{state.x, state.y, state.z, state.w}));

  const std::vector<std::string> drawn = Split(Call("DrawSequence", int32_t{0}), ',');
  ASSERT_EQ(13u, drawn.size());
  EXPECT_EQ("0", drawn[0]);   // the seed reads back until the first draw
  // The first step has x = 0, so the new w is just w ^ (w >> 19) = 1900727103 ^ 3625, whose low 23
  // bits are 4900118. Dividing by 2^23 - 1 puts it between 0 and 1.
  EXPECT_FLOAT_EQ(4900118.0f / 8388607.0f, FromBits(drawn[1]));
  // The draw weighs the minimum, not the maximum: t is about 0.584, so -3 and 5 give 5 - 8t, about
  // 0.327.
  EXPECT_FLOAT_EQ(4899638.0f / 8388607.0f * -3.0f + (1.0f - 4899638.0f / 8388607.0f) * 5.0f, FromBits(drawn[2]));
  EXPECT_EQ((std::vector<std::string>{"0", "5", "4", "-2041368792", "-3"}),
            std::vector<std::string>(drawn.begin() + 3, drawn.begin() + 8));

  Xorshift128 reference;
  reference.SetSeed(0);
  // Catches up with the seven draws behind fields 1 to 7. From here on, the reference must draw
  // exactly as often and in the same order as the scripts did.
  for (int i = 0; i < 7; ++i)
    reference.Next();
  auto value = [&] { return static_cast<float>(reference.Next() & 0x7FFFFFu) / 8388607.0f; };
  auto range = [&](float min, float max) {
    const float t = value();
    return (1.0f - t) * max + t * min;
  };
  auto expectNear = [](const std::string& field, std::vector<float> expected) {
    const std::vector<std::string> parts = Split(field, '/');
    ASSERT_EQ(expected.size(), parts.size()) << field;
    for (size_t i = 0; i < parts.size(); ++i)
      EXPECT_NEAR(expected[i], FromBits(parts[i]), 1e-5f) << field << " part " << i;
  };
  const float circleAngle = range(0.0f, 6.2831855f);
  // The square root spreads points evenly over the disc: a quarter of its area lies within radius
  // 0.5, the root of 0.25. The angle is drawn before the radius.
  const float circleRadius = std::sqrt(range(0.0f, 1.0f));
  expectNear(drawn[8], {circleRadius * std::cos(circleAngle), circleRadius * std::sin(circleAngle)});
  // An even height and an even angle give even points on the sphere; r is the radius of the circle
  // at height z.
  const float z = range(-1.0f, 1.0f);
  const float angle = range(0.0f, 6.2831855f);
  const float r = std::sqrt(1.0f - z * z);
  expectNear(drawn[9], {r * std::cos(angle), r * std::sin(angle), z});
  const float insideZ = range(-1.0f, 1.0f);
  const float insideAngle = range(0.0f, 6.2831855f);
  const float insideR = std::sqrt(1.0f - insideZ * insideZ);
  // A point inside is a surface point pulled inwards by a third draw. The cube root keeps the
  // volume even: 0.125 gives half the radius.
  const float scale = std::pow(value(), 0.33333334f);
  expectNear(drawn[10], {insideR * std::cos(insideAngle) * scale, insideR * std::sin(insideAngle) * scale, insideZ * scale});
  float q[4];
  for (float& part : q)
    part = range(-1.0f, 1.0f);
  const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  // q and -q are the same rotation, so the sign is chosen to make w non-negative.
  const float sign = q[3] < 0.0f ? -1.0f : 1.0f;
  expectNear(drawn[11], {sign * q[0] / length, sign * q[1] / length, sign * q[2] / length, sign * q[3] / length});
  // Once numbers are drawn the seed reads the state's moving x word.
  EXPECT_EQ(std::to_string(static_cast<int32_t>(reference.x)), drawn[12]);
  // One draw more or less on either side would shift the words, so this also checks the number of
  // draws.
  EXPECT_EQ(reference.x, GetScriptingRandom().x);
  EXPECT_EQ(reference.w, GetScriptingRandom().w);
}

TEST_F(TimeBindings, RandomResultsKeepToTheirRanges)
{
  EXPECT_EQ("ok", Call("RangesHold", int32_t{2000}));
}

TEST_F(TimeBindings, IsDebugBuildIsTheBuildSettingsFlag)
{
  // With no build settings in the slot the answer is false.
  EXPECT_EQ("False", Call("IsDebugBuild"));
  BuildSettings settings(kMemBaseObject, kCreateObjectDefault);
  SetManagerInSlot(kBuildSettingsSlot, &settings);
  settings.isDebugBuild = true;
  EXPECT_EQ("True", Call("IsDebugBuild"));
  // The flag is changed on the manager already in the slot, so the binding has to read it at the
  // time of the call.
  settings.isDebugBuild = false;
  EXPECT_EQ("False", Call("IsDebugBuild"));
}
