#pragma once
// MeshFilter (class 33): names the mesh its game object shows and hands that
// reference on to the game object's MeshRenderer and mesh particle emitter
// whenever it is set, when the filter is loaded and when a component is
// added to the game object.
//
// Stored form: the Component fields, then m_Mesh ("PPtr<Mesh>"). Older data
// named the field "m_LodMesh" of type "PPtr<LodMesh>"; the safe read takes
// it as m_Mesh. The reference is only an id: a mesh that is missing when it
// is resolved reads as none.

#include <cstdint>
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/ObjectTransfer.h"

class Mesh;

class MeshFilter : public Component
{
  BRIMO_OBJECT_CLASS(MeshFilter, Component, 33)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  MeshFilter(MemLabelId label, ObjectCreationMode mode) : Component(label, mode) {}

  // Old names, the "OnDidAddComponent" handler and the primitive hook.
  static void InitializeClass();
  static void CleanupClass();

  void PostLoad(PostLoadMode mode) override;

  PPtr<Mesh> GetSharedMesh() const { return m_Mesh; }
  // Stores the reference and pushes it to the renderer and emitter at once.
  void SetSharedMesh(PPtr<Mesh> mesh);
  // The filter's own copy of its mesh, made on first use (an empty mesh
  // named after the filter when it has none); the copy becomes the shared
  // mesh, so later reads return the same copy.
  Mesh* GetInstantiatedMesh();
  void SetInstantiatedMesh(Mesh* mesh);
  // Pushes the reference to the renderer and emitter that hold another one.
  void AssignMeshToRenderer();

private:
  PPtr<Mesh> m_Mesh;
};

// Instantiated where Mesh is complete: the reference's type string names it.
template<class TransferFunction>
void MeshFilter::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Mesh, "m_Mesh", 0x800);
}
