#pragma once
// The managers above the scripting host that a script behaviour joins: the
// render manager's OnRenderObject list, a camera's image filters and the GUI
// manager's OnGUI list. Their libraries link above this one, so each owner
// fills its entries when it starts and empties them when it goes; an empty
// entry is a manager that does not exist, and the behaviour simply does not
// join it.
//
// Main thread only.

#include "Runtime/Utilities/IntrusiveList.h"

class Behaviour;
class Component;
class Object;

// A camera's image filter callback: (behaviour, source, destination).
typedef void (*ImageFilterFunction)(Behaviour* behaviour, Object* source, Object* destination);

struct BehaviourManagerHooks
{
  // The render manager's OnRenderObject list; null without a render manager.
  IntrusiveList<Behaviour>* (*renderObjectList)();
  // The GUI manager's OnGUI list; null without a GUI manager.
  IntrusiveList<Behaviour>* (*guiBehaviourList)();
  // Adds or removes an image filter of the camera (a component of class 20).
  void (*addImageFilter)(Component& camera, Behaviour* behaviour, ImageFilterFunction function, bool transformsToLDR,
                         bool afterOpaque);
  void (*removeImageFilter)(Component& camera, Behaviour* behaviour, ImageFilterFunction function);
};

BehaviourManagerHooks& GetBehaviourManagerHooks();

// Calls call(behaviour) for each member of list in order. The list is moved
// aside first and each node goes back just before its call, so a call may
// add or remove any member (itself included) without breaking the walk.
template<class Call>
void ForEachBehaviourSafely(IntrusiveList<Behaviour>& list, Call call)
{
  IntrusiveList<Behaviour> pending;
  pending.swap(list);
  while (!pending.empty())
  {
    ListNode<Behaviour>& node = pending.front();
    list.push_back(node);
    call(*node.GetData());
  }
}
