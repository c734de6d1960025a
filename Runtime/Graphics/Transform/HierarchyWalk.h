#pragma once
// Depth-first walks over a transform hierarchy, held in a work stack instead
// of the call stack: a hierarchy read from a file is as deep as the file says,
// deep enough to exhaust the call stack of a walk that recurses once per
// level.
//
// The walks visit in the order a recursive walk would: each child list is
// read by index when the walk reaches it, so callbacks may change the lists
// below with the effect they would have on the recursive walk. A child that
// cannot be had is passed over, and so is one that names another father or
// is the walk's first transform: data read from a file can make child lists
// that loop, and only the links that agree both ways form a tree.
//
// Main thread only.

#include <cstddef>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Utilities/dynamic_array.h"

// The work stack: one frame per level entered, pairing the walker's node (a
// game object, a clone's transform...) with the transform whose children
// come next.
template<class Node>
class HierarchyWalk
{
public:
  HierarchyWalk() : m_Frames(kMemTempAlloc)
  {
    // Shallow hierarchies stay in the inline frames, with no allocation.
    m_Frames.assign_external(m_Inline, m_Inline + kInlineFrames);
    m_Frames.resize_uninitialized(0);
  }
  HierarchyWalk(const HierarchyWalk&) = delete;
  HierarchyWalk& operator=(const HierarchyWalk&) = delete;

  // Enters a node whose children are those of the transform (none for null).
  void Push(Node node, Transform* transform)
  {
    if (m_Frames.empty())
      m_Root = transform;
    m_Frames.push_back(Frame{node, transform, 0});
  }
  bool IsDone() const { return m_Frames.empty(); }
  Node Top() const { return m_Frames.back().node; }
  // The next child of the top node that can be had; null once they are
  // done, when the caller leaves the node with Pop.
  Transform* NextChild()
  {
    Frame& top = m_Frames.back();
    while (top.transform != nullptr && top.next < top.transform->GetChildrenCount())
    {
      Transform* child = top.transform->GetChild(top.next++);
      if (child != nullptr && child != m_Root && child->GetParent() == top.transform)
        return child;
    }
    return nullptr;
  }
  void Pop() { m_Frames.pop_back(); }

private:
  struct Frame
  {
    Node node;
    Transform* transform;
    size_t next;
  };
  static constexpr size_t kInlineFrames = 16;

  Frame m_Inline[kInlineFrames];
  dynamic_array<Frame> m_Frames;
  Transform* m_Root = nullptr;
};

// visit (transform) on the root, then on every transform below it, depth
// first in child order.
template<class Visit>
void WalkTransformHierarchy(Transform& root, Visit visit)
{
  visit(root);
  HierarchyWalk<Transform*> walk;
  walk.Push(&root, &root);
  while (!walk.IsDone())
  {
    Transform* child = walk.NextChild();
    if (child == nullptr)
    {
      walk.Pop();
      continue;
    }
    visit(*child);
    walk.Push(child, child);
  }
}

// The game objects of a hierarchy, depth first: enter (game object) before
// its children, leave (game object) after them. A game object's children are
// those of its Transform as found right after enter; a child transform
// without a game object is passed over with everything below it.
template<class Enter, class Leave>
void WalkGameObjectHierarchy(GameObject& root, Enter enter, Leave leave)
{
  HierarchyWalk<GameObject*> walk;
  enter(root);
  walk.Push(&root, static_cast<Transform*>(FindComponentOfExactClass(root, Transform::kClassID)));
  while (!walk.IsDone())
  {
    Transform* child = walk.NextChild();
    if (child == nullptr)
    {
      GameObject* done = walk.Top();
      walk.Pop();
      leave(*done);
      continue;
    }
    if (GameObject* childObject = child->GetGameObjectPtr())
    {
      enter(*childObject);
      walk.Push(childObject, static_cast<Transform*>(FindComponentOfExactClass(*childObject, Transform::kClassID)));
    }
  }
}
