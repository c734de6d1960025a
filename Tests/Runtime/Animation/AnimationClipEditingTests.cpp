// Editing a clip at run time: its time range, setting and removing curves,
// events, clearing, cropping to a frame range, and the change notification
// its users get, down to the clip's destruction.
#include <gtest/gtest.h>
#include <climits>
#include <cmath>
#include <string>
#include <vector>
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationState.h"
#include "Tests/Runtime/Animation/AnimationClipTestSupport.h"
#include "Tests/Runtime/Animation/CurveTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"

namespace
{
// Installs a callback that records each notification and, for a clip being
// destroyed, drops the users as the animation states do.
class ChangeRecorder
{
public:
  // The recorder must be declared before the clips of a test. Locals are destroyed in reverse
  // order, so the clips then go while Record is still installed.
  ChangeRecorder()
  {
    // The list is static and outlives each recorder, so entries of an earlier test have to be
    // dropped here.
    Calls().clear();
    AnimationClip::SetClipChangedCallback(&Record);
  }
  // Back to the states' callback that the class system installed: later
  // suites play clips and rely on it.
  ~ChangeRecorder() { AnimationClip::SetClipChangedCallback(&AnimationState::OnClipChanged); }

  struct Call
  {
    // Null when the notification comes from a clip's destruction, otherwise the clip that changed.
    AnimationClip* clip;
    // The length of the user list on entry to the callback, before Record empties it.
    size_t users;
  };
  // The callback is a plain static function without a recorder instance, so the calls are kept in
  // a function-local static that both Record and the tests can reach.
  static std::vector<Call>& Calls()
  {
    static std::vector<Call> calls;
    return calls;
  }

private:
  static void Record(AnimationClip* clip, AnimationClip::Users& users)
  {
    // The size is taken before the list is cleared below; the other way round, a destruction would
    // be recorded with 0 users.
    Calls().push_back({clip, users.size()});
    if (clip == nullptr)
      users.clear();
  }
};

// Each pair is a key's time followed by its value.
AnimationCurve FloatKeys(std::initializer_list<std::pair<float, float>> keys)
{
  return MakeCurve<float>(keys);
}

const char kNoComponentText[] = "Can't assign curve because the type does not inherit from Component.";
}

TEST(AnimationClipEditing, RangesFromCurvesAndEvents)
{
  ChangeRecorder recorder;
  ScopedClip clip;
  // With neither curves nor events the range falls back to 0 to 1.
  EXPECT_EQ(std::make_pair(0.0f, 1.0f), clip->GetRange());

  ScopedClip eventOnly;
  AnimationEvent event;
  event.time = 2.5f;
  eventOnly->AddEvent(event);
  // One event alone gives a range of zero length, which starts and ends at its time.
  EXPECT_EQ(std::make_pair(2.5f, 2.5f), eventOnly->GetRange());

  const AnimationCurve rotationX = FloatKeys({{0.0f, 0.0f}, {1.0f, 0.5f}});
  const AnimationCurve speed = FloatKeys({{0.5f, 1.0f}, {1.5f, 2.0f}});
  clip->SetCurve("", 4, PPtr<MonoScript>(), "m_LocalRotation.x", &rotationX);
  clip->SetCurve("", 114, PPtr<MonoScript>::FromInstanceID(3), "speed", &speed);
  // The range is the union of both curves: the start is the smaller of 0 and 0.5, the end the
  // larger of 1 and 1.5.
  EXPECT_EQ(std::make_pair(0.0f, 1.5f), clip->GetRange());
  // Cached until the next change.
  EXPECT_EQ(std::make_pair(0.0f, 1.5f), clip->GetCachedRange());
  // A null curve pointer asks for removal. The path, class, script and property must name the
  // record as they did when it was set.
  clip->SetCurve("", 114, PPtr<MonoScript>::FromInstanceID(3), "speed", nullptr);
  // An infinite start marks the cached range as out of date. GetCachedRange returns it as it is,
  // while GetRange computes the range again, here from the rotation curve that is left.
  EXPECT_EQ(INFINITY, clip->GetCachedRange().first);
  EXPECT_EQ(std::make_pair(0.0f, 1.0f), clip->GetRange());
}

TEST(AnimationClipEditing, SettingAndRemovingCurves)
{
  ChangeRecorder recorder;
  ScopedClip clip;
  ChangeRecorder::Calls().clear();
  const AnimationCurve keys = FloatKeys({{0.0f, 0.25f}, {1.0f, 0.75f}});

  // x and then y of one path make one record.
  clip->SetCurve("arm", 4, PPtr<MonoScript>(), "m_LocalRotation.x", &keys);
  // The spellings with and without the "m_" prefix address the same property, so y joins the
  // record that x created. Each call still notifies, hence two recorded calls below for one
  // record.
  clip->SetCurve("arm", 4, PPtr<MonoScript>(), "localRotation.y", &keys);
  ASSERT_EQ(1u, clip->GetRotationCurves().size());
  EXPECT_EQ(0.75f, clip->GetRotationCurves()[0].curve.GetKey(1).value.x);
  EXPECT_EQ(0.75f, clip->GetRotationCurves()[0].curve.GetKey(1).value.y);
  EXPECT_EQ(2u, ChangeRecorder::Calls().size());

  // The cases run in order on one clip, and each starts from the curves the previous one left, so
  // moving or dropping a row changes the counts expected after it. The clip enters the table with
  // the "arm" rotation curve set above.
  const struct
  {
    const char* path;
    int32_t classID;
    const char* property;
    bool withCurve;
    // The complete message expected, or null when the call must log nothing.
    const char* error;
    // Sizes of the four curve lists after the call, not changes made by it.
    size_t rotations, positions, scales, floats;
    // An error does not settle this alone. Refused removals and a class that is no Component leave
    // the clip unnotified, while an invalid axis letter logs its error and still notifies.
    // Removing a curve that does not exist does neither.
    bool notified;
  } cases[] = {
    // Removing one component is refused and keeps the curve.
    {"arm", 4, "m_LocalRotation.x", false,
     "Can't remove individual animation rotation curve m_LocalRotation.x you must remove the entire animation curve with m_LocalRotation.",
     1, 0, 0, 0, false},
    {"arm", -1, "m_LocalRotation.x", true, kNoComponentText, 1, 0, 0, 0, false},
    {"leg", 4, "m_LocalPosition.z", true, nullptr, 1, 1, 0, 0, true},
    {"leg", 4, "localPosition.w", true, "Can't assign curve because localPosition.w is not a valid Transform property.", 1, 1, 0, 0, true},
    {"hand", 4, "m_LocalScale.q", true, "Can't assign curve because m_LocalScale.q is not a valid Transform property.", 1, 1, 1, 0, true},
    {"leg", 4, "m_LocalPosition.y", false,
     "Can't remove individual position animation curve m_LocalPosition.y you must remove the entire animation curve with m_LocalPosition.",
     1, 1, 1, 0, false},
    {"hand", 4, "localScale.x", false,
     "Can't remove individual scale animation curve localScale.x you must remove the entire animation curve with m_LocalScale.",
     1, 1, 1, 0, false},
    // An unprefixed transform property is a float curve of class 4.
    {"arm", 4, "m_Enabled", true, nullptr, 1, 1, 1, 1, true},
    {"arm", 4, "m_LocalRotation", false, nullptr, 0, 1, 1, 1, true},
    {"nowhere", 4, "localPosition", false, nullptr, 0, 1, 1, 1, false},
    {"leg", 4, "localPosition", false, nullptr, 0, 0, 1, 1, true},
    {"arm", 4, "m_Enabled", false, nullptr, 0, 0, 1, 0, true},
    {"arm", 4, "m_Enabled", false, nullptr, 0, 0, 1, 0, false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.path << " " << c.property << " " << c.withCurve);
    LogCapture log;
    // Cleared for each row, so that the count below belongs to this one call.
    ChangeRecorder::Calls().clear();
    clip->SetCurve(c.path, c.classID, PPtr<MonoScript>(), c.property, c.withCurve ? &keys : nullptr);
    const std::vector<std::string> messages = log.Take();
    if (c.error != nullptr)
    {
      ASSERT_EQ(1u, messages.size());
      EXPECT_EQ(c.error, messages[0]);
    }
    else
      EXPECT_TRUE(messages.empty());
    EXPECT_EQ(c.rotations, clip->GetRotationCurves().size());
    EXPECT_EQ(c.positions, clip->GetPositionCurves().size());
    EXPECT_EQ(c.scales, clip->GetScaleCurves().size());
    EXPECT_EQ(c.floats, clip->GetFloatCurves().size());
    EXPECT_EQ(c.notified ? 1u : 0u, ChangeRecorder::Calls().size());
  }
  // The scale record made for an invalid letter has no keys.
  EXPECT_EQ(0, clip->GetScaleCurves()[0].curve.GetKeyCount());

  // Float curves that differ only in their script are separate records.
  clip->SetCurve("", 114, PPtr<MonoScript>::FromInstanceID(1), "speed", &keys);
  // The table left no float curves, so the two records counted below are those of scripts 1 and 2.
  // The repeated call for script 2 replaces its curve and adds no third record.
  clip->SetCurve("", 114, PPtr<MonoScript>::FromInstanceID(2), "speed", &keys);
  clip->SetCurve("", 114, PPtr<MonoScript>::FromInstanceID(2), "speed", &keys);
  EXPECT_EQ(2u, clip->GetFloatCurves().size());
}

TEST(AnimationClipEditing, EventsClearingAndContinuity)
{
  ChangeRecorder recorder;
  ScopedClip clip;
  for (const char* name : {"a", "b"})
  {
    AnimationEvent event;
    event.time = 1.0f;
    event.functionName = name;
    clip->AddEvent(event);
  }
  // Added last but earliest in time, so it has to be inserted at the front and not appended.
  AnimationEvent early;
  early.time = 0.5f;
  early.functionName = "early";
  clip->AddEvent(early);
  // A new event goes before events of equal time.
  std::vector<std::string> order;
  for (const AnimationEvent& event : clip->GetEvents())
    order.push_back(event.functionName.c_str());
  EXPECT_EQ((std::vector<std::string>{"early", "b", "a"}), order);

  // The last key lies at 3.0, beyond every event, so the range shrinks visibly once the curves are
  // gone.
  const AnimationCurve keys = FloatKeys({{0.0f, 0.0f}, {3.0f, 1.0f}});
  clip->SetCurve("", 4, PPtr<MonoScript>(), "m_LocalRotation.w", &keys);
  EXPECT_EQ(std::make_pair(0.0f, 3.0f), clip->GetRange());
  ChangeRecorder::Calls().clear();
  // Only the curves go. The range is then that of the three events, from 0.5 to 1.0, and the whole
  // clearing sends one notification.
  clip->ClearCurves();
  EXPECT_EQ(3u, clip->GetEvents().size());
  EXPECT_EQ(std::make_pair(0.5f, 1.0f), clip->GetRange());
  ASSERT_EQ(1u, ChangeRecorder::Calls().size());
  EXPECT_EQ(&*clip, ChangeRecorder::Calls()[0].clip);

  // Continuity notifies but keeps the cached range.
  ChangeRecorder::Calls().clear();
  clip->EnsureQuaternionContinuity();
  EXPECT_EQ(1u, ChangeRecorder::Calls().size());
  // Had the cache been dropped, as SetCurve does, the start would read as infinity here.
  EXPECT_EQ(std::make_pair(0.5f, 1.0f), clip->GetCachedRange());
}

TEST(AnimationClipEditing, DestroyingAClipTellsItsUsersAndEmptiesTheList)
{
  ChangeRecorder recorder;
  ScopedClip clip;
  ChangeRecorder::Calls().clear();
  // Bare list nodes are enough: the recorder only counts the users and unlinks them.
  ListNode<AnimationState> first, second;
  clip->GetUsers().push_back(first);
  clip->GetUsers().push_back(second);
  // An ordinary change passes the live clip, so Record leaves the list alone and both nodes are
  // still there for the destruction below.
  clip->ClipWasModified();
  ASSERT_EQ(1u, ChangeRecorder::Calls().size());
  EXPECT_EQ(2u, ChangeRecorder::Calls()[0].users);
  clip.Destroy();
  ASSERT_EQ(2u, ChangeRecorder::Calls().size());
  // Destruction is reported with a null clip but with the full user list, so the callback can
  // still detach the users.
  EXPECT_EQ(nullptr, ChangeRecorder::Calls()[1].clip);
  EXPECT_EQ(2u, ChangeRecorder::Calls()[1].users);
  // The nodes were unlinked by the clear in Record.
  EXPECT_FALSE(first.IsInList());
  EXPECT_FALSE(second.IsInList());
}

TEST(AnimationClipEditing, CroppingToAFrameRange)
{
  ChangeRecorder recorder;
  // Keys every frame at 10 frames a second, frames 0 to 10.
  std::initializer_list<std::pair<float, float>> frames = {{0.0f, 0.0f}, {0.1f, 1.0f}, {0.2f, 2.0f}, {0.3f, 3.0f}, {0.4f, 4.0f},
                                                           {0.5f, 5.0f}, {0.6f, 6.0f}, {0.7f, 7.0f}, {0.8f, 8.0f}, {0.9f, 9.0f},
                                                           {1.0f, 10.0f}};
  auto makeClip = [&](ScopedClip& clip) {
    // At 10 samples a second one frame lasts 0.1 seconds, so frame n falls on the key at n / 10.
    clip->SetSampleRate(10.0f);
    const AnimationCurve keys = MakeCurve<float>(frames);
    // A single key between frames 9 and 10, outside the range 2 to 6 cropped below.
    const AnimationCurve single = FloatKeys({{0.95f, 1.0f}});
    clip->SetCurve("", 4, PPtr<MonoScript>(), "m_LocalPosition.x", &keys);
    clip->SetCurve("", 4, PPtr<MonoScript>(), "m_LocalRotation.w", &keys);
    clip->SetCurve("", 114, PPtr<MonoScript>(), "speed", &keys);
    clip->SetCurve("", 114, PPtr<MonoScript>(), "lonely", &single);
  };

  {
    ScopedClip clip;
    makeClip(clip);
    ChangeRecorder::Calls().clear();
    // The frames come in either order; a one-key curve outside them goes.
    clip->CropToFrameRange(6, 2, false);
    // Unlike SetCurve and ClearCurves, cropping sends no notification.
    EXPECT_TRUE(ChangeRecorder::Calls().empty());
    ASSERT_EQ(1u, clip->GetFloatCurves().size());
    const AnimationCurve& speed = clip->GetFloatCurves()[0].curve;
    // Frames 2 to 6 inclusive make five keys. Times are shifted so that the first frame lands on
    // 0, while values stay: frame 2 becomes time 0 with value 2, and frame 6 becomes time 0.4.
    ASSERT_EQ(5, speed.GetKeyCount());
    EXPECT_NEAR(0.0f, speed.GetKey(0).time, 1e-5f);
    EXPECT_NEAR(2.0f, speed.GetKey(0).value, 1e-5f);
    EXPECT_NEAR(0.4f, speed.GetKey(4).time, 1e-5f);
    // Script wrap number 1 (once) is the clamp rule.
    EXPECT_EQ(kCurveWrapClamp, speed.GetPreInfinityInternal());
    EXPECT_EQ(kCurveWrapClamp, speed.GetPostInfinityInternal());
    EXPECT_EQ(1u, clip->GetPositionCurves().size());
    EXPECT_EQ(1u, clip->GetRotationCurves().size());
  }
  {
    // A loop frame closes each curve one frame after the last.
    ScopedClip clip;
    makeClip(clip);
    clip->CropToFrameRange(0, 3, true);
    const AnimationCurve& speed = clip->GetFloatCurves()[0].curve;
    // Frames 0 to 3 give four keys and the loop frame a fifth, at frame 4 or 0.4 seconds. It
    // repeats the first key's value 0 instead of the 4 the source curve has there.
    ASSERT_EQ(5, speed.GetKeyCount());
    EXPECT_NEAR(0.4f, speed.GetKey(4).time, 1e-5f);
    EXPECT_EQ(speed.GetKey(0).value, speed.GetKey(4).value);
  }
  {
    // The widest frame range: last - first + 1 does not fit 32 bits.
    ScopedClip clip;
    makeClip(clip);
    // The ends are given in reverse as well. INT_MAX - INT_MIN + 1 is 4294967296, or 2 to the
    // 32nd, so the frame count needs a wider type; the key times only have to stay finite.
    clip->CropToFrameRange(INT_MAX, INT_MIN, true);
    for (const FloatCurve& record : clip->GetFloatCurves())
      for (const Keyframe& key : record.curve.GetKeys())
        EXPECT_TRUE(std::isfinite(key.time));
  }
  for (float rate : {0.0f, -1.0f, NAN, INFINITY})
  {
    SCOPED_TRACE(rate);
    ScopedClip clip;
    makeClip(clip);
    clip->SetName("run");
    // Set after makeClip, which sets the rate to 10 itself.
    clip->SetSampleRate(rate);
    // The capture starts after the setup, so the single message expected comes from the crop.
    LogCapture log;
    clip->CropToFrameRange(2, 6, false);
    const std::vector<std::string> messages = log.Take();
    ASSERT_EQ(1u, messages.size());
    EXPECT_NE(std::string::npos, messages[0].find("Animation Clip run"));
    // The clip is left as it was: "lonely" is still there although it lies outside frames 2 to 6,
    // and "speed" keeps its 11 keys.
    EXPECT_EQ(2u, clip->GetFloatCurves().size());
    EXPECT_EQ(11, clip->GetFloatCurves()[0].curve.GetKeyCount());
  }
}
