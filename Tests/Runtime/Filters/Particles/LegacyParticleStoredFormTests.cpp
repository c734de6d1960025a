// The stored forms of the legacy emitters and the animator, pinned by bytes
// laid out by hand from their field tables, and a stored level that plays
// the same particles on every load.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Runtime/Filters/Particles/LegacyParticleTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/DataFolderWriter.h"
#include "Tests/Support/SerializedFileWriter.h"
#include "Tests/Support/TemporaryFolder.h"

namespace
{
// The base emitter's fields with the settings the tests below give it.
void ExpectedEmitterBase(ByteBuilder& b, int32_t gameObjectID)
{
  // An object reference is stored as two 32-bit values, the instance ID and a zero here; the mesh
  // reference further down has the same shape.
  b.I32(gameObjectID).I32(0);
  b.U8(1).U8(0).Zeros(2);                            // m_Enabled, m_Emit (off), align
  b.F32(0.25f).F32(0.5f).F32(1).F32(2).F32(10).F32(20);  // sizes, energies, emission
  b.F32(1).F32(2).F32(3);                            // worldVelocity
  b.F32(4).F32(5).F32(6);                            // localVelocity
  b.F32(7).F32(8).F32(9);                            // rndVelocity
  b.F32(0.125f);                                     // emitterVelocityScale
  b.F32(-1).F32(-2).F32(-3);                         // tangentVelocity
  b.F32(45).F32(90);                                 // angularVelocity, rndAngularVelocity
  // These three bytes leave the data one short of a multiple of four. The padding is not added
  // here, because it depends on what the derived emitter stores next.
  b.U8(1).U8(0).U8(1);                               // rndRotation, local space, one shot
}

// Must agree value for value with ExpectedEmitterBase. Neighbouring fields get different values,
// so two fields written in the wrong order change the bytes.
void SetEmitterBase(ParticleEmitter& e)
{
  e.SetEmit(false);
  e.minSize = 0.25f;
  e.maxSize = 0.5f;
  e.minEnergy = 1;
  e.maxEnergy = 2;
  e.minEmission = 10;
  e.maxEmission = 20;
  e.worldVelocity = Vector3f(1, 2, 3);
  e.localVelocity = Vector3f(4, 5, 6);
  e.rndVelocity = Vector3f(7, 8, 9);
  e.emitterVelocityScale = 0.125f;
  e.tangentVelocity = Vector3f(-1, -2, -3);
  e.angularVelocity = 45;
  e.rndAngularVelocity = 90;
  e.rndRotation = true;
  e.useWorldSpace = false;
  e.oneShot = true;
}

// The pointers lead into the tree's own strings, so the tree must outlive the result and stay
// unchanged.
std::vector<const char*> FieldNames(const TypeTree& tree)
{
  std::vector<const char*> names;
  for (const TypeTree& child : tree.children)
    names.push_back(child.fieldName.c_str());
  return names;
}
}

using LegacyParticleStoredForm = LegacyParticleTest;

TEST_F(LegacyParticleStoredForm, EllipsoidEmitterBytesAndTree)
{
  auto& emitter = MakeEmitter<EllipsoidParticleEmitter>();
  // Also replaces the emission and energy values that MakeEmitter has set.
  SetEmitterBase(emitter);
  emitter.ellipsoid = Vector3f(2, 3, 4);
  emitter.minEmitterRange = 0.75f;
  ByteBuilder expected(ByteBuilder::kLittleEndian);
  ExpectedEmitterBase(expected, emitter.GetGameObject().GetInstanceID());
  // One zero completes the base's three trailing flags to four bytes, so the ellipsoid starts
  // aligned.
  expected.Zeros(1).F32(2).F32(3).F32(4).F32(0.75f);
  EXPECT_EQ(expected.Data(), WriteStream<StreamWriteTransfer>(emitter));

  const TypeTree tree = GenerateTree(emitter);
  // Listed in stored order. Keeping them as string_view makes the comparison below go by text; two
  // char pointers would compare addresses.
  const std::vector<std::string_view> names = {
    "m_GameObject", "m_Enabled", "m_Emit", "minSize", "maxSize", "minEnergy", "maxEnergy", "minEmission",
    "maxEmission", "worldVelocity", "localVelocity", "rndVelocity", "emitterVelocityScale", "tangentVelocity",
    "angularVelocity", "rndAngularVelocity", "rndRotation", "Simulate in Worldspace?", "m_OneShot", "m_Ellipsoid",
    "m_MinEmitterRange"};
  const std::vector<const char*> stored = FieldNames(tree);
  // An assert, so that the loop cannot index past the shorter list.
  ASSERT_EQ(names.size(), stored.size());
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(names[i], stored[i]);
  EXPECT_EQ(2, tree.version);
  // A name that is not found gives a value no masked flags can equal, since those end at 0x3FFF.
  // Without that, a misspelt name could pass where 0 is expected.
  auto flagsOf = [&tree](std::string_view name) {
    for (const TypeTree& child : tree.children)
      if (std::string_view(child.fieldName.c_str()) == name)
        return child.metaFlags & 0x3FFFu;
    return 0xFFFFFFFFu;
  };
  EXPECT_EQ(1u, flagsOf("m_Enabled"));
  EXPECT_EQ(0x800u, flagsOf("m_Emit"));
  EXPECT_EQ(0u, flagsOf("emitterVelocityScale"));
  EXPECT_EQ(0x800u, flagsOf("rndRotation"));
  EXPECT_EQ(0u, flagsOf("m_MinEmitterRange"));
}

TEST_F(LegacyParticleStoredForm, MeshEmitterBytes)
{
  MeshPtr mesh = NewMesh();
  auto& emitter = MakeEmitter<MeshParticleEmitter>();
  SetEmitterBase(emitter);
  emitter.interpolateTriangles = true;
  emitter.minNormalVelocity = 1.5f;
  emitter.maxNormalVelocity = 2.5f;
  emitter.SetMesh(mesh.get());
  ByteBuilder expected(ByteBuilder::kLittleEndian);
  ExpectedEmitterBase(expected, emitter.GetGameObject().GetInstanceID());
  // The two mesh flags follow the base's three, five bytes in all, so three zeros reach the next
  // multiple of four. The second flag is left off by this test.
  expected.U8(1).U8(0).Zeros(3).F32(1.5f).F32(2.5f).I32(mesh->GetInstanceID()).I32(0);
  EXPECT_EQ(expected.Data(), WriteStream<StreamWriteTransfer>(emitter));
}

TEST_F(LegacyParticleStoredForm, AnimatorBytesInBothOrdersAndTheAutodestructState)
{
  auto& emitter = MakeEmitter<EllipsoidParticleEmitter>();
  ParticleAnimator& animator = AddAnimator(emitter);
  animator.doesAnimateColor = false;
  // Every channel gets its own value, so a swapped key or channel shows in the bytes.
  for (int32_t i = 0; i < 5; ++i)
    animator.colorAnimation[i] = ColorRGBA32(uint8_t(i), uint8_t(10 + i), uint8_t(20 + i), uint8_t(30 + i));
  animator.worldRotationAxis = Vector3f(1, 2, 3);
  animator.localRotationAxis = Vector3f(4, 5, 6);
  animator.sizeGrow = 0.5f;
  animator.rndForce = Vector3f(7, 8, 9);
  animator.force = Vector3f(0, -9.5f, 0);
  animator.damping = 0.75f;
  animator.stopSimulation = true;
  animator.SetAutodestruct(true);
  // Only values wider than a byte change with the order. The colours are expected channel by
  // channel in both, so they must not be swapped as packed 32-bit numbers.
  for (ByteBuilder::Order order : {ByteBuilder::kLittleEndian, ByteBuilder::kBigEndian})
  {
    ByteBuilder expected(order);
    expected.I32(emitter.GetGameObject().GetInstanceID()).I32(0).U8(0).Zeros(3);
    for (int32_t i = 0; i < 5; ++i)
      expected.U8(uint8_t(i)).U8(uint8_t(10 + i)).U8(uint8_t(20 + i)).U8(uint8_t(30 + i));
    expected.F32(1).F32(2).F32(3).F32(4).F32(5).F32(6).F32(0.5f).F32(7).F32(8).F32(9).F32(0).F32(-9.5f).F32(0);
    expected.F32(0.75f).U8(1).U8(1);
    // The plain writer is held against little-endian bytes, the swapping one against big-endian,
    // so the test counts on a little-endian machine.
    const std::vector<uint8_t> bytes = order == ByteBuilder::kLittleEndian
                                         ? WriteStream<StreamWriteTransfer>(animator)
                                         : WriteStream<SwappedStreamWriteTransfer>(animator);
    EXPECT_EQ(expected.Data(), bytes);
  }

  // Read back through the safe reader: false turns it off, true arms an off
  // one and keeps one that has seen particles.
  const TypeTree tree = GenerateTree(animator);
  const std::vector<uint8_t> on = WriteStream<StreamWriteTransfer>(animator);
  // A fresh object with default settings, so the values checked below must have come from the
  // bytes. It hangs on no game object, so the test deletes it itself.
  auto* read = static_cast<ParticleAnimator*>(ProduceObject<ParticleAnimator>(kMemBaseObject, kCreateObjectDefault));
  ReadStoredBytes(on, *read, kSafe, tree);
  EXPECT_TRUE(read->GetAutodestruct());
  EXPECT_EQ(ColorRGBA32(3, 13, 23, 33), read->colorAnimation[3]);
  EXPECT_FALSE(read->doesAnimateColor);
  EXPECT_EQ(0.75f, read->damping);
  animator.SetAutodestruct(false);
  // Read into the same object, which is on by now, so a stored false has to overwrite a true.
  ReadStoredBytes(WriteStream<StreamWriteTransfer>(animator), *read, kSafe, tree);
  EXPECT_FALSE(read->GetAutodestruct());
  DeleteObject(read);
}

TEST_F(LegacyParticleStoredForm, VersionOneStoredTheEmitterVelocityShareFortyTimesLarger)
{
  auto& emitter = MakeEmitter<EllipsoidParticleEmitter>();
  emitter.emitterVelocityScale = 2.0f;
  // Not const, because the test later changes the version the reader is told.
  TypeTree tree = GenerateTree(emitter);
  const std::vector<uint8_t> bytes = WriteStream<StreamWriteTransfer>(emitter);
  auto* read = static_cast<EllipsoidParticleEmitter*>(
    ProduceObject<EllipsoidParticleEmitter>(kMemBaseObject, kCreateObjectDefault));
  ReadStoredBytes(bytes, *read, kSafe, tree);
  EXPECT_EQ(2.0f, read->emitterVelocityScale) << "the current version as stored";
  // The bytes stay the same and only the tree's version differs: 2.0 is now taken as an old value
  // and divided by 40, which gives 0.05.
  tree.version = 1;
  ReadStoredBytes(bytes, *read, kSafe, tree);
  EXPECT_EQ(0.05f, read->emitterVelocityScale);
  DeleteObject(read);
}

// Two loads of one stored level, each followed by the level loader's reset
// of the shared random states, play bit-identical particles.
TEST_F(LegacyParticleStoredForm, ALoadedLevelPlaysBitIdenticalParticlesOnEveryLoad)
{
  CurrentFolderFixture folder;
  {
    // The scene and the writer end with this block, so the two loads below get their content from
    // the file.
    SerializedFileWriter writer;
    DataScene scene;
    GameObject& gameObject = scene.AddGameObject("Sparks", Vector3f(1, 2, 3));
    auto& emitter =
      static_cast<EllipsoidParticleEmitter&>(scene.AddComponent(gameObject, EllipsoidParticleEmitter::kClassID));
    // Ranges and random parts are used throughout, so that many draws shape the result and a
    // difference between the runs would show.
    emitter.minEmission = 30;
    emitter.maxEmission = 90;
    emitter.minEnergy = 0.25f;
    emitter.maxEnergy = 0.5f;
    emitter.rndVelocity = Vector3f(1, 2, 3);
    emitter.rndRotation = true;
    emitter.rndAngularVelocity = 20;
    emitter.tangentVelocity = Vector3f(0.5f, 0.5f, 0.5f);
    auto& animator = static_cast<ParticleAnimator&>(scene.AddComponent(gameObject, ParticleAnimator::kClassID));
    animator.rndForce = Vector3f(2, 2, 2);
    animator.sizeGrow = 0.3f;
    animator.damping = 0.9f;
    scene.AddTo(writer, 1);
    std::string error;
    ASSERT_TRUE(writer.WriteToFile(folder.Child("level"), &error)) << error;
  }

  std::vector<uint8_t> runs[2];
  for (std::vector<uint8_t>& run : runs)
  {
    // A new manager for each pass, so the second load does not build on what the first one kept.
    StandalonePersistentManager manager(0, 2);
    dynamic_array<int32_t> localIDs;
    dynamic_array<int32_t> ids;
    // The file was written through the folder object but is loaded by its bare name, so this needs
    // that folder to be the current one.
    ASSERT_EQ(0, manager.LoadFileThreaded("level", localIDs, ids, -1, false, nullptr));
    manager.IntegrateThreadedObjects();
    // Has to come after the load and before the first frame. SetUp's reset serves only the first
    // pass; without this one, the second would go on from wherever the first left the streams.
    ResetSharedRandomStates();
    EllipsoidParticleEmitter* loaded = nullptr;
    for (int32_t id : ids)
      if (auto* emitter = dynamic_cast<EllipsoidParticleEmitter*>(FindObjectById(id)))
        loaded = emitter;
    ASSERT_NE(nullptr, loaded);
    // Forty frames are about 0.67 seconds, longer than the longest life of 0.5, so the comparison
    // also covers particles dying and new ones joining.
    Frames(40);
    const ParticleArray& particles = loaded->GetParticles();
    // Keeps two empty or nearly empty runs from passing as equal.
    ASSERT_GT(particles.size(), 10u);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(particles.begin());
    // Copied, because the particles go away with their emitter below. Raw bytes are stricter than
    // comparing floats: 0 and -0 differ.
    run.assign(bytes, bytes + particles.size() * sizeof(Particle));
    // The objects must go before the next pass, or the old emitter would run beside the new one
    // and take draws from the shared streams. Each ID is looked up again, so one whose object is
    // already gone is skipped.
    for (int32_t id : ids)
      if (Object* object = FindObjectById(id))
        DeleteObject(object);
  }
  EXPECT_EQ(runs[0], runs[1]);
}
