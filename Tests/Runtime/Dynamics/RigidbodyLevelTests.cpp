// A level written to disk with a falling body and a nested one, loaded the
// way the player loads it and run through the player loop.
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Serialize/PersistentManager.h"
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

  StandalonePersistentManager manager(0, 2);
  dynamic_array<int32_t> localIDs, ids;
  LogCapture log;
  ASSERT_EQ(0, manager.LoadFileThreaded("level", localIDs, ids, -1, false, nullptr));
  manager.IntegrateThreadedObjects();
  Rigidbody* body = nullptr;
  for (int32_t id : ids)
    body = body != nullptr ? body : dynamic_cast<Rigidbody*>(FindObjectById(id));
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

  for (int32_t id : ids)
  {
    if (Object* object = FindObjectById(id))
      DeleteObject(object);
  }
}
}
