#pragma once
// The renderer tests' world: a scene manager in its slot, game objects made
// for one test and destroyed with it, and the visibility messages their
// renderers sent (heard by the Transform, which stands in for a script).

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Misc/LineBuilder.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Runtime/Filters/Mesh/MeshTestSupport.h"
#include "Tests/Runtime/GameCode/ScopedClassFactories.h"
#include "Tests/Support/RecordingGfxDevice.h"

class RendererTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_Scene = static_cast<Scene*>(CreateObjectOfClass(Scene::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInSlot(kSceneSlot, m_Scene);
    HeardMeshMessages().clear();
  }
  void TearDown() override
  {
    for (GameObject* gameObject : m_GameObjects)
      DestroyObjectImmediate(gameObject, true);
    UpdateDirtyRenderers();
    SetManagerInSlot(kSceneSlot, nullptr);
    DeleteObject(m_Scene);
  }

  GameObject& Make(const char* name)
  {
    GameObject& gameObject = CreateGameObject(name, "Transform", nullptr);
    m_GameObjects.push_back(&gameObject);
    return gameObject;
  }
  template<class T>
  T& Add(GameObject& gameObject)
  {
    Component* component = AddComponent(gameObject, T::kClassID, nullptr, nullptr);
    EXPECT_NE(nullptr, component);
    return *static_cast<T*>(component);
  }
  // The visibility messages heard since the last call.
  std::vector<std::string> TakeMessages()
  {
    std::vector<std::string> heard;
    heard.swap(HeardMeshMessages());
    return heard;
  }

  ScopedClassFactories m_Factories;
  Scene* m_Scene = nullptr;
  std::vector<GameObject*> m_GameObjects;
};

// The strip vertices of the chunk the device's last strip draw released.
inline std::vector<StripVertex> ReleasedStrip(RecordingGfxDevice& device)
{
  const std::vector<uint8_t>& bytes = device.GetRecordingDynamicVBO().GetReleasedVertexBytes();
  std::vector<StripVertex> strip(bytes.size() / sizeof(StripVertex));
  std::memcpy(strip.data(), bytes.data(), strip.size() * sizeof(StripVertex));
  return strip;
}
