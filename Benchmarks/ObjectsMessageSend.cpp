// Sending a message to a game object of eight components, two of which
// react: the engine's class-by-message bit matrix against the lookup a user
// would otherwise write, a hash map from message name to handler per class.
#include <benchmark/benchmark.h>
#include <string>
#include <unordered_map>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"

namespace
{
// Builds one game object in GetScene and times two ways of delivering the same message to its
// components. Handle is registered for that message with the engine and also entered in a name
// table per class, so both benchmarks end in the same handler, and each delivery adds the payload
// to gHandled. The Scene constructor registers classes first, then handlers, then calls
// SetupMessageHandler, and only then produces objects.
int64_t gHandled = 0;

template<int32_t ID>
class BenchComponent : public Component
{
  BRIMO_OBJECT_CLASS(BenchComponent, Component, ID)
public:
  BenchComponent(MemLabelId label, ObjectCreationMode mode) : Component(label, mode) {}
};

void Handle(Object*, int32_t, MessageData& data)
{
  gHandled += static_cast<int64_t>(data.data);
}

typedef std::unordered_map<std::string, MessageHandlerFunction> NameTable;

struct Scene
{
  GameObject* gameObject = nullptr;
  std::unordered_map<int32_t, NameTable> byClass;

  Scene()
  {
    RegisterAllClasses();
    StartClassSystem();
    NumberMessageIdentifiers();
    // Colliders (56) react through their base; the mesh filter (33) directly.
    RegisterMessageHandler(56, kOnLayersChanged, &Handle, 0);
    RegisterMessageHandler(33, kOnLayersChanged, &Handle, 0);
    SetupMessageHandler();
    // This table is searched by the component's own class ID, with no step to a base class, so the
    // entry stands under 65 where the engine's registration above uses 56.
    byClass[65]["OnLayersChanged"] = &Handle;
    byClass[33]["OnLayersChanged"] = &Handle;

    gameObject = static_cast<GameObject*>(CreateObjectOfClass(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    Add<BenchComponent<4>>();
    Add<BenchComponent<33>>();
    Add<BenchComponent<23>>();
    Add<BenchComponent<65>>();
    Add<BenchComponent<82>>();
    Add<BenchComponent<114>>();
    Add<BenchComponent<111>>();
    Add<BenchComponent<198>>();
  }
  template<class T>
  void Add()
  {
    Object* component = ProduceObject<T>(kMemBaseObject, kCreateObjectDefault);
    AssignInstanceId(component);
    gameObject->AttachComponent(*static_cast<Component*>(component));
  }
};

Scene& GetScene()
{
  // Built on the first call and shared by both benchmarks, so the registrations in the constructor
  // run once and stay outside the timed loops.
  static Scene scene;
  return scene;
}

void BM_SendToComponentsMatrix(benchmark::State& state)
{
  GameObject& g = *GetScene().gameObject;
  MessageData data = MessageData::FromInt(1);
  for (auto _ : state)
    SendToComponents(g, kOnLayersChanged, data);
  benchmark::DoNotOptimize(gHandled);
}
BENCHMARK(BM_SendToComponentsMatrix);

void BM_SendToComponentsNameLookup(benchmark::State& state)
{
  Scene& scene = GetScene();
  GameObject& g = *scene.gameObject;
  MessageData data = MessageData::FromInt(1);
  // Constructed before the loop, so only the lookups are timed and not the making of the string.
  const std::string name = "OnLayersChanged";
  for (auto _ : state)
  {
    for (size_t i = 0; i < g.GetComponentCount(); ++i)
    {
      auto table = scene.byClass.find(g.GetComponentClassIDAtIndex(i));
      // Only 33 and 65 have a table, so six of the eight components leave here and one pass adds 2
      // to gHandled.
      if (table == scene.byClass.end())
        continue;
      auto handler = table->second.find(name);
      if (handler != table->second.end())
        handler->second(g.GetComponentPtrAtIndex(i), 0, data);
    }
  }
  benchmark::DoNotOptimize(gHandled);
}
BENCHMARK(BM_SendToComponentsNameLookup);
}
