#pragma once
// Transform: the component that places a game object relative to its parent
// and holds the parent/children hierarchy of game objects. Every game object
// has one.
//
// This is the hierarchy part that game-object activation walks; the pose,
// the cached world matrix and the change messages join it here.

#include <cstddef>
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/BaseClasses/LazyObjectRef.h"
#include "Runtime/Utilities/dynamic_array.h"

class Transform : public Component
{
  BRIMO_OBJECT_CLASS(Transform, Component, 4)
public:
  typedef dynamic_array<LazyObjectRef> TransformComList;

  Transform(MemLabelId label, ObjectCreationMode mode);

  // Each read resolves the lazy reference (find, else load).
  Transform* GetParent() const { return static_cast<Transform*>(m_Father.Resolve()); }
  size_t GetChildrenCount() const { return m_Children.size(); }
  // Null when the child cannot be had.
  Transform* GetChild(size_t index) const { return static_cast<Transform*>(m_Children[index].Resolve()); }

  // The raw hierarchy links, as loading code and the parenting operations set them.
  TransformComList& GetChildrenInternal() { return m_Children; }
  LazyObjectRef& GetParentRefInternal() { return m_Father; }

private:
  mutable TransformComList m_Children;
  mutable LazyObjectRef m_Father;
};
