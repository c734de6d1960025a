// The cloth components over the real kit: the stored layout, the clamping
// setters and their wake-ups, reading and welding the mesh, sleeping while
// suspended, tearing folded into the render buffers, the interactive
// properties that rebuild the kit cloth, and a pinned cloth that hangs and
// repeats bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/Cloth.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Runtime/Filters/Mesh/MeshTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/MeshBuilder.h"
#include "Tests/Support/PhysicsWorld.h"

namespace
{
// A cloth only names its mesh; like a level's assets, the mesh belongs to
// whoever made it: here the test.
MeshPtr NewMesh(const MeshContents& contents)
{
  MeshPtr mesh = ::NewMesh();
  FillMesh(*mesh, contents);
  return mesh;
}

// An n x n grid in the xz plane with the spacing, normals up and texture
// coordinates across it; duplicated by `seam` when asked (a copy of column 0
// with other texture coordinates, as a texture seam makes).
MeshPtr GridMesh(int n, float spacing, bool normals = true, bool seam = false)
{
  MeshContents contents;
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x)
    {
      contents.positions.push_back(Vector3f(float(x) * spacing, 0, float(z) * spacing));
      contents.uv.push_back(Vector2f(float(x) / float(n - 1), float(z) / float(n - 1)));
    }
  for (int z = 0; z + 1 < n; ++z)
    for (int x = 0; x + 1 < n; ++x)
    {
      const uint16_t a = uint16_t(z * n + x), b = uint16_t(a + 1), c = uint16_t(a + n), d = uint16_t(c + 1);
      contents.indices.insert(contents.indices.end(), {a, c, b, b, c, d});
    }
  if (seam)
  {
    for (int z = 0; z < n; ++z)
    {
      contents.positions.push_back(contents.positions[size_t(z * n)]);
      contents.uv.push_back(Vector2f(1.0f, float(z) / float(n - 1)));
    }
  }
  if (normals)
    contents.normals.assign(contents.positions.size(), Vector3f(0, 1, 0));
  return NewMesh(contents);
}

struct ClothSetup
{
  GameObject* gameObject;
  InteractiveCloth* cloth;
  // The mesh, when the setup was handed it to keep.
  MeshPtr mesh;
};

ClothSetup AddCloth(PhysicsWorld& world, Mesh& mesh, const Vector3f& position, float tearFactor = 0.0f)
{
  GameObject& go = world.AddGameObject("cloth", position);
  InteractiveCloth& cloth = Add<InteractiveCloth>(go);
  cloth.SetThickness(0.02f);
  cloth.SetTearFactor(tearFactor);
  cloth.SetMesh(&mesh);
  return {&go, &cloth, nullptr};
}

ClothSetup AddCloth(PhysicsWorld& world, MeshPtr mesh, const Vector3f& position, float tearFactor = 0.0f)
{
  ClothSetup setup = AddCloth(world, *mesh, position, tearFactor);
  setup.mesh = std::move(mesh);
  return setup;
}

BoxCollider& AddPin(PhysicsWorld& world, const Vector3f& position, const Vector3f& size)
{
  GameObject& go = world.AddGameObject("pin", position);
  BoxCollider& box = Add<BoxCollider>(go);
  box.SetSize(size);
  return box;
}

// --- Stored layout ---------------------------------------------------------------------

TEST(ClothLayout, InteractiveClothBytesFollowTheFieldTables)
{
  PhysicsWorld world;
  InteractiveCloth& cloth = *static_cast<InteractiveCloth*>(CreateObjectOfClass(InteractiveCloth::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  ByteBuilder b;
  b.I32(0).I32(0).U8(1).AlignTo(4);                        // Behaviour: m_GameObject, m_Enabled
  b.F32(0.25f).F32(0.75f).F32(0.5f).F32(0.1f);             // bending, stretching, damping, thickness
  b.U8(0).U8(1).AlignTo(4);                                // m_UseGravity, m_SelfCollision
  b.F32(1).F32(2).F32(3).F32(0).F32(0.5f).F32(0);          // external, random acceleration
  b.I32(0).I32(0);                                         // m_Mesh
  b.F32(0.3f).F32(2).F32(1.5f).F32(0.4f).F32(0.6f).F32(0.1f).F32(0.2f);  // friction .. tear factor
  b.I32(1).I32(0).I32(0).U8(1).U8(0);                      // one attachment, no padding after
  ASSERT_EQ(106u, b.Size());
  EXPECT_EQ(b.Size(), ReadStream<StreamReadTransfer>(b.Data(), cloth));
  EXPECT_EQ(0.75f, cloth.GetStretchingStiffness());
  EXPECT_FALSE(cloth.GetUseGravity());
  EXPECT_TRUE(cloth.GetSelfCollision());
  EXPECT_EQ(Vector3f(0, 0.5f, 0), cloth.GetRandomAcceleration());
  EXPECT_EQ(1.5f, cloth.GetPressure());
  EXPECT_EQ(0.6f, cloth.GetAttachmentTearFactor());
  EXPECT_EQ(0.1f, cloth.GetAttachmentResponse());
  EXPECT_EQ(0.2f, cloth.GetTearFactor());
  ASSERT_EQ(1u, cloth.GetAttachedColliders().size());
  EXPECT_TRUE(cloth.GetAttachedColliders()[0].m_TwoWayInteraction);
  EXPECT_FALSE(cloth.GetAttachedColliders()[0].m_Tearable);
  EXPECT_EQ(b.Data(), WriteStream<StreamWriteTransfer>(cloth));
  DeleteObject(&cloth);
}

// --- Setters -------------------------------------------------------------------------

TEST(Cloth, SettersClampWithTheirMessagesAndWakeOnlyOnChange)
{
  PhysicsWorld world;
  MeshPtr mesh = GridMesh(3, 0.5f);
  ClothSetup setup = AddCloth(world, *mesh, Vector3f(0, 5, 0));
  InteractiveCloth& cloth = *setup.cloth;
  ASSERT_NE(nullptr, cloth.GetKitCloth());
  PhysicsCloth& kit = *cloth.GetKitCloth();
  struct Case
  {
    const char* what;
    void (InteractiveCloth::*set)(float);
    float (InteractiveCloth::*get)() const;
    float value, stored;
    const char* message;
  };
  const Case cases[] = {
      {"bending -1", &Cloth::SetBendingStiffness, &Cloth::GetBendingStiffness, -1, 0, "value must be greater than or equal to 0"},
      {"bending 2", &Cloth::SetBendingStiffness, &Cloth::GetBendingStiffness, 2, 1, "value must be smaller than or equal to 1"},
      {"stretching 0", &Cloth::SetStretchingStiffness, &Cloth::GetStretchingStiffness, 0, 0, "value must be greater than 0"},
      {"thickness 0", &Cloth::SetThickness, &Cloth::GetThickness, 0, 0, "value must be greater than 0"},
      {"damping 1.5", &Cloth::SetDamping, &Cloth::GetDamping, 1.5f, 1, "value must be smaller than or equal to 1"},
      {"friction -0.1", &InteractiveCloth::SetFriction, &InteractiveCloth::GetFriction, -0.1f, 0, "value must be greater than or equal to 0"},
      {"pressure -3", &InteractiveCloth::SetPressure, &InteractiveCloth::GetPressure, -3, 0, "value must be greater than or equal to 0"},
      {"attachment response 3", &InteractiveCloth::SetAttachmentResponse, &InteractiveCloth::GetAttachmentResponse, 3, 1,
       "value must be smaller than or equal to 1"},
      {"attachment response 0.5", &InteractiveCloth::SetAttachmentResponse, &InteractiveCloth::GetAttachmentResponse, 0.5f, 0.5f, ""},
  };
  for (const Case& c : cases)
  {
    LogCapture log;
    world.FixedSteps(1);  // clears the wake-up request
    const bool changes = (cloth.*c.get)() != c.stored;
    (cloth.*c.set)(c.value);
    EXPECT_EQ(c.stored, (cloth.*c.get)()) << c.what;
    const std::vector<std::string> messages = log.Take();
    if (c.message[0] != '\0')
      EXPECT_EQ(std::vector<std::string>{c.message}, messages) << c.what;
    else
      EXPECT_TRUE(messages.empty()) << c.what;
    EXPECT_EQ(changes, cloth.GetNeedsWakeUp()) << c.what;
    world.FixedSteps(1);
    (cloth.*c.set)(c.value);
    EXPECT_FALSE(cloth.GetNeedsWakeUp()) << c.what << ": the same value again";
  }
  // Bending at 0 clears the kit's flag; gravity and self-collision are flags too.
  cloth.SetBendingStiffness(-1.0f);
  EXPECT_EQ(0u, kit.GetFlags() & kPhysicsClothBending);
  cloth.SetBendingStiffness(0.5f);
  EXPECT_NE(0u, kit.GetFlags() & kPhysicsClothBending);
  EXPECT_EQ(0.5f, kit.GetBendingStiffness());
  cloth.SetUseGravity(false);
  cloth.SetSelfCollision(true);
  EXPECT_EQ(kPhysicsClothSelfCollision, kit.GetFlags() & (kPhysicsClothGravity | kPhysicsClothSelfCollision));
  EXPECT_EQ(0.0f, kit.GetThickness());
}

// --- Mesh data ---------------------------------------------------------------------------

TEST(Cloth, MeshDataBuffersFollowTheMesh)
{
  PhysicsWorld world;
  {
    // No duplicates: no remap, and the render buffers are the simulation buffers.
    ClothSetup plain = AddCloth(world, GridMesh(3, 0.5f), Vector3f(1, 2, 3));
    const InteractiveCloth& cloth = *plain.cloth;
    EXPECT_TRUE(cloth.GetVertexRemap().empty());
    EXPECT_EQ(&cloth.GetVertices(), &cloth.GetRenderVertices());
    EXPECT_EQ(9u, cloth.GetNumVertices());
    EXPECT_EQ(9u, cloth.GetVertices().size());
    EXPECT_EQ(Vector3f(1, 2, 3), cloth.GetVertices()[0]) << "in world space";
    EXPECT_TRUE(cloth.GetParentIndices().empty());
  }
  {
    // Tearable: twice the room, and parent indices.
    ClothSetup tearable = AddCloth(world, GridMesh(3, 0.5f), Vector3f(0, 0, 0), 0.5f);
    EXPECT_EQ(18u, tearable.cloth->GetVertices().size());
    EXPECT_EQ(18u, tearable.cloth->GetParentIndices().size());
  }
  {
    // A seam welds onto column 0 but looks different: render vertices stay apart.
    ClothSetup seam = AddCloth(world, GridMesh(3, 0.5f, true, true), Vector3f(0, 0, 0));
    const InteractiveCloth& cloth = *seam.cloth;
    ASSERT_EQ(12u, cloth.GetVertexRemap().size());
    EXPECT_EQ(0u, cloth.GetVertexRemap()[9]);
    EXPECT_EQ(12u, cloth.GetNumRenderVertices());
    EXPECT_NE(&cloth.GetVertices(), &cloth.GetRenderVertices());
  }
  {
    // A duplicate among the first vertices: drawing must not pair a welded
    // vertex's position with another mesh vertex's texture coordinates.
    MeshContents dup;
    dup.positions = {Vector3f(0, 0, 0), Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 1)};
    dup.uv = {Vector2f(0, 0), Vector2f(0.5f, 0.5f), Vector2f(1, 0), Vector2f(1, 0)};
    dup.normals.assign(4, Vector3f(0, 1, 0));
    dup.indices = {0, 3, 2};
    ClothSetup shifted = AddCloth(world, NewMesh(dup), Vector3f(0, 0, 0));
    InteractiveCloth& cloth = *shifted.cloth;
    ASSERT_NE(nullptr, cloth.GetKitCloth());
    cloth.UpdateMeshBuffers();
    for (uint32_t i = 0; i < cloth.GetNumRenderVertices(); ++i)
    {
      bool same = false;
      for (size_t j = 0; j < dup.positions.size(); ++j)
        same = same || (dup.positions[j] == cloth.GetRenderVertices()[i] && dup.uv[j] == cloth.GetUV()[i]);
      EXPECT_TRUE(same) << "render vertex " << i;
    }
  }
  {
    LogCapture log;
    ClothSetup bare = AddCloth(world, GridMesh(3, 0.5f, false), Vector3f(0, 0, 0));
    EXPECT_EQ(std::vector<std::string>{"Cloth simulation requires normals!"}, log.Take());
    ASSERT_NE(nullptr, bare.cloth->GetKitCloth()) << "still built";
  }
  {
    // Two points weld and extract, but the kit cooks no cloth of them.
    LogCapture log;
    MeshContents line;
    line.positions = {Vector3f(0, 0, 0), Vector3f(1, 0, 0)};
    line.normals = {Vector3f(0, 1, 0), Vector3f(0, 1, 0)};
    line.indices = {0, 1, 1};
    ClothSetup failed = AddCloth(world, NewMesh(line), Vector3f(0, 0, 0));
    EXPECT_EQ(std::vector<std::string>{"Failed cooking cloth"}, log.Take());
    EXPECT_EQ(nullptr, failed.cloth->GetKitCloth());
  }
  {
    // More vertices than 16-bit indices reach: refused, nothing built.
    LogCapture log;
    MeshContents big;
    big.positions.resize(65536);
    for (size_t i = 0; i < big.positions.size(); ++i)
      big.positions[i] = Vector3f(float(i % 256), 0, float(i / 256));
    big.normals.assign(big.positions.size(), Vector3f(0, 1, 0));
    big.indices = {0, 256, 1};
    ClothSetup refused = AddCloth(world, NewMesh(big), Vector3f(0, 0, 0));
    EXPECT_EQ(std::vector<std::string>{"Cloth meshes can have at most 65535 vertices"}, log.Take());
    EXPECT_EQ(nullptr, refused.cloth->GetKitCloth());
  }
}

// --- Sleep ---------------------------------------------------------------------------

TEST(Cloth, SuspendedWhileDisabledOrUnseen)
{
  PhysicsWorld world;
  ClothSetup setup = AddCloth(world, GridMesh(3, 0.5f), Vector3f(0, 5, 0));
  InteractiveCloth& cloth = *setup.cloth;
  PhysicsCloth& kit = *cloth.GetKitCloth();
  cloth.SetRendererInvisible(true);
  cloth.SetEnabled(false);
  EXPECT_EQ(2, cloth.GetSuspendCount());
  EXPECT_TRUE(kit.IsSleeping());
  EXPECT_NE(0u, kit.GetFlags() & (kPhysicsClothStatic | kPhysicsClothDisableCollision));
  cloth.SetEnabled(true);
  EXPECT_EQ(1, cloth.GetSuspendCount());
  EXPECT_TRUE(kit.IsSleeping()) << "still unseen";
  const Vector3f before = cloth.GetVertices()[0];
  world.FixedSteps(5);
  EXPECT_EQ(before, cloth.GetVertices()[0]);
  cloth.SetRendererInvisible(false);
  EXPECT_EQ(0, cloth.GetSuspendCount());
  EXPECT_FALSE(kit.IsSleeping());
  EXPECT_EQ(0u, kit.GetFlags() & (kPhysicsClothStatic | kPhysicsClothDisableCollision));
  world.FixedSteps(5);
  EXPECT_LT(cloth.GetVertices()[0].y, before.y) << "falls once awake";
}

// --- Interactive properties ------------------------------------------------------------

TEST(InteractiveCloth, PropertiesThatRebuildAndThoseThatDoNot)
{
  PhysicsWorld world;
  MeshPtr mesh = GridMesh(3, 0.5f);
  ClothSetup setup = AddCloth(world, *mesh, Vector3f(0, 5, 0));
  InteractiveCloth& cloth = *setup.cloth;
  PhysicsCloth* first = cloth.GetKitCloth();
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(0u, first->GetFlags() & kPhysicsClothTearable);

  // Tear factor 0 -> 0.5: rebuilt tearable with room for twice the vertices.
  cloth.SetTearFactor(0.5f);
  PhysicsCloth* torn = cloth.GetKitCloth();
  ASSERT_NE(nullptr, torn);
  EXPECT_NE(0u, torn->GetFlags() & kPhysicsClothTearable);
  EXPECT_EQ(1.5f, torn->GetTearFactor());
  EXPECT_EQ(18u, cloth.GetVertices().size());
  // 0.5 -> 0.7: the same kit cloth, a new tear factor.
  cloth.SetTearFactor(0.7f);
  EXPECT_EQ(torn, cloth.GetKitCloth());
  EXPECT_FLOAT_EQ(1.7f, torn->GetTearFactor());

  // Attachment tear factor 0 sends nothing to the kit.
  cloth.SetAttachmentTearFactor(1.0f);
  EXPECT_EQ(2.0f, torn->GetAttachmentTearFactor());
  cloth.SetAttachmentTearFactor(0.0f);
  EXPECT_EQ(0.0f, cloth.GetAttachmentTearFactor());
  EXPECT_EQ(2.0f, torn->GetAttachmentTearFactor());

  // Collision response above 0 switches two-way collision on.
  cloth.SetCollisionResponse(0.3f);
  EXPECT_NE(0u, torn->GetFlags() & kPhysicsClothCollisionTwoWay);
  cloth.SetCollisionResponse(0.0f);
  EXPECT_EQ(0u, torn->GetFlags() & kPhysicsClothCollisionTwoWay);

  // A density the kit cloth has is no rebuild; another one is.
  cloth.SetDensity(1.0f);
  EXPECT_EQ(torn, cloth.GetKitCloth());
  cloth.SetDensity(2.0f);
  EXPECT_EQ(2.0f, cloth.GetKitCloth()->GetDensity());

  // set_mesh with the mesh the cloth was made from does nothing, even after
  // m_Mesh was changed by other means.
  PhysicsCloth* current = cloth.GetKitCloth();
  MeshPtr other = GridMesh(2, 1.0f);
  cloth.SetMeshReference(other.get());
  cloth.SetMesh(mesh.get());
  EXPECT_EQ(current, cloth.GetKitCloth());
  EXPECT_EQ(other->GetInstanceID(), cloth.GetMesh().GetInstanceID());
}

TEST(InteractiveCloth, WithoutKitClothTheCallsDoNothing)
{
  PhysicsWorld world;
  GameObject& go = world.AddGameObject("empty", Vector3f(0, 0, 0));
  InteractiveCloth& cloth = Add<InteractiveCloth>(go);
  BoxCollider& box = AddPin(world, Vector3f(0, 0, 0), Vector3f(1, 1, 1));
  ASSERT_EQ(nullptr, cloth.GetKitCloth());
  cloth.AddForceAtPosition(Vector3f(1, 0, 0), Vector3f(0, 0, 0), 1.0f, kPhysicsImpulse);
  cloth.AttachToCollider(&box, true, true);
  cloth.DetachFromCollider(&box);
  cloth.SetPressure(1.0f);
  world.FixedSteps(2);
  EXPECT_EQ(0u, cloth.GetNumVertices());
  // Stored attachments without a collider are skipped at creation.
  cloth.GetAttachedColliders().push_back(ClothAttachment());
  MeshPtr grid = GridMesh(3, 0.5f);
  cloth.SetMesh(grid.get());
  EXPECT_NE(nullptr, cloth.GetKitCloth());
}

// --- Simulation --------------------------------------------------------------------------

// Pinned at two corners by stored attachments, a cloth hangs, settles and
// drapes over a sphere collider without passing through it.
TEST(InteractiveCloth, PinnedClothHangsAndDrapesOverASphere)
{
  PhysicsWorld world;
  MeshPtr mesh = GridMesh(11, 0.1f);
  BoxCollider& left = AddPin(world, Vector3f(0, 3, 0), Vector3f(0.1f, 0.1f, 0.1f));
  BoxCollider& right = AddPin(world, Vector3f(1, 3, 0), Vector3f(0.1f, 0.1f, 0.1f));
  GameObject& ball = world.AddGameObject("ball", Vector3f(0.5f, 2.5f, 0.5f));
  Add<SphereCollider>(ball).SetRadius(0.25f);
  GameObject& go = world.AddGameObject("cloth", Vector3f(0, 3, 0));
  InteractiveCloth& cloth = Add<InteractiveCloth>(go);
  cloth.SetThickness(0.02f);
  cloth.SetBendingStiffness(0.5f);
  cloth.SetDamping(0.2f);
  for (BoxCollider* pin : {&left, &right})
  {
    ClothAttachment attachment;
    attachment.m_Collider = pin;
    cloth.GetAttachedColliders().push_back(attachment);
  }
  cloth.SetMesh(mesh.get());
  ASSERT_NE(nullptr, cloth.GetKitCloth());
  world.FixedSteps(200);
  const dynamic_array<Vector3f>& v = cloth.GetVertices();
  EXPECT_NEAR(3.0f, v[0].y, 1e-4f);
  EXPECT_NEAR(3.0f, v[10].y, 1e-4f);
  EXPECT_LT(v[110].y, 2.6f) << "the free corner fell";
  // No vertex is inside the ball, and the middle column lies on it: its
  // closest vertex rests within the thickness and a centimetre of the surface.
  float closest = 1e9f;
  for (uint32_t i = 0; i < cloth.GetNumVertices(); ++i)
  {
    const float d = Magnitude(v[i] - Vector3f(0.5f, 2.5f, 0.5f));
    EXPECT_GE(d, 0.25f) << "vertex " << i << " inside the ball";
    if (i < 121 && i % 11 == 5)
      closest = std::min(closest, d - 0.25f);
  }
  EXPECT_LE(closest, 0.02f + 0.01f) << "the cloth does not rest on the ball";
}

// Pulled apart, a tearable cloth tears: more vertices, parents among the
// originals, new render vertices with their parents' texture coordinates.
TEST(InteractiveCloth, PulledApartItTears)
{
  PhysicsWorld world;
  MeshPtr mesh = GridMesh(6, 0.2f);
  GameObject& go = world.AddGameObject("cloth", Vector3f(0, 3, 0));
  InteractiveCloth& cloth = Add<InteractiveCloth>(go);
  cloth.SetThickness(0.02f);
  cloth.SetUseGravity(false);
  cloth.SetTearFactor(0.2f);
  cloth.SetPressure(1.0f);
  BoxCollider& bar = AddPin(world, Vector3f(0.5f, 3, -0.05f), Vector3f(1.2f, 0.1f, 0.1f));
  cloth.SetMesh(mesh.get());
  ASSERT_NE(nullptr, cloth.GetKitCloth());
  cloth.AttachToCollider(&bar, false, false);
  EXPECT_NE(0u, cloth.GetKitCloth()->GetFlags() & kPhysicsClothPressure);
  for (int i = 0; i < 30 && !cloth.GetIsTeared(); ++i)
  {
    cloth.AddForceAtPosition(Vector3f(0, 0, 40), Vector3f(0.5f, 3, 1), 0.5f, kPhysicsVelocityChange);
    world.FixedSteps(1);
  }
  ASSERT_TRUE(cloth.GetIsTeared());
  EXPECT_EQ(0u, cloth.GetKitCloth()->GetFlags() & kPhysicsClothPressure) << "a torn cloth never inflates";
  cloth.SetPressure(2.0f);
  EXPECT_EQ(2.0f, cloth.GetPressure());
  EXPECT_EQ(0u, cloth.GetKitCloth()->GetFlags() & kPhysicsClothPressure);

  const uint32_t fromKit = cloth.GetNumVerticesFromKit();
  ASSERT_GT(fromKit, 36u);
  cloth.UpdateMeshBuffers();
  EXPECT_EQ(fromKit, cloth.GetNumVertices());
  EXPECT_EQ(fromKit, cloth.GetNumRenderVertices());
  for (uint32_t i = 36; i < fromKit; ++i)
  {
    const uint16_t parent = cloth.GetParentIndices()[i];
    EXPECT_LT(parent, i);
    EXPECT_EQ(cloth.GetUV()[parent], cloth.GetUV()[i]) << "vertex " << i;
  }
}

// Random acceleration draws from the first shared state: reset, a run repeats bit for bit.
TEST(InteractiveCloth, ReplayIsBitIdentical)
{
  std::vector<Vector3f> runs[2];
  for (std::vector<Vector3f>& run : runs)
  {
    PhysicsWorld world;
    ResetSharedRandomStates();
    BoxCollider& pin = AddPin(world, Vector3f(0, 3, 0), Vector3f(0.1f, 0.1f, 0.1f));
    ClothSetup setup = AddCloth(world, GridMesh(8, 0.1f), Vector3f(0, 3, 0));
    setup.cloth->SetRandomAcceleration(Vector3f(1, 0, 1));
    setup.cloth->AttachToCollider(&pin, false, false);
    world.FixedSteps(60);
    const dynamic_array<Vector3f>& v = setup.cloth->GetVertices();
    run.assign(v.begin(), v.begin() + setup.cloth->GetNumVertices());
  }
  ASSERT_EQ(runs[0].size(), runs[1].size());
  EXPECT_EQ(0, std::memcmp(runs[0].data(), runs[1].data(), runs[0].size() * sizeof(Vector3f)));
}
}  // namespace
