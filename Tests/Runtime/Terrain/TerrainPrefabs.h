#pragma once
// Prefabs built in code for the tree and detail tests: a game object with a
// mesh filter and a mesh renderer showing the given materials.

#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"

inline GameObject& NewTerrainPrefab(const char* name, Mesh* mesh, const std::vector<Material*>& materials)
{
  GameObject& prefab = CreateGameObject(name, "Transform", "MeshFilter", "MeshRenderer", nullptr);
  prefab.QueryComponent<MeshFilter>()->SetSharedMesh(mesh);
  MeshRenderer& renderer = *prefab.QueryComponent<MeshRenderer>();
  renderer.SetMaterialCount(int32_t(materials.size()));
  for (size_t i = 0; i < materials.size(); ++i)
    renderer.SetMaterial(materials[i], int32_t(i));
  return prefab;
}

// Destroys the game objects it was given (that still exist) when it goes.
class TerrainPrefabList
{
public:
  ~TerrainPrefabList()
  {
    for (int32_t id : m_IDs)
      if (Object* object = FindObjectById(id))
        DestroyObjectImmediate(object);
  }
  GameObject& Keep(GameObject& gameObject)
  {
    m_IDs.push_back(gameObject.GetInstanceID());
    return gameObject;
  }

private:
  std::vector<int32_t> m_IDs;
};
