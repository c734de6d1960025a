// Levels written to disk (a falling body; a ball on a cooked ramp), loaded
// the way the player loads them and run through the player loop.
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/DataFolderWriter.h"
#include "Tests/Support/PhysicsWorld.h"
#include "Tests/Support/SerializedFileWriter.h"
#include "Tests/Support/TemporaryFolder.h"

namespace
{
TEST(RigidbodyLevel, ALoadedBodyFallsAndItsTransformFollowsEachStep)
{
  CurrentFolderFixture folder;
  PhysicsWorld world;
  {
    SerializedFileWriter writer;
    DataScene scene;
    GameObject& ball = scene.AddGameObject("Ball", Vector3f(0, 10, 0));
    Rigidbody& body = static_cast<Rigidbody&>(scene.AddComponent(ball, Rigidbody::kClassID));
    body.SetMass(2);
    body.SetInterpolation(Rigidbody::kInterpolate);
    scene.AddTo(writer, 1);
    ASSERT_TRUE(writer.WriteToFile(folder.Child("level")));
  }

  LogCapture log;
  LoadedLevel level("level");
  ASSERT_EQ(0, level.GetResult());
  Rigidbody* body = level.Find<Rigidbody>();
  ASSERT_NE(nullptr, body);
  EXPECT_TRUE(log.Take().empty());
  ASSERT_NE(nullptr, body->GetActor());
  EXPECT_TRUE(body->IsInMainScene());
  EXPECT_EQ(2.0f, body->GetMass());
  EXPECT_NE(nullptr, body->GetInterpolationNode());

  // Interpolated with no time past the step, the transform shows the pose
  // the body had before it: one step behind the falling body.
  Transform& transform = body->GetTransform();
  float lastY = transform.GetPosition().y;
  EXPECT_EQ(10.0f, lastY);
  for (int i = 0; i < 5; ++i)
  {
    world.FixedSteps(1);
    EXPECT_EQ(lastY, transform.GetPosition().y) << i;
    EXPECT_LT(body->GetPosition().y, lastY) << i;
    lastY = body->GetPosition().y;
  }
  // Half a step on, the shown pose lies between the last two.
  const float before = body->GetInterpolationNode()->previousPosition.y;
  world.Frame(world.FixedDelta() / 2);
  EXPECT_LT(transform.GetPosition().y, before);
  EXPECT_GT(transform.GetPosition().y, body->GetPosition().y);
}
}

namespace
{
Mesh& StoredRamp(DataScene& scene)
{
  Mesh& ramp = *static_cast<Mesh*>(CreateObjectOfClass(Mesh::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  const Vector3f vertices[4] = {Vector3f(0, 2, -2), Vector3f(0, 2, 2), Vector3f(4, 0, -2), Vector3f(4, 0, 2)};
  const uint32_t triangles[6] = {0, 1, 2, 2, 1, 3};
  ramp.SetVertices(vertices, 4);
  ramp.SetTriangles(triangles, 6, 0, false);
  // Cooked on the loading thread, made a kit mesh at integration.
  ramp.SetMeshUsageFlags(kMeshUsageCookTriangles);
  scene.AddObject(ramp);
  return ramp;
}

// A level with a cooked ramp over a floor: loaded as the player loads it, a
// ball let go at the top rolls down the ramp and rests on the floor.
TEST(RigidbodyLevel, ABallRollsDownALoadedRampOntoTheFloor)
{
  CurrentFolderFixture folder;
  PhysicsWorld world;
  const size_t actorsBefore = GetPhysicsScene()->GetActorCount();
  {
    SerializedFileWriter writer;
    DataScene scene;
    Mesh& ramp = StoredRamp(scene);
    GameObject& rampObject = scene.AddGameObject("Ramp", Vector3f(0, 0, 0));
    static_cast<MeshCollider&>(scene.AddComponent(rampObject, MeshCollider::kClassID)).SetSharedMesh(&ramp);
    GameObject& floor = scene.AddGameObject("Floor", Vector3f(0, -1.5f, 0));
    static_cast<BoxCollider&>(scene.AddComponent(floor, BoxCollider::kClassID)).SetSize(Vector3f(100, 1, 100));
    GameObject& ball = scene.AddGameObject("Ball", Vector3f(0.5f, 2.6f, 0));
    scene.AddComponent(ball, Rigidbody::kClassID);
    scene.AddComponent(ball, SphereCollider::kClassID);
    scene.AddTo(writer, 1);
    ASSERT_TRUE(writer.WriteToFile(folder.Child("level")));
  }
  ASSERT_EQ(actorsBefore, GetPhysicsScene()->GetActorCount());

  LogCapture log;
  LoadedLevel level("level");
  ASSERT_EQ(0, level.GetResult());
  EXPECT_TRUE(log.Take().empty());
  Rigidbody* body = level.Find<Rigidbody>();
  MeshCollider* collider = level.Find<MeshCollider>();
  ASSERT_NE(nullptr, body);
  ASSERT_NE(nullptr, collider);
  ASSERT_NE(nullptr, collider->GetShapeIfExists());
  // The shape is on the kit mesh cooked on the loading thread.
  const Mesh* ramp = collider->GetSharedMesh().Dereference();
  ASSERT_NE(nullptr, ramp);
  EXPECT_EQ(ramp->GetCollisionMesh().GetExistingTriangleMesh(), collider->GetShapeIfExists()->GetTriangleMesh());

  world.FixedSteps(300);
  const Vector3f resting = body->GetTransform().GetPosition();
  EXPECT_GT(resting.x, 4.0f);
  EXPECT_NEAR(-0.5f, resting.y, 0.05f);
  // At rest on it: it stays at that height.
  world.FixedSteps(10);
  EXPECT_NEAR(resting.y, body->GetTransform().GetPosition().y, 0.01f);
}
}
