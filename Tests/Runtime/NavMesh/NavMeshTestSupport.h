#pragma once
// The navigation tests' small hand-made mesh, one tile with two walkable
// quads, [0, 4] x [0, 10] and [6, 10] x [0, 10], joined by a two-way off-mesh
// connection from (2, 0, 5) to (8, 0, 5); and agents on it, with the crowd
// built for each test and emptied after.

#include <gtest/gtest.h>

#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/NavMesh/NavMesh.h"
#include "Runtime/NavMesh/NavMeshAgent.h"
#include "Runtime/NavMesh/NavMeshSettings.h"
#include "Tests/Support/NavTileFixtures.h"

// A point given as three floats.
inline Vector3f ToVector(const float* v)
{
  return Vector3f(v[0], v[1], v[2]);
}

inline constexpr float kLinkedQuadsRadius = 0.3f, kLinkedQuadsHeight = 1.75f, kLinkedQuadsClimb = 0.4f;
NavMeshSetBuilder LinkedQuads();
// Polygon 0 and 1 are the quads, 2 the connection.
BrimoDetour::dtPolyRef LinkedQuadsPolygon(int index);
// A NavMesh holding the bytes (not yet created).
NavMesh* MakeNavMesh(const std::vector<uint8_t>& bytes);

// A level whose settings name a NavMesh built from the bytes.
class LevelMesh
{
public:
  explicit LevelMesh(const std::vector<uint8_t>& bytes);
  ~LevelMesh();
  LevelMesh(const LevelMesh&) = delete;
  LevelMesh& operator=(const LevelMesh&) = delete;

  NavMesh* mesh;
  NavMeshSettings* settings;
};

class NavMeshAgentTest : public ::testing::Test
{
protected:
  void SetUp() override;
  void TearDown() override;

  // An active game object with a transform at the position and an enabled
  // agent (which joins the crowd when it can).
  NavMeshAgent& MakeAgent(const Vector3f& position, float baseOffset = 0);
  static Transform& TransformOf(NavMeshAgent& agent) { return *agent.GetGameObject().QueryComponent<Transform>(); }
  BrimoDetour::dtCrowd& Crowd();
  const BrimoDetour::dtCrowdAgent& CrowdAgent(const NavMeshAgent& agent);

  NavMesh* m_Mesh = nullptr;
  std::vector<GameObject*> m_GameObjects;
};
