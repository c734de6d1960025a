/*
 * Collects objects by class group and calls PostLoad on them group by group, in the order of the
 * Group enum. Add stores only ids, so each object is looked up again when its turn comes.
 * PostLoadAll sorts the stored entries in place and then hands over to PostLoadInOrder.
 */
#include "Runtime/Serialize/PostLoadQueue.h"
#include <algorithm>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/ClassIDs.h"

namespace
{
}

PostLoadQueue::PostLoadQueue()
{
  for (Entries& group : m_Groups)
    group.set_memory_label(kMemSerialization);
}

void PostLoadQueue::Reserve(size_t n)
{
  for (Entries& group : m_Groups)
    group.reserve(n);
}

PostLoadQueue::Group PostLoadQueue::GroupOfClass(int32_t classID)
{
  // The exact ids come before the derivation test: a rigid body or a script
  // behaviour is a component, but must not land in the component group.
  switch (classID)
  {
    case kRigidbodyClassID: return kRigidbodyGroup;
    case kTerrainDataClassID: return kTerrainDataGroup;
    case kMonoBehaviourClassID: return kMonoBehaviourGroup;
    default: break;
  }
  if (classID == kGameObjectClassID || Object::IsClassDerivedFrom(classID, kComponentClassID))
    return kGameObjectGroup;
  // Whatever is neither listed above nor a game object or component counts as an asset, and so
  // goes first.
  return kAssetGroup;
}

void PostLoadQueue::Add(Object& object)
{
  const int32_t classID = object.GetClassID();
  m_Groups[GroupOfClass(classID)].push_back(Entry{object.GetInstanceID(), classID});
}

void PostLoadQueue::PostLoadGroup(const Entries& entries, PostLoadMode mode)
{
  for (const Entry& entry : entries)
  {
    // Objects post-loaded earlier in the run may have changed what exists, so the id is resolved
    // at this point.
    if (Object* object = FindOrLoadObject(entry.instanceID))
      object->PostLoad(mode);
  }
}

void PostLoadQueue::PostLoadAll(PostLoadMode mode)
{
  for (Entries& group : m_Groups)
    std::sort(group.begin(), group.end(), [](const Entry& a, const Entry& b) { return a.instanceID < b.instanceID; });
  PostLoadInOrder(mode);
}

void PostLoadQueue::PostLoadInOrder(PostLoadMode mode)
{
  for (const Entries& group : m_Groups)
    PostLoadGroup(group, mode);
}
