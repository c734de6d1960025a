#pragma once
// Tree (class 193): sits on a tree prefab placed in a scene as an ordinary
// object. Just before its mesh renderer is drawn (OnWillRenderObject from
// the culling) it asks the wind manager for the summed wind at the
// renderer's world bounds and hands it to the tree shader as "_Wind" in the
// renderer's own property block. It stores nothing of its own.

#include "Runtime/BaseClasses/Component.h"
#include "Runtime/Serialize/ObjectTransfer.h"

class Tree : public Component
{
  BRIMO_OBJECT_CLASS(Tree, Component, 193)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  Tree(MemLabelId label, ObjectCreationMode mode) : Component(label, mode) {}

  static void InitializeClass();

private:
  void OnWillRenderObject(int32_t messageID, MessageData& data);
};

template<class TransferFunction>
void Tree::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
}
