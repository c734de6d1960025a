#pragma once
// ParticleEmitter (class 88, abstract): the base of the legacy emitters. For
// now only the place in the class tree that the mesh emitter needs; the
// emitter itself comes with the particles subsystem.

#include "Runtime/BaseClasses/Component.h"

class ParticleEmitter : public Component
{
  BRIMO_OBJECT_CLASS(ParticleEmitter, Component, 88)
public:
  ParticleEmitter(MemLabelId label, ObjectCreationMode mode) : Component(label, mode) {}
};
