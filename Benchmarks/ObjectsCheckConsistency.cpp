// The repair of a loaded game object whose component list repeats one
// reference many times, as a damaged or hostile file can: the engine's
// one-sweep check against the way a user would first write it, erasing each
// repeat where it is found after looking its component up from the front.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"

namespace
{
template<int32_t ID>
class BenchComponent : public Component
{
  BRIMO_OBJECT_CLASS(BenchComponent, Component, ID)
public:
  BenchComponent(MemLabelId label, ObjectCreationMode mode) : Component(label, mode) {}
};

struct Scene
{
  GameObject* gameObject = nullptr;
  Component* transform = nullptr;
  Component* filter = nullptr;

  Scene()
  {
    RegisterAllClasses();
    StartClassSystem();
    gameObject = static_cast<GameObject*>(CreateObjectOfClass(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    transform = Make<BenchComponent<4>>();
    filter = Make<BenchComponent<33>>();
  }
  template<class T>
  Component* Make()
  {
    Component* component = static_cast<Component*>(AssignInstanceId(ProduceObject<T>(kMemBaseObject, kCreateObjectDefault)));
    component->SetGameObjectInternal(gameObject);
    return component;
  }
  // The transform, then copies of the filter.
  void Fill(size_t copies)
  {
    GameObject::Container& list = gameObject->GetComponentContainerInternal();
    list.clear();
    list.push_back(GameObject::ComponentPair{4, LazyObjectRef(transform)});
    for (size_t i = 0; i < copies; ++i)
      list.push_back(GameObject::ComponentPair{33, LazyObjectRef::FromInstanceID(filter->GetInstanceID())});
  }
};

Scene& GetScene()
{
  static Scene scene;
  return scene;
}

void BM_CheckConsistencyOneSweep(benchmark::State& state)
{
  Scene& scene = GetScene();
  for (auto _ : state)
  {
    state.PauseTiming();
    scene.Fill(size_t(state.range(0)));
    state.ResumeTiming();
    scene.gameObject->CheckConsistency();
    benchmark::DoNotOptimize(scene.gameObject->GetComponentCount());
  }
}
BENCHMARK(BM_CheckConsistencyOneSweep)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Peer: find each entry's first listing from the front, erase a repeat in place.
void BM_EraseEachRepeat(benchmark::State& state)
{
  Scene& scene = GetScene();
  for (auto _ : state)
  {
    state.PauseTiming();
    scene.Fill(size_t(state.range(0)));
    state.ResumeTiming();
    GameObject::Container& list = scene.gameObject->GetComponentContainerInternal();
    for (size_t i = 0; i < list.size();)
    {
      const int32_t id = GetLazyObjectRefInstanceID(list[i].component);
      const auto first = std::find_if(list.begin(), list.end(), [id](const GameObject::ComponentPair& entry) {
        return GetLazyObjectRefInstanceID(entry.component) == id;
      });
      if (size_t(first - list.begin()) != i)
        list.erase(list.begin() + std::ptrdiff_t(i));
      else
        ++i;
    }
    benchmark::DoNotOptimize(list.size());
  }
}
BENCHMARK(BM_EraseEachRepeat)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
}
