#pragma once
// Lays out what a built game's data folder holds, for the tests and the tool
// that makes the sample data folder: "mainData" with one of every global
// manager (local ids 1 to 18 in slot order) followed by the first level's
// scene, and "level<N-1>" files holding the scenes of later levels.
//
//   DataScene scene;
//   GameObject& parent = scene.AddGameObject("Parent", Vector3f(1, 2, 3));
//   scene.AddGameObject("Child", Vector3f(0, 1, 0), &parent);
//   SerializedFileWriter writer;
//   GlobalManagerSet managers(writer, {});        // path ids 1..18
//   scene.AddTo(writer, kFirstScenePathID);       // then the scene
//   writer.WriteToFile(folder + "/mainData");
//
// Objects are made through the class registry, so the classes must be
// registered and the class system started. No test framework is used.

#include <cstdint>
#include <set>
#include <string>
#include <vector>
#include "Runtime/Math/Vector3.h"

class GameObject;
class Object;
class SerializedFileWriter;

// The first path id after the global managers in mainData.
inline constexpr int64_t kFirstScenePathID = 19;

// One manager with its defaults per global slot, added to the writer under
// local id slot + 1; deleted with the set.
class GlobalManagerSet
{
public:
  // *missing names the first slot whose class cannot be made, else -1.
  GlobalManagerSet(SerializedFileWriter& writer, const std::set<int32_t>& leftOutSlots, int32_t* missing = nullptr);
  ~GlobalManagerSet();
  GlobalManagerSet(const GlobalManagerSet&) = delete;
  GlobalManagerSet& operator=(const GlobalManagerSet&) = delete;
  // The manager of the slot, or null when it was left out.
  Object* Get(int32_t slot) const;
  const std::vector<Object*>& All() const { return m_Managers; }

private:
  std::vector<Object*> m_Managers;
  std::vector<int32_t> m_Slots;
};

// Game objects with transforms, and any further objects of a scene.
class DataScene
{
public:
  DataScene() = default;
  ~DataScene();
  DataScene(const DataScene&) = delete;
  DataScene& operator=(const DataScene&) = delete;

  // A game object with a transform at the local position, under the parent's
  // transform when given.
  GameObject& AddGameObject(const char* name, const Vector3f& localPosition, GameObject* parent = nullptr);
  // A component made by the registry, attached to the game object.
  Object& AddComponent(GameObject& gameObject, int32_t classID);
  // An object of the scene that is no component (the scene owns it).
  void AddObject(Object& object);
  // Adds every object from the path id on, in the order they were made.
  void AddTo(SerializedFileWriter& writer, int64_t firstPathID) const;
  const std::vector<Object*>& Objects() const { return m_Objects; }

private:
  std::vector<Object*> m_Objects;
};
