/*
 * Builds live engine objects and registers them with a SerializedFileWriter under path ids chosen
 * here. GlobalManagerSet makes one manager per slot, and DataScene gathers game objects,
 * components and other objects in a single list. Each owns what it holds and deletes it in its
 * destructor. The order of the scene's list decides its path ids.
 */
#include "Tests/Support/DataFolderWriter.h"

#include <filesystem>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Support/SerializedFileWriter.h"

bool AddBuiltinResources(const std::string& generatedFile, const std::string& dataFolder)
{
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::path(dataFolder) / "Resources";
  std::filesystem::create_directories(folder, error);
  // With an error code the copy returns false instead of throwing. A folder that could not be
  // created also ends here, as a failed copy.
  return std::filesystem::copy_file(generatedFile, folder / "brimo default resources",
                                    std::filesystem::copy_options::overwrite_existing, error);
}

GlobalManagerSet::GlobalManagerSet(SerializedFileWriter& writer, const std::set<int32_t>& leftOutSlots, int32_t* missing)
{
  if (missing != nullptr)
    *missing = -1;
  const ManagerSlots& slots = GetManagerSlotTable();
  for (int32_t slot = 0; slot < kGlobalManagerSlotCount; ++slot)
  {
    if (leftOutSlots.count(slot) != 0)
      continue;
    Object* manager = CreateObjectOfClass(slots.classIDs[slot], 0, kMemDefault, kCreateObjectDefault);
    if (manager == nullptr)
    {
      // Only the first failing slot is reported; the loop goes on with the rest.
      if (missing != nullptr && *missing == -1)
        *missing = slot;
      continue;
    }
    manager->Reset();
    // The id comes from the slot, not from a running count: with slot 3 left out, id 4 stays
    // unused and slot 4 still gets id 5.
    writer.AddObject(slot + 1, *manager);
    m_Managers.push_back(manager);
    m_Slots.push_back(slot);
  }
}

GlobalManagerSet::~GlobalManagerSet()
{
  for (Object* manager : m_Managers)
    DeleteObject(manager);
}

Object* GlobalManagerSet::Get(int32_t slot) const
{
  for (size_t i = 0; i < m_Slots.size(); ++i)
  {
    // Skipped slots shift the positions, so the slot is searched for in the parallel list: with
    // slot 0 left out, slot 1 sits at index 0.
    if (m_Slots[i] == slot)
      return m_Managers[i];
  }
  return nullptr;
}

DataScene::~DataScene()
{
  for (Object* object : m_Objects)
    DeleteObject(object);
}

GameObject& DataScene::AddGameObject(const char* name, const Vector3f& localPosition, GameObject* parent)
{
  GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(GameObject::kClassID, 0, kMemDefault, kCreateObjectDefault));
  gameObject->Reset();
  gameObject->SetName(name);
  gameObject->SetActiveFlagInternal(true);
  // Listed before its transform is added, so a first game object written from path id 19 gets 19
  // and its transform 20.
  m_Objects.push_back(gameObject);
  Transform& transform = static_cast<Transform&>(AddComponent(*gameObject, Transform::kClassID));
  transform.SetLocalPosition(localPosition);
  if (parent != nullptr)
  {
    // The parent must already have a Transform, as those made by AddGameObject do. The link is
    // stored on both sides, in the child's parent reference and in the parent's list of children.
    Transform& parentTransform = *parent->QueryComponent<Transform>();
    transform.GetParentRefInternal().SetObject(&parentTransform);
    parentTransform.GetChildrenInternal().push_back(LazyObjectRef(&transform));
  }
  return *gameObject;
}

namespace
{
// Joins component and game object in both directions, then puts the component in the owning list.
// Both registry-made components and stored scripts come through here.
void Attach(GameObject& gameObject, Component& component, std::vector<Object*>& objects)
{
  component.SetGameObjectInternal(&gameObject);
  gameObject.GetComponentContainerInternal().push_back(
    GameObject::ComponentPair{component.GetClassID(), LazyObjectRef(&component)});
  objects.push_back(&component);
}
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(StoredScriptAsset)
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(StoredScriptBehaviour)

Object& DataScene::AddComponent(GameObject& gameObject, int32_t classID)
{
  Object* object = CreateObjectOfClass(classID, 0, kMemDefault, kCreateObjectDefault);
  object->Reset();
  // The cast is unchecked, so classID must name a class derived from Component.
  Attach(gameObject, static_cast<Component&>(*object), m_Objects);
  return *object;
}

StoredScriptBehaviour& DataScene::AddScript(GameObject& gameObject, int32_t scriptInstanceID)
{
  return AddScriptWithFields<StoredScriptBehaviour>(gameObject, scriptInstanceID);
}

void DataScene::AttachComponent(GameObject& gameObject, Component& component)
{
  Attach(gameObject, component, m_Objects);
}

// The scene deletes the object later, so add it only once and do not delete it elsewhere.
void DataScene::AddObject(Object& object)
{
  m_Objects.push_back(&object);
}

void DataScene::AddTo(SerializedFileWriter& writer, int64_t firstPathID) const
{
  int64_t pathID = firstPathID;
  for (Object* object : m_Objects)
    writer.AddObject(pathID++, *object);
}
