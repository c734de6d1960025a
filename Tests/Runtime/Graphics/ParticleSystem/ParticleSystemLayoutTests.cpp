// The stored form of the particle system: a curve and a gradient laid out by
// hand from the field table, the whole system with every module changed
// through each reader, values that loading clamps, and the references the
// remap visitor visits.
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Runtime/Serialize/RemapReferencesTransfer.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/ObjectDeleter.h"
#include "Tests/Support/ParticleSystemFixtures.h"

namespace
{
// One value as the only field of a root, for its bytes and tree.
template<class T>
struct Holder
{
  static const char* GetClassStringStatic() { return "Holder"; }
  T value;
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer) { transfer.Transfer(value, "value"); }
};

// Copies the names into std::string so that a whole list compares by content; the tree's own
// strings are read through c_str. Only direct children are listed, in tree order, so a field that
// is added, dropped or moved changes the result.
std::vector<std::pair<std::string, std::string>> Children(const TypeTree& node)
{
  std::vector<std::pair<std::string, std::string>> out;
  for (const TypeTree& child : node.children)
    out.emplace_back(child.typeName.c_str(), child.fieldName.c_str());
  return out;
}

// Curve bytes: count, keys (time, value, in, out), pre and post rules (clamp).
void Curve(ByteBuilder& b, float v0, float v1, bool swapped = false)
{
  auto f = [&](float x) {
    if (!swapped)
      return b.F32(x);
    uint32_t w;
    std::memcpy(&w, &x, 4);
    return b.U32(SwapEndianBytes32(w));
  };
  auto i = [&](int32_t x) { return swapped ? b.U32(SwapEndianBytes32(uint32_t(x))) : b.I32(x); };
  // Two keys with zero slopes: equal v0 and v1 give a flat curve. The size is 4 for the count, 2 *
  // 16 for the keys and 2 * 4 for the rules, 44 bytes in all.
  i(2);
  f(0); f(v0); f(0); f(0);
  f(1); f(v1); f(0); f(0);
  i(2); i(2);
}

TEST(ParticleSystemLayout, MinMaxCurveBytesAndTreeFollowTheFieldTable)
{
  // Just the scalar and the state are set here, so the two curves in the expected bytes pin the
  // defaults: a constant 1 for the maximum and a constant 0 for the minimum.
  Holder<MinMaxCurve> holder;
  holder.value.scalar = 3.0f;
  holder.value.minMaxState = kMMCCurve;
  ByteBuilder b;
  b.F32(3.0f);
  Curve(b, 1.0f, 1.0f);  // maxCurve
  Curve(b, 0.0f, 0.0f);  // minCurve
  // The state takes two bytes and the padding two more, so the value ends on a four-byte boundary:
  // 4 + 88 + 4 = 96 bytes.
  b.I16(1).AlignTo(4);
  ASSERT_EQ(b.Size(), 4u + 2 * 44u + 4u);
  EXPECT_EQ(b.Data(), WriteStream<StreamWriteTransfer>(holder));

  Holder<MinMaxCurve> read;
  // The returned count has to cover the padding after the state as well; a reader that stopped at
  // the state would return 94 instead of 96.
  EXPECT_EQ(b.Size(), ReadStream<StreamReadTransfer>(b.Data(), read));
  EXPECT_EQ(read.value.scalar, 3.0f);
  EXPECT_EQ(read.value.minMaxState, kMMCCurve);
  EXPECT_TRUE(read.value.IsOptimized());  // rebuilt by the read

  const TypeTree tree = GenerateTree(holder);
  const TypeTree& node = tree.children.front();
  EXPECT_STREQ("MinMaxCurve", node.typeName.c_str());
  EXPECT_EQ(Children(node), (std::vector<std::pair<std::string, std::string>>{
                              {"float", "scalar"}, {"AnimationCurve", "maxCurve"}, {"AnimationCurve", "minCurve"}, {"SInt16", "minMaxState"}}));
  // The padding written by hand above has to be declared in the tree too, since a reader that
  // follows the tree learns of it from this flag.
  EXPECT_NE(0u, node.children.back().metaFlags & kMetaAlignAfter);
}

// key0 = (10, 20, 30, 40), the rest default; times as UInt16.
ByteBuilder GradientBytes()
{
  ByteBuilder b;
  b.U8(10).U8(20).U8(30).U8(40);
  // The second default key is opaque white; the six keys after it are zero.
  b.U8(255).U8(255).U8(255).U8(255);
  b.Zeros(6 * 4);
  // The colour times come first and the alpha times second, eight slots each. Two slots span the
  // range from 0 to 65535 and the other six stay zero.
  for (int list = 0; list < 2; ++list)
  {
    b.U16(0);
    b.U16(65535);
    b.Zeros(6 * 2);
  }
  // Both key counts are single bytes, so two bytes of padding bring the total to 32 + 32 + 4 = 68.
  b.U8(2).U8(2).AlignTo(4);
  return b;
}

TEST(ParticleSystemLayout, GradientBytesAndTreeFollowTheFieldTableInBothByteOrders)
{
  Holder<GradientNEW> holder;
  holder.value.m_Keys[0] = ColorRGBA32(10, 20, 30, 40);
  const ByteBuilder b = GradientBytes();
  ASSERT_EQ(b.Size(), 8u * 4u + 16u * 2u + 4u);
  EXPECT_EQ(b.Data(), WriteStream<StreamWriteTransfer>(holder));

  // A colour's bytes keep their order in a byte-swapped file; a key time does not.
  Holder<GradientNEW> swappedSource;
  swappedSource.value.m_Keys[0] = ColorRGBA32(10, 20, 30, 40);
  // The default time 65535 is 0xFFFF, which reads the same in either byte order, so a missed swap
  // would go unseen. 0x1234 has two different bytes and shows it.
  swappedSource.value.m_ColorTimes[1] = 0x1234;
  std::vector<uint8_t> swapped = WriteStream<SwappedStreamWriteTransfer>(swappedSource);
  EXPECT_EQ(std::vector<uint8_t>(swapped.begin(), swapped.begin() + 4), (std::vector<uint8_t>{10, 20, 30, 40}));
  // The eight keys fill bytes 0 to 31 and ctime0 takes 32 and 33, so ctime1 starts at 34, with its
  // high byte first in the swapped file.
  EXPECT_EQ(swapped[32 + 2], 0x12);
  EXPECT_EQ(swapped[32 + 3], 0x34);
  for (ReadForm form : {kStreamed, kStreamedSwapped, kSafe, kSafeSwapped})
  {
    SCOPED_TRACE(FormName(form));
    const std::vector<uint8_t>& bytes = IsSwappedForm(form) ? swapped : b.Data();
    Holder<GradientNEW> read;
    // Cleared first, so that the colour expected below can come from nowhere but the bytes.
    read.value.m_Keys[0] = ColorRGBA32(0, 0, 0, 0);
    // The tree made from holder also serves for the swapped source's bytes: the two differ in
    // their values, not in their layout.
    ReadStoredBytes(bytes, read, form, GenerateTree(holder));
    EXPECT_EQ(read.value.m_Keys[0], ColorRGBA32(10, 20, 30, 40));
    EXPECT_EQ(read.value.m_ColorTimes[1], IsSwappedForm(form) ? 0x1234 : 65535);
  }

  const TypeTree tree = GenerateTree(holder);
  const TypeTree& node = tree.children.front();
  EXPECT_STREQ("GradientNEW", node.typeName.c_str());
  // Eight keys, eight colour times, eight alpha times and two counts.
  ASSERT_EQ(node.children.size(), 26u);
  const TypeTree& key0 = node.children.front();
  EXPECT_STREQ("ColorRGBA", key0.typeName.c_str());
  EXPECT_STREQ("key0", key0.fieldName.c_str());
  EXPECT_EQ(2, key0.version);
  EXPECT_STREQ("rgba", key0.children.front().fieldName.c_str());
  // The tree declares the colour as one 32-bit integer although its bytes are not swapped. A
  // reader that swapped it as the type suggests would turn 10, 20, 30, 40 into 40, 30, 20, 10.
  EXPECT_STREQ("UInt32", key0.children.front().typeName.c_str());
  EXPECT_EQ(1u, key0.children.front().metaFlags & 1u);
  // Children 0 to 7 are the keys, 8 to 15 the colour times and 16 to 23 the alpha times, so
  // indices 8 and 23 are the two ends of the time lists.
  EXPECT_STREQ("ctime0", std::next(node.children.begin(), 8)->fieldName.c_str());
  EXPECT_STREQ("atime7", std::next(node.children.begin(), 23)->fieldName.c_str());
  EXPECT_STREQ("m_NumAlphaKeys", node.children.back().fieldName.c_str());
  EXPECT_NE(0u, node.children.back().metaFlags & kMetaAlignAfter);
}

// Gives each reference an id of its own, rising in stored order: mesh 10, planes 12 to 22,
// sub-emitters 24 to 28. The remap test at the end relies on this to tell both which links were
// visited and in what order. A seventh plane would get 12 + 2 * 6 = 24 and collide with the first
// sub-emitter.
ParticleSystemFixtureIds FixtureIds()
{
  ParticleSystemFixtureIds ids;
  ids.mesh = 10;
  for (int i = 0; i < CollisionModule::kMaxNumPrimitives; ++i)
    ids.planes[i] = 12 + 2 * i;
  for (int i = 0; i < kSubEmitterTypeCount; ++i)
    ids.subEmitters[i] = 24 + 2 * i;
  return ids;
}

TEST(ParticleSystemLayout, EveryModuleRoundTripsThroughEachReader)
{
  auto source = NewParticleSystem();
  MakeEveryModuleNonDefault(*source, FixtureIds());
  const std::vector<uint8_t> native = WriteStream<StreamWriteTransfer>(*source);
  const std::vector<uint8_t> swapped = WriteStream<SwappedStreamWriteTransfer>(*source);
  const TypeTree tree = GenerateTree(*source);
  auto fresh = NewParticleSystem();
  // Guards the loop below: if the changed system stored the same bytes as a fresh one, a reader
  // that did nothing would pass.
  ASSERT_NE(native, WriteStream<StreamWriteTransfer>(*fresh));
  for (ReadForm form : {kStreamed, kStreamedSwapped, kSafe, kSafeSwapped})
  {
    SCOPED_TRACE(FormName(form));
    auto read = NewParticleSystem();
    const std::vector<uint8_t>& bytes = IsSwappedForm(form) ? swapped : native;
    EXPECT_EQ(bytes.size(), ReadStoredBytes(bytes, *read, form, tree));
    // Writing the result again in native order compares all the stored fields at once, whichever
    // form was read. State that is not stored, such as the optimized curves, needs the separate
    // check below.
    EXPECT_EQ(native, WriteStream<StreamWriteTransfer>(*read));
    EXPECT_EQ(read->GetInitialModule().maxNumParticles, 77);
    EXPECT_EQ(read->GetUVModule().tilesY, 3);
    EXPECT_TRUE(read->GetInitialModule().startSpeed.IsOptimized());
  }

  EXPECT_STREQ("ParticleSystem", tree.typeName.c_str());
  // This order is the stored order. The byte offsets used by the clamping test further down are
  // counted from it, so a change among the settings before InitialModule has to be carried over
  // there.
  const std::vector<std::pair<std::string, std::string>> top = {
    {"PPtr<GameObject>", "m_GameObject"}, {"float", "lengthInSec"}, {"float", "startDelay"}, {"float", "speed"},
    {"UInt32", "randomSeed"}, {"bool", "looping"}, {"bool", "prewarm"}, {"bool", "playOnAwake"}, {"bool", "moveWithTransform"},
    {"InitialModule", "InitialModule"}, {"ShapeModule", "ShapeModule"}, {"EmissionModule", "EmissionModule"},
    {"SizeModule", "SizeModule"}, {"RotationModule", "RotationModule"}, {"ColorModule", "ColorModule"}, {"UVModule", "UVModule"},
    {"VelocityModule", "VelocityModule"}, {"ForceModule", "ForceModule"}, {"ClampVelocityModule", "ClampVelocityModule"},
    {"SizeBySpeedModule", "SizeBySpeedModule"}, {"RotationBySpeedModule", "RotationBySpeedModule"},
    {"ColorBySpeedModule", "ColorBySpeedModule"}, {"CollisionModule", "CollisionModule"}, {"SubModule", "SubModule"}};
  EXPECT_EQ(Children(tree), top);
  // The bursts are stored as numbered single fields, four counts and then four times, not as
  // arrays; m_BurstCount follows them.
  EXPECT_EQ(Children(*FindTypeTreeNodeByPath(tree, "EmissionModule")),
            (std::vector<std::pair<std::string, std::string>>{
              {"bool", "enabled"}, {"int", "m_Type"}, {"MinMaxCurve", "rate"}, {"UInt16", "cnt0"}, {"UInt16", "cnt1"},
              {"UInt16", "cnt2"}, {"UInt16", "cnt3"}, {"float", "time0"}, {"float", "time1"}, {"float", "time2"},
              {"float", "time3"}, {"UInt8", "m_BurstCount"}}));
  EXPECT_EQ(Children(*FindTypeTreeNodeByPath(tree, "ClampVelocityModule")),
            (std::vector<std::pair<std::string, std::string>>{
              {"bool", "enabled"}, {"MinMaxCurve", "x"}, {"MinMaxCurve", "y"}, {"MinMaxCurve", "z"},
              {"MinMaxCurve", "magnitude"}, {"bool", "separateAxis"}, {"float", "dampen"}}));
  // A one-byte flag in front of a float needs the padding, or dampen would start off its four-byte
  // boundary.
  EXPECT_NE(0u, FindTypeTreeNodeByPath(tree, "ClampVelocityModule.separateAxis")->metaFlags & kMetaAlignAfter);
  EXPECT_STREQ("PPtr<Mesh>", FindTypeTreeNodeByPath(tree, "ShapeModule.m_Mesh")->typeName.c_str());
  EXPECT_STREQ("PPtr<Transform>", FindTypeTreeNodeByPath(tree, "CollisionModule.plane5")->typeName.c_str());
  EXPECT_STREQ("PPtr<ParticleSystem>", FindTypeTreeNodeByPath(tree, "SubModule.subEmitterCollision")->typeName.c_str());
  EXPECT_STREQ("Vector2f", FindTypeTreeNodeByPath(tree, "ColorBySpeedModule.range")->typeName.c_str());
  EXPECT_STREQ("MinMaxGradient", FindTypeTreeNodeByPath(tree, "InitialModule.startColor")->typeName.c_str());
}

// The little-endian bytes of a float, reversed for a swapped file.
void PutFloat(std::vector<uint8_t>& bytes, size_t at, float value, bool swapped)
{
  uint32_t w;
  std::memcpy(&w, &value, 4);
  if (swapped)
    w = SwapEndianBytes32(w);
  // Overwrites four bytes in place and does not grow the vector, so the offset must leave room for
  // them.
  std::memcpy(bytes.data() + at, &w, 4);
}

// Offsets in a stored system: the owner link (8 bytes), the settings, then
// the initial module's flag.
constexpr size_t kLengthInSecAt = 8;
// The owner link takes 8 bytes, then lengthInSec and startDelay 4 each: 8 + 4 + 4 = 16.
constexpr size_t kSpeedAt = 16;
// After speed at 16 come randomSeed at 20 and four one-byte flags at 24 to 27, which puts the
// module's first field at 28.
constexpr size_t kInitialEnabledAt = 28;

TEST(ParticleSystemLayout, LoadingClampsAndForcesTheInitialModuleOn)
{
  auto source = NewParticleSystem();
  const TypeTree tree = GenerateTree(*source);
  for (ReadForm form : {kStreamed, kStreamedSwapped, kSafe, kSafeSwapped})
  {
    SCOPED_TRACE(FormName(form));
    const bool swapped = IsSwappedForm(form);
    std::vector<uint8_t> bytes = swapped ? WriteStream<SwappedStreamWriteTransfer>(*source) : WriteStream<StreamWriteTransfer>(*source);
    PutFloat(bytes, kLengthInSecAt, 0.0f, swapped);
    PutFloat(bytes, kSpeedAt, -1.0f, swapped);
    // Checks that the offset still lands on a set flag before it is overwritten; after a layout
    // change this is where a stale offset is likely to show.
    ASSERT_EQ(bytes[kInitialEnabledAt], 1);
    bytes[kInitialEnabledAt] = 0;
    auto read = NewParticleSystem();
    ReadStoredBytes(bytes, *read, form, tree);
    EXPECT_EQ(read->GetDuration(), 0.1f);
    EXPECT_EQ(read->GetPlaybackSpeed(), 0.0f);
    // The cleared flag is loaded as it stands, so the getter reports false; it is the write that
    // stores 1 regardless.
    EXPECT_FALSE(read->GetInitialModule().GetEnabled());
    EXPECT_EQ(WriteStream<StreamWriteTransfer>(*read)[kInitialEnabledAt], 1);
  }

  // Each module's own clamps, from a file.
  auto clamped = NewParticleSystem();
  // The fields are set directly on the modules, and the values expected below are those found
  // after a write and a read.
  clamped->GetInitialModule().startLifetime.scalar = 0.01f;
  clamped->GetInitialModule().startSize.scalar = -2.0f;
  clamped->GetShapeModule().type = 9;
  clamped->GetShapeModule().placementMode = -1;
  // NaN compares false with any number, so a clamp built from plain comparisons could let it
  // through; the loaded rate has to be 0.
  clamped->GetEmissionModule().GetEmissionDataRef().rate.scalar = std::nanf("");
  clamped->GetUVModule().cycles = 2.7f;
  clamped->GetUVModule().rowIndex = 9;
  clamped->GetUVModule().tilesY = 4;
  clamped->GetSizeBySpeedModule().range = Vector2f(2, 2);
  clamped->GetColorBySpeedModule().range = Vector2f(2, 2);
  clamped->GetRotationBySpeedModule().range = Vector2f(2, 2);
  clamped->GetClampVelocityModule().dampen = 3.0f;
  clamped->GetCollisionModule().bounce = -1.0f;
  auto read = NewParticleSystem();
  ReadStream<StreamReadTransfer>(WriteStream<StreamWriteTransfer>(*clamped), *read);
  EXPECT_EQ(read->GetStartLifetime(), 0.05f);
  EXPECT_EQ(read->GetStartSize(), 0.0f);
  EXPECT_EQ(read->GetShapeModule().type, kShapeMesh);
  EXPECT_EQ(read->GetShapeModule().placementMode, kPlacementVertex);
  EXPECT_EQ(read->GetEmissionRate(), 0.0f);
  // The fraction is dropped, not rounded: 2.7 becomes 2, where rounding would give 3.
  EXPECT_EQ(read->GetUVModule().cycles, 2.0f);
  // The row is limited by the tile count stored beside it: with four rows the last index is 3, so
  // 9 becomes 3.
  EXPECT_EQ(read->GetUVModule().rowIndex, 3);
  // An empty range is widened by 0.001. Size and colour lower the minimum, while rotation raises
  // the maximum. The comparison is exact, so the expected value is written as a float subtraction;
  // a literal 1.999f might differ in the last bit.
  EXPECT_EQ(read->GetSizeBySpeedModule().range, Vector2f(2.0f - 0.001f, 2));
  EXPECT_EQ(read->GetColorBySpeedModule().range, Vector2f(2.0f - 0.001f, 2));
  EXPECT_EQ(read->GetRotationBySpeedModule().range, Vector2f(2, 2.0f + 0.001f));
  EXPECT_EQ(read->GetClampVelocityModule().dampen, 1.0f);
  EXPECT_EQ(read->GetCollisionModule().bounce, 0.0f);
  // A negative particle cap is stored as it is and counts as none.
  read->GetInitialModule().maxNumParticles = -5;
  EXPECT_EQ(read->GetInitialModule().GetMaxNumParticles(), 0);
}

// A stored emission module of a layout without its burst count, and a
// curve without its state.
struct StoredEmissionWithoutBurstCount
{
  // Carries the real module's type name, so that the stored tree differs from the current one in
  // its fields and not in its type.
  static const char* GetTypeString() { return "EmissionModule"; }
  bool enabled = true;
  int32_t type = 1;
  MinMaxCurve rate;
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(enabled, "enabled");
    // The flag takes one byte; the padding puts m_Type on a four-byte boundary, as in the real
    // layout.
    transfer.Align();
    transfer.Transfer(type, "m_Type");
    transfer.Transfer(rate, "rate");
  }
};
struct StoredCurveWithoutState
{
  static const char* GetTypeString() { return "MinMaxCurve"; }
  float scalar = 2.0f;
  AnimationCurve maxCurve, minCurve;
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(scalar, "scalar");
    transfer.Transfer(maxCurve, "maxCurve");
    transfer.Transfer(minCurve, "minCurve");
  }
};

TEST(ParticleSystemLayout, SafeReadKeepsWhatTheFileLacks)
{
  Holder<StoredEmissionWithoutBurstCount> storedEmission;
  Holder<EmissionModule> emission;
  SafeReadAs(storedEmission, emission);
  EXPECT_EQ(emission.value.GetEmissionDataRef().type, kEmissionDistance);
  EXPECT_EQ(emission.value.GetEmissionDataRef().burstCount, 0);
  // Neither the burst count nor the burst particle counts are in the stored layout, so the target
  // keeps its defaults, 0 bursts and 30 particles in the first slot, while the stored type 1
  // arrives as kEmissionDistance.
  EXPECT_EQ(emission.value.GetEmissionDataRef().burstParticleCount[0], 30);

  Holder<StoredCurveWithoutState> storedCurve;
  const Keyframe keys[2] = {Keyframe(0, 1), Keyframe(1, 3)};
  storedCurve.value.maxCurve.Assign(keys, keys + 2);
  Holder<MinMaxCurve> curve;
  // Cleared so that the check below proves the read rebuilt the optimized form even though a field
  // was absent.
  curve.value.optimized = false;
  SafeReadAs(storedCurve, curve);
  EXPECT_EQ(curve.value.minMaxState, kMMCScalar);
  EXPECT_EQ(curve.value.scalar, 2.0f);
  EXPECT_TRUE(curve.value.IsOptimized());
  // The state was not stored and stayed at scalar. Switching it by hand shows that the keys did
  // arrive: the curve is 3 at time 1, and times the scalar 2 that gives 6.
  curve.value.minMaxState = kMMCCurve;
  EXPECT_FLOAT_EQ(curve.value.Evaluate(1.0f, 1.0f), 6.0f);
}

class RecordingRemapper : public ReferenceRemapper
{
public:
  // Returns the id unchanged, so the visit records the references without redirecting them.
  int32_t Remap(int32_t instanceID, TransferMetaFlags) override
  {
    seen.push_back(instanceID);
    return instanceID;
  }
  std::vector<int32_t> seen;
};

TEST(ParticleSystemLayout, RemapVisitsTheOwnerMeshPlanesAndSubEmitters)
{
  auto source = NewParticleSystem();
  MakeEveryModuleNonDefault(*source, FixtureIds());
  std::vector<uint8_t> bytes = WriteStream<StreamWriteTransfer>(*source);
  const int32_t owner = 1234;
  // The owner link is the first stored field and its id fills the first four bytes. It is patched
  // in there because the source system is not attached to a game object in this test.
  std::memcpy(bytes.data(), &owner, 4);
  auto system = NewParticleSystem();
  ReadStream<StreamReadTransfer>(bytes, *system);
  RecordingRemapper remapper;
  RemapReferencesTransfer remap(remapper, kNoTransferInstructionFlags, false);
  system->TransferRemap(remap);
  // The list is compared in order and in full: the owner, the mesh, six planes and three
  // sub-emitters. A link that is skipped, visited twice or moved makes it fail.
  EXPECT_EQ(remapper.seen, (std::vector<int32_t>{1234, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28}));
}
}
