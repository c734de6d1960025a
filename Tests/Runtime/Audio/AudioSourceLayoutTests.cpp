// The stored form of the audio source and the listener: the version 3 bytes
// and type tree laid out by hand from the field table, and the older forms
// (version 2 curves over absolute distance, version 1 legacy volume rolloff)
// read in both byte orders.
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/StoredAudioSource.h"
#include "Tests/Support/ObjectDeleter.h"

namespace
{
// Creates a T through the class registry and hands it to a smart pointer whose deleter is
// ObjectDeleter, so each test owns its objects and drops them at scope end. The static_cast is
// unchecked: it relies on T::kClassID naming the class T itself.
template<class T>
std::unique_ptr<T, ObjectDeleter> Make()
{
  return std::unique_ptr<T, ObjectDeleter>(static_cast<T*>(CreateObjectOfClass(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault)));
}

// One key curve: count, key (time, value, in, out), pre and post rules.
ByteBuilder& CurveBytes(ByteBuilder& b, float time, float value)
{
  // Writes 28 bytes: 4 for the count, 16 for the key and 8 for the two rules. Both slopes are zero
  // and there is one key, so the curve is the constant given as value. The same builder is
  // returned for chaining.
  return b.I32(1).F32(time).F32(value).F32(0).F32(0).I32(2).I32(2);
}

// Reads hand-laid bytes into a source, checks each getter, then writes the source back and expects
// the same bytes. A field moved, resized or left unaligned in the transfer breaks the size, the
// values or the round trip.
TEST(AudioSourceLayout, Version3BytesAndTypeTreeFollowTheFieldTable)
{
  auto source = Make<AudioSource>();
  ByteBuilder b;
  // Each of the first three rows fills 12 bytes: two 4-byte values, then one or two single-byte
  // flags padded to the next multiple of 4. Without the padding every later field would be read
  // from the wrong offset.
  b.I32(0).I32(0).U8(1).AlignTo(4);           // m_GameObject, m_Enabled
  b.I32(0).I32(0).U8(0).AlignTo(4);           // m_audioClip, m_PlayOnAwake
  b.F32(0.5f).F32(1.5f).U8(1).U8(1).AlignTo(4); // m_Volume, m_Pitch, Loop, Mute
  b.I32(7).F32(2.0f).F32(3.0f).F32(30.0f).F32(-0.25f).I32(1).U8(1).AlignTo(4);
  CurveBytes(b, 0.0f, 0.75f); // rolloffCustomCurve
  CurveBytes(b, 0.0f, 0.5f);  // panLevelCustomCurve
  CurveBytes(b, 0.0f, 0.25f); // spreadCustomCurve
  // 36 + 28 + 84 = 148 bytes. Checking the builder first means a slip in the hand layout stops the
  // test here and is not mistaken for a fault in the reader.
  ASSERT_EQ(b.Size(), 3u * 12u + 28u + 3u * 28u);
  EXPECT_EQ(b.Size(), ReadStream<StreamReadTransfer>(b.Data(), *source));
  EXPECT_FALSE(source->GetPlayOnAwake());
  EXPECT_EQ(source->GetVolume(), 0.5f);
  EXPECT_EQ(source->GetPitch(), 1.5f);
  EXPECT_TRUE(source->GetLoop());
  EXPECT_TRUE(source->GetMute());
  EXPECT_EQ(source->GetPriority(), 7);
  EXPECT_EQ(source->GetDopplerLevel(), 2.0f);
  EXPECT_EQ(source->GetMinDistance(), 3.0f);
  EXPECT_EQ(source->GetMaxDistance(), 30.0f);
  EXPECT_EQ(source->GetPan(), -0.25f);
  EXPECT_EQ(source->GetRolloffMode(), kRolloffLinear);
  EXPECT_TRUE(source->GetBypassEffects());
  EXPECT_EQ(source->GetRolloffCustomCurve().GetKey(0).value, 0.75f);
  EXPECT_EQ(source->GetPanLevel(), 0.5f);
  // Spread is stored as a fraction of a full turn: the key value 0.25 reads back as 0.25 × 360 =
  // 90 degrees.
  EXPECT_EQ(source->GetSpread(), 90.0f);
  EXPECT_EQ(b.Data(), WriteStream<StreamWriteTransfer>(*source));

  const TypeTree tree = GenerateTree(*source);
  EXPECT_STREQ("AudioSource", tree.typeName.c_str());
  EXPECT_EQ(3, tree.version);
  const std::pair<const char*, const char*> fields[] = {
    {"PPtr<GameObject>", "m_GameObject"}, {"UInt8", "m_Enabled"}, {"PPtr<AudioClip>", "m_audioClip"},
    {"bool", "m_PlayOnAwake"}, {"float", "m_Volume"}, {"float", "m_Pitch"}, {"bool", "Loop"}, {"bool", "Mute"},
    {"int", "Priority"}, {"float", "DopplerLevel"}, {"float", "MinDistance"}, {"float", "MaxDistance"},
    {"float", "Pan2D"}, {"SInt32", "rolloffMode"}, {"bool", "BypassEffects"}, {"AnimationCurve", "rolloffCustomCurve"},
    {"AnimationCurve", "panLevelCustomCurve"}, {"AnimationCurve", "spreadCustomCurve"}};
  // This must be an assertion that stops the test: the loop below advances node once per expected
  // field and would run past the end of a shorter child list.
  ASSERT_EQ(std::size(fields), tree.children.size());
  auto node = tree.children.begin();
  for (const auto& [type, name] : fields)
  {
    EXPECT_STREQ(type, node->typeName.c_str());
    EXPECT_STREQ(name, node->fieldName.c_str());
    // Of the 18 fields, m_PlayOnAwake must carry the 0x800 bit and the other 17 must lack it.
    // Wrapping name in std::string makes this a comparison of text, not of pointers.
    const TransferMetaFlags editorFlag = std::string(name) == "m_PlayOnAwake" ? 0x800u : 0u;
    EXPECT_EQ(editorFlag, node->metaFlags & 0x800u) << name;
    ++node;
  }

  // The listener stores only the behaviour's fields.
  auto listener = Make<AudioListener>();
  // The same 12-byte opening as the source: an empty game object reference, then the enabled flag
  // padded to 4 bytes.
  ByteBuilder l;
  l.I32(0).I32(0).U8(1).AlignTo(4);
  EXPECT_EQ(l.Data(), WriteStream<StreamWriteTransfer>(*listener));
  EXPECT_EQ(2u, GenerateTree(*listener).children.size());
}

TEST(AudioSourceLayout, Version2CurvesOverAbsoluteDistanceAreRescaledToTheMaximum)
{
  for (bool swapped : {false, true})
  {
    SCOPED_TRACE(swapped ? "swapped" : "native");
    // The curve is built over real distances 0, 5 and 10 with a maximum of 10, so after loading
    // the key times should be 0, 0.5 and 1.
    StoredAudioSource stored;
    stored.maxDistance = 10.0f;
    stored.rolloffMode = kRolloffCustom;
    Keyframe keys[3] = {Keyframe(0, 1), Keyframe(5, 0.5f), Keyframe(10, 0)};
    // The middle slope follows the line between the keys, (0.5 - 1) / 5 = -0.1 per unit of
    // distance. Dividing the times by 10 makes the same line ten times steeper, so the conversion
    // has to scale slopes as well as times.
    keys[1].inSlope = keys[1].outSlope = -0.1f;
    stored.rolloff.Assign(keys, keys + 3);
    // Taken from the stored curve before loading, so the expected gain doesn't depend on the
    // conversion. The point lies between two keys, where the result depends on the slopes too.
    const float midway = stored.rolloff.EvaluateWithoutCache(7.5f);
    auto source = Make<AudioSource>();
    SafeReadAs(stored, *source, swapped);
    source->CheckConsistency();
    const AnimationCurve& curve = source->GetRolloffCustomCurve();
    ASSERT_EQ(curve.GetKeyCount(), 3);
    EXPECT_EQ(curve.GetKey(1).time, 0.5f);
    EXPECT_EQ(curve.GetKey(2).time, 1.0f);
    // The same gain at the same distance, between the keys too.
    EXPECT_NEAR(source->GetRolloff(7.5f), midway, 1e-5f);
    EXPECT_NEAR(curve.EvaluateWithoutCache(0.75f), midway, 1e-5f);
  }
}

TEST(AudioSourceLayout, LoadedDistancesAndLevelsAreClamped)
{
  StoredAudioSource stored;
  stored.minDistance = 20.0f;
  stored.maxDistance = 20.0f;
  stored.volume = 3.0f;
  stored.priority = 400;
  stored.pitch = -7.0f;
  auto source = Make<AudioSource>();
  SafeReadAs(stored, *source);
  source->CheckConsistency();
  // The loaded maximum is pushed just above the minimum. Floats near 20 are about 0.0000019 apart,
  // so adding 0.000001 rounds up to the next float and the two distances really differ.
  // SetMaxDistance behaves differently: it allows the maximum to equal the minimum.
  EXPECT_EQ(source->GetMaxDistance(), 20.0f + 0.000001f);
  EXPECT_EQ(source->GetVolume(), 1.0f);
  EXPECT_EQ(source->GetPriority(), 255);
  EXPECT_EQ(source->GetPitch(), -3.0f);
  // Empty curves get their defaults.
  EXPECT_EQ(source->GetRolloffCustomCurve().GetKeyCount(), 2);
  EXPECT_EQ(source->GetPanLevel(), 1.0f);
  EXPECT_EQ(source->GetSpread(), 0.0f);
}

TEST(AudioSourceLayout, Version1LegacyRolloffBecomesTheCustomCurve)
{
  for (bool swapped : {false, true})
  {
    SCOPED_TRACE(swapped ? "swapped" : "native");
    StoredAudioSource stored;
    stored.version = 1;
    stored.volume = 0.8f;
    stored.minVolume = 0.1f;
    stored.maxVolume = 0.7f;
    stored.rolloffFactor = 0.5f;
    stored.loop = true;
    auto source = Make<AudioSource>();
    SafeReadAs(stored, *source, swapped);
    source->CheckConsistency();
    EXPECT_TRUE(source->GetLoop());
    EXPECT_EQ(source->GetRolloffMode(), kRolloffCustom);
    EXPECT_EQ(source->GetMaxDistance(), 500.0f);
    // gain(d) = clamp(0.8 / (1 + 0.5 (d - 1)), 0.1, 0.7); keys at 0, 0.1,
    // 0.2, ... 409.6 and 500, over distance / 500.
    const auto gain = [](float d) { return std::min(std::max(0.8f / (1.0f + 0.5f * (d - 1.0f)), 0.1f), 0.7f); };
    const AnimationCurve& curve = source->GetRolloffCustomCurve();
    // One key at zero, 13 doubling from 0.1 up to 0.1 × 4096 = 409.6, and one at the maximum. The
    // next doubling, 819.2, would lie beyond 500.
    ASSERT_EQ(curve.GetKeyCount(), 1 + 13 + 1);
    EXPECT_EQ(curve.GetKey(0).time, 0.0f);
    // At distance 0 the formula gives 0.8 / 0.5 = 1.6, which the upper limit cuts to 0.7.
    EXPECT_EQ(curve.GetKey(0).value, 0.7f);
    float d = 0.1f;
    for (int i = 1; i <= 13; ++i, d *= 2.0f)
    {
      EXPECT_FLOAT_EQ(curve.GetKey(i).time, d / 500.0f);
      EXPECT_FLOAT_EQ(curve.GetKey(i).value, gain(d));
    }
    // At d = 3.2 the gain falls with slope -0.8 × 0.5 / 2.1² per unit of
    // distance, 500 times that per unit of the curve's time.
    const float h = 0.32f;
    // Key 6 stands at 0.1 × 32 = 3.2. The expected slope is the forward difference over h, a tenth
    // of that distance: (0.35398 - 0.38095) / 0.32 × 500, about -42.1. The exact derivative would
    // give about -45.4, well outside the tolerance, so replacing the difference by the derivative
    // fails here.
    EXPECT_NEAR(curve.GetKey(6).outSlope, (gain(3.2f + h) - gain(3.2f)) / h * 500.0f, 1e-2f);
    EXPECT_EQ(curve.GetKey(14).time, 1.0f);
    // The formula alone would give 0.8 / 250.5, about 0.003, so the last key holds the lower limit
    // 0.1.
    EXPECT_FLOAT_EQ(curve.GetKey(14).value, gain(500.0f));
    EXPECT_NEAR(source->GetRolloff(3.2f), gain(3.2f), 1e-5f);
  }
}
} // namespace
