// The physics manager over the real kit: settings that live in the kit, the
// layer matrix, the stored layout (pinned by bytes laid out by hand from the
// field table), old and partial stored data, and scene recycling.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Dynamics/PhysicsAllocator.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/PhysicsOutputStream.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/TemporaryFolder.h"
#include "Tests/Support/ChildProcess.h"

namespace
{
// Each test gets a manager of its own in the manager slot, while the kit and its scenes live on
// between tests. That is why SetUp saves five kit parameters and TearDown puts them back.
class PhysicsManagerTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Kit() calls through the SDK pointer, so a missing kit must stop SetUp before the first read.
    ASSERT_NE(nullptr, GetPhysicsSDK());
    // Saved before the manager exists, so that nothing its creation, Reset or PostLoad writes to
    // the kit can end up among the saved values.
    for (size_t i = 0; i < std::size(kChanged); ++i)
      saved[i] = Kit(kChanged[i]);
    manager = static_cast<PhysicsManager*>(CreateObjectOfClass(PhysicsManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInSlot(kPhysicsManagerSlot, manager);
    manager->Reset();
    manager->PostLoad(kPostLoadDefault);
  }
  // The kit's settings are the process's: what the tests change goes back,
  // so the tests after them simulate as usual.
  void TearDown() override
  {
    // The slot is emptied before the object is deleted, so it never holds a pointer to a dead
    // manager.
    SetManagerInSlot(kPhysicsManagerSlot, nullptr);
    DeleteObject(manager);
    // Restoring comes last, so it also covers whatever the manager's deletion might still write.
    for (size_t i = 0; i < std::size(kChanged); ++i)
      GetPhysicsSDK()->SetParameter(kChanged[i], saved[i]);
  }
  // A test that changes another kit parameter has to add it here, or the change leaks into the
  // tests that follow in the same process.
  static constexpr PhysicsParameter kChanged[] = {kPhysicsDefaultSleepLinVelSquared, kPhysicsDefaultSleepAngVelSquared,
                                                  kPhysicsBounceThreshold, kPhysicsMaxAngularVelocity, kPhysicsSkinWidth};
  // Runs parallel to kChanged: saved[i] is the old value of kChanged[i].
  float saved[std::size(kChanged)] = {};
  // Asks the kit directly and not through the manager, so a test can tell a converted value in the
  // kit from the one the manager reports.
  static float Kit(PhysicsParameter p) { return GetPhysicsSDK()->GetParameter(p); }
  // Copies the rows out, so a snapshot taken before a change stays as it was when the manager's
  // matrix moves on.
  static std::vector<uint32_t> Rows(const PhysicsManager& m)
  {
    return std::vector<uint32_t>(m.GetLayerCollisionMatrix().begin(), m.GetLayerCollisionMatrix().end());
  }

  // Created in SetUp and deleted in TearDown; a test must not delete it or keep it beyond its own
  // end.
  PhysicsManager* manager = nullptr;
};

TEST_F(PhysicsManagerTest, SettingsTheKitHoldsAreConvertedOnTheWayInAndOut)
{
  // One setting as the caller sees it (value) and as the kit stores it (inKit), with the member
  // functions that convert between the two.
  struct Case
  {
    void (PhysicsManager::*set)(float);
    float (PhysicsManager::*get)() const;
    float value;
    PhysicsParameter parameter;
    float inKit;
  };
  // Sleep velocities are stored squared (0.5 becomes 0.25, 0.25 becomes 0.0625), the bounce
  // threshold with its sign flipped (2 becomes -2), and the last two unchanged. The squares are
  // exact in binary, which is what allows the comparisons without tolerance.
  const Case cases[] = {
      {&PhysicsManager::SetSleepVelocity, &PhysicsManager::GetSleepVelocity, 0.5f, kPhysicsDefaultSleepLinVelSquared, 0.25f},
      {&PhysicsManager::SetSleepAngularVelocity, &PhysicsManager::GetSleepAngularVelocity, 0.25f, kPhysicsDefaultSleepAngVelSquared, 0.0625f},
      {&PhysicsManager::SetBounceThreshold, &PhysicsManager::GetBounceThreshold, 2.0f, kPhysicsBounceThreshold, -2.0f},
      {&PhysicsManager::SetMaxAngularVelocity, &PhysicsManager::GetMaxAngularVelocity, 9.5f, kPhysicsMaxAngularVelocity, 9.5f},
      {&PhysicsManager::SetMinPenetrationForPenalty, &PhysicsManager::GetMinPenetrationForPenalty, 0.03f, kPhysicsSkinWidth, 0.03f},
  };
  LogCapture log;
  for (const Case& c : cases)
  {
    (manager->*c.set)(c.value);
    EXPECT_EQ(c.inKit, Kit(c.parameter));
    // The getter has to undo the conversion: the root of 0.25 gives 0.5 again, and -2 is reported
    // as 2.
    EXPECT_EQ(c.value, (manager->*c.get)());
    // Not finite: refused at the kit, the old value stays.
    (manager->*c.set)(std::numeric_limits<float>::infinity());
    EXPECT_EQ(c.inKit, Kit(c.parameter));
  }
  // One message for each of the five infinities; the accepted values logged nothing. Take() also
  // empties the capture, so the count further down starts from zero.
  EXPECT_EQ(5u, log.Take().size());

  // One bad component refuses the whole vector. The manager and the scene each hold a gravity, and
  // both must keep the old one.
  manager->SetGravity(Vector3f(0, std::numeric_limits<float>::quiet_NaN(), 0));
  EXPECT_EQ(Vector3f(0, -9.81f, 0), manager->GetGravity());
  EXPECT_EQ(-9.81f, GetPhysicsScene()->GetGravity().y);
  EXPECT_EQ(1u, log.Take().size());
}

TEST_F(PhysicsManagerTest, SolverIterationsStayBetween1And100)
{
  // Pairs of input and expected result. Values out of range are clamped and not refused: 0 and -4
  // become 1, 500 becomes 100, and the upper bound itself is allowed.
  const int32_t cases[][2] = {{0, 1}, {-4, 1}, {500, 100}, {100, 100}, {7, 7}};
  for (const auto& c : cases)
  {
    manager->SetSolverIterationCount(c[0]);
    EXPECT_EQ(c[1], manager->GetSolverIterationCount()) << c[0];
  }
}

TEST_F(PhysicsManagerTest, LayerNumbersOutside0To31AreRefusedAndAnIgnoredPairIsIgnoredBothWays)
{
  LogCapture log;
  const std::vector<uint32_t> before = Rows(*manager);
  // Puts a number that is too high and a negative one in either position, since both arguments
  // need the check; 32 is the first number past the end.
  const int32_t refused[][2] = {{3, 40}, {40, 3}, {-1, 2}, {2, -1}, {32, 0}};
  for (const auto& layers : refused)
  {
    manager->IgnoreLayerCollision(layers[0], layers[1], true);
    EXPECT_FALSE(manager->GetIgnoreLayerCollision(layers[0], layers[1]));
  }
  EXPECT_EQ(before, Rows(*manager));
  const std::vector<std::string> errors = log.Take();
  // Five pairs, each refused once by the setter and once by the getter, make ten messages.
  ASSERT_EQ(10u, errors.size());
  for (const std::string& error : errors)
    EXPECT_EQ("layer numbers must be between 0 and 32", error);
  // Layer 3 was the valid half of two refused pairs, so a half-done change would show in its row
  // of the scene's flags.
  for (uint16_t i = 0; i < 32; ++i)
    EXPECT_TRUE(GetPhysicsScene()->GetGroupCollisionFlag(3, i));

  manager->IgnoreLayerCollision(2, 5, true);
  // A set bit means the two layers collide. Ignoring 2 and 5 clears bit 5 in row 2 (0xFFFFFFDF)
  // and bit 2 in row 5 (0xFFFFFFFB), which keeps the matrix symmetric.
  EXPECT_EQ(0xFFFFFFFFu & ~(1u << 5), Rows(*manager)[2]);
  EXPECT_EQ(0xFFFFFFFFu & ~(1u << 2), Rows(*manager)[5]);
  EXPECT_TRUE(manager->GetIgnoreLayerCollision(5, 2));
  EXPECT_TRUE(manager->GetIgnoreLayerCollision(2, 5));
  EXPECT_FALSE(GetPhysicsScene()->GetGroupCollisionFlag(5, 2));
  // Undone with the layers swapped: either order has to reach both rows, or one of the two bits
  // would stay cleared.
  manager->IgnoreLayerCollision(5, 2, false);
  EXPECT_EQ(before, Rows(*manager));
  EXPECT_FALSE(manager->GetIgnoreLayerCollision(2, 5));
  EXPECT_TRUE(log.Take().empty());
}

TEST_F(PhysicsManagerTest, IgnoreCollisionNeedsTwoKitShapes)
{
  LogCapture log;
  // With no colliders there are no shapes to pair, so the call logs its one message and returns.
  manager->IgnoreCollision(nullptr, nullptr, true);
  EXPECT_EQ(std::vector<std::string>{"Ignore collision failed. Both colliders need to be activated when calling this IgnoreCollision"},
            log.Take());
}

// --- Stored layout ---------------------------------------------------------------

TEST_F(PhysicsManagerTest, StoredBytesFollowTheFieldTableAndTheKitHoldsWhatWasRead)
{
  // Order and widths are the stored format, so a field moved or resized in the manager fails here.
  // The whole comes to 180 bytes: 48 up to and including the padded bool, 4 for the row count and
  // 128 for the rows.
  ByteBuilder b;
  b.F32(0.0f).F32(-20.0f).F32(0.5f);           // m_Gravity
  b.I32(0).I32(0);                             // m_DefaultMaterial: none
  b.F32(3.0f);                                 // m_BounceThreshold
  b.F32(0.5f).F32(0.25f);                      // m_SleepVelocity, m_SleepAngularVelocity
  b.F32(9.5f).F32(0.02f);                      // m_MaxAngularVelocity, m_MinPenetrationForPenalty
  b.I32(12);                                   // m_SolverIterationCount
  // The bool takes one byte, at offset 44, and the padding brings the row count to offset 48.
  b.U8(0).AlignTo(4);                          // m_RaycastsHitTriggers
  b.I32(32);                                   // m_LayerCollisionMatrix
  // Layers 2 and 5 ignore each other, written into both rows as the manager itself would keep
  // them.
  for (int32_t row = 0; row < 32; ++row)
    b.U32(row == 2 ? ~(1u << 5) : row == 5 ? ~(1u << 2) : 0xFFFFFFFFu);

  LogCapture log;
  // The read returns how many bytes it used; equality shows that it neither stopped short nor ran
  // past the last row.
  EXPECT_EQ(b.Size(), ReadStream<StreamReadTransfer>(b.Data(), *manager));
  manager->PostLoad(kPostLoadFromFile);
  EXPECT_EQ(Vector3f(0.0f, -20.0f, 0.5f), manager->GetGravity());
  EXPECT_EQ(-20.0f, GetPhysicsScene()->GetGravity().y);
  // Loaded values go through the same conversions as those given to the setters: 3 becomes -3 and
  // 0.5 becomes 0.25.
  EXPECT_EQ(-3.0f, Kit(kPhysicsBounceThreshold));
  EXPECT_EQ(0.25f, Kit(kPhysicsDefaultSleepLinVelSquared));
  EXPECT_EQ(0.0625f, Kit(kPhysicsDefaultSleepAngVelSquared));
  EXPECT_EQ(9.5f, Kit(kPhysicsMaxAngularVelocity));
  EXPECT_EQ(0.02f, Kit(kPhysicsSkinWidth));
  EXPECT_EQ(12, manager->GetSolverIterationCount());
  EXPECT_FALSE(manager->GetRaycastsHitTriggers());
  EXPECT_FALSE(GetPhysicsScene()->GetGroupCollisionFlag(2, 5));
  // The neighbouring pair still collides, so only the cleared bit was carried over to the scene.
  EXPECT_TRUE(GetPhysicsScene()->GetGroupCollisionFlag(2, 4));
  // Writing has to turn the kit's forms back into the stored ones bit for bit. This works because
  // 0.5 and 0.25 have exact squares; a value whose square is rounded could come back changed.
  EXPECT_EQ(b.Data(), WriteStream<StreamWriteTransfer>(*manager));
  EXPECT_TRUE(log.Take().empty());

  TypeTree tree;
  TypeTreeTransfer transfer(tree, kNoTransferInstructionFlags, manager, sizeof(PhysicsManager));
  manager->TransferTypeTree(transfer);
  const struct
  {
    const char* path;
    const char* type;
    TransferMetaFlags flags;
  } nodes[] = {{"m_Gravity", "Vector3f", 0x800},
               {"m_DefaultMaterial", "PPtr<PhysicMaterial>", 0x800},
               {"m_BounceThreshold", "float", 0},
               {"m_MinPenetrationForPenalty", "float", 0},
               {"m_SolverIterationCount", "int", 0},
               {"m_RaycastsHitTriggers", "bool", 0},
               {"m_LayerCollisionMatrix", "vector", 1}};
  for (const auto& node : nodes)
  {
    const TypeTree* found = FindTypeTreeNodeByPath(tree, node.path);
    ASSERT_NE(nullptr, found) << node.path;
    EXPECT_EQ(node.type, found->typeName) << node.path;
    // Just the two flag bits named in the mask are compared; any other bit may differ without
    // failing the test.
    EXPECT_EQ(node.flags, found->metaFlags & (0x800 | 1)) << node.path;
  }
  // The path goes through the array node to its element, whose type name is part of the stored
  // layout too.
  const TypeTree* row = FindTypeTreeNodeByPath(tree, "m_LayerCollisionMatrix.Array.data");
  ASSERT_NE(nullptr, row);
  EXPECT_EQ("UInt32", row->typeName);
}

// The layout an older editor stored: the misspelt bounce threshold, no
// sleep velocity, a gravity that is not finite and a short layer matrix.
struct OlderPhysicsSettings
{
  // Answers with the manager's class name, so the data passes for a stored manager and not for a
  // type of its own.
  static const char* GetClassStringStatic() { return "PhysicsManager"; }
  Vector3f m_Gravity{0.0f, std::numeric_limits<float>::infinity(), 0.0f};
  PPtr<Object> m_DefaultMaterial;
  float m_BounceTreshold = 4.0f;
  float m_SleepAngularVelocity = 0.5f;
  int32_t m_SolverIterationCount = 0;
  // Three rows only: row 0 lacks bit 0 and row 2 lacks bit 31, so both ends of a row are covered.
  std::vector<StoredUInt32> m_LayerCollisionMatrix{0xFFFFFFFEu, 0xFFFFFFFFu, 0x7FFFFFFFu};

  // Fields of the current layout that are not transferred here, such as m_SleepVelocity, are
  // simply absent from the data, and the manager has to keep its own values for them.
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(m_Gravity, "m_Gravity", 0x800);
    // The type name is given by hand because the member is a PPtr<Object>, whose own name would
    // differ from the stored one.
    transfer.TransferWithTypeString(m_DefaultMaterial, "m_DefaultMaterial", "PPtr<PhysicMaterial>", 0x800);
    // The spelling matters: data is matched by this name, so correcting it would end the test of
    // the old one.
    transfer.Transfer(m_BounceTreshold, "m_BounceTreshold");
    transfer.Transfer(m_SleepAngularVelocity, "m_SleepAngularVelocity");
    transfer.Transfer(m_SolverIterationCount, "m_SolverIterationCount");
    transfer.Transfer(m_LayerCollisionMatrix, "m_LayerCollisionMatrix", 1);
  }
};

TEST_F(PhysicsManagerTest, OlderDataReadsTheOldNameKeepsWhatItLacksAndIsMadeSafe)
{
  // A squared value whose root would not square back to it bit for bit.
  GetPhysicsSDK()->SetParameter(kPhysicsDefaultSleepLinVelSquared, 0.0123f);
  // Nine is neither the stored count nor the expected one, so the 1 checked below can only come
  // from the stored 0 being read and clamped.
  manager->SetSolverIterationCount(9);
  LogCapture log;
  OlderPhysicsSettings stored;
  SafeReadAs(stored, *manager);
  manager->PostLoad(kPostLoadFromFile);

  EXPECT_EQ(-4.0f, Kit(kPhysicsBounceThreshold));
  EXPECT_EQ(0.0123f, Kit(kPhysicsDefaultSleepLinVelSquared));
  EXPECT_EQ(0.25f, Kit(kPhysicsDefaultSleepAngVelSquared));
  EXPECT_EQ(1, manager->GetSolverIterationCount());
  EXPECT_EQ(Vector3f(0, -9.81f, 0), manager->GetGravity());
  // Gravity is the one thing complained about; the clamped count, the absent fields and the short
  // matrix pass in silence.
  EXPECT_EQ(std::vector<std::string>{"Physics gravity must be finite"}, log.Take());

  // Padded with rows that collide with everything.
  const std::vector<uint32_t> matrix = Rows(*manager);
  ASSERT_EQ(32u, matrix.size());
  EXPECT_EQ(0x7FFFFFFFu, matrix[2]);
  EXPECT_EQ(0xFFFFFFFFu, matrix[31]);
  EXPECT_FALSE(GetPhysicsScene()->GetGroupCollisionFlag(0, 0));
  // Row 2 lacks bit 31, while the padded row 31 still has bit 2. One cleared bit of the two is
  // enough to switch the pair off in the scene.
  EXPECT_FALSE(GetPhysicsScene()->GetGroupCollisionFlag(2, 31));
  EXPECT_TRUE(GetPhysicsScene()->GetGroupCollisionFlag(30, 31));

  // A longer matrix is cut to its 32 rows.
  stored.m_Gravity = Vector3f(0, -1, 0);
  // Zeros differ from the rows used as padding, so each of the 32 must come from the data. No
  // PostLoad follows, so the cut has to happen during the read.
  stored.m_LayerCollisionMatrix.assign(40, StoredUInt32(0u));
  SafeReadAs(stored, *manager);
  EXPECT_EQ(std::vector<uint32_t>(32, 0u), Rows(*manager));
}

// --- Scene recycling -------------------------------------------------------------

PhysicsActor* StaticBox(PhysicsScene& scene)
{
  // The actor's description points at this local, so it must stay alive until CreateActor returns.
  PhysicsShapeDesc shape;
  PhysicsActorDesc desc;
  desc.shapes = &shape;
  desc.shapeCount = 1;
  return scene.CreateActor(desc);
}

TEST_F(PhysicsManagerTest, OnlyAnEmptySceneIsRecycledAfterALevelUnload)
{
  // Both settings differ from the defaults, so a new scene shows them only if the manager applies
  // them again.
  manager->IgnoreLayerCollision(2, 5, true);
  manager->SetGravity(Vector3f(0, -3, 0));
  PhysicsScene* second = GetSecondPhysicsScene();
  PhysicsScene* first = GetPhysicsScene();
  PhysicsMaterialDesc extra;
  // A scene starts with materials 0 to 2, so the extra one gets index 3 and marks this scene.
  // Comparing addresses would not do, as a new scene may be placed where the old one was.
  ASSERT_EQ(3, first->CreateMaterial(extra)->GetMaterialIndex());
  PhysicsActor* left = StaticBox(*first);

  // One actor is enough to keep the scene, and with it the marker material.
  manager->AfterLevelUnload();
  EXPECT_EQ(first, GetPhysicsScene());
  EXPECT_NE(nullptr, GetPhysicsScene()->GetMaterialFromIndex(3));

  // The scene is empty from here on, so the next unload replaces it and the pointer in first must
  // not be used again.
  first->ReleaseActor(*left);
  manager->AfterLevelUnload();
  PhysicsScene* recycled = GetPhysicsScene();
  EXPECT_EQ(second, GetSecondPhysicsScene());
  // The count stays at two: the replaced scene was released, not left beside the new one.
  EXPECT_EQ(2u, GetPhysicsSDK()->GetSceneCount());
  EXPECT_EQ(nullptr, recycled->GetMaterialFromIndex(3));
  EXPECT_EQ(-3.0f, recycled->GetGravity().y);
  EXPECT_FALSE(recycled->GetGroupCollisionFlag(2, 5));
  // The default material and the two made with every scene.
  PhysicsMaterialDesc desc;
  recycled->GetMaterialFromIndex(0)->SaveToDesc(desc);
  EXPECT_EQ(0.6f, desc.dynamicFriction);
  recycled->GetMaterialFromIndex(kWheelMaterialIndex)->SaveToDesc(desc);
  EXPECT_EQ(kPhysicsMaterialDisableFriction, desc.flags);
  EXPECT_EQ(0.0f, desc.staticFriction);
  // Pair flags belong to a scene, so the new one must be given them again. Pair (2, 1) has the
  // flags of (0, 1) plus the bit of value 8, and (0, 0) has none.
  EXPECT_EQ(6u, recycled->GetActorGroupPairFlags(0, 1));
  EXPECT_EQ(14u, recycled->GetActorGroupPairFlags(2, 1));
  EXPECT_EQ(0u, recycled->GetActorGroupPairFlags(0, 0));
}

TEST_F(PhysicsManagerTest, AnyHitRaycastUsesTheLayerMaskAndAnEndlessRay)
{
  PhysicsActor* box = StaticBox(*GetPhysicsScene());
  // The shape's group serves as its layer: 1u << 4 selects it, and the inverted mask selects every
  // layer but this one.
  box->GetShape(0)->SetGroup(4);
  const Ray down(Vector3f(0, 10, 0), Vector3f(0, -1, 0));
  EXPECT_TRUE(manager->RaycastAny(down, std::numeric_limits<float>::infinity(), 1u << 4));
  EXPECT_FALSE(manager->RaycastAny(down, std::numeric_limits<float>::infinity(), ~(1u << 4)));
  // From y = 10 a ray of length 5 ends at y = 5, above the box.
  EXPECT_FALSE(manager->RaycastAny(down, 5.0f, 1u << 4));
  // The box belongs to the scene and TearDown does not release it, so it would stay in the way of
  // later tests.
  GetPhysicsScene()->ReleaseActor(*box);
}
// --- The kit's messages ------------------------------------------------------------

TEST(PhysicsOutputStream, KitErrorsAreLoggedWithTheKitsFileAndLineAndDebugWarningsDropped)
{
  TemporaryFolder folder;
  const std::string path = std::string(folder.Path()) + "/log.txt";
  InitLogFilePath(path.c_str());
  RedirectStdOutToLogFile();
  PhysicsOutputStream output;
  output.ReportError(kPhysicsErrorDebugWarning, "chatter", "Kit.cpp", 5);
  // The percent signs must come out as plain text. Used as a format string, the message would make
  // the logger read arguments that were never passed.
  output.ReportError(kPhysicsErrorInvalidParameter, "bad value %s %n", "Kit.cpp", 12);
  EXPECT_EQ(0, output.ReportAssertViolation("odd state", "Other.cpp", 40));
  // Closed before it is read back, so that nothing is still waiting in a buffer.
  CloseLogFile();
  InitLogFilePath("");
  const std::string log = ReadWholeFile(path);
  EXPECT_EQ(std::string::npos, log.find("chatter")) << log;
  // The layout is pinned exactly: the message, a line holding one space, then the kit's file and
  // line in brackets.
  EXPECT_NE(std::string::npos, log.find("bad value %s %n\n \n(Filename: Kit.cpp Line: 12)\n")) << log;
  EXPECT_NE(std::string::npos, log.find("odd state\n \n(Filename: Other.cpp Line: 40)\n")) << log;
}

// The kit's vectors need 16-byte alignment whatever a request names.
TEST(PhysicsAllocator, BlocksAreAlignedTo16AtLeast)
{
  PhysicsAllocator allocator;
  // Requests for 1 and 4 have to be raised to 16, while 64 must be kept and not cut down to 16.
  for (size_t alignment : {size_t(1), size_t(4), size_t(16), size_t(64)})
  {
    void* block = allocator.Allocate(24, alignment);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % std::max<size_t>(alignment, 16)) << alignment;
    // Free is given the pointer alone, so the allocator cannot count on the caller to repeat the
    // alignment.
    allocator.Free(block);
  }
}
}
