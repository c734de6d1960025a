#pragma once
// What the terrain tests share: assets made by code, and a component that
// logs the "OnTerrainChanged" flags its game object receives.

#include <cstdint>
#include <memory>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Tests/Support/ObjectDeleter.h"

class GameObject;

// Takes the script behaviour's class id, which the terrain tests leave free.
class TerrainChangeProbe : public Behaviour
{
  BRIMO_OBJECT_CLASS(TerrainChangeProbe, Behaviour, 114)
public:
  TerrainChangeProbe(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode) {}
  static void InitializeClass();
  void JoinManagers() override {}
  void LeaveManagers() override {}
  std::vector<int32_t> flags;

private:
  void OnTerrainChanged(int32_t messageID, MessageData& data);
};

// Added straight, as a script behaviour's class would ask for a script.
TerrainChangeProbe& AddTerrainChangeProbe(GameObject& gameObject);

template<class T>
using TerrainTestObject = std::unique_ptr<T, ObjectDeleter>;

// A run-time object of class T with an instance id, reset and post-loaded
// as created by code.
template<class T>
T* NewTerrainTestObject()
{
  T* object = static_cast<T*>(CreateObjectOfClass(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  object->Reset();
  object->PostLoad(kPostLoadCreated);
  return object;
}

// A TerrainData as a script makes one: resolution set, then post-loaded as created.
TerrainData* NewTerrainData(int32_t resolution, const Vector3f& size);
// Normalised heights of f(x, y) over the whole grid, written in one block.
template<class F>
void FillHeights(TerrainData& terrainData, F f, bool deferLod = false)
{
  Heightmap& heightmap = terrainData.GetHeightmap();
  const int32_t w = heightmap.GetWidth(), h = heightmap.GetHeight();
  std::vector<float> values(size_t(w) * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      values[size_t(y) * w + x] = f(x, y);
  heightmap.SetHeights(0, 0, w, h, values.data(), deferLod);
}
