#pragma once
// MeshParticleEmitter (class 87): emits particles from the surface of the
// mesh its game object's MeshFilter names. This least form only keeps that
// reference; emission and the stored emitter settings come with the
// particles subsystem, and until then the class is not filed with a factory.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"

class Mesh;

class MeshParticleEmitter : public ParticleEmitter
{
  BRIMO_OBJECT_CLASS(MeshParticleEmitter, ParticleEmitter, 87)
public:
  MeshParticleEmitter(MemLabelId label, ObjectCreationMode mode) : ParticleEmitter(label, mode) {}

  void SetMesh(PPtr<Mesh> mesh) { m_Mesh = mesh; }
  PPtr<Mesh> GetMesh() const { return m_Mesh; }

private:
  PPtr<Mesh> m_Mesh;
};
