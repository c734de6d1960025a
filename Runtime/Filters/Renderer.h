#pragma once
// Renderer (class 25, abstract): the base of every component that draws. For
// now only the place in the class tree that the mesh renderer needs; the
// stored rendering settings, scene membership and bounds come with the
// renderer base itself.

#include "Runtime/BaseClasses/Component.h"

class Renderer : public Component
{
  BRIMO_OBJECT_CLASS(Renderer, Component, 25)
public:
  Renderer(MemLabelId label, ObjectCreationMode mode) : Component(label, mode) {}
};
