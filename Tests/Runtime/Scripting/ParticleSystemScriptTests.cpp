// The module-based particle system and its renderer as scripts drive them:
// settings stored as given (the rate and start values as their curve's
// constant), the start colour's byte rounding, the particle arrays' count
// rules and record layout, the play-state calls against the same calls
// made natively on the same seed, the renderer's fields and mesh, and
// destroyed wrappers raising on every member.
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemRenderer.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Tests/Runtime/Filters/Mesh/MeshTestSupport.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"
#include "Tests/Support/MeshBuilder.h"
#include "Tests/Support/ParticleUpdateFixture.h"

namespace
{
// Drives a live particle system and its renderer through static methods of a script class, then
// checks both the text those methods return and the native fields behind them. SetUp finds the
// script class before a test can use Call or SetNumbered, which both run on it. A test makes its
// systems with AddSystem, which also records each game object so that TearDown can destroy it.
// Script objects and strings are passed as pointers, and numbers and switches as addresses of
// local variables that must outlive the call.
class ParticleSystemScripts : public LoadedScriptsTest
{
protected:
  void SetUp() override
  {
    LoadedScriptsTest::SetUp();
    // A fatal failure inside the base SetUp only returns from that function, so it has to be
    // checked here before script classes are looked up.
    if (HasFatalFailure())
      return;
    m_Fixtures = GameClass("BrimoTests", "ParticleSystemFixtures");
    ASSERT_NE(nullptr, m_Fixtures);
  }
  void TearDown() override
  {
    // The list holds plain pointers. A test may destroy a component early, but destroying one of
    // these game objects itself would leave a dead pointer for this loop.
    for (GameObject* gameObject : m_GameObjects)
      DestroyObjectImmediate(gameObject);
  }

  // Seed 7, not playing, the shape module off: every particle starts at the
  // emitter heading along z.
  ParticleSystem& AddSystem()
  {
    ParticleSystem& system = NewParticleSystemOnGameObject(Vector3f::zero);
    m_GameObjects.push_back(&system.GetGameObject());
    return system;
  }
  ParticleSystemRenderer& AddRenderer(ParticleSystem& system)
  {
    // The class ID asked for here is what makes the downcast below valid.
    Component* renderer = AddComponent(system.GetGameObject(), ParticleSystemRenderer::kClassID, nullptr, nullptr);
    EXPECT_NE(nullptr, renderer);
    return *static_cast<ParticleSystemRenderer*>(renderer);
  }
  std::string Call(const char* method, std::vector<void*> arguments)
  {
    // The vector is taken by value so that its data can be passed on as a writable pointer array,
    // and its size gives the method's argument count.
    return CallStaticString(m_Fixtures, method, arguments.data(), int32_t(arguments.size()));
  }
  // SetNumbered's particle count.
  int32_t SetNumbered(ParticleSystem& system, int32_t length, int32_t size, int32_t negativeEvery = 0)
  {
    // Invoked directly, not through Call, because the result is a boxed integer and not a string.
    // The lookup matches the name and exactly four parameters.
    MonoMethod* method = mono_class_get_method_from_name(m_Fixtures, "SetNumbered", 4);
    void* arguments[] = {ObjectToScriptObject(&system), &length, &size, &negativeEvery};
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(method, nullptr, arguments, &exception);
    EXPECT_EQ(nullptr, exception);
    // An exception or a missing result gives -1, a count no test expects, so the caller's own
    // comparison fails as well.
    return result != nullptr && exception == nullptr ? *static_cast<int32_t*>(mono_object_unbox(result)) : -1;
  }
  std::string MembersNotRaisingOnDestroyed(Object& object, const char* className)
  {
    // The wrapper must be fetched while the native object is alive; the probe then calls the
    // members through a wrapper whose object is gone.
    MonoObject* wrapper = ObjectToScriptObject(&object);
    DestroyObjectImmediate(&object);
    MonoClass* probe = GameClass("BrimoTests", "DestroyedWrapperProbe");
    std::vector<void*> arguments = {wrapper, mono_string_new_wrapper(className)};
    return CallStaticString(probe, "CallsThatDoNotRaise", arguments.data(), 2);
  }

  // Set once in SetUp and used by both Call and SetNumbered.
  MonoClass* m_Fixtures = nullptr;
  std::vector<GameObject*> m_GameObjects;
};

std::vector<float> ParticleScriptFloats(const std::string& text)
{
  std::istringstream stream(text);
  std::vector<float> values;
  // Splits at whitespace, so empty text gives an empty vector; callers check the size before
  // indexing. A word that is not a number makes stof throw.
  for (std::string word; stream >> word;)
    values.push_back(std::stof(word));
  return values;
}
}

// Every float setting, negative values included, is stored as given; the
// rate and the five start values land in their curve's constant, and the
// curve's fast form follows it.
TEST_F(ParticleSystemScripts, FloatSettingsAreStoredAsGivenAndCurvesTakeTheConstant)
{
  ParticleSystem& system = AddSystem();
  using Curve = MinMaxCurve& (*)(ParticleSystem&);
  // Each row fills exactly one of the two accessors: curve for settings kept in a MinMaxCurve,
  // stored for plain floats. The loop tests stored to tell them apart.
  const struct
  {
    const char* property;
    float value;
    Curve curve;
    float (*stored)(ParticleSystem&);
  } cases[] = {
    {"emissionRate", -3.5f, [](ParticleSystem& s) -> MinMaxCurve& { return s.GetEmissionModule().GetEmissionDataRef().rate; }, nullptr},
    {"startSpeed", -2.25f, [](ParticleSystem& s) -> MinMaxCurve& { return s.GetInitialModule().startSpeed; }, nullptr},
    {"startSize", -0.75f, [](ParticleSystem& s) -> MinMaxCurve& { return s.GetInitialModule().startSize; }, nullptr},
    {"startRotation", 1.5f, [](ParticleSystem& s) -> MinMaxCurve& { return s.GetInitialModule().startRotation; }, nullptr},
    {"startLifetime", 7.125f, [](ParticleSystem& s) -> MinMaxCurve& { return s.GetInitialModule().startLifetime; }, nullptr},
    {"startDelay", -1.0f, nullptr, [](ParticleSystem& s) { return s.GetReadOnlyState().startDelay; }},
    {"time", 2.5f, nullptr, [](ParticleSystem& s) { return s.GetState().time; }},
    {"playbackSpeed", -0.5f, nullptr, [](ParticleSystem& s) { return s.GetReadOnlyState().speed; }},
    {"gravityModifier", 0.375f, nullptr, [](ParticleSystem& s) { return s.GetInitialModule().gravityModifier; }},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.property);
    float value = c.value;
    // The exact comparison survives the trip through text because the values are short binary
    // fractions, such as 7.125 or -0.75. A value like 0.1 would depend on how many digits the
    // script prints.
    EXPECT_EQ(c.value, std::stof(Call("SetFloat", {ObjectToScriptObject(&system), mono_string_new_wrapper(c.property), &value})));
    if (c.stored != nullptr)
    {
      EXPECT_EQ(c.value, c.stored(system));
      continue;
    }
    MinMaxCurve& curve = c.curve(system);
    EXPECT_EQ(c.value, curve.scalar);
    // A curve state shows the refreshed fast form: the constant curve scaled.
    curve.minMaxState = kMMCCurve;
    EXPECT_TRUE(curve.IsOptimized());
    EXPECT_FLOAT_EQ(c.value, curve.Evaluate(0.5f, 1.0f));
    // The system is shared by all rows, so the scalar state is put back before the next one.
    curve.minMaxState = kMMCScalar;
  }

  bool loop = false, playOnAwake = true, emission = false;
  EXPECT_EQ("False True False 5", Call("SetSwitches", {ObjectToScriptObject(&system), &loop, &playOnAwake, &emission}));
  EXPECT_FALSE(system.GetLoop());
  EXPECT_TRUE(system.GetPlayOnAwake());
  EXPECT_FALSE(system.GetEmissionModule().GetEnabled());
  // All three values are inverted for the second call, so a setter that ignored its argument would
  // fail one of the two, whatever the switch held before.
  loop = true, playOnAwake = false, emission = true;
  EXPECT_EQ("True False True 5", Call("SetSwitches", {ObjectToScriptObject(&system), &loop, &playOnAwake, &emission}));
}

TEST_F(ParticleSystemScripts, StartColorClampsEachChannelAndRoundsItToABytes)
{
  // In the first row 1.5 clamps to 255, -1 clamps to 0, and 0.5 * 255 = 127.5 rounds up to 128. In
  // the second, 0.998 * 255 = 254.49 rounds down to 254, where clamping plays no part.
  const struct
  {
    float in[4];
    ColorRGBA32 stored;
  } cases[] = {
    {{1.5f, -1.0f, 0.5f, 1.0f}, ColorRGBA32(255, 0, 128, 255)},
    {{0.2f, 0.0f, 1.0f / 255.0f, 0.998f}, ColorRGBA32(51, 0, 1, 254)},
  };
  ParticleSystem& system = AddSystem();
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.in[0]);
    float r = c.in[0], g = c.in[1], b = c.in[2], a = c.in[3];
    const std::vector<float> read =
      ParticleScriptFloats(Call("SetStartColor", {ObjectToScriptObject(&system), &r, &g, &b, &a}));
    EXPECT_EQ(c.stored, system.GetInitialModule().startColor.maxColor);
    // Fatal, because the four reads below index the vector.
    ASSERT_EQ(4u, read.size());
    // The script reads back the stored byte and not the float it wrote: 0.5 returns as 128 / 255,
    // about 0.502. Exact equality also needs the text to carry enough digits to restore the float.
    EXPECT_EQ(c.stored.r / 255.0f, read[0]);
    EXPECT_EQ(c.stored.g / 255.0f, read[1]);
    EXPECT_EQ(c.stored.b / 255.0f, read[2]);
    EXPECT_EQ(c.stored.a / 255.0f, read[3]);
  }
}

TEST_F(ParticleSystemScripts, SetParticlesTakesTheSizeOnlyWithinTheArrayAndDropsNegativeLifetimes)
{
  // A size from 0 to the length is used as it is; a negative or larger one means the whole array,
  // so length 10 with size 20 gives 10. Negative lifetimes are dropped after that cut: size 4
  // leaves records 0 to 3, and losing record 2 gives 3.
  const struct
  {
    int32_t length;  // -1: a null array
    int32_t size;
    int32_t negativeEvery;
    int32_t count;
  } cases[] = {
    {10, 4, 0, 4}, {10, 20, 0, 10}, {10, -1, 0, 10}, {10, 10, 0, 10}, {10, 0, 0, 0}, {-1, 3, 0, 0},
    // Records 2, 5 and 8 (every third) have lifetime -1; within the size of
    // 4 only record 2.
    {10, -1, 3, 7}, {10, 4, 3, 3},
  };
  ParticleSystem& system = AddSystem();
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.length << " " << c.size << " " << c.negativeEvery);
    // Every row starts from two particles, so an expected count of 0 shows that the old ones were
    // replaced and not merely that none were ever set.
    SetNumbered(system, 2, -1);
    EXPECT_EQ(c.count, SetNumbered(system, c.length, c.size, c.negativeEvery));
    EXPECT_EQ(c.count, system.GetParticleCount());
    // The survivors are the records of non-negative lifetime, each whole.
    const ParticleSystemParticles& p = system.GetParticles();
    for (size_t i = 0; i < p.array_size(); ++i)
    {
      // The x position carries the record's number. The index i cannot stand in for it, since
      // dropping a record changes which index the others land on.
      const int32_t number = int32_t(p.position[i].x);
      // The bound is the effective size: 4 for length 10 and size 4, but 10 when the size is -1 or
      // 20.
      EXPECT_LT(number, c.size < 0 || c.size > c.length ? c.length : c.size);
      EXPECT_TRUE(c.negativeEvery == 0 || (number + 1) % c.negativeEvery != 0) << number;
      // Lifetime and z velocity are both derived from the same number, so a mismatch means that
      // one array was moved without the others.
      EXPECT_EQ(float(2 + number), p.lifetime[i]);
      EXPECT_EQ(float(number), p.velocity[i].z);
    }
  }
}

// One record with every field its own value: each lands in its own native
// array (angles from degrees to radians), and reads back the same.
TEST_F(ParticleSystemScripts, ParticleRecordsCrossFieldByField)
{
  ParticleSystem& system = AddSystem();
  ASSERT_EQ(1, SetNumbered(system, 1, -1));
  const ParticleSystemParticles& p = system.GetParticles();
  // The axis and accumulator arrays are optional, so both must be in use before their first
  // elements are read below.
  ASSERT_TRUE(p.UsesAxisOfRotation() && p.UsesEmitAccumulator());
  EXPECT_EQ(Vector3f(0, 1, 2), p.position[0]);
  EXPECT_EQ(Vector3f(3, 4, 0), p.velocity[0]);
  // Animated velocity, like the emit accumulator below, does not appear in the record the script
  // reads back; both are expected to be zero.
  EXPECT_EQ(Vector3f(0, 0, 0), p.animatedVelocity[0]);
  EXPECT_EQ(Vector3f(0, 0, 1), p.axisOfRotation[0]);
  // 90 degrees is pi / 2 and the 180 degrees per second below is pi. The conversion may round,
  // hence the tolerant comparison.
  EXPECT_FLOAT_EQ(1.5707964f, p.rotation[0]);
  EXPECT_FLOAT_EQ(3.1415927f, p.angularVelocity[0]);
  EXPECT_EQ(0.5f, p.size[0]);
  EXPECT_EQ(ColorRGBA32(10, 20, 30, 0), p.color[0]);
  EXPECT_EQ(0.25f, p.randomSeed[0]);
  EXPECT_EQ(2.0f, p.lifetime[0]);
  EXPECT_EQ(8.0f, p.startLifetime[0]);
  EXPECT_EQ(0.0f, p.emitAccumulator[0]);
  EXPECT_EQ("(0 1 2)(3 4 0)(0 0 1) 90 180 0.5 10,20,30,0 0.25 2 8", Call("FirstParticle", {ObjectToScriptObject(&system)}));
}

TEST_F(ParticleSystemScripts, GetParticlesFillsAtMostTheArraysLength)
{
  // The first number read is the returned count and the rest are the array's slots. With 8
  // particles, 5 slots take the first five, while 10 slots leave the last two at -1.
  const struct
  {
    int32_t length;  // -1: a null array
    const char* read;
  } cases[] = {
    {5, "5 0 1 2 3 4"},
    {10, "8 0 1 2 3 4 5 6 7 -1 -1"},
    {0, "0"},
    {-1, "0"},
  };
  ParticleSystem& system = AddSystem();
  ASSERT_EQ(8, SetNumbered(system, 8, -1));
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.length);
    int32_t length = c.length;
    EXPECT_EQ(c.read, Call("GetPositions", {ObjectToScriptObject(&system), &length}));
  }
}

// The play-state calls from a script and the same calls made natively, on
// two systems of the same seed stepped together: the same particles, bit
// for bit, and the same state after every step.
TEST_F(ParticleSystemScripts, PlayStateCallsMatchTheNativeOperationsOnTheSameSeed)
{
  // The steps share one pair of systems, and each begins in the state the previous one left, so
  // they cannot be reordered or run alone. P marks a playing system and a dash one that is not.
  const struct
  {
    const char* calls;
    const char* expected;  // isPlaying after each call, then IsAlive
    int frames;            // then run on both
  } steps[] = {
    // Emit wakes a stopped system without emission of its own.
    {"Emit", "P True", 1},
    {"Play", "P True", 4},
    // Paused: neither playing nor stopped, so alive.
    {"Pause", "- True", 2},
    {"Play", "P True", 3},
    // Stopped, the live particles go on until they die or are cleared.
    {"Stop", "P True", 3},
    {"Clear", "- False", 1},
    // Simulate leaves the system paused.
    {"Simulate", "- True", 0},
    {"Play Stop Emit", "PPP True", 2},
  };
  ParticleSystem& scripted = AddSystem();
  ParticleSystem& native = AddSystem();
  for (ParticleSystem* system : {&scripted, &native})
  {
    // At 0.05 s a frame, a rate of 20 is one particle per frame and a lifetime of 0.75 s is 15
    // frames. Only 11 unpaused frames run before Clear, so the particles there have not yet aged
    // out.
    system->SetEmissionRate(20.0f);
    system->SetStartLifetime(0.75f);
  }
  // The same two variables feed the script and the native calls, so the amounts cannot drift
  // apart.
  int32_t emitCount = 10;
  float simulateTime = 0.5f;
  for (const auto& step : steps)
  {
    SCOPED_TRACE(step.calls);
    // The script makes all of the step's calls in one go and the native system repeats them
    // afterwards. No update runs in between, so both sides start from equal state.
    const std::string answer = Call("Drive", {ObjectToScriptObject(&scripted), mono_string_new_wrapper(step.calls), &emitCount,
                                              &simulateTime});
    std::istringstream calls(step.calls);
    // A word missing from this chain is skipped without notice, so a new call name needs a branch
    // here as well as support in Drive.
    for (std::string call; calls >> call;)
    {
      if (call == "Play")
        native.Play();
      else if (call == "Pause")
        native.Pause();
      else if (call == "Stop")
        native.Stop();
      else if (call == "Clear")
        native.Clear();
      else if (call == "Emit")
        native.Emit(emitCount);
      else if (call == "Simulate")
        native.Simulate(simulateTime);
    }
    // Compared once before the frames and again after them, which tells a difference made by the
    // calls from one that appears only while stepping.
    EXPECT_EQ(ParticleSystemBytes(native), ParticleSystemBytes(scripted));
    EXPECT_EQ(native.IsPlaying(), scripted.IsPlaying());
    EXPECT_EQ(native.IsAlive(), scripted.IsAlive());
    // Only listed systems are advanced below, so membership must match for the two to stay in
    // step.
    EXPECT_EQ(native.IsInUpdateList(), scripted.IsInUpdateList());
    // The particle count comes from the native system rather than the table. After the first Emit
    // it is still 0, because the particles wait for an update.
    EXPECT_EQ(std::string(step.expected) + " " + std::to_string(native.GetParticleCount()), answer);
    // One call advances both systems, as they share the update list.
    for (int i = 0; i < step.frames; ++i)
      ParticleSystem::UpdateList(ParticleSystem::GetUpdateList(), 0.05f, false);
    EXPECT_EQ(ParticleSystemBytes(native), ParticleSystemBytes(scripted));
  }
}

TEST_F(ParticleSystemScripts, EmitQueuesParticlesForTheNextUpdate)
{
  ParticleSystem& system = AddSystem();
  // With emission off, Emit is the only source of particles, so the counts below are exact.
  system.SetEnableEmission(false);
  int32_t emitCount = 10;
  // Drive takes a simulate time in any case; no Simulate call here uses it.
  float unused = 0.0f;
  EXPECT_EQ("P True 0", Call("Drive", {ObjectToScriptObject(&system), mono_string_new_wrapper("Emit"), &emitCount, &unused}));
  ParticleSystem::UpdateList(ParticleSystem::GetUpdateList(), 0.02f, false);
  EXPECT_EQ(10, system.GetParticleCount());
  emitCount = -5;
  EXPECT_EQ("P True 10", Call("Drive", {ObjectToScriptObject(&system), mono_string_new_wrapper("Emit"), &emitCount, &unused}));
  ParticleSystem::UpdateList(ParticleSystem::GetUpdateList(), 0.02f, false);
  EXPECT_EQ(10, system.GetParticleCount()) << "a negative count emits nothing";
}

TEST_F(ParticleSystemScripts, RendererFieldsAreStoredAsGivenAndTheMeshIsCached)
{
  ParticleSystem& system = AddSystem();
  ParticleSystemRenderer& renderer = AddRenderer(system);
  const struct
  {
    const char* property;
    float value;
    float (ParticleSystemRenderer::*stored)() const;
  } cases[] = {
    {"maxParticleSize", -3.0f, &ParticleSystemRenderer::GetMaxParticleSize},
    {"lengthScale", -2.5f, &ParticleSystemRenderer::GetLengthScale},
    {"velocityScale", 0.125f, &ParticleSystemRenderer::GetVelocityScale},
    {"cameraVelocityScale", 1e6f, &ParticleSystemRenderer::GetCameraVelocityScale},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.property);
    float value = c.value;
    EXPECT_EQ(c.value, std::stof(Call("SetRendererFloat", {ObjectToScriptObject(&renderer), mono_string_new_wrapper(c.property), &value})));
    EXPECT_EQ(c.value, (renderer.*c.stored)());
  }
  // The script prints an enum value that has a name by that name and any other as its number, so 9
  // comes back as "9".
  for (int32_t mode : {4, 1, 9})
  {
    EXPECT_EQ(mode == 9 ? "9" : mode == 4 ? "Mesh" : "Stretch", Call("RenderMode", {ObjectToScriptObject(&renderer), &mode}));
    EXPECT_EQ(mode, renderer.GetRenderMode()) << "stored without a check";
  }

  MeshPtr mesh(static_cast<Mesh*>(ProduceObject<Mesh>(kMemBaseObject, kCreateObjectDefault)));
  // The renderer refers to its mesh by instance ID, so the mesh needs one before SetMesh can store
  // a reference to it.
  AssignInstanceId(mesh.get());
  mesh->SetName("triangle");
  MeshContents contents;
  contents.positions = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
  contents.indices = {0, 1, 2};
  FillMesh(*mesh, contents);
  EXPECT_EQ("triangle", Call("SetMesh", {ObjectToScriptObject(&renderer), ObjectToScriptObject(mesh.get())}));
  EXPECT_EQ(mesh->GetInstanceID(), renderer.GetMesh().GetInstanceID());
  EXPECT_EQ(mesh.get(), renderer.GetCachedMesh()) << "set_mesh refreshes the cache";
  EXPECT_EQ(3u, renderer.GetCachedIndices().size());

  // Assigning null has to clear the cached mesh along with the reference, or the renderer would go
  // on answering with the triangle.
  EXPECT_EQ("null", Call("SetMesh", {ObjectToScriptObject(&renderer), nullptr}));
  EXPECT_EQ(0, renderer.GetMesh().GetInstanceID());
  EXPECT_EQ(nullptr, renderer.GetCachedMesh());

  // A stored reference to an object of another class reads back as null.
  renderer.SetMesh(PPtr<Mesh>::FromInstanceID(system.GetInstanceID()));
  EXPECT_EQ("null", Call("GetMesh", {ObjectToScriptObject(&renderer)}));
}

TEST_F(ParticleSystemScripts, EveryMemberOfADestroyedSystemOrRendererRaises)
{
  ParticleSystem& system = AddSystem();
  // The renderer goes first, while the system and its game object are still there to carry it.
  // Only the two components are destroyed, which leaves the game object for TearDown. The numbers
  // are the probe's tally of raising calls and must follow when the members it calls change.
  EXPECT_EQ("12 raised", MembersNotRaisingOnDestroyed(AddRenderer(system), "ParticleSystemRenderer"));
  EXPECT_EQ("38 raised", MembersNotRaisingOnDestroyed(system, "ParticleSystem"));
}
