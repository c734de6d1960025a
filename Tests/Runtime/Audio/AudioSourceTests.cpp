// Audio sources driven through the manager and heard on the render-to-memory
// output: rolloff, panning against the listener, play, pause and delays,
// one-shots, script filters played as the channel, the property setters and
// the mixer thread's view of a source being edited.
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Math/Quaternion.h"
#include "Tests/Runtime/Audio/AudioSceneSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

namespace
{
constexpr int16_t kLevel = 16384; // 0.5 of full scale
// About 0.3536. Dividing a measured channel level by it gives back the gain, as long as the source
// lies straight ahead or at the listener and plays a clip of kLevel.
const float kCentre = 0.5f * std::sqrt(0.5f); // a centred mono source at gain 1, equal power

// Checks each gain twice: in the rendered samples and from GetRolloff directly. The source sits
// straight ahead on the z axis, so both output channels must show the same gain.
TEST(AudioSourceRolloff, RenderedGainFollowsTheRolloffMode)
{
  struct Case
  {
    const char* name;
    int32_t mode;
    float minDistance, maxDistance, rolloffScale, distance, gain;
  };
  // The scaled logarithmic case fits 1 / (1 + 2 × (3 - 1)) = 0.2. The linear one is (10 - 6) / (10
  // - 2) = 0.5. With the maximum equal to the minimum there is no range to fade over, and the gain
  // stays 1 even at distance 40. The custom case looks up 5 / 10 = 0.5 on the curve and finds the
  // key value 0.25.
  const Case cases[] = {
    {"logarithmic inside the minimum", kRolloffLogarithmic, 1, 500, 1, 0.5f, 1.0f},
    {"logarithmic at the minimum", kRolloffLogarithmic, 1, 500, 1, 1.0f, 1.0f},
    {"logarithmic scaled by 2", kRolloffLogarithmic, 1, 500, 2, 3.0f, 0.2f},
    {"linear halfway", kRolloffLinear, 2, 10, 1, 6.0f, 0.5f},
    {"linear with max equal to min, near", kRolloffLinear, 2, 2, 1, 0.5f, 1.0f},
    {"linear with max equal to min, far", kRolloffLinear, 2, 2, 1, 40.0f, 1.0f},
    {"custom curve", kRolloffCustom, 1, 10, 1, 5.0f, 0.25f},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    AudioScene scene;
    ClipPtr clip = ConstantClip(kLevel, 4096);
    scene.audio.audio.m_RolloffScale = c.rolloffScale;
    scene.AddListener("ear", Vector3f(0, 0, 0));
    AudioSource& source = scene.AddSource("source", Vector3f(0, 0, c.distance), clip.get());
    // The minimum goes first because SetMaxDistance raises a maximum that is below the current
    // minimum.
    source.SetMinDistance(c.minDistance);
    source.SetMaxDistance(c.maxDistance);
    source.SetRolloffMode(c.mode);
    // Key times are fractions of the maximum distance, not distances. The curve is set in every
    // case, so the logarithmic and linear cases also show that their modes ignore it.
    const Keyframe keys[3] = {Keyframe(0, 1), Keyframe(0.5f, 0.25f), Keyframe(1, 0)};
    source.GetRolloffCustomCurve().Assign(keys, keys + 3);
    // The curve was edited in place through a reference, which the source can't notice by itself,
    // so it has to be told before the new keys count.
    source.CurvesChanged();
    source.SetLoop(true);
    source.Play();
    scene.audio.audio.Update();
    const std::vector<float> out = scene.Render(512);
    EXPECT_NEAR(ChannelLevel(out, 0) / kCentre, c.gain, 1e-4f);
    EXPECT_NEAR(ChannelLevel(out, 1) / kCentre, c.gain, 1e-4f);
    EXPECT_NEAR(source.GetRolloff(c.distance), c.gain, 1e-6f);
  }
}

TEST(AudioSourceRolloff, TurningTheListenerMovesTheSourceToTheOtherSide)
{
  AudioScene scene;
  ClipPtr clip = ConstantClip(kLevel, 4096);
  AudioListener& listener = scene.AddListener("ear", Vector3f(0, 0, 0));
  AudioSource& source = scene.AddSource("source", Vector3f(1, 0, 1), clip.get()); // front right
  source.SetRolloffMode(kRolloffLinear);
  // In linear mode a maximum equal to the minimum gives gain 1 at any distance, so the difference
  // between left and right comes from direction alone.
  source.SetMaxDistance(source.GetMinDistance()); // no attenuation
  source.SetLoop(true);
  source.Play();
  scene.audio.audio.Update();
  std::vector<float> out = scene.Render(256);
  // The factor of 2 asks for a clear lean to the right without fixing the exact panning law.
  EXPECT_GT(ChannelLevel(out, 1), 2.0f * ChannelLevel(out, 0));

  // A quarter turn to the right puts the source front left.
  listener.GetGameObject().QueryComponent<Transform>()->SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), 3.1415927f / 2.0f));
  // The listener now faces +x and its right side points to -z. The source at (1, 0, 1) is
  // therefore one unit ahead and one to the left. The update comes before rendering so that the
  // output is made with the new rotation.
  scene.audio.audio.Update();
  out = scene.Render(256);
  EXPECT_GT(ChannelLevel(out, 0), 2.0f * ChannelLevel(out, 1));
}

// Play has three outcomes here: a paused source goes on in the same channel, a stopped one begins
// at the start sample, and a playing one jumps back to that start sample.
TEST(AudioSourcePlay, PauseResumesInPlaceAndPlayingRestartsFromTheStartSample)
{
  AudioScene scene;
  // 48000 samples are far more than the test renders, so the clip can't run out and end the
  // channel during the checks.
  ClipPtr clip = ConstantClip(kLevel, 48000);
  AudioSource& source = scene.AddSource("source", Vector3f(0, 0, 0), clip.get());
  source.Play();
  scene.audio.audio.Update();
  scene.Render(1000);
  EXPECT_TRUE(source.IsPlaying());
  source.Pause();
  EXPECT_FALSE(source.IsPlaying());
  AudioKit::Channel* paused = source.GetChannel();
  const uint32_t position = source.GetTimeSamples();
  EXPECT_EQ(position, 1000u);

  source.Play(); // resumes
  // The same pointer shows that the paused channel was resumed and not replaced; the position then
  // runs on from 1000 to 1500.
  EXPECT_EQ(paused, source.GetChannel());
  EXPECT_TRUE(source.IsPlaying());
  scene.Render(500);
  EXPECT_EQ(source.GetTimeSamples(), 1500u);

  // This seek is made while a channel exists. The later value of 100, set after Stop, is the one
  // that playback must begin from.
  source.SetTimeSamples(200);
  source.Stop();
  source.SetTimeSamples(100); // the start sample, without a channel
  source.Play();
  scene.audio.audio.Update();
  scene.Render(400);
  // By now 400 samples have been rendered since sample 100, so a call that merely let the source
  // play on would leave the position near 500 and not at 100.
  source.Play(); // playing: restarts from the start sample
  EXPECT_NE(source.GetChannel(), nullptr);
  EXPECT_EQ(source.GetTimeSamples(), 100u);
}

// A pitch of -1 plays the clip backwards from where it stands, at the level
// it plays forwards.
TEST(AudioSourcePlay, ANegativePitchPlaysTheClipBackwards)
{
  AudioScene scene;
  std::vector<int16_t> ramp(4800);
  // Each sample has its own value, so the output shows which position was played, which a constant
  // clip could not. The largest, 4799 × 4 = 19196, fits 16 bits.
  for (size_t i = 0; i < ramp.size(); ++i)
    ramp[i] = int16_t(i * 4);
  ClipPtr clip = NewClip("ramp");
  const std::vector<uint8_t> wav = Wav16(ramp, 1, 48000);
  ASSERT_TRUE(clip->InitFromData(wav.data(), uint32_t(wav.size()), true, false, 0, false, AudioKit::SOUND_TYPE_WAV,
                                 AudioKit::SOUND_FORMAT_PCM16));
  AudioSource& source = scene.AddSource("source", Vector3f(0, 0, 0), clip.get());
  source.Play();
  scene.audio.audio.Update();
  const std::vector<float> ahead = scene.Render(100);
  source.Stop();

  source.SetPitch(-1.0f);
  // Sample 99 is the last one the forward pass rendered. Starting there, 100 frames backwards
  // cover samples 99 down to 0, the same stretch in reverse.
  source.SetTimeSamples(99);
  source.Play();
  scene.audio.audio.Update();
  const std::vector<float> behind = scene.Render(100);
  // Guards against silence: two buffers of zeros would pass the mirrored comparison below. Output
  // is interleaved stereo, so 2 * i is the left sample of frame i.
  ASSERT_NE(0.0f, ahead[2 * 99]);
  for (size_t i = 0; i < 100; ++i)
    EXPECT_FLOAT_EQ(ahead[2 * (99 - i)], behind[2 * i]) << i;
}

TEST(AudioSourcePlay, ScriptDelaysAreScaledToTheMixerRateAndShareOneClockReading)
{
  AudioScene scene;
  // The numbers below hold at this rate only: a script delay of 44100 is one second and becomes
  // 48000 mixer samples.
  ASSERT_EQ(scene.audio.audio.GetOutputSampleRate(), 48000);
  ClipPtr clip = ConstantClip(kLevel, 4096);
  AudioSource& first = scene.AddSource("first", Vector3f(0, 0, 0), clip.get());
  AudioSource& second = scene.AddSource("second", Vector3f(0, 0, 0), clip.get());
  // Moves the clock away from zero, so a start time that left out the current clock would be
  // noticed.
  scene.Render(777);
  first.PlayScriptDelay(44100);
  second.PlayScriptDelay(44100);
  // Nothing is rendered between the two play calls and this reading, so both sources must start at
  // exactly clock + 48000.
  const uint64_t clock = scene.Clock();
  scene.audio.audio.Update();
  for (AudioSource* source : {&first, &second})
  {
    // The 64-bit start time comes back as two 32-bit halves and is joined again for the
    // comparison.
    uint32_t high = 0, low = 0;
    ASSERT_EQ(source->GetChannel()->getDelay(AudioKit::DELAYTYPE_DSPCLOCK_START, &high, &low), AudioKit::OK);
    EXPECT_EQ(uint64_t(high) << 32 | low, clock + 48000);
  }
  // Silent until the start, and heard from its first sample on.
  std::vector<float> out = scene.Render(48000);
  // Frame 47999 is the last before the start time. The next block begins with frame 48000, the
  // first that should sound.
  EXPECT_EQ(out[2 * 47999], 0.0f);
  out = scene.Render(16);
  EXPECT_GT(out[0], 0.0f);
}

TEST(AudioSourcePlay, OneShotsMixWithTheMainChannelEndOnTheirOwnAndShareItsVelocity)
{
  AudioScene scene;
  // Both clips play at half of kLevel, so one voice gives kCentre / 2 and three together about
  // 0.53, which stays below full scale.
  ClipPtr loop = ConstantClip(kLevel / 2, 4096);
  ClipPtr shot = ConstantClip(kLevel / 2, 1000);
  AudioSource& source = scene.AddSource("source", Vector3f(0, 0, 0), loop.get());
  source.SetLoop(true);
  source.Play();
  source.PlayOneShot(*shot, 1.0f);
  source.PlayOneShot(*shot, 1.0f);
  // Playing the same clip twice must give two separate records; the second shot doesn't cut off
  // the first.
  ASSERT_EQ(source.GetOneShotCount(), 2u);
  scene.audio.audio.Update();
  std::vector<float> out = scene.Render(500);
  EXPECT_NEAR(ChannelLevel(out, 0), 3.0f * kCentre / 2.0f, 1e-4f);
  // 500 + 600 = 1100 frames exceed the 1000 of the one-shot clip, so both shots have run out. The
  // count is checked after another Update, while the looping main channel must still be playing.
  scene.Render(600);
  scene.audio.audio.Update();
  EXPECT_EQ(source.GetOneShotCount(), 0u);
  EXPECT_TRUE(source.IsPlaying());
  out = scene.Render(100);
  EXPECT_NEAR(ChannelLevel(out, 0), kCentre / 2.0f, 1e-4f);

  // All three channels get the velocity of one reading of the transform.
  source.PlayOneShot(*shot, 1.0f);
  source.PlayOneShot(*shot, 0.5f);
  // A move of one unit along x within one frame is a velocity of 1 × the inverse frame time, which
  // is why x is compared with inverseDelta itself.
  source.GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(1, 0, 0));
  scene.audio.audio.Update();
  const float inverseDelta = scene.world.Time().GetInvDeltaTime();
  // With an inverse frame time of zero the expected velocity would be zero too, and a source that
  // reported no movement would pass.
  ASSERT_GT(inverseDelta, 0.0f);
  std::vector<AudioKit::Channel*> channels{source.GetChannel()};
  for (const AudioSource::OneShot* record : source.GetOneShots())
    channels.push_back(record->channel);
  // The main channel and the two new shots. Without this count the loop could pass with records
  // missing.
  ASSERT_EQ(channels.size(), 3u);
  for (AudioKit::Channel* channel : channels)
  {
    AudioKit::Vector velocity;
    ASSERT_EQ(channel->get3DAttributes(nullptr, &velocity), AudioKit::OK);
    EXPECT_FLOAT_EQ(velocity.x, inverseDelta);
    EXPECT_EQ(velocity.y, 0.0f);
  }
}

// With a rigidbody on the same game object, the velocity must come from the body and be written in
// the fixed step, not derived from the change of the transform.
TEST(AudioSourcePlay, OnARigidbodyTheChannelsTakeTheBodysVelocityInFixedSteps)
{
  AudioScene scene;
  ClipPtr clip = ConstantClip(kLevel, 4096);
  Rigidbody& body = scene.world.AddBody("body", Vector3f(0, 0, 0));
  AudioSource& source = scene.AttachSource(body.GetGameObject(), clip.get());
  source.Play();
  // A jump of the transform is no velocity: the body's own is used.
  body.GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(100, 0, 0));
  // Speed and jump lie on different axes: a velocity taken from the transform would show up as a
  // large x, the body's own as z = 3.
  body.SetVelocity(Vector3f(0, 0, 3));
  scene.audio.audio.Update();
  EXPECT_EQ(source.GetVelocityUpdateMode(), kVelocityUpdateModeFixed);
  scene.audio.audio.FixedUpdate();
  AudioKit::Vector velocity;
  ASSERT_EQ(source.GetChannel()->get3DAttributes(nullptr, &velocity), AudioKit::OK);
  EXPECT_NEAR(velocity.x, 0.0f, 1e-5f);
  EXPECT_NEAR(velocity.z, 3.0f, 1e-5f);
}

// A filter unit that writes a constant, standing in for a script filter.
AudioKit::Result WriteQuarter(AudioKit::DSPState*, float*, float* out, uint32_t length, int, int outChannels)
{
  // Fills every output channel of each frame and ignores the input. The factors are widened before
  // multiplying so that the product isn't formed in a narrower type.
  std::fill(out, out + size_t(length) * size_t(outChannels), 0.25f);
  return AudioKit::OK;
}

// Shared state for the filter hooks below. They capture nothing, so they reach the unit and report
// the playing source through the global gProbe.
struct ProbeFilters
{
  AudioKit::DSP* unit = nullptr;
  AudioSource* playingSource = nullptr;
};
ProbeFilters gProbe;

TEST(AudioSourcePlay, AClipLessSourcePlaysItsScriptFilterAndWithoutOneWarns)
{
  AudioScene scene;
  AudioKit::DSPDescription description;
  description.read = &WriteQuarter;
  ASSERT_EQ(scene.Kit().createDSP(&description, &gProbe.unit), AudioKit::OK);
  AudioFilterUnitHooks hooks;
  // The collider probe stands in for a script behaviour with a filter.
  hooks.getUnit = [](Component& component, bool) { return component.GetClassID() == TestColliderComponent::kClassID ? gProbe.unit : nullptr; };
  hooks.setPlayingSource = [](AudioKit::DSP*, AudioSource* source) { gProbe.playingSource = source; };

  // This source plays before the hooks are installed and has neither clip nor filter, so Play must
  // log the warning with the object's name and leave the source without a channel.
  AudioSource& silent = scene.AddSource("silent", Vector3f(0, 0, 0));
  {
    LogCapture log;
    silent.Play();
    EXPECT_EQ(log.Take(), std::vector<std::string>{
      "Only custom filters can be played. Please add a custom filter or an audioclip to the audiosource (silent)."});
  }
  EXPECT_EQ(silent.GetChannel(), nullptr);

  // Installed after the silent case. From here on getUnit returns the probe's unit for a game
  // object carrying the collider probe, and the next source gets one before it plays.
  ScopedFilterHooks installed(hooks);
  AudioSource& filtered = scene.AddSource("filtered", Vector3f(0, 0, 0));
  scene.world.AddColliderProbe(filtered.GetGameObject());
  filtered.Play();
  ASSERT_NE(filtered.GetChannel(), nullptr);
  EXPECT_EQ(gProbe.playingSource, &filtered);
  scene.audio.audio.Update();
  const std::vector<float> out = scene.Render(256);
  // The filter's 0.25 arrives unchanged, without the equal-power factor that a centred mono clip
  // gets, so kCentre plays no part here.
  EXPECT_NEAR(ChannelLevel(out, 0), 0.25f, 1e-5f);
  filtered.Stop();
  // Stop must also tell the filter that no source plays it any more; otherwise the unit would keep
  // pointing at a stopped source.
  EXPECT_EQ(gProbe.playingSource, nullptr);
  EXPECT_NEAR(ChannelLevel(scene.Render(256), 0), 0.0f, 1e-6f);
}

TEST(AudioSourceProperties, SettersClampAndTheRetiredVolumeSettingsOnlyComplain)
{
  AudioScene scene;
  AudioSource& source = scene.AddSource("source", Vector3f(0, 0, 0));
  source.SetVolume(2.0f);
  EXPECT_EQ(source.GetVolume(), 1.0f);
  source.SetPriority(-4);
  EXPECT_EQ(source.GetPriority(), 0);
  source.SetPriority(256);
  EXPECT_EQ(source.GetPriority(), 255);
  source.SetDopplerLevel(9.0f);
  EXPECT_EQ(source.GetDopplerLevel(), 5.0f);
  source.SetPan(-3.0f);
  EXPECT_EQ(source.GetPan(), -1.0f);
  source.SetMinDistance(-1.0f);
  EXPECT_EQ(source.GetMinDistance(), 0.0f);
  source.SetMinDistance(4.0f);
  // The maximum can't fall below the minimum: 2 is raised to 4. With the two equal, linear rolloff
  // has gain 1 everywhere.
  source.SetMaxDistance(2.0f);
  EXPECT_EQ(source.GetMaxDistance(), 4.0f);
  // Setting the spread replaces the curve by one key at time 0 holding the fraction of a full
  // turn, 180 / 360 = 0.5, and the getter turns it back into degrees.
  source.SetSpread(180.0f);
  ASSERT_EQ(source.GetSpreadCustomCurve().GetKeyCount(), 1);
  EXPECT_EQ(source.GetSpreadCustomCurve().GetKey(0).time, 0.0f);
  EXPECT_EQ(source.GetSpreadCustomCurve().GetKey(0).value, 0.5f);
  EXPECT_EQ(source.GetSpread(), 180.0f);
  source.SetPanLevel(1.5f);
  EXPECT_EQ(source.GetPanLevel(), 1.0f);

  // Begun after the setters above, so it holds just the messages of the three calls below. Each of
  // them logs one line, and the getters return 0.
  LogCapture log;
  EXPECT_EQ(AudioSource::GetMinVolume(), 0.0f);
  AudioSource::SetMaxVolume(0.5f);
  EXPECT_EQ(AudioSource::GetRolloffFactor(), 0.0f);
  // The extra parentheses are needed: without them the preprocessor would split the macro's
  // arguments at the commas between the strings.
  EXPECT_EQ(log.Take(), (std::vector<std::string>{
    "minVolume is not supported anymore. Use min-, maxDistance and rolloffMode instead.",
    "maxVolume is not supported anymore. Use min-, maxDistance and rolloffMode instead.",
    "rolloffFactor is not supported anymore. Use min-, maxDistance and rolloffMode instead."}));
}

// A channel leads back to its source through its user data, either the source's own address or a
// tagged one-shot record. Both forms must be looked up among live objects, since the stored
// address may outlive what it pointed to.
TEST(AudioSourceChannels, UserDataThatNamesNoLiveSourceGivesNoSource)
{
  AudioScene scene;
  ClipPtr clip = ConstantClip(kLevel, 4096);
  AudioSource& source = scene.AddSource("source", Vector3f(0, 0, 0), clip.get());
  source.Play();
  source.PlayOneShot(*clip, 1.0f);
  EXPECT_EQ(AudioSource::FromChannel(source.GetChannel()), &source);
  EXPECT_EQ(AudioSource::FromChannel(source.GetOneShots()[0]->channel), &source);

  // Made straight from the clip, so it belongs to no source and its user data can be set freely.
  AudioKit::Channel* spare = clip->CreateChannel();
  ASSERT_NE(spare, nullptr);
  // A tagged address that is no live one-shot record names nothing.
  int notARecord = 0;
  // Setting the lowest bit makes the address look like a one-shot record. That bit is free because
  // an int is aligned to more than one byte.
  const uintptr_t stale = reinterpret_cast<uintptr_t>(&notARecord) | 1u;
  ASSERT_EQ(spare->setUserData(reinterpret_cast<void*>(stale)), AudioKit::OK);
  EXPECT_EQ(AudioSource::FromChannel(spare), nullptr);
  // With no source to ask, the callback gives gain 0, so a stray channel falls silent.
  EXPECT_EQ(AudioSource::RolloffCallback(spare, 1.0f), 0.0f);
  // Nor does a source that is gone.
  auto* gone = static_cast<AudioSource*>(CreateObjectOfClass(AudioSource::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  spare->setUserData(gone);
  // While the object lives, its plain address resolves. The channel still holds the same address
  // after the deletion below, so a mere cast would return a dangling pointer there.
  EXPECT_EQ(AudioSource::FromChannel(spare), gone);
  DeleteObject(gone);
  EXPECT_EQ(AudioSource::FromChannel(spare), nullptr);
  spare->stop();
}

// The mixer renders on its own thread while the main thread edits the
// rolloff curve, the distances and the mode; run under ThreadSanitizer.
TEST(AudioSourceChannels, TheMixerReadsASnapshotWhileTheMainThreadEditsTheSource)
{
  AudioScene scene;
  ClipPtr clip = ConstantClip(kLevel, 4096);
  scene.AddListener("ear", Vector3f(0, 0, 0));
  AudioSource& source = scene.AddSource("source", Vector3f(0, 0, 3), clip.get());
  source.SetRolloffMode(kRolloffCustom);
  source.SetMaxDistance(10.0f);
  source.SetLoop(true);
  source.Play();
  scene.audio.audio.Update();
  // These three are shared by both threads and therefore atomic; an ordinary variable here would
  // itself be reported as a data race.
  std::atomic<bool> done{false};
  std::atomic<int> blocks{0};
  std::atomic<bool> inRange{true};
  std::thread mixer([&] {
    while (!done.load())
    {
      const std::vector<float>& out = scene.Render(64);
      // Any gain between 0 and 1 keeps the clip's level within 0 to 0.5. The negated test also
      // catches a NaN, which fails both comparisons.
      for (float v : out)
        if (!(v >= 0.0f && v <= 0.5f))
          inRange = false;
      ++blocks;
    }
  });
  // Runs at least 400 edits and goes on until the mixer has finished 20 blocks, so editing and
  // rendering overlap even when the mixer thread starts late.
  for (int round = 0; round < 400 || blocks.load() < 20; ++round)
  {
    AnimationCurve& curve = source.GetRolloffCustomCurve();
    const Keyframe keys[3] = {Keyframe(0, 1), Keyframe(0.1f * float(round % 10), 0.5f), Keyframe(1, 0)};
    // The key count cycles through 1, 2 and 3, and the middle key wanders from 0 to 0.9, sometimes
    // sharing time 0 with the first. The mixer thus meets curves that grow, shrink and hold
    // coinciding keys.
    curve.Assign(keys, keys + 1 + round % 3);
    curve.Evaluate(0.3f); // fills the main thread's cache
    source.CurvesChanged();
    source.SetMinDistance(float(round % 4));
    source.SetRolloffMode(round % 3);
    scene.audio.audio.Update();
  }
  // The flag ends the mixer's loop, and the join must come before the result is read and the scene
  // is destroyed: the thread uses both, and destroying a joinable std::thread ends the program.
  done = true;
  mixer.join();
  EXPECT_TRUE(inRange.load());
}
} // namespace
