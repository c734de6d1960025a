#pragma once
// PostLoadQueue: makes a batch of freshly read or cloned objects live by
// calling their PostLoad, in an order that lets each rely on what it uses:
// assets first, then rigid bodies (colliders attach to them), then game
// objects and components, then terrain data, then script behaviours (whose
// awake calls may touch any of the above). Within a group, ascending instance
// id.
//
// A queue is made on the caller's stack, filled, run once and dropped.

#include <cstddef>
#include <cstdint>
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Utilities/dynamic_array.h"

class PostLoadQueue
{
public:
  struct Entry
  {
    int32_t instanceID;
    int32_t classID;
  };
  typedef dynamic_array<Entry> Entries;

  enum Group : int32_t
  {
    kAssetGroup = 0,
    kRigidbodyGroup,
    kGameObjectGroup,
    kTerrainDataGroup,
    kMonoBehaviourGroup,
    kGroupCount
  };

  PostLoadQueue();

  // Room for n entries in each group.
  void Reserve(size_t n);
  void Add(Object& object);

  // Sorts each group by instance id, then post-loads the groups in order.
  void PostLoadAll(PostLoadMode mode);
  // The groups in order, each in the order of adding.
  void PostLoadInOrder(PostLoadMode mode);
  // Post-loads the entries in order: live objects directly, others loaded by
  // id first; id 0 and objects that cannot be had are skipped.
  static void PostLoadGroup(const Entries& entries, PostLoadMode mode);

  static Group GroupOfClass(int32_t classID);
  const Entries& GetGroup(Group group) const { return m_Groups[group]; }

private:
  Entries m_Groups[kGroupCount];
};
