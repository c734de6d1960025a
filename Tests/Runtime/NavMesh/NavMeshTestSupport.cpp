/*
 * Builds the two-quad mesh set and the objects the navigation tests run on. A set built as bytes
 * goes into a NavMesh through MakeNavMesh, and Create then turns those bytes into the mesh a crowd
 * can stand on. LevelMesh and NavMeshAgentTest each keep such a mesh for their lifetime and take
 * things down from the outside in: whatever refers to the mesh goes first, the mesh last.
 */
#include "Tests/Runtime/NavMesh/NavMeshTestSupport.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Misc/GameObjectUtility.h"

using namespace BrimoDetour;

NavMeshSetBuilder LinkedQuads()
{
  NavTileBuilder tile(NavGrid{}, 0, 0);
  tile.SetWalkable(kLinkedQuadsHeight, kLinkedQuadsRadius, kLinkedQuadsClimb);
  tile.AddPolygon(NavQuad(0, 0, 4, 10));
  tile.AddPolygon(NavQuad(6, 0, 10, 10));
  tile.AddOffMeshConnection({2, 0, 5}, {8, 0, 5}, 1, true);
  NavMeshSetBuilder set(NavGrid{}, 4, 16);
  set.AddTile(tile);
  return set;
}

dtPolyRef LinkedQuadsPolygon(int index)
{
  // The set is built again just to encode the reference, so no loaded mesh is needed; the 0 in the
  // middle is the slot of the set's single tile.
  return LinkedQuads().Reference(1, 0, uint32_t(index));
}

NavMesh* MakeNavMesh(const std::vector<uint8_t>& bytes)
{
  NavMesh* mesh = static_cast<NavMesh*>(CreateObjectOfClass(NavMesh::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  mesh->SetMeshData(bytes.data(), bytes.size());
  return mesh;
}

LevelMesh::LevelMesh(const std::vector<uint8_t>& bytes)
{
  mesh = MakeNavMesh(bytes);
  mesh->Create();
  settings = static_cast<NavMeshSettings*>(CreateObjectOfClass(NavMeshSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  settings->SetNavMesh(mesh);
  SetManagerInSlot(kNavMeshSettingsSlot, settings);
}

LevelMesh::~LevelMesh()
{
  // The slot is emptied before the settings are deleted, so it does not keep a pointer to a freed
  // object.
  SetManagerInSlot(kNavMeshSettingsSlot, nullptr);
  DeleteObject(settings);
  DeleteObject(mesh);
}

void NavMeshAgentTest::SetUp()
{
  m_Mesh = MakeNavMesh(LinkedQuads().Build());
  m_Mesh->Create();
  GetNavMeshManager().SetupCrowd(m_Mesh->GetNavMesh(), nullptr);
}

void NavMeshAgentTest::TearDown()
{
  // The agents go while the crowd and its mesh still exist; only then does the crowd let go of the
  // mesh.
  for (GameObject* gameObject : m_GameObjects)
    DestroyObjectImmediate(gameObject);
  GetNavMeshManager().SetupCrowd(nullptr, nullptr);
  DeleteObject(m_Mesh);
}

NavMeshAgent& NavMeshAgentTest::MakeAgent(const Vector3f& position, float baseOffset)
{
  GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  gameObject->Reset();
  gameObject->SetName("Agent");
  m_GameObjects.push_back(gameObject);
  Transform* transform = static_cast<Transform*>(CreateObjectOfClass(Transform::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  transform->Reset();
  gameObject->AttachComponent(*transform);
  transform->SetPosition(position);
  NavMeshAgent* agent = static_cast<NavMeshAgent*>(CreateObjectOfClass(NavMeshAgent::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  agent->Reset();
  agent->SetBaseOffset(baseOffset);
  gameObject->AttachComponent(*agent);
  // Activate comes last, so the agent is enabled with its transform, position and base offset
  // already in place.
  gameObject->Activate();
  return *agent;
}

dtCrowd& NavMeshAgentTest::Crowd()
{
  return *GetNavMeshManager().GetCrowd();
}

const dtCrowdAgent& NavMeshAgentTest::CrowdAgent(const NavMeshAgent& agent)
{
  return *Crowd().getAgent(agent.GetCrowdIndex());
}
