/*
 * Copies objects in separate passes over one shared id map. CollectObjectsToClone first makes
 * every empty clone and records its pair, then sorts the map. CloneObjectsCore then walks the
 * pairs, copies each source's fields into its clone and redirects the references that were copied
 * along. Post-loading is the last pass and runs over the same map, so naming and placement by the
 * entry points happen before it.
 */
#include "Runtime/GameCode/CloneObject.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/Transform/HierarchyWalk.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/FileCache.h"
#include "Runtime/Serialize/PostLoadQueue.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/BaseClasses/ClassIDs.h"

namespace
{
constexpr size_t kInitialMapCapacity = 64;
constexpr size_t kInitialBlockCapacity = 256;
// The cloning code links clones to their game objects and parents itself.
constexpr TransferInstructionFlags kCloneTransferFlags = kTransferSkipOwnerLink;

// Redirects references to cloned sources to their clones.
class CloneRemapper : public ReferenceRemapper
{
public:
  // Keeps a reference, so the map must outlive the remapper and must already be sorted when Remap
  // searches it.
  explicit CloneRemapper(const TempRemapTable& map) : m_Map(map) {}
  int32_t Remap(int32_t instanceID, TransferMetaFlags) override
  {
    TempRemapTable::const_iterator found = m_Map.find(instanceID);
    return found != m_Map.end() ? found->second : instanceID;
  }

private:
  const TempRemapTable& m_Map;
};

void AddPair(TempRemapTable& map, const Object& source, const Object& clone)
{
  // Appending without ordering keeps collection cheap, but find must not be used on the map until
  // CollectObjectsToClone has sorted it.
  map.push_unsorted(std::pair<int32_t, int32_t>(source.GetInstanceID(), clone.GetInstanceID()));
}

void AppendCloneSuffix(Object& clone)
{
  // The suffix is added to whatever name the clone has by now, so cloning "Cube(Clone)" gives
  // "Cube(Clone)(Clone)". This has to follow the field copy, which brings in the source's name.
  const LabeledString name = LabeledString(clone.GetName()) + "(Clone)";
  clone.SetName(name.c_str());
}

// Copies the source's fields into the clone through the stream.
void CopySerializedFields(Object& source, Object& clone, MemoryCacheWriter& blocks)
{
  StreamWriteTransfer writer(kCloneTransferFlags);
  writer.InitWrite(blocks);
  source.TransferWrite(writer);
  writer.CompleteWriting();

  // The length is taken after CompleteWriting and limits the reader to the bytes of this one
  // object.
  const size_t length = blocks.GetCacheFileLength();
  MemoryCacheReader cache(blocks.GetBlocks(), length, MemoryCacheWriter::kBlockSize);
  // Reader and writer get the same flags so that both visit the same fields. A field skipped on
  // one side only would shift everything after it in the stream.
  StreamReadTransfer reader(kCloneTransferFlags);
  reader.InitRead(cache, 0, length);
  clone.TransferRead(reader);
  reader.EndRead();
}
}

GameObject* CastToGameObject(Object* object)
{
  return object != nullptr && object->IsDerivedFrom(GameObject::kClassID) ? static_cast<GameObject*>(object) : nullptr;
}

Component* CastToComponent(Object* object)
{
  return object != nullptr && object->IsDerivedFrom(Component::kClassID) ? static_cast<Component*>(object) : nullptr;
}

Component* CastToMonoBehaviour(Object* object)
{
  return object != nullptr && object->IsDerivedFrom(kMonoBehaviourClassID) ? static_cast<Component*>(object) : nullptr;
}

GameObject* GetGameObjectOfObject(Object* object)
{
  if (GameObject* gameObject = CastToGameObject(object))
    return gameObject;
  if (Component* component = CastToComponent(object))
    return component->GetGameObjectPtr();
  return nullptr;
}

Object* ProduceEmptyClone(Object& source)
{
  // Only the class is taken from the source here; its field values arrive later, in
  // CopySerializedFields.
  Object* clone = CreateObjectOfClass(source.GetClassID(), 0, kMemBaseObject, kCreateObjectDefault);
  if (clone == nullptr)
    return nullptr;
  // The script decides which fields the behaviour has: it comes before the read.
  if (Component* behaviour = CastToMonoBehaviour(clone))
  {
    // Both hooks are needed to carry the script over. If either is unset, the behaviour is still
    // returned, without a script assigned here. The cast of source holds because the clone was
    // created from the source's class id.
    const GameObjectScriptingHooks& hooks = GetGameObjectScriptingHooks();
    if (hooks.getBehaviourScript != nullptr && hooks.setBehaviourScript != nullptr)
      hooks.setBehaviourScript(behaviour, hooks.getBehaviourScript(static_cast<Component*>(&source)));
  }
  return clone;
}

namespace
{
// One game object of a hierarchy: its empty clone and its components' clones,
// entered in the map. Returns the clone's Transform, with room for the
// source's children, when the source has a transform and the clone got one;
// else null, and nothing below is cloned.
Transform* ProduceGameObjectClone(GameObject& gameObject, Transform* transform, TempRemapTable& map)
{
  GameObject* cloneGameObject = static_cast<GameObject*>(CreateObjectOfClass(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  if (cloneGameObject == nullptr)
  {
    const LabeledString message = FormatString("Can't clone the game object '%s': a GameObject can't be produced.", gameObject.GetName());
    ErrorStringObject(message.c_str(), gameObject.GetInstanceID());
    return nullptr;
  }
  AddPair(map, gameObject, *cloneGameObject);

  GameObject::Container& cloneComponents = cloneGameObject->GetComponentContainerInternal();
  // Sized up front so that each component's clone sits at the same index as its source. A
  // component that is missing or can't be produced leaves a slot with its class id and a null
  // object, and gets no map entry.
  cloneComponents.resize(gameObject.GetComponentCount());
  for (size_t i = 0; i < gameObject.GetComponentCount(); ++i)
  {
    cloneComponents[i].classID = gameObject.GetComponentClassIDAtIndex(i);
    Component* component = gameObject.GetComponentPtrAtIndex(i);
    Component* clone = component != nullptr ? static_cast<Component*>(ProduceEmptyClone(*component)) : nullptr;
    cloneComponents[i].component.SetObject(clone);
    if (clone == nullptr)
      continue;
    clone->SetGameObjectInternal(cloneGameObject);
    AddPair(map, *component, *clone);
  }

  // Null here does not mean that nothing was cloned: the game object and its components are
  // already in the map and will be filled and post-loaded.
  if (transform == nullptr)
    return nullptr;
  Transform* cloneTransform = static_cast<Transform*>(FindComponentOfExactClass(*cloneGameObject, Transform::kClassID));
  if (cloneTransform != nullptr)
    cloneTransform->GetChildrenInternal().reserve(transform->GetChildrenCount());
  return cloneTransform;
}
}

// Descends with an explicit stack instead of recursion, so a deep hierarchy doesn't use up the
// call stack. For a root A with children B and C, where B has a child D, the clones are made in
// the order A, B, D, C.
Transform* ProduceGameObjectHierarchyClones(GameObject& gameObject, Transform* transform, TempRemapTable& map)
{
  Transform* cloneTransform = ProduceGameObjectClone(gameObject, transform, map);
  if (cloneTransform == nullptr)
    return nullptr;
  // Clones are made depth first: a game object, its components, then its
  // children in order. The walk pairs each source transform with its clone.
  HierarchyWalk<Transform*> walk;
  walk.Push(cloneTransform, transform);
  while (!walk.IsDone())
  {
    Transform* child = walk.NextChild();
    // The top transform has no children left, so the walk goes back to its parent and continues
    // with the next sibling.
    if (child == nullptr)
    {
      walk.Pop();
      continue;
    }
    GameObject* childObject = child->GetGameObjectPtr();
    Transform* childClone = childObject != nullptr ? ProduceGameObjectClone(*childObject, child, map) : nullptr;
    // A child without a usable clone transform is not pushed, which leaves out its whole subtree;
    // its siblings are still visited.
    if (childClone == nullptr)
      continue;
    // Read before the push below, while the top of the walk is still the parent's clone. Both
    // directions of the link are then set, and appending keeps the siblings in source order.
    Transform* parentClone = walk.Top();
    childClone->GetParentRefInternal().SetObject(parentClone);
    parentClone->GetChildrenInternal().push_back(LazyObjectRef(childClone));
    walk.Push(childClone, child);
  }
  return cloneTransform;
}

void CollectObjectsToClone(Object& object, TempRemapTable& map)
{
  map.reserve(kInitialMapCapacity);
  // A component leads to its game object, so passing either one collects the same set. A component
  // without a game object falls through to the single-object branch.
  if (GameObject* gameObject = GetGameObjectOfObject(&object))
  {
    Transform* transform = static_cast<Transform*>(FindComponentOfExactClass(*gameObject, Transform::kClassID));
    ProduceGameObjectHierarchyClones(*gameObject, transform, map);
  }
  else if (Object* clone = ProduceEmptyClone(object))
    AddPair(map, object, *clone);
  map.sort();
}

Object* CloneObjectsCore(Object& object, TempRemapTable& map)
{
  // Every clone has to exist before the first remap, because an early clone may refer to one that
  // comes late in the map. With the pairs 10 to -2 and 14 to -6, a reference to 14 inside the
  // clone of 10 becomes -6, while a reference to 30 stays 30.
  CollectObjectsToClone(object, map);

  MemoryCacheWriter blocks(kMemIOTemp, kMemFile, kInitialBlockCapacity);
  CloneRemapper remapper(map);
  RemapReferencesTransfer remap(remapper, kCloneTransferFlags, true);
  for (const std::pair<int32_t, int32_t>& pair : map)
  {
    Object* source = FindOrLoadObject(pair.first);
    Object* clone = FindOrLoadObject(pair.second);
    // A pair with either side gone is skipped, and the rest of the set is still copied.
    if (source == nullptr || clone == nullptr)
      continue;
    CopySerializedFields(*source, *clone, blocks);
    if (GameObject* cloneGameObject = CastToGameObject(clone))
      cloneGameObject->SetActiveFlagInternal(true);
    // Must follow the read, which fills the clone with the source's references; redirecting
    // earlier would be overwritten.
    clone->TransferRemap(remap);
  }

  // The result is the counterpart of the object passed in, which may be a component rather than
  // the root. It can be null while the map still holds other clones, for example when only that
  // component's class couldn't be produced.
  TempRemapTable::const_iterator found = map.find(object.GetInstanceID());
  return found != map.end() ? FindOrLoadObject(found->second) : nullptr;
}

void PostLoadClones(const TempRemapTable& map)
{
  PostLoadQueue queue;
  queue.Reserve(map.size());
  for (const std::pair<int32_t, int32_t>& pair : map)
  {
    Object* clone = FindOrLoadObject(pair.second);
    if (clone == nullptr)
      continue;
    // All clones are queued before any is post-loaded, so this must run only once the fields and
    // references of the whole set are complete.
    clone->SetHideFlags(0);
    queue.Add(*clone);
  }
  queue.PostLoadInOrder(kPostLoadCreated);
}

Object* CloneObject(Object& object)
{
  TempRemapTable map(kMemSerializationTemp);
  Object* clone = CloneObjectsCore(object, map);
  if (clone != nullptr)
    AppendCloneSuffix(*clone);
  // Runs even when the clone is null, since the map may hold other clones that still need it.
  PostLoadClones(map);
  return clone;
}

Object* CloneObjectAt(Object& object, const Vector3f& position, const Quaternionf& rotation, TempRemapTable& map)
{
  Object* clone = CloneObjectsCore(object, map);
  if (clone == nullptr)
    return nullptr;
  AppendCloneSuffix(*clone);
  Transform* transform = nullptr;
  // For a cloned component this finds the transform of its game object. An object without one is
  // returned unplaced, and position and rotation are ignored.
  if (GameObject* gameObject = GetGameObjectOfObject(clone))
    transform = static_cast<Transform*>(FindComponentOfExactClass(*gameObject, Transform::kClassID));
  if (transform != nullptr)
  {
    transform->SetPosition(position);
    transform->SetRotation(rotation);
  }
  return clone;
}

Object* InstantiateObject(Object& object, const Vector3f& position, const Quaternionf& rotation)
{
  TempRemapTable map(kMemSerializationTemp);
  Object* clone = CloneObjectAt(object, position, rotation, map);
  // Placement is already done, so post-load code sees the final position and rotation.
  PostLoadClones(map);
  return clone;
}
