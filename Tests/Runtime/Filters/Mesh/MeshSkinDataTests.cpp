/*
 * Checks the bone data a mesh keeps for skinning: which weight counts it accepts, the shorter
 * one-bone and two-bone forms derived from the weights, and the box around each bone's vertices.
 * Every test starts from the same four-vertex mesh and sets weights with SetBoneWeights. The
 * derived forms follow the latest weights, while the boxes are kept until the number of bind poses
 * changes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "Tests/Runtime/Filters/Mesh/MeshTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/MeshBuilder.h"

namespace
{
// Stores the weights as given, without making them add up to 1, which lets the tests pass sums
// such as 4 or 0. Bones left out are bone 0.
BoneInfluence Influence(float w0, float w1, float w2, float w3, int32_t b0, int32_t b1 = 0, int32_t b2 = 0, int32_t b3 = 0)
{
  BoneInfluence b;
  const float weights[4] = {w0, w1, w2, w3};
  const int32_t bones[4] = {b0, b1, b2, b3};
  for (int k = 0; k < 4; ++k)
  {
    b.weight[k] = weights[k];
    b.boneIndex[k] = bones[k];
  }
  return b;
}

MeshPtr FourVertices()
{
  MeshContents contents;
  // Each vertex after the first lies on its own axis at its own distance, so a box shows which
  // vertices went into it.
  contents.positions = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 2, 0), Vector3f(0, 0, 3)};
  MeshPtr mesh = NewMesh();
  FillMesh(*mesh, contents);
  return mesh;
}
}

TEST(MeshSkinData, SetBoneWeightsTakesOneRecordPerVertexOrNone)
{
  const BoneInfluence five[5] = {Influence(1, 0, 0, 0, 1), Influence(1, 0, 0, 0, 2), {}, {}, {}};
  struct Case
  {
    const char* name;
    int32_t count;
    bool accepted;
    size_t skinAfter;
    std::vector<std::string> heard;
  };
  const Case cases[] = {
    {"4 on 4 vertices", 4, true, 4, {"OnDidModifyMesh"}},
    {"5 on 4 vertices", 5, false, 4, {}},
    {"a negative count", -4, false, 4, {}},
    {"none", 0, true, 0, {}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    MeshPtr mesh = FourVertices();
    ASSERT_TRUE(mesh->SetBoneWeights(five, 4));
    // Attached after the first weights are set, so it hears only what the second call sends.
    MeshListener listener(*mesh);
    LogCapture log;
    // Starts one record later than the first call, so vertex 0 names bone 2 if the new weights
    // were taken and bone 1 if the old ones were kept.
    EXPECT_EQ(c.accepted, mesh->SetBoneWeights(five + 1, c.count));
    const std::vector<std::string> messages = log.Take();
    if (c.accepted)
      EXPECT_TRUE(messages.empty());
    else
    {
      ASSERT_EQ(1u, messages.size());
      EXPECT_NE(std::string::npos, messages[0].find("Mesh.boneWeights is out of bounds")) << messages[0];
    }
    EXPECT_EQ(c.skinAfter, mesh->GetSkin().size());
    if (c.skinAfter != 0)
    {
      EXPECT_EQ(c.accepted ? 2 : 1, mesh->GetSkin()[0].boneIndex[0]);
    }
    // Removing the weights with a count of 0 is accepted but sends no message, unlike setting
    // four.
    EXPECT_EQ(c.heard, listener.Take());
  }
}

TEST(MeshSkinData, TheOneAndTwoBoneFormsFollowTheWeightsSetLast)
{
  MeshPtr mesh = FourVertices();
  for (int32_t form : {1, 2, 4})
    EXPECT_EQ(nullptr, mesh->GetBoneWeights(form)) << form;

  const BoneInfluence skin[4] = {Influence(0.5f, 0.25f, 0.25f, 0, 3, 5, 7), Influence(0, 0, 1, 0, 4, 6, 1),
                                 Influence(1, 0, 0, 0, 2), Influence(0.2f, 0.2f, 0.6f, 0, 0, 1, 2)};
  ASSERT_TRUE(mesh->SetBoneWeights(skin, 4));
  EXPECT_EQ(nullptr, mesh->GetBoneWeights(3));
  // The four-bone form is the skin's own storage, not a copy.
  EXPECT_EQ(mesh->GetSkin().data(), mesh->GetBoneWeights(4));
  const int32_t* one = static_cast<const int32_t*>(mesh->GetBoneWeights(1));
  // Takes the first bone listed, not the heaviest: vertex 1 gives 4 although its whole weight is
  // on bone 1.
  EXPECT_EQ((std::vector<int32_t>{3, 4, 2, 0}), std::vector<int32_t>(one, one + 4));
  const BoneInfluence2* two = static_cast<const BoneInfluence2*>(mesh->GetBoneWeights(2));
  // The first two weights are scaled to add up to 1: 0.5 / (0.5 + 0.25) is 2/3, and the third
  // weight is dropped.
  EXPECT_FLOAT_EQ(2.0f / 3.0f, two[0].weight[0]);
  EXPECT_FLOAT_EQ(1.0f / 3.0f, two[0].weight[1]);
  EXPECT_EQ(5, two[0].boneIndex[1]);
  // Both of the first two weights 0: the first bone takes all, never a NaN.
  EXPECT_EQ(1.0f, two[1].weight[0]);
  EXPECT_EQ(0.0f, two[1].weight[1]);
  EXPECT_FLOAT_EQ(0.5f, two[3].weight[1]);

  const BoneInfluence next[4] = {Influence(1, 3, 0, 0, 9, 8), {}, {}, {}};
  ASSERT_TRUE(mesh->SetBoneWeights(next, 4));
  // Both forms are fetched again, as the earlier pointers belong to the old weights. The new pair
  // 1 and 3 gives 1 / 4 = 0.25.
  EXPECT_EQ(9, static_cast<const int32_t*>(mesh->GetBoneWeights(1))[0]);
  EXPECT_FLOAT_EQ(0.25f, static_cast<const BoneInfluence2*>(mesh->GetBoneWeights(2))[0].weight[0]);
}

TEST(MeshSkinData, BoneBoundsHoldTheBindPosedPositionsOfEachBonesVertices)
{
  MeshPtr mesh = FourVertices();
  // Bone 1 moves its vertices by (10, 0, 0); indices -1 and 5 name no bind
  // pose, and a zero weight adds nothing.
  const BoneInfluence skin[4] = {Influence(1, 0, 0, 0, 1), Influence(0.5f, 0.5f, 0, 0, 1, -1),
                                 Influence(1, 0.5f, 0, 0, 5, 0), Influence(0, 0, 0, 1, 0, 0, 0, 1)};
  ASSERT_TRUE(mesh->SetBoneWeights(skin, 4));
  Matrix4x4f poses[2];
  poses[0].SetIdentity();
  poses[1].SetTranslate(Vector3f(10, 0, 0));
  mesh->SetBindposes(poses, 2);

  const dynamic_array<MinMaxAABB>& bounds = mesh->GetCachedBonesBounds();
  ASSERT_EQ(2u, bounds.size());
  // Bone 0 only through vertex 2's second influence.
  EXPECT_EQ(Vector3f(0, 2, 0), bounds[0].GetMin());
  EXPECT_EQ(Vector3f(0, 2, 0), bounds[0].GetMax());
  // Vertices 0, 1 and 3 reach bone 1 and land on (10, 0, 0), (11, 0, 0) and (10, 0, 3). Weights
  // above 0 do not scale a position: vertex 1 counts in full at 0.5.
  EXPECT_EQ(Vector3f(10, 0, 0), bounds[1].GetMin());
  EXPECT_EQ(Vector3f(11, 0, 3), bounds[1].GetMax());

  // The same number of bind poses keeps the boxes; another number rebuilds them.
  Matrix4x4f moved[3];
  for (Matrix4x4f& m : moved)
    m.SetTranslate(Vector3f(0, 0, 100));
  mesh->SetBindposes(moved, 2);
  // Still the box from the first poses, though bone 1 now moves by (0, 0, 100).
  EXPECT_EQ(Vector3f(10, 0, 0), mesh->GetCachedBonesBounds()[1].GetMin());
  mesh->SetBindposes(moved, 3);
  const dynamic_array<MinMaxAABB>& rebuilt = mesh->GetCachedBonesBounds();
  ASSERT_EQ(3u, rebuilt.size());
  EXPECT_EQ(Vector3f(0, 0, 100), rebuilt[1].GetMin());
  // No vertex names bone 2, so its box is left invalid rather than set to a point at the origin.
  EXPECT_FALSE(rebuilt[2].IsValid());
}
