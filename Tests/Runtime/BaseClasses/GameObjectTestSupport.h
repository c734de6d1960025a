#pragma once
// Test components for the game-object and message tests: each records what
// the game object and the message handler call on it into one shared event
// list, so tests can check order across objects. The global message handler
// is built once with handlers for them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/BaseClasses/GameObject.h"

std::vector<std::string>& TestEvents();

class RecordingComponentBase : public Component
{
public:
  RecordingComponentBase(MemLabelId label, ObjectCreationMode mode) : Component(label, mode) {}

  std::string tag;
  uint32_t messageFlags = 0;
  bool canHandle = true;
  // Per PostLoad call: whether the owner was active then.
  std::vector<bool> ownerActiveAtPostLoad;

  void PostLoad(PostLoadMode mode) override;
  void Deactivate(DeactivateOperation mode) override;
  void WillDestroy() override;
  uint32_t GetMessageFlags() override { return messageFlags; }
  void SupportedMessagesDidChange(uint32_t mask) override;
  void Record(const std::string& what);
};

template<int32_t ID>
class RecordingComponent : public RecordingComponentBase
{
  BRIMO_OBJECT_CLASS(RecordingComponent, Component, ID)
public:
  RecordingComponent(MemLabelId label, ObjectCreationMode mode) : RecordingComponentBase(label, mode) {}
};

typedef RecordingComponent<33> TestMeshFilter;        // handles "OnDidAddComponent"
typedef RecordingComponent<65> TestBoxCollider;       // a Collider: "OnLayersChanged" through its base
typedef RecordingComponent<114> TestMonoBehaviour;    // catch-all for script messages
typedef RecordingComponent<82> TestAudioSource;       // handles nothing here
typedef RecordingComponent<108> TestLight;            // records "OnTransformChanged <mask>"

// Makes a component with a run-time id and the given event tag.
template<class T>
T* MakeTestComponent(const std::string& tag)
{
  T* component = static_cast<T*>(ProduceObject<T>(kMemBaseObject, kCreateObjectDefault));
  AssignInstanceId(component);
  component->tag = tag;
  return component;
}

GameObject* MakeTestGameObject(const char* name);
// A game object with a Transform, as a hierarchy node.
GameObject* MakeTestGameObjectWithTransform(const char* name);
void MakeChild(GameObject& parent, GameObject& child);

// Levels of a hierarchy that overflow the default 8 MiB stack of a walk that
// recurses once per level, even with the 32-byte frames of the leanest
// compiled walks. A file can hold such a hierarchy.
inline constexpr size_t kStackBreakingDepth = 400000;
// A chain of game objects with reset transforms, each the only child of the one
// before it, root first; linked directly, as a loader links them.
std::vector<GameObject*> MakeTestChain(size_t levels);
// Deletes the game objects of a chain, leaf first, without walking it.
void DestroyTestChain(std::vector<GameObject*>& chain);

// Numbers the messages and builds the global handler with the test classes'
// handlers; once per process.
void EnsureTestMessageHandler();

// Whether the game object is in the list.
bool InList(GameObjectList& list, GameObject* gameObject);

// Deletes a game object and its components.
void DestroyTestGameObject(GameObject* gameObject);
