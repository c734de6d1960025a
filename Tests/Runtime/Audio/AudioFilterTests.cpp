// The filter components, the reverb filter and the reverb zone on game
// objects with a source or the listener: their stored layouts, the clamps
// and presets of their settings, what reaches their kit units, and what the
// render-to-memory output hears of them.
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>
#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Audio/AudioReverbFilter.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Runtime/Audio/AudioSceneSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/ByteBuilder.h"

namespace
{
// A scene whose filter hooks are the filter classes' own (other tests of
// this process install and take away their own).
struct FilterScene : AudioScene
{
  // The hook table is shared by the whole process. The base scene, with its sound system and
  // world, is complete before this body runs, so the filters attached later find the hooks in
  // place.
  FilterScene() { AudioFilter::InstallFilterUnitHooks(); }
  // This body runs before the base's members are destroyed, so the hooks are already gone when the
  // world takes down its game objects and their filters.
  ~FilterScene() { AudioFilter::RemoveFilterUnitHooks(); }

  // Creates the component by its class ID and hands it to the game object. The cast is unchecked
  // and relies on T::kClassID naming T itself. The reference returned is for use only: nothing
  // here deletes the component, unlike Free below.
  template<class T>
  T& Attach(GameObject& gameObject)
  {
    auto* component = static_cast<T*>(CreateObjectOfClass(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    gameObject.AttachComponent(*component);
    return *component;
  }
};

// Owns a component that is attached to no game object and deletes it at the end of the scope, so
// layouts can be examined without a sound system or a world.
template<class T>
struct Free
{
  explicit Free() : object(static_cast<T*>(CreateObjectOfClass(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault))) {}
  ~Free() { DeleteObject(object); }
  T* operator->() { return object; }
  T* object;
};

// Reads one setting back from the unit itself, which shows what was really sent rather than what
// the component stores. EXPECT does not stop the test, so the value starts at -1 to be defined
// even if the call fails.
float Parameter(AudioKit::DSP* unit, int index)
{
  float value = -1.0f;
  EXPECT_EQ(unit->getParameter(index, &value), AudioKit::OK);
  return value;
}

// The low-pass filter as version 2 stored it.
struct StoredLowPassV2
{
  // Gives the component's class name, not this struct's, so the data written from here passes for
  // that of a real low-pass filter.
  static const char* GetClassStringStatic() { return "AudioLowPassFilter"; }
  uint8_t enabled = 1;
  float cutoff = 5000.0f, q = 1.0f;
  AnimationCurve curve;
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.TransferWithTypeString(enabled, "m_Enabled", "UInt8");
    // The switch takes a single byte; the padding brings the floats after it back to a four-byte
    // boundary, as in the echo bytes built below.
    transfer.Align();
    // The current class declares version 3, as the layout test expects, so data marked 2 is
    // recognisably older.
    transfer.DeclareVersion(2);
    transfer.Transfer(cutoff, "m_CutoffFrequency");
    transfer.Transfer(q, "m_LowpassResonanceQ");
    transfer.Transfer(curve, "lowpassLevelCustomCurve");
  }
};
} // namespace

TEST(AudioFilterLayout, TypeTreesFollowTheFieldTables)
{
  using Fields = std::vector<std::pair<const char*, const char*>>;
  // These two fields open the layout of all five components, so each case lists only what its
  // class adds after them. Order counts as much as names and types.
  const Fields behaviour = {{"PPtr<GameObject>", "m_GameObject"}, {"UInt8", "m_Enabled"}};
  auto withBehaviour = [&](Fields own) {
    Fields all = behaviour;
    all.insert(all.end(), own.begin(), own.end());
    return all;
  };
  Free<AudioEchoFilter> echo;
  Free<AudioChorusFilter> chorus;
  Free<AudioLowPassFilter> lowPass;
  Free<AudioReverbFilter> reverb;
  Free<AudioReverbZone> zone;
  const struct
  {
    TypeTree tree;
    int version;
    Fields fields;
  } cases[] = {
    {GenerateTree(*echo.object), 1,
     withBehaviour({{"unsigned int", "m_Delay"}, {"float", "m_DecayRatio"}, {"float", "m_WetMix"}, {"float", "m_DryMix"}})},
    {GenerateTree(*chorus.object), 1,
     withBehaviour({{"float", "m_DryMix"}, {"float", "m_WetMix1"}, {"float", "m_WetMix2"}, {"float", "m_WetMix3"},
                    {"float", "m_Delay"}, {"float", "m_Rate"}, {"float", "m_Depth"}, {"float", "m_FeedBack"}})},
    {GenerateTree(*lowPass.object), 3,
     withBehaviour({{"float", "m_CutoffFrequency"}, {"float", "m_LowpassResonanceQ"}, {"AnimationCurve", "lowpassLevelCustomCurve"}})},
    {GenerateTree(*reverb.object), 1,
     withBehaviour({{"float", "m_DryLevel"}, {"float", "m_Room"}, {"float", "m_RoomHF"}, {"float", "m_RoomRolloff"},
                    {"float", "m_DecayTime"}, {"float", "m_DecayHFRatio"}, {"float", "m_ReflectionsLevel"},
                    {"float", "m_ReverbLevel"}, {"float", "m_ReverbDelay"}, {"float", "m_Diffusion"}, {"float", "m_Density"},
                    {"float", "m_HFReference"}, {"float", "m_RoomLF"}, {"float", "m_LFReference"},
                    {"float", "m_ReflectionsDelay"}, {"int", "m_ReverbPreset"}})},
    {GenerateTree(*zone.object), 1,
     withBehaviour({{"float", "m_MinDistance"}, {"float", "m_MaxDistance"}, {"int", "m_ReverbPreset"}, {"int", "m_Room"},
                    {"int", "m_RoomHF"}, {"float", "m_DecayTime"}, {"float", "m_DecayHFRatio"}, {"int", "m_Reflections"},
                    {"float", "m_ReflectionsDelay"}, {"int", "m_Reverb"}, {"float", "m_ReverbDelay"},
                    {"float", "m_HFReference"}, {"float", "m_RoomRolloffFactor"}, {"float", "m_Diffusion"},
                    {"float", "m_Density"}, {"float", "m_LFReference"}, {"int", "m_RoomLF"}})}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.tree.typeName.c_str());
    EXPECT_EQ(c.version, c.tree.version);
    // This must be an ASSERT: the loop below advances through the children once per expected field
    // and would run past their end if the tree had fewer.
    ASSERT_EQ(c.fields.size(), c.tree.children.size());
    auto node = c.tree.children.begin();
    for (const auto& [type, name] : c.fields)
    {
      EXPECT_STREQ(type, node->typeName.c_str());
      EXPECT_STREQ(name, node->fieldName.c_str());
      ++node;
    }
  }
  // The echo filter's bytes: owner link, switch, then 700 ms, 0.25, wet 0.5, dry 0.75.
  ByteBuilder b;
  // The two link words and the switch take 9 bytes, padded to 12; the four 4-byte values then
  // bring the total to 28.
  b.I32(0).I32(0).U8(1).AlignTo(4).U32(700).F32(0.25f).F32(0.5f).F32(0.75f);
  // The read has to use up exactly the bytes built. A missing, extra or wider field would change
  // the count even if the values checked below happened to match.
  EXPECT_EQ(b.Size(), ReadStream<StreamReadTransfer>(b.Data(), *echo.object));
  EXPECT_EQ(echo->m_Delay, 700u);
  EXPECT_EQ(echo->m_WetMix, 0.5f);
  EXPECT_EQ(echo->m_DryMix, 0.75f);
}

TEST(AudioFilterSettings, StoredValuesAreClampedAndTheUnitTakesThem)
{
  FilterScene scene;
  GameObject& ear = scene.world.AddGameObject("ear", Vector3f(0, 0, 0));
  auto& chorus = scene.Attach<AudioChorusFilter>(ear);
  auto& echo = scene.Attach<AudioEchoFilter>(ear);
  auto& lowPass = scene.Attach<AudioLowPassFilter>(ear);
  // A fresh low-pass filter's curve stands for its 5000 Hz cutoff.
  ASSERT_EQ(lowPass.GetLowpassLevelCustomCurve().GetKeyCount(), 1);
  EXPECT_EQ(lowPass.GetLowpassLevelCustomCurve().GetKey(0).time, 0.0f);
  EXPECT_EQ(lowPass.GetLowpassLevelCustomCurve().GetKey(0).value, 0.77272725f);

  chorus.m_Delay = 0.0f;
  chorus.m_Rate = 25.0f;
  echo.m_Delay = 3;
  // A NaN compares false with everything, so plain lower and upper limit checks would let it
  // through. The filter is expected to replace it with 0.5.
  echo.m_DecayRatio = std::nanf("");
  chorus.CheckConsistency();
  echo.CheckConsistency();
  EXPECT_EQ(chorus.m_Delay, 0.1f);
  EXPECT_EQ(chorus.m_Rate, 20.0f);
  EXPECT_EQ(echo.m_Delay, 10u);
  EXPECT_EQ(echo.m_DecayRatio, 0.5f);
  // As unsigned this is 4294967289, which would count as too large. Compared as signed it is below
  // the minimum and so ends at 10, just as the 3 did.
  echo.m_Delay = uint32_t(-7); // stored as unsigned, compared as signed
  echo.CheckConsistency();
  EXPECT_EQ(echo.m_Delay, 10u);

  AudioKit::DSP* echoUnit = echo.GetOrCreateUnit();
  ASSERT_NE(echoUnit, nullptr);
  // The unit is only compared after this call, which passes the clamped members on to it: the
  // delay of 10 arrives as parameter 0.
  echo.Update();
  EXPECT_EQ(Parameter(echoUnit, 0), 10.0f);
  EXPECT_EQ(Parameter(echoUnit, 2), 0.0f); // never set: the unit's own
}

TEST(AudioFilterSettings, AVersion2LowPassCurveIsRescaledByTheSourcesMaximumDistanceOnce)
{
  FilterScene scene;
  AudioSource& source = scene.AddSource("source", Vector3f(0, 0, 0));
  // The distance has to be set before the filter is attached, because attaching triggers the
  // rescale that divides by it.
  source.SetMaxDistance(50.0f);
  StoredLowPassV2 stored;
  const Keyframe keys[2] = {Keyframe(0.0f, 1.0f), Keyframe(25.0f, 0.0f)};
  stored.curve.Assign(keys, keys + 2);
  // Created by hand rather than through Attach, since the old data must be read while the filter
  // still has no game object and therefore no source to take a distance from.
  auto* lowPass = static_cast<AudioLowPassFilter*>(CreateObjectOfClass(AudioLowPassFilter::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  // Reads the version 2 layout into the current class. The curve's times are still distances at
  // this point, and the filter remembers that they need rescaling.
  SafeReadAs(stored, *lowPass);
  EXPECT_TRUE(lowPass->NeedsLegacyCurveRescale());
  source.GetGameObject().AttachComponent(*lowPass); // its post-load rescales
  lowPass->PostLoad(kPostLoadDefault);                // and a second one does not
  ASSERT_EQ(lowPass->GetLowpassLevelCustomCurve().GetKeyCount(), 2);
  // The key at distance 25 becomes 25 / 50 = 0.5. A second rescale would have made it 0.5 / 50 =
  // 0.01.
  EXPECT_EQ(lowPass->GetLowpassLevelCustomCurve().GetKey(1).time, 0.5f);
  EXPECT_FALSE(lowPass->NeedsLegacyCurveRescale());
}

TEST(AudioFilterSettings, ADisabledFilterStaysInTheChainBypassed)
{
  FilterScene scene;
  AudioListener& listener = scene.AddListener("listener", Vector3f(0, 0, 0));
  auto& highPass = scene.Attach<AudioHighPassFilter>(listener.GetGameObject());
  // A sample of 8000 out of 32768 is a level of about 0.24, well above both thresholds used below.
  // The clip is 2D, so distance plays no part.
  ClipPtr clip = ConstantClip(8000, 48000, false);
  AudioSource& source = scene.AddSource("hum", Vector3f(0, 0, 0), clip.get());
  source.SetLoop(true);
  source.Play();
  scene.audio.audio.Update();
  // These frames are thrown away: the start of the constant is a step, which a high-pass filter
  // lets through until it has settled.
  scene.Render(4800);
  // A constant is what a high-pass filter removes.
  EXPECT_LT(std::abs(ChannelLevel(scene.Render(4800), 0)), 0.001f);
  highPass.SetEnabled(false);
  bool bypassed = false;
  // The unit is still there to be asked after disabling, so the filter was switched to bypass and
  // not taken out.
  highPass.GetUnit()->getBypass(&bypassed);
  EXPECT_TRUE(bypassed);
  EXPECT_GT(ChannelLevel(scene.Render(4800), 0), 0.1f);
  highPass.SetEnabled(true);
  // The filter gets time to settle again after the bypass before its output is measured.
  scene.Render(4800);
  EXPECT_LT(std::abs(ChannelLevel(scene.Render(4800), 0)), 0.001f);
}

TEST(AudioReverbSettings, PresetsControlTheirPropertiesAndUserValuesReachTheUnit)
{
  FilterScene scene;
  AudioListener& listener = scene.AddListener("listener", Vector3f(0, 0, 0));
  auto& filter = scene.Attach<AudioReverbFilter>(listener.GetGameObject());
  AudioKit::DSP* unit = filter.GetUnit();
  ASSERT_NE(unit, nullptr);
  // What a script's setter does: store, then update.
  filter.SetReverbPreset(1);
  // Under preset 1 the room level belongs to the preset, so the update puts -1000 back over this
  // value.
  filter.m_Room = -500.0f;
  filter.Update();
  EXPECT_EQ(filter.m_Room, -1000.0f);
  // Preset 27 leaves the members to the user: the same -500 now survives the update and arrives as
  // parameter 1, with the dry level as parameter 0.
  filter.SetReverbPreset(27);
  filter.m_Room = -500.0f;
  filter.m_DryLevel = -100.0f;
  filter.Update();
  EXPECT_EQ(filter.m_Room, -500.0f);
  EXPECT_EQ(Parameter(unit, 1), -500.0f);
  EXPECT_EQ(Parameter(unit, 0), -100.0f);
  // A negative preset is the user setting, not a row of the table.
  filter.SetReverbPreset(-3);
  filter.m_Room = -700.0f;
  filter.Update();
  EXPECT_EQ(Parameter(unit, 1), -700.0f);

  GameObject& room = scene.world.AddGameObject("room", Vector3f(0, 0, 0));
  auto& zone = scene.Attach<AudioReverbZone>(room);
  EXPECT_EQ(zone.m_Room, -1000); // preset 1
  zone.SetReverbPreset(27);
  EXPECT_EQ(zone.m_RoomHF, -100); // the members keep the preset they had
  EXPECT_EQ(zone.m_RoomRolloffFactor, 0.0f);
  // Beyond the upper limit of 1000. The clamp writes back to the member, and the kit reverb is
  // checked further down for the same clamped value.
  zone.m_Reflections = 5000;
  zone.PropertiesChanged();
  EXPECT_EQ(zone.m_Reflections, 1000);
  // With the minimum above the maximum, the maximum is raised to 12; the minimum is not lowered to
  // 4.
  zone.m_MinDistance = 12.0f;
  zone.m_MaxDistance = 4.0f;
  zone.PropertiesChanged();
  EXPECT_EQ(zone.m_MaxDistance, 12.0f);
  AudioKit::ReverbProperties sent;
  zone.GetKitReverb()->getProperties(&sent);
  EXPECT_EQ(sent.reflections, 1000);
  EXPECT_EQ(sent.flags, 0x33fu);
  // Unlike 27, preset 0 overwrites the members, which is why they read -10000 here and why the
  // user setting below still returns that value.
  zone.SetReverbPreset(0);
  EXPECT_EQ(zone.m_Room, -10000);
  EXPECT_EQ(zone.m_RoomHF, -10000);
  zone.ApplyToReverb();
  zone.GetKitReverb()->getProperties(&sent);
  EXPECT_EQ(sent.room, -10000);
  zone.SetReverbPreset(-1);
  EXPECT_EQ(zone.GetReverbProperties(-1).room, -10000); // the members, written by preset 0
}

namespace
{
// The reverb tail the listener hears of a 2D impulse, `distance` from a zone
// (minimum 10, maximum 20).
double TailHeardAt(FilterScene& scene, AudioClip& impulse, float distance)
{
  scene.Render(48000 * 3); // the last tail dies away
  const AudioKit::Vector at{distance, 0.0f, 0.0f}, none;
  // The position goes straight to the manager, as the scene has no listener component that could
  // overwrite it in the update below.
  scene.audio.audio.SetListenerAttributes(at, none, AudioKit::Vector{0, 1, 0}, AudioKit::Vector{0, 0, 1});
  AudioSource& source = scene.AddSource("impulse", Vector3f(0, 0, 0), &impulse);
  source.Play();
  scene.audio.audio.Update();
  const std::vector<float> frames = scene.Render(24000);
  double sum = 0.0;
  // The output has two interleaved channels, so index 9600 is frame 4800. Skipping up to there
  // leaves out the direct impulse, and the root mean square covers only the reverb that follows.
  for (size_t i = 9600; i < frames.size(); ++i)
    sum += double(frames[i]) * double(frames[i]);
  return std::sqrt(sum / double(frames.size() - 9600));
}
} // namespace

TEST(AudioReverbZones, TheWetLevelFallsAsTheListenerLeavesAndTheReverbSurvivesAReload)
{
  FilterScene scene;
  GameObject& room = scene.world.AddGameObject("room", Vector3f(0, 0, 0));
  auto& zone = scene.Attach<AudioReverbZone>(room);
  zone.m_MinDistance = 10.0f;
  zone.m_MaxDistance = 20.0f;
  zone.PropertiesChanged();
  std::vector<int16_t> samples(480, 0);
  // One full-scale sample followed by silence: whatever sounds later comes from the reverb.
  samples[0] = 32767;
  ClipPtr impulse = NewClip("impulse");
  const std::vector<uint8_t> wav = Wav16(samples, 1, 48000);
  impulse->InitFromData(wav.data(), uint32_t(wav.size()), false, false, 0, false, AudioKit::SOUND_TYPE_WAV, AudioKit::SOUND_FORMAT_PCM16);
  // Distance 5 lies within the minimum of 10, so this is the full wet level that the other two
  // distances are measured against.
  const double inside = TailHeardAt(scene, *impulse, 5.0f);
  const double halfway = TailHeardAt(scene, *impulse, 15.0f);
  EXPECT_GT(inside, 1e-4);
  // Distance 15 is midway between 10 and 20, and the amplitude is expected at half, give or take a
  // twentieth of the full level.
  EXPECT_NEAR(halfway, inside * 0.5, inside * 0.05);
  EXPECT_LT(TailHeardAt(scene, *impulse, 25.0f), inside * 1e-5); // what is left of the last tail

  // A re-opened system makes the zone's reverb again; a disabled filter's
  // unit went with the old one.
  auto& echo = scene.Attach<AudioEchoFilter>(room);
  ASSERT_NE(echo.GetOrCreateUnit(), nullptr);
  // The filter is disabled before the reload, so the reload has no reason to make it a new unit
  // and the stale one must not linger.
  echo.SetEnabled(false);
  scene.audio.audio.SetSpeakerMode(AudioKit::SPEAKERMODE_MONO);
  EXPECT_EQ(echo.GetUnit(), nullptr);
  ASSERT_NE(zone.GetKitReverb(), nullptr);
  bool active = false;
  zone.GetKitReverb()->getActive(&active);
  EXPECT_TRUE(active);
}
