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
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/ObjectTransfer.h"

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

// The stored forms of a script asset (class 115) and a script behaviour
// (class 114) as the scripting host stores them, for data written without
// the scripting host. Made with MakeStoredObject: they are not registered.
class StoredScriptAsset : public NamedObject
{
  BRIMO_OBJECT_CLASS(StoredScriptAsset, NamedObject, 115)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  StoredScriptAsset(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}

  int32_t m_ExecutionOrder = 0;
  uint32_t m_PropertiesHash = 0;
  LabeledString m_ClassName;
  LabeledString m_Namespace;
  LabeledString m_AssemblyName;
  bool m_IsEditorScript = false;
};

// Names the class a stored script reference points to ("PPtr<MonoScript>").
struct StoredMonoScriptName
{
  static const char* GetClassStringStatic() { return "MonoScript"; }
};

class StoredScriptBehaviour : public Behaviour
{
  BRIMO_OBJECT_CLASS(StoredScriptBehaviour, Behaviour, 114)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  StoredScriptBehaviour(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode) {}
  // Only written, never run.
  void JoinManagers() override {}
  void LeaveManagers() override {}

  PPtr<StoredMonoScriptName> m_Script;
  LabeledString m_Name;
};

template<class TransferFunction>
void StoredScriptAsset::Transfer(TransferFunction& transfer)
{
  NamedObject::Transfer(transfer);
  transfer.DeclareVersion(4);
  transfer.TransferWithTypeString(m_ExecutionOrder, "m_ExecutionOrder", "SInt32");
  transfer.TransferWithTypeString(m_PropertiesHash, "m_PropertiesHash", "UInt32");
  transfer.Transfer(m_ClassName, "m_ClassName");
  transfer.Align();
  transfer.Transfer(m_Namespace, "m_Namespace");
  transfer.Align();
  transfer.Transfer(m_AssemblyName, "m_AssemblyName");
  transfer.Align();
  transfer.Transfer(m_IsEditorScript, "m_IsEditorScript");
}

template<class TransferFunction>
void StoredScriptBehaviour::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Script, "m_Script");
  transfer.Transfer(m_Name, "m_Name");
  transfer.Align();
}

// A stored form with a run-time instance id; delete with DeleteObject.
template<class T>
T* MakeStoredObject()
{
  T* object = static_cast<T*>(ProduceObject<T>(kMemDefault, kCreateObjectDefault));
  AssignInstanceId(object);
  return object;
}

// Puts the built-in resources file the build generated into the data
// folder, where the player looks for it ("Resources/brimo default
// resources"); false when it cannot be copied.
bool AddBuiltinResources(const std::string& generatedFile, const std::string& dataFolder);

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
  // A script behaviour running the script asset, attached to the game object.
  StoredScriptBehaviour& AddScript(GameObject& gameObject, int32_t scriptInstanceID);
  // The same with a stored form that adds the script's own fields after m_Name.
  template<class Stored>
  Stored& AddScriptWithFields(GameObject& gameObject, int32_t scriptInstanceID)
  {
    Stored* behaviour = MakeStoredObject<Stored>();
    behaviour->m_Script = PPtr<StoredMonoScriptName>::FromInstanceID(scriptInstanceID);
    AttachComponent(gameObject, *behaviour);
    return *behaviour;
  }
  // Adds every object from the path id on, in the order they were made.
  void AddTo(SerializedFileWriter& writer, int64_t firstPathID) const;
  const std::vector<Object*>& Objects() const { return m_Objects; }

private:
  void AttachComponent(GameObject& gameObject, Component& component);

  std::vector<Object*> m_Objects;
};
